// TdcMonthCalendar on a real widget: keys and title buttons against the
// limits, the month and year menus, the edit-year box, day states,
// multi-select ranges, colours and the hit test.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include <set>

#include "controls/calendar_dates.h"
#include "controls/month_calendar.h"
#include "platform/format.h"
#include "platform/gui/dialogs.h"
#include "picker_support.h"

using pickertest::Capture;

namespace {

// The literal is split after the \xFC escape because a hex escape takes in as many hex digits as
// follow, and the b and e of the next word are hex digits. The byte is the cp1252 code of the u
// umlaut, so the messages are compared as cp1252 bytes, not UTF-8. Both prefixes end in a space,
// and the tests append the violated limit as dd.mm.yyyy.
const char* const kAboveMax = "Das Datum \xFC" "berschreitet das Maximum von ";
const char* const kBelowMin = "Das Datum unterschreitet das Minimum von ";

// Gives each test a focused calendar in a shown window, set to 5 March 2005, with a counter on
// OnChange and the exception hook and beeps captured. Most expected values below are worked out
// from that start date.
class MonthCalendarTest : public ::testing::Test {
protected:
  // The application object must exist before the first widget is created. The date is set before
  // OnChange is attached, so the counter starts at 0 whatever the setter does. The window is sized
  // from the calendar before it is shown, because the mouse tests need the whole control laid out.
  void SetUp() override {
    controlstest::App();
    window = std::make_unique<QWidget>();
    cal = new TdcMonthCalendar(window.get());
    cal->SetDate(EncodeDate(2005, 3, 5));
    cal->OnChange = [this](TdcMonthCalendar*) { ++changes; };
    window->resize(cal->size() + QSize(20, 20));
    pickertest::ShowAndFocus(window.get(), cal);
  }

  // Leaves out the time of day, so a comparison through this helper says nothing about the
  // fraction of the value.
  std::string Day(TDateTime d) { return FormatDateTime("dd.mm.yyyy", d); }
  void ClickAt(QPoint p) { QTest::mouseClick(cal, Qt::LeftButton, Qt::NoModifier, p); }

  // Declared before the window, so it is destroyed after it: the hooks stay in place until the
  // widgets are gone.
  Capture capture;
  std::unique_ptr<QWidget> window;
  // Owned by the window through its Qt parent; deleting it here as well would free it twice.
  TdcMonthCalendar* cal = nullptr;
  int changes = 0;
};

// Left and Right move by one day, Up and Down by seven: 5 March less 7 is 26 February. The page
// keys move by a month and cut the day to the length of the new month, so 31 January becomes 28
// February in 2005 and 29 February in 2004.
TEST_F(MonthCalendarTest, ArrowAndPageKeysMoveTheValue) {
  struct Case {
    const char* start;
    int key;
    const char* expected;
  } cases[] = {
      {"05.03.2005", Qt::Key_Right, "06.03.2005"}, {"05.03.2005", Qt::Key_Left, "04.03.2005"},
      {"05.03.2005", Qt::Key_Down, "12.03.2005"},  {"05.03.2005", Qt::Key_Up, "26.02.2005"},
      {"31.01.2005", Qt::Key_PageDown, "28.02.2005"}, {"31.01.2004", Qt::Key_PageDown, "29.02.2004"},
      {"15.01.2005", Qt::Key_PageUp, "15.12.2004"},   {"31.03.2005", Qt::Key_PageUp, "28.02.2005"},
  };
  for (const auto& c : cases) {
    cal->SetDate(StrToDate(c.start));
    // Read after SetDate, so that a notification from the setter could not be mistaken for the one
    // the key must cause.
    const int before = changes;
    pickertest::SendKey(cal, c.key);
    EXPECT_EQ(Day(cal->Date()), c.expected) << c.start << " key " << c.key;
    EXPECT_EQ(changes, before + 1);
  }
  EXPECT_TRUE(capture.messages.empty());
}

// A key that would leave the limits is refused as a whole: the value is not moved to the limit,
// OnChange stays silent and the error text arrives at the application hook. Page Up aims at 5
// February and Page Down at 5 April, both outside 1 to 20 March.
TEST_F(MonthCalendarTest, KeysBeyondTheLimitsRaiseAndKeepTheValue) {
  cal->SetMinDate(EncodeDate(2005, 3, 1));
  cal->SetMaxDate(EncodeDate(2005, 3, 20));
  pickertest::SendKey(cal, Qt::Key_PageUp);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0], std::string(kBelowMin) + "01.03.2005");
  EXPECT_EQ(Day(cal->Date()), "05.03.2005");
  pickertest::SendKey(cal, Qt::Key_PageDown);
  ASSERT_EQ(capture.messages.size(), 2u);
  EXPECT_EQ(capture.messages[1], std::string(kAboveMax) + "20.03.2005");
  EXPECT_EQ(Day(cal->Date()), "05.03.2005");
  pickertest::SendKey(cal, Qt::Key_Up);  // 26 February: below the minimum
  EXPECT_EQ(capture.messages.size(), 3u);
  EXPECT_EQ(Day(cal->Date()), "05.03.2005");
  EXPECT_EQ(changes, 0);
}

