/*
 * Declares a grid that sits between the platform's TCustomGrid and a data set. Data changes come
 * in through the Link methods, which the grid's data link calls, while keys, mouse and focus come
 * in through the Qt event overrides and the TCustomGrid hooks. Extension points are protected
 * virtual methods, many with empty or neutral bodies, that a subclass fills in. A cell's text is
 * read for the link's active record, so work on another row depends on that record being the right
 * one. Column numbers exist in two forms, raw (with the indicator column) and data (without it),
 * and mixing them shifts the result by the indicator offset.
 */
#pragma once
// TdcCustomDBGrid: the engine of the data-aware grid. One row per record of
// the data link's buffer (only the visible rows are fetched and painted), a
// title row, an indicator column marking the current record, an optional
// footer, change notifications for row, cell and field, the record scroll
// bar, keys, clicks, column dragging and cell hints. TdcDBGrid (db_grid.h)
// adds cell controls, multi-selection and layout storage.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "controls/custom_grid.h"
#include "platform/component/class_info.h"
#include "platform/data/db.h"
#include "platform/exception.h"

class TDataSet;
class TDataSource;
class TField;
class TdcGridDataLink;
class TdcGridHintWindow;
// Needed ahead of the full class because TdcColumn, defined first, holds a pointer to its grid.
class TdcCustomDBGrid;

TELVANTO_EXCEPTION(EGridError, Exception);

// Elements of a set, not bit values: combine them in a TdcDBGridOptions and test them with
// Contains, as Editable does.
enum TdcDBGridOption {
  dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs,
  dgRowSelect, dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit, dgWordWrap, dgPerfectRowFit,
  dgMultiSelect, dgShowFooter, dgFooter3DCells, dgNoLimitColSize, dgTrailingEllipsis, dgShowCellHint,
  dgTabExitsOnLastCol
};
using TdcDBGridOptions = TEnumSet<TdcDBGridOption>;

enum TdcDBGridKeyOption { dgEnterToTab, dgAllowDelete, dgAllowInsert };
using TdcDBGridKeyOptions = TEnumSet<TdcDBGridKeyOption>;

enum TdcMultiSelectOption { msoAutoUnselect, msoShiftSelect };
using TdcMultiSelectOptions = TEnumSet<TdcMultiSelectOption>;

enum TIndicatorColorType { icBlack, icYellow };

// Options left out here are off on a new grid, among them dgRowSelect, dgMultiSelect, dgShowFooter
// and dgShowCellHint. dgTitles and dgIndicator are in, which matches the starting value 1 of
// titleOffset_ and indicatorOffset_; change the two places together.
inline constexpr TdcDBGridOptions kDefaultDBGridOptions{dgEditing, dgTitles, dgIndicator, dgColumnResize,
                                                        dgColLines, dgRowLines, dgTabs, dgConfirmDelete,
                                                        dgCancelOnExit, dgWordWrap};

// A font with its colour, as cell and title handlers change them.
struct TdcCellFont {
  QFont Font;
  // Kept beside the font because a QFont carries no colour of its own.
  QColor Color;
};

// Handed by reference to title image handlers, so a handler that sets just one member leaves the
// others at the defaults given here.
struct TdcTitleImageAttributes {
  int ImageIndex = -1;
  std::uint8_t Alignment = 1;  // 0 image left, 1 image right, 2 centred without text
  int Margin = 3;
};

// One mapped field of the grid: its name and the text of its footer cell.
class TdcColumn {
public:
  // Stores the grid pointer without using or owning it, so a column can be built while the grid
  // itself is still under construction, and must not outlive the grid. The footer text starts
  // empty.
  TdcColumn(TdcCustomDBGrid* grid, std::string fieldName, bool isDefault = false)
      : grid_(grid), fieldName_(std::move(fieldName)), default_(isDefault) {}
  const std::string& FieldName() const { return fieldName_; }
  const std::string& FooterValue() const { return footerValue_; }
  void SetFooterValue(const std::string& value);

private:
  TdcCustomDBGrid* grid_;
  std::string fieldName_;
  std::string footerValue_;
  bool default_;
  // Lets the grid reach members that have no accessor, such as default_.
  friend class TdcCustomDBGrid;
};

