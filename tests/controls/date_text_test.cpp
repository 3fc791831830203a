// String and date-text routines under German and month-first AM/PM settings.
#include <gtest/gtest.h>

#include <memory>

#include "controls/date_text.h"
#include "controls/string_routines.h"
#include "platform/clock.h"
#include "platform/datetime.h"

namespace {

using namespace dc;

// The defaults of TFormatSettings are the German ones: point between date parts, colon in times,
// decimal comma, and month names such as "Mrz" and "Dez".
TFormatSettings German() { return TFormatSettings{}; }

// Changes only what the date and time tests need; the other settings, such as the decimal
// separator, stay at their defaults.
TFormatSettings UsSettings() {
  TFormatSettings fs;
  fs.DateSeparator = '/';
  fs.TimeSeparator = ':';
  fs.ShortDateFormat = "M/d/yyyy";
  fs.TimeAMString = "AM";
  fs.TimePMString = "PM";
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) fs.ShortMonthNames[i] = months[i];
  return fs;
}

// A fixed "now": 7 March 2026, 14:05:09.
class ClockFixture : public ::testing::Test {
protected:
  void SetUp() override {
    clock_ = std::make_shared<ManualClock>(EncodeDateTime(2026, 3, 7, 14, 5, 9, 0));
    // Install hands back the clock it replaces. TearDown puts that one back, so the fixed time
    // does not leak into later tests.
    old_ = Clock::Install(clock_);
  }
  void TearDown() override { Clock::Install(old_); }
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<Clock> old_;
};

TEST(StringRoutines, GetTokenWithOneCharacter) {
  // Positions count from 1. Each call moves pos to the character after the separator: after "a" it
  // is 3, where "b" stands. After the last token it is -1, and further calls then return an empty
  // text.
  int pos = 1;
  EXPECT_EQ(GetToken("a;b;c", ";", pos), "a");
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(GetToken("a;b;c", ";", pos), "b");
  EXPECT_EQ(GetToken("a;b;c", ";", pos), "c");
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(GetToken("a;b;c", ";", pos), "");
  EXPECT_EQ(pos, -1);
  // A position below 1 is left as it is, while one past the end, such as 9 in a text of 3
  // characters, becomes -1. Both return an empty text.
  pos = 0;
  EXPECT_EQ(GetToken("a;b", ";", pos), "");
  EXPECT_EQ(pos, 0);
  pos = 9;
  EXPECT_EQ(GetToken("a;b", ";", pos), "");
  EXPECT_EQ(pos, -1);
  pos = 1;
  EXPECT_EQ(GetToken("Name\tValue", "\t", pos), "Name");
  EXPECT_EQ(GetToken("Name\tValue", "\t", pos), "Value");
}

TEST(StringRoutines, GetTokenWithAWordFindsItOnlyBetweenSpaces) {
  int pos = 1;
  const std::string t = "Brand and Sandy And Co";
  // The "and" inside "Brand" does not split, as it has no blanks around it. The separator is found
  // without regard to case, and pos skips the blank after it: "Sandy" starts at 11.
  EXPECT_EQ(GetToken(t, "AND", pos), "Brand");
  EXPECT_EQ(t.substr(static_cast<std::size_t>(pos) - 1), "Sandy And Co");
  EXPECT_EQ(GetToken(t, "and", pos), "Sandy");
  EXPECT_EQ(GetToken(t, "AND", pos), "Co");
  EXPECT_EQ(pos, -1);
  pos = 1;
  EXPECT_EQ(GetToken("Sandy", "AND", pos), "Sandy");
  EXPECT_EQ(pos, -1);
}

