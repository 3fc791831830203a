/*
 * Checks the text conversions of the format unit: integers, floats, currency values, dates, times
 * and message patterns, in both directions where a parser exists. The tests walk tables of inputs
 * and expected texts, mostly under the default settings from de() (decimal comma, German
 * messages), with neutral() as the contrast (decimal point, year first). In the integer, float,
 * date and time parsing tables, a rejected row also fixes the exact error text, fetched through
 * messageOf. Tests whose dates depend on today's year first pin the clock with ClockScope.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/clock.h"
#include "platform/exception.h"

namespace {

// Both helpers return const references to shared settings, so a test that needs a variation copies
// first, as in TFormatSettings dots = de(), and changes the copy.
const TFormatSettings& de() { return DefaultFormatSettings(); }
const TFormatSettings& neutral() { return NeutralFormatSettings(); }

// 2024-02-29 13:05:09.045, a Thursday.
const double kLeapDay = 45351 + (13 * 3600000.0 + 5 * 60000.0 + 9000.0 + 45.0) / 86400000.0;

// Runs f and returns the text of the EConvertError it throws. Other exception types pass through
// and fail the test.
template <class F>
std::string messageOf(F&& f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  // The marker differs from the expected messages, so a call that wrongly succeeds shows up as a
  // readable mismatch.
  return "<no exception>";
}

// Installs a manual clock for the scope (two-digit years and omitted years
// depend on the current date).
struct ClockScope {
  // Install puts the manual clock in place and hands back a clock that is kept in old for the
  // destructor. Give the object a name: an unnamed temporary would end the scope at once.
  explicit ClockScope(double now) : old(Clock::Install(std::make_shared<ManualClock>(now))) {}
  ~ClockScope() { Clock::Install(old); }
  std::shared_ptr<Clock> old;
};

}  // namespace

TEST(Format, IntegersTable) {
  struct Case { const char* text; bool ok; int value; };
  // Hex text may fill all 32 bits and is read as two's complement, so $FFFFFFFF gives -1, while
  // decimal 2147483648 is out of range. Leading blanks are accepted, trailing ones are not.
  const Case cases[] = {
      {"123", true, 123},         {" -42", true, -42},        {"+7", true, 7},
      {"$1F", true, 31},          {"0x1f", true, 31},         {"$FFFFFFFF", true, -1},
      {"-$10", true, -16},        {"2147483647", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<int>::min()},
      {"2147483648", false, 0},   {"$100000000", false, 0},   {"12 ", false, 0},
      {"", false, 0},             {"-", false, 0},            {"1.5", false, 0},
      {"1,5", false, 0},          {"abc", false, 0},          {"$", false, 0},
      {"0x", false, 0},           {"1e3", false, 0},
  };
  for (const auto& c : cases) {
    int v = 999;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
      EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
      // The byte 0xFC stands alone, so expected texts are in a single-byte encoding, not UTF-8. A
      // hex escape runs on over following hex digits; here the letter l ends it.
      EXPECT_EQ(messageOf([&] { StrToInt(c.text); }),
                std::string("'") + c.text + "' ist kein g\xFCltiger Integerwert");
      EXPECT_EQ(StrToIntDef(c.text, -9), -9);
    }
  }
  struct Case64 { const char* text; bool ok; std::int64_t value; };
  // The same rules at 64 bits: sixteen F digits give -1, and 4294967296 (2 to the power 32) shows
  // that the value is not cut to an int.
  const Case64 cases64[] = {
      {"9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", false, 0},
      {"$FFFFFFFFFFFFFFFF", true, -1},
      {"4294967296", true, 4294967296LL},
  };
  for (const auto& c : cases64) {
    std::int64_t v = 0;
    EXPECT_EQ(TryStrToInt64(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
    EXPECT_EQ(StrToInt64Def(c.text, 5), c.ok ? c.value : 5);
  }
  EXPECT_EQ(IntToStr(-12), "-12");
  EXPECT_EQ(IntToStr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  // The second argument is a minimum width: 255 is padded to 00FF, 0xABCDEF keeps its six digits
  // despite a width of 2, and zero still yields one digit at width 0.
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");
  EXPECT_EQ(IntToHex(0, 0), "0");
}

TEST(Format, FloatToStrGeneral) {
  struct Case { double v; const char* german; const char* neutralText; };
  // Output carries at most 15 significant digits, which turns 0.1 + 0.2 into 0,3. Exponent form
  // starts when the integer part needs more than 15 digits (1e15) or the value drops below 0.0001,
  // as 0.00001 does. Negative zero loses its sign.
  const Case cases[] = {
      {1.5, "1,5", "1.5"},
      {0.25, "0,25", "0.25"},
      {1234.5, "1234,5", "1234.5"},
      {1e20, "1E20", "1E20"},
      {0.0001, "0,0001", "0.0001"},
      {0.00001, "1E-5", "1E-5"},
      {1.5e-6, "1,5E-6", "1.5E-6"},
      {123456789012345.0, "123456789012345", "123456789012345"},
      {1e15, "1E15", "1E15"},
      {1234567890123456.0, "1,23456789012346E15", "1.23456789012346E15"},
      {0.1 + 0.2, "0,3", "0.3"},
      {1.0 / 3, "0,333333333333333", "0.333333333333333"},
      {2.0 / 3, "0,666666666666667", "0.666666666666667"},
      {-2.5, "-2,5", "-2.5"},
      {0.0, "0", "0"},
      {-0.0, "0", "0"},
      {100, "100", "100"},
      {-1e-300, "-1E-300", "-1E-300"},
      {std::numeric_limits<double>::max(), "1,79769313486232E308", "1.79769313486232E308"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN", "NAN"},
      {std::numeric_limits<double>::infinity(), "INF", "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF", "-INF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStr(c.v), c.german) << c.v;
    EXPECT_EQ(FloatToStr(c.v, neutral()), c.neutralText) << c.v;
  }
}

TEST(Format, StrToFloatTable) {
  struct Case { const char* text; bool ok; double value; };
  // Blanks are allowed on both sides here, unlike for integers. Grouping points are refused. Too
  // small an exponent quietly becomes 0 (1e-400), while too large a one is an error (1e400). One
  // side of the comma may be empty, but not both.
  const Case german[] = {
      {"1,5", true, 1.5},       {" 1,5 ", true, 1.5},     {"-2,5e-3", true, -0.0025},
      {"1E3", true, 1000},      {",5", true, 0.5},        {"5,", true, 5},
      {"+0", true, 0},          {"1e-400", true, 0},      {"007", true, 7},
      {"1.5", false, 0},        {"1.000,5", false, 0},    {"", false, 0},
      {"   ", false, 0},        {"abc", false, 0},        {"1e", false, 0},
      {"1e400", false, 0},      {",", false, 0},          {"1,5x", false, 0},
      {"--1", false, 0},        {"0x10", false, 0},
  };
  for (const auto& c : german) {
    double v = -99;
    EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    } else {
      EXPECT_EQ(messageOf([&] { StrToFloat(c.text); }),
                std::string("'") + c.text + "' ist kein g\xFCltiger Gleitkommawert");
    }
    // 42 is not a value in the table, so a returned fallback cannot be mistaken for a parsed
    // number.
    EXPECT_DOUBLE_EQ(StrToFloatDef(c.text, 42), c.ok ? c.value : 42);
  }
  EXPECT_DOUBLE_EQ(StrToFloat("0.25", neutral()), 0.25);
  double v;
  EXPECT_FALSE(TryStrToFloat("0,25", v, neutral()));
  // The special names are read without regard to case. NaN needs isnan because it never compares
  // equal, even to itself.
  EXPECT_TRUE(std::isinf(StrToFloat("-INF")));
  EXPECT_TRUE(std::isnan(StrToFloat("nan")));
}

TEST(Format, FloatTextRoundTrips) {
  const double values[] = {0.5, 1234.5, 1e20, -3.25e-7, 0.1, 123456789.123456, 1e-5, 9.99999999999999e14,
                           42, -0.0001, 6.02214076e23};
  for (double v : values) {
    // Writing and reading must share one settings object: the text 0,5 from de() would be refused
    // under neutral().
    for (const auto* fs : {&de(), &neutral()}) {
      const double back = StrToFloat(FloatToStr(v, *fs), *fs);
      // Fifteen digits do not identify every double, so exact equality would be too strict.
      // Rounding at the 15th digit shifts a value by at most 5e-15 of its size, half the tolerance
      // used here.
      EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << FloatToStr(v, *fs);
    }
  }
}

TEST(Format, FormatFloatPatterns) {
  struct Case { const char* format; double v; const char* expected; };
  // Semicolons split a pattern into positive, negative and zero sections, except inside quotes. A
  // negative section replaces the minus sign, so -5 gives (5,00); an empty one falls back to the
  // first section with the sign, giving -5,00. Rounding comes before grouping: 999.999 becomes
  // 1.000,00. Literals between digit places stay put, so 1234 in 00-00 gives 12-34, and surplus
  // integer digits are kept.
  const Case cases[] = {
      {"0.00", 1234.567, "1234,57"},
      {"#,##0.00", 1234567.891, "1.234.567,89"},
      {"#,##0.###", 1234.5, "1.234,5"},
      {"0.00", 0.125, "0,13"},      // halves away from zero
      {"0.00", -0.125, "-0,13"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"#.##", 0.5, ",5"},
      {"000", 7, "007"},
      {"0.###", 1.0, "1"},          // no digits after the point: no point
      {"#,##0.00", 999.999, "1.000,00"},
      {"#,##0", -1234567, "-1.234.567"},
      {"0.00", -0.001, "0,00"},     // no minus sign on a zero result
      {"0.0E+00", 12345, "1,2E+04"},
      {"0.00E-0", 0.000123, "1,23E-4"},
      {"0.00E-0", 12300, "1,23E4"},
      {"0.00;(0.00)", -5, "(5,00)"},
      {"0.00;(0.00);'null'", 0, "null"},
      {"0.00;;'null'", -5, "-5,00"},
      {"'EUR' 0.00", 3, "EUR 3,00"},
      {"\"a;b\" 0", 3, "a;b 3"},
      {"0 %", 42, "42 %"},
      {"", 1.5, "1,5"},
      {"0.00", 1e20, "1E20"},       // too large for the pattern: general format
      {"#", 0, ""},
      {"00-00", 1234, "12-34"},
      {"0", 123456, "123456"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.format, c.v), c.expected) << c.format << " " << c.v;
  // Comma and point in a pattern are fixed syntax; the characters written come from the settings.
  // The same pattern gives 1.234,50 in German form.
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, neutral()), "1,234.50");
}

TEST(Format, FloatToStrFTable) {
  struct Case { double v; TFloatFormat f; int precision, digits; const char* expected; };
  // For ffExponent, precision counts all mantissa digits and digits is the minimum exponent width:
  // 1234.5 with 4 and 2 gives 1,235E+03. For ffFixed, digits counts decimals. The double nearest
  // 2.675 lies slightly below it, so 2,68 requires rounding from the 15-digit decimal form;
  // rounding the binary value directly would give 2,67.
  const Case cases[] = {
      {1234.5, TFloatFormat::ffFixed, 15, 2, "1234,50"},
      {1234.5, TFloatFormat::ffNumber, 15, 2, "1.234,50"},
      {1234.5, TFloatFormat::ffExponent, 4, 2, "1,235E+03"},
      {-0.00012, TFloatFormat::ffExponent, 3, 1, "-1,20E-4"},
      {1234.5, TFloatFormat::ffCurrency, 15, 2, "1.234,50 \x80"},
      {-1234.5, TFloatFormat::ffCurrency, 15, 2, "-1.234,50 \x80"},
      {1e20, TFloatFormat::ffFixed, 15, 2, "1E20"},
      {0.5, TFloatFormat::ffGeneral, 15, 0, "0,5"},
      {1e20, TFloatFormat::ffGeneral, 15, 3, "1E020"},
      {-0.001, TFloatFormat::ffFixed, 15, 2, "0,00"},
      {2.675, TFloatFormat::ffFixed, 15, 2, "2,68"},
      {0, TFloatFormat::ffExponent, 5, 3, "0,0000E+000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrF(c.v, c.f, c.precision, c.digits), c.expected) << c.v;
}

TEST(Format, CurrencyText) {
  struct Case { std::int64_t c; const char* expected; };
  // Currency is an integer count of ten-thousandths: 12345 is 1,2345, and trailing zeros are
  // dropped, so -50000 is -5. The minimum int64 has no positive counterpart, so an implementation
  // that simply negates it would overflow.
  const Case cases[] = {{12345, "1,2345"}, {-50000, "-5"}, {5, "0,0005"}, {0, "0"},
                        {std::numeric_limits<std::int64_t>::min(), "-922337203685477,5808"}};
  for (const auto& c : cases) EXPECT_EQ(CurrToStr(c.c), c.expected);
}

TEST(Format, FormatDateTimePatterns) {
  struct Case { const char* format; const char* expected; };
  // The slash and colon stand for the separators in the settings, while a hyphen is literal. The
  // case of the am/pm marker in the pattern carries over to the output, and the marker switches to
  // 12-hour counting. An empty pattern acts like c.
  const Case cases[] = {
      {"yyyy-mm-dd hh:nn:ss", "2024-02-29 13:05:09"},
      {"dd/mm/yyyy hh:nn:ss", "29.02.2024 13:05:09"},
      {"c", "29.02.2024 13:05:09"},
      {"d.m.yy", "29.2.24"},
      {"dddd, d. mmmm yyyy", "Donnerstag, 29. Februar 2024"},
      {"ddd mmm", "Do Feb"},
      {"ddddd", "29.02.2024"},
      {"dddddd", "Donnerstag, 29. Februar 2024"},
      {"hh:mm", "13:05"},           // m after h is the minute
      {"h:nn am/pm", "1:05 pm"},
      {"hh AM/PM", "01 PM"},
      {"h a/p", "1 p"},
      {"zzz", "045"},
      {"z", "45"},
      {"t", "13:05"},
      {"tt", "13:05:09"},
      {"\"Uhr\" hh", "Uhr 13"},
      {"'yy'yy", "yy24"},
      {"YYYY.MM.DD", "2024.02.29"},
      {"", "29.02.2024 13:05:09"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, kLeapDay), c.expected) << c.format;

  EXPECT_EQ(FormatDateTime("c", kLeapDay, neutral()), "2024-02-29 13:05:09");
  EXPECT_EQ(FormatDateTime("mmmm", EncodeDate(2024, 3, 1)), "M\xE4rz");
  // For negative values the whole part picks the day and the fraction still counts forward from
  // midnight: -1.25 is day -1 (29 December 1899) plus a quarter day, 06:00, not 18:00 on the 28th.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25), "1899-12-29 06:00");
  EXPECT_EQ(FormatDateTime("h am/pm", EncodeTime(0, 30, 0, 0)), "12 am");
  // Day 0 is 30 December 1899. DateTimeToStr leaves out a time of exactly midnight.
  EXPECT_EQ(DateTimeToStr(0), "30.12.1899");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 2, 29)), "29.02.2024");
  EXPECT_EQ(DateToStr(kLeapDay), "29.02.2024");
  EXPECT_EQ(TimeToStr(0.5), "12:00:00");
  TFormatSettings dots = de();
  dots.TimeSeparator = '.';
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", kLeapDay, dots), "2024-02-29 13.05.09");
  // A settings format naming itself does not recurse without end.
  TFormatSettings loop = de();
  // ddddd itself means the short date format, so this setting refers back to itself.
  loop.ShortDateFormat = "ddddd";
  EXPECT_NO_THROW(DateToStr(kLeapDay, loop));
}

TEST(Format, StrToDateTable) {
  // Fixes the current year at 2026, on which the omitted-year and two-digit-year rows depend.
  ClockScope clock(EncodeDate(2026, 6, 15));
  struct Case { const char* text; bool ok; int y, m, d; };
  const Case cases[] = {
      {"29.02.2024", true, 2024, 2, 29},
      {" 1.2.2024 ", true, 2024, 2, 1},
      {"1 . 2 . 2024", true, 2024, 2, 1},
      {"29.2.24", true, 2024, 2, 29},
      {"28.02", true, 2026, 2, 28},      // year omitted: the current year
      {"1.1.75", true, 2075, 1, 1},      // window 50 from 2026: 1976..2075
      {"1.1.76", true, 1976, 1, 1},
      {"1.1.0099", true, 99, 1, 1},      // four digits are taken as written
      {"29.02.2023", false, 0, 0, 0},
      {"32.01.2024", false, 0, 0, 0},
      {"2024-02-29", false, 0, 0, 0},
      {"abc", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"1.2.3.4", false, 0, 0, 0},
      {"1.2.2024 x", false, 0, 0, 0},
      {"1.", false, 0, 0, 0},
      {"12025.1.1", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    if (c.ok) {
      // Whole day numbers are exact in a double, so plain equality is enough.
      EXPECT_EQ(StrToDate(c.text), EncodeDate(c.y, c.m, c.d)) << c.text;
    } else {
      EXPECT_EQ(messageOf([&] { StrToDate(c.text); }), std::string("'") + c.text + "' ist kein g\xFCltiges Datum");
    }
  }
  EXPECT_EQ(StrToDate("2024-02-29", neutral()), EncodeDate(2024, 2, 29));
  EXPECT_EQ(StrToDate("24-2-29", neutral()), EncodeDate(2024, 2, 29));
  TFormatSettings us = de();
  // The order of day, month and year is taken from ShortDateFormat. Read day first, 2/29/2024
  // would ask for month 29 and fail.
  us.ShortDateFormat = "mm/dd/yyyy";
  us.DateSeparator = '/';
  EXPECT_EQ(StrToDate("2/29/2024", us), EncodeDate(2024, 2, 29));
}

TEST(Format, TwoDigitYearWindows) {
  ClockScope clock(EncodeDate(2026, 6, 15));
  struct Case { int window; const char* text; int year; };
  // The window sets how many years back the 100-year span begins: 36 from 2026 covers 1990 to
  // 2089, so 89 is 2089 and 90 is 1990. Zero instead keeps the current century, which is why 05 is
  // 2005 and not 2105.
  const Case cases[] = {
      {36, "1.1.89", 2089}, {36, "1.1.90", 1990}, {36, "1.1.00", 2000}, {36, "1.1.99", 1999},
      {50, "1.1.75", 2075}, {50, "1.1.76", 1976}, {0, "1.1.99", 2099}, {0, "1.1.05", 2005},
  };
  for (const auto& c : cases) {
    TFormatSettings fs = de();
    fs.TwoDigitYearCenturyWindow = c.window;
    EXPECT_EQ(StrToDate(c.text, fs), EncodeDate(c.year, 1, 1)) << c.window << " " << c.text;
  }
  // The process default is what the utility unit sets at start-up.
  const int old = de().TwoDigitYearCenturyWindow;
  SetTwoDigitYearCenturyWindow(2026 - 1990);
  EXPECT_EQ(StrToDate("1.1.89"), EncodeDate(2089, 1, 1));
  EXPECT_EQ(StrToDate("1.1.90"), EncodeDate(1990, 1, 1));
  // The setting is process-wide. Left at 36, it would make 1.1.76 read as 2076 in StrToDateTable
  // if that test ran later.
  SetTwoDigitYearCenturyWindow(old);
}

TEST(Format, StrToTimeTable) {
  struct Case { const char* text; bool ok; int h, n, s, ms; };
  // An hour alone needs an am/pm marker: 9 PM is valid, 13 is not. With a marker the hour 12
  // wraps, so 12:00 am is 0:00 and 12:00 PM stays 12:00, and 13 PM is refused. Digits after the
  // decimal comma are fractions of a second, so 045 is 45 ms.
  const Case cases[] = {
      {"13:05", true, 13, 5, 0, 0},
      {"13:05:09", true, 13, 5, 9, 0},
      {"13:05:09,045", true, 13, 5, 9, 45},
      {" 1:05 PM", true, 13, 5, 0, 0},
      {"12:00 am", true, 0, 0, 0, 0},
      {"12:00 PM", true, 12, 0, 0, 0},
      {"9 PM", true, 21, 0, 0, 0},
      {"0:00", true, 0, 0, 0, 0},
      {"24:00", false, 0, 0, 0, 0},
      {"13", false, 0, 0, 0, 0},
      {"13:60", false, 0, 0, 0, 0},
      {"13 PM", false, 0, 0, 0, 0},
      {"13:", false, 0, 0, 0, 0},
      {"ab:cd", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    if (c.ok) {
      EXPECT_DOUBLE_EQ(StrToTime(c.text), EncodeTime(c.h, c.n, c.s, c.ms)) << c.text;
    } else {
      EXPECT_EQ(messageOf([&] { StrToTime(c.text); }), std::string("'") + c.text + "' ist keine g\xFCltige Zeit");
    }
  }
}

TEST(Format, StrToDateTimeAndRoundTrip) {
  EXPECT_DOUBLE_EQ(StrToDateTime("29.02.2024 13:05:09"), EncodeDateTime(2024, 2, 29, 13, 5, 9, 0));
  EXPECT_DOUBLE_EQ(StrToDateTime("29.02.2024"), EncodeDate(2024, 2, 29));
  // A time without a date yields just the day fraction, which lies on day 0.
  EXPECT_DOUBLE_EQ(StrToDateTime("13:05"), EncodeTime(13, 5, 0, 0));
  EXPECT_DOUBLE_EQ(StrToDateTime("2024-02-29 13:05:09", neutral()), EncodeDateTime(2024, 2, 29, 13, 5, 9, 0));
  EXPECT_DOUBLE_EQ(StrToDateTime("29.12.1899 06:00"), -1.25);
  // A bad time part rejects the whole text, and the message quotes all of it, with wording of its
  // own for the combined type.
  EXPECT_EQ(messageOf([] { StrToDateTime("29.02.2024 25:00"); }),
            "'29.02.2024 25:00' ist kein g\xFCltiges Datum und Zeit");
  double v;
  EXPECT_FALSE(TryStrToDateTime("morgen", v));
  // Every whole second written by DateTimeToStr reads back unchanged.
  for (double dt : {0.0, 1.5, -1.25, 36526.999988425926, 45351.0 + 1.0 / 86400, 2958465.5, -693593.0}) {
    for (const auto* fs : {&de(), &neutral()}) {
      const std::string s = DateTimeToStr(dt, *fs);
      // The text holds whole seconds only, so half a second is the tightest bound that still tells
      // neighbouring seconds apart.
      EXPECT_NEAR(StrToDateTime(s, *fs), dt, 0.5 / 86400) << s;
    }
  }
}

TEST(Format, FormatMessageTable) {
  struct Case { const char* pattern; std::initializer_list<std::string_view> args; const char* expected; };
  // Arguments arrive as finished text, so d, x, f and g insert them unchanged; a precision
  // shortens only %s, and 1,500 survives %.3f. An explicit index also moves the position for the
  // next plain specifier: after %0:s, a bare %s takes argument 1, giving b a b.
  const Case cases[] = {
      {"Datei %s nicht gefunden", {"a.txt"}, "Datei a.txt nicht gefunden"},
      {"%d von %d", {"3", "7"}, "3 von 7"},
      {"[%5s|%-5s]", {"ab", "cd"}, "[   ab|cd   ]"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"%.2s", {"abcdef"}, "ab"},
      {"100%%", {}, "100%"},
      {"%x/%.3f/%g", {"1F", "1,500", "2"}, "1F/1,500/2"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMessage(c.pattern, c.args), c.expected) << c.pattern;
  // Too few arguments, a lone percent sign and an unknown type letter each raise an error rather
  // than leaving the pattern text in the output.
  EXPECT_THROW(FormatMessage("%s %s", {"one"}), EConvertError);
  EXPECT_THROW(FormatMessage("%", {}), EConvertError);
  EXPECT_THROW(FormatMessage("%q", {"x"}), EConvertError);
}
