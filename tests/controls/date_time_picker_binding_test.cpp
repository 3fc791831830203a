// The picker bound to "CallFromStart" of a phone log made from the INITDATA
// template, hosted in a stand-in grid, and its drop-down calendar.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "controls/date_time_picker.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/data/db.h"
#include <QMenu>
#include "platform/format.h"
#include "picker_support.h"
#include "picker_test_host.h"
#include "texttable/txt_dataset.h"

using pickertest::Capture;

namespace {

namespace fs = std::filesystem;

// Shows a value in one fixed format, whatever format the picker uses, so the tests can see parts
// the picker hides. Zero gives an empty text.
std::string Full(TDateTime v) { return v == 0 ? "" : FormatDateTime("dd.mm.yyyy hh:nn:ss", v); }

// A phone log from the template with three calls.
class PhoneLogFixture : public ::testing::Test {
protected:
  void SetUp() override {
    controlstest::App();
    // An array rather than a pointer to a literal, because mkdtemp writes the real name into it.
    char tmpl[] = "/tmp/tv-picker-XXXXXX";
    dir_ = std::string(mkdtemp(tmpl)) + "/";
    // Works on a copy, so that saving does not touch the template.
    fs::copy_file(fs::path(PICKER_INITDATA_DIR) / "PhoneLog.tlk", dir_ + "PhoneLog.tlk");
    table_ = OpenTable();
    const TDateTime starts[] = {EncodeDateTime(2005, 3, 15, 14, 30, 5, 0), EncodeDateTime(2005, 3, 16, 9, 0, 0, 0),
                                EncodeDateTime(2005, 3, 17, 18, 45, 0, 0)};
    const char* callers[] = {"0301111", "0302222", "0303333"};
    for (int i = 0; i < 3; ++i) {
      table_->Append();
      table_->FieldByName("CallFrom")->SetAsString(callers[i]);
      table_->FieldByName("CallFromStart")->SetAsDateTime(starts[i]);
      table_->Post();
    }
    // Writes the records to the file, where a second table opened by OpenTable can read them.
    // First then makes the call of 15 March current, on which most tests work.
    table_->SaveTable();
    table_->First();
    source_ = std::make_unique<TDataSource>(nullptr);
    source_->SetDataSet(table_.get());
  }
  // Takes things down in reverse: the source that points at the table, the table, then its files.
  void TearDown() override {
    source_.reset();
    table_.reset();
    fs::remove_all(dir_);
  }
  // Each call opens the file anew as a separate table, which lets a test check what really reached
  // the disk.
  std::unique_ptr<TtxtDataset> OpenTable() {
    auto t = std::make_unique<TtxtDataset>(nullptr);
    t->SetDatabaseName(dir_);
    t->SetTableName("PhoneLog.tlk");
    t->Open();
    return t;
  }
  TField* Start() { return table_->FieldByName("CallFromStart"); }

