// Keys, clicks, column dragging, the record bar, the wheel, leaving the
// grid and cell hints of TdcCustomDBGrid.

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "controls/custom_db_grid.h"
#include "controls/grid_data_link.h"
#include "controls/grid_hint_window.h"
#include "controls/grid_messages.h"
#include "platform/data/data_source.h"
#include "platform/gui/event_guard.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/text.h"

namespace {
constexpr const char* kDeleteRecord = "Datensatz l\xF6schen?";
}

// ---------------------------------------------------------------- moving

void TdcCustomDBGrid::MoveBy(int distance) {
  if (TDataSet* ds = DataSet()) ds->MoveBy(distance);
}

bool TdcCustomDBGrid::InsertStateAtEndUnchanged() const {
  TDataSet* ds = DataSet();
  return ds && ds->State() == dsInsert && !ds->Modified() && !dataLink_->Modified() && ds->Eof();
}

void TdcCustomDBGrid::PriorRow() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  if (InsertStateAtEndUnchanged()) {
    ds->Cancel();
  } else if (ds->Bof() && dataLink_->ActiveRecord() > 0) {
    dataLink_->SetActiveRecord(dataLink_->ActiveRecord() - 1);
    UpdateActive();
    InvalidateGrid();
    CheckRecordChanged();
  } else {
    ds->Prior();
  }
}

void TdcCustomDBGrid::NextRow(bool append) {
  TDataSet* ds = DataSet();
  if (!ds) return;
  if (ds->State() == dsInsert && !ds->Modified() && !dataLink_->Modified()) {
    if (!ds->Eof()) ds->Cancel();
    return;
  }
  if (ds->Eof() && dataLink_->ActiveRecord() < dataLink_->RecordCount() - 1 && ds->State() != dsInsert) {
    dataLink_->SetActiveRecord(dataLink_->ActiveRecord() + 1);
    UpdateActive();
    InvalidateGrid();
    CheckRecordChanged();
  } else {
    ds->Next();
  }
  // A read-only grid never appends: ReadOnly means no inserting through it.
  if (append && ds->Eof() && ds->CanModify() && options_.Contains(dgEditing) &&
      keyOptions_.Contains(dgAllowInsert) && !readOnly_) {
    HideCellControl();
    ds->Append();
  }
}

void TdcCustomDBGrid::SelectColumn(int dataCol) { SelectColumnInternal(dataCol, true); }

void TdcCustomDBGrid::SelectColumnInternal(int dataCol, bool showEditorAllowed) {
  (void)showEditorAllowed;
  dataLink_->UpdateRecord();
  const int firstData = TCustomGrid::FixedCols() - indicatorOffset_;
  dataCol = std::clamp(dataCol, std::max(firstData, 0), std::max(ColCount() - 1 - indicatorOffset_, 0));
  if (dataCol == SelectedIndex()) return;
  if (!inColExit_) {
    inColExit_ = true;
    const int before = Col();
    struct Done {
      bool& f;
      ~Done() { f = false; }
    } done{inColExit_};
    DoColExit();
    if (Col() != before) return;
  }
  HideEditor();
  MoveColRow(DataToRawColumn(dataCol), Row(), true);
  DoColEnter();
}

void TdcCustomDBGrid::Tab(bool forward) {
  if (!dataLink_->Active()) return;
  const int start = Col();
  int c = start;
  for (;;) {
    if (forward) {
      ++c;
      if (c >= ColCount()) {
        HideCellControl();
        if (options_.Contains(dgTabExitsOnLastCol)) {
          QWidget::focusNextPrevChild(true);
          return;
        }
        // The row move is under way while the mark is held; it ends with it.
        rowChangePending_ = true;
        try {
          NextRow(true);
        } catch (...) {
          rowChangePending_ = false;
          throw;
        }
        rowChangePending_ = false;
        c = TCustomGrid::FixedCols();
        if (c == start) {
          if (options_.Contains(dgAlwaysShowEditor) && CanEditShow()) ShowEditor();
          return;
        }
      }
    } else {
      --c;
      if (c < TCustomGrid::FixedCols()) {
        HideCellControl();
        if (options_.Contains(dgTabExitsOnLastCol)) {
          QWidget::focusNextPrevChild(false);
          return;
        }
        const bool mark = start != ColCount() - 1 && TabStops(ColCount() - 1);
        if (mark) rowChangePending_ = true;
        try {
          PriorRow();
        } catch (...) {
          rowChangePending_ = false;
          throw;
        }
        rowChangePending_ = false;
        c = ColCount() - 1;
        if (c == start) return;
      }
    }
    if (c == start) return;
    if (TabStops(c)) {
      SelectColumn(RawToDataColumn(c));
      return;
    }
  }
}

