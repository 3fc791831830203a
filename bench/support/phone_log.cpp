/*
 * Makes phone-log and phone-book rows from nothing but the row number, and joins fields into
 * lines. Each row seeds its own generator, so rows can be made in any order or singly. Within a
 * row the fields draw from that one generator in turn, so a draw added, dropped or moved changes
 * the fields after it. The log's header, its field names and its rows are three separate lists
 * that must keep the same 18 columns in the same order.
 */
#include "bench/support/phone_log.h"

#include <array>
#include <cstdio>

namespace bench_data {
namespace {

// splitmix64: a fixed sequence per row, independent of the order of calls.
std::uint64_t Mix(std::uint64_t x) {
  // Without this addition 0 would map to 0, as the shifts and multiplications below leave it
  // unchanged. The arithmetic wraps modulo 2^64 by intent.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The state is the last value returned. The seed is mixed first, so neighbouring row numbers start
// from unrelated states.
struct Rng {
  std::uint64_t s;
  explicit Rng(std::uint64_t seed) : s(Mix(seed)) {}
  std::uint64_t Next() { return s = Mix(s); }
  // Gives 0 to n - 1; n must be above 0. The remainder is taken unsigned, so the cast cannot turn
  // it negative.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
};

// PhoneLogRow takes indexes into both name tables modulo a literal 16, so neither may get shorter.
// The names are plain ASCII, which the upper-casing in PhoneBookRow relies on.
constexpr std::array kFirst = {"Hans",   "Petra",  "Klaus",   "Sabine", "Michael", "Andrea", "Thomas", "Claudia",
                               "Stefan", "Monika", "Juergen", "Ursula", "Frank",   "Birgit", "Peter",  "Karin"};
constexpr std::array kLast = {"Mueller", "Schmidt", "Schneider", "Fischer", "Weber",  "Meyer",  "Wagner", "Becker",
                              "Schulz",  "Hoffmann", "Koch",     "Richter", "Klein",  "Wolf",   "Neumann", "Braun"};
constexpr std::array kAreas = {"030", "089", "040", "0221", "069", "0711", "0211", "0341", "0351", "0511"};
constexpr std::array kMobile = {"0151", "0160", "0170", "0171", "0172", "0176", "0179"};

std::string Digits(Rng& r, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + r.Below(10));
  return s;
}

std::string Number(Rng& r) {
  if (r.Below(3) == 0) return std::string(kMobile[static_cast<std::size_t>(r.Below(kMobile.size()))]) + Digits(r, 7);
  return std::string(kAreas[static_cast<std::size_t>(r.Below(kAreas.size()))]) + Digits(r, 6 + r.Below(2));
}

// Takes seconds from 2026-01-01 00:00:00, not negative. For example 2678400 is day 31, which
// leaves January with 0 days over and gives 2026-02-01 00:00:00.
std::string Stamp(long long secondsSince2026) {
  // Months and years from 2026 on (a log of millions of calls spans years).
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  long long day = secondsSince2026 / 86400;
  const int rest = static_cast<int>(secondsSince2026 % 86400);
  int year = 2026;
  const auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  while (day >= (leap(year) ? 366 : 365)) day -= leap(year++) ? 366 : 365;
  const auto days = [&](int m) { return kDays[m] + (m == 1 && leap(year) ? 1 : 0); };
  // Month and day count from 0 here and get their + 1 when printed. The bound of 11 keeps the
  // index inside kDays.
  int month = 0;
  while (month < 11 && day >= days(month)) day -= days(month++);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02lld %02d:%02d:%02d", year, month + 1, day + 1, rest / 3600,
                rest / 60 % 60, rest % 60);
  return buf;
}

}  // namespace

std::string PhoneLogHeader() {
  std::string h;
  // The "~" line closes the header; the peer script in pdf_peer.h splits the file there to find
  // the first record.
  for (const char* line : {"CallFrom:C:40::", "CallFromStart:D:0::", "CallFromStop:D:0::", "CallFromStopReason:I:0::",
                           "CalledMSN:C:32::", "CalledTo:C:40::", "CalledToStart:D:0::", "CalledToStop:D:0::",
                           "CalledToStopReason:I:0::", "CallFromTime:I:0::", "CalledToTime:I:0::", "CallUser:I:0::",
                           "CallUserName:C:20::", "Callback:I:0::", "LCRfromPricePerMin:N:0::",
                           "LCRfromUnitsInSec:I:0::", "LCRtoPricePerMin:N:0::", "LCRtoUnitsInSec:I:0::", "~"}) {
    h += line;
    h += "\r\n";
  }
  return h;
}

