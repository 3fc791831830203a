// TdcDBDateTimePicker key scripts on real pickers: format, value and limits
// in, keys through the widget's own event handling, then text, selected part
// and value out. Also the limit errors, paste and cut.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <cstdlib>

#include "controls/date_time_picker.h"
#include "platform/format.h"
#include "picker_support.h"

using pickertest::Capture;
using pickertest::FixedClock;

namespace {

// The literal is split after \xFC (the cp1252 byte for u umlaut) because a hex escape takes every
// hex digit that follows. Joined, the "b" and "e" of the next word would become part of the
// escape.
const char* const kAboveMax = "Das Datum \xFC" "berschreitet das Maximum von ";
const char* const kBelowMin = "Das Datum unterschreitet das Minimum von ";

// Null and empty input give 0, which the key table relies on for rows without limits: with 0 as
// maximum, End on the month of 15.03.2005 still reaches December.
TDateTime Parse(const char* s) {
  if (!s || !*s) return 0;
  return StrToDateTime(s);
}

// Zero is printed as an empty string, so a row expects "" once the picker is cleared. Midnight on
// 30.12.1899 is also 0 in a TDateTime and would print the same way, so a time-only row can't tell
// it from a cleared picker.
std::string Full(TDateTime v) { return v == 0 ? "" : FormatDateTime("dd.mm.yyyy hh:nn:ss", v); }

// The window owns both child widgets through their Qt parent, so the raw pointers must not be
// deleted. It is declared first because the initializers of the two children call window.get().
struct PickerWindow {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  TdcDBDateTimePicker* picker = new TdcDBDateTimePicker(window.get());
  QLineEdit* other = new QLineEdit(window.get());
  PickerWindow() {
    picker->setGeometry(10, 10, 200, 24);
    other->setGeometry(10, 50, 100, 24);
    window->resize(300, 120);
  }
  // Kept apart from the constructor so that a test can set type, format, limits and value before
  // the picker gets the focus. The Escape and "year at entry" rows expect exactly that first value
  // back.
  void Show() { pickertest::ShowAndFocus(window.get(), picker); }
  // Converted to cp1252 so that one byte is one character and the text compares directly with
  // literals such as "M\xE4rz".
  std::string Text() const { return text::QStringToCp1252(picker->text()); }
  std::string Selected() const { return text::QStringToCp1252(picker->selectedText()); }
};

// The rows of the table fill this struct by position, so a field added or moved in the middle
// shifts the later values of each row. Fields from selected onwards have defaults, and a row can
// stop before them.
struct KeyCase {
  const char* name;
  const char* format;
  TdcDTEditType type;
  const char* value;
  const char* script;
  const char* text;
  // The part expected after the script, counted from 1. Separators don't count: in dd.mm.yyyy the
  // month is 2 and the year is 3.
  int part;
  // Compared with the output of Full, so it has date and time even for a date-only format. While a
  // digit is pending it is still the old value: "3" typed over day 15 shows "3.03.2005", but the
  // value stays 15.03.2005.
  const char* expectValue;
  const char* selected = nullptr;  // nullptr: not checked
  const char* min = "";
  const char* max = "";
  // Step of the minute part. With 15 and roundMinutes on, 10:07 goes up to 10:15 and down to
  // 10:00, and a second Down wraps to 10:45 without touching the hour.
  int minutesInterval = 1;
  bool roundMinutes = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeyCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class PickerKeys : public ::testing::TestWithParam<KeyCase> {};

// Runs one row: the picker is configured while hidden, then shown and focused, then fed the
// script, and only the end state is compared. Steps within a script aren't checked one by one, so
// an intermediate state needs its own row, as with "m" and "mm".
TEST_P(PickerKeys, Script) {
  const KeyCase& c = GetParam();
  // Qt needs its application object before a widget is constructed, so this comes ahead of
  // PickerWindow.
  controlstest::App();
  Capture capture;
  // Today, for scripts that start from an empty picker or fill a time.
  FixedClock clock(EncodeDateTime(2005, 3, 1, 10, 11, 12, 0));
  PickerWindow w;
  TdcDBDateTimePicker* p = w.picker;
  p->SetUnboundDataType(c.type);
  p->SetDisplayFormat(c.format);
  // The limits go in before the value, so the starting value of a row has to lie within them.
  p->SetMaxDate(Parse(c.max));
  p->SetMinDate(Parse(c.min));
  p->Interval().SetMinutesInterval(c.minutesInterval);
  p->Interval().RoundMinutes = c.roundMinutes;
  // A row without a value leaves the picker as constructed instead of setting 0. Its first key
  // then starts from the fixed clock: "7" gives 07.03.2005.
  if (*c.value) p->SetPickerValue(Parse(c.value));
  w.Show();
  pickertest::RunScript(p, c.script);
  EXPECT_EQ(w.Text(), c.text);
  EXPECT_EQ(p->CurrentPart(), c.part);
  EXPECT_EQ(Full(p->Value()), c.expectValue);
  // Null skips the check, but an empty string is still compared and demands that nothing is
  // selected, as after a digit that waits for a second one.
  if (c.selected) {
    EXPECT_EQ(w.Selected(), c.selected);
  }
  // The streamed part is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(capture.messages.empty()) << capture.messages.front();
}

// A digit completes its part at once when no second digit could follow. "4" as a day becomes 04
// and moves on to part 2, while "3" waits, since 30 and 31 are possible. Completing with the
// second digit, as in "31", stays on the part. When day and month don't fit together, the part
// just typed wins: day 30 in February moves to January, day 29 moves to the leap year 2008, and
// choosing April by letter on 31 January gives 30 April.
const KeyCase kKeyCases[] = {
    // Digits: early completion and auto-advance.
    {"DayFourCompletesAndAdvances", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "4", "04.03.2005", 2,
     "04.03.2005 00:00:00", "03"},
    {"DayThreeWaits", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "3", "3.03.2005", 1, "15.03.2005 00:00:00", ""},
    {"DayThreeOneCompletes", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "31", "31.03.2005", 1, "31.03.2005 00:00:00",
     "31"},
    {"SeparatorEndsATypedPart", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "3.", "03.03.2005", 2,
     "03.03.2005 00:00:00", "03"},
    {"MonthTwoCompletes", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "{Right}2", "15.02.2005", 3,
     "15.02.2005 00:00:00", "2005"},
    {"MonthOneWaits", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "{Right}1", "15.1.2005", 2, "15.03.2005 00:00:00"},
    {"MonthTwelve", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "{Right}12", "15.12.2005", 2, "15.12.2005 00:00:00"},
    {"DayThirtyInFebruaryMovesToJanuary", "dd.mm.yyyy", dcDTEdtDate, "15.02.2005", "30", "30.01.2005", 1,
     "30.01.2005 00:00:00"},
    {"DayTwentyNineInFebruaryMovesToALeapYear", "dd.mm.yyyy", dcDTEdtDate, "15.02.2005", "29", "29.02.2008", 1,
     "29.02.2008 00:00:00"},
    {"MonthTwoOnTheTwentyNinthMovesToALeapYear", "dd.mm.yyyy", dcDTEdtDate, "29.01.2005", "{Right}02",
     "29.02.2008", 2, "29.02.2008 00:00:00"},
    {"FirstDigitIntoAnEmptyPicker", "dd.mm.yyyy", dcDTEdtDate, "", "7", "07.03.2005", 2, "07.03.2005 00:00:00"},
    {"FirstKeyShowsTheMinimumInTheFuture", "dd.mm.yyyy", dcDTEdtDate, "", "{Space}", "10.03.2005", 2,
     "10.03.2005 00:00:00", "03", "10.03.2005"},
    {"FirstKeyShowsTheMaximumInThePast", "dd.mm.yyyy", dcDTEdtDate, "", "x", "20.02.2005", 1,
     "20.02.2005 00:00:00", "20", "", "20.02.2005"},
    // Roll stepping.
    {"UpOnDayThirtyFirstRollsToTheFirst", "dd.mm.yyyy", dcDTEdtDate, "31.01.2005", "{Up}", "01.01.2005", 1,
     "01.01.2005 00:00:00", "01"},
    {"DownOnTheFirstRollsToTheLastDay", "dd.mm.yyyy", dcDTEdtDate, "01.02.2005", "{Down}", "28.02.2005", 1,
     "28.02.2005 00:00:00"},
    {"UpOnDecemberGivesJanuaryOfTheSameYear", "dd.mm.yyyy", dcDTEdtDate, "15.12.2005", "{Right}{Up}",
     "15.01.2005", 2, "15.01.2005 00:00:00", "01"},
    {"UpOnTheYearOfALeapDay", "dd.mm.yyyy", dcDTEdtDate, "29.02.2004", "{Right}{Right}{Up}", "28.02.2005", 3,
     "28.02.2005 00:00:00", "2005"},
    {"PlusAndMinusStep", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "+--", "14.03.2005", 1, "14.03.2005 00:00:00"},
    // Home and End against the limits.
    {"EndOnTheDayStopsAtTheMaximum", "dd.mm.yyyy", dcDTEdtDate, "10.03.2005", "{End}", "15.03.2005", 1,
     "15.03.2005 00:00:00", "15", "", "15.03.2005"},
    {"UpPastTheMaximumLeavesTheDate", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "{Up}", "15.03.2005", 1,
     "15.03.2005 00:00:00", "15", "", "15.03.2005"},
    {"HomeOnTheDayStopsAtTheMinimum", "dd.mm.yyyy", dcDTEdtDate, "20.03.2005", "{Home}", "05.03.2005", 1,
     "05.03.2005 00:00:00", "05", "05.03.2005"},
    {"HomeOnTheMonthInTheMinimumsYear", "dd.mm.yyyy", dcDTEdtDate, "03.06.2005", "{Right}{Home}", "03.04.2005", 2,
     "03.04.2005 00:00:00", "04", "05.03.2005"},
    {"EndOnTheMonthWithoutMaximum", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "{Right}{End}", "15.12.2005", 2,
     "15.12.2005 00:00:00"},
    {"EndOnTheYearBeforeTheMaximumsDay", "dd.mm.yyyy", dcDTEdtDate, "20.05.2005", "{Right}{Right}{End}",
     "20.05.2009", 3, "20.05.2009 00:00:00", "2009", "", "15.03.2010"},
    // Years and the epoch.
    {"TwoDigitYear49", "dd.mm.yy", dcDTEdtDate, "15.03.2005", "{Right}{Right}49", "15.03.49", 3,
     "15.03.2049 00:00:00", "49"},
    {"TwoDigitYear50", "dd.mm.yy", dcDTEdtDate, "15.03.2005", "{Right}{Right}50", "15.03.50", 3,
     "15.03.1950 00:00:00"},
    {"FourDigitYearCollectsDigits", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "{Right}{Right}201", "15.03.0201", 3,
     "15.03.2005 00:00:00"},
    {"FourDigitYearCompletes", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "{Right}{Right}2010", "15.03.2010", 3,
     "15.03.2010 00:00:00", "2010"},
    {"FourZerosTakeTheYearAtEntry", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "{Right}{Right}{Up}0000",
     "15.03.2005", 3, "15.03.2005 00:00:00"},
    {"ShortYearTypedIntoFourDigitsUsesTheEpoch", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "{Right}{Right}49{Left}",
     "15.03.2049", 2, "15.03.2049 00:00:00"},
    // Hours, minutes and the interval.
    {"TwelveInTheMorningIsMidnight", "hh:nn am/pm", dcDTEdtTime, "30.12.1899 09:30:00", "12", "12:30 am", 1,
     "30.12.1899 00:30:00", "12"},
    {"ThreeInTheAfternoonIsFifteen", "hh:nn am/pm", dcDTEdtTime, "30.12.1899 14:30:00", "3", "03:30 pm", 2,
     "30.12.1899 15:30:00", "30"},
    {"AmPmByLetter", "hh:nn am/pm", dcDTEdtTime, "30.12.1899 09:30:00", "{Right}{Right}p", "09:30 pm", 3,
     "30.12.1899 21:30:00", "pm"},
    {"MinuteFourWaits", "dd.mm.yyyy hh:nn", dcDTEdtDateTime, "15.03.2005 10:20:00", "{Right}{Right}{Right}{Right}4",
     "15.03.2005 10:4", 5, "15.03.2005 10:20:00"},
    {"MinuteSixCompletes", "dd.mm.yyyy hh:nn", dcDTEdtDateTime, "15.03.2005 10:20:00",
     "{Right}{Right}{Right}{Right}6", "15.03.2005 10:06", 5, "15.03.2005 10:06:00", "06"},
    {"HourWrapsDown", "hh:nn:ss", dcDTEdtTime, "30.12.1899 00:20:00", "{Down}", "23:20:00", 1,
     "30.12.1899 23:20:00"},
    {"IntervalUpRoundsDown", "hh:nn", dcDTEdtTime, "30.12.1899 10:07:00", "{Right}{Up}", "10:15", 2,
     "30.12.1899 10:15:00", "15", "", "", 15, true},
    {"IntervalDownRoundsDown", "hh:nn", dcDTEdtTime, "30.12.1899 10:07:00", "{Right}{Down}", "10:00", 2,
     "30.12.1899 10:00:00", "00", "", "", 15, true},
    {"IntervalDownFromZero", "hh:nn", dcDTEdtTime, "30.12.1899 10:07:00", "{Right}{Down}{Down}", "10:45", 2,
     "30.12.1899 10:45:00", "45", "", "", 15, true},
    // Month and weekday names by letter (German names).
    {"MonthLetterM", "dd. mmmm yyyy", dcDTEdtDate, "15.01.2005", "{Right}m", "15. M\xE4rz 2005", 2,
     "15.03.2005 00:00:00", "M\xE4rz"},
    {"MonthLetterMTwice", "dd. mmmm yyyy", dcDTEdtDate, "15.01.2005", "{Right}mm", "15. Mai 2005", 2,
     "15.05.2005 00:00:00"},
    {"MonthLetterWrapsToJanuary", "dd. mmmm yyyy", dcDTEdtDate, "31.01.2005", "{Right}da", "30. April 2005", 2,
     "30.04.2005 00:00:00"},
    {"WeekdayLetterS", "dddd dd.mm.yyyy", dcDTEdtDate, "16.03.2005", "s", "Samstag 19.03.2005", 1,
     "19.03.2005 00:00:00", "Samstag"},
    {"WeekdayLetterWrapsToMonday", "dddd dd.mm.yyyy", dcDTEdtDate, "16.03.2005", "sm", "Montag 14.03.2005", 1,
     "14.03.2005 00:00:00"},
    {"WeekdayUpStaysInTheWeek", "ddd dd.mm.yyyy", dcDTEdtDate, "20.03.2005", "{Up}", "Mo 14.03.2005", 1,
     "14.03.2005 00:00:00"},
    // The "c" format's hidden time parts.
    {"RightIntoHiddenTimeFillsTheTime", "", dcDTEdtDateTime, "15.03.2005", "{Right}{Right}{Right}",
     "15.03.2005 10:11:12", 4, "15.03.2005 10:11:12", "10"},
    {"DeleteInTheTimeRemovesIt", "", dcDTEdtDateTime, "15.03.2005", "{Right}{Right}{Right}{Right}{Del}",
     "15.03.2005", 3, "15.03.2005 00:00:00", "2005"},
    {"CFormatShowsTheTimeWhenSet", "", dcDTEdtDateTime, "15.03.2005 08:00:00", "{Right}{Right}{Right}{Up}",
     "15.03.2005 09:00:00", 4, "15.03.2005 09:00:00", "09"},
    // Clearing, Escape.
    {"BackspaceOverAllClears", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "{BS}", "", 1, ""},
    {"DeleteOnAPartClears", "dd.mm.yyyy hh:nn", dcDTEdtDateTime, "15.03.2005 10:00:00", "{Right}{Del}", "", 1, ""},
    {"ALetterLeavesATypedDigitTyped", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "0m{Right}", "15.03.2005", 2,
     "15.03.2005 00:00:00", "03"},
    {"BackspaceRemovesATypedDigit", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "3{BS}{Right}", "15.03.2005", 2,
     "15.03.2005 00:00:00", "03"},
    {"EscapeRestoresTheValueAtEntry", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "{Up}{Right}{Up}{Esc}",
     "15.03.2005", 1, "15.03.2005 00:00:00", "15.03.2005"},
    {"ShiftRightOnTheFirstPartSelectsAll", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "{Up}{ShiftRight}",
     "16.03.2005", 1, "16.03.2005 00:00:00", "16.03.2005"},
    {"LeftStopsAtTheFirstPart", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "{Left}{Left}", "15.03.2005", 1,
     "15.03.2005 00:00:00", "15"},
    {"RightStopsAtTheLastPart", "dd.mm.yyyy", dcDTEdtDate, "15.03.2005", "{Right}{Right}{Right}{Right}",
     "15.03.2005", 3, "15.03.2005 00:00:00", "2005"},
};

// The row name becomes the end of the test name, so it must be unique in the table and made of
// letters, digits and underscores only. Rows can then be picked with a test filter by name.
INSTANTIATE_TEST_SUITE_P(Table, PickerKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The "first key shows MinDate" cases need limits relative to the fixed today
// (1 March 2005): those rows carry them explicitly above.

TEST(PickerDigits, AnInvalidSecondDigitBeepsAndKeepsThePart) {
  // The picker must tell a refused digit from a finished part: after the refusal the first digit
  // is still pending and can be completed.
  controlstest::App();
  Capture capture;
  PickerWindow w;
  w.picker->SetUnboundDataType(dcDTEdtTime);
  w.picker->SetDisplayFormat("hh:nn");
  w.picker->SetPickerValue(EncodeTime(10, 20, 0, 0));
  w.Show();
  // "2" waits because 20 to 23 are valid hours. "5" would make 25, so it is dropped with one beep
  // and the lone "2" stays in the text.
  pickertest::RunScript(w.picker, "25");
  EXPECT_EQ(capture.Beeps(), 1);
  EXPECT_EQ(w.Text(), "2:20");
  EXPECT_TRUE(w.picker->IsTyping());
  // The 3 joins the pending 2, giving 23. Had the refusal ended the typing, this digit would have
  // started a new hour instead.
  pickertest::RunScript(w.picker, "3");
  EXPECT_EQ(w.Text(), "23:20");
  EXPECT_EQ(FormatDateTime("hh:nn", w.picker->Value()), "23:20");
}

TEST(PickerDigits, ATwoDigitYearBelowTheMinimumsDecadeIsRefused) {
  controlstest::App();
  Capture capture;
  PickerWindow w;
  w.picker->SetUnboundDataType(dcDTEdtDate);
  w.picker->SetDisplayFormat("dd.mm.yy");
  // With the minimum in 2001, a first digit is acceptable only if some year of its decade can
  // reach the limit.
  w.picker->SetMinDate(EncodeDate(2001, 1, 1));
  w.picker->SetPickerValue(EncodeDate(2005, 3, 15));
  w.Show();
  // "9" starts 1990..1999 with epoch 1950: all before the minimum.
  pickertest::RunScript(w.picker, "{Right}{Right}9");
  EXPECT_EQ(capture.Beeps(), 1);
  // The refused digit was the first one, so the year goes back to 05 and no partly typed text is
  // left, unlike the refused second digit of an hour.
  EXPECT_EQ(w.Text(), "15.03.05");
  // "0" stands for 2000 to 2009, which reaches past the minimum, so it is accepted and "7"
  // completes 2007.
  pickertest::RunScript(w.picker, "07");
  EXPECT_EQ(w.Text(), "15.03.07");
}

TEST(PickerLimits, SettersRaiseTheGermanTextsAndKeepTheValue) {
  controlstest::App();
  PickerWindow w;
  TdcDBDateTimePicker* p = w.picker;
  p->SetUnboundDataType(dcDTEdtDate);
  // Each limit is checked against the other one when it is set, as the last two blocks of this
  // test show, so the pair has to be consistent after every call.
  p->SetMaxDate(EncodeDate(2005, 12, 31));
  p->SetMinDate(EncodeDate(2005, 1, 1));
  p->SetPickerValue(EncodeDate(2005, 6, 1));
  try {
    // One day past the maximum. FAIL() returns from the test, so a setter that doesn't throw is
    // reported here. The message names the limit that was hit, not the rejected date.
    p->SetDate(EncodeDate(2006, 1, 1));
    FAIL();
  } catch (const EDateTimeError& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kAboveMax) + "31.12.2005");
  }
  try {
    p->SetPickerValue(EncodeDate(2004, 12, 31));
    FAIL();
  } catch (const EDateTimeError& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kBelowMin) + "01.01.2005");
  }
  // Both rejected calls must leave text and value untouched. Comparing with == is exact here
  // because whole dates have no time fraction.
  EXPECT_EQ(w.Text(), "01.06.2005");
  EXPECT_EQ(p->Value(), EncodeDate(2005, 6, 1));
  try {
    // A minimum above the maximum is reported as exceeding the maximum, and the next block is the
    // mirror image: a maximum below the minimum gives the minimum text.
    p->SetMinDate(EncodeDate(2006, 2, 1));
    FAIL();
  } catch (const EDateTimeError& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kAboveMax) + "31.12.2005");
  }
  try {
    p->SetMaxDate(EncodeDate(2004, 2, 1));
    FAIL();
  } catch (const EDateTimeError& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kBelowMin) + "01.01.2005");
  }
  // The rejected limits must not have been stored either.
  EXPECT_EQ(p->MinDate(), EncodeDate(2005, 1, 1));
  EXPECT_EQ(p->MaxDate(), EncodeDate(2005, 12, 31));
}