void TdcCustomDBGrid::DeleteRecord() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  if (keyOptions_.Contains(dgAllowDelete) && !readOnly_ && ds->CanModify() && options_.Contains(dgEditing) &&
      !(ds->Bof() && ds->Eof() && ds->State() == dsBrowse)) {
    if (!options_.Contains(dgConfirmDelete) || gridmsg::ConfirmOkCancel(kDeleteRecord)) {
      ds->Delete();
      HideEditor();
    }
  }
}

// ---------------------------------------------------------------- keys

bool TdcCustomDBGrid::focusNextPrevChild(bool next) {
  // Tab moves between columns; the focus moves on only by the grid's rules.
  if (options_.Contains(dgTabs)) return false;
  return TCustomGrid::focusNextPrevChild(next);
}

void TdcCustomDBGrid::keyPressEvent(QKeyEvent* event) {
  if (ForwardedKey(event)) {
    // A key the editor handed on and the grid left: pass it further up.
    event->ignore();
    return;
  }
  gui::GuardedCall([&] { TCustomGrid::keyPressEvent(event); });
}

bool TdcCustomDBGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == InplaceEditor()) {
    // Leaving the editor for another control writes the cell before that
    // control acts (a button's click comes after the focus moved).
    if (event->type() == QEvent::FocusOut) EditorFocusLost();
  }
  return TCustomGrid::eventFilter(watched, event);
}

void TdcCustomDBGrid::KeyDown(int& key, Qt::KeyboardModifiers shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
  if (key == 0) return;
  TDataSet* ds = DataSet();
  if (!dataLink_->Active() || !ds) return;
  const bool ctrl = shift & Qt::ControlModifier;
  const bool rowSelect = options_.Contains(dgRowSelect);
  const int firstData = TCustomGrid::FixedCols() - indicatorOffset_;
  if (ctrl) {
    switch (key) {
      case Qt::Key_Up:
      case Qt::Key_PageUp: MoveBy(-dataLink_->ActiveRecord()); break;
      case Qt::Key_Down:
      case Qt::Key_PageDown: MoveBy(dataLink_->BufferCount() - dataLink_->ActiveRecord() - 1); break;
      case Qt::Key_Home: ds->First(); break;
      case Qt::Key_End: ds->Last(); break;
      case Qt::Key_Left: SelectColumn(firstData); break;
      case Qt::Key_Right: SelectColumn(ds->FieldCount() - 1); break;
      case Qt::Key_Delete: DeleteRecord(); break;
      default: AfterNavigationKey(key, shift); return;
    }
    key = 0;
    return;
  }
  switch (key) {
    case Qt::Key_Tab:
      if (shift & Qt::AltModifier) return;
      Tab(!(shift & Qt::ShiftModifier));
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!keyOptions_.Contains(dgEnterToTab)) {
        // A visible cell control (combo, rich text) takes Enter as it takes F2.
        AfterNavigationKey(key, shift);
        return;
      }
      Tab(!(shift & Qt::ShiftModifier));
      break;
    case Qt::Key_Escape: {
      // Esc belongs to the grid only while there is something to reset;
      // otherwise it goes on to the form (its cancel button).
      const TDataSetState s = ds->State();
      if (!dataLink_->Modified() && s != dsEdit && s != dsInsert) {
        if (!options_.Contains(dgAlwaysShowEditor)) HideEditor();
        return;
      }
      dataLink_->Reset();
      if (!options_.Contains(dgAlwaysShowEditor)) HideEditor();
      break;
    }
    case Qt::Key_PageUp: MoveBy(-VisibleRowCount()); break;
    case Qt::Key_PageDown: MoveBy(VisibleRowCount()); break;
    case Qt::Key_Home:
      if (ds->FieldCount() == 1 || rowSelect) ds->First();
      else SelectColumn(firstData);
      break;
    case Qt::Key_End:
      if (ds->FieldCount() == 1 || rowSelect) ds->Last();
      else SelectColumn(ds->FieldCount() - 1);
      break;
    case Qt::Key_Left:
      if (rowSelect) MoveBy(-1);
      else SelectColumn(SelectedIndex() - 1);
      break;
    case Qt::Key_Right:
      if (rowSelect) MoveBy(1);
      else SelectColumn(SelectedIndex() + 1);
      break;
    case Qt::Key_Up: PriorRow(); break;
    case Qt::Key_Down: NextRow(true); break;
    case Qt::Key_Insert:
      if (!readOnly_ && options_.Contains(dgEditing) && keyOptions_.Contains(dgAllowInsert) && ds->CanModify())
        ds->Insert();
      break;
    case Qt::Key_F2: {
      TField* f = SelectedField();
      if (f && !f->IsBlob() && !HasCellControl(Col(), Row())) SetEditorMode(true);
      else AfterNavigationKey(key, shift);
      break;
    }
    default:
      AfterNavigationKey(key, shift);
      return;
  }
  key = 0;
}

