/*
 * Turns the system clock into stamps that keep rising even when the clock stands still or is set
 * back, and writes numbers as fixed-width digit text.
 */
#include "lists/time_stamp.h"

#include <ctime>

#include "platform/exception.h"

namespace lists {

std::int64_t TTimeStampGenerator::Next(std::int64_t candidate) {
  std::int64_t last = last_.load(std::memory_order_acquire);
  std::int64_t next;
  // A failed exchange reloads last with the value another thread stored, so next must be worked
  // out again. With last 10, candidate 7 gives 11 and candidate 15 gives 15.
  do {
    next = candidate > last ? candidate : last + 1;
  } while (!last_.compare_exchange_weak(last, next, std::memory_order_acq_rel, std::memory_order_acquire));
  return next;
}

std::int64_t SystemTimeStampUnits() {
  constexpr std::int64_t kEpochDelta = 116444736000000000LL;  // 1601 -> 1970 in 100 ns
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const std::int64_t fileTime =
      static_cast<std::int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + kEpochDelta;
  return fileTime >> 11;
}

}  // namespace lists

namespace {
lists::TTimeStampGenerator g_stamps;
}

std::int64_t NextTimeStamp() { return g_stamps.Next(lists::SystemTimeStampUnits()); }

std::string IntToAlphabetDigits(std::string_view alphabet, int baseMinusOne, std::int64_t value) {
  // Widened before the addition, so the largest int cannot overflow.
  const std::int64_t base = static_cast<std::int64_t>(baseMinusOne) + 1;
  if (base < 2) throw EConvertError("IntToAlphabetDigits: base " + std::to_string(base) + " is below 2");
  if (static_cast<std::int64_t>(alphabet.size()) < base)
    throw EConvertError("IntToAlphabetDigits: the alphabet has fewer than " + std::to_string(base) + " characters");
  if (value < 0) throw EConvertError("IntToAlphabetDigits: negative value " + std::to_string(value));
  std::string text(9, alphabet[0]);
  // Fills from the right: 50 in base 48 with kFileNameAlphabet gives "!!!!!!!#$", from remainders
  // 2 and then 1.
  for (int pos = 8; pos >= 0; --pos) {
    text[static_cast<std::size_t>(pos)] = alphabet[static_cast<std::size_t>(value % base)];
    value /= base;
  }
  return text;
}
