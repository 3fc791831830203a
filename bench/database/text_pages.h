#pragma once
// Store pages made of real table text: 8192-byte pages whose first 24 bytes
// are the page header (zero here) and whose rest holds consecutive record
// lines of the phone log (three pages in four) or the phone book, as a
// table's rows lie in the store.

#include <cstdint>
#include <vector>

namespace bench_data {

std::vector<std::uint8_t> TextPage(std::uint32_t index);

}  // namespace bench_data