void TdcCustomDBGrid::KeyPress(char& key) {
  if (CellCharHandled(key)) {
    key = 0;
    return;
  }
  if (key == '\r') {
    if (keyOptions_.Contains(dgEnterToTab)) {
      key = 0;
      return;
    }
    if (!options_.Contains(dgAlwaysShowEditor)) dataLink_->UpdateRecord();
    TCustomGrid::KeyPress(key);
    if (!CanEditShow()) SetEditorMode(false);
    key = 0;
    return;
  }
}

// ---------------------------------------------------------------- record bar and wheel

void TdcCustomDBGrid::UpdateVertScrollBar() {
  TDataSet* ds = DataSet();
  if (!showVertScrollBar_ || !dataLink_->Active() || !ds) return;
  TScrollInfo info;
  if (ds->IsSequenced()) {
    ds->UpdateCursorPos();
    info.Min = 1;
    info.Page = std::max(1, VisibleRowCount());
    info.Max = ds->RecordCount() + info.Page - 1;
    info.Pos = ds->State() == dsInsert ? 0 : ds->RecNo();
  } else {
    info.Min = 0;
    info.Max = 4;
    info.Page = 0;
    info.Pos = ds->Bof() ? 0 : ds->Eof() ? 4 : 2;
  }
  if (info.Max - info.Min <= 1) {
    info.Page = 1000;
    info.Max = 1001;
    info.Min = 1;
  }
  if (info.Min == recordBar_.Min && info.Max == recordBar_.Max && info.Page == recordBar_.Page &&
      info.Pos == recordBar_.Pos)
    return;
  recordBar_ = info;
  QScrollBar* bar = verticalScrollBar();
  const QSignalBlocker block(bar);
  const int qmax = info.Page > 0 ? std::max(info.Min, info.Max - info.Page + 1) : info.Max;
  bar->setRange(info.Min, qmax);
  bar->setPageStep(std::max(info.Page, 1));
  bar->setSingleStep(1);
  bar->setValue(std::clamp(info.Pos, info.Min, qmax));
}

void TdcCustomDBGrid::VertScrollAction(int action) {
  setFocus();
  if (!dataLink_->Active() || !DataSet()) return;
  GuardedCall([&] {
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: PriorRow(); break;
      case QAbstractSlider::SliderSingleStepAdd: NextRow(false); break;
      case QAbstractSlider::SliderPageStepSub: MoveBy(-VisibleRowCount()); break;
      case QAbstractSlider::SliderPageStepAdd: MoveBy(VisibleRowCount()); break;
      case QAbstractSlider::SliderToMinimum: DataSet()->First(); break;
      case QAbstractSlider::SliderToMaximum: DataSet()->Last(); break;
      default: break;
    }
  });
  recordBar_ = {};
  UpdateVertScrollBar();
}