// A `Selected` entry taken apart: field, width in characters, title, read-only.
struct TdcSelectedEntry {
  std::string field;
  int width = 0;
  std::string title;
  // Tells an entry with an empty title apart from an entry with no title part, which the title
  // string alone cannot do. hasFlag does the same for the flag.
  bool hasTitle = false;
  std::string flag;  // empty when the entry has none
  bool hasFlag = false;
  // The comparison is exact: "T" gives true, while "F", "t" and an empty flag all give false, so
  // an entry without a flag is writable.
  bool ReadOnly() const { return flag == "T"; }
  static TdcSelectedEntry Parse(const std::string& entry);
  std::string Format() const;
};

class TdcCustomDBGrid : public TCustomGrid {
public:
  using TNotify = TEvent<void(TdcCustomDBGrid* sender)>;

  explicit TdcCustomDBGrid(QWidget* parent = nullptr);
  // Must be defined where TdcGridDataLink and TdcGridHintWindow are complete types, because the
  // unique_ptr members delete them. An inline or defaulted destructor here would not compile for
  // code that sees just the forward declarations.
  ~TdcCustomDBGrid() override;

  // Binding.
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  // Dereferences the pointer without a check, so it may be called only while dataLink_ is set. The
  // link comes back non-const even from a const grid, since a unique_ptr does not pass its
  // constness on to its target.
  TdcGridDataLink& DataLink() const { return *dataLink_; }
  TDataSet* DataSet() const;

  // Properties.
  const std::vector<std::string>& Selected() const { return selected_; }
  // Taken by value, so a caller that no longer needs its list can move it in. Entries have the
  // form that TdcSelectedEntry::Parse takes apart.
  void SetSelected(std::vector<std::string> value);
  bool UseTFields() const { return useTFields_; }
  void SetUseTFields(bool value);
  const std::vector<std::string>& ControlType() const { return controlType_; }
  void SetControlType(std::vector<std::string> value);
  bool ControlInfoInDataset() const { return controlInfoInDataset_; }
  // Stores the flag and nothing more, as do the other setters with inline bodies in this block. No
  // layout or repaint follows from the call, so a visible effect waits until something else causes
  // one.
  void SetControlInfoInDataset(bool v) { controlInfoInDataset_ = v; }
  const std::vector<std::string>& PictureMasks() const { return pictureMasks_; }
  void SetPictureMasks(std::vector<std::string> value) { pictureMasks_ = std::move(value); }
  bool PictureMaskFromDataSet() const { return pictureMaskFromDataSet_; }
  void SetPictureMaskFromDataSet(bool v) { pictureMaskFromDataSet_ = v; }
  TdcDBGridOptions Options() const { return options_; }
  // Options() returns a copy, so altering that copy changes nothing in the grid. To switch one
  // option, copy the set, change it and pass the whole set here.
  void SetOptions(TdcDBGridOptions value);
  TdcDBGridKeyOptions KeyOptions() const { return keyOptions_; }
  void SetKeyOptions(TdcDBGridKeyOptions value) { keyOptions_ = value; }
  TdcMultiSelectOptions MultiSelectOptions() const { return multiSelectOptions_; }
  void SetMultiSelectOptions(TdcMultiSelectOptions v) { multiSelectOptions_ = v; }
  bool ReadOnly() const { return readOnly_; }
  // Does not close an editor that is already open; the new value counts from the next time
  // Editable() is asked.
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool EditCalculated() const { return editCalculated_; }
  void SetEditCalculated(bool v) { editCalculated_ = v; }
  bool DefaultDrawing() const { return defaultDrawing_; }
  void SetDefaultDrawing(bool v) { defaultDrawing_ = v; }
  const QFont& TitleFont() const { return titleFont_; }
  void SetTitleFont(const QFont& font);
  QColor Color() const { return color_; }
  void SetColor(QColor c);
  QColor TitleColor() const { return titleColor_; }
  void SetTitleColor(QColor c);
  TAlignment TitleAlignment() const { return titleAlignment_; }
  void SetTitleAlignment(TAlignment a);
  int TitleLines() const { return titleLines_; }
  void SetTitleLines(int value);
  bool TitleButtons() const { return titleButtons_; }
  void SetTitleButtons(bool value);
  int RowHeightPercent() const { return rowHeightPercent_; }
  void SetRowHeightPercent(int value);
  bool ShowVertScrollBar() const { return showVertScrollBar_; }
  void SetShowVertScrollBar(bool value);
  // No field of this class holds this state, unlike showVertScrollBar_ for the vertical bar, so it
  // has to be derived from elsewhere.
  bool ShowHorzScrollBar() const;
  void SetShowHorzScrollBar(bool value);
  TIndicatorColorType IndicatorColor() const { return indicatorColor_; }
  void SetIndicatorColor(TIndicatorColorType value);
  int DragVertOffset() const { return dragVertOffset_; }
  void SetDragVertOffset(int v) { dragVertOffset_ = v; }
  // Data columns kept fixed at the left (the platform grid's fixed columns
  // are these plus the indicator: TCustomGrid::FixedCols).
  int FixedCols() const { return fixedColsProp_; }
  // Counts data columns without the indicator: a value of 1 with the indicator shown means 2 fixed
  // columns in the platform grid. The getter hides the inherited one, so code that needs the
  // platform count must write TCustomGrid::FixedCols().
  void SetFixedCols(int value);
  QColor FooterColor() const { return footerColor_; }
  void SetFooterColor(QColor c);
  QColor FooterCellColor() const { return footerCellColor_; }
  void SetFooterCellColor(QColor c);
  int FooterHeight() const { return footerHeight_; }
  void SetFooterHeight(int value);
  int IndicatorWidth() const { return indicatorWidth_; }

