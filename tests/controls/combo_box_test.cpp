// The combo box: value mapping, matching, first-letter stepping, the
// drop-down list's size and place, outside clicks and the clear key.
#include <gtest/gtest.h>

#include <QPainter>
#include <QScreen>

#include <algorithm>

#include "controls/combo_box.h"
#include "edit_fixture.h"
#include "platform/gui/keys.h"
#include "platform/text.h"

namespace {

using namespace controlstest;

// Holds a dialog with the combo under test and a button that serves as the place outside it. Both
// pointers are null until Make has run, so each test calls it first.
struct ComboTest : ::testing::Test {
  TestDialog dialog;
  TdcDBComboBox* combo = nullptr;
  QPushButton* elsewhere = nullptr;
  // The dialog is shown and active before the focus is set, and the events are run so that the
  // focus has arrived before the first key. The beep count is reset last, leaving out beeps from
  // the setup.
  void Make(TdcComboStyle style, const std::vector<std::string>& items) {
    combo = dialog.Add(new TdcDBComboBox(&dialog));
    combo->SetStyle(style);
    combo->SetItems(items);
    elsewhere = dialog.Add(new QPushButton(QStringLiteral("Andere"), &dialog));
    dialog.ShowAndActivate();
    combo->Surface()->setFocus();
    QApplication::processEvents();
    gui::ResetMessageBeepCount();
  }
  QWidget* S() { return combo->Surface(); }
};

TEST_F(ComboTest, MappedValuesBothWays) {
  // The first literal is split after \xFC because c is a hex digit and would be drawn into the
  // escape. An item is the shown text, a tab and the stored value.
  Make(csDropDownList, {"R\xFC" "ckruf auf Extra-Nummer\t1", "Direktruf im Callback-Verfahren\t2",
                        "Direktruf im CallThrough-Verfahren\t3", "Extra-Nummer ignorieren\t0", "ohne Wert"});
  combo->SetMapList(true);
  EXPECT_EQ(combo->DisplayOfStored("2"), "Direktruf im Callback-Verfahren");
  EXPECT_EQ(combo->StoredOfDisplay("Extra-Nummer ignorieren"), "0");
  EXPECT_EQ(combo->DisplayOfStored("7"), "");
  EXPECT_EQ(combo->StoredOfDisplay("ohne Wert"), "");  // no tab: no stored part
  combo->SetComboValue("3");
  EXPECT_EQ(combo->Text(), "Direktruf im CallThrough-Verfahren");
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_EQ(combo->Value(), "3");
  combo->SetComboValue("42");
  EXPECT_EQ(combo->Text(), "");
  EXPECT_EQ(combo->ItemIndex(), -1);
  combo->SetMapList(false);
  EXPECT_EQ(combo->DisplayOfStored("x"), "x");
}

TEST_F(ComboTest, ListIsAtMostEightRowsHighAndAsWideAsTheControl) {
  Make(csDropDownList, {"a", "b", "c"});
  combo->OpenList();
  ASSERT_TRUE(combo->ListIsDown());
  // A row is the font's text height plus 2, and the list adds 4 for its edges. Twelve items still
  // give only 8 rows.
  const int ih = QFontMetrics(combo->font()).boundingRect(QStringLiteral("A")).height() + 2;
  EXPECT_EQ(combo->ListItemHeight(), ih);
  EXPECT_EQ(combo->List()->height(), 3 * ih + 4);
  EXPECT_EQ(combo->List()->width(), combo->width());
  EXPECT_FALSE(combo->List()->hasFocus());
  EXPECT_TRUE(S()->hasFocus());  // the control keeps the focus
  Key(S(), Qt::Key_Escape);
  EXPECT_FALSE(combo->ListIsDown());
  std::vector<std::string> many;
  for (int i = 0; i < 12; ++i) many.push_back("Eintrag " + std::to_string(i));
  combo->SetItems(many);
  combo->OpenList();
  EXPECT_EQ(combo->List()->height(), 8 * ih + 4);
  combo->CloseList(false);
}

TEST_F(ComboTest, ListOpensAboveNearTheScreenBottom) {
  Make(csDropDownList, {"a", "b", "c", "d"});
  const QRect screen = dialog.screen()->availableGeometry();
  combo->OpenList();
  const QPoint top = combo->mapToGlobal(QPoint(0, 0));
  // The list's first pixel row lies on the control's last one, so their edges overlap.
  EXPECT_EQ(combo->List()->geometry().top(), top.y() + combo->height() - 1);
  combo->CloseList(false);
  // Puts the dialog's last row on the screen's last one: with bottom 1079 and height 300 the top
  // goes to 780. No room is left below, so the list must end just above the control.
  dialog.move(screen.left() + 10, screen.bottom() - dialog.height() + 1);
  QApplication::processEvents();
  combo->OpenList();
  const QPoint top2 = combo->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(combo->List()->geometry().bottom(), top2.y() - 1);
  combo->CloseList(false);
}

// While the list is down, its selected row and the text may differ. The click elsewhere closes the
// list and only then takes the row over as the value.
TEST_F(ComboTest, OutsideClickTakesTheSelectedRow) {
  Make(csDropDownList, {"Klein", "Mittel", "Gro\xDF"});
  combo->SetItemIndex(1);
  combo->OpenList();
  EXPECT_EQ(combo->List()->currentRow(), 1);
  Key(S(), Qt::Key_Down);
  EXPECT_EQ(combo->List()->currentRow(), 2);
  EXPECT_EQ(combo->Text(), "Mittel");  // Up and Down move the list, not the text
  QTest::mouseClick(elsewhere, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(combo->ListIsDown());
  EXPECT_EQ(combo->Text(), "Gro\xDF");
  EXPECT_EQ(combo->ItemIndex(), 2);
  // Unmoved selection: the value stays.
  combo->Surface()->setFocus();
  QApplication::processEvents();
  combo->OpenList();
  QTest::mouseClick(elsewhere, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(combo->Text(), "Gro\xDF");
}

TEST_F(ComboTest, AnotherComboGoingAwayLeavesTheDroppedListsFilter) {
  Make(csDropDownList, {"eins", "zwei"});
  auto* other = new TdcDBComboBox(&dialog);
  other->SetItems({"x"});
  // The list is down before the second combo is deleted: if its filter went too, the click on the
  // button would go unseen and the list would stay down.
  combo->OpenList();
  delete other;  // must not take the dropped combo's outside-click filter with it
  QTest::mouseClick(elsewhere, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(combo->ListIsDown());
}

TEST_F(ComboTest, FirstLetterStepsThroughItemsAndWraps) {
  // The search starts behind the current item: from Mo at 0 the next m is Mi at 2, then it wraps
  // to 0. With the list closed, Up and Down change the text directly, and Down stops at the last
  // item.
  Make(csDropDownList, {"Mo", "Di", "Mi", "Do", "Fr"});
  Type(S(), "m");
  EXPECT_EQ(combo->Text(), "Mo");
  Type(S(), "m");
  EXPECT_EQ(combo->Text(), "Mi");
  Type(S(), "m");
  EXPECT_EQ(combo->Text(), "Mo");  // wrapped from the last to the first
  Type(S(), "d");
  EXPECT_EQ(combo->Text(), "Di");
  Type(S(), "d");
  EXPECT_EQ(combo->Text(), "Do");
  EXPECT_TRUE(combo->Modified());
  Key(S(), Qt::Key_Up);
  EXPECT_EQ(combo->Text(), "Mi");
  Key(S(), Qt::Key_Down);
  Key(S(), Qt::Key_Down);
  EXPECT_EQ(combo->Text(), "Fr");
  Key(S(), Qt::Key_Down);
  EXPECT_EQ(combo->Text(), "Fr");
}

TEST_F(ComboTest, MatchTextCompletesAndBackspaceShrinksTheMatch) {
  Make(csDropDownList, {"Berlin", "Bern", "Bonn"});
  combo->SetShowMatchText(true);
  Type(S(), "b");
  EXPECT_EQ(combo->Text(), "Berlin");
  // The typed part stays in front and the completion is selected: 1 + 5 letters of Berlin. The o
  // then replaces that selection, giving bo and so Bonn.
  EXPECT_EQ(combo->SelStart(), 1);
  EXPECT_EQ(combo->SelLength(), 5);
  Type(S(), "o");
  EXPECT_EQ(combo->Text(), "Bonn");
  EXPECT_EQ(combo->SelStart(), 2);
  // Takes one letter off the match but keeps the item, although Berlin is the first one with b.
  Key(S(), Qt::Key_Backspace);
  EXPECT_EQ(combo->Text(), "Bonn");
  EXPECT_EQ(combo->SelStart(), 1);
  EXPECT_EQ(combo->SelLength(), 3);
  Type(S(), "x");  // no item: refused in a drop-down list
  EXPECT_EQ(combo->Text(), "Bonn");
}

TEST_F(ComboTest, AutoDropDownOnTheFirstTypingKey) {
  Make(csDropDown, {"Anna", "Bert"});
  combo->SetAutoDropDown(true);
  // No item starts with x, yet this style keeps free text, unlike csDropDownList.
  Type(S(), "x");
  EXPECT_TRUE(combo->ListIsDown());
  EXPECT_EQ(combo->Text(), "x");
  Key(S(), Qt::Key_Escape);
  EXPECT_FALSE(combo->ListIsDown());
  Key(S(), Qt::Key_Down, Qt::AltModifier);
  EXPECT_TRUE(combo->ListIsDown());
  Key(S(), Qt::Key_Up, Qt::AltModifier);
  EXPECT_FALSE(combo->ListIsDown());
}

TEST_F(ComboTest, TheDroppedListFollowsTheTypedText) {
  Make(csDropDown, {"Anna", "Bert", "Berta", "Carl"});
  combo->SetAutoDropDown(true);
  Type(S(), "ber");
  ASSERT_TRUE(combo->ListIsDown());
  EXPECT_EQ(combo->Text(), "ber");
  EXPECT_EQ(combo->List()->currentRow(), 1);
  EXPECT_EQ(combo->List()->SearchText(), "ber");
  Type(S(), "tax");  // no item starts with "bertax": the selection goes
  EXPECT_TRUE(combo->List()->selectedItems().isEmpty());
  // One Backspace leaves no search text at all, rather than going back to berta.
  Key(S(), Qt::Key_Backspace);
  EXPECT_EQ(combo->List()->SearchText(), "");
  combo->CloseList(false);
}

TEST_F(ComboTest, PostedAltDownOpensTheList) {
  Make(csDropDownList, {"a", "b"});
  gui::PostKeyWithShift(S(), gui::VK_DOWN, gui::VK_MENU);  // what the grid sends on Alt+Down
  // A posted key waits in the event queue, so nothing happens before the queue is run.
  QApplication::processEvents();
  EXPECT_TRUE(combo->ListIsDown());
  combo->CloseList(false);
}

TEST_F(ComboTest, OwnerDrawnItemsAreDrawnByTheHandler) {
  Make(csOwnerDrawFixed, {"rot", "gr\xFCn", "blau"});
  EXPECT_FALSE(combo->IsTextEditable());
  std::vector<int> drawn;
  combo->OnDrawItem = [&](TdcDBCustomComboBox*, int index, QPainter& painter, const QRect& rect, bool) {
    drawn.push_back(index);
    painter.fillRect(rect.adjusted(2, 2, -2, -2), index == 1 ? Qt::green : Qt::gray);
  };
  combo->OpenList();
  // Grabbing paints the list at once and so calls the handler. A row may be painted more than
  // once, so the indexes are sorted and made unique before they are compared.
  const QImage image = combo->List()->grab().toImage();
  std::sort(drawn.begin(), drawn.end());
  drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
  EXPECT_EQ(drawn, (std::vector<int>{0, 1, 2}));
  const int ih = combo->ListItemHeight();
  // The middle of row 1: an edge of 2 pixels, one full row and half of the next.
  EXPECT_EQ(image.pixelColor(image.width() / 2, 2 + ih + ih / 2), QColor(Qt::green));
  combo->CloseList(false);
}

TEST_F(ComboTest, AllowClearKeyClearsTheValue) {
  Make(csDropDownList, {"eins", "zwei"});
  combo->SetItemIndex(1);
  Key(S(), Qt::Key_Delete);
  EXPECT_EQ(combo->Text(), "zwei");  // without the clear key nothing happens
  combo->SetAllowClearKey(true);
  Key(S(), Qt::Key_Delete);
  EXPECT_EQ(combo->Text(), "");
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_TRUE(combo->Modified());
}

TEST_F(ComboTest, ButtonDropsTheListAndClosesIt) {
  Make(csDropDownList, {"a", "b"});
  QTest::mouseClick(combo->Button(), Qt::LeftButton);
  EXPECT_TRUE(combo->ListIsDown());
  // The button lies outside the list as well, so this click must close the list without dropping
  // it again.
  QTest::mouseClick(combo->Button(), Qt::LeftButton);
  EXPECT_FALSE(combo->ListIsDown());
  // A click on the text of a drop-down list opens it too.
  QTest::mouseClick(S(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_TRUE(combo->ListIsDown());
  combo->CloseList(false);
}

}  // namespace
