#pragma once
// Parts of a TDateTime (days since 1899-12-30, time of day as fraction).

#include "platform/datetime.h"

int YearOfDate(TDateTime date);
int MonthOfDate(TDateTime date);  // 1..12
int DayOfDate(TDateTime date);
// Days of the date's month (February has 29 in leap years).
int DaysInMonthOfDate(TDateTime date);
// 0 = Monday ... 6 = Sunday.
int WeekDayOfDate(TDateTime date);
// The date (without time of day) with the same year and month and the given
// day; an impossible day raises EConvertError.
TDateTime ReplaceDayOfDate(int day, TDateTime date);
