#include "controls/custom_grid.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>

#include "platform/text.h"

// ---------------------------------------------------------------- TInplaceEdit

TInplaceEdit::TInplaceEdit(TCustomGrid* grid) : QPlainTextEdit(grid->viewport()), grid_(grid) {
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(false);
  document()->setDocumentMargin(1);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setFont(grid->font());
  hide();
  connect(this, &QPlainTextEdit::textChanged, this, [this] { Changed(); });
}

std::string TInplaceEdit::Text() const { return text::QStringToCp1252(toPlainText()); }

void TInplaceEdit::SetText(const std::string& value) {
  const QString q = text::Cp1252ToQString(value);
  if (q == toPlainText()) return;
  updating_ = true;
  setPlainText(q);
  updating_ = false;
}

int TInplaceEdit::SelStart() const { return textCursor().selectionStart(); }

int TInplaceEdit::SelLength() const { return textCursor().selectionEnd() - textCursor().selectionStart(); }

void TInplaceEdit::SetSel(int start, int length) {
  QTextCursor c = textCursor();
  const int size = static_cast<int>(toPlainText().size());
  start = std::clamp(start, 0, size);
  c.setPosition(start);
  c.setPosition(std::clamp(start + length, 0, size), QTextCursor::KeepAnchor);
  setTextCursor(c);
}

void TInplaceEdit::Deselect() {
  QTextCursor c = textCursor();
  c.clearSelection();
  setTextCursor(c);
}

void TInplaceEdit::SetWordWrap(bool value) {
  wordWrap_ = value;
  setLineWrapMode(value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TInplaceEdit::Changed() {
  if (updating_) return;
  grid_->EditorChanged(Text());
}

void TInplaceEdit::insertFromMimeData(const QMimeData* source) {
  // Pasting puts the record into edit mode first; line breaks never enter a cell.
  if (!grid_->EditCanModify()) return;
  QString t = source->text();
  t.replace(QLatin1Char('\r'), QString()).replace(QLatin1Char('\n'), QLatin1Char(' '));
  insertPlainText(t);
}

void TInplaceEdit::keyPressEvent(QKeyEvent* event) {
  GuardedCall([&] { HandleKey(event); });
}

void TInplaceEdit::HandleKey(QKeyEvent* event) {
  const int key = event->key();
  const auto mods = event->modifiers();
  const bool forward = grid_->GridOptions().Contains(goAlwaysShowEditor);
  const int size = static_cast<int>(toPlainText().size());
  bool toGrid = false;
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
      toGrid = true;
      break;
    case Qt::Key_Left:
      toGrid = forward && ((SelStart() == 0 && SelLength() == 0) || (mods & Qt::ControlModifier));
      break;
    case Qt::Key_Right:
      toGrid = forward && ((SelStart() == size && SelLength() == 0) || (mods & Qt::ControlModifier));
      break;
    case Qt::Key_Home:
    case Qt::Key_End:
      toGrid = forward && (mods & Qt::ControlModifier);
      break;
    case Qt::Key_Insert:
      toGrid = mods == Qt::NoModifier;
      break;
    case Qt::Key_Delete:
      if (mods & Qt::ControlModifier) toGrid = true;
      else if (!grid_->EditCanModify()) return;
      break;
    default:
      break;
  }
  if (toGrid) {
    grid_->EditorKeyDown(event);
    return;
  }
  const QString t = event->text();
  const bool typing = key == Qt::Key_Backspace || (!t.isEmpty() && t.at(0).unicode() >= 32 &&
                                                   !(mods & (Qt::ControlModifier | Qt::AltModifier)));
  if (typing) {
    if (key != Qt::Key_Backspace &&
        !grid_->CanEditAcceptKey(static_cast<char>(text::UnicodeToCp1252(t.at(0).unicode()))))
      return;
    if (!grid_->EditCanModify()) return;
    if (EditKeyPress(event)) return;
    if (maxLength_ > 0 && key != Qt::Key_Backspace && size - SelLength() >= maxLength_) return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TInplaceEdit::keyReleaseEvent(QKeyEvent* event) {
  EditKeyUp(event);
  QPlainTextEdit::keyReleaseEvent(event);
}

// ---------------------------------------------------------------- TCustomGrid

TCustomGrid::TCustomGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(false);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setMouseTracking(true);
  setMouseTracking(true);
  colWidths_.assign(5, defaultColWidth_);
  tabStops_.assign(5, true);
  rowHeights_.assign(5, defaultRowHeight_);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
    if (action == QAbstractSlider::SliderMove) return;  // the thumb acts when released
    QScrollBar* bar = verticalScrollBar();
    bar->setSliderPosition(bar->value());  // the grid decides where the bar goes
    VertScrollAction(action);
  });
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
          [this] { VertThumbPosition(verticalScrollBar()->sliderPosition()); });
}

