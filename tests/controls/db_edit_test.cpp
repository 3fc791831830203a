// The masked edit, unbound: keys against the picture mask, the exit check,
// MaxLength, paste, Enter and the space-bar date fill.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>

#include "controls/db_edit.h"
#include "edit_fixture.h"
#include "platform/clock.h"
#include "platform/datetime.h"

namespace {

using namespace controlstest;

// Feeds keys, input-method commits, pastes and clicks to a masked edit without a data field, then
// checks its text, caret, beeps and focus. The fixture holds two edits in one dialog, so a test
// can see whether Tab really leaves the first. Make has to run before anything else uses them,
// because both pointers are null until then. It also logs the mask's verdicts, which tells a
// refused key, which gives none, from an accepted one that fails. The last test builds its own
// dialog and follows the text into a multi-line surface.
const char* const kTimeMask = "{{{0,1}#,2{0,1,2,3,4}}:{0,1,2,3,4,5}#,0}";

struct UnboundEdit : ::testing::Test {
  TestDialog dialog;
  TdcDBEdit* edit = nullptr;
  TdcDBEdit* other = nullptr;
  // One entry per OnCheckValue call, in order: the size tells how many changes were checked and
  // back() gives the latest result.
  std::vector<bool> checks;
  void Make(const std::string& mask) {
    edit = dialog.Add(new TdcDBEdit(&dialog));
    other = dialog.Add(new TdcDBEdit(&dialog));
    edit->Picture().SetPictureMask(mask);
    edit->OnCheckValue = [this](TdcCustomMaskEdit*, bool passes) { checks.push_back(passes); };
    dialog.ShowAndActivate();
    edit->setFocus();
    QApplication::processEvents();
    gui::ResetMessageBeepCount();
  }
  // Fetched anew at each call, since the control can replace its inner widget, as SetWantReturns
  // does below.
  QWidget* S() { return edit->Surface(); }
  int Caret() { return edit->CaretPos(); }
};

TEST_F(UnboundEdit, DigitsPassALetterAtTheEndBeeps) {
  Make("#*#");
  Type(S(), "12");
  EXPECT_EQ(edit->Text(), "12");
  EXPECT_EQ(Caret(), 2);
  EXPECT_EQ(checks, (std::vector<bool>{true, true}));
  Type(S(), "a");
  EXPECT_EQ(edit->Text(), "12");
  EXPECT_EQ(gui::MessageBeepCount(), 1);
  EXPECT_EQ(checks.size(), 2u);  // no check event for a refused key
  EXPECT_TRUE(edit->Modified());
}

TEST_F(UnboundEdit, ALetterBetweenDigitsGoesThroughAndFails) {
  Make("#*#");
  Type(S(), "12");
  // Puts the caret between the digits without a selection. The outright refusal applies at the end
  // of the text; here the letter is inserted and only the check result turns false.
  edit->SetSelection(1, 0);
  Type(S(), "x");
  EXPECT_EQ(edit->Text(), "1x2");
  EXPECT_EQ(gui::MessageBeepCount(), 0);
  ASSERT_FALSE(checks.empty());
  EXPECT_FALSE(checks.back());
}

// Characters committed by an input method follow the same rules as keys.
TEST_F(UnboundEdit, InputMethodTextFollowsTheKeyRules) {
  Make(kTimeMask);
  edit->Picture().SetAutoFill(true);
  auto commit = [this](const QString& text) {
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(S(), &e);
  };
  commit(QStringLiteral("1"));
  commit(QStringLiteral("2"));
  EXPECT_EQ(edit->Text(), "12:");  // filled like typed keys
  EXPECT_EQ(Caret(), 3);
  commit(QStringLiteral("x"));  // refused at the end
  EXPECT_EQ(edit->Text(), "12:");
  EXPECT_EQ(gui::MessageBeepCount(), 1);
  commit(QStringLiteral("30"));
  EXPECT_EQ(edit->Text(), "12:30");
  // Four entries: "1", "12:" and "12:3" fail, "12:30" passes. The refused "x" logs nothing, and
  // the two-character commit "30" is checked once per character.
  EXPECT_EQ(checks, (std::vector<bool>{false, false, false, true}));
  EXPECT_TRUE(edit->Modified());
  edit->SetSelection(1, 0);
  commit(QStringLiteral("x"));  // before the end it goes through and fails
  EXPECT_EQ(edit->Text(), "1x2:30");
  EXPECT_FALSE(checks.back());
}

TEST_F(UnboundEdit, EmptyTextMayBeLeft) {
  Make("#*#");
  Type(S(), "1");
  Key(S(), Qt::Key_Backspace);
  EXPECT_EQ(edit->Text(), "");
  // The mask needs a digit, yet empty text is exempt from the exit check, so Tab moves on without
  // a beep.
  Key(S(), Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_TRUE(other->Surface()->hasFocus());
  EXPECT_EQ(gui::MessageBeepCount(), 0);
}

TEST_F(UnboundEdit, TimeMaskFillsTheColonAndRefusesAnIncompleteExit) {
  Make(kTimeMask);
  ExceptionRecorder errors;
  Type(S(), "12");
  EXPECT_EQ(edit->Text(), "12:");
  EXPECT_EQ(Caret(), 3);
  Key(S(), Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_TRUE(S()->hasFocus());
  EXPECT_TRUE(edit->LastExitRefused());
  EXPECT_EQ(gui::MessageBeepCount(), 1);
  EXPECT_TRUE(errors.messages.empty());  // no message for an unbound edit
  EXPECT_EQ(edit->SelLength(), 3);       // the text is selected
  // The refused exit left all three characters selected, so typing now would replace them. Setting
  // the caret to the end lets "30" complete the time.
  edit->SetSelection(3, 0);
  Type(S(), "30");
  EXPECT_EQ(edit->Text(), "12:30");
  Key(S(), Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_TRUE(other->Surface()->hasFocus());
  EXPECT_FALSE(edit->LastExitRefused());
}

TEST_F(UnboundEdit, ARefusedExitSwallowsTheClickOnOk) {
  Make(kTimeMask);
  Type(S(), "1");
  QTest::mouseClick(dialog.ok, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(dialog.okClicks, 0);
  EXPECT_TRUE(S()->hasFocus());
  EXPECT_EQ(gui::MessageBeepCount(), 1);
  EXPECT_EQ(edit->SelLength(), 1);  // the text is selected
  edit->SetSelection(1, 0);
  // After the "1", the "0" completes the hour and the colon is filled in, then "15" follows:
  // "10:15".
  Type(S(), "015");
  EXPECT_EQ(edit->Text(), "10:15");
  QTest::mouseClick(dialog.ok, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(dialog.okClicks, 1);
}

TEST_F(UnboundEdit, AllowInvalidExitLetsTheFocusGo) {
  Make(kTimeMask);
  edit->Picture().SetAllowInvalidExit(true);
  Type(S(), "1");
  Key(S(), Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_TRUE(other->Surface()->hasFocus());
}

TEST_F(UnboundEdit, MaxLengthRefusesTheSixthCharacter) {
  Make("#*#");
  edit->SetMaxLength(5);
  Type(S(), "123456");
  EXPECT_EQ(edit->Text(), "12345");
}

TEST_F(UnboundEdit, InvalidPasteKeepsTheNormalisedText) {
  // Accepts "-" or a list of two-letter entries separated by semicolon or comma. Letters take on
  // the case of the mask as far as the text matches, so "mo;xx" becomes "Mo;xx" and still fails.
  Make("{-,{S{a,o},M{o,i},D{i,o},Fr}*[{{;;},{;,}}[{S{a,o},M{o,i},D{i,o},Fr}]]}");
  QApplication::clipboard()->setText(QStringLiteral("mo;xx"));
  Key(S(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->Text(), "Mo;xx");
  ASSERT_FALSE(checks.empty());
  EXPECT_FALSE(checks.back());
  EXPECT_TRUE(edit->Modified());
  QApplication::clipboard()->setText(QStringLiteral("di,fr"));
  edit->SelectAll();
  Key(S(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->Text(), "Di,Fr");
  EXPECT_TRUE(checks.back());
}

TEST_F(UnboundEdit, EnterReachesTheDefaultButton) {
  Make("#*#");
  Type(S(), "7");
  Key(S(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(dialog.okClicks, 1);
  EXPECT_EQ(edit->Text(), "7");
}

TEST_F(UnboundEdit, EscapeRestoresTheTextOfEntering) {
  Make("#*#");
  // The text is set while the other edit has the focus, so "42" is what the edit holds on entering
  // and what Escape brings back.
  other->setFocus();
  edit->SetText("42");
  edit->setFocus();
  QApplication::processEvents();
  edit->SetSelection(2, 0);
  Type(S(), "9");
  EXPECT_EQ(edit->Text(), "429");
  Key(S(), Qt::Key_Escape);
  EXPECT_EQ(edit->Text(), "42");
  EXPECT_FALSE(edit->Modified());
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(UnboundEdit, ACharacterWithoutACp1252ByteBeeps) {
  Make("");
  // The character is carried by the event's text, not its key code. Text() returns cp1252 bytes,
  // where U+20AC is 0x80; U+0416 has no byte there and is refused.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x20AC)));
  QApplication::sendEvent(S(), &press);
  EXPECT_EQ(edit->Text(), "\x80");  // the euro sign has one
  QKeyEvent press2(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x0416)));
  QApplication::sendEvent(S(), &press2);
  EXPECT_EQ(edit->Text(), "\x80");
  EXPECT_EQ(gui::MessageBeepCount(), 1);
}

TEST_F(UnboundEdit, SpaceFillsTheDatePartByPart) {
  // Fixes today at 7 March 2026, so the filled parts are known: "07.", then "03.", then "2026".
  // The previous clock is put back at the end.
  auto clock = std::make_shared<ManualClock>(EncodeDateTime(2026, 3, 7, 14, 5, 9, 0));
  auto old = Clock::Install(clock);
  Make("");
  edit->SetUnboundDataType(dc::dcEdtDate);
  Key(S(), Qt::Key_Space);
  EXPECT_EQ(edit->Text(), "07.");
  Key(S(), Qt::Key_Space);
  EXPECT_EQ(edit->Text(), "07.03.");
  Key(S(), Qt::Key_Space);
  EXPECT_EQ(edit->Text(), "07.03.2026");
  EXPECT_EQ(Caret(), 10);
  Key(S(), Qt::Key_Space);
  EXPECT_EQ(edit->Text(), "07.03.2026 ");  // nothing left to fill: the space is typed
  Clock::Install(old);
}

}  // namespace

namespace {

using namespace controlstest;

TEST(MultiLineEdit, WantReturnsSwapsTheSurfaceAndEnterGoesToTheDialogUntilModified) {
  TestDialog dialog;
  auto* edit = dialog.Add(new TdcDBEdit(&dialog));
  edit->SetText("Zeile");
  EXPECT_FALSE(edit->IsMultiLine());
  edit->SetWantReturns(true);
  EXPECT_TRUE(edit->IsMultiLine());
  EXPECT_EQ(edit->Text(), "Zeile");  // the text moved to the new surface
  dialog.ShowAndActivate();
  edit->Surface()->setFocus();
  QApplication::processEvents();
  // Return still reaches the default button here, because SetText did not count as a modification.
  // After the typed "n" the same key breaks the line instead, and okClicks stays at 1.
  Key(edit->Surface(), Qt::Key_Return);
  EXPECT_EQ(dialog.okClicks, 1);  // not modified: the default button
  edit->SetSelection(5, 0);
  Type(edit->Surface(), "n");
  Key(edit->Surface(), Qt::Key_Return);
  Type(edit->Surface(), "zwei");
  EXPECT_EQ(dialog.okClicks, 1);
  EXPECT_EQ(edit->Text(), "Zeilen\nzwei");
  edit->SetWantReturns(false);
  EXPECT_FALSE(edit->IsMultiLine());
}

}  // namespace