void TdcCustomDBGrid::VertThumbPosition(int pos) {
  setFocus();
  TDataSet* ds = DataSet();
  if (!dataLink_->Active() || !ds) return;
  GuardedCall([&] {
    if (ds->IsSequenced()) {
      ds->CheckBrowseMode();
      if (pos <= 1) ds->First();
      else if (pos >= ds->RecordCount()) ds->Last();
      else ds->SetRecNo(pos);
    } else {
      switch (pos) {
        case 0: ds->First(); break;
        case 1: MoveBy(-VisibleRowCount()); break;
        case 3: MoveBy(VisibleRowCount()); break;
        case 4: ds->Last(); break;
        default: break;
      }
    }
  });
  recordBar_ = {};
  UpdateVertScrollBar();
}

void TdcCustomDBGrid::wheelEvent(QWheelEvent* event) {
  event->accept();
  TDataSet* ds = DataSet();
  if (!dataLink_->Active() || !ds) return;
  const int dy = event->angleDelta().y();
  GuardedCall([&] {
    if (dy < 0) ds->Next();
    else if (dy > 0) ds->Prior();
  });
}

// ---------------------------------------------------------------- focus

void TdcCustomDBGrid::focusInEvent(QFocusEvent* event) {
  TCustomGrid::focusInEvent(event);
  EnterGrid();
  InvalidateRow(Row());
}

void TdcCustomDBGrid::focusOutEvent(QFocusEvent* event) {
  TCustomGrid::focusOutEvent(event);
  QWidget* now = QApplication::focusWidget();
  InvalidateRow(Row());
  if (now && (now == this || isAncestorOf(now))) return;
  if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) return;
  // A failed write keeps the grid focused and shows the error.
  gui::GuardedCallFocusStays(this, [this] { ExitGrid(); });
}

void TdcCustomDBGrid::EditorFocusLost() {
  QWidget* now = QApplication::focusWidget();
  if (!now || now == this || isAncestorOf(now)) return;
  if (!isActiveWindow()) return;
  gui::GuardedCallFocusStays(this, [this] { ExitGrid(); });
}

void TdcCustomDBGrid::ExitGrid() {
  TDataSet* ds = DataSet();
  if (!dataLink_->Active() || !ds) return;
  if (options_.Contains(dgCancelOnExit) && ds->State() == dsInsert && !ds->Modified() && !dataLink_->Modified() &&
      CanCancelOnExit())
    ds->Cancel();
  else
    dataLink_->UpdateRecord();
}

// ---------------------------------------------------------------- mouse

int TdcCustomDBGrid::TitleCellOffset() const { return titleOffset_; }

void TdcCustomDBGrid::mousePressEvent(QMouseEvent* event) {
  HideCellHint();
  if (!hasFocus() && focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  const QPoint p = event->position().toPoint();
  const Qt::MouseButton button = event->button();
  const Qt::KeyboardModifiers mods = event->modifiers();
  GuardedCall([&] {
    // Column border: the platform grid sizes the column.
    if (button == Qt::LeftButton && SizingColumnAt(p) >= 0) {
      int c = -1, r = -1;
      MouseToCell(QPoint(p.x() - 8, p.y()), c, r);
      sizingColumn_ = c;
      dataLink_->UpdateRecord();
      TCustomGrid::mousePressEvent(event);
      if (OnMouseDown) OnMouseDown(this, button, mods, p.x(), p.y());
      return;
    }
    int col = -1, row = -1;
    if (!MouseToCell(p, col, row)) {
      if (OnMouseDown) OnMouseDown(this, button, mods, p.x(), p.y());
      return;
    }
    if (row < titleOffset_) {
      if (titleButtons_ && button == Qt::LeftButton) {
        titlePressedCol_ = col;
        titlePressedRow_ = row;
        InvalidateCell(col, row);
      }
      if (options_.Contains(dgColumnResize)) {
        if (col >= TCustomGrid::FixedCols()) {
          if (button == Qt::LeftButton) {
            mouseDownOnTitle_ = true;
            dragStart_ = p;
            dragCol_ = col;
            columnDragged_ = false;
          }
          return;
        }
        if (OnMouseDown) OnMouseDown(this, button, mods, p.x(), p.y());
      }
    } else if (dataLink_->Active()) {
      if (col == Col() && row == Row() && !HasCellControl(col, row) && !IsMemoCell(col, row) &&
          button == Qt::LeftButton && col >= TCustomGrid::FixedCols())
        ShowEditor();
      const int oldCol = Col(), oldRow = Row();
      holdCellChange_ = true;
      cellChangedHeld_ = false;
      struct Release {
        bool& f;
        ~Release() { f = false; }
      } release{holdCellChange_};
      if (!options_.Contains(dgRowSelect) && col >= TCustomGrid::FixedCols()) {
        rowChangePending_ = row != Row();
        struct Clear {
          bool& f;
          ~Clear() { f = false; }
        } clear{rowChangePending_};
        SelectColumn(RawToDataColumn(col));
      }
      if (row != Row()) MoveBy(row - Row());
      holdCellChange_ = false;
      if ((Col() != oldCol || Row() != oldRow) && OnCellChanged) OnCellChanged(this);
      CellMouseDown(button, mods, col, row, false);
      MultiSelectClick(button, mods, false);
    }
    if (OnMouseDown) OnMouseDown(this, button, mods, p.x(), p.y());
  });
}

void TdcCustomDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  int col = -1, row = -1;
  if (event->button() != Qt::LeftButton) return;
  GuardedCall([&] {
    if (MouseToCell(p, col, row) && row >= titleOffset_ && dataLink_->Active()) {
      if (OnDblClick) OnDblClick(this);
      CellMouseDown(event->button(), event->modifiers(), col, row, true);
      MultiSelectClick(event->button(), event->modifiers(), true);
    } else if (OnDblClick) {
      OnDblClick(this);
    }
  });
}