// Three pastes in a row share one picker, so each later step expects the value left by the first:
// a valid text, a date above the maximum, and a text that is no date.
TEST(PickerClipboard, PasteReadsTheTextAndALimitErrorKeepsTheValue) {
  controlstest::App();
  Capture capture;
  PickerWindow w;
  TdcDBDateTimePicker* p = w.picker;
  p->SetMaxDate(EncodeDate(2006, 12, 31));
  p->SetPickerValue(EncodeDateTime(2005, 3, 15, 8, 0, 0, 0));
  w.Show();
  QGuiApplication::clipboard()->setText(QStringLiteral("24.12.2006 10:11:12"));
  pickertest::RunScript(p, "{CtrlV}");
  EXPECT_EQ(w.Text(), "24.12.2006 10:11:12");
  EXPECT_EQ(Full(p->Value()), "24.12.2006 10:11:12");
  EXPECT_TRUE(p->Modified());

  // Through the keyboard the limit error arrives as a captured message, not as an exception like
  // the one the setters throw.
  QGuiApplication::clipboard()->setText(QStringLiteral("01.01.2010"));
  pickertest::RunScript(p, "{CtrlV}");
  // An ASSERT, because the next line reads messages[0] and would be out of range on an empty list.
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0], std::string(kAboveMax) + "31.12.2006");
  EXPECT_EQ(w.Text(), "24.12.2006 10:11:12");
  EXPECT_EQ(Full(p->Value()), "24.12.2006 10:11:12");

  // Text that can't be read as a date is ignored without a message, so the count stays at the one
  // from the limit error.
  QGuiApplication::clipboard()->setText(QStringLiteral("kein Datum"));
  pickertest::RunScript(p, "{CtrlV}");
  EXPECT_EQ(w.Text(), "24.12.2006 10:11:12");
  EXPECT_EQ(capture.messages.size(), 1u);

  p->selectAll();  // cut takes the selection to the clipboard
  pickertest::RunScript(p, "{CtrlX}");
  // Cutting the whole text clears the value to 0 as well, and the clipboard gets the text as it
  // was shown before the cut.
  EXPECT_EQ(w.Text(), "");
  EXPECT_EQ(p->Value(), 0);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("24.12.2006 10:11:12"));
}