  std::string dir_;
  std::unique_ptr<TtxtDataset> table_;
  std::unique_ptr<TDataSource> source_;
};

// Holds the bound picker and a second edit that can take the focus from it. The members are
// initialised in the order they are declared, so window must stay first: the other two are made as
// its children, and it deletes them.
struct BoundWindow {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  TdcDBDateTimePicker* picker = new TdcDBDateTimePicker(window.get());
  QLineEdit* other = new QLineEdit(window.get());
  explicit BoundWindow(TDataSource* source) {
    picker->setGeometry(10, 10, 200, 24);
    other->setGeometry(10, 50, 100, 24);
    window->resize(300, 120);
    picker->SetDataSource(source);
    picker->SetDataField("CallFromStart");
  }
  std::string Text() const { return text::QStringToCp1252(picker->text()); }
  void Enter() { pickertest::ShowAndFocus(window.get(), picker); }
  // Leaving is a plain change of focus, since that is what makes the picker write its field.
  // Events are processed so that work posted by the change is done before a test checks the
  // result.
  void Leave() {
    other->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
  }
};

TEST_F(PhoneLogFixture, EnteringShowsTheFieldAndTypedChangesAreWrittenOnExit) {
  Capture capture;
  BoundWindow w(source_.get());
  w.Enter();
  EXPECT_EQ(w.Text(), "15.03.2005 14:30:05");
  EXPECT_EQ(text::QStringToCp1252(w.picker->selectedText()), "15.03.2005 14:30:05");
  // The day is selected first: Up makes it 16. Three steps right pass month and year to reach the
  // hour, and Down turns 14 into 13.
  pickertest::RunScript(w.picker, "{Up}{Right}{Right}{Right}{Down}");
  EXPECT_EQ(w.Text(), "16.03.2005 13:30:05");
  // The first change already puts the table into edit mode, though the field itself still holds
  // the old value.
  EXPECT_EQ(table_->State(), dsEdit);
  EXPECT_EQ(Full(Start()->AsDateTime()), "15.03.2005 14:30:05");  // not before the exit
  w.Leave();
  EXPECT_EQ(Full(Start()->AsDateTime()), "16.03.2005 13:30:05");
  table_->Post();
  table_->SaveTable();
  // Reads the file through a second table, so the check covers Post and SaveTable and not just the
  // record in memory.
  auto fresh = OpenTable();
  fresh->First();
  EXPECT_EQ(Full(fresh->FieldByName("CallFromStart")->AsDateTime()), "16.03.2005 13:30:05");
  EXPECT_EQ(fresh->FieldByName("CallFrom")->AsString(), "0301111");
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(PhoneLogFixture, ADateOnlyFormatKeepsTheStoredTimeOfDay) {
  BoundWindow w(source_.get());
  w.picker->SetDisplayFormat("dd.mm.yyyy");
  EXPECT_TRUE(w.picker->ShowsDateOnly());
  w.Enter();
  EXPECT_EQ(w.Text(), "15.03.2005");
  // The two digits replace the day. The time is not shown in this format, but it must survive the
  // write on exit.
  pickertest::RunScript(w.picker, "20");
  w.Leave();
  EXPECT_EQ(Full(Start()->AsDateTime()), "20.03.2005 14:30:05");
}

TEST_F(PhoneLogFixture, EscapeRestoresTheField) {
  BoundWindow w(source_.get());
  w.Enter();
  pickertest::RunScript(w.picker, "{Up}{Up}");
  EXPECT_EQ(w.Text(), "17.03.2005 14:30:05");
  pickertest::RunScript(w.picker, "{Esc}");
  EXPECT_EQ(w.Text(), "15.03.2005 14:30:05");
  // Escape also takes back the modified mark, so the exit that follows leaves the field as it was.
  EXPECT_FALSE(w.picker->Modified());
  w.Leave();
  EXPECT_EQ(Full(Start()->AsDateTime()), "15.03.2005 14:30:05");
}

TEST_F(PhoneLogFixture, AReadOnlyFieldRefusesEdits) {
  Start()->SetReadOnly(true);
  BoundWindow w(source_.get());
  w.Enter();
  EXPECT_FALSE(w.picker->CanModify());
  // Stepping, typing, deleting and dropping down are each refused. The table stays in browse mode,
  // so the attempts did not even start an edit.
  pickertest::RunScript(w.picker, "{Up}7{Del}{AltDown}");
  EXPECT_EQ(w.Text(), "15.03.2005 14:30:05");
  EXPECT_FALSE(w.picker->IsDroppedDown());
  w.Leave();
  EXPECT_EQ(table_->State(), dsBrowse);
  EXPECT_EQ(Full(Start()->AsDateTime()), "15.03.2005 14:30:05");
}

TEST_F(PhoneLogFixture, ANullFieldStartsFromTheFirstKey) {
  // Must be in place before the key is typed: the parts that are not typed, here July 2006, come
  // from this clock.
  pickertest::FixedClock clock(EncodeDateTime(2006, 7, 1, 12, 0, 0, 0));
  table_->Edit();
  Start()->Clear();
  table_->Post();
  BoundWindow w(source_.get());
  w.Enter();
  EXPECT_EQ(w.Text(), "");
  pickertest::RunScript(w.picker, "9");
  EXPECT_EQ(w.Text(), "09.07.2006");
  w.Leave();
  // Only a date was built up from the key, so the field gets midnight.
  EXPECT_EQ(Full(Start()->AsDateTime()), "09.07.2006 00:00:00");
}

// --- hosting -------------------------------------------------------------------

TEST_F(PhoneLogFixture, HostedPickerTakesTypedKeysAndHandsNavigationBack) {
  Capture capture;
  auto top = std::make_unique<QWidget>();
  auto* host = new pickertest::TestGridHost(source_.get(), "CallFromStart", top.get());
  top->resize(340, 140);
  // Prepares the picker for the cell but does not show it; it appears with the first key the grid
  // passes on.
  TdcDBDateTimePicker* picker = host->ShowCellControl();
  pickertest::ShowAndFocus(top.get(), host);
  EXPECT_FALSE(picker->isVisible());
  // The hidden picker draws the cell's text.
  host->grab();
  EXPECT_GT(host->copiesPainted, 0);
  // A typed digit shows the picker over the cell and lands in it.
  pickertest::SendKey(host, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
  EXPECT_TRUE(picker->isVisible());
  EXPECT_EQ(picker->geometry(), host->CellRect());
  EXPECT_TRUE(picker->hasFocus());
  EXPECT_EQ(text::QStringToCp1252(picker->text()), "2.03.2005 14:30:05");
  // The second digit joins the first, turning day 2 into 24. Typing on is possible because the
  // picker has taken the focus by now.
  pickertest::RunScript(picker, "4");
  EXPECT_EQ(text::QStringToCp1252(picker->text()), "24.03.2005 14:30:05");
  // Page keys go back to the grid, which takes the focus; leaving wrote the field.
  pickertest::RunScript(picker, "{PgDn}");
  ASSERT_EQ(host->handedBack.size(), 1u);
  EXPECT_EQ(host->handedBack[0], gui::VK_NEXT);
  EXPECT_TRUE(host->hasFocus());
  EXPECT_EQ(Full(Start()->AsDateTime()), "24.03.2005 14:30:05");
  // Enter, Tab (with the tab option), Insert and Ctrl+Delete go back as well;
  // Up and Down once the whole text is selected.
  struct Case {
    const char* script;
    int vk;
  } cases[] = {{"{Enter}", gui::VK_RETURN}, {"{Tab}", gui::VK_TAB}, {"{Ins}", gui::VK_INSERT},
               {"{CtrlDel}", gui::VK_DELETE}, {"{Down}", gui::VK_DOWN}};
  for (const auto& c : cases) {
    // Every round starts afresh: the list would otherwise keep the last key, handing a key back
    // has moved the focus to the grid, and Down is handed back only while the whole text is
    // selected.
    host->handedBack.clear();
    picker->setFocus(Qt::OtherFocusReason);
    picker->selectAll();
    pickertest::RunScript(picker, c.script);
    ASSERT_EQ(host->handedBack.size(), 1u) << c.script;
    EXPECT_EQ(host->handedBack[0], c.vk) << c.script;
    EXPECT_TRUE(host->hasFocus()) << c.script;
  }
  // Escape without changes goes to the grid; with changes it resets first.
  host->handedBack.clear();
  picker->setFocus(Qt::OtherFocusReason);
  // Steps to the month and raises it from 3 to 4, so that there is a change for Escape to undo.
  pickertest::RunScript(picker, "{Right}{Up}");
  EXPECT_EQ(text::QStringToCp1252(picker->text()), "24.04.2005 14:30:05");
  pickertest::RunScript(picker, "{Esc}");
  // This Escape was used up by the reset, so the grid must not see it.
  EXPECT_TRUE(host->handedBack.empty());
  EXPECT_EQ(text::QStringToCp1252(picker->text()), "24.03.2005 14:30:05");
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(PhoneLogFixture, HostedPickerOpensWithAltDownFromTheGrid) {
  auto top = std::make_unique<QWidget>();
  auto* host = new pickertest::TestGridHost(source_.get(), "CallFromStart", top.get());
  top->resize(340, 140);
  TdcDBDateTimePicker* picker = host->ShowCellControl();
  pickertest::ShowAndFocus(top.get(), host);
  // Sent to the grid while the picker is still hidden: one key has to show the picker and open its
  // calendar.
  pickertest::SendKey(host, Qt::Key_Down, Qt::AltModifier);
  QApplication::processEvents();
  ASSERT_TRUE(picker->IsDroppedDown());
  EXPECT_TRUE(picker->Calendar()->isWindow());
  // With the calendar open, Enter closes it and the focus stays in the picker. It is not handed to
  // the grid, as it is when the calendar is closed.
  pickertest::RunScript(picker, "{Enter}");
  EXPECT_FALSE(picker->IsDroppedDown());
  EXPECT_TRUE(picker->hasFocus());
}

// --- drop-down --------------------------------------------------------------------

class DropDownTest : public ::testing::Test {
protected:
  void SetUp() override {
    controlstest::App();
    window = std::make_unique<QWidget>();
    picker = new TdcDBDateTimePicker(window.get());
    other = new QLineEdit(window.get());
    picker->setGeometry(20, 20, 180, 24);
    other->setGeometry(20, 200, 100, 24);
    window->resize(400, 260);
    window->move(50, 50);
    // Set before the value, so that the text shows the date without a time.
    picker->SetUnboundDataType(dcDTEdtDate);
    picker->SetPickerValue(EncodeDate(2005, 3, 15));
    pickertest::ShowAndFocus(window.get(), picker);
  }
  std::string Text() const { return text::QStringToCp1252(picker->text()); }
  // The day must lie in the month on show, since its rectangle is asked from the calendar. A click
  // that closes the calendar does not free it while the picker has the focus, so cal can still
  // take the release.
  void ClickCalendarDay(TDateTime day) {
    TdcPopupCalendar* cal = picker->Calendar();
    const QPoint p = cal->DayRect(day).center();
    QTest::mousePress(cal, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(cal, Qt::LeftButton, Qt::NoModifier, p);
  }

  // Declared before the window and so destroyed after it: messages are still captured while the
  // widgets go.
  Capture capture;
  std::unique_ptr<QWidget> window;
  TdcDBDateTimePicker* picker = nullptr;
  QLineEdit* other = nullptr;
};

TEST_F(DropDownTest, AltDownShowsTheCalendarAsATopLevelWindowUnderThePicker) {
  pickertest::RunScript(picker, "{AltDown}");
  ASSERT_TRUE(picker->IsDroppedDown());
  TdcPopupCalendar* cal = picker->Calendar();
  EXPECT_TRUE(cal->isWindow());
  EXPECT_TRUE(cal->isVisible());
  // The calendar never takes the keyboard focus. The picker keeps it and passes on the keys it
  // does not use itself.
  EXPECT_TRUE(cal->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(picker->hasFocus());
  const QPoint tl = picker->mapToGlobal(QPoint(0, 0));
  // The calendar overlaps the lower edge of the picker by one pixel and starts one pixel in from
  // its left side.
  EXPECT_EQ(cal->geometry().top(), tl.y() + picker->height() - 1);
  EXPECT_EQ(cal->geometry().left(), tl.x() + 1);
  EXPECT_EQ(cal->size(), cal->MinimumRequiredSize());
  EXPECT_EQ(cal->Date(), EncodeDate(2005, 3, 15));
  // Alt+Up closes it, keeping the date.
  pickertest::RunScript(picker, "{AltUp}");
  EXPECT_FALSE(picker->IsDroppedDown());
  EXPECT_EQ(Text(), "15.03.2005");
}

TEST_F(DropDownTest, PlacementNearTheScreenEdges) {
  pickertest::RunScript(picker, "{AltDown}");
  const QPoint tl = picker->mapToGlobal(QPoint(0, 0));
  const QSize cs = picker->Calendar()->MinimumRequiredSize();
  // A work area whose bottom cuts the calendar: above the picker.
  const QRect low(0, tl.y() - 400, 2000, 400 + picker->height() + 20);
  EXPECT_EQ(picker->CalendarPlacement(low).top(), tl.y() - cs.height());
  // A work area ending just right of the picker: right-aligned with it.
  const QRect narrow(0, 0, tl.x() + picker->width() + 10, 2000);
  EXPECT_EQ(picker->CalendarPlacement(narrow).left(), tl.x() + picker->width() - cs.width() - 1 + 1);
  // Right alignment puts the calendar's right edge at the button.
  picker->CalendarAttributes().Alignment = dcdtaRight;
  const QRect wide(0, 0, 4000, 4000);
  const int bw = picker->ButtonContainer()->width();
  EXPECT_EQ(picker->CalendarPlacement(wide).left(), tl.x() + picker->width() - bw - cs.width() - 1 + 1);
  pickertest::RunScript(picker, "{Esc}");
}

TEST_F(DropDownTest, TheButtonDropsDownAndADayClickClosesWithThatDay) {
  int drops = 0, closes = 0;
  // The counters show that each event fires once for one opening and one closing.
  picker->OnDropDown = [&](TdcDBCustomDateTimePicker*) { ++drops; };
  picker->OnCloseUp = [&](TdcDBCustomDateTimePicker*) { ++closes; };
  QTest::mouseClick(picker->Button(), Qt::LeftButton);
  ASSERT_TRUE(picker->IsDroppedDown());
  EXPECT_EQ(drops, 1);
  ClickCalendarDay(EncodeDate(2005, 3, 22));
  EXPECT_FALSE(picker->IsDroppedDown());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(Text(), "22.03.2005");
  EXPECT_EQ(picker->Value(), EncodeDate(2005, 3, 22));
  EXPECT_TRUE(picker->hasFocus());
}

TEST_F(DropDownTest, EscapeRestoresTheValueFromBeforeTheDropDown) {
  // In the calendar Right moves by a day and Down by a week: 15 + 1 + 1 + 7 = 24.
  pickertest::RunScript(picker, "{AltDown}{Right}{Right}{Down}");
  // Keys the picker does not use go to the calendar, and the picker follows.
  EXPECT_EQ(picker->Calendar()->Date(), EncodeDate(2005, 3, 24));
  EXPECT_EQ(Text(), "24.03.2005");
  // Although the picker has followed the calendar to the 24th, Escape goes back to the value from
  // before the opening.
  pickertest::RunScript(picker, "{Esc}");
  EXPECT_FALSE(picker->IsDroppedDown());
  EXPECT_EQ(Text(), "15.03.2005");
  EXPECT_EQ(picker->Value(), EncodeDate(2005, 3, 15));
  EXPECT_TRUE(picker->hasFocus());
}

TEST_F(DropDownTest, AClickElsewhereTakesTheShownDate) {
  pickertest::RunScript(picker, "{AltDown}{PgDn}");
  EXPECT_EQ(picker->Calendar()->Date(), EncodeDate(2005, 4, 15));
  // The point lies on the bare window, outside picker and edit. Such a press closes the calendar
  // and accepts its date, unlike Escape.
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(350, 150));
  QApplication::processEvents();
  EXPECT_FALSE(picker->IsDroppedDown());
  EXPECT_EQ(Text(), "15.04.2005");
  // Completes the click, so that no pressed button is carried over into later tests.
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(350, 150));
}

TEST_F(DropDownTest, TheCalendarIsFreedOnlyAfterThePickerLosesTheFocus) {
  pickertest::RunScript(picker, "{AltDown}{Enter}");
  EXPECT_FALSE(picker->IsDroppedDown());
  // Events are processed to show that closing alone posts no release of the calendar; it is kept
  // for the next drop-down.
  QApplication::processEvents();
  EXPECT_NE(picker->Calendar(), nullptr);
  other->setFocus(Qt::TabFocusReason);
  EXPECT_NE(picker->Calendar(), nullptr);  // posted, not yet handled
  // Leaving the picker only posts the release, so the calendar goes when the events are handled. A
  // pointer to it must not be kept beyond that.
  QApplication::processEvents();
  EXPECT_EQ(picker->Calendar(), nullptr);
}

TEST_F(DropDownTest, LosingTheFocusClosesTheCalendarAccepting) {
  // Right moves to the 16th. Closing by loss of focus keeps that date, just as a click outside
  // does.
  pickertest::RunScript(picker, "{AltDown}{Right}");
  other->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_FALSE(picker->IsDroppedDown());
  EXPECT_EQ(Text(), "16.03.2005");
}

TEST_F(DropDownTest, ARangeBelowTheCalendarsOldMinimumStillDropsDown) {
  picker->SetMaxDate(EncodeDate(2010, 12, 31));
  picker->SetMinDate(EncodeDate(2010, 1, 1));
  picker->SetPickerValue(EncodeDate(2010, 6, 1));
  // This first drop-down gives the calendar the limits of 2010. It is kept after closing, so the
  // next one has to move an existing calendar to a range that lies wholly before them.
  pickertest::RunScript(picker, "{AltDown}{Enter}");
  // The minimum goes first here: the new maximum of 2001 lies before the old minimum of 2010, so
  // the other order would leave an empty range in between.
  picker->SetMinDate(EncodeDate(2000, 1, 1));
  picker->SetMaxDate(EncodeDate(2001, 12, 31));
  picker->SetPickerValue(EncodeDate(2001, 5, 5));
  pickertest::RunScript(picker, "{AltDown}");
  EXPECT_TRUE(picker->IsDroppedDown());
  EXPECT_EQ(picker->Calendar()->MinDate(), EncodeDate(2000, 1, 1));
  EXPECT_EQ(picker->Calendar()->MaxDate(), EncodeDate(2001, 12, 31));
  EXPECT_EQ(picker->Calendar()->Date(), EncodeDate(2001, 5, 5));
  EXPECT_TRUE(capture.messages.empty());
  pickertest::RunScript(picker, "{Esc}");
}

TEST_F(DropDownTest, AnUnlimitedPickerLimitsItsCalendarToTheDatesItShows) {
  // Starts the year box early enough to list 1899, whose entry is checked below.
  picker->CalendarAttributes().PopupYearOptions().StartYear = 1898;
  picker->SetPickerValue(EncodeDate(1900, 1, 1));
  pickertest::RunScript(picker, "{AltDown}");
  ASSERT_TRUE(picker->IsDroppedDown());
  TdcPopupCalendar* cal = picker->Calendar();
  EXPECT_EQ(cal->MinDate(), EncodeDate(1899, 12, 31));
  EXPECT_EQ(cal->MaxDate(), EncodeDate(9999, 12, 31));
  // The year box follows: January 1899 lies before the first date.
  std::map<int, bool> enabled;
  // Entries with year 0 do not stand for a year and are left out of the map.
  for (const TdcYearMenuItem& item : cal->BuildYearMenu())
    if (item.YearValue) enabled[item.YearValue] = item.Enabled;
  EXPECT_FALSE(enabled.at(1899));
  // January 1900 lies after the first date, 31 December 1899, so its year can be chosen.
  EXPECT_TRUE(enabled.at(1900));
  pickertest::RunScript(picker, "{Esc}");
}

TEST_F(DropDownTest, DestroyingAnotherPickerLeavesTheDroppedPickersMouseHook) {
  auto* second = new TdcDBDateTimePicker(window.get());
  second->setGeometry(220, 20, 150, 24);
  second->show();
  pickertest::RunScript(picker, "{AltDown}{Right}");
  ASSERT_TRUE(picker->IsDroppedDown());
  // The destructor of the second picker must not remove the mouse hook that the open one relies
  // on. The press outside then proves it is still there, as it closes the calendar and takes the
  // 16th.
  delete second;
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(350, 150));
  QApplication::processEvents();
  EXPECT_FALSE(picker->IsDroppedDown());
  EXPECT_EQ(Text(), "16.03.2005");
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(350, 150));
}

TEST_F(DropDownTest, TimeOnlyPickersDoNotDropDown) {
  picker->SetUnboundDataType(dcDTEdtTime);
  // Without a date part a calendar has nothing to choose, so the key is ignored.
  pickertest::RunScript(picker, "{AltDown}");
  EXPECT_FALSE(picker->IsDroppedDown());
}

TEST_F(DropDownTest, GrabTheDroppedPickerToPng) {
  picker->SetUnboundDataType(dcDTEdtDateTime);
  picker->SetPickerValue(EncodeDateTime(2005, 3, 15, 9, 30, 0, 0));
  // Marks the first day of each month bold, which makes the handler's effect visible in the
  // picture.
  picker->OnCalcBoldDay = [](TdcMonthCalendar*, TDateTime, int, int day, int, bool& accept) { accept = day == 1; };
  pickertest::RunScript(picker, "{AltDown}");
  ASSERT_TRUE(picker->IsDroppedDown());
  TdcPopupCalendar* cal = picker->Calendar();
  const QImage win = window->grab().toImage();
  const QImage calImg = cal->grab().toImage();
  // The calendar is a window of its own and missing from the grab of the first one. Its place is
  // worked out relative to that window, so both can be painted into one picture.
  const QPoint at = cal->geometry().topLeft() - window->mapToGlobal(QPoint(0, 0));
  // Large enough for both pictures, as the calendar may reach beyond the window to the right or
  // below.
  QImage out(std::max(win.width(), at.x() + calImg.width()), std::max(win.height(), at.y() + calImg.height()),
             QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it is filled before painting; otherwise the area covered
  // by neither picture would show garbage.
  out.fill(Qt::lightGray);
  QPainter p(&out);
  p.drawImage(0, 0, win);
  p.drawImage(at, calImg);
  // Ends the painting before the image is saved.
  p.end();
  EXPECT_TRUE(out.save(QStringLiteral("picker_dropped.png")));
  pickertest::RunScript(picker, "{Esc}");
}

}  // namespace

namespace {

TEST_F(PhoneLogFixture, AFailingWriteOnExitKeepsTheFocusAndTheChange) {
  Capture capture;
  // Refuses dates after 2005. The exception is raised while the picker writes the field on exit,
  // and it reaches the user as a message box.
  Start()->OnValidate = [](TField* f) {
    if (f->AsDateTime() > EncodeDate(2005, 12, 31)) throw EDatabaseError("Zu sp\xE4t");
  };
  BoundWindow w(source_.get());
  w.Enter();
  // Two steps right reach the year, and Up makes it 2006, which the handler refuses.
  pickertest::RunScript(w.picker, "{Right}{Right}{Up}");
  EXPECT_EQ(w.Text(), "15.03.2006 14:30:05");
  w.Leave();
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0], "Zu sp\xE4t");
  // The focus is expected back in the picker once the pending events have run. The typed value is
  // still there and marked as modified, while the field keeps the old one.
  QApplication::processEvents();
  EXPECT_TRUE(w.picker->hasFocus());
  EXPECT_TRUE(w.picker->Modified());
  EXPECT_EQ(w.Text(), "15.03.2006 14:30:05");
  EXPECT_EQ(Full(Start()->AsDateTime()), "15.03.2005 14:30:05");
  // Correcting the value lets the exit through.
  pickertest::RunScript(w.picker, "{Down}");
  w.Leave();
  // Still the one message from before: the corrected value passed without a second.
  EXPECT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(Full(Start()->AsDateTime()), "15.03.2005 14:30:05");
  EXPECT_FALSE(w.picker->hasFocus());
}

TEST(PickerMouse, AClickSelectsThePartUnderItAndADoubleClickSelectsAll) {
  controlstest::App();
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  auto* picker = new TdcDBDateTimePicker(window.get());
  picker->setGeometry(10, 10, 220, 24);
  window->resize(260, 50);
  picker->SetDisplayFormat("dd.mm.yyyy hh:nn");
  picker->SetPickerValue(EncodeDateTime(2005, 3, 15, 10, 20, 0, 0));
  pickertest::ShowAndFocus(window.get(), picker);
  const auto loc = picker->LocatePart(4, picker->Value());  // the hour
  ASSERT_TRUE(loc.has_value());
  QPoint hourPoint;
  // Looks for a point that puts the cursor behind the first digit of the hour, so the click lands
  // inside that part whatever font is used.
  for (int x = 0; x < picker->width(); ++x)
    if (picker->cursorPositionAt(QPoint(x, picker->height() / 2)) == loc->Start + 1) {
      hourPoint = QPoint(x, picker->height() / 2);
      break;
    }
  // Fails here if the scan found no such point, instead of clicking at the corner and reporting a
  // puzzling part.
  ASSERT_FALSE(hourPoint.isNull());
  QTest::mouseClick(picker, Qt::LeftButton, Qt::NoModifier, hourPoint);
  EXPECT_EQ(picker->CurrentPart(), 4);
  EXPECT_EQ(picker->selectedText(), QStringLiteral("10"));
  QTest::mouseDClick(picker, Qt::LeftButton, Qt::NoModifier, hourPoint);
  EXPECT_EQ(picker->selectedText(), picker->text());
}

TEST(PickerLimits, LimitsHoldForWholeDays) {
  controlstest::App();
  TdcDBDateTimePicker picker;
  picker.SetMaxDate(EncodeDate(2005, 3, 15));
  picker.SetMinDate(EncodeDate(2005, 3, 1));
  // The evening of the last allowed day is still allowed.
  picker.SetPickerValue(EncodeDateTime(2005, 3, 15, 18, 0, 0, 0));
  EXPECT_EQ(picker.text(), QStringLiteral("15.03.2005 18:00:00"));
  // One second past midnight is already the next day and is refused, while 18:00 on the 15th was
  // allowed: limits compare the day, not the time.
  EXPECT_THROW(picker.SetPickerValue(EncodeDateTime(2005, 3, 16, 0, 0, 1, 0)), EDateTimeError);
  TdcMonthCalendar cal;
  cal.SetMaxDate(EncodeDate(2005, 3, 15));
  cal.SetDateTime(EncodeDateTime(2005, 3, 15, 23, 0, 0, 0));
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn", cal.DateTime()), "15.03.2005 23:00");
}

TEST(CalendarMouse, MouseEventsReportTheDayAndARaisingHandlerEndsTheClick) {
  controlstest::App();
  Capture capture;
  TdcMonthCalendar cal;
  cal.SetDate(EncodeDate(2005, 3, 5));
  cal.show();
  std::vector<std::string> seen;
  cal.OnMouseDown = [&](TdcMonthCalendar*, Qt::MouseButton b, Qt::KeyboardModifiers, int, int, int m, int d, int y) {
    // Writes 1 for the right button and 0 for any other, then day, month and year.
    seen.push_back("down " + std::to_string(b == Qt::RightButton) + " " + std::to_string(d) + "." +
                   std::to_string(m) + "." + std::to_string(y));
  };
  cal.OnMouseUp = [&](TdcMonthCalendar*, Qt::MouseButton, Qt::KeyboardModifiers, int, int, int m, int d, int y) {
    seen.push_back("up " + std::to_string(d) + "." + std::to_string(m) + "." + std::to_string(y));
  };
  const QPoint day = cal.DayRect(EncodeDate(2005, 3, 9)).center();
  QTest::mouseClick(&cal, Qt::LeftButton, Qt::NoModifier, day);
  QTest::mouseClick(&cal, Qt::RightButton, Qt::NoModifier, cal.DayRect(EncodeDate(2005, 3, 20)).center());
  // Opens the month menu. The title is no day, so the handlers get 0 for day, month and year.
  QTest::mouseClick(&cal, Qt::LeftButton, Qt::NoModifier, cal.TitleMonthRect().center());
  // Closes the menu again, so that it does not catch the later clicks.
  cal.MonthMenu()->hide();
  // Three clicks, each with a down and an up, also for the right button and the title.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], "down 0 9.3.2005");
  EXPECT_EQ(seen[1], "up 9.3.2005");
  EXPECT_EQ(seen[2], "down 1 20.3.2005");  // the right button only reports
  EXPECT_EQ(seen[4], "down 0 0.0.0");
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy", cal.Date()), "09.03.2005");
  // An exception from OnMouseDown ends the click: no day is taken.
  cal.OnMouseDown = [](TdcMonthCalendar*, Qt::MouseButton, Qt::KeyboardModifiers, int, int, int, int, int) {
    throw EInvalidOperation("nein");
  };
  QTest::mouseClick(&cal, Qt::LeftButton, Qt::NoModifier, cal.DayRect(EncodeDate(2005, 3, 12)).center());
  // The click was on the 12th, but the date stays on the 9th. The exception shows up as a message
  // and does not leave the event handler.
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy", cal.Date()), "09.03.2005");
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0], "nein");
  EXPECT_FALSE(cal.IsMenuShowing());
}

}  // namespace