// Unlike the keys, the title buttons go to the nearest limit and beep instead of raising. From 5
// March, the previous button aims at 5 February and stops at 1 March with a beep; next reaches 1
// April freely; next again aims at 1 May and stops at 10 April with the second beep. All three
// clicks change the value, hence three notifications.
TEST_F(MonthCalendarTest, TitleButtonsClampToTheLimitsWithABeep) {
  cal->SetMinDate(EncodeDate(2005, 3, 1));
  cal->SetMaxDate(EncodeDate(2005, 4, 10));
  ClickAt(cal->PrevButtonRect().center());
  EXPECT_EQ(Day(cal->Date()), "01.03.2005");
  EXPECT_EQ(capture.Beeps(), 1);
  EXPECT_EQ(changes, 1);
  ClickAt(cal->NextButtonRect().center());
  EXPECT_EQ(Day(cal->Date()), "01.04.2005");
  EXPECT_EQ(capture.Beeps(), 1);
  ClickAt(cal->NextButtonRect().center());
  EXPECT_EQ(Day(cal->Date()), "10.04.2005");
  EXPECT_EQ(capture.Beeps(), 2);
  EXPECT_EQ(changes, 3);
  EXPECT_TRUE(capture.messages.empty());
}

// The setter raises to its caller, so the error is caught here and not looked for in the captured
// messages. FAIL() after the call ends the test if nothing was thrown.
TEST_F(MonthCalendarTest, DateSetterRaisesOutsideTheLimitsAndKeepsTheValue) {
  cal->SetMinDate(EncodeDate(2005, 3, 1));
  cal->SetMaxDate(EncodeDate(2005, 3, 31));
  try {
    cal->SetDate(EncodeDate(2005, 4, 1));
    FAIL();
  } catch (const EDateTimeError& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kAboveMax) + "31.03.2005");
  }
  EXPECT_THROW(cal->SetDate(EncodeDate(2005, 2, 28)), EDateTimeError);
  EXPECT_EQ(Day(cal->Date()), "05.03.2005");
  // A minimum after the maximum: the maximum's message, both limits stay.
  try {
    cal->SetMinDate(EncodeDate(2005, 4, 2));
    FAIL();
  } catch (const EDateTimeError& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kAboveMax) + "31.03.2005");
  }
  try {
    // The mirrored case: a maximum before the minimum is reported with the minimum's message and
    // date.
    cal->SetMaxDate(EncodeDate(2005, 2, 2));
    FAIL();
  } catch (const EDateTimeError& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kBelowMin) + "01.03.2005");
  }
  EXPECT_EQ(Day(cal->MinDate()), "01.03.2005");
  EXPECT_EQ(Day(cal->MaxDate()), "31.03.2005");
}

// The date setter exchanges the day and leaves 10:30 in place; the time setter exchanges 10:30 for
// 07:15 and leaves the day.
TEST_F(MonthCalendarTest, TimeOfDayIsKeptByDateAndReplacedByTime) {
  cal->SetDateTime(EncodeDateTime(2005, 3, 5, 10, 30, 0, 0));
  cal->SetDate(EncodeDate(2005, 3, 9));
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn", cal->DateTime()), "09.03.2005 10:30");
  cal->SetTime(EncodeTime(7, 15, 0, 0));
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn", cal->DateTime()), "09.03.2005 07:15");
}