TCustomGrid::~TCustomGrid() = default;

void TCustomGrid::SetColCount(int value) {
  value = std::max(value, 1);
  if (value == ColCount()) return;
  colWidths_.resize(static_cast<std::size_t>(value), defaultColWidth_);
  tabStops_.resize(static_cast<std::size_t>(value), true);
  if (fixedCols_ >= value) fixedCols_ = value - 1;
  col_ = std::clamp(col_, fixedCols_, value - 1);
  leftCol_ = std::clamp(leftCol_, fixedCols_, value - 1);
  UpdateHorzScrollBar();
  UpdateEditorGeometry();
  InvalidateGrid();
}

void TCustomGrid::SetRowCount(int value) {
  value = std::max(value, 1);
  if (value == RowCount()) return;
  rowHeights_.resize(static_cast<std::size_t>(value), defaultRowHeight_);
  if (fixedRows_ >= value) fixedRows_ = value - 1;
  row_ = std::clamp(row_, fixedRows_, value - 1);
  topRow_ = std::clamp(topRow_, fixedRows_, value - 1);
  UpdateEditorGeometry();
  if (!PaintLocked()) InvalidateGrid();
}

void TCustomGrid::SetFixedCols(int value) {
  value = std::clamp(value, 0, ColCount() - 1);
  if (value == fixedCols_) return;
  fixedCols_ = value;
  leftCol_ = std::max(leftCol_, fixedCols_);
  if (col_ < fixedCols_) col_ = fixedCols_;
  UpdateHorzScrollBar();
  InvalidateGrid();
}

void TCustomGrid::SetFixedRows(int value) {
  value = std::clamp(value, 0, RowCount() - 1);
  if (value == fixedRows_) return;
  fixedRows_ = value;
  topRow_ = std::max(topRow_, fixedRows_);
  if (row_ < fixedRows_) row_ = fixedRows_;
  InvalidateGrid();
}

int TCustomGrid::ColWidths(int col) const {
  return col >= 0 && col < ColCount() ? colWidths_[static_cast<std::size_t>(col)] : defaultColWidth_;
}

void TCustomGrid::SetColWidths(int col, int width) {
  if (col < 0 || col >= ColCount() || colWidths_[static_cast<std::size_t>(col)] == width) return;
  colWidths_[static_cast<std::size_t>(col)] = width;
  UpdateHorzScrollBar();
  UpdateEditorGeometry();
  InvalidateGrid();
}

int TCustomGrid::RowHeights(int row) const {
  return row >= 0 && row < RowCount() ? rowHeights_[static_cast<std::size_t>(row)] : defaultRowHeight_;
}

void TCustomGrid::SetRowHeights(int row, int height) {
  if (row < 0 || row >= RowCount() || rowHeights_[static_cast<std::size_t>(row)] == height) return;
  rowHeights_[static_cast<std::size_t>(row)] = height;
  RowHeightsChanged();
  UpdateEditorGeometry();
  InvalidateGrid();
}

void TCustomGrid::SetDefaultColWidth(int value) {
  defaultColWidth_ = value;
  std::fill(colWidths_.begin(), colWidths_.end(), value);
  UpdateHorzScrollBar();
  InvalidateGrid();
}

