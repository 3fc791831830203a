/*
 * Converts between TDateTime and calendar or clock parts by way of whole day numbers and
 * milliseconds. Decoding splits a value with SplitDateTime and turns the day number into a date
 * with CivilFromDays; encoding goes back through DaysFromCivil and CombineDateTime. The fraction
 * is a positive time of day even for negative values, so day and time must be joined and parted by
 * that pair, not by plain addition.
 */
#include "platform/datetime.h"

#include <cmath>

#include "platform/clock.h"
#include "platform/datetime_internal.h"
#include "platform/exception.h"

namespace platform::detail {

// Days from 1899-12-30 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, so a leap day falls at the year's end and January and February
  // belong to the year before. For 1970-01-01: yy 1969, era 4, yoe 369, doy 306, doe 135080,
  // result 25569.
  std::int64_t yy = y - (m <= 2 ? 1 : 0);
  const std::int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
  const std::int64_t yoe = yy - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;
}

void CivilFromDays(std::int64_t days, int& y, int& m, int& d) {
  const std::int64_t z = days - 25569 + 719468;
  // Shifts negative values so that the division rounds down, not toward zero; doe then stays
  // within 0..146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month index counted from March: doy 306 gives 10, which is January, and the year then goes up
  // by one.
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

void SplitDateTime(TDateTime dt, std::int64_t& days, std::int64_t& msOfDay) {
  // Must precede the cast below, which is undefined for NaN and for values an int64 can't hold.
  if (!std::isfinite(dt) || std::fabs(dt) > 1e9) throw EConvertError("Ung\xFCltiger Datums-/Zeitwert");
  const double whole = std::trunc(dt);
  days = static_cast<std::int64_t>(whole);
  // For -1.25 this gives day -1 and 21600000 ms, 06:00.
  msOfDay = std::llround(std::fabs(dt - whole) * MSecsPerDay);
  // A fraction that rounds up to a full day is midnight of the next calendar
  // day; in the negative range that is one day towards zero as well.
  if (msOfDay >= 86400000) {
    msOfDay -= 86400000;
    days += 1;
  }
}

// Reverses SplitDateTime: day -1 with 0.25 gives -1.25. Adding would give -0.75, which is 18:00 on
// day 0.
TDateTime CombineDateTime(std::int64_t days, double timeFraction) {
  return days < 0 ? static_cast<double>(days) - timeFraction : static_cast<double>(days) + timeFraction;
}

}  // namespace platform::detail

using namespace platform::detail;

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Returns 0 for a month outside 1..12, so no day passes a check against it.
int DaysInAMonth(int year, int month) {
  static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

// On false, result is left untouched; TryEncodeTime does the same.
bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
    return false;
  result = static_cast<double>(DaysFromCivil(year, month, day));
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
    return false;
  // 06:00 is 21600000 ms, so 0.25. The checks above keep the result below 1.
  result = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r))
    throw EConvertError("Ung\xFCltiges Argument f\xFCr Datumskodierung");
  return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime r;
  if (!TryEncodeTime(hour, min, sec, msec, r))
    throw EConvertError("Ung\xFCltiges Argument f\xFCr Zeitkodierung");
  return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  const TDateTime d = EncodeDate(year, month, day);
  const TDateTime t = EncodeTime(hour, min, sec, msec);
  return CombineDateTime(static_cast<std::int64_t>(d), t);
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  std::int64_t days, ms;
  SplitDateTime(dt, days, ms);
  CivilFromDays(days, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  std::int64_t days, ms;
  SplitDateTime(dt, days, ms);
  hour = static_cast<int>(ms / 3600000);
  min = static_cast<int>(ms / 60000 % 60);
  sec = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec) {
  // Both calls split the same value, so a time that rounds up to midnight gives 00:00 together
  // with the next day's date.
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
}

int DayOfWeek(TDateTime dt) {
  std::int64_t days, ms;
  // The remainder is negative for days before -6, hence the second modulo: day -10 gives -4, then
  // 3, so 4, a Wednesday.
  SplitDateTime(dt, days, ms);
  // 1899-12-30 (day 0) was a Saturday.
  return static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
}

TDateTime DateOf(TDateTime dt) { return std::trunc(dt); }
TDateTime TimeOf(TDateTime dt) { return std::fabs(dt - std::trunc(dt)); }

TDateTime Now() { return Clock::Current().Now(); }
// Date() and Time() each read the clock; for both parts of one moment, split a single Now().
TDateTime Date() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }

TDateTime UnixToDateTime(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rem = seconds % 86400;
  // Rounds down to the day before: -1 second becomes day -1 with 86399 seconds left, 1969-12-31
  // 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  return CombineDateTime(days + 25569, rem / 86400.0);
}

std::int64_t DateTimeToUnix(TDateTime dt) {
  std::int64_t days, ms;
  SplitDateTime(dt, days, ms);
  // Rounds to the nearest second: 1500 ms gives 2. The milliseconds are never negative, so this
  // also holds before 1970.
  return (days - 25569) * 86400 + (ms + 500) / 1000;
}
