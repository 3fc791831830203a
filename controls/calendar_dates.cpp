/*
 * Computes with dates held as day counts with a time fraction, and turns limit violations into
 * exceptions. CheckLimits picks the violated bound, and the Raise functions throw the German text
 * built from it. IncMonthClamped works out the target year and month and leaves the clamping and
 * the time of day to WithYearMonth.
 */
#include "controls/calendar_dates.h"

#include <cmath>

#include "platform/exception.h"

namespace dc {

std::string AboveMaxMessage(TDateTime maxDate, const TFormatSettings& fs) {
  return "Das Datum \xFC" "berschreitet das Maximum von " + FormatDateTime(fs.ShortDateFormat, maxDate, fs);
}

std::string BelowMinMessage(TDateTime minDate, const TFormatSettings& fs) {
  return "Das Datum unterschreitet das Minimum von " + FormatDateTime(fs.ShortDateFormat, minDate, fs);
}

void RaiseAboveMax(TDateTime maxDate) { throw EDateTimeError(AboveMaxMessage(maxDate)); }
void RaiseBelowMin(TDateTime minDate) { throw EDateTimeError(BelowMinMessage(minDate)); }

void CheckLimits(TDateTime d, TDateTime minDate, TDateTime maxDate) {
  if (AboveMax(d, maxDate)) RaiseAboveMax(maxDate);
  if (BelowMin(d, minDate)) RaiseBelowMin(minDate);
}

TDateTime WithYearMonth(TDateTime d, int year, int month) {
  if (year < 1 || year > 9999) return d;
  int y, m, day;
  DecodeDate(d, y, m, day);
  const int dim = DaysInAMonth(year, month);
  if (day > dim) day = dim;
  const TDateTime date = EncodeDate(year, month, day);
  const double frac = std::fabs(d - DateOf(d));
  // Before day zero the fraction still counts away from zero: -1.25 is 06:00 on day -1, so the
  // time must be subtracted.
  return date >= 0 ? date + frac : date - frac;
}

TDateTime IncMonthClamped(TDateTime d, int months) {
  int y, m, day;
  DecodeDate(d, y, m, day);
  int total = y * 12 + (m - 1) + months;
  const int ny = total / 12;
  const int nm = total % 12 + 1;
  if (total < 12 || ny > 9999) return d;
  return WithYearMonth(d, ny, nm);
}

int DayIndexMondayFirst(TDateTime d) { return (DayOfWeek(d) + 5) % 7; }

int EffectiveFirstDayOfWeek(int setting, const TFormatSettings& fs) {
  if (setting >= 0 && setting <= 6) return setting;
  const int v = fs.FirstDayOfWeek;
  return v >= 0 && v <= 6 ? v : 0;
}

int IsoWeekNumber(TDateTime d) {
  const TDateTime day = DateOf(d);
  // The Thursday decides the week's year: Friday 1 January 2021 gives 31 December 2020, 365 days
  // after 1 January, so 365 / 7 + 1 = 53.
  const TDateTime thursday = day - DayIndexMondayFirst(day) + 3;
  int y, m, dd;
  DecodeDate(thursday, y, m, dd);
  const TDateTime jan1 = EncodeDate(y, 1, 1);
  return static_cast<int>((thursday - jan1) / 7) + 1;
}

}  // namespace dc