// A click on 25 March, past the maximum of the 20th, selects the 20th and still counts as a
// change. No minimum is set, so the click on the first cell, 28 February, is free to turn the
// display back to month 2.
TEST_F(MonthCalendarTest, DayClicksSelectAndDaysOutsideTheLimitsTakeTheLimit) {
  cal->SetMaxDate(EncodeDate(2005, 3, 20));
  ClickAt(cal->DayRect(EncodeDate(2005, 3, 9)).center());
  EXPECT_EQ(Day(cal->Date()), "09.03.2005");
  ClickAt(cal->DayRect(EncodeDate(2005, 3, 25)).center());
  EXPECT_EQ(Day(cal->Date()), "20.03.2005");
  // A trailing day of the month before moves the display there.
  ClickAt(cal->DayRect(cal->FirstShownDay()).center());
  EXPECT_EQ(cal->DisplayMonth(), 2);
  EXPECT_EQ(changes, 3);
}

TEST_F(MonthCalendarTest, HitTestFindsTitlePartsAndDays) {
  EXPECT_EQ(cal->HitTest(cal->TitleMonthRect().center()).Part, TdcCalHitPart::TitleMonth);
  EXPECT_EQ(cal->HitTest(cal->TitleYearRect().center()).Part, TdcCalHitPart::TitleYear);
  EXPECT_EQ(cal->HitTest(cal->PrevButtonRect().center()).Part, TdcCalHitPart::TitleBtnPrev);
  EXPECT_EQ(cal->HitTest(cal->NextButtonRect().center()).Part, TdcCalHitPart::TitleBtnNext);
  const TdcCalHitInfo day = cal->HitTest(cal->DayRect(EncodeDate(2005, 3, 17)).center());
  EXPECT_EQ(day.Part, TdcCalHitPart::CalendarDate);
  EXPECT_EQ(Day(day.Date), "17.03.2005");
  EXPECT_EQ(cal->HitTest(cal->DayRect(cal->FirstShownDay()).center()).Part, TdcCalHitPart::CalendarDatePrev);
  // The grid has 42 cells, six weeks of seven, so the last one is the first plus 41: 28 February
  // plus 41 days is 10 April, a day of the next month.
  EXPECT_EQ(cal->HitTest(cal->DayRect(cal->FirstShownDay() + 41).center()).Part, TdcCalHitPart::CalendarDateNext);
  EXPECT_EQ(cal->HitTest(QPoint(-5, -5)).Part, TdcCalHitPart::Nowhere);
  // March 2005 starts on a Tuesday; the week starts on Monday (German default).
  EXPECT_EQ(Day(cal->FirstShownDay()), "28.02.2005");
  cal->SetFirstDayOfWeek(dcdowSunday);
  EXPECT_EQ(Day(cal->FirstShownDay()), "27.02.2005");
  EXPECT_GE(cal->width(), cal->MinimumRequiredSize().width());
  cal->resize(40, 40);  // never below the size its font needs
  // expandedTo takes the larger value in each direction, so the result equals the size itself just
  // when neither width nor height is below the minimum.
  EXPECT_EQ(cal->size().expandedTo(cal->MinimumRequiredSize()), cal->size());
}

