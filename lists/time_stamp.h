#pragma once
// Monotonic time stamps and their nine-character text form. One stamp unit
// is 2^11 * 100 ns = 204.8 us of the system time counted from 1601-01-01 UTC.

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

// Strictly increasing within the process and safe from any thread: no two
// calls ever return the same stamp.
std::int64_t NextTimeStamp();

// value written as exactly nine digits in base baseMinusOne + 1 with
// alphabet as the digits (digit 0 = its first character), most significant
// first; higher digits are dropped. Raises EConvertError for a negative
// value, a base below 2 or an alphabet shorter than the base.
std::string IntToAlphabetDigits(std::string_view alphabet, int baseMinusOne, std::int64_t value);

namespace lists {

// The object database's fixed alphabets (base 48 and base 32).
inline constexpr std::string_view kFileNameAlphabet = "!#$%&()-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_~";
inline constexpr std::string_view kBase32Alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

// The rule of NextTimeStamp over an injectable time: a candidate above the
// last stamp becomes the stamp, otherwise the last stamp plus one. Atomic.
class TTimeStampGenerator {
public:
  std::int64_t Next(std::int64_t candidate);
  std::int64_t Last() const { return last_.load(std::memory_order_acquire); }

private:
  std::atomic<std::int64_t> last_{std::numeric_limits<std::int64_t>::min()};
};

// The system time in stamp units: (100-ns intervals since 1601-01-01 UTC) >> 11.
std::int64_t SystemTimeStampUnits();

}  // namespace lists
