#pragma once
// TCustomGrid: the platform's general cell grid on a QAbstractScrollArea.
// Cells are addressed by column and row; fixed rows and columns stay at the
// top and left, the rest scrolls by LeftCol and TopRow. It paints cell by
// cell through DrawCell straight into the viewport, keeps one in-place
// editor, sizes columns from a zone on the title borders and scrolls
// horizontally by columns. Descendants (the data-aware grids) take over the
// vertical bar, the keys and the clicks through the virtual hooks.

#include <QAbstractScrollArea>
#include <QPlainTextEdit>

#include <string>
#include <vector>

#include "platform/component/component.h"

enum TGridOption {
  goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, goDrawFocusSelected,
  goRowSizing, goColSizing, goRowMoving, goColMoving, goEditing, goTabs, goRowSelect,
  goAlwaysShowEditor, goThumbTracking
};
using TGridOptions = TEnumSet<TGridOption>;

enum TGridDrawStateItem { gdSelected, gdFocused, gdFixed };
using TGridDrawState = TEnumSet<TGridDrawStateItem>;

// Which scroll bars the grid may show.
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TCustomGrid;

// The in-place editor: a frameless multi-line text editor over the current
// cell. Text crosses its boundary as Windows-1252.
class TInplaceEdit : public QPlainTextEdit {
public:
  // Types a key into the editor as if the user pressed it there.
  void TypeKey(QKeyEvent* event) { keyPressEvent(event); }
  explicit TInplaceEdit(TCustomGrid* grid);
  TCustomGrid* Grid() const { return grid_; }

  std::string Text() const;
  // Sets the text without reporting a change to the grid.
  void SetText(const std::string& text);
  int SelStart() const;
  int SelLength() const;
  void SetSel(int start, int length);
  void SelectAll() { SetSel(0, static_cast<int>(toPlainText().size())); }
  void Deselect();
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value) { maxLength_ = value; }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  // A typed character after the grid allowed the change; true consumes it.
  virtual bool EditKeyPress(QKeyEvent* event) { (void)event; return false; }
  // A key the editor handled itself (after QPlainTextEdit).
  virtual void EditKeyUp(QKeyEvent* event) { (void)event; }
  void keyReleaseEvent(QKeyEvent* event) override;
  bool updating_ = false;

private:
  void Changed();
  TCustomGrid* grid_;
  int maxLength_ = 0;
  bool wordWrap_ = false;
};

class TCustomGrid : public QAbstractScrollArea {
public:
  explicit TCustomGrid(QWidget* parent = nullptr);
  ~TCustomGrid() override;

  int ColCount() const { return static_cast<int>(colWidths_.size()); }
  void SetColCount(int value);
  int RowCount() const { return static_cast<int>(rowHeights_.size()); }
  void SetRowCount(int value);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int value);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int value);
  int ColWidths(int col) const;
  void SetColWidths(int col, int width);
  int RowHeights(int row) const;
  void SetRowHeights(int row, int height);
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int value);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  // Sets every row to the new height.
  void SetDefaultRowHeight(int value);
  int LeftCol() const { return leftCol_; }
  void SetLeftCol(int value);
  int TopRow() const { return topRow_; }
  void SetTopRow(int value);
  int Col() const { return col_; }
  void SetCol(int value);
  int Row() const { return row_; }
  void SetRow(int value);
  TGridOptions GridOptions() const { return options_; }
  void SetGridOptions(TGridOptions value);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle value);
  bool TabStops(int col) const;
  void SetTabStops(int col, bool value);

  // Cell rectangle in viewport coordinates; empty when not visible.
  QRect CellRect(int col, int row) const;
  // The cell under a viewport point; false outside the cells.
  bool MouseToCell(QPoint p, int& col, int& row) const;
  // Rows (columns) from TopRow (LeftCol) that are wholly visible.
  int VisibleRowCount() const;
  int VisibleColCount() const;
  int GridWidth() const;   // right edge of the last visible column
  int GridHeight() const;  // bottom edge of the last visible row
  // Width of the vertical and horizontal lines (0 without the options).
  int VertLineWidth(int col) const;
  int HorzLineWidth(int row) const;

  bool EditorMode() const { return editorMode_; }
  void SetEditorMode(bool value);
  TInplaceEdit* InplaceEditor() const { return editor_; }
  void ShowEditor();
  void HideEditor();
  // Re-reads the editor text from the cell (after the value changed).
  void InvalidateEditor();

  void InvalidateCell(int col, int row);
  void InvalidateRow(int row);
  void InvalidateCol(int col);
  void InvalidateGrid() { viewport()->update(); }

  // The editor reports its text; the grid keeps it as the cell's edit text.
  void EditorChanged(const std::string& text) { SetEditText(col_, row_, text); }
  // Keys the editor hands to the grid.
  void EditorKeyDown(QKeyEvent* event) { keyPressEvent(event); }
  // Whether the editor may change the cell now (asks the descendant).
  bool EditCanModify() { return CanEditModify(); }
  // Whether the cell takes this character at all.
  virtual bool CanEditAcceptKey(char ch) { (void)ch; return true; }

  // Paint suspension (used while the row count is rebuilt).
  void BeginPaintLock() { ++paintLock_; }
  void EndPaintLock();