TEST(StringRoutines, SmallRoutines) {
  // The old entry shows that the list is replaced, not extended. An empty text gives one empty
  // entry rather than none, and a separator at the end gives an empty last entry.
  std::vector<std::string> list{"old"};
  SplitToList("", ';', list);
  EXPECT_EQ(list, std::vector<std::string>{""});
  SplitToList("a;;b;", ';', list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b", ""}));
  std::string s = "Wert;, ,";
  TrimRightSet(s, " ,;");
  EXPECT_EQ(s, "Wert");
  EXPECT_EQ(ReplaceChar("Name~Vor~", '~', ' '), "Name Vor ");
  EXPECT_TRUE(SameTextUpper("abc", "ABC"));
  EXPECT_FALSE(SameTextUpper("\xE4", "\xC4"));  // only a-z fold
  EXPECT_EQ(CountChar("1.2.3", '.'), 2);
  EXPECT_EQ(TextAfterChar("0171;0301", ';'), "0301");
  EXPECT_EQ(TextBeforeChar("0171;0301", ';'), "0171");
  // Without the separator both halves are empty; the text is not returned whole.
  EXPECT_EQ(TextAfterChar("0171", ';'), "");
  EXPECT_EQ(TextBeforeChar("0171", ';'), "");
  // The name ends at its first point, so ".layout" goes as well. Both kinds of slash end the path,
  // and a name without a point gives an empty result.
  EXPECT_EQ(FileBaseName("/data/grid.layout.ini"), "grid");
  EXPECT_EQ(FileBaseName("C:\\Daten\\Phone.tlk"), "Phone");
  EXPECT_EQ(FileBaseName("README"), "");
}

TEST_F(ClockFixture, ReadDateTextGerman) {
  const TFormatSettings fs = German();
  struct Case {
    const char* text;
    bool ok;
    int y, m, d;
  };
  // With 1950 as the base year, two digits fall into 1950 to 2049: 49 becomes 2049 and 50 becomes
  // 1950. A missing year comes from the fixed clock, so "3.4" is in 2026. Month names count in any
  // case, and days the month does not have are refused.
  const Case cases[] = {
      {"1.2.49", true, 2049, 2, 1},   {"1.2.50", true, 1950, 2, 1},   {"31.2.2020", false, 0, 0, 0},
      {"29.2.2024", true, 2024, 2, 29}, {"29.2.2023", false, 0, 0, 0}, {"3.4", true, 2026, 4, 3},
      {" 3 . 4 . 2001 ", true, 2001, 4, 3}, {"1.Mrz.2020", true, 2020, 3, 1}, {"1.mrz.99", true, 1999, 3, 1},
      {"12", false, 0, 0, 0},         {"12.", false, 0, 0, 0},        {"0.1.2000", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TDateTime d = -1;
    EXPECT_EQ(ReadDateAt(c.text, d, 1950, fs), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(d, EncodeDate(c.y, c.m, c.d)) << c.text;
    }
  }
  TDateTime d = 0;
  // Base 2000 moves the window to 2000 to 2099, which puts 10 in 2010.
  ASSERT_TRUE(ReadDateAt("1.2.10", d, 2000, fs));
  EXPECT_EQ(d, EncodeDate(2010, 2, 1));
}

TEST_F(ClockFixture, ReadDateTextMonthFirst) {
  const TFormatSettings fs = UsSettings();
  TDateTime d = 0;
  ASSERT_TRUE(ReadDateAt("2/1/49", d, 1950, fs));
  EXPECT_EQ(d, EncodeDate(2049, 2, 1));
  ASSERT_TRUE(ReadDateAt("12/24", d, 1950, fs));
  EXPECT_EQ(d, EncodeDate(2026, 12, 24));
  // The order of the format is binding: 24 is refused as a month, and day and month are not
  // swapped to make it fit.
  EXPECT_FALSE(ReadDateAt("24/12/2020", d, 1950, fs));
  TFormatSettings ymd = fs;
  ymd.ShortDateFormat = "yyyy/mm/dd";
  ASSERT_TRUE(ReadDateAt("2021/5/6", d, 1950, ymd));
  EXPECT_EQ(d, EncodeDate(2021, 5, 6));
  // 1 means day first, 0 month first and 2 year first. A format without date letters also gives 0.
  EXPECT_EQ(DateOrderOf("dd.mm.yyyy"), 1);
  EXPECT_EQ(DateOrderOf("M/d/yyyy"), 0);
  EXPECT_EQ(DateOrderOf("YYYY-MM-DD"), 2);
  EXPECT_EQ(DateOrderOf("hh:nn"), 0);
}

TEST(DateText, ReadNumberTakesAtMostFourDigits) {
  const TFormatSettings fs = German();
  int pos = 1, v = 0;
  // Reading stops after four digits, and pos then points at the "5" left over.
  ASSERT_TRUE(ReadNumber("12345", pos, v, fs));
  EXPECT_EQ(v, 1234);
  EXPECT_EQ(pos, 5);
  pos = 1;
  ASSERT_TRUE(ReadNumber("  0999x", pos, v, fs));
  EXPECT_EQ(v, 999);
  pos = 1;
  EXPECT_FALSE(ReadNumber("x", pos, v, fs));
  pos = 1;
  // A month name counts as its number, in any case, and pos moves past all three letters.
  ASSERT_TRUE(ReadNumber("DEZ", pos, v, fs));
  EXPECT_EQ(v, 12);
  EXPECT_EQ(pos, 4);
}

TEST(DateText, ReadTimeText) {
  const TFormatSettings us = UsSettings();
  const TFormatSettings de = German();
  struct Case {
    const char* text;
    const TFormatSettings* fs;
    bool ok;
    int h, m, s;
  };
  // With AM or PM the hour must lie in 1 to 12, and 12 AM is hour 0. Minutes are required and
  // seconds are not, but a colon at the end must be followed by digits. German settings accept AM
  // too.
  const Case cases[] = {
      {"12:30 AM", &us, true, 0, 30, 0}, {"12:30 PM", &us, true, 12, 30, 0}, {"1:05:07 pm", &us, true, 13, 5, 7},
      {"13:00 PM", &us, false, 0, 0, 0}, {"0:10 AM", &us, false, 0, 0, 0},   {"7:5", &de, true, 7, 5, 0},
      {"23:59:59", &de, true, 23, 59, 59}, {"24:00", &de, false, 0, 0, 0},   {"12:60", &de, false, 0, 0, 0},
      {"12:30:", &de, false, 0, 0, 0},   {"12:30 AM", &de, true, 0, 30, 0},   {"12", &de, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    int pos = 1;
    TDateTime t = -1;
    EXPECT_EQ(ReadTimeText(c.text, pos, t, *c.fs), c.ok) << c.text;
    if (c.ok) {
      // Times are fractions of a day, so they are compared with a tolerance; 1e-9 of a day is less
      // than a tenth of a millisecond.
      EXPECT_NEAR(t, EncodeTime(c.h, c.m, c.s, 0), 1e-9) << c.text;
    }
  }
}

TEST_F(ClockFixture, WholeTextConversions) {
  const TFormatSettings fs = German();
  EXPECT_TRUE(IsDateOnly("1.2.2000", fs));
  EXPECT_TRUE(IsDateOnly("1.2.2000  ", fs));
  EXPECT_FALSE(IsDateOnly("1.2.2000 10:00", fs));
  EXPECT_NEAR(TextToDateTimeStrict("1.2.2000 10:30", fs), EncodeDateTime(2000, 2, 1, 10, 30, 0, 0), 1e-9);
  // The strict conversion wants a date, a time and nothing after them; otherwise it returns 0.
  EXPECT_EQ(TextToDateTimeStrict("1.2.2000", fs), 0);
  EXPECT_EQ(TextToDateTimeStrict("1.2.2000 10:30x", fs), 0);
  // Before 30 December 1899 the time still belongs to the same day.
  const TDateTime old = TextToDateTimeStrict("29.12.1899 06:00", fs);
  EXPECT_NEAR(old, EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), 1e-9);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDateTime(old, y, mo, d, h, mi, s, ms);
  EXPECT_EQ(d, 29);
  EXPECT_EQ(h, 6);
  // The non-strict version reads the date at the start and ignores what follows it.
  EXPECT_EQ(TextToDate("1.2.2000 Rest", fs), EncodeDate(2000, 2, 1));
  EXPECT_EQ(TextToDate("Rest", fs), 0);
  EXPECT_NEAR(TextToTimeStrict("10:30", fs), EncodeTime(10, 30, 0, 0), 1e-9);
  EXPECT_EQ(TextToTimeStrict("10:30 x", fs), 0);
  // An empty text counts as valid, so a cleared edit is not an error. The decimal separator must
  // be that of the settings: "1.5" fails with a decimal comma.
  EXPECT_TRUE(IsValidFloat("", fs));
  EXPECT_TRUE(IsValidFloat("1,5", fs));
  EXPECT_FALSE(IsValidFloat("1.5", fs));
  TFormatSettings point = German();
  point.DecimalSeparator = '.';
  EXPECT_TRUE(IsValidFloat("1.5", point));
  EXPECT_FALSE(IsValidFloat("abc", fs));
}

TEST(DateText, NextParts) {
  const TFormatSettings de = German();
  const TFormatSettings us = UsSettings();
  EXPECT_EQ(NextTimePart(0, "12:30", de), dpHour);
  // The position counts the characters before the cursor. Before the colon the hour is still
  // current; one step further, after it, the minute is.
  EXPECT_EQ(NextTimePart(2, "12:30", de), dpHour);
  EXPECT_EQ(NextTimePart(3, "12:30", de), dpMinute);
  EXPECT_EQ(NextTimePart(6, "12:30:4", de), dpSecond);
  EXPECT_EQ(NextTimePart(8, "12:30:45", de), dpSecond);
  EXPECT_EQ(NextTimePart(9, "12:30:45 ", de), dpAmPm);
  EXPECT_EQ(NextDatePart(0, "", false, de), dpDay);
  EXPECT_EQ(NextDatePart(3, "12.", false, de), dpMonth);
  EXPECT_EQ(NextDatePart(6, "12.05.", false, de), dpYear);
  EXPECT_EQ(NextDatePart(3, "12/", false, us), dpDay);
  EXPECT_EQ(NextDatePart(0, "", false, us), dpMonth);
  EXPECT_EQ(NextDatePart(11, "12.05.2026 ", false, de), dpHour);
  // Right behind the complete year, before the blank, the hour is already next.
  EXPECT_EQ(NextDatePart(10, "12.05.2026 ", false, de), dpHour);
  EXPECT_EQ(NextDatePart(14, "12.05.2026 14:", false, de), dpYear);  // not at the date's end
  // With true the text is taken as a time alone, so "14:" leads to the minute.
  EXPECT_EQ(NextDatePart(3, "14:", true, de), dpMinute);
}

// Presses of the space bar: each step from the previous text.
std::vector<std::string> FillSteps(TdcEditDataType type, const TFormatSettings& fs, int presses,
                                   std::string start = "", bool firstWhole = true) {
  std::vector<std::string> steps;
  std::string text = start;
  bool whole = firstWhole;
  for (int i = 0; i < presses; ++i) {
    auto next = DateAutoFillStep(text, whole, type, EncodeDateTime(2026, 3, 7, 14, 5, 9, 0), fs);
    // Only the first press can count the text as whole; each later one adds to what the press
    // before it produced.
    whole = false;
    // No value means there is nothing left to fill, so the list may be shorter than the number of
    // presses.
    if (!next) break;
    text = *next;
    steps.push_back(text);
  }
  return steps;
}

TEST(DateText, AutoFillGermanDate) {
  EXPECT_EQ(FillSteps(dcEdtDate, German(), 5), (std::vector<std::string>{"07.", "07.03.", "07.03.2026"}));
  // A typed "7" is kept as it stands and gets no leading zero; only the parts added later follow
  // the format.
  EXPECT_EQ(FillSteps(dcEdtDate, German(), 3, "7", false), (std::vector<std::string>{"7.", "7.03.", "7.03.2026"}));
  TFormatSettings shortFmt = German();
  shortFmt.ShortDateFormat = "d.m.yy";
  EXPECT_EQ(FillSteps(dcEdtDate, shortFmt, 3), (std::vector<std::string>{"7.", "7.3.", "7.3.26"}));
}

TEST(DateText, AutoFillDateTimeAndTime) {
  // The blank between date and time takes a press of its own. The seventh press completes the
  // text, and the other two add nothing.
  EXPECT_EQ(FillSteps(dcEdtDateTime, German(), 9),
            (std::vector<std::string>{"07.", "07.03.", "07.03.2026", "07.03.2026 ", "07.03.2026 14:",
                                      "07.03.2026 14:05:", "07.03.2026 14:05:09"}));
  EXPECT_EQ(FillSteps(dcEdtTime, German(), 5), (std::vector<std::string>{"14:", "14:05:", "14:05:09"}));
  // Hour 14 is shown as 2, and the marker is a fourth step after the seconds.
  EXPECT_EQ(FillSteps(dcEdtTime, UsSettings(), 5),
            (std::vector<std::string>{"2:", "2:05:", "2:05:09", "2:05:09 PM"}));
  EXPECT_EQ(FillSteps(dcEdtDateTime, UsSettings(), 3), (std::vector<std::string>{"3/", "3/7/", "3/7/2026"}));
  EXPECT_EQ(FillSteps(dcEdtTime, German(), 2, "14", false), (std::vector<std::string>{"14:", "14:05:"}));
  // The typed date and hour stay; only the minutes come from the given time.
  EXPECT_EQ(FillSteps(dcEdtDateTime, German(), 2, "1.2.2025 9", false),
            (std::vector<std::string>{"1.2.2025 9:", "1.2.2025 9:05:"}));
  EXPECT_FALSE(DateAutoFillStep("1", false, dcDefault, 46000, German()));
}

}  // namespace