void TCustomGrid::SetDefaultRowHeight(int value) {
  defaultRowHeight_ = value;
  std::fill(rowHeights_.begin(), rowHeights_.end(), value);
  RowHeightsChanged();
  UpdateEditorGeometry();
  InvalidateGrid();
}

void TCustomGrid::SetLeftCol(int value) {
  value = std::clamp(value, fixedCols_, std::max(fixedCols_, MaxLeftCol()));
  if (value == leftCol_) return;
  leftCol_ = value;
  UpdateHorzScrollBar();
  UpdateEditorGeometry();
  InvalidateGrid();
  TopLeftChanged();
}

void TCustomGrid::SetTopRow(int value) {
  value = std::clamp(value, fixedRows_, RowCount() - 1);
  if (value == topRow_) return;
  topRow_ = value;
  UpdateEditorGeometry();
  InvalidateGrid();
  TopLeftChanged();
}

void TCustomGrid::SetCol(int value) { MoveColRow(value, row_, true); }

void TCustomGrid::SetRow(int value) { MoveColRow(col_, value, true); }

void TCustomGrid::MoveColRow(int col, int row, bool show) {
  col = std::clamp(col, fixedCols_, ColCount() - 1);
  row = std::clamp(row, fixedRows_, RowCount() - 1);
  if (col == col_ && row == row_) {
    if (show) ClampInView();
    return;
  }
  if (!SelectCell(col, row)) return;
  const int oldCol = col_, oldRow = row_;
  col_ = col;
  row_ = row;
  if (!options_.Contains(goAlwaysShowEditor)) HideEditor();
  if (show) ClampInView();
  if (options_.Contains(goRowSelect)) {
    InvalidateRow(oldRow);
    InvalidateRow(row_);
  } else {
    InvalidateCell(oldCol, oldRow);
    InvalidateCell(col_, row_);
  }
  UpdateEditorGeometry();
  if (options_.Contains(goAlwaysShowEditor)) ShowEditor();
}

void TCustomGrid::ClampInView() {
  if (col_ >= fixedCols_) {
    if (col_ < leftCol_) {
      SetLeftCol(col_);
    } else {
      int left = leftCol_;
      const int avail = viewport()->width() - FixedWidth();
      auto fits = [&](int l) {
        int w = 0;
        for (int c = l; c <= col_; ++c) w += ColWidths(c) + VertLineWidth(c);
        return w <= avail;
      };
      while (left < col_ && !fits(left)) ++left;
      SetLeftCol(left);
    }
  }
  if (row_ >= fixedRows_) {
    if (row_ < topRow_) SetTopRow(row_);
    else {
      int top = topRow_;
      const int avail = ClientHeight() - FixedHeight();
      auto fits = [&](int t) {
        int h = 0;
        for (int r = t; r <= row_; ++r) h += RowHeights(r) + HorzLineWidth(r);
        return h <= avail;
      };
      while (top < row_ && !fits(top)) ++top;
      SetTopRow(top);
    }
  }
}

void TCustomGrid::SetGridOptions(TGridOptions value) {
  if (value == options_) return;
  const bool wasEditing = options_.Contains(goEditing);
  options_ = value;
  if (wasEditing && !options_.Contains(goEditing)) HideEditor();
  if (options_.Contains(goAlwaysShowEditor)) ShowEditor();
  UpdateHorzScrollBar();
  UpdateEditorGeometry();
  InvalidateGrid();
}

void TCustomGrid::SetScrollBars(TScrollStyle value) {
  scrollBars_ = value;
  const bool h = value == TScrollStyle::ssHorizontal || value == TScrollStyle::ssBoth;
  setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  UpdateHorzScrollBar();
}

bool TCustomGrid::TabStops(int col) const {
  return col >= 0 && col < ColCount() && tabStops_[static_cast<std::size_t>(col)];
}

void TCustomGrid::SetTabStops(int col, bool value) {
  if (col >= 0 && col < ColCount()) tabStops_[static_cast<std::size_t>(col)] = value;
}