  // Columns.
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  // Takes a data index, not a raw one. Do not keep the reference across a layout change: columns
  // are stored by value in a vector, and rebuilding or growing it leaves old references dangling.
  TdcColumn& Columns(int dataCol);
  int TitleOffset() const { return titleOffset_; }
  int IndicatorOffset() const { return indicatorOffset_; }
  // With an indicator offset of 1, raw column 3 is data column 2, and raw column 0, the indicator,
  // becomes -1. The result is not range checked, so callers have to expect a negative index.
  int RawToDataColumn(int col) const { return col - indicatorOffset_; }
  int DataToRawColumn(int dataCol) const { return dataCol + indicatorOffset_; }
  // The field of a data column, or none.
  TField* GetColField(int dataCol) const;
  // Passes on whatever SelectedIndex gives, which is -1 when the current column is the indicator,
  // so GetColField has to cope with indexes outside the columns. Test the result for null before
  // use.
  TField* SelectedField() const { return GetColField(SelectedIndex()); }
  // Worked out from Col() on each call and not stored, so it cannot drift from the grid's current
  // column. It does shift if indicatorOffset_ changes while Col() stays the same.
  int SelectedIndex() const { return RawToDataColumn(Col()); }
  // Goes through SelectColumn, so pending cell text is written before the column changes. Setting
  // the platform column directly would skip that step.
  void SetSelectedIndex(int dataCol) { SelectColumn(dataCol); }
  // The read-only flag of a column's `Selected` entry.
  virtual bool ColumnReadOnly(int dataCol) const;
  // The text a data cell shows for the link's active record.
  virtual void GetFieldText(int dataCol, std::string& text);
  // Alignment of a data cell's text (the field's).
  virtual TAlignment CellAlignment(int dataCol, TField* field);
  std::string EditText() const { return editText_; }
  // The picture mask of a field from `PictureMasks` and its two flags.
  void LookupPicture(TField* field, std::string& mask, bool& autoFill, bool& gridEdit) const;

  // Footer.
  virtual void FooterRect(QRect& rect) const;

  // Record-bar values as the grid set them (platform semantics: the maximum
  // includes the page).
  struct TScrollInfo {
    int Min = 0, Max = 0, Page = 0, Pos = 0;
  };
  // Returns a copy, a snapshot that does not follow later changes. QScrollBar leaves the page out
  // of its maximum, so Max needs converting before it is given to one.
  TScrollInfo RecordBar() const { return recordBar_; }

  // Row-change-pending mark (a row move under way).
  bool RowChangePending() const { return rowChangePending_; }

