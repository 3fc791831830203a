// Clicks, column sizing and dragging, the record bar, the wheel,
// multi-selection, cell hints and a combo laid over a cell.

#include <QComboBox>
#include <QScreen>
#include <QFontMetrics>
#include <QScrollBar>
#include <QWheelEvent>

#include "controls/db_edit.h"
#include "controls/grid_hint_window.h"
#include "grid_fixture.h"

namespace gridtest {
namespace {

// Each entry holds field name, width in characters and title, parted by tabs. Entry i is shown in
// grid column i + 1, because grid column 0 comes before the first field: "Name" is entry 1 but
// column 2.
const std::vector<std::string> kSelected = {"ID\t4\tNr", "Name\t10\tName", "City\t10\tOrt", "Note\t10\tNotiz"};

class GridMouseTest : public GridFixture {
protected:
  // The viewport receives the mouse events, so the points passed to the helpers below are in its
  // coordinates, the same ones CellRect uses.
  QWidget* Port() { return grid_->viewport(); }
  void Press(QPoint p, Qt::KeyboardModifiers m = {}) { QTest::mousePress(Port(), Qt::LeftButton, m, p); }
  // The event names no button as its cause but reports the left one as held, which makes it a drag
  // step between Press and Release. sendEvent delivers it before returning, so a check can follow
  // at once.
  void Move(QPoint p) {
    QMouseEvent e(QEvent::MouseMove, p, Port()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Port(), &e);
  }
  void Release(QPoint p) { QTest::mouseRelease(Port(), Qt::LeftButton, {}, p); }
  // Events are processed after the click so that calls the grid has queued have run before the
  // caller checks anything.
  void Click(QPoint p, Qt::KeyboardModifiers m = {}) {
    QTest::mouseClick(Port(), Qt::LeftButton, m, p);
    QApplication::processEvents();
  }
};

TEST_F(GridMouseTest, DraggingAColumnBorderRewritesItsSelectedWidth) {
  Open(5);
  grid_->SetUseTFields(false);
  grid_->SetSelected(kSelected);
  int changed = -1;
  grid_->OnColWidthChanged = [&](TdcCustomDBGrid*, int col) { changed = col; };
  const QRect name = grid_->CellRect(2, 0);
  // QRect::right() is the last pixel inside the cell, so one more is the first pixel past it,
  // where the border is grabbed.
  const QPoint border(name.right() + 1, name.center().y());
  Press(border);
  Move(QPoint(name.left() + 100, border.y()));
  Release(QPoint(name.left() + 100, border.y()));
  const int z = QFontMetrics(grid_->font()).horizontalAdvance(QLatin1Char('0'));
  // The new width is rounded to whole characters after taking off 4 pixels that belong to no
  // character. With z = 7 this gives (100 + 0 - 4) / 7 = 13 characters, and the column becomes 13
  // * 7 + 4 = 95 pixels wide, not the 100 dragged to.
  const int chars = (100 + std::max(0, z / 2 - 3) - 4) / z;
  EXPECT_EQ(grid_->Selected()[1], "Name\t" + std::to_string(chars) + "\tName");
  // The handler gets the grid column, 2, while the same column is entry 1 in Selected().
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(grid_->ColWidths(2), chars * z + 4);
}

struct TitleDragCase {
  const char* name;
  int dx;
  int dy;
  bool moves;
};

const TitleDragCase kTitleDrags[] = {
    {"2 pixels right is a click", 2, 0, false},
    {"2 pixels down is a click", 0, 2, false},
    {"3 pixels right starts a drag", 3, 0, true},
    {"3 pixels down starts a drag", 0, 3, true},
};

// Each case presses on the "ID" title and moves by the case's offset. Below 3 pixels on both axes
// the release counts as a title click; from 3 pixels on either axis it is a drag, and then no
// click may be reported.
TEST_F(GridMouseTest, TitleDragMovesAColumnAndAShortOneClicks) {
  for (const auto& c : kTitleDrags) {
    SCOPED_TRACE(c.name);
    Open(5);
    grid_->SetUseTFields(false);
    grid_->SetSelected(kSelected);
    grid_->SetTitleButtons(true);
    std::vector<std::string> clicks;
    int movedFrom = -1, movedTo = -1;
    grid_->OnTitleButtonClick = [&](TdcCustomDBGrid*, const std::string& f) { clicks.push_back(f); };
    grid_->OnColumnMoved = [&](TdcCustomDBGrid*, int from, int to) {
      movedFrom = from;
      movedTo = to;
    };
    const QPoint start = CellCenter(1, 0);
    Press(start);
    const QPoint step = start + QPoint(c.dx, c.dy);
    Move(step);
    if (c.moves) {
      EXPECT_TRUE(grid_->Dragging());
      EXPECT_TRUE(grid_->DragTimer().isActive());
      EXPECT_EQ(grid_->DragTimer().interval(), 100);
      const QPoint target(CellCenter(3, 0).x(), start.y());
      Move(target);
      Release(target);
      EXPECT_TRUE(clicks.empty());
      // OnColumnMoved counts from 0 without the leading column: grid column 1 is reported as 0 and
      // grid column 3 as 2. The order becomes Name, City, ID, Note.
      EXPECT_EQ(movedFrom, 0);
      EXPECT_EQ(movedTo, 2);
      EXPECT_EQ(grid_->Selected()[2], "ID\t4\tNr");
      EXPECT_EQ(grid_->Selected()[0], "Name\t10\tName");
      EXPECT_EQ(grid_->GetColField(2)->FieldName(), "ID");
      EXPECT_FALSE(grid_->DragTimer().isActive());
    } else {
      Release(step);
      EXPECT_EQ(clicks, std::vector<std::string>{"ID"});
      EXPECT_EQ(movedFrom, -1);
    }
    // The handlers hold references to locals of this pass. Destroying the form deletes the grid
    // inside it before those locals go out of scope, and the next case starts with a fresh grid.
    form_.reset();
  }
}

TEST_F(GridMouseTest, DraggedTitleAutoScrollsOneColumnPerTick) {
  Open(5, 200, 160);
  grid_->SetUseTFields(false);
  grid_->SetSelected({"ID\t8\tNr", "Name\t12\tName", "City\t12\tOrt", "Note\t12\tNotiz"});
  ASSERT_EQ(grid_->LeftCol(), 1);
  const QPoint start = CellCenter(1, 0);
  Press(start);
  // 5 pixels are past the 3 pixel limit, so the title is being dragged before the pointer leaves
  // the viewport.
  Move(start + QPoint(5, 0));
  const QPoint outside(Port()->width() + 30, start.y());
  Move(outside);
  // The tick is called directly instead of waiting for the timer. No event loop runs between these
  // checks, so each step of LeftCol comes from exactly one call.
  grid_->DragTick();
  EXPECT_EQ(grid_->LeftCol(), 2);
  grid_->DragTick();
  EXPECT_EQ(grid_->LeftCol(), 3);
  // Moving left now scrolls back, one column per tick.
  Move(QPoint(0, start.y()));
  grid_->DragTick();
  EXPECT_EQ(grid_->LeftCol(), 2);
  Release(QPoint(0, start.y()));
  EXPECT_FALSE(grid_->Dragging());
}

// Counts the queued calls a widget receives.
class QueuedCallCounter : public QObject {
public:
  int calls = 0;
  // Qt delivers a queued call as a MetaCall event to its receiver. Returning false lets the event
  // go on to the grid, so counting does not change what the grid does.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MetaCall) ++calls;
    return false;
  }
};

TEST_F(GridMouseTest, AHiddenGridFollowsAWalkAndCatchesUpWhenShown) {
  Open(100);
  QueuedCallCounter queued;
  grid_->installEventFilter(&queued);
  form_->hide();
  // No events are processed during the walk, so whatever the grid queues stays pending until
  // processEvents below. 60 steps from record 1 end at 61.
  for (int i = 0; i < 60; ++i) table_->Next();
  EXPECT_EQ(Id(), 61);
  EXPECT_EQ(grid_->RecordBar().Pos, 1);  // nobody sees it: set when shown
  QApplication::processEvents();
  // Every scroll asked to place the cell control: it is placed once.
  EXPECT_EQ(queued.calls, 1);
  form_->show();
  QApplication::processEvents();
  EXPECT_EQ(grid_->RecordBar().Pos, 61);
  EXPECT_EQ(grid_->verticalScrollBar()->value(), 61);
  // The current row shows the current record.
  std::string shown;
  grid_->GetFieldText(0, shown);
  EXPECT_EQ(shown, "61");
  // ActiveRecord counts the rows of the data link from 0, so the title rows are taken off the grid
  // row before comparing.
  EXPECT_EQ(grid_->Row() - grid_->TitleOffset(), grid_->DataLink().ActiveRecord());
  // Shown, the bar follows every step again.
  table_->Next();
  EXPECT_EQ(grid_->RecordBar().Pos, 62);
  grid_->removeEventFilter(&queued);
}

TEST_F(GridMouseTest, RecordBarFollowsTheRecordAndMovesIt) {
  Open(100);
  const int page = grid_->VisibleRowCount();
  auto bar = grid_->RecordBar();
  EXPECT_EQ(bar.Min, 1);
  EXPECT_EQ(bar.Page, page);
  // The thumb covers a page, so the last position it can reach is Max - Page + 1. With a page of
  // 10, Max is 109 and that position is 100, the last record.
  EXPECT_EQ(bar.Max, 100 + page - 1);
  EXPECT_EQ(bar.Pos, 1);
  QScrollBar* qbar = grid_->verticalScrollBar();
  qbar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(Id(), 1 + page);
  EXPECT_EQ(grid_->RecordBar().Pos, 1 + page);
  qbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(Id(), 2 + page);
  qbar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(Id(), 100);
  EXPECT_EQ(grid_->RecordBar().Pos, 100);
  qbar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(Id(), 1);
  // The thumb, released at 50.
  qbar->setSliderDown(true);
  qbar->setSliderPosition(50);
  qbar->setSliderDown(false);
  EXPECT_EQ(Id(), 50);
  EXPECT_EQ(grid_->RecordBar().Pos, 50);
  EXPECT_EQ(qbar->value(), 50);
  // The wheel: down is the next record, up the prior one.
  const QPoint c = CellCenter(1, 1);
  // An angle delta of 120 is one notch of a common wheel, and a negative y turns it down. One
  // notch must move exactly one record.
  QWheelEvent down(c, Port()->mapToGlobal(c), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Port(), &down);
  EXPECT_EQ(Id(), 51);
  QWheelEvent up(c, Port()->mapToGlobal(c), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Port(), &up);
  EXPECT_EQ(Id(), 50);
}

TEST_F(GridMouseTest, ClickMovesToTheCellAndReportsOneCellChange) {
  Open(10);
  int cells = 0, rows = 0;
  grid_->OnCellChanged = [&](TdcCustomDBGrid*) { ++cells; };
  grid_->OnRowChanged = [&](TdcCustomDBGrid*) { ++rows; };
  // The click changes row and column together, yet OnCellChanged may fire only once. Grid column 3
  // is SelectedIndex 2.
  Click(CellCenter(3, 4));
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(grid_->SelectedIndex(), 2);
  EXPECT_EQ(cells, 1);
  EXPECT_EQ(rows, 1);
  // A second click on the current cell opens the editor.
  Click(CellCenter(3, 4));
  EXPECT_TRUE(grid_->InplaceEditor() && grid_->InplaceEditor()->isVisible());
}

struct SelectCase {
  const char* name;
  TdcMultiSelectOptions options;
  std::vector<std::pair<int, Qt::KeyboardModifiers>> clicks;  // record ids
  // The id of the record the handler refuses; 0 refuses none, as ids start at 1.
  int veto;
  std::vector<int> expected;
};

TEST_F(GridMouseTest, MultiSelection) {
  const SelectCase cases[] = {
      {"auto-unselect keeps the last click", {msoAutoUnselect}, {{3, {}}, {5, {}}}, 0, {5}},
      {"Ctrl toggles", {}, {{2, Qt::ControlModifier}, {4, Qt::ControlModifier}, {2, Qt::ControlModifier}}, 0, {4}},
      {"Shift selects a range from the anchor", {msoShiftSelect}, {{2, Qt::ControlModifier}, {6, Qt::ShiftModifier}},
       0, {2, 3, 4, 5, 6}},
      {"a vetoing handler keeps a record out", {msoShiftSelect},
       {{2, Qt::ControlModifier}, {6, Qt::ShiftModifier}}, 4, {2, 3, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(10);
    TdcDBGridOptions o = grid_->Options();
    o.Include(dgMultiSelect);
    grid_->SetOptions(o);
    grid_->SetMultiSelectOptions(c.options);
    grid_->OnMultiSelectRecord = [&](TdcDBGrid*, bool selecting, bool& accept) {
      // The handler is asked while the dataset stands on the record in question, so Id() tells
      // which one it is. Only selecting is refused, never unselecting.
      if (selecting && Id() == c.veto) accept = false;
    };
    // The id doubles as the grid row: the records are in id order from 1, and row 0 is the title.
    for (const auto& [id, mods] : c.clicks) Click(CellCenter(1, id), mods);
    std::vector<int> selected;
    // Locate moves through the records without a click, so reading the selection leaves it as it
    // was. The ids are collected in ascending order, as expected lists them.
    for (int id = 1; id <= 10; ++id) {
      ASSERT_TRUE(table_->Locate("ID", Variant(id), {}));
      if (grid_->IsCurrentRecordSelected()) selected.push_back(id);
    }
    EXPECT_EQ(selected, c.expected);
    form_.reset();
  }
}

TEST_F(GridMouseTest, CellHintShowsTheWholeTextAndHidesAfterItsTicks) {
  // The table is written with the long note before Open, so that the grid shows that text.
  WritePeople(folder_, 5, "A rather long note that never fits into its narrow cell");
  Open(5);
  TdcDBGridOptions o = grid_->Options();
  o.Include(dgShowCellHint);
  grid_->SetOptions(o);
  grid_->SetUseTFields(false);
  grid_->SetSelected({"ID\t4\tNr", "Name\t10\tName", "City\t10\tOrt", "Note\t6\tNotiz"});
  // A short text that fits: no hint.
  Move(CellCenter(2, 2));
  EXPECT_EQ(grid_->HintWindow(), nullptr);
  Move(CellCenter(4, 2));
  ASSERT_NE(grid_->HintWindow(), nullptr);
  EXPECT_TRUE(grid_->HintWindow()->isVisible());
  EXPECT_EQ(grid_->HintWindow()->Text(), "A rather long note that never fits into its narrow cell");
  EXPECT_EQ(grid_->HintTimer().interval(), 250);
  // 2500 ms hide pause / 250 ms = 10 ticks, at least 16: gone at the 17th.
  for (int i = 0; i < 16; ++i) grid_->HintTick();
  ASSERT_NE(grid_->HintWindow(), nullptr);
  grid_->HintTick();
  EXPECT_EQ(grid_->HintWindow(), nullptr);
  // Leaving the cell hides it at the next tick.
  Move(CellCenter(3, 3));
  Move(CellCenter(4, 2));
  ASSERT_NE(grid_->HintWindow(), nullptr);
  // The check follows the move directly, with no HintTick call in between.
  Move(CellCenter(4, 3));
  EXPECT_EQ(grid_->HintWindow(), nullptr);
}

TEST_F(GridMouseTest, ComboCellIsEditedByTheFormsComboLaidOverIt) {
  Open(5);
  auto* combo = new QComboBox(form_.get());
  combo->setObjectName(QStringLiteral("cbCity"));
  combo->addItems({QStringLiteral("City1"), QStringLiteral("Berlin"), QStringLiteral("Wien")});
  grid_->SetControlType({"City;Combo;cbCity"});
  // The control type was set after Open, so the data source is taken off and put back before the
  // cell is checked.
  grid_->SetDataSource(nullptr);
  grid_->SetDataSource(source_.get());
  grid_->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(grid_->HasCellControl(3, 1));
  grid_->SelectColumn(2);
  QApplication::processEvents();
  ASSERT_EQ(grid_->CurrentCellControl(), combo);
  EXPECT_TRUE(combo->isVisible());
  EXPECT_EQ(combo->parentWidget(), grid_);
  // CellRect is relative to the viewport, but the combo is now a child of the grid, so the
  // viewport's offset within the grid is added.
  EXPECT_EQ(combo->geometry(), grid_->CellRect(3, 1).translated(Port()->geometry().topLeft()));
  EXPECT_EQ(combo->currentText(), QStringLiteral("City1"));
  combo->setCurrentIndex(1);
  // Setting the index from code does not emit textActivated, which Qt keeps for a user's choice,
  // so the test emits it to make the grid take the text over.
  Q_EMIT combo->textActivated(combo->currentText());
  EXPECT_EQ(table_->State(), dsEdit);
  // Moving to the next record stores the edit; the test then goes back to record 1 to read the
  // stored value.
  Key(Qt::Key_Down);
  ASSERT_TRUE(table_->Locate("ID", Variant(1), {}));
  EXPECT_EQ(table_->FieldByName("City")->AsString(), "Berlin");
  // The editor never shows on such a cell.
  grid_->SetEditorMode(true);
  EXPECT_FALSE(grid_->InplaceEditor() && grid_->InplaceEditor()->isVisible());
}

TEST_F(GridMouseTest, DataAwareEditOfTheFormIsBoundToTheCell) {
  Open(5);
  auto* edit = new TdcDBEdit(form_.get());
  edit->setObjectName(QStringLiteral("edName"));
  grid_->SetControlType({"Name;CustomEdit;edName", "City;CustomEdit;noSuchControl"});
  grid_->SetDataSource(nullptr);
  grid_->SetDataSource(source_.get());
  grid_->setFocus();
  // A name that finds no control leaves a text column.
  EXPECT_FALSE(grid_->HasCellControl(3, 1));
  grid_->SelectColumn(1);
  QApplication::processEvents();
  ASSERT_EQ(grid_->CurrentCellControl(), edit);
  EXPECT_EQ(edit->parentWidget(), grid_);
  // The test never gives the edit a field or data source: the grid binds it when it places it on
  // the cell.
  EXPECT_EQ(edit->Field(), table_->FieldByName("Name"));
  EXPECT_TRUE(edit->isVisible());
  // Leaving the column hides it again.
  grid_->SelectColumn(2);
  QApplication::processEvents();
  EXPECT_FALSE(edit->isVisible());
}

TEST_F(GridMouseTest, ScrolledRowsOnScreenMatchAFreshPaint) {
  Open(200);
  // Walk down past the visible rows and back: the rows the grid scrolled on
  // screen must equal what a full repaint draws.
  for (int i = 0; i < 40; ++i) {
    Key(Qt::Key_Down);
    // The short wait lets each step be painted on its own. Without it several steps could merge
    // into one repaint and the scrolled rows would not be tested.
    QTest::qWait(1);
  }
  for (int i = 0; i < 5; ++i) {
    Key(Qt::Key_Up);
    QTest::qWait(1);
  }
  QApplication::processEvents();
  // grabWindow takes its offset in the form's coordinates, so the viewport's corner is mapped to
  // the form.
  const QPoint origin = grid_->viewport()->mapTo(form_.get(), QPoint(0, 0));
  const QSize size = grid_->viewport()->size();
  QScreen* screen = form_->screen();
  const QImage onScreen =
      screen->grabWindow(form_->winId(), origin.x(), origin.y(), size.width(), size.height()).toImage();
  // grab() makes the widget draw itself anew, whereas grabWindow above reads the pixels already on
  // screen.
  const QImage fresh = grid_->viewport()->grab().toImage();
  // The loop runs over the size of one image and reads both, so they must be equally large.
  ASSERT_EQ(onScreen.size(), fresh.size());
  int differing = 0;
  for (int y = 0; y < fresh.height(); ++y)
    for (int x = 0; x < fresh.width(); ++x) differing += onScreen.pixel(x, y) != fresh.pixel(x, y);
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace gridtest