protected:
  // Hooks of the descendants.
  virtual void DrawCell(QPainter& painter, int col, int row, const QRect& rect, TGridDrawState state);
  virtual bool SelectCell(int col, int row) { (void)col; (void)row; return true; }
  virtual void TopLeftChanged() {}
  virtual void ColWidthsChanged() {}
  virtual void RowHeightsChanged() {}
  virtual void ColumnMoved(int from, int to) { (void)from; (void)to; }
  virtual bool CanEditShow();
  virtual bool CanEditModify() { return true; }
  virtual std::string GetEditText(int col, int row) { (void)col; (void)row; return {}; }
  virtual void SetEditText(int col, int row, const std::string& text) { (void)col; (void)row; (void)text; }
  virtual TInplaceEdit* CreateEditor();
  // Key and character handling; a handler sets key to 0 when it used it.
  virtual void KeyDown(int& key, Qt::KeyboardModifiers shift);
  virtual void KeyPress(char& key);
  // The vertical bar: a descendant may run it by its own scheme.
  virtual void VertScrollAction(int action);
  virtual void VertThumbPosition(int pos);
  virtual void UpdateVertScrollBar();
  virtual void Paint(QPainter& painter, const QRect& clip);
  virtual void GridResized() {}

  // Moves the current cell (through SelectCell); with show, makes it visible.
  void MoveColRow(int col, int row, bool show);
  void MoveColumn(int from, int to);
  // Scrolls the part of the viewport below the fixed rows by dy pixels.
  void ScrollDataRows(int dy);
  // The editor window follows the current cell (hidden when off screen).
  void UpdateEditorGeometry();
  int FixedWidth() const;
  int FixedHeight() const;
  int ColLeft(int col) const;   // -1 when scrolled out
  int RowTop(int row) const;    // -1 when scrolled out
  int MaxLeftCol() const;
  void UpdateHorzScrollBar();
  bool PaintLocked() const { return paintLock_ > 0; }

  // The column-border sizing zone: the column whose right border is under
  // p (in a fixed row), or -1.
  int SizingColumnAt(QPoint p) const;
  bool Sizing() const { return sizingCol_ >= 0; }
  void BeginSizing(int col, int x);

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  void ClampInView();
  void FreeEditor();

  std::vector<int> colWidths_;
  std::vector<int> rowHeights_;
  std::vector<bool> tabStops_;
  int fixedCols_ = 1;
  int fixedRows_ = 1;
  int defaultColWidth_ = 64;
  int defaultRowHeight_ = 24;
  int leftCol_ = 1;
  int topRow_ = 1;
  int col_ = 1;
  int row_ = 1;
  TGridOptions options_{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect};
  TScrollStyle scrollBars_ = TScrollStyle::ssBoth;
  bool editorMode_ = false;
  TInplaceEdit* editor_ = nullptr;
  int paintLock_ = 0;
  int sizingCol_ = -1;
  int sizingOffset_ = 0;
  bool inHorzUpdate_ = false;
  friend class TInplaceEdit;
};