int TCustomGrid::VertLineWidth(int col) const {
  return options_.Contains(col < fixedCols_ ? goFixedVertLine : goVertLine) ? 1 : 0;
}

int TCustomGrid::HorzLineWidth(int row) const {
  return options_.Contains(row < fixedRows_ ? goFixedHorzLine : goHorzLine) ? 1 : 0;
}

int TCustomGrid::FixedWidth() const {
  int w = 0;
  for (int c = 0; c < fixedCols_; ++c) w += ColWidths(c) + VertLineWidth(c);
  return w;
}

int TCustomGrid::FixedHeight() const {
  int h = 0;
  for (int r = 0; r < fixedRows_; ++r) h += RowHeights(r) + HorzLineWidth(r);
  return h;
}

int TCustomGrid::ColLeft(int col) const {
  if (col < 0 || col >= ColCount()) return -1;
  int x = 0;
  if (col < fixedCols_) {
    for (int c = 0; c < col; ++c) x += ColWidths(c) + VertLineWidth(c);
    return x;
  }
  if (col < leftCol_) return -1;
  x = FixedWidth();
  for (int c = leftCol_; c < col; ++c) x += ColWidths(c) + VertLineWidth(c);
  return x;
}

int TCustomGrid::RowTop(int row) const {
  if (row < 0 || row >= RowCount()) return -1;
  int y = 0;
  if (row < fixedRows_) {
    for (int r = 0; r < row; ++r) y += RowHeights(r) + HorzLineWidth(r);
    return y;
  }
  if (row < topRow_) return -1;
  y = FixedHeight();
  for (int r = topRow_; r < row; ++r) {
    y += RowHeights(r) + HorzLineWidth(r);
    if (y > ClientHeight()) return -1;
  }
  return y;
}

QRect TCustomGrid::CellRect(int col, int row) const {
  const int x = ColLeft(col);
  const int y = RowTop(row);
  if (x < 0 || y < 0 || x >= viewport()->width() || y >= ClientHeight()) return {};
  return QRect(x, y, ColWidths(col), RowHeights(row));
}

bool TCustomGrid::MouseToCell(QPoint p, int& col, int& row) const {
  col = row = -1;
  int x = 0;
  for (int c = 0; c < ColCount(); ++c) {
    if (c >= fixedCols_ && c < leftCol_) continue;
    const int w = ColWidths(c) + VertLineWidth(c);
    if (p.x() >= x && p.x() < x + w) {
      col = c;
      break;
    }
    x += w;
    if (x > viewport()->width()) break;
  }
  int y = 0;
  for (int r = 0; r < RowCount(); ++r) {
    if (r >= fixedRows_ && r < topRow_) continue;
    const int h = RowHeights(r) + HorzLineWidth(r);
    if (p.y() >= y && p.y() < y + h) {
      row = r;
      break;
    }
    y += h;
    if (y > ClientHeight()) break;
  }
  return col >= 0 && row >= 0;
}

int TCustomGrid::VisibleRowCount() const {
  int y = FixedHeight();
  int n = 0;
  for (int r = topRow_; r < RowCount(); ++r) {
    y += RowHeights(r);
    if (y > ClientHeight()) break;
    y += HorzLineWidth(r);
    ++n;
  }
  return n;
}

int TCustomGrid::VisibleColCount() const {
  int x = FixedWidth();
  int n = 0;
  for (int c = leftCol_; c < ColCount(); ++c) {
    x += ColWidths(c);
    if (x > viewport()->width()) break;
    x += VertLineWidth(c);
    ++n;
  }
  return n;
}

int TCustomGrid::GridWidth() const {
  int x = FixedWidth();
  for (int c = leftCol_; c < ColCount() && x < viewport()->width(); ++c) x += ColWidths(c) + VertLineWidth(c);
  return std::min(x, viewport()->width());
}

int TCustomGrid::GridHeight() const {
  int y = FixedHeight();
  for (int r = topRow_; r < RowCount() && y < ClientHeight(); ++r) y += RowHeights(r) + HorzLineWidth(r);
  return std::min(y, ClientHeight());
}