void TdcCustomDBGrid::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  lastMouse_ = p;
  mouseInside_ = viewport()->rect().contains(p);
  if (mouseDownOnTitle_ && (event->buttons() & Qt::LeftButton)) {
    if (!dragging_) {
      if (std::abs(p.x() - dragStart_.x()) <= 2 && std::abs(p.y() - dragStart_.y()) <= 2) return;
      StartColumnDrag(dragCol_, p);
    }
    const QRect old = dragRect_;
    dragDirection_ = p.x() > dragLastX_ ? 1 : 2;
    dragLastX_ = p.x();
    dragRect_.moveTopLeft(QPoint(p.x() - dragOffset_, dragVertOffset_));
    viewport()->update(old.united(dragRect_));
    return;
  }
  TCustomGrid::mouseMoveEvent(event);
  if (options_.Contains(dgShowCellHint)) gui::GuardedCall([&] { CheckCellHint(p); });
}

void TdcCustomDBGrid::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (Sizing()) {
    TCustomGrid::mouseReleaseEvent(event);
    if (OnColWidthChanged) OnColWidthChanged(this, sizingColumn_);
    sizingColumn_ = -1;
    return;
  }
  GuardedCall([&] {
    if (dragging_) {
      EndColumnDrag(p, true);
    } else if (titlePressedCol_ >= 0) {
      const int pc = titlePressedCol_;
      titlePressedCol_ = titlePressedRow_ = -1;
      InvalidateCell(pc, 0);
      int col = -1, row = -1;
      if (!columnDragged_ && viewport()->rect().contains(p) && MouseToCell(p, col, row) && col == pc &&
          row < titleOffset_) {
        TField* f = GetColField(RawToDataColumn(col));
        DoTitleButtonClick(f ? f->FieldName() : std::string());
      }
    }
    mouseDownOnTitle_ = false;
    columnDragged_ = false;
  });
}

void TdcCustomDBGrid::StartColumnDrag(int col, QPoint p) {
  dragging_ = true;
  columnDragged_ = true;
  const QRect cell = CellRect(col, 0);
  const int visible = std::max(0, std::min(cell.right(), viewport()->width() - 1) - cell.left() + 1);
  int width = std::max(visible, ColWidths(col));
  int limit = viewport()->width() - 10 - (options_.Contains(dgIndicator) ? indicatorWidth_ + 2 : 0);
  width = std::max(1, std::min(width, limit));
  const QRect pic(0, 0, width, RowHeights(0));
  dragPicture_ = std::make_unique<QPixmap>(pic.size());
  {
    QPainter painter(dragPicture_.get());
    DrawTitleCell(painter, col, pic, true);
    painter.setPen(Qt::black);
    painter.drawLine(pic.topRight(), pic.bottomRight());
    painter.drawLine(pic.bottomLeft(), pic.bottomRight());
  }
  dragOffset_ = dragStart_.x() - cell.left();
  dragLastX_ = p.x();
  dragDirection_ = 0;
  dragRect_ = QRect(QPoint(p.x() - dragOffset_, dragVertOffset_), pic.size());
  dragRightLimit_ = viewport()->width();
  viewport()->grabMouse();
  dragTimer_.start();
}