// A month is enabled when the current day of the month, moved there, lies within the limits. With
// 5 May as the value, 5 March to 5 August fit between 1 March and 4 September, while 5 February
// and 5 September do not.
TEST_F(MonthCalendarTest, MonthMenuChecksTheMonthAndDisablesMonthsOutsideTheLimits) {
  cal->SetMinDate(EncodeDate(2005, 3, 1));
  cal->SetMaxDate(EncodeDate(2005, 9, 4));
  cal->SetDate(EncodeDate(2005, 5, 5));
  ClickAt(cal->TitleMonthRect().center());
  EXPECT_TRUE(cal->MonthMenu()->isVisible());
  EXPECT_TRUE(cal->IsMenuShowing());
  const auto actions = cal->MonthMenu()->actions();
  ASSERT_EQ(actions.size(), 12);
  EXPECT_EQ(actions[2]->text(), QString::fromUtf8("&März"));
  EXPECT_EQ(actions[4]->text(), QString::fromUtf8("Ma&i"));  // M and a are taken by March and April
  EXPECT_EQ(actions[7]->text(), QString::fromUtf8("Au&gust"));
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(actions[m - 1]->isChecked(), m == 5) << m;
    // The 5th of September lies after the maximum (4 September).
    EXPECT_EQ(actions[m - 1]->isEnabled(), m >= 3 && m <= 8) << m;
  }
  // Actions are indexed from 0, so 6 is the seventh month; the day of the month stays 5.
  actions[6]->trigger();  // July
  EXPECT_EQ(Day(cal->Date()), "05.07.2005");
  EXPECT_EQ(changes, 1);
  // Triggering an action from code does not close the menu as a user's choice would, so it is
  // hidden by hand before the showing state is checked.
  cal->MonthMenu()->hide();
  EXPECT_FALSE(cal->IsMenuShowing());
}

// The default list is two columns of ten years, 1990 to 2009. The column break sits on item 10,
// the year 2000, and the check mark on item 15, the year 2005.
TEST_F(MonthCalendarTest, YearMenuModelWithDefaults) {
  const auto items = cal->BuildYearMenu();
  ASSERT_EQ(items.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(items[i].ItemKind, TdcYearMenuItem::Year);
    EXPECT_EQ(items[i].Text, std::to_string(1990 + i));
    EXPECT_EQ(items[i].BarBreak, i == 10) << i;
    EXPECT_EQ(items[i].Checked, 1990 + i == 2005) << i;
    EXPECT_TRUE(items[i].Enabled);
  }
}

// Three columns of five years make 15 items, 1990 to 2004, and the edit item with its separator
// brings the list to 17. Years therefore start at index 2. 1995 is disabled although the minimum
// lies in it, because 5 March 1995 comes before 1 June.
TEST_F(MonthCalendarTest, YearMenuModelWithLimitsAndTheEditItem) {
  cal->SetMinDate(EncodeDate(1995, 6, 1));
  cal->SetMaxDate(EncodeDate(2007, 3, 4));
  cal->PopupYearOptions().ShowEditYear = true;
  cal->PopupYearOptions().YearsPerColumn = 5;
  cal->PopupYearOptions().NumberColumns = 3;
  const auto items = cal->BuildYearMenu();
  ASSERT_EQ(items.size(), 17u);
  EXPECT_EQ(items[0].ItemKind, TdcYearMenuItem::EditYear);
  EXPECT_EQ(items[0].Text, "Edit Year");
  EXPECT_EQ(items[1].ItemKind, TdcYearMenuItem::Separator);
  for (int i = 0; i < 15; ++i) {
    const auto& it = items[2 + i];
    const int year = 1990 + i;
    EXPECT_EQ(it.YearValue, year);
    EXPECT_EQ(it.BarBreak, i % 5 == 0) << year;  // also before the first: the edit item has its own column
    // 5 March of the year must lie within 1 June 1995 .. 4 March 2007.
    EXPECT_EQ(it.Enabled, year >= 1996 && year <= 2006) << year;
  }
  // With one year to a column, the first year after the separator is expected without a break,
  // unlike the case above.
  cal->PopupYearOptions().YearsPerColumn = 1;
  EXPECT_FALSE(cal->BuildYearMenu()[2].BarBreak);
}

// Items 0 to 9 share the first column, and item 10 opens the second to its right at the same
// height. Item 12 is 1990 plus 12, so choosing it keeps 5 March and changes the year to 2002.
TEST_F(MonthCalendarTest, YearMenuPopupLaysOutColumnsAndChoosesAYear) {
  ClickAt(cal->TitleYearRect().center());
  TdcYearMenuPopup* popup = cal->YearMenuPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_TRUE(cal->IsMenuShowing());
  EXPECT_EQ(popup->ItemRect(0).left(), popup->ItemRect(9).left());
  EXPECT_GT(popup->ItemRect(10).left(), popup->ItemRect(9).right());
  EXPECT_EQ(popup->ItemRect(10).top(), popup->ItemRect(0).top());
  QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, popup->ItemRect(12).center());  // 2002
  EXPECT_FALSE(popup->isVisible());
  EXPECT_EQ(Day(cal->Date()), "05.03.2002");
  EXPECT_EQ(changes, 1);
}