int TCustomGrid::MaxLeftCol() const {
  const int avail = viewport()->width() - FixedWidth();
  int w = 0;
  int left = ColCount() - 1;
  for (int c = ColCount() - 1; c >= fixedCols_; --c) {
    w += ColWidths(c) + VertLineWidth(c);
    if (w > avail) break;
    left = c;
  }
  return std::max(left, fixedCols_);
}

void TCustomGrid::UpdateHorzScrollBar() {
  if (inHorzUpdate_) return;
  inHorzUpdate_ = true;
  QScrollBar* bar = horizontalScrollBar();
  const bool allowed = scrollBars_ == TScrollStyle::ssHorizontal || scrollBars_ == TScrollStyle::ssBoth;
  const int max = allowed ? MaxLeftCol() : fixedCols_;
  bar->setRange(fixedCols_, std::max(max, fixedCols_));
  bar->setPageStep(std::max(1, VisibleColCount()));
  bar->setSingleStep(1);
  bar->setValue(leftCol_);
  inHorzUpdate_ = false;
}

void TCustomGrid::UpdateVertScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(fixedRows_, std::max(fixedRows_, RowCount() - std::max(1, VisibleRowCount())));
  bar->setPageStep(std::max(1, VisibleRowCount()));
  bar->setValue(topRow_);
}

void TCustomGrid::VertScrollAction(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: SetTopRow(topRow_ + 1); break;
    case QAbstractSlider::SliderSingleStepSub: SetTopRow(topRow_ - 1); break;
    case QAbstractSlider::SliderPageStepAdd: SetTopRow(topRow_ + std::max(1, VisibleRowCount())); break;
    case QAbstractSlider::SliderPageStepSub: SetTopRow(topRow_ - std::max(1, VisibleRowCount())); break;
    case QAbstractSlider::SliderToMinimum: SetTopRow(fixedRows_); break;
    case QAbstractSlider::SliderToMaximum: SetTopRow(RowCount() - 1); break;
    default: break;
  }
  UpdateVertScrollBar();
}

void TCustomGrid::VertThumbPosition(int pos) {
  SetTopRow(pos);
  UpdateVertScrollBar();
}

void TCustomGrid::scrollContentsBy(int dx, int dy) {
  (void)dy;
  if (dx != 0 && !inHorzUpdate_) SetLeftCol(horizontalScrollBar()->value());
}

void TCustomGrid::InvalidateCell(int col, int row) {
  const QRect r = CellRect(col, row);
  if (!r.isEmpty()) viewport()->update(r.adjusted(0, 0, 1, 1));
}

void TCustomGrid::InvalidateRow(int row) {
  const int y = RowTop(row);
  if (y >= 0) viewport()->update(QRect(0, y, viewport()->width(), RowHeights(row) + 1));
}

void TCustomGrid::InvalidateCol(int col) {
  const int x = ColLeft(col);
  if (x >= 0) viewport()->update(QRect(x, 0, ColWidths(col) + 1, viewport()->height()));
}

void TCustomGrid::EndPaintLock() {
  if (paintLock_ > 0 && --paintLock_ == 0) InvalidateGrid();
}

void TCustomGrid::ScrollDataRows(int dy) {
  const int top = FixedHeight();
  const QRect area(0, top, viewport()->width(), ClientHeight() - top);
  viewport()->scroll(0, dy, area);
}

bool TCustomGrid::CanEditShow() {
  return options_.Contains(goEditing) && !options_.Contains(goRowSelect) && col_ >= fixedCols_ &&
         row_ >= fixedRows_;
}

TInplaceEdit* TCustomGrid::CreateEditor() { return new TInplaceEdit(this); }

void TCustomGrid::FreeEditor() {
  delete editor_;
  editor_ = nullptr;
}

