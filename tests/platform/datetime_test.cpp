/*
 * Checks the date and time routines, where a date is a double counting days and the fraction is
 * the time of day. Fixed tables pin known dates, leap years, error texts and Unix times, while one
 * loop runs through the whole calendar from year 1 to 9999. Most checks go both ways, encoding and
 * decoding, so that a mistake in one direction cannot hide behind the other. The clock test swaps
 * the process-wide clock and must put the former one back before it ends.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/exception.h"

namespace {

struct DateCase {
  int y, m, d;
  // Whole days from 1899-12-30, which is 0; earlier dates are negative.
  double serial;
  int dayOfWeek;  // 1 = Sunday
};

// Rows sit where day counting tends to slip. 1900 has no leap day, so 1900-01-01 is 2 and
// 1900-03-01 is 61 (2 + 31 + 28). The first and last supported days, -693593 and 2958465, are the
// bounds of the loop in EveryDayRoundTrips.
const DateCase kDates[] = {
    {1899, 12, 30, 0, 7},          {1899, 12, 31, 1, 1},        {1900, 1, 1, 2, 2},
    {1900, 3, 1, 61, 5},           {1970, 1, 1, 25569, 5},      {2000, 2, 29, 36585, 3},
    {2024, 2, 29, 45351, 5},       {2100, 3, 1, 73110, 2},      {1899, 12, 29, -1, 6},
    {1800, 1, 1, -36522, 4},       {1600, 2, 29, -109512, 3},   {1, 1, 1, -693593, 2},
    {9999, 12, 31, 2958465, 6},    {2026, 12, 12, 46368, 7},
};

}  // namespace

TEST(DateTime, EncodeDecodeTable) {
  for (const auto& c : kDates) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
    // The weekday is the serial modulo 7, with remainder 0 read as 7: 45351 = 7 * 6478 + 5 gives
    // 5, a Thursday. Negative serials need a remainder that is not negative: -1 must give 6.
    EXPECT_EQ(DayOfWeek(c.serial), c.dayOfWeek) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(DateTime, EveryDayRoundTrips) {
  // Walks 1..9999 day by day: decoding then encoding gives the same serial
  // and consecutive serials are consecutive calendar days.
  int py = 0, pm = 0, pd = 0;
  // Whole numbers of this size are exact in a double, so stepping by 1 gathers no rounding error.
  for (double s = -693593; s <= 2958465; s += 1) {
    int y, m, d;
    DecodeDate(s, y, m, d);
    // ASSERT ends the test at the first bad day; an error in the calendar rule could otherwise
    // report millions of failures.
    ASSERT_EQ(EncodeDate(y, m, d), s);
    // Year 0 lies outside the range, so py == 0 marks the first pass, which has no previous day to
    // compare with.
    if (py != 0) {
      const bool nextDay = (y == py && m == pm && d == pd + 1) ||
                           (y == py && m == pm + 1 && d == 1 && pd == DaysInAMonth(py, pm)) ||
                           (y == py + 1 && m == 1 && d == 1 && pm == 12 && pd == 31);
      ASSERT_TRUE(nextDay) << y << "-" << m << "-" << d;
    }
    py = y; pm = m; pd = d;
  }
}

TEST(DateTime, LeapYears) {
  struct Case { int year; bool leap; };
  const Case cases[] = {{1600, true}, {1700, false}, {1900, false}, {2000, true},
                        {2023, false}, {2024, true}, {2100, false}, {4, true}, {1, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
    EXPECT_EQ(DaysInAMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
  }
  EXPECT_EQ(DaysInAMonth(2023, 4), 30);
  EXPECT_EQ(DaysInAMonth(2023, 12), 31);
  // A month outside 1 to 12 gives 0 days rather than an error.
  EXPECT_EQ(DaysInAMonth(2023, 13), 0);
}

TEST(DateTime, InvalidArgumentsRaiseTheEncodingErrors) {
  struct Case { int y, m, d; };
  const Case badDates[] = {{2023, 2, 29}, {1900, 2, 29}, {0, 1, 1}, {10000, 1, 1}, {2024, 0, 1},
                           {2024, 13, 1}, {2024, 4, 31}, {2024, 1, 0}, {-5, 1, 1}};
  for (const auto& c : badDates) {
    // A marker value: a refused date must leave the caller's result untouched.
    double r = 123;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, r));
    EXPECT_EQ(r, 123);
    try {
      EncodeDate(c.y, c.m, c.d);
      // Reached only when EncodeDate returns without raising.
      ADD_FAILURE() << c.y << "-" << c.m << "-" << c.d;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Ung\xFCltiges Argument f\xFCr Datumskodierung");
    }
  }
  struct TimeCase { int h, n, s, ms; };
  const TimeCase badTimes[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
  for (const auto& c : badTimes) {
    double r;
    EXPECT_FALSE(TryEncodeTime(c.h, c.n, c.s, c.ms, r));
    try {
      EncodeTime(c.h, c.n, c.s, c.ms);
      ADD_FAILURE();
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Ung\xFCltiges Argument f\xFCr Zeitkodierung");
    }
  }
}

TEST(DateTime, TimesAndNegativeValues) {
  struct Case {
    double value;
    int y, m, d, h, n, s, ms;
  };
  // The whole part, cut toward zero, picks the day, and the size of the fraction gives the time.
  // So -1.25 is day -1 at 06:00, and -0.5 falls on day 0 at 12:00, the same moment as 0.5. Times
  // round to the millisecond, and a carry past midnight must move the date too.
  const Case cases[] = {
      {0.5, 1899, 12, 30, 12, 0, 0, 0},
      {-1.25, 1899, 12, 29, 6, 0, 0, 0},  // the fraction counts forward
      {-0.5, 1899, 12, 30, 12, 0, 0, 0},
      {45351 + 13.0 / 24 + 5.0 / 1440 + 9.0 / 86400, 2024, 2, 29, 13, 5, 9, 0},
      {2958465 + 86399999.0 / 86400000, 9999, 12, 31, 23, 59, 59, 999},
      {1.0 - 1e-12, 1899, 12, 31, 0, 0, 0, 0},  // rounds up to the next midnight
      {-1.0 - 1e-12, 1899, 12, 29, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    int y, m, d, h, n, s, ms;
    DecodeDateTime(c.value, y, m, d, h, n, s, ms);
    EXPECT_EQ(y, c.y) << c.value;
    EXPECT_EQ(m, c.m) << c.value;
    EXPECT_EQ(d, c.d) << c.value;
    EXPECT_EQ(h, c.h) << c.value;
    EXPECT_EQ(n, c.n) << c.value;
    EXPECT_EQ(s, c.s) << c.value;
    EXPECT_EQ(ms, c.ms) << c.value;
  }
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  EXPECT_DOUBLE_EQ(EncodeDateTime(2024, 2, 29, 12, 0, 0, 0), 45351.5);
  EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  EXPECT_DOUBLE_EQ(DateOf(-1.25), -1);
  EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
  EXPECT_DOUBLE_EQ(DateOf(45351.75), 45351);
  EXPECT_DOUBLE_EQ(TimeOf(45351.75), 0.75);
}

TEST(DateTime, NonFiniteValuesRaise) {
  int y, m, d;
  EXPECT_THROW(DecodeDate(std::numeric_limits<double>::quiet_NaN(), y, m, d), EConvertError);
  EXPECT_THROW(DecodeDate(std::numeric_limits<double>::infinity(), y, m, d), EConvertError);
  // Finite, yet far beyond year 9999, so it is refused like infinity.
  EXPECT_THROW(DayOfWeek(1e300), EConvertError);
}

TEST(DateTime, NowComesFromTheProcessClock) {
  auto manual = std::make_shared<ManualClock>(45351.75);
  auto old = Clock::Install(manual);
  EXPECT_DOUBLE_EQ(Now(), 45351.75);
  EXPECT_DOUBLE_EQ(Date(), 45351);
  EXPECT_DOUBLE_EQ(Time(), 0.75);
  // The clock is shared by the process; left installed, the manual one would feed its fixed time
  // to later tests.
  Clock::Install(old);
}

TEST(DateTime, UnixConversion) {
  struct Case { std::int64_t unix; double dt; };
  // Unix time 0 is serial 25569, so serial 0 is -25569 * 86400 = -2209161600. One day earlier plus
  // 21600 seconds is 06:00 on day -1, written -1.25.
  const Case cases[] = {{0, 25569}, {86400, 25570}, {43200, 25569.5}, {-86400, 25568},
                        {-2209161600LL, 0}, {-2209161600LL - 86400 + 21600, -1.25},
                        {1709211909LL, 45351 + 13.0 / 24 + 5.0 / 1440 + 9.0 / 86400}};
  for (const auto& c : cases) {
    // The tolerance of 1e-9 days is about 0.09 ms. The way back must match exactly, so a fraction
    // that falls a hair short of a whole second may not lose that second.
    EXPECT_NEAR(UnixToDateTime(c.unix), c.dt, 1e-9) << c.unix;
    EXPECT_EQ(DateTimeToUnix(c.dt), c.unix) << c.unix;
  }
}
