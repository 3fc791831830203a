#pragma once
// Date arithmetic and limit checks shared by the month calendar and the
// date-time picker. A limit of 0 means "no limit" in every comparison, and
// limits are compared in whole days.

#include <string>

#include "platform/datetime.h"
#include "platform/format.h"

namespace dc {

// Whole days of a value (time of day dropped).
inline double WholeDays(TDateTime d) { return DateOf(d); }

// True when the day of d lies after a set maximum / before a set minimum.
inline bool AboveMax(TDateTime d, TDateTime maxDate) {
  return maxDate != 0 && WholeDays(d) > WholeDays(maxDate);
}
inline bool BelowMin(TDateTime d, TDateTime minDate) {
  return minDate != 0 && WholeDays(d) < WholeDays(minDate);
}
inline bool OutsideLimits(TDateTime d, TDateTime minDate, TDateTime maxDate) {
  return AboveMax(d, maxDate) || BelowMin(d, minDate);
}

// "Das Datum überschreitet das Maximum von %s" / "... unterschreitet das
// Minimum von %s", the limit in the short date format.
std::string AboveMaxMessage(TDateTime maxDate, const TFormatSettings& fs = DefaultFormatSettings());
std::string BelowMinMessage(TDateTime minDate, const TFormatSettings& fs = DefaultFormatSettings());
[[noreturn]] void RaiseAboveMax(TDateTime maxDate);
[[noreturn]] void RaiseBelowMin(TDateTime minDate);
// Raises the matching message when d lies outside the limits (max first).
void CheckLimits(TDateTime d, TDateTime minDate, TDateTime maxDate);

// Adds months with year carry; the day is clamped to the new month's length
// and the time of day kept. Past year 9999 (or before year 1) nothing changes.
TDateTime IncMonthClamped(TDateTime d, int months);
// The same day (clamped) in another year and month, time of day kept.
TDateTime WithYearMonth(TDateTime d, int year, int month);

// Monday = 0 ... Sunday = 6.
int DayIndexMondayFirst(TDateTime d);

// 0 = Monday ... 6 = Sunday, or 7 for the locale's default.
int EffectiveFirstDayOfWeek(int setting, const TFormatSettings& fs = DefaultFormatSettings());

// ISO-8601 week number of the week holding d.
int IsoWeekNumber(TDateTime d);

}  // namespace dc