// The box is asked again until the answer is a year inside the limits: "abc" is no number, 2020 is
// past 2010, and 2008 is taken. Just the accepted answer moves the value, so one change is counted
// for three questions.
TEST_F(MonthCalendarTest, EditYearBoxCaptionsAndScriptedAnswers) {
  cal->SetMinDate(EncodeDate(2005, 1, 1));
  cal->SetMaxDate(EncodeDate(2010, 12, 31));
  auto q = cal->BuildEditYearQuery();
  EXPECT_EQ(q.Caption, "Enter Valid Year (2005-2010)");
  EXPECT_EQ(q.Prompt, "");
  EXPECT_EQ(q.Value, "2005");

  std::vector<std::string> answers = {"abc", "2020", "2008"};
  std::vector<gui::InputQueryRequest> asked;
  {
    gui::ScopedInputQueryHook hook([&](const gui::InputQueryRequest& r, std::string& value) {
      // The request is stored first, so its count less one is the index of the answer. The last
      // scripted answer has to be acceptable, as there is no fourth.
      asked.push_back(r);
      value = answers[asked.size() - 1];
      return true;
    });
    cal->EditYear();
  }
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].caption, "Enter Valid Year (2005-2010)");
  EXPECT_EQ(asked[0].value, "2005");
  EXPECT_EQ(asked[1].value, "abc");  // shown again with what was typed
  EXPECT_EQ(Day(cal->Date()), "05.03.2008");
  EXPECT_EQ(changes, 1);

  {
    gui::ScopedInputQueryHook hook([&](const gui::InputQueryRequest&, std::string& value) {
      // A valid year is filled in on purpose: it shows that the returned false decides, not the
      // text left in the box.
      value = "2009";
      return false;  // Cancel
    });
    cal->EditYear();
  }
  EXPECT_EQ(Day(cal->Date()), "05.03.2008");
}

// The caption gives the years in which the current day and month fit, not the years of the limits
// themselves. The prompt varies too: a single space without limits, a text with one limit, and
// empty with both, as the test above shows.
TEST_F(MonthCalendarTest, EditYearCaptionWithOneOrNoLimit) {
  auto q = cal->BuildEditYearQuery();
  EXPECT_EQ(q.Caption, "Enter Valid Year");
  EXPECT_EQ(q.Prompt, " ");
  cal->SetMinDate(EncodeDate(2003, 6, 1));  // 5 March 2003 lies before it: 2004 is the first year
  q = cal->BuildEditYearQuery();
  EXPECT_EQ(q.Caption, "Enter Valid Year (>=2004)");
  EXPECT_EQ(q.Prompt, "Enter New Year:");
  // A minimum of 0 means no lower limit, which leaves the maximum alone in the caption.
  cal->SetMinDate(0);
  // 5 March 2012 lies after 1 January 2012, so the last valid year is 2011.
  cal->SetMaxDate(EncodeDate(2012, 1, 1));
  q = cal->BuildEditYearQuery();
  EXPECT_EQ(q.Caption, "Enter Valid Year (<=2011)");
}

// The request names a first month and a count and may cross the year end: December 2004 and two
// more months give 31, 31 and 28 questions. The set drops duplicates, so equal sizes prove that no
// day was asked twice.
TEST_F(MonthCalendarTest, DayStatesAskOncePerDayOfTheRequestedMonths) {
  std::vector<TDateTime> asked;
  cal->OnCalcBoldDay = [&](TdcMonthCalendar*, TDateTime d, int, int day, int, bool& accept) {
    asked.push_back(d);
    accept = day == 13;
  };
  cal->RequestDayStates(2004, 12, 3);
  ASSERT_EQ(asked.size(), 31u + 31u + 28u);
  EXPECT_EQ(std::set<TDateTime>(asked.begin(), asked.end()).size(), asked.size());
  EXPECT_EQ(Day(asked.front()), "01.12.2004");
  EXPECT_EQ(Day(asked.back()), "28.02.2005");
  // Day n is kept in bit n - 1, so day 13 is bit 12.
  EXPECT_EQ(cal->DayStateOf(2005, 1), 1u << 12);
  asked.clear();
  cal->RequestDayStates(2005, 1, 15);  // more than 14 months: none
  EXPECT_TRUE(asked.empty());
  // A change of the displayed month asks for the three months that show days.
  cal->SetDate(EncodeDate(2005, 8, 10));
  // August is shown with days of July and September around it, which gives 31, 31 and 30
  // questions.
  EXPECT_EQ(asked.size(), 31u + 31u + 30u);
  EXPECT_EQ(Day(asked.front()), "01.07.2005");
}