  // Keys and mouse entry points (also used by cell controls).
  void KeyDownPublic(int& key, Qt::KeyboardModifiers shift) { KeyDown(key, shift); }
  // Qt offers Tab and Shift+Tab here first and goes on to keyPressEvent only when this returns
  // false. The override is therefore the place where the grid can keep Tab for moving between
  // cells.
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Returning true stops the event from reaching the watched object, so events that are merely
  // observed must return false or go on to the base class.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The grid keeps ownership. The pointer may be null and becomes invalid once the grid replaces
  // or drops the window, so do not store or delete it.
  TdcGridHintWindow* HintWindow() const { return hintWindow_.get(); }
  int HintTicks() const { return hintTicks_; }
  // One tick of the hint timer (250 ms) and of the column-drag timer (100 ms).
  void HintTick();
  // Public like HintTick, so a caller can run one step directly without waiting for the timer to
  // fire.
  void DragTick();
  // A const reference, as for DragTimer: outside code can ask whether the timer is active but
  // cannot start or stop it.
  const QTimer& HintTimer() const { return hintTimer_; }
  const QTimer& DragTimer() const { return dragTimer_; }
  bool Dragging() const { return dragging_; }

  // Events.
  TEvent<void(TdcCustomDBGrid* sender, TField* field, TGridDrawState state, bool highlight, TdcCellFont& font,
              QColor& brush)> OnCalcCellColors;
  // Font, brush and alignment are in-out arguments: the handler receives the current values and
  // overwrites those it wants changed. The title is identified by field name, not by a TField.
  TEvent<void(TdcCustomDBGrid* sender, const std::string& fieldName, TdcCellFont& font, QColor& brush,
              TAlignment& alignment)> OnCalcTitleAttributes;
  TEvent<void(TdcCustomDBGrid* sender, TField* field, TdcTitleImageAttributes& attributes)> OnCalcTitleImage;
  TEvent<void(TdcCustomDBGrid* sender, QPainter& canvas, TField* field, const QRect& rect, bool& defaultDrawing)>
      OnDrawTitleCell;
  TEvent<void(TdcCustomDBGrid* sender, const QRect& rect, TField* field, TGridDrawState state)> OnDrawDataCell;
  TEvent<void(TdcCustomDBGrid* sender, QPainter& canvas, const QRect& rect, TField* field, const std::string& text,
              bool& defaultDrawing)> OnDrawFooterCell;
  TEvent<void(TdcCustomDBGrid* sender, const std::string& fieldName)> OnTitleButtonClick;
  TEvent<void(TdcCustomDBGrid* sender, int column)> OnColWidthChanged;
  TEvent<void(TdcCustomDBGrid* sender, int fromIndex, int toIndex)> OnColumnMoved;
  TNotify OnColEnter, OnColExit, OnRowChanged, OnCellChanged, OnTopRowChanged, OnUpdateFooter;
  TEvent<void(TdcCustomDBGrid* sender, int newLeftCol)> OnLeftColChanged;
  TEvent<void(TdcCustomDBGrid* sender, TField* field)> OnFieldChanged;
  TEvent<void(QWidget* sender, bool passesPictureTest)> OnCheckValue;
  TEvent<void(TdcCustomDBGrid* sender, TdcGridHintWindow* hintWindow, TField* field, const QRect& r, bool& wordWrap,
              int& maxWidth, int& maxHeight, bool& doDefault)> OnCreateHintWindow;
  // The key is passed by reference, so a handler can replace it and the code that runs after the
  // event sees the new value.
  TEvent<void(TdcCustomDBGrid* sender, int& key, Qt::KeyboardModifiers shift)> OnKeyDown;
  TEvent<void(TdcCustomDBGrid* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>
      OnMouseDown;
  TNotify OnDblClick;

  // Data-link notifications (called by TdcGridDataLink).
  void LinkActiveChanged();
  void LinkDataChanged();
  void LinkScrolled(int distance);
  void LinkEditingChanged();
  void LinkRecordChanged(TField* field);
  void LinkUpdateData();
  // Calls the virtual method directly, so a subclass's layout runs too. layoutLock_ is not looked
  // at here; any guard against nested layouts has to sit in LayoutColumns.
  void LinkLayoutChanged() { LayoutColumns(); }
  // The pointer itself is passed by reference, so the grid can change the caller's variable and
  // not just the field it points to.
  void LinkFocusControl(TField*& field);
  void LinkFieldChanged(TField* field);

  // Column selection by data index (writes the cell text first).
  void SelectColumn(int dataCol);
  void RepaintFooter();

protected:
  // Virtual operations of the engine.
  virtual void DoCreateHintWindow(TdcGridHintWindow* hint, TField* field, const QRect& r, bool& wordWrap,
                                  int& maxWidth, int& maxHeight, bool& doDefault);
  virtual void LayoutColumns();
  virtual void ScrollRows(int distance);
  virtual bool IsCellHighlighted(int col, int row, TGridDrawState state);
  virtual void BindFields();
  virtual void ApplyColumnAttributes();
  virtual void ResetLayout(bool active);
  // The engine has no cell controls, so the answer is false for each cell until a subclass
  // overrides it. The void casts here and below keep parameter names in the signature without
  // unused-parameter warnings.
  virtual bool HasCellControl(int col, int row) { (void)col; (void)row; return false; }
  virtual bool DoCalcCellColors(TField* field, TGridDrawState state, QColor& brush, TdcCellFont& font, bool highlight);
  virtual void DoTitleButtonClick(const std::string& fieldName);
  virtual void DoCalcTitleAttributes(const std::string& fieldName, TdcCellFont& font, TAlignment& alignment,
                                     QColor& brush);
  virtual void DoDrawTitleCell(QPainter& canvas, TField* field, bool& defaultDrawing, const QRect& rect);
  virtual void DoCalcTitleImage(TField* field, TdcTitleImageAttributes& attributes);
  // The column is ignored and the grid's own colour returned; override this to give columns
  // different backgrounds.
  virtual QColor ColumnColor(int col) { (void)col; return color_; }
  virtual void DrawCheckBoxCell(QPainter& painter, const QRect& rect, int col, bool checked, int row);
  // Empty here, as are the hiding, unselecting and record selecting hooks, because this class
  // keeps no selection and no cell controls. The engine can call them without knowing whether a
  // subclass does.
  virtual void RefreshRowSelection() {}
  virtual void HideCellControl() {}
  virtual void UnselectAll() {}
  virtual void RefreshAfterDataChange();
  virtual void DoTopRowChanged();
  virtual void DoRowChanged();
  virtual void DoCellChanged();
  virtual void CheckRecordChanged();
  virtual void GetControlType(const std::string& fieldName, std::string& kind, std::string& params);
  virtual void DoFieldChanged(TField* field);
  virtual void DoUpdateFooter();
  virtual void CheckFooterUpdate();
  virtual void HideCellHint();
  virtual TdcGridHintWindow* CreateCellHintWindow(TField* field);
  virtual void ReportInvalidPicture(TField* field);
  virtual void PostEditText();
  virtual void SelectRecord() {}
  virtual void UnselectRecord() {}
  // Further overridable operations.
  virtual void UpdateRowHeights();
  virtual bool CanCancelOnExit() { return true; }
  virtual void DoColEnter();
  virtual void DoColExit();
  virtual void DoDrawDataCell(const QRect& rect, TField* field, TGridDrawState state);
  // Takes a row of the link's buffer, not a grid row; with titles shown the two differ by
  // titleOffset_.
  virtual bool IsRowSelected(int bufferRow) { (void)bufferRow; return false; }
  virtual bool IsCurrentRecordSelected() { return false; }
  // Drawing one data or title cell; true when a custom kind drew it.
  virtual bool DrawCustomCell(QPainter& painter, int col, int row, const QRect& rect, TGridDrawState state) {
    (void)painter; (void)col; (void)row; (void)rect; (void)state;
    return false;
  }
  virtual void Draw3DEdges(QPainter& painter, const QRect& rect, bool fixed, TGridDrawState state,
                           bool whiteBrush, bool highlightBrush) {
    (void)painter; (void)rect; (void)fixed; (void)state; (void)whiteBrush; (void)highlightBrush;
  }
  // A click on a cell's check box, a typed character and so on: hooks of TdcDBGrid.
  virtual void CellMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int col, int row, bool dbl) {
    (void)button; (void)shift; (void)col; (void)row; (void)dbl;
  }
  virtual bool IsMemoCell(int col, int row) { (void)col; (void)row; return false; }
  virtual void AfterNavigationKey(int& key, Qt::KeyboardModifiers shift) { (void)key; (void)shift; }
  // False means the character was not used up, so ordinary typing goes on.
  virtual bool CellCharHandled(char ch) { (void)ch; return false; }
  virtual void ExitGrid();
  virtual void EnterGrid() {}
  virtual void MultiSelectClick(Qt::MouseButton button, Qt::KeyboardModifiers shift, bool dbl) {
    (void)button; (void)shift; (void)dbl;
  }