void TdcCustomDBGrid::DragTick() {
  if (!dragging_ || !dragPicture_) return;
  bool scrolled = false;
  if (dragDirection_ == 1 && dragRect_.right() > dragRightLimit_) {
    if (LeftCol() < MaxLeftCol()) {
      SetLeftCol(LeftCol() + 1);
      scrolled = true;
    }
  } else if (dragDirection_ == 2 && dragRect_.left() < FixedWidth()) {
    if (LeftCol() > TCustomGrid::FixedCols()) {
      SetLeftCol(LeftCol() - 1);
      scrolled = true;
    }
  }
  if (scrolled) {
    dragRect_.moveLeft(lastMouse_.x() - dragOffset_);
    InvalidateGrid();
  }
}

void TdcCustomDBGrid::EndColumnDrag(QPoint p, bool dispatchRelease) {
  (void)dispatchRelease;
  dragTimer_.stop();
  viewport()->update(dragRect_);
  dragPicture_.reset();
  dragRect_ = {};
  dragging_ = false;
  viewport()->releaseMouse();
  int col = -1, row = -1;
  MouseToCell(QPoint(p.x(), std::max(0, std::min(p.y(), viewport()->height() - 1))), col, row);
  const int last = ColCount() - 1;
  if (col < 0) col = (p.x() >= GridWidth() && CellRect(last, 0).isValid()) ? last : (p.x() < 0 ? TCustomGrid::FixedCols() : last);
  col = std::clamp(col, TCustomGrid::FixedCols(), last);
  const int from = dragCol_;
  const int pressed = titlePressedCol_;
  titlePressedCol_ = titlePressedRow_ = -1;
  if (pressed >= 0) InvalidateCell(pressed, 0);
  if (col == from) InvalidateCell(from, 0);
  else MoveColumn(from, col);
}

void TdcCustomDBGrid::ColWidthsChanged() {
  if (!dataLink_->Active() || layoutLock_ > 0) return;
  const int z = QFontMetrics(font()).horizontalAdvance(QLatin1Char('0'));
  if (z <= 0) return;
  for (int dc = 0; dc < ColCount() - indicatorOffset_; ++dc) {
    const int px = ColWidths(DataToRawColumn(dc));
    const int chars = (px + std::max(0, z / 2 - 3) - 4) / z;
    if (useTFields_) {
      if (TField* f = GetColField(dc)) f->SetDisplayWidth(chars);
    } else if (dc < static_cast<int>(selected_.size())) {
      auto e = TdcSelectedEntry::Parse(selected_[static_cast<std::size_t>(dc)]);
      e.width = chars;
      selected_[static_cast<std::size_t>(dc)] = e.Format();
    }
  }
  LayoutColumns();
}

void TdcCustomDBGrid::ColumnMoved(int from, int to) {
  HideCellControl();
  const int fd = RawToDataColumn(from), td = RawToDataColumn(to);
  if (!useTFields_) {
    if (fd >= 0 && td >= 0 && fd < static_cast<int>(selected_.size()) && td < static_cast<int>(selected_.size())) {
      const std::string e = selected_[static_cast<std::size_t>(fd)];
      selected_.erase(selected_.begin() + fd);
      selected_.insert(selected_.begin() + td, e);
    }
    LayoutColumns();
  } else {
    TField* moved = GetColField(fd);
    TField* target = GetColField(td);
    if (moved && target) moved->SetIndex(target->Index());
  }
  RepaintFooter();
  if (OnColumnMoved) OnColumnMoved(this, fd, td);
}

void TdcCustomDBGrid::TopLeftChanged() {
  HideCellHint();
  RepaintFooter();
  if (options_.Contains(dgRowSelect) && TopRow() != FixedRows()) SetTopRow(FixedRows());
  if (OnLeftColChanged) OnLeftColChanged(this, LeftCol());
}