// The selection is a range with its own two ends, held beside the value: the value stays 5 March
// while 10 to 12 March is selected.
TEST_F(MonthCalendarTest, MultiSelectRanges) {
  cal->SetOptions({mdoMultiSelect});
  cal->SetMinDate(EncodeDate(2005, 3, 2));
  cal->SetMaxDate(EncodeDate(2005, 3, 25));
  cal->SetSelectionEnd(EncodeDate(2005, 3, 10));
  cal->SetSelectionStart(EncodeDate(2005, 3, 12));  // after the end: exchanged
  EXPECT_EQ(Day(cal->SelectionStart()), "10.03.2005");
  EXPECT_EQ(Day(cal->SelectionEnd()), "12.03.2005");
  try {
    // An end past the maximum raises, yet the end is moved to the maximum, 25 March. This differs
    // from SetDate, which keeps the old value.
    cal->SetSelectionEnd(EncodeDate(2005, 3, 28));
    FAIL();
  } catch (const EDateTimeError& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kAboveMax) + "25.03.2005");
  }
  EXPECT_EQ(Day(cal->SelectionEnd()), "25.03.2005");
  // Page keys do nothing while several days are selected.
  pickertest::SendKey(cal, Qt::Key_PageDown);
  EXPECT_EQ(Day(cal->SelectionStart()), "10.03.2005");
  EXPECT_EQ(Day(cal->Date()), "05.03.2005");
  // Shift+arrow extends from one end.
  cal->SetDate(EncodeDate(2005, 3, 12));
  pickertest::SendKey(cal, Qt::Key_Right, Qt::ShiftModifier);
  pickertest::SendKey(cal, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(Day(cal->SelectionStart()), "12.03.2005");
  EXPECT_EQ(Day(cal->SelectionEnd()), "14.03.2005");
  // A shift-click selects the range from the value.
  QTest::mouseClick(cal, Qt::LeftButton, Qt::ShiftModifier, cal->DayRect(EncodeDate(2005, 3, 20)).center());
  EXPECT_EQ(Day(cal->SelectionEnd()), "20.03.2005");
}

// Major and minor are judged separately: 6.0 is refused because its minor is not above 70, and
// 3.90 because its major is below 4. Without version information the answer is yes.
TEST(ComCtlVersion, NoTodayNeedsVersionFourSeventyOneOrANumberedMinorAboveSeventy) {
  struct Case {
    bool info;
    int major, minor;
    bool expected;
  } cases[] = {{false, 0, 0, true},  {true, 4, 71, true}, {true, 5, 80, true},
               {true, 6, 0, false},  {true, 4, 70, false}, {true, 3, 90, false}};
  for (const auto& c : cases)
    EXPECT_EQ(ComCtlVersionAllowsNoToday(c.info, c.major, c.minor), c.expected) << c.major << "." << c.minor;
  EXPECT_TRUE(SystemComCtlAllowsNoToday());
}

TEST_F(MonthCalendarTest, NoTodayOptionShrinksTheCalendar) {
  // Measured before the options are replaced, so the height includes the today line that
  // mdoNoToday takes away.
  const int withToday = cal->MinimumRequiredSize().height();
  cal->SetOptions({mdoDayState, mdoNoToday});
  EXPECT_TRUE(cal->EffectiveOptions().Contains(mdoNoToday));
  EXPECT_LT(cal->MinimumRequiredSize().height(), withToday);
  cal->SetOptions({mdoWeekNumbers});
  EXPECT_GT(cal->MinimumRequiredSize().width(), 0);
}