  // TCustomGrid hooks.
  void DrawCell(QPainter& painter, int col, int row, const QRect& rect, TGridDrawState state) override;
  void Paint(QPainter& painter, const QRect& clip) override;
  void TopLeftChanged() override;
  void ColWidthsChanged() override;
  void ColumnMoved(int from, int to) override;
  bool CanEditShow() override;
  bool CanEditModify() override;
  bool CanEditAcceptKey(char ch) override;
  std::string GetEditText(int col, int row) override;
  void SetEditText(int col, int row, const std::string& text) override;
  TInplaceEdit* CreateEditor() override;
  // Outside callers arrive through KeyDownPublic. As the call is virtual, they reach the most
  // derived override, and as the key is a reference, a change made there travels back to them.
  void KeyDown(int& key, Qt::KeyboardModifiers shift) override;
  void KeyPress(char& key) override;
  // The platform grid knows just the rows that are on screen, so its own scrolling could not reach
  // the other records of the data set. The actions and thumb positions have to be turned into
  // record moves.
  void VertScrollAction(int action) override;
  void VertThumbPosition(int pos) override;
  void UpdateVertScrollBar() override;
  // The record bar now, or when the grid is next shown.
  void UpdateRecordBar();
  void GridResized() override;
  int ClientHeight() const override;

  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Qt sends the viewport's events here, painting and mouse included. Anything not handled must be
  // passed to the base class, or the grid stops drawing and reacting.
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

