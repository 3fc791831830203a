/*
 * Checks the calendar helpers on TDateTime values, whose whole part counts days and whose fraction
 * is the time of day.
 */
#include "lists/date_parts.h"

#include <gtest/gtest.h>

#include "platform/exception.h"

namespace {

TEST(DateParts, WeekDays) {
  struct Case {
    TDateTime date;
    // Counted from Monday as 0 to Sunday as 6.
    int weekday;
  } cases[] = {
      {0.0, 5},                       // 1899-12-30, a Saturday
      {0.75, 5},                      // the time of day does not matter
      {EncodeDate(2024, 1, 1), 0},    // Monday
      {EncodeDate(2024, 1, 7), 6},    // Sunday
      {EncodeDate(2026, 12, 12), 5},  // Saturday
      {-1.25, 4},                     // 1899-12-29 06:00, a Friday
      {-7.0, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(WeekDayOfDate(c.date), c.weekday) << c.date;
}

TEST(DateParts, YearMonthDayAndMonthLength) {
  const TDateTime d = EncodeDate(2024, 2, 17) + 0.5;
  EXPECT_EQ(YearOfDate(d), 2024);
  EXPECT_EQ(MonthOfDate(d), 2);
  EXPECT_EQ(DayOfDate(d), 17);
  struct Case {
    int y, m, days;
  } cases[] = {{2024, 2, 29}, {2023, 2, 28}, {1900, 2, 28}, {2000, 2, 29}, {2024, 4, 30}, {2024, 12, 31}};
  for (const auto& c : cases) EXPECT_EQ(DaysInMonthOfDate(EncodeDate(c.y, c.m, 10)), c.days) << c.y << "-" << c.m;
}

TEST(DateParts, ReplaceDay) {
  // Day 29 is accepted because 2024 is a leap year, and the 0.25 time of day is dropped from the
  // result.
  EXPECT_EQ(ReplaceDayOfDate(29, EncodeDate(2024, 2, 3) + 0.25), EncodeDate(2024, 2, 29));
  EXPECT_THROW(ReplaceDayOfDate(30, EncodeDate(2024, 2, 3)), EConvertError);
  EXPECT_THROW(ReplaceDayOfDate(0, EncodeDate(2024, 2, 3)), EConvertError);
}

}  // namespace
