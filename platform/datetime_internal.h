#pragma once
// Calendar arithmetic shared by the date-time and formatting modules.

#include <cstdint>

#include "platform/datetime.h"

namespace platform::detail {

// Days from 1899-12-30 to a civil date (proleptic Gregorian) and back.
std::int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(std::int64_t days, int& year, int& month, int& day);
// Calendar day number and milliseconds of the day of a TDateTime, with the
// platform's rule for negative values (the fraction counts forward).
// Raises EConvertError for NaN, infinities and values far outside 1..9999.
void SplitDateTime(TDateTime dt, std::int64_t& days, std::int64_t& msOfDay);
TDateTime CombineDateTime(std::int64_t days, double timeFraction);

}  // namespace platform::detail