TEST(PickerParts, LocatePartMatchesTheRenderedText) {
  controlstest::App();
  PickerWindow w;
  TdcDBDateTimePicker* p = w.picker;
  // The counts show what makes a part: weekday names and am/pm each count as one, quoted literals
  // don't, and "ddddd tt" expands to the three date and three time parts.
  struct Case {
    const char* format;
    int parts;
  } cases[] = {{"dd.mm.yyyy hh:nn:ss", 6}, {"dddd, d. mmmm yyyy", 4}, {"d/m/yy h:n am/pm", 6},
               {"'Tag' dd 'um' hh:mm", 3}, {"ddddd tt", 6}};
  const TDateTime v = EncodeDateTime(2005, 3, 7, 14, 5, 9, 0);
  for (const auto& c : cases) {
    p->SetDisplayFormat(c.format);
    // Setting the next day first makes the following call a real change in each round, even though
    // the picker already holds v from the round before.
    p->SetPickerValue(v + 1);
    p->SetPickerValue(v);
    EXPECT_EQ(p->CountParts(), c.parts) << c.format;
    const std::string shown = w.Text();
    EXPECT_EQ(shown, FormatDateTime(c.format, v));
    // Walks the parts from left to right and requires that they neither overlap nor run past the
    // text. For "Montag, 7. M\xE4rz 2005" the weekday starts at 0 with length 6, so lastEnd is 6,
    // and the day at 8 satisfies the check.
    int lastEnd = 0;
    for (int n = 1; n <= c.parts; ++n) {
      auto loc = p->LocatePart(n, v);
      ASSERT_TRUE(loc.has_value()) << c.format << " part " << n;
      EXPECT_GE(loc->Start, lastEnd);
      EXPECT_LE(loc->Start + loc->Length, static_cast<int>(shown.size()));
      lastEnd = loc->Start + loc->Length;
    }
    // A number past the last part gives an empty optional, not the last part.
    EXPECT_FALSE(p->LocatePart(c.parts + 1, v).has_value());
  }
  // "hh:mm": the m after an hour is the minute.
  p->SetDisplayFormat("hh:mm");
  auto minute = p->LocatePart(2, EncodeDateTime(2005, 3, 7, 14, 5, 9, 0));
  ASSERT_TRUE(minute.has_value());
  EXPECT_EQ(minute->Token.Kind, dc::TdcTokenKind::Minute);
}