bool TdcCustomDBGrid::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Leave) mouseInside_ = false;
  if (event->type() == QEvent::Enter) mouseInside_ = true;
  return TCustomGrid::viewportEvent(event);
}

// ---------------------------------------------------------------- cell hints

void TdcCustomDBGrid::HideCellHint() {
  hintTimer_.stop();
  hintTicks_ = 0;
  if (hintWindow_) {
    hintWindow_->hide();
    hintWindow_.reset();
  }
}

TdcGridHintWindow* TdcCustomDBGrid::CreateCellHintWindow(TField* field) {
  (void)field;
  hintWindow_ = std::make_unique<TdcGridHintWindow>(this);
  hintWindow_->setFont(font());
  return hintWindow_.get();
}

void TdcCustomDBGrid::CheckCellHint(QPoint p) {
  int col = -1, row = -1;
  MouseToCell(p, col, row);
  if (col == hintCol_ && row == hintRow_) return;
  HideCellHint();
  hintCol_ = col;
  hintRow_ = row;
  if (col < 0 || row < titleOffset_ || col < indicatorOffset_ || !dataLink_->Active()) return;
  const int dataRow = row - titleOffset_;
  if (dataRow >= dataLink_->RecordCount()) return;
  if (col == Col() && row == Row() && ((InplaceEditor() && InplaceEditor()->isVisible()) || HasCellControl(col, row)))
    return;
  const int dataCol = RawToDataColumn(col);
  TField* field = GetColField(dataCol);
  if (!field) return;
  std::string text;
  {
    const int saved = dataLink_->ActiveRecord();
    dataLink_->SetActiveRecord(dataRow);
    struct Restore {
      TdcGridDataLink& l;
      int r;
      ~Restore() { l.SetActiveRecord(r); }
    } restore{*dataLink_, saved};
    if (field->IsBlob() && !(field->DataType() == ftMemo || field->DataType() == ftFmtMemo)) return;
    GetFieldText(dataCol, text);
  }
  if (text.empty()) return;
  const QRect cell = CellRect(col, row);
  const QFontMetrics fm(font());
  const bool wrap = options_.Contains(dgWordWrap);
  const QString q = text::Cp1252ToQString(text);
  QRect need = fm.boundingRect(QRect(0, 0, std::max(1, cell.width() - 4), 100000),
                               Qt::AlignLeft | Qt::TextExpandTabs | (wrap ? Qt::TextWordWrap : 0), q);
  if (need.height() <= cell.height() && need.width() < cell.width() - 1) return;
  TdcGridHintWindow* hint = CreateCellHintWindow(field);
  hintTimer_.start();
  hint->SetAlignment(CellAlignment(dataCol, field));
  bool wordWrap = wrap;
  int maxHeight = cell.height() - 2;
  const int screenWidth = screen() ? screen()->geometry().width() : 1024;
  int maxWidth = screenWidth;
  bool doDefault = true;
  const int presetHeight = maxHeight;
  DoCreateHintWindow(hint, field, cell, wordWrap, maxWidth, maxHeight, doDefault);
  if (!doDefault) {
    HideCellHint();
    return;
  }
  maxWidth = std::max(maxWidth, cell.width() - 4);
  hint->SetWordWrap(wordWrap);
  need = fm.boundingRect(QRect(0, 0, maxWidth, maxHeight), Qt::AlignLeft | Qt::TextExpandTabs |
                                                                 (wordWrap ? Qt::TextWordWrap : 0), q);
  const int tw = std::min(need.width(), maxWidth);
  const int th = std::min(need.height(), maxHeight);
  QRect r(cell.left(), cell.top(), cell.width(), cell.height() - 2);
  if (maxHeight != presetHeight) r.setHeight(th);
  if (hint->Alignment() != taLeftJustify) {
    r.setLeft(r.right() - tw - 8);
  } else {
    const int right = r.left() + tw + 8;
    if (right > maxWidth && right > screenWidth) r.setLeft(r.right() - tw - 8);
    else r.setRight(right);
  }
  r.moveTopLeft(viewport()->mapToGlobal(r.topLeft()) - QPoint(0, 1));
  hint->ActivateHint(r, text);
}