void TCustomGrid::ShowEditor() {
  if (!CanEditShow()) return;
  editorMode_ = true;
  if (!editor_) editor_ = CreateEditor();
  editor_->SetText(GetEditText(col_, row_));
  UpdateEditorGeometry();
  if (editor_->isVisible() && hasFocus()) editor_->setFocus();
  editor_->SelectAll();
}

void TCustomGrid::HideEditor() {
  editorMode_ = false;
  if (!editor_ || !editor_->isVisible()) return;
  const bool hadFocus = editor_->hasFocus();
  editor_->hide();
  if (hadFocus) setFocus();
}

void TCustomGrid::SetEditorMode(bool value) {
  if (value)
    ShowEditor();
  else
    HideEditor();
}

void TCustomGrid::InvalidateEditor() {
  if (editor_ && editorMode_) editor_->SetText(GetEditText(col_, row_));
}

void TCustomGrid::UpdateEditorGeometry() {
  if (!editor_ || !editorMode_) return;
  const QRect r = CellRect(col_, row_);
  if (r.isEmpty()) {
    editor_->hide();
    return;
  }
  editor_->setGeometry(r);
  if (!editor_->isVisible()) {
    editor_->show();
    if (hasFocus()) editor_->setFocus();
  }
}

void TCustomGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect, TGridDrawState state) {
  (void)col;
  (void)row;
  painter.fillRect(rect, state.Contains(gdFixed) ? palette().button() : palette().base());
}

void TCustomGrid::Paint(QPainter& painter, const QRect& clip) {
  const int w = viewport()->width();
  const int h = ClientHeight();
  QPen fixedPen(Qt::black);
  QPen linePen(palette().color(QPalette::Mid));
  int y = 0;
  for (int r = 0; r < RowCount() && y < h; ++r) {
    if (r >= fixedRows_ && r < topRow_) continue;
    const int rh = RowHeights(r);
    const int hl = HorzLineWidth(r);
    if (y + rh + hl > clip.top() && y <= clip.bottom()) {
      int x = 0;
      for (int c = 0; c < ColCount() && x < w; ++c) {
        if (c >= fixedCols_ && c < leftCol_) continue;
        const int cw = ColWidths(c);
        const int vl = VertLineWidth(c);
        if (x + cw + vl > clip.left() && x <= clip.right()) {
          const QRect cell(x, y, cw, rh);
          TGridDrawState state;
          const bool fixed = c < fixedCols_ || r < fixedRows_;
          if (fixed) state.Include(gdFixed);
          const bool current = options_.Contains(goRowSelect) ? r == row_ : (c == col_ && r == row_);
          if (!fixed && current) {
            state.Include(gdSelected);
            if (hasFocus() || (editor_ && editor_->hasFocus())) state.Include(gdFocused);
          }
          DrawCell(painter, c, r, cell, state);
          painter.setPen(fixed ? fixedPen : linePen);
          if (vl) painter.drawLine(x + cw, y, x + cw, y + rh + hl - 1);
          if (hl) painter.drawLine(x, y + rh, x + cw + vl - 1, y + rh);
        }
        x += cw + vl;
      }
      if (x < w && x <= clip.right()) painter.fillRect(QRect(x, y, w - x, rh + hl), palette().window());
    }
    y += rh + hl;
  }
  if (y < h) painter.fillRect(QRect(0, y, w, h - y), palette().window());
}

void TCustomGrid::paintEvent(QPaintEvent* event) {
  if (PaintLocked()) return;
  QPainter painter(viewport());
  Paint(painter, event->rect());
}

void TCustomGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateHorzScrollBar();
  GridResized();
  UpdateEditorGeometry();
}

void TCustomGrid::KeyDown(int& key, Qt::KeyboardModifiers shift) {
  (void)shift;
  switch (key) {
    case Qt::Key_Up: MoveColRow(col_, row_ - 1, true); break;
    case Qt::Key_Down: MoveColRow(col_, row_ + 1, true); break;
    case Qt::Key_Left: MoveColRow(col_ - 1, row_, true); break;
    case Qt::Key_Right: MoveColRow(col_ + 1, row_, true); break;
    case Qt::Key_F2: SetEditorMode(true); break;
    default: return;
  }
  key = 0;
}

