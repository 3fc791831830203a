// Picture masks in the grid's cell editor.

#include <QClipboard>

#include "grid_fixture.h"
#include "platform/exception.h"
#include "platform/gui/beep.h"

namespace gridtest {
namespace {

class GridMaskTest : public GridFixture {
protected:
  std::string EditorText() { return grid_->InplaceEditor() ? grid_->InplaceEditor()->Text() : std::string(); }
};

TEST_F(GridMaskTest, MaskAppliesWhileTypingAndOnLeavingTheCell) {
  Open(3);
  grid_->SetPictureMasks({"name\t&&&\tT\tT"});
  std::vector<bool> checks;
  grid_->OnCheckValue = [&](QWidget*, bool passes) { checks.push_back(passes); };
  grid_->SelectColumn(1);
  Type("ab");
  EXPECT_EQ(EditorText(), "AB");
  ASSERT_FALSE(checks.empty());
  EXPECT_FALSE(checks.back());
  Type("c");
  EXPECT_EQ(EditorText(), "ABC");
  EXPECT_TRUE(checks.back());
  // A character after the end of a complete text: beep, text unchanged.
  const int beeps = gui::MessageBeepCount();
  Type("d");
  EXPECT_EQ(EditorText(), "ABC");
  EXPECT_EQ(gui::MessageBeepCount(), beeps + 1);
  Key(Qt::Key_Tab);
  EXPECT_EQ(table_->FieldByName("Name")->AsString(), "ABC");

  // An incomplete text is reported and not written; the cell keeps it.
  std::vector<std::string> errors;
  auto old = SetApplicationExceptionHook([&](const std::exception& e) { errors.push_back(e.what()); });
  Key(Qt::Key_Down);
  grid_->SelectColumn(1);
  Type("x");
  EXPECT_EQ(EditorText(), "X");
  Key(Qt::Key_Tab);
  SetApplicationExceptionHook(old);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Ung\xFCltiger Eingabewert. Mit der Taste ESC machen Sie die \xC4nderungen r\xFC" "ckg\xE4ngig.");
  EXPECT_EQ(grid_->SelectedIndex(), 1);
  EXPECT_EQ(EditorText(), "X");
  EXPECT_EQ(table_->FieldByName("Name")->AsString(), "Name2");
  Key(Qt::Key_Escape);
  Key(Qt::Key_Escape);
}

TEST_F(GridMaskTest, EntryWithoutFlagsLeavesTheMaskOutOfTheGrid) {
  Open(3);
  grid_->SetPictureMasks({"Name\t&&&"});
  grid_->SelectColumn(1);
  Type("abcd");
  EXPECT_EQ(EditorText(), "abcd");
  Key(Qt::Key_Tab);
  EXPECT_EQ(table_->FieldByName("Name")->AsString(), "abcd");
}

// A pasted character outside cp1252 takes two places in the editor but one
// byte in the text the mask checks: keys after it go where they were typed.
TEST_F(GridMaskTest, KeysAfterAPastedEmojiGoWhereTheyAreTyped) {
  Open(3);
  grid_->SetPictureMasks({"name\t*@\tT\tT"});
  std::vector<bool> checks;
  grid_->OnCheckValue = [&](QWidget*, bool passes) { checks.push_back(passes); };
  std::vector<std::string> errors;
  auto old = SetApplicationExceptionHook([&](const std::exception& e) { errors.push_back(e.what()); });
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  grid_->SelectColumn(1);
  Type("ac");
  TInplaceEdit* editor = grid_->InplaceEditor();
  ASSERT_NE(editor, nullptr);
  // Between two characters.
  editor->SetSel(1, 0);
  QApplication::clipboard()->setText(emoji);
  Key(Qt::Key_V, Qt::ControlModifier);
  Type("b");
  EXPECT_EQ(EditorText(), "a?bc");
  // At the end, after two of them.
  editor->SetSel(static_cast<int>(editor->toPlainText().size()), 0);
  QApplication::clipboard()->setText(emoji + emoji);
  Key(Qt::Key_V, Qt::ControlModifier);
  Type("d");
  EXPECT_EQ(EditorText(), "a?bc??d");
  // Backspace right after them checks the text it leaves.
  editor->SetSel(static_cast<int>(editor->toPlainText().size()), 0);
  Key(Qt::Key_V, Qt::ControlModifier);
  checks.clear();
  Key(Qt::Key_Backspace);
  EXPECT_EQ(checks, std::vector<bool>{true});
  SetApplicationExceptionHook(old);
  EXPECT_TRUE(errors.empty()) << errors.front();
  Key(Qt::Key_Escape);
  Key(Qt::Key_Escape);
}

}  // namespace
}  // namespace gridtest
