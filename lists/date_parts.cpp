#include "lists/date_parts.h"

#include <cmath>

namespace {
struct Ymd {
  int y, m, d;
};
Ymd Split(TDateTime date) {
  Ymd r{};
  DecodeDate(date, r.y, r.m, r.d);
  return r;
}
}  // namespace

int YearOfDate(TDateTime date) { return Split(date).y; }
int MonthOfDate(TDateTime date) { return Split(date).m; }
int DayOfDate(TDateTime date) { return Split(date).d; }

int DaysInMonthOfDate(TDateTime date) {
  const Ymd p = Split(date);
  return DaysInAMonth(p.y, p.m);
}

int WeekDayOfDate(TDateTime date) {
  // The whole-day part counts days; before 1899-12-30 it is negative, and the
  // remainder is taken into 0..6 so such dates get their weekday too.
  const auto days = static_cast<long long>(std::trunc(date));
  return static_cast<int>(((days + 5) % 7 + 7) % 7);
}

TDateTime ReplaceDayOfDate(int day, TDateTime date) {
  const Ymd p = Split(date);
  return EncodeDate(p.y, p.m, day);
}