std::vector<std::string> PhoneLogFieldNames() {
  return {"CallFrom",     "CallFromStart", "CallFromStop",       "CallFromStopReason", "CalledMSN",
          "CalledTo",     "CalledToStart", "CalledToStop",       "CalledToStopReason", "CallFromTime",
          "CalledToTime", "CallUser",      "CallUserName",       "Callback",           "LCRfromPricePerMin",
          "LCRfromUnitsInSec", "LCRtoPricePerMin", "LCRtoUnitsInSec"};
}

std::vector<std::string> PhoneLogRow(std::uint64_t i) {
  Rng r(i);
  // Neighbouring rows start 8 to 66 seconds apart, so start times always rise with i.
  const long long start = static_cast<long long>(i) * 37 + r.Below(30);  // a call every half minute or so
  const int ring = 2 + r.Below(20);
  const bool connected = r.Below(5) != 0;
  const int talk = connected ? 5 + r.Below(900) : 0;
  // The caller's side ends 3 seconds after the talk: ring 10 and talk 100 give 113, with the
  // called side running from start + 10 to start + 110. An unanswered call has ring + 3.
  const int fromTime = ring + talk + 3;
  const int user = 1 + r.Below(40);
  static constexpr const char* kPrices[] = {"0.039", "0.0145", "0.12", "0.089", "0.0199", "0.29"};
  // Repeated entries set the odds: "13456" comes up in three of six draws.
  static constexpr const char* kReasons[] = {"13456", "13456", "13456", "13457", "13475", "0"};
  std::vector<std::string> f;
  f.reserve(18);
  f.push_back(Number(r));
  f.push_back(Stamp(start));
  f.push_back(Stamp(start + fromTime));
  f.push_back(kReasons[r.Below(6)]);
  f.push_back(std::to_string(4711 + r.Below(4)));
  // Turns a national number into an international one by replacing its leading 0 with 0049:
  // 030123456 becomes 004930123456. Unanswered calls leave the called side's fields empty and skip
  // their draws.
  f.push_back(connected ? "00" + std::string("49") + Number(r).substr(1) : std::string());
  f.push_back(connected ? Stamp(start + ring) : std::string());
  f.push_back(connected ? Stamp(start + ring + talk) : std::string());
  f.push_back(connected ? kReasons[r.Below(6)] : "");
  // Must stay the tenth field: texttable_bench.cpp sums row[9] as CallFromTime.
  f.push_back(std::to_string(fromTime));
  f.push_back(std::to_string(talk));
  f.push_back(std::to_string(user));
  // The name follows from the user number, so a user has the same name in every row: 25 takes
  // first name 9 and last name 25 / 3 = 8.
  f.push_back(std::string(kFirst[static_cast<std::size_t>(user % 16)]) + " " + kLast[static_cast<std::size_t>(user / 3 % 16)]);
  f.push_back(r.Below(8) == 0 ? "1" : "0");
  f.push_back(kPrices[r.Below(6)]);
  f.push_back(r.Below(2) ? "60" : "1");
  f.push_back(connected ? kPrices[r.Below(6)] : "");
  f.push_back(connected ? (r.Below(2) ? "60" : "1") : "");
  return f;
}

std::vector<std::string> PhoneBookRow(std::uint64_t i) {
  // The changed seed keeps book row i from repeating the draws of log row i.
  Rng r(i ^ 0x5EED);
  const std::string first = kFirst[static_cast<std::size_t>(r.Below(kFirst.size()))];
  const std::string last = kLast[static_cast<std::size_t>(r.Below(kLast.size()))];
  char id[16];
  std::snprintf(id, sizeof id, "%09llu", static_cast<unsigned long long>(i));
  // substr stops at the end of a shorter name: Schneider gives SCHNE, Koch gives KOCH.
  std::string match = last.substr(0, 5);
  for (char& c : match) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  // A braced list is evaluated left to right, so the draws happen in field order. The codes run
  // from 100 to 999 and repeat after 900 rows.
  return {id,
          std::to_string(100 + i % 900),
          match,
          last + " " + first,
          Number(r),
          r.Below(2) ? Number(r) : std::string(),
          r.Below(3) ? std::string() : Number(r),
          r.Below(4) ? std::string() : "name" + std::to_string(i) + ".wav",
          std::to_string(r.Below(40)),
          r.Below(5) ? std::string() : std::to_string(10 + r.Below(90))};
}

// The last field gets its comma too, so {a, b} gives "a,b,". The caller adds the line end.
std::string RecordLine(const std::vector<std::string>& fields) {
  std::string s;
  for (const auto& f : fields) {
    s += f;
    s += ',';
  }
  return s;
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string s;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The comma goes before each field but the first, so {a, b} gives "a,b".
    if (i) s += ',';
    s += fields[i];
  }
  return s;
}

}  // namespace bench_data