void TCustomGrid::KeyPress(char& key) {
  if (key == '\r' && !options_.Contains(goAlwaysShowEditor)) {
    SetEditorMode(!editorMode_);
    key = 0;
  }
}

void TCustomGrid::keyPressEvent(QKeyEvent* event) {
  int key = event->key();
  if (key == Qt::Key_Backtab) key = Qt::Key_Tab;
  Qt::KeyboardModifiers mods = event->modifiers();
  if (event->key() == Qt::Key_Backtab) mods |= Qt::ShiftModifier;
  KeyDown(key, mods);
  if (key == 0) return;
  // Characters: Enter toggles the editor, typing opens it with the character.
  char ch = 0;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) ch = '\r';
  else if (event->key() == Qt::Key_Backspace) ch = '\b';
  else if (event->key() == Qt::Key_Escape) ch = 27;
  else if (!event->text().isEmpty() && event->text().at(0).unicode() >= 32 &&
           !(mods & (Qt::ControlModifier | Qt::AltModifier)))
    ch = static_cast<char>(text::UnicodeToCp1252(event->text().at(0).unicode()));
  if (ch == 0) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  KeyPress(ch);
  if (ch == 0) return;
  if (options_.Contains(goEditing) && (ch == '\b' || static_cast<unsigned char>(ch) >= 32) && CanEditShow()) {
    ShowEditor();
    if (editor_ && editor_->isVisible()) {
      QKeyEvent copy(QEvent::KeyPress, event->key(), event->modifiers(), event->text());
      editor_->TypeKey(&copy);
    }
    return;
  }
  // Not the grid's: the parent (the form) may want it.
  QAbstractScrollArea::keyPressEvent(event);
}

int TCustomGrid::SizingColumnAt(QPoint p) const {
  if (!options_.Contains(goColSizing) || p.y() >= FixedHeight()) return -1;
  int x = 0;
  for (int c = 0; c < ColCount(); ++c) {
    if (c >= fixedCols_ && c < leftCol_) continue;
    x += ColWidths(c);
    if (std::abs(p.x() - x) <= 2 && c >= fixedCols_) return c;
    x += VertLineWidth(c);
    if (x > viewport()->width()) break;
  }
  return -1;
}

void TCustomGrid::BeginSizing(int col, int x) {
  sizingCol_ = col;
  sizingOffset_ = ColLeft(col) >= 0 ? ColLeft(col) : 0;
  (void)x;
}

void TCustomGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const int c = SizingColumnAt(event->position().toPoint());
    if (c >= 0) {
      BeginSizing(c, event->position().toPoint().x());
      return;
    }
    int col = -1, row = -1;
    if (MouseToCell(event->position().toPoint(), col, row) && col >= fixedCols_ && row >= fixedRows_) {
      if (col == col_ && row == row_) ShowEditor();
      else MoveColRow(col, row, true);
    }
  }
}

void TCustomGrid::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (sizingCol_ >= 0) {
    SetColWidths(sizingCol_, std::max(1, p.x() - sizingOffset_));
    return;
  }
  viewport()->setCursor(SizingColumnAt(p) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TCustomGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (sizingCol_ >= 0) {
    SetColWidths(sizingCol_, std::max(1, event->position().toPoint().x() - sizingOffset_));
    sizingCol_ = -1;
    ColWidthsChanged();
  }
}

void TCustomGrid::MoveColumn(int from, int to) {
  if (from == to || from < 0 || to < 0 || from >= ColCount() || to >= ColCount()) return;
  const int w = colWidths_[static_cast<std::size_t>(from)];
  colWidths_.erase(colWidths_.begin() + from);
  colWidths_.insert(colWidths_.begin() + to, w);
  const bool t = tabStops_[static_cast<std::size_t>(from)];
  tabStops_.erase(tabStops_.begin() + from);
  tabStops_.insert(tabStops_.begin() + to, t);
  ColumnMoved(from, to);
  InvalidateGrid();
}