namespace {

TEST_F(PhoneLogFixture, ATimeOnlyFormatKeepsTheStoredDate) {
  BoundWindow w(source_.get());
  w.picker->SetDisplayFormat("hh:nn");
  EXPECT_TRUE(w.picker->IsTimeOnly());
  w.Enter();
  EXPECT_EQ(w.Text(), "14:30");
  // Right goes from hour to minute, and Up makes it 31. The seconds are not shown, yet the stored
  // 05 must be kept as well.
  pickertest::RunScript(w.picker, "{Right}{Up}");
  w.Leave();
  EXPECT_EQ(Full(Start()->AsDateTime()), "15.03.2005 14:31:05");
  // Clearing the time keeps the date.
  w.Enter();
  pickertest::RunScript(w.picker, "{Del}");
  EXPECT_EQ(w.Text(), "");
  w.Leave();
  // An empty text means midnight here and not an empty field, because this format has no say over
  // the date.
  EXPECT_EQ(Full(Start()->AsDateTime()), "15.03.2005 00:00:00");
}

TEST_F(PhoneLogFixture, ARequiredFieldIsNotClearedByDelete) {
  Start()->SetRequired(true);
  BoundWindow w(source_.get());
  w.Enter();
  // On entry the whole text is selected, so either key would empty a field that must have a value.
  // Both are refused.
  pickertest::RunScript(w.picker, "{Del}{BS}");
  EXPECT_EQ(w.Text(), "15.03.2005 14:30:05");
  // In the "c" format the time part may still be dropped.
  pickertest::RunScript(w.picker, "{Right}{Right}{Right}{Del}");
  EXPECT_EQ(w.Text(), "15.03.2005");
  w.Leave();
  EXPECT_EQ(Full(Start()->AsDateTime()), "15.03.2005 00:00:00");
}

TEST(PickerFormats, LongDateFormatAndUnboundPickersThatNameASource) {
  controlstest::App();
  TdcDBDateTimePicker picker;
  picker.SetDateFormat(dfLong);
  picker.SetPickerValue(EncodeDate(2005, 3, 15));
  EXPECT_EQ(text::QStringToCp1252(picker.text()), "Dienstag, 15. M\xE4rz 2005");
  picker.SetPickerValue(EncodeDateTime(2005, 3, 15, 10, 0, 0, 0));
  // The time is added to the long format only when the value has one; at midnight it is left out,
  // as above.
  EXPECT_EQ(text::QStringToCp1252(picker.text()), "Dienstag, 15. M\xE4rz 2005 10:00:00");
  // Weekday, day, month, year, hour, minute and second.
  EXPECT_EQ(picker.CountParts(), 7);
  picker.SetUnboundDataType(dcDTEdtTime);
  picker.SetDateFormat(dfShort);
  EXPECT_EQ(text::QStringToCp1252(picker.text()), "10:00");
  // Naming a field without a data source: nothing to show, nothing to edit.
  picker.SetDataField("CallFromStart");
  EXPECT_EQ(picker.text(), QString());
  EXPECT_FALSE(picker.CanModify());
  // Naming a field leaves the unbound type alone, but taking the name away sets it back to date
  // and time.
  EXPECT_EQ(picker.UnboundDataType(), dcDTEdtTime);
  picker.SetDataField("");
  EXPECT_EQ(picker.UnboundDataType(), dcDTEdtDateTime);
}

}  // namespace