// The result lies in the hundred years that begin with the epoch. For 1950, 49 would be 1949,
// which is before the epoch, so it becomes 2049, while 50 is the epoch year itself. With 1920 the
// break lies between 19 and 20.
TEST(PickerParts, ExpandTwoDigitYearUsesTheEpochWindow) {
  EXPECT_EQ(dc::ExpandTwoDigitYear(49, 1950), 2049);
  EXPECT_EQ(dc::ExpandTwoDigitYear(50, 1950), 1950);
  EXPECT_EQ(dc::ExpandTwoDigitYear(0, 1950), 2000);
  EXPECT_EQ(dc::ExpandTwoDigitYear(99, 1950), 1999);
  EXPECT_EQ(dc::ExpandTwoDigitYear(19, 1920), 2019);
  EXPECT_EQ(dc::ExpandTwoDigitYear(20, 1920), 1920);
}

}  // namespace

namespace {

// Random keys never break the picker's promise: outside a partly typed part
// the text is the value rendered by the display format, and the value stays
// within the limits. PICKER_SOAK_KEYS raises the number of keys,
// PICKER_SOAK_SEED picks another sequence.
TEST(PickerSoak, RandomKeysKeepTheTextARenderingOfTheValue) {
  controlstest::App();
  Capture capture;
  FixedClock clock(EncodeDateTime(2005, 3, 1, 10, 11, 12, 0));
  const char* env = std::getenv("PICKER_SOAK_KEYS");
  // This is the number for each setup, so the default of 400 sends 2400 keys through the six
  // formats.
  const int keysPerFormat = env ? std::atoi(env) : 400;
  struct Setup {
    const char* format;
    TdcDTEditType type;
  } setups[] = {{"dd.mm.yyyy hh:nn:ss", dcDTEdtDateTime}, {"", dcDTEdtDateTime},
                {"dddd, d. mmmm yy", dcDTEdtDate},       {"hh:nn am/pm", dcDTEdtTime},
                {"yyyy-mm-dd", dcDTEdtDate},             {"d/m/yyyy h:n:s", dcDTEdtDateTime}};
  const char* keys[] = {"{Up}",  "{Down}", "{Left}", "{Right}", "{Home}", "{End}", "{Del}", "{BS}", "{Space}",
                        "{Esc}", "{Enter}", "+",     "-",       ".",      ":",     "a",     "p",    "m",
                        "d",     "s",      "0",      "1",       "2",      "3",     "4",     "5",    "6",
                        "7",     "8",      "9",      "{ShiftRight}"};
  const char* seedEnv = std::getenv("PICKER_SOAK_SEED");
  // A fixed default seed makes each run send the same keys, so a failure can be repeated.
  std::uint32_t seed = seedEnv ? static_cast<std::uint32_t>(std::atoi(seedEnv)) : 12345u;
  // A linear congruential generator that relies on unsigned overflow wrapping at 32 bits. It
  // returns bits 16 to 30 because the low bits of such a generator repeat after short cycles. The
  // seed runs on across the setups, so a later format's keys depend on how many were drawn before
  // it.
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  const TDateTime minDate = EncodeDate(2000, 1, 1), maxDate = EncodeDate(2010, 12, 31);
  for (const auto& s : setups) {
    PickerWindow w;
    TdcDBDateTimePicker* p = w.picker;
    p->SetUnboundDataType(s.type);
    p->SetDisplayFormat(s.format);
    // Time-only values lie on day zero, 30.12.1899, far below the minimum of 2000, so the limits
    // are set and checked for the other types only.
    if (s.type != dcDTEdtTime) {
      p->SetMaxDate(maxDate);
      p->SetMinDate(minDate);
    }
    p->SetPickerValue(s.type == dcDTEdtTime ? EncodeTime(9, 30, 0, 0) : EncodeDateTime(2005, 3, 15, 8, 0, 0, 0));
    w.Show();
    const std::string format = p->GetDisplayFormat();
    for (int i = 0; i < keysPerFormat; ++i) {
      const char* key = keys[next() % (sizeof(keys) / sizeof(keys[0]))];
      pickertest::RunScript(p, key);
      // A partly typed part shows digits the value doesn't have yet, so text and value may differ
      // until the part is finished.
      if (p->IsTyping()) continue;
      const std::string shown = w.Text();
      // Delete and Backspace can clear the picker. An empty text isn't a rendering of a date and
      // has no value to hold against the limits, so the run just goes on with the next key.
      if (shown.empty()) continue;
      // The first mismatch ends the whole test, and the output gives the format, the index within
      // this setup and the key that caused it.
      ASSERT_EQ(shown, FormatDateTime(format, p->Value())) << s.format << " after key " << i << " " << key;
      if (s.type != dcDTEdtTime) {
        // DateOf drops the time, since the maximum is midnight at the start of its day: 31.12.2010
        // 08:00 is allowed but would compare as greater than maxDate.
        ASSERT_GE(DateOf(p->Value()), minDate) << s.format << " key " << i;
        ASSERT_LE(DateOf(p->Value()), maxDate) << s.format << " key " << i;
      }
      ASSERT_GE(p->CurrentPart(), 1);
      ASSERT_LE(p->CurrentPart(), p->CountParts());
    }
  }
  EXPECT_TRUE(capture.messages.empty()) << capture.messages.front();
}

}  // namespace
