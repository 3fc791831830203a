// The edit as a cell editor: keys it hands to its grid through IdcGridHost.
#include <gtest/gtest.h>

#include <QPainter>
#include <QVBoxLayout>

#include "controls/combo_box.h"
#include "controls/grid_host.h"
#include "edit_fixture.h"
#include "platform/gui/keys.h"

namespace {

using namespace controlstest;

// A grid that records each call from the edit, so the tests can check which keys arrived and in
// which order. The public switches decide how it answers.
class FakeGrid : public QWidget, public IdcGridHost {
public:
  explicit FakeGrid(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
  QWidget* GridWidget() override { return this; }
  bool IsLibraryGrid() const override { return library; }
  void GridKeyDown(int key, Qt::KeyboardModifiers) override {
    keyDowns.push_back(key);
    // Taking the focus is part of the answer to a key, so a test has to focus the edit's surface
    // again before it sends the next one.
    setFocus();
  }
  void GridKeyEvent(int& key, Qt::KeyboardModifiers) override {
    keyEvents.push_back(key);
    // The key is passed by reference; 0 tells the edit that the grid has used it up. GridKeyPress
    // does the same with a character.
    if (key == consumeInEvent) key = 0;
  }
  void GridKeyPress(char& ch) override {
    keyPresses.push_back(ch);
    if (ch == swallowChar) ch = 0;
  }
  bool TabOption() const override { return tabs; }
  bool AlwaysShowEditor() const override { return false; }
  bool GridHasFocus() const override { return hasFocus(); }
  QColor GridFontColor() const override { return Qt::blue; }
  void CalcCellColors(TField*, bool highlight, QColor& background, QColor&) override {
    highlights.push_back(highlight);
    // Only a highlighted cell gets yellow, so this colour in a painted image shows that the
    // highlight was asked for.
    if (highlight) background = QColor(255, 255, 0);
  }
  std::vector<bool> highlights;

  bool library = true;
  bool tabs = false;
  int consumeInEvent = -1;
  char swallowChar = 0;
  std::vector<int> keyDowns, keyEvents;
  std::vector<char> keyPresses;
};

struct CellEditor : ::testing::Test {
  TestDialog dialog;
  FakeGrid* grid = nullptr;
  TdcDBEdit* edit = nullptr;
  void SetUp() override {
    grid = dialog.Add(new FakeGrid(&dialog));
    grid->setMinimumSize(200, 60);
    // The edit is a child of the grid, not of the dialog; this makes it a cell editor. The focus
    // comes last in SetUp, because entering the edit selects its text.
    edit = new TdcDBEdit(grid);
    edit->setGeometry(0, 0, 150, 24);
    edit->SetBorderStyle(bsNone);
    edit->SetText("1234");
    dialog.ShowAndActivate();
    edit->Surface()->setFocus();
    QApplication::processEvents();
  }
  QWidget* S() { return edit->Surface(); }
};

TEST_F(CellEditor, FindsItsGrid) {
  EXPECT_EQ(GridHostOf(edit), grid);
  EXPECT_TRUE(ParentIsGrid(edit));
  EXPECT_TRUE(ParentIsLibraryGrid(edit));
  EXPECT_FALSE(ParentIsGrid(grid));
  EXPECT_EQ(edit->SelLength(), 4);  // entering inside the grid selects the text
  EXPECT_FALSE(edit->Frame().IsActive());
}

TEST_F(CellEditor, NavigationKeysGoToTheGrid) {
  Key(S(), Qt::Key_Down);
  ASSERT_EQ(grid->keyDowns.size(), 1u);
  EXPECT_EQ(grid->keyDowns[0], gui::VK_DOWN);
  EXPECT_TRUE(grid->hasFocus());
  edit->Surface()->setFocus();
  QApplication::processEvents();
  // The caret stands at 2 with nothing selected, so Left moves it to 1 and the grid's count stays
  // at 1. From position 0 the same key has nowhere to go in the text and becomes the grid's second
  // one.
  edit->SetSelection(2, 0);
  Key(S(), Qt::Key_Left);  // inside the text: the edit moves its caret
  EXPECT_EQ(grid->keyDowns.size(), 1u);
  EXPECT_EQ(edit->CaretPos(), 1);
  edit->SetSelection(0, 0);
  Key(S(), Qt::Key_Left);  // at the start: the grid's
  EXPECT_EQ(grid->keyDowns.size(), 2u);
  EXPECT_EQ(grid->keyDowns[1], gui::VK_LEFT);
}

TEST_F(CellEditor, TabGoesToTheGridOnlyWithItsTabOption) {
  Key(S(), Qt::Key_Tab);
  EXPECT_TRUE(grid->keyDowns.empty());
  // The first Tab was not passed to GridKeyDown and may have moved the focus on, so it is set
  // again before the second try.
  edit->Surface()->setFocus();
  QApplication::processEvents();
  grid->tabs = true;
  Key(S(), Qt::Key_Tab);
  ASSERT_EQ(grid->keyDowns.size(), 1u);
  EXPECT_EQ(grid->keyDowns[0], gui::VK_TAB);
}

TEST_F(CellEditor, OtherKeysAreOfferedToTheGridsEventsFirst) {
  grid->swallowChar = 'x';
  edit->SetSelection(4, 0);
  // Both characters are offered to the grid. It lets '5' through and sets 'x' to 0, so the text
  // becomes "12345" while keyPresses holds both.
  Type(S(), "5x");
  EXPECT_EQ(edit->Text(), "12345");
  EXPECT_EQ(grid->keyPresses, (std::vector<char>{'5', 'x'}));
  grid->consumeInEvent = gui::VK_F2;
  edit->SelectAll();
  Key(S(), Qt::Key_F2);
  EXPECT_EQ(grid->keyEvents.back(), gui::VK_F2);
  EXPECT_EQ(edit->SelLength(), 5);  // consumed by the grid: the selection stays
  grid->consumeInEvent = -1;
  Key(S(), Qt::Key_F2);
  EXPECT_EQ(edit->SelLength(), 0);  // F2 collapses the selection
}

TEST_F(CellEditor, EscapeWithChangesRestoresAndGivesTheGridTheFocus) {
  // Entering has selected all the text, and typing would replace it. With the caret at the end the
  // 9 is appended, and Escape has a change to take back.
  edit->SetSelection(4, 0);
  Type(S(), "9");
  EXPECT_TRUE(edit->Modified());
  Key(S(), Qt::Key_Escape);
  EXPECT_EQ(edit->Text(), "1234");
  EXPECT_TRUE(grid->hasFocus());
}

TEST_F(CellEditor, ACellCopyOfAListComboIsHighlightedInTheGridsColours) {
  auto* combo = new TdcDBComboBox(grid);
  combo->SetStyle(csDropDownList);
  combo->SetItems({"eins", "zwei"});
  combo->SetItemIndex(1);
  combo->setGeometry(0, 30, 120, 24);
  // The grid has the focus while the copy is painted, not the combo.
  grid->setFocus();
  QApplication::processEvents();
  QImage image(120, 24, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    combo->PaintCopy(p, image.rect());
  }
  ASSERT_FALSE(grid->highlights.empty());
  EXPECT_TRUE(grid->highlights.back());
  // The point lies near the right edge, away from the short text at the left. The image was white,
  // so yellow can come only from the grid's CalcCellColors.
  EXPECT_EQ(image.pixelColor(110, 12), QColor(255, 255, 0));
}

}  // namespace