namespace {

TEST(PickerLook, AnActiveFrameReplacesTheBorderAndFlatButtonsFollowTheEffects) {
  controlstest::App();
  QWidget window;
  auto* picker = new TdcDBDateTimePicker(&window);
  picker->setGeometry(10, 10, 200, 24);
  picker->SetPickerValue(EncodeDate(2005, 3, 15));
  EXPECT_TRUE(picker->hasFrame());
  picker->Frame().SetEnabled(true);
  EXPECT_TRUE(picker->Frame().IsActive());
  // The picker's own frame and Qt's border exclude each other, so switching one on has to switch
  // the other off.
  EXPECT_FALSE(picker->hasFrame());
  EXPECT_EQ(picker->ButtonContainer()->geometry().top(), 2);
  EXPECT_LE(picker->ButtonContainer()->geometry().right(), picker->width() - 1);
  picker->ButtonEffects().SetFlat(true);
  EXPECT_TRUE(picker->Button()->property("Flat").toBool());
  picker->SetShowButton(false);
  // The window is not shown, so isVisible would be false in any case. isVisibleTo tells whether
  // the button would appear once the window does.
  EXPECT_FALSE(picker->ButtonContainer()->isVisibleTo(&window));
  const QImage img = window.grab().toImage();
  EXPECT_FALSE(img.isNull());
}

}  // namespace

