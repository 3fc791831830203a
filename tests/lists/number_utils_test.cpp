/*
 * Tests helpers that round to a number of decimals, parse floats with a fallback value, and pack a
 * four-part version into one integer and back.
 */
#include "lists/number_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/exception.h"

namespace {

// Halves go away from zero: 1250 at -2 digits is 12.5 hundreds, giving 1300, and -1250 gives
// -1300. At 9 and -9 digits the value comes back unchanged.
TEST(NumberUtils, RoundToDecimals) {
  struct Case {
    double value;
    int digits;
    double expected;
  } cases[] = {{2.5, 0, 3},         {-2.5, 0, -3},       {2.4999, 0, 2},      {1234, -2, 1200},
               {1250, -2, 1300},    {-1250, -2, -1300},  {1.2345, 2, 1.23},   {1.235, 2, 1.24},
               {0.125, 2, 0.13},    {123.456, 9, 123.456}, {123.456, -9, 123.456}, {5e8, -8, 5e8},
               {1.23456789, 8, 1.23456789}};
  for (const auto& c : cases)
    EXPECT_NEAR(RoundToDecimals(c.value, c.digits), c.expected, 1e-9) << c.value << " @" << c.digits;
}

TEST(NumberUtils, StrToFloatDefaultUsesTheLocaleSeparator) {
  EXPECT_DOUBLE_EQ(StrToFloatDefault("1,5", -1), 1.5);
  EXPECT_DOUBLE_EQ(StrToFloatDefault("abc", -1), -1);
  EXPECT_DOUBLE_EQ(StrToFloatDefault("", 7), 7);
}

TEST(NumberUtils, VersionStrings) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"1.2", 10200000},        {"1.2.3.4", 10203004}, {"", 0},           {"99.99.99.999", 999999999},
               {"0.0.0.1", 1},           {"1..3", 10003000},    {"5", 50000000}};
  for (const auto& c : cases) {
    EXPECT_EQ(VersionStrToInt(c.text), c.value) << c.text;
  }
  for (const auto& c : cases) {
    // Only the number must survive, not the spelling, since the text written back has all four
    // parts.
    const std::string back = VersionIntToStr(c.value);
    EXPECT_EQ(VersionStrToInt(back), c.value) << back;
  }
  EXPECT_EQ(VersionIntToStr(10200000), "1.2.0.0");
  EXPECT_EQ(VersionIntToStr(999999999), "99.99.99.999");
}

TEST(NumberUtils, BadVersionStrings) {
  // The first three parts may reach 99 and the last 999; anything larger would spill into its
  // neighbour's digits.
  for (const char* bad : {"1.2.3.1000", "100.0", "1.100", "0.0.100.0", "-1.0"}) {
    try {
      VersionStrToInt(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Illegal Version String: ") + bad);
    }
  }
  EXPECT_THROW(VersionStrToInt("1.x"), EConvertError);  // not an integer
}

}  // namespace
