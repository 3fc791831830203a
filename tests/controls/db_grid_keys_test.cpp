// Keys of the data-aware grid: tabbing, Esc, record keys under KeyOptions,
// read-only grids and columns, long record jumps.

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <fstream>

#include "grid_fixture.h"

namespace gridtest {
namespace {

// Sends keys to a grid opened on a table and checks the selected column, the current record, the
// data set's state, the cell editor and the focus. The fixture supplies the form, the table, a
// canned answer for message boxes and a log of the questions asked. Tabbing, Enter and the record
// keys run from case tables, where each pass opens the grid anew and releases the form at its end.
// Other tests follow a typed value from the editor towards the field, through Esc, a failed write
// or the memo dialog.
const std::vector<std::string> kSelected = {"ID\t4\tNr", "Name\t10\tName", "City\t10\tOrt\tT", "Note\t10\tNotiz"};

struct TabCase {
  const char* name;
  bool tabExits;
  int startCol;  // data column
  int startId;
  bool backward;
  int expectCol;
  int expectId;
  bool focusLeaves;
};

// Column 2 is read-only, so the stops are 0, 1 and 3: Tab from 1 lands on 3, and Tab from 3 on
// record 1 lands on 0 of record 2. With tabExits the edge column keeps the selection and the focus
// goes to the neighbouring widget.
const TabCase kTabCases[] = {
    {"next column", false, 0, 1, false, 1, 1, false},
    {"read-only column is skipped", false, 1, 1, false, 3, 1, false},
    {"past the last column: next record", false, 3, 1, false, 0, 2, false},
    {"back before the first: previous record, last column", false, 0, 2, true, 3, 1, false},
    {"back skips the read-only column", false, 3, 2, true, 1, 2, false},
    {"exits on the last column", true, 3, 1, false, 3, 1, true},
    {"exits before the first column", true, 0, 2, true, 0, 2, true},
};

class GridKeysTest : public GridFixture {};

TEST_F(GridKeysTest, Tabbing) {
  for (const auto& c : kTabCases) {
    SCOPED_TRACE(c.name);
    Open(5);
    // Neighbours on both sides in the tab order give the focus somewhere to go when the grid lets
    // it out.
    auto* before = new QLineEdit(form_.get());
    auto* after = new QLineEdit(form_.get());
    QWidget::setTabOrder(before, grid_);
    QWidget::setTabOrder(grid_, after);
    before->show();
    after->show();
    grid_->SetUseTFields(false);
    // Each entry holds field name, width, title and an optional flag, separated by tabs; the "T"
    // on City makes that column read-only.
    grid_->SetSelected(kSelected);
    TdcDBGridOptions o = grid_->Options();
    if (c.tabExits) o.Include(dgTabExitsOnLastCol);
    grid_->SetOptions(o);
    ASSERT_TRUE(table_->Locate("ID", Variant(c.startId), {}));
    grid_->SelectColumn(c.startCol);
    grid_->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(grid_->SelectedIndex(), c.startCol);
    Key(c.backward ? Qt::Key_Backtab : Qt::Key_Tab, c.backward ? Qt::ShiftModifier : Qt::NoModifier);
    EXPECT_EQ(grid_->SelectedIndex(), c.expectCol);
    EXPECT_EQ(Id(), c.expectId);
    const QWidget* focus = QApplication::focusWidget();
    EXPECT_EQ(focus != grid_ && !grid_->isAncestorOf(focus), c.focusLeaves);
    EXPECT_FALSE(grid_->RowChangePending());
    form_.reset();
  }
}

TEST_F(GridKeysTest, TabPastTheLastColumnOfTheLastRecordAppendsAndClearsThePendingMark) {
  Open(3);
  ASSERT_TRUE(table_->Locate("ID", Variant(3), {}));
  grid_->SelectColumn(3);
  Key(Qt::Key_Tab);
  EXPECT_EQ(table_->State(), dsInsert);
  EXPECT_EQ(grid_->SelectedIndex(), 0);
  // Rows above the inserted one keep showing their records.
  const int saved = grid_->DataLink().ActiveRecord();
  // Moves the link to another buffered row just to read it: row 1 is the second record. It has to
  // be put back, or the link would go on pointing at the wrong row.
  grid_->DataLink().SetActiveRecord(1);
  EXPECT_EQ(Cell(1), "Name2");
  grid_->DataLink().SetActiveRecord(saved);
  // The row move is over: the mark is gone and typing opens the editor.
  EXPECT_FALSE(grid_->RowChangePending());
  Type("7");
  ASSERT_TRUE(grid_->InplaceEditor());
  EXPECT_TRUE(grid_->InplaceEditor()->isVisible());
  EXPECT_EQ(grid_->InplaceEditor()->Text(), "7");
}

TEST_F(GridKeysTest, TabFromTheOnlyTabStopMovesOnARowAndClearsThePendingMark) {
  Open(3);
  grid_->SetUseTFields(false);
  // Only ID is free of the "T" flag, so Tab finds no other stop in the row and comes out at column
  // 0 of the next record.
  grid_->SetSelected({"ID\t4\tNr", "Name\t10\tName\tT", "City\t10\tOrt\tT"});
  grid_->SelectColumn(0);
  Key(Qt::Key_Tab);
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(grid_->SelectedIndex(), 0);
  EXPECT_FALSE(grid_->RowChangePending());
  Type("9");
  ASSERT_TRUE(grid_->InplaceEditor());
  EXPECT_TRUE(grid_->InplaceEditor()->isVisible());
}

struct EnterCase {
  const char* name;
  bool enterToTab;
  int expectCol;
  bool editorAfterFirst;
};

TEST_F(GridKeysTest, Enter) {
  const EnterCase cases[] = {{"Enter toggles the editor", false, 1, true}, {"Enter as Tab", true, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WritePeople(folder_, 3);
    Open(3);
    if (c.enterToTab) grid_->SetKeyOptions({dgEnterToTab, dgAllowDelete, dgAllowInsert});
    grid_->SelectColumn(1);
    Key(Qt::Key_Return);
    EXPECT_EQ(grid_->SelectedIndex(), c.expectCol);
    EXPECT_EQ(grid_->InplaceEditor() && grid_->InplaceEditor()->isVisible(), c.editorAfterFirst);
    if (!c.enterToTab) {
      Type("Q");
      Key(Qt::Key_Return);  // writes the text and closes the editor
      EXPECT_FALSE(grid_->InplaceEditor()->isVisible());
      EXPECT_EQ(table_->FieldByName("Name")->AsString(), "Q");
      table_->Cancel();
    }
    // The form with the grid goes first, then the data source, then the table, so that users are
    // released before what they use.
    form_.reset();
    source_.reset();
    table_.reset();
  }
}

TEST_F(GridKeysTest, EscOnAModifiedRecordAsksBeforeDiscarding) {
  Open(3);
  grid_->SelectColumn(1);
  // Typing starts the edit at once, but the "X" is only in the cell editor; the field is
  // unchanged, which is why the two Esc keys pass without a question.
  Type("X");
  EXPECT_EQ(table_->State(), dsEdit);
  // First Esc only restores the cell; the second cancels the unchanged
  // record without asking.
  Key(Qt::Key_Escape);
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(table_->State(), dsEdit);
  Key(Qt::Key_Escape);
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(table_->State(), dsBrowse);
  // A changed field: Esc asks, No keeps the edit, Yes cancels it.
  Type("Y");
  // Tab writes "Y" into the field. From here the record itself is changed, and Esc has something
  // to ask about.
  Key(Qt::Key_Tab);
  ASSERT_EQ(table_->FieldByName("Name")->AsString(), "Y");
  answer_ = gui::IDNO;
  Key(Qt::Key_Escape);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "Discard changes to this record?");
  EXPECT_EQ(table_->State(), dsEdit);
  answer_ = gui::IDYES;
  Key(Qt::Key_Escape);
  EXPECT_EQ(asked_.size(), 2u);
  EXPECT_EQ(table_->State(), dsBrowse);
  EXPECT_EQ(table_->FieldByName("Name")->AsString(), "Name1");
}

struct RecordKeyCase {
  const char* name;
  bool emptyKeyOptions;
  bool readOnly;
  bool confirmDelete;
  int key;
  Qt::KeyboardModifiers mods;
  // Counted after a pending insert has been cancelled, so the insert cases expect 4, and only a
  // delete brings it to 3.
  int expectCount;
  TDataSetState expectState;
  std::size_t expectQuestions;
};

const RecordKeyCase kRecordKeys[] = {
    {"Ctrl+Delete asks and deletes", false, false, true, Qt::Key_Delete, Qt::ControlModifier, 3, dsBrowse, 1},
    {"Ctrl+Delete without confirmation", false, false, false, Qt::Key_Delete, Qt::ControlModifier, 3, dsBrowse, 0},
    {"empty KeyOptions: no delete", true, false, true, Qt::Key_Delete, Qt::ControlModifier, 4, dsBrowse, 0},
    {"empty KeyOptions: no insert", true, false, true, Qt::Key_Insert, Qt::NoModifier, 4, dsBrowse, 0},
    {"empty KeyOptions: Down at the end stays", true, false, true, Qt::Key_Down, Qt::NoModifier, 4, dsBrowse, 0},
    {"read-only grid: no delete", false, true, true, Qt::Key_Delete, Qt::ControlModifier, 4, dsBrowse, 0},
    {"read-only grid: Down at the end never appends", false, true, true, Qt::Key_Down, Qt::NoModifier, 4, dsBrowse, 0},
    {"Down at the end appends", false, false, true, Qt::Key_Down, Qt::NoModifier, 4, dsInsert, 0},
    {"Insert inserts", false, false, true, Qt::Key_Insert, Qt::NoModifier, 4, dsInsert, 0},
};

TEST_F(GridKeysTest, RecordKeys) {
  for (const auto& c : kRecordKeys) {
    SCOPED_TRACE(c.name);
    WritePeople(folder_, 4);
    Open(4);
    asked_.clear();
    if (c.emptyKeyOptions) grid_->SetKeyOptions({});
    grid_->SetReadOnly(c.readOnly);
    TdcDBGridOptions o = grid_->Options();
    if (!c.confirmDelete) o.Exclude(dgConfirmDelete);
    grid_->SetOptions(o);
    // The Down cases depend on starting at the last record; elsewhere the key would merely move
    // down.
    table_->Last();
    Key(c.key, c.mods);
    EXPECT_EQ(asked_.size(), c.expectQuestions);
    if (c.expectQuestions) {
      EXPECT_EQ(asked_[0], "Datensatz l\xF6schen?");
    }
    EXPECT_EQ(table_->State(), c.expectState);
    if (table_->State() == dsInsert) table_->Cancel();
    EXPECT_EQ(table_->RecordCount(), c.expectCount);
    form_.reset();
    source_.reset();
    table_.reset();
  }
}

TEST_F(GridKeysTest, ReadOnlyColumnFromTheTFlagRefusesEditing) {
  Open(3);
  grid_->SetUseTFields(false);
  grid_->SetSelected(kSelected);
  grid_->SelectColumn(2);
  ASSERT_EQ(grid_->SelectedField()->FieldName(), "City");
  Type("Z");
  EXPECT_EQ(table_->State(), dsBrowse);
  EXPECT_EQ(table_->FieldByName("City")->AsString(), "City1");
  // TabStops takes raw column numbers, which include the indicator column, so the data column has
  // to be converted first.
  EXPECT_FALSE(grid_->TabStops(grid_->DataToRawColumn(2)));
}

class WideLink : public TDataLink {};

TEST_F(GridKeysTest, LongJumpReportsRowAndTopRowAsAShortOne) {
  Open(200);
  // A second control with a larger window makes the data set scroll its
  // buffers by more rows than the grid shows.
  WideLink wide;
  wide.SetDataSource(source_.get());
  wide.SetBufferCount(80);
  int rowChanged = 0, topChanged = 0, cellChanged = 0;
  grid_->OnRowChanged = [&](TdcCustomDBGrid*) { ++rowChanged; };
  grid_->OnCellChanged = [&](TdcCustomDBGrid*) { ++cellChanged; };
  grid_->OnTopRowChanged = [&](TdcCustomDBGrid*) { ++topChanged; };
  const int visible = grid_->VisibleRowCount();
  // Makes sure that the jump of 60 exceeds the window, otherwise the test would only cover a short
  // scroll.
  ASSERT_LT(visible, 40);
  table_->MoveBy(60);
  EXPECT_EQ(Id(), 61);
  EXPECT_EQ(rowChanged, 1);
  EXPECT_EQ(cellChanged, 1);
  EXPECT_EQ(topChanged, 1);
  // A short scroll reports the same way.
  table_->MoveBy(-1);
  EXPECT_EQ(rowChanged, 2);
  wide.SetDataSource(nullptr);
}

TEST_F(GridKeysTest, NavigationKeys) {
  Open(50);
  const int visible = grid_->VisibleRowCount();
  ASSERT_GT(visible, 2);
  Key(Qt::Key_PageDown);
  // A page is as many records as there are visible rows: with 10 rows, record 1 leads to 11.
  EXPECT_EQ(Id(), 1 + visible);
  Key(Qt::Key_PageUp);
  EXPECT_EQ(Id(), 1);
  Key(Qt::Key_End);
  EXPECT_EQ(grid_->SelectedIndex(), 3);
  Key(Qt::Key_Home);
  EXPECT_EQ(grid_->SelectedIndex(), 0);
  Key(Qt::Key_Down, Qt::ControlModifier);
  // Ctrl+Down stops at the last visible row, not at the end of the table. After PageUp the window
  // starts at record 1 again, so the number of that record equals the count of visible rows.
  EXPECT_EQ(Id(), visible);
  Key(Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(Id(), 1);
  Key(Qt::Key_Right);
  EXPECT_EQ(grid_->SelectedIndex(), 1);
  Key(Qt::Key_F2);
  EXPECT_TRUE(grid_->InplaceEditor() && grid_->InplaceEditor()->isVisible());
}

TEST_F(GridKeysTest, AFailedWriteOnExitShowsTheErrorAndKeepsTheFocus) {
  Open(3);
  auto* other = new QLineEdit(form_.get());
  other->show();
  // Takes the current hook out and keeps it for the end; errors then go to the message box hook,
  // whose text the fixture logs in asked_.
  auto old = SetApplicationExceptionHook(nullptr);
  gui::InstallMessageBoxExceptionHook();
  grid_->SelectColumn(0);
  Type("x");  // an integer field takes no letters
  EXPECT_FALSE(grid_->InplaceEditor() && grid_->InplaceEditor()->Text() == "x");
  // All digits, so the editor takes it, but the value exceeds 2147483647, the largest signed
  // 32-bit integer. The error therefore comes only when leaving the grid makes it write the field.
  Type("99999999999");
  ASSERT_TRUE(grid_->InplaceEditor() && grid_->InplaceEditor()->isVisible());
  other->setFocus();
  // Runs the event queue a few times, so that work posted by the focus change is done before the
  // checks.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_NE(asked_[0].find("99999999999"), std::string::npos) << asked_[0];
  const QWidget* focus = QApplication::focusWidget();
  EXPECT_TRUE(focus == grid_ || grid_->isAncestorOf(focus));
  EXPECT_EQ(table_->FieldByName("ID")->AsInteger(), 1);
  SetApplicationExceptionHook(old);
}

TEST_F(GridKeysTest, MemoCellsShowTheirMarkOrText) {
  // Has to be written before Open, which reads the table from this folder. It defines two fields
  // and a single record.
  std::ofstream(folder_ + "People.tlk") << "ID:I:0::\r\nNote:C:0::\r\n~\r\n1,Erste Zeile,\r\n";
  Open(1);
  ASSERT_TRUE(grid_->GetColField(1)->IsBlob());
  EXPECT_EQ(Cell(1), "(Memo)");
  grid_->SetMemoAttributes({mSizeable, mWordWrap, mGridShow});
  EXPECT_EQ(Cell(1), "Erste Zeile");
  // No in-place editor on a memo cell: F2 opens the memo dialog.
  grid_->SelectColumn(1);
  std::string opened;
  bool closedCancel = true;
  grid_->OnMemoOpen = [&](TdcDBGrid*, TdcMemoDialog* d) { opened = d->Caption(); };
  grid_->OnMemoClose = [&](TdcDBGrid*, bool cancel) { closedCancel = cancel; };
  // The memo dialog is modal, so the F2 key below does not return until it closes. The timer is
  // set beforehand and fires inside the dialog's own event loop, where it enters the text and
  // presses OK.
  QTimer::singleShot(0, [] {
    auto* dlg = qobject_cast<TdcMemoDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    dlg->Memo()->setPlainText(QStringLiteral("Neu"));
    dlg->OKButton()->click();
  });
  Key(Qt::Key_F2);
  EXPECT_FALSE(grid_->InplaceEditor() && grid_->InplaceEditor()->isVisible());
  EXPECT_EQ(opened, "Note");
  EXPECT_FALSE(closedCancel);
  table_->CheckBrowseMode();
  EXPECT_EQ(table_->FieldByName("Note")->AsString(), "Neu");
}

}  // namespace
}  // namespace gridtest