namespace {

TEST_F(DropDownTest, TheCalendarsMenusAndTitleButtonsKeepItOpen) {
  pickertest::RunScript(picker, "{AltDown}");
  TdcPopupCalendar* cal = picker->Calendar();
  // The button moves on by a month, and the picker follows at once to 15 April with the calendar
  // still open.
  QTest::mouseClick(cal, Qt::LeftButton, Qt::NoModifier, cal->NextButtonRect().center());
  EXPECT_TRUE(picker->IsDroppedDown());
  EXPECT_EQ(Text(), "15.04.2005");
  QTest::mouseClick(cal, Qt::LeftButton, Qt::NoModifier, cal->TitleMonthRect().center());
  QMenu* menu = cal->MonthMenu();
  ASSERT_TRUE(menu->isVisible());
  // Lets pending events run while the menu is up, since neither the menu nor a change of focus it
  // causes may count as leaving the picker.
  QApplication::processEvents();
  EXPECT_TRUE(picker->IsDroppedDown());
  // The actions count from 0, so index 6 is July. The day stays at 15 when the month changes.
  QAction* july = menu->actions()[6];
  QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(july).center());
  QApplication::processEvents();
  EXPECT_FALSE(menu->isVisible());
  EXPECT_TRUE(picker->IsDroppedDown());
  EXPECT_EQ(Text(), "15.07.2005");
  // A click on a day is what closes the calendar at last, in contrast to the title buttons and the
  // menu.
  ClickCalendarDay(EncodeDate(2005, 7, 1));
  EXPECT_FALSE(picker->IsDroppedDown());
  EXPECT_EQ(Text(), "01.07.2005");
  EXPECT_TRUE(capture.messages.empty());
}

}  // namespace

namespace {

TEST_F(DropDownTest, TabClosesTheCalendarAcceptingAndMovesOn) {
  pickertest::RunScript(picker, "{AltDown}{Right}");
  QApplication::processEvents();
  // Tab does two things at once: it closes the calendar keeping the 16th, and it moves the focus
  // to the next control, where Enter would stay in the picker.
  pickertest::RunScript(picker, "{Tab}");
  QApplication::processEvents();
  EXPECT_FALSE(picker->IsDroppedDown());
  EXPECT_EQ(Text(), "16.03.2005");
  EXPECT_TRUE(other->hasFocus());
}

}  // namespace

namespace {

TEST_F(PhoneLogFixture, ClearingADateOnlyPickerClearsTheField) {
  BoundWindow w(source_.get());
  w.picker->SetDisplayFormat("dd.mm.yyyy");
  w.Enter();
  pickertest::RunScript(w.picker, "{Del}");
  EXPECT_EQ(w.Text(), "");
  w.Leave();
  // With only a date in the format, an empty text makes the field null. The stored time is not
  // kept on its own, unlike the date under a time-only format.
  EXPECT_TRUE(Start()->IsNull());
}

}  // namespace