  // Shared helpers.
  void UpdateRowCount();
  void UpdateActive();
  void InvalidateIndicatorCell(int row);
  // Draws the text of a cell as the grid does.
  void DrawCellText(QPainter& painter, const QRect& rect, const std::string& text, TAlignment alignment,
                    bool title, bool pressed, const TdcCellFont& font);
  void DrawTitleCell(QPainter& painter, int col, const QRect& rect, bool forDrag);
  // Background of a custom cell: colours as a data cell, focus frame.
  void FillCellBackground(QPainter& painter, int col, int row, const QRect& rect, TGridDrawState state,
                          TField* field, bool& highlighted, QColor& brush);
  void DrawFocusFrame(QPainter& painter, const QRect& rect);
  bool fieldChangeReported_ = false;
  // Compares addresses, not key codes, so a second event for the same key does not match. With
  // forwardedKey_ at null no real event matches, but a null argument would.
  bool ForwardedKey(QKeyEvent* e) const { return e == forwardedKey_; }
  // Not owned. Reset it to null once forwarding ends: the event object is short-lived, and a later
  // event at the same address would otherwise be taken for the forwarded one.
  QKeyEvent* forwardedKey_ = nullptr;
  void EditorFocusLost();
  // Either condition alone blocks editing: dgEditing missing from the options, or readOnly_ set. A
  // new grid gives true. Column flags, the field and the state of the data set are not considered
  // and need their own checks.
  bool Editable() const { return options_.Contains(dgEditing) && !readOnly_; }
  bool IsActiveControl() const;
  bool InsertStateAtEndUnchanged() const;
  void NextRow(bool append);
  void PriorRow();
  void Tab(bool forward);
  void SelectColumnInternal(int dataCol, bool showEditorAllowed);
  void DeleteRecord();
  void CheckCellHint(QPoint p);
  void StartColumnDrag(int col, QPoint p);
  void EndColumnDrag(QPoint p, bool dispatchRelease);
  // Tests for zero or more because -1 marks no pressed title and column 0 is a valid number.
  bool titlePressed() const { return titlePressedCol_ >= 0; }
  int TitleCellOffset() const;
  virtual std::string ColumnTitle(int dataCol, TField* field) const;
  // Returns a reference, so the pixmap has to live beyond the call; a temporary built inside would
  // dangle.
  const QPixmap& IndicatorGlyph(TDataSetState state) const;
  void MoveBy(int distance);
  bool LayoutRunning() const { return layoutLock_ > 0; }