// Assign takes a source of its own class and raises EConvertError for another class, with both
// class names in the text. A null source is refused the same way and is named nil.
TEST_F(MonthCalendarTest, ColoursAssignFromColoursOnly) {
  TdcDateTimeColors other;
  other.SetTitleBackColor(clRed);
  other.SetTrailingTextColor(clGreen);
  cal->CalColors().Assign(&other);
  EXPECT_EQ(cal->CalColors().TitleBackColor(), clRed);
  EXPECT_EQ(cal->CalColors().TrailingTextColor(), clGreen);
  // This colour was not set on the source, so white is expected after the copy.
  EXPECT_EQ(cal->CalColors().TitleTextColor(), static_cast<TColor>(0xFFFFFF));
  TdcPopupYearOptions years;
  try {
    cal->CalColors().Assign(&years);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "TdcPopupYearOptions kann nicht zu TdcDateTimeColors zugewiesen werden");
  }
  try {
    cal->CalColors().Assign(nullptr);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "nil kann nicht zu TdcDateTimeColors zugewiesen werden");
  }
  TdcPopupYearOptions copy;
  years.StartYear = 2000;
  years.ShowEditYear = true;
  copy.Assign(&years);
  EXPECT_EQ(copy.StartYear, 2000);
  EXPECT_TRUE(copy.ShowEditYear);
}

// Paints bold days, week numbers and days past the maximum in one picture and writes it to the
// current directory for viewing. The test itself asks just that the picture is not null.
TEST_F(MonthCalendarTest, GrabToPng) {
  cal->OnCalcBoldDay = [](TdcMonthCalendar*, TDateTime, int, int day, int, bool& accept) { accept = day % 7 == 0; };
  cal->SetOptions({mdoDayState, mdoWeekNumbers});
  cal->SetMaxDate(EncodeDate(2005, 3, 25));
  cal->RequestDayStates(2005, 2, 3);
  const QImage img = cal->grab().toImage();
  EXPECT_FALSE(img.isNull());
  img.save(QStringLiteral("month_calendar.png"));
}

}  // namespace

namespace {

// Random keys and clicks keep the value within the limits and shown; only
// the limit messages reach the hook.
TEST_F(MonthCalendarTest, RandomKeysAndClicksKeepTheValueWithinTheLimits) {
  cal->SetMinDate(EncodeDate(2004, 11, 20));
  cal->SetMaxDate(EncodeDate(2005, 4, 10));
  const int keys[] = {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
  // A fixed seed makes the run repeatable, so the step number printed with a failure leads back to
  // the same sequence.
  std::uint32_t seed = 777;
  // A linear congruential generator on 32-bit unsigned arithmetic, which wraps by definition. The
  // low bits of such a generator repeat quickly, so bits 16 to 30 are used, giving 0 to 32767.
  // From 777 the first result is 8932, and 8932 % 9 is 4, which sends Key_Up.
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) & 0x7FFF);
  };
  for (int i = 0; i < 600; ++i) {
    // Six of the nine outcomes are keys, one is a title button and two are clicks on one of the 42
    // day cells. The rectangles are read anew at each step because the displayed month may have
    // moved.
    const int action = next() % 9;
    if (action < 6) {
      pickertest::SendKey(cal, keys[action]);
    } else if (action == 6) {
      ClickAt((next() % 2 ? cal->PrevButtonRect() : cal->NextButtonRect()).center());
    } else {
      ClickAt(cal->DayRect(cal->FirstShownDay() + next() % 42).center());
    }
    const TDateTime v = cal->Date();
    ASSERT_GE(DateOf(v), EncodeDate(2004, 11, 20)) << i;
    ASSERT_LE(DateOf(v), EncodeDate(2005, 4, 10)) << i;
    int y, m, d;
    DecodeDate(v, y, m, d);
    // Whatever moved the value, the display has to follow it to the same month and year.
    ASSERT_EQ(cal->DisplayMonth(), m) << i;
    ASSERT_EQ(cal->DisplayYear(), y) << i;
  }
  for (const auto& msg : capture.messages)
    EXPECT_TRUE(msg == std::string(kAboveMax) + "10.04.2005" || msg == std::string(kBelowMin) + "20.11.2004") << msg;
}

}  // namespace
