#pragma once
// Realistic rows of the call server's phone log and phone book for the
// benchmarks: numbers, names, times and prices as the tables hold them,
// made by a fixed pseudo-random sequence so that every run sees the same
// bytes. No value holds a comma, backslash, quote or line break, so the same
// fields make a text-table record line and a CSV line.

#include <cstdint>
#include <string>
#include <vector>

namespace bench_data {

// The phone log's header as the call server creates it, with its "~" line.
std::string PhoneLogHeader();
// The phone log's field names in order (the CSV header).
std::vector<std::string> PhoneLogFieldNames();
// The fields of phone-log row i.
std::vector<std::string> PhoneLogRow(std::uint64_t i);
// The fields of phone-book row i (ID, DialCode, MatchCode, Name, Telefon0-2,
// Wave, UserID, DirectDial).
std::vector<std::string> PhoneBookRow(std::uint64_t i);

// fields joined as a text-table record line (each followed by ",").
std::string RecordLine(const std::vector<std::string>& fields);
// fields joined as a CSV line (separated by ",").
std::string CsvLine(const std::vector<std::string>& fields);

}  // namespace bench_data