  // Mirrors the data set's published property lists (none on our data sets).
  std::unique_ptr<TdcGridDataLink> dataLink_;
  std::vector<std::string> selected_, controlType_, pictureMasks_;
  std::vector<TdcColumn> columns_;
  // The column with an empty name and the default mark, kept apart from columns_ so that it does
  // not count in ColumnCount().
  TdcColumn defaultColumn_{this, {}, true};
  QFont titleFont_;
  QColor color_;
  QColor titleColor_, footerColor_, footerCellColor_;
  int footerHeight_ = 0;
  TdcDBGridOptions options_ = kDefaultDBGridOptions;
  // dgEnterToTab is missing from the starting set, so it has to be switched on explicitly.
  TdcDBGridKeyOptions keyOptions_{dgAllowDelete, dgAllowInsert};
  TdcMultiSelectOptions multiSelectOptions_;
  bool useTFields_ = true;
  bool editCalculated_ = false;
  bool readOnly_ = false;
  bool defaultDrawing_ = true;
  bool controlInfoInDataset_ = true;
  bool pictureMaskFromDataSet_ = true;
  TAlignment titleAlignment_ = taLeftJustify;
  int titleLines_ = 1;
  bool titleButtons_ = false;
  int rowHeightPercent_ = 100;
  bool showVertScrollBar_ = true;
  TIndicatorColorType indicatorColor_ = icBlack;
  int dragVertOffset_ = 15;
  int fixedColsProp_ = 0;
  int indicatorWidth_ = 11;
  int titleOffset_ = 1;
  // This value is added and subtracted in the raw and data column conversions, so it must change
  // together with the actual presence of the indicator column. If one changed alone, each data
  // index would point one column off.
  int indicatorOffset_ = 1;
  bool titleFontFromParent_ = true;

  TBookmark keptBookmark_;
  // Says whether keptBookmark_ holds something usable, so no special bookmark value is needed to
  // mean none. Set and clear the two together.
  bool hasKeptBookmark_ = false;
  TBookmark keptMasterBookmark_;
  bool footerStale_ = false;
  bool pendingColEnter_ = false;
  bool rowChangeReported_ = false;
  // -1 matches no real column, so a comparison made before a column has been entered comes out as
  // different.
  int lastEnteredCol_ = -1;
  bool rowChangePending_ = false;
  bool holdCellChange_ = false;
  bool cellChangedHeld_ = false;
  // A counter and not a flag, so that layouts can nest: going 1, 2, 1, 0, LayoutRunning() stays
  // true until the outermost one ends. Each increment needs its decrement on all ways out, or the
  // grid counts as laying out for good.
  int layoutLock_ = 0;
  bool inUpdateRowCount_ = false;
  bool inColExit_ = false;
  std::string editText_;
  TScrollInfo recordBar_;
  // UpdateRecordBar may put its work off until the grid is next shown; this mark remembers that
  // the bar is still owed an update.
  bool recordBarStale_ = false;

  // Title button and column drag.
  int titlePressedCol_ = -1;
  int titlePressedRow_ = -1;
  bool columnDragged_ = false;
  int sizingColumn_ = -1;
  bool mouseDownOnTitle_ = false;
  QPoint dragStart_;
  bool dragging_ = false;
  int dragCol_ = -1;
  // Null while no picture is held, so check it before painting.
  std::unique_ptr<QPixmap> dragPicture_;
  QRect dragRect_;
  int dragOffset_ = 0;
  int dragLastX_ = 0;
  int dragDirection_ = 0;
  int dragRightLimit_ = 0;
  // A value member, destroyed with the grid, so no tick can arrive for a grid that is gone.
  QTimer dragTimer_;

  // Cell hints.
  int hintCol_ = -1, hintRow_ = -1;
  // Destroyed with the grid's members, which happens before the QWidget base deletes its children.
  // A window that is also a Qt child of the grid is therefore deleted once, not twice.
  std::unique_ptr<TdcGridHintWindow> hintWindow_;
  QTimer hintTimer_;
  int hintTicks_ = 0;
  QPoint lastMouse_;
  bool mouseInside_ = false;

  // The link and the columns can touch protected state directly, without going through the public
  // methods. When the meaning of a field changes, check those two classes as well as the
  // subclasses.
  friend class TdcGridDataLink;
  friend class TdcColumn;
};
