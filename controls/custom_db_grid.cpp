/*
 * Shows the records of a data link as a grid with an optional title row, indicator column and
 * footer band. LayoutColumns is the central rebuild: it maps fields to columns, sets widths,
 * recounts the rows and moves the current cell, and many property setters end in it. Later changes
 * arrive through the Link methods, which make the grid row follow the link's active record,
 * repaint, and then compare bookmarks to decide whether row and cell events fire. Edited text
 * waits in editText_ until the link asks for it. Raw column and row numbers count the indicator
 * column and title row, data numbers do not, so titleOffset_ and indicatorOffset_ must be current
 * before anything converts between them.
 */
#include "controls/custom_db_grid.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "controls/data_routines.h"
#include "controls/grid_data_link.h"
#include "controls/grid_hint_window.h"
#include "controls/grid_messages.h"
#include "controls/intl.h"
#include "controls/inplace_edit.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/text.h"

namespace {

// The last part is pushed before the loop ends, so even an empty string gives one part and callers
// may read parts[0] unchecked. Adjacent tabs keep their empty part: "a", tab, tab, "b" gives three
// parts, the middle one empty.
std::vector<std::string> SplitTabs(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = s.find('\t', start);
    parts.push_back(s.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return parts;
}

// Cuts a title at each '~', so "Net~Price" gives two lines. The result has at least one line,
// which may be empty.
std::vector<std::string> SplitTitleLines(const std::string& title) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t t = title.find('~', start);
    lines.push_back(title.substr(start, t == std::string::npos ? std::string::npos : t - start));
    if (t == std::string::npos) break;
    start = t + 1;
  }
  return lines;
}

// Keeps the link's active record where it was, whatever happens meanwhile.
class TActiveRecordGuard {
public:
  explicit TActiveRecordGuard(TdcGridDataLink& link) : link_(link), saved_(link.ActiveRecord()) {}
  // Restoring in the destructor covers early returns and exceptions as well, for instance one
  // thrown by a drawing handler.
  ~TActiveRecordGuard() { link_.SetActiveRecord(saved_); }
  // A copy would put the saved record back a second time, at a moment the first guard does not
  // control.
  TActiveRecordGuard(const TActiveRecordGuard&) = delete;
  TActiveRecordGuard& operator=(const TActiveRecordGuard&) = delete;

private:
  TdcGridDataLink& link_;
  int saved_;
};

}  // namespace

// ---------------------------------------------------------------- small types

TdcSelectedEntry TdcSelectedEntry::Parse(const std::string& entry) {
  // The parts are field, width, title and flag. "NAME", "20", "Full~Name" gives width 20 and a
  // two-line title, with hasFlag left unset. Parts left out at the end keep the entry's defaults.
  TdcSelectedEntry e;
  const auto parts = SplitTabs(entry);
  e.field = parts[0];
  // Text that does not start with a number gives width 0 here rather than an error.
  if (parts.size() > 1) e.width = std::atoi(parts[1].c_str());
  if (parts.size() > 2) {
    e.title = parts[2];
    // Set even for an empty title, which lets ColumnTitle tell a heading that is blank on purpose
    // from one that is absent and falls back to the field's label.
    e.hasTitle = true;
  }
  if (parts.size() > 3) {
    e.flag = parts[3];
    e.hasFlag = true;
  }
  return e;
}

std::string TdcSelectedEntry::Format() const {
  std::string s = field + "\t" + std::to_string(width) + "\t" + title;
  // An absent flag adds no fourth part, so hasFlag keeps its value when the result is parsed
  // again.
  if (hasFlag) s += "\t" + flag;
  return s;
}

void TdcColumn::SetFooterValue(const std::string& value) {
  // A column marked default_ drops the value before grid_ is touched. An unchanged value is
  // dropped too, so a handler may set the same totals repeatedly without causing repaints.
  if (default_ || value == footerValue_) return;
  footerValue_ = value;
  grid_->RepaintFooter();
}

// ---------------------------------------------------------------- construction

TdcCustomDBGrid::TdcCustomDBGrid(QWidget* parent)
    : TCustomGrid(parent), dataLink_(std::make_unique<TdcGridDataLink>(this)) {
  color_ = palette().color(QPalette::Base);
  titleColor_ = footerColor_ = footerCellColor_ = palette().color(QPalette::Button);
  titleFont_ = font();
  SetScrollBars(TScrollStyle::ssHorizontal);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetGridOptions({goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goColSizing, goColMoving, goEditing,
                  goTabs});
  SetColCount(2);
  SetRowCount(2);
  // SetOptions returns early when nothing changes. Starting from an empty set makes the defaults
  // count as a change, so the grid options get set and the first layout runs.
  options_ = {};
  SetOptions(kDefaultDBGridOptions);
  dragTimer_.setInterval(100);
  // Passing this as the context object ends the connection together with the grid.
  QObject::connect(&dragTimer_, &QTimer::timeout, this, [this] { DragTick(); });
  hintTimer_.setInterval(250);
  QObject::connect(&hintTimer_, &QTimer::timeout, this, [this] { HintTick(); });
}

void TdcCustomDBGrid::HintTick() {
  // Hide once the mouse left the cell or the grid, or the count ran out.
  const QRect cell = CellRect(hintCol_, hintRow_).adjusted(-1, -1, 1, 1);
  if (!mouseInside_ || !cell.contains(lastMouse_) || !viewport()->rect().contains(lastMouse_)) {
    HideCellHint();
    // Forgets the cell once the mouse has left it. When the tick count runs out below, the hint is
    // hidden but hintCol_ and hintRow_ stay, so the cell is still known while the mouse rests on
    // it.
    hintCol_ = hintRow_ = -1;
    return;
  }
  ++hintTicks_;
  const int pause = 2500;  // the platform's hint hide pause
  // At 250 ms per tick the pause is 2500 / 250 = 10 ticks, so the minimum of 16 wins. Counted from
  // zero, the hint goes on tick 17, after about 4.25 seconds.
  if (hintTicks_ > std::max(pause / hintTimer_.interval(), 16)) HideCellHint();
}

TdcCustomDBGrid::~TdcCustomDBGrid() {
  // The timers and the link all call back into this grid, so they are silenced here, while its
  // members still exist. Members are destroyed only after this body ends.
  hintTimer_.stop();
  dragTimer_.stop();
  dataLink_->SetDataSource(nullptr);
}

TDataSource* TdcCustomDBGrid::DataSource() const { return dataLink_->DataSource(); }

TDataSet* TdcCustomDBGrid::DataSet() const { return dataLink_->DataSet(); }

void TdcCustomDBGrid::SetDataSource(TDataSource* source) {
  if (source == dataLink_->DataSource()) return;
  dataLink_->SetDataSource(source);
  // ResetLayout also drops the bookmarks kept from the former data set, which must not be compared
  // with those of the new one.
  ResetLayout(dataLink_->Active());
}

// ---------------------------------------------------------------- properties

void TdcCustomDBGrid::SetSelected(std::vector<std::string> value) {
  selected_ = std::move(value);
  // With useTFields_ the columns come from the data set's fields and these entries supply just the
  // read-only flags, so the columns need no rebuild. Tab stops take up changed flags at the next
  // LayoutColumns.
  if (!useTFields_) LayoutColumns();
}

void TdcCustomDBGrid::SetUseTFields(bool value) {
  if (value == useTFields_) return;
  useTFields_ = value;
  LayoutColumns();
}

void TdcCustomDBGrid::SetControlType(std::vector<std::string> value) {
  controlType_ = std::move(value);
  InvalidateGrid();
}

void TdcCustomDBGrid::SetOptions(TdcDBGridOptions value) {
  if (value == options_) return;
  const TdcDBGridOptions old = options_;
  options_ = value;
  // The base grid's options are built afresh from value and replace the old set whole, so an
  // option turned on directly with SetGridOptions is lost at the next change here.
  TGridOptions g;
  if (value.Contains(dgColLines)) g.Include(goFixedVertLine).Include(goVertLine);
  if (value.Contains(dgRowLines)) g.Include(goFixedHorzLine).Include(goHorzLine);
  if (value.Contains(dgColumnResize)) g.Include(goColSizing).Include(goColMoving);
  if (value.Contains(dgTabs)) g.Include(goTabs);
  if (value.Contains(dgRowSelect)) g.Include(goRowSelect);
  // Row selection wins over editing: with both dgEditing and dgRowSelect set, the base grid gets
  // goRowSelect without goEditing.
  if (value.Contains(dgEditing) && !value.Contains(dgRowSelect)) g.Include(goEditing);
  if (value.Contains(dgAlwaysShowEditor)) g.Include(goAlwaysShowEditor);
  SetGridOptions(g);
  if (old.Contains(dgWordWrap) != value.Contains(dgWordWrap)) {
    // An editor that already exists must be told. One created later reads the option in
    // CreateEditor.
    if (InplaceEditor()) InplaceEditor()->SetWordWrap(value.Contains(dgWordWrap));
    InvalidateGrid();
  }
  // The options that change which rows and columns exist, their sizes or how the current cell
  // behaves. An option that needs a rebuild has to be listed here, or changing it alone will not
  // reach LayoutColumns.
  constexpr TdcDBGridOptions kLayout{dgEditing,   dgAlwaysShowEditor,    dgTitles,        dgIndicator,  dgColLines,
                                     dgRowLines,  dgRowSelect,           dgAlwaysShowSelection, dgPerfectRowFit,
                                     dgShowFooter};
  // The products are set intersections, so just the listed options are compared. Switching dgTabs
  // alone changes the grid options above but leaves both sides equal and skips the rebuild.
  if ((old * kLayout) != (value * kLayout)) LayoutColumns();
}

void TdcCustomDBGrid::SetTitleFont(const QFont& font) {
  titleFont_ = font;
  // From now on a font change of the grid no longer overwrites the title font in changeEvent.
  titleFontFromParent_ = false;
  if (options_.Contains(dgTitles)) LayoutColumns();
}

void TdcCustomDBGrid::SetColor(QColor c) {
  color_ = c;
  InvalidateGrid();
}

void TdcCustomDBGrid::SetTitleColor(QColor c) {
  titleColor_ = c;
  LayoutColumns();
}

void TdcCustomDBGrid::SetTitleAlignment(TAlignment a) {
  titleAlignment_ = a;
  LayoutColumns();
}

void TdcCustomDBGrid::SetTitleLines(int value) {
  // Zero or less is ignored, since UpdateRowHeights multiplies the title font's height by this
  // number.
  if (value < 1) return;
  titleLines_ = value;
  LayoutColumns();
}

void TdcCustomDBGrid::SetTitleButtons(bool value) {
  titleButtons_ = value;
  InvalidateGrid();
}

void TdcCustomDBGrid::SetRowHeightPercent(int value) {
  if (value < 1) {
    rowHeightPercent_ = 100;
    return;
  }
  rowHeightPercent_ = value;
  LayoutColumns();
}

void TdcCustomDBGrid::SetShowVertScrollBar(bool value) {
  showVertScrollBar_ = value;
  setVerticalScrollBarPolicy(value ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  UpdateVertScrollBar();
  InvalidateGrid();
}

bool TdcCustomDBGrid::ShowHorzScrollBar() const {
  return ScrollBars() == TScrollStyle::ssHorizontal || ScrollBars() == TScrollStyle::ssBoth;
}

void TdcCustomDBGrid::SetShowHorzScrollBar(bool value) {
  SetScrollBars(value ? TScrollStyle::ssHorizontal : TScrollStyle::ssNone);
}

void TdcCustomDBGrid::SetIndicatorColor(TIndicatorColorType value) {
  indicatorColor_ = value;
  // DrawCell paints the glyph in the active record's row alone, so one cell is enough to repaint.
  InvalidateIndicatorCell(Row());
}

void TdcCustomDBGrid::SetFixedCols(int value) {
  fixedColsProp_ = value;
  LayoutColumns();
}

void TdcCustomDBGrid::SetFooterColor(QColor c) {
  footerColor_ = c;
  LayoutColumns();
}

void TdcCustomDBGrid::SetFooterCellColor(QColor c) {
  footerCellColor_ = c;
  LayoutColumns();
}

void TdcCustomDBGrid::SetFooterHeight(int value) {
  // Zero selects the automatic height: FooterRect and ClientHeight then work from the default row
  // height. Negative values are turned into that case.
  footerHeight_ = std::max(value, 0);
  LayoutColumns();
}

void TdcCustomDBGrid::changeEvent(QEvent* event) {
  TCustomGrid::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    if (titleFontFromParent_) titleFont_ = font();
    if (InplaceEditor()) InplaceEditor()->setFont(font());
    // Row heights come from the font's height and column widths from the width of its digit zero,
    // so both have to be worked out again.
    LayoutColumns();
  }
}

// ---------------------------------------------------------------- columns

TdcColumn& TdcCustomDBGrid::Columns(int dataCol) {
  // A bad index gets the shared defaultColumn_ instead of failing, so callers can read a footer
  // value without a range check. A reference into columns_ lasts until the next layout, which
  // replaces or clears that vector.
  if (dataCol < 0 || dataCol >= ColumnCount()) return defaultColumn_;
  return columns_[static_cast<std::size_t>(dataCol)];
}

TField* TdcCustomDBGrid::GetColField(int dataCol) const { return dataLink_->Fields(dataCol); }

// With useTFields_ the entry is looked up by field name and the first match decides. Otherwise the
// column number indexes selected_ directly, which relies on BindFields keeping entries and mapped
// columns in the same order. A column without an entry counts as writable.
bool TdcCustomDBGrid::ColumnReadOnly(int dataCol) const {
  if (useTFields_) {
    TField* f = GetColField(dataCol);
    if (!f) return false;
    for (const auto& s : selected_) {
      const auto e = TdcSelectedEntry::Parse(s);
      if (text::AnsiSameText(e.field, f->FieldName())) return e.ReadOnly();
    }
    return false;
  }
  if (dataCol < 0 || dataCol >= static_cast<int>(selected_.size())) return false;
  return TdcSelectedEntry::Parse(selected_[static_cast<std::size_t>(dataCol)]).ReadOnly();
}

std::string TdcCustomDBGrid::ColumnTitle(int dataCol, TField* field) const {
  // An entry's own title wins, even when it is empty. The field's display label serves entries
  // without a title and the columns of useTFields_ mode.
  if (!useTFields_ && dataCol >= 0 && dataCol < static_cast<int>(selected_.size())) {
    const auto e = TdcSelectedEntry::Parse(selected_[static_cast<std::size_t>(dataCol)]);
    if (e.hasTitle) return e.title;
  }
  return field ? field->DisplayLabel() : std::string();
}

void TdcCustomDBGrid::GetFieldText(int dataCol, std::string& text) {
  TField* f = GetColField(dataCol);
  // Painting takes DisplayText, while GetEditText takes Text for the editor, so a cell may look
  // different while it is being edited.
  text = f ? f->DisplayText() : std::string();
}

TAlignment TdcCustomDBGrid::CellAlignment(int dataCol, TField* field) {
  (void)dataCol;
  return field ? field->Alignment() : taLeftJustify;
}

void TdcCustomDBGrid::BindFields() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  if (useTFields_) {
    for (TField* f : ds->Fields())
      if (f->Visible()) dataLink_->AddMapping(f->FieldName());
  } else {
    for (std::size_t i = 0; i < selected_.size();) {
      const std::string name = TdcSelectedEntry::Parse(selected_[i]).field;
      // An entry that cannot be mapped is erased from selected_, so entry i goes on describing
      // column i. The index stays put after an erase: with A, X, B and X unmapped, B moves to
      // index 1 and is looked at next.
      if (!dataLink_->AddMapping(name) && dataLink_->Active()) {
        selected_.erase(selected_.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      ++i;
    }
  }
  // The columns are built anew, but each takes over the footer value of the old column with the
  // same field name, so footers survive a rebuild and a change of order.
  std::vector<TdcColumn> columns;
  for (int i = 0; i < dataLink_->FieldCount(); ++i) {
    TField* f = dataLink_->Fields(i);
    TdcColumn c(this, f ? f->FieldName() : std::string());
    for (const auto& old : columns_)
      if (old.FieldName() == c.FieldName()) {
        c.footerValue_ = old.footerValue_;
        break;
      }
    columns.push_back(std::move(c));
  }
  columns_ = std::move(columns);
}

void TdcCustomDBGrid::UpdateRowHeights() {
  const QFontMetrics fm(font());
  int h = fm.height() + 2 + (options_.Contains(dgRowLines) ? 1 : 0);
  // With a font height of 16 and row lines the row is 16 + 2 + 1 = 19 pixels. At 150 percent that
  // is 2850 / 100, cut down to 28.
  h = h * rowHeightPercent_ / 100;
  SetDefaultRowHeight(h);
  if (options_.Contains(dgTitles)) {
    int th = QFontMetrics(titleFont_).height() * titleLines_ + 4;
    // Without row lines the title row is one pixel taller: a 16 pixel font with two title lines
    // gives 36 with lines and 37 without. The row height percentage does not apply to titles.
    if (!options_.Contains(dgRowLines)) ++th;
    SetRowHeights(0, th);
  }
}

void TdcCustomDBGrid::LayoutColumns() {
  // A call made while a layout is running is dropped, not queued. CanEditShow reads the same
  // counter and keeps the editor closed meanwhile.
  if (layoutLock_ > 0) return;
  ++layoutLock_;
  // Releases the lock on each way out, an exception included. A lock left behind would stop all
  // later layouts.
  struct Unlock {
    int& n;
    ~Unlock() { --n; }
  } unlock{layoutLock_};
  // Both offsets come first, because the row counts, the column numbers and the active row below
  // are worked out from them.
  titleOffset_ = options_.Contains(dgTitles) ? 1 : 0;
  indicatorOffset_ = options_.Contains(dgIndicator) ? 1 : 0;
  if (RowCount() <= titleOffset_) SetRowCount(titleOffset_ + 1);
  UpdateRowHeights();
  // The mapping must be emptied before BindFields adds to it, or the old columns would remain in
  // front of the new ones.
  dataLink_->ClearMapping();
  if (dataLink_->Active()) BindFields();
  else columns_.clear();
  const int mapped = dataLink_->FieldCount();
  // Without mapped fields, as with a closed data set, the entries in selected_ still set the
  // number of columns. With none of those either, one blank column is kept. Three mapped fields
  // and an indicator give four raw columns.
  const int count = (useTFields_ || mapped > 0) ? mapped : static_cast<int>(selected_.size());
  SetColCount(std::max(count, 1) + indicatorOffset_);
  TCustomGrid::SetFixedCols(indicatorOffset_);
  // A first setting that keeps the indicator column out of the tab order. ApplyColumnAttributes
  // then refines it for columns whose field it finds.
  for (int c = 0; c < ColCount(); ++c) SetTabStops(c, c >= indicatorOffset_);
  if (indicatorOffset_) {
    SetColWidths(0, indicatorWidth_);
    // Column 0 now holds the indicator, so the current cell must move to the first data column.
    if (Col() == 0) MoveColRow(1, Row(), false);
  }
  HideCellControl();
  UpdateRowCount();
  const int visible = VisibleRowCount();
  ApplyColumnAttributes();
  // The new column widths can change how many rows fit, and the count above was made with the old
  // widths. It is repeated just when the number differs.
  if (VisibleRowCount() != visible) UpdateRowCount();
  CheckFooterUpdate();
  UpdateActive();
  UpdateVertScrollBar();
  InvalidateGrid();
}

// Sets width and tab stop for each column whose field is found; a column without one is passed
// over. Without a data set nothing is changed.
void TdcCustomDBGrid::ApplyColumnAttributes() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  const int zero = QFontMetrics(font()).horizontalAdvance(QLatin1Char('0'));
  const QFontMetrics tfm(titleFont_);
  const int n = useTFields_ ? dataLink_->FieldCount() : static_cast<int>(selected_.size());
  for (int i = 0; i < n && DataToRawColumn(i) < ColCount(); ++i) {
    TField* field = nullptr;
    int chars = 0;
    std::string title;
    bool entryReadOnly = false;
    if (useTFields_) {
      field = dataLink_->Fields(i);
      if (!field) continue;
      chars = field->DisplayWidth();
      title = field->DisplayLabel();
      entryReadOnly = ColumnReadOnly(i);
    } else {
      const auto e = TdcSelectedEntry::Parse(selected_[static_cast<std::size_t>(i)]);
      field = ds->FindField(e.field);
      if (!field) continue;
      chars = e.width;
      title = e.hasTitle ? e.title : field->DisplayLabel();
      entryReadOnly = e.ReadOnly();
    }
    // With 10 characters and a digit 7 pixels wide this gives 74 pixels.
    int width = chars * zero + 4;
    if (options_.Contains(dgTitles) && !options_.Contains(dgNoLimitColSize)) {
      int widest = 0;
      for (const auto& line : SplitTitleLines(title))
        widest = std::max(widest, tfm.horizontalAdvance(text::Cp1252ToQString(line)));
      // The column grows to fit the widest line of its title, not the whole title, so "Net~Price"
      // needs room for "Price" alone if that is the wider part. dgNoLimitColSize turns this off.
      width = std::max(width, widest + 4);
    }
    const int col = DataToRawColumn(i);
    SetColWidths(col, width);
    // Tab skips columns that cannot be edited. Calculated fields count among those unless
    // editCalculated_ is set.
    SetTabStops(col, !(field->ReadOnly() || entryReadOnly || (field->Calculated() && !editCalculated_)));
  }
}

void TdcCustomDBGrid::UpdateRowCount() {
  // Changing the row count can lead back here, for instance through GridResized. The temporary
  // 1000 rows below must not be seen by a nested count.
  if (inUpdateRowCount_) return;
  inUpdateRowCount_ = true;
  const bool rowSelect = options_.Contains(dgRowSelect);
  const int keepLeft = LeftCol();
  if (rowSelect) BeginPaintLock();
  // Undoes the paint lock, the horizontal position and the re-entry flag on each way out. With row
  // selection the left column is put back before painting resumes, so no sideways jump shows.
  struct Done {
    TdcCustomDBGrid& g;
    bool rowSelect;
    int left;
    ~Done() {
      if (rowSelect) {
        g.SetLeftCol(left);
        g.EndPaintLock();
      }
      g.inUpdateRowCount_ = false;
    }
  } done{*this, rowSelect, keepLeft};
  if (RowCount() <= titleOffset_) SetRowCount(titleOffset_ + 1);
  SetFixedRows(titleOffset_);
  if (dataLink_->Active() && dataLink_->RecordCount() >= 1) {
    // Far more rows than fit are set for a moment, so that VisibleRowCount reports what the
    // viewport can hold and not how many records there are. If 8 rows were set and 20 fit, this
    // gives 20, the link's buffer grows to 20, and the true count follows below.
    SetRowCount(1000);
    const int visible = std::max(1, VisibleRowCount());
    // The window of records is about to shrink past the current row. With a buffer of 20, room for
    // 10 and the current row at data row 15, other records must come into view, so all is
    // repainted and the new top row reported.
    if (visible < dataLink_->BufferCount() && Row() - titleOffset_ >= visible) {
      InvalidateGrid();
      DoTopRowChanged();
    }
    dataLink_->SetBufferCount(visible);
    // Read after SetBufferCount, because the number of records the link holds can depend on its
    // buffer size.
    SetRowCount(dataLink_->RecordCount() + titleOffset_);
    if (rowSelect) SetTopRow(FixedRows());
    UpdateActive();
  } else {
    // A closed or empty data set still shows one blank row below the titles.
    SetRowCount(titleOffset_ + 1);
  }
}

void TdcCustomDBGrid::UpdateActive() {
  if (!dataLink_->Active()) return;
  // The grid's row follows the link's active record here, not the other way round.
  const int newRow = dataLink_->ActiveRecord() + titleOffset_;
  if (Row() != newRow) {
    // Hidden before the move, so the editor does not appear over the new row with the old row's
    // text. With dgAlwaysShowEditor it stays and is refreshed below.
    if (!options_.Contains(dgAlwaysShowEditor)) HideEditor();
    MoveColRow(Col(), newRow, false);
    InvalidateEditor();
  }
}

void TdcCustomDBGrid::GridResized() {
  if (dataLink_->Active()) {
    UpdateRowCount();
    UpdateVertScrollBar();
  }
}

void TdcCustomDBGrid::showEvent(QShowEvent* event) {
  TCustomGrid::showEvent(event);
  GuardedCall([this] {
    LayoutColumns();
    // While the grid was hidden, UpdateRecordBar merely noted that the bar was out of date. That
    // update is made up for here.
    if (recordBarStale_) UpdateRecordBar();
    CheckRecordChanged();
  });
}

// ---------------------------------------------------------------- data events

void TdcCustomDBGrid::LinkActiveChanged() { ResetLayout(dataLink_->Active()); }

void TdcCustomDBGrid::LinkDataChanged() { RefreshAfterDataChange(); }

void TdcCustomDBGrid::LinkScrolled(int distance) { ScrollRows(distance); }

void TdcCustomDBGrid::LinkEditingChanged() {
  InvalidateIndicatorCell(Row());
  TDataSource* src = DataSource();
  // An edit or insert may change totals. CheckFooterUpdate waits for browse state, so the footer
  // is renewed after the post or cancel and not during typing.
  if (src && (src->State() == dsEdit || src->State() == dsInsert)) footerStale_ = true;
}

void TdcCustomDBGrid::LinkRecordChanged(TField* field) {
  // A null field means that the whole record changed.
  if (!field) {
    InvalidateRow(Row());
  } else {
    const int dc = dataLink_->GetMappedIndex(field);
    if (dc >= 0) {
      const int y = CellRect(DataToRawColumn(dc), Row()).top();
      const int x = CellRect(DataToRawColumn(dc), Row()).left();
      // Repaints from the changed column to the right edge of the view, not just the one cell.
      if (y >= 0) viewport()->update(QRect(x, y, viewport()->width() - x, RowHeights(Row()) + 1));
    }
  }
  TField* current = SelectedField();
  // When PostEditText writes the text, the field ends up equal to editText_ and the editor is left
  // alone. A different value came from elsewhere, or was altered by the field, and has to be
  // loaded again.
  if ((!field || field == current) && current && current->Text() != editText_) {
    InvalidateEditor();
    if (InplaceEditor()) InplaceEditor()->Deselect();
  }
}

void TdcCustomDBGrid::LinkFieldChanged(TField* field) {
  DoFieldChanged(field);
  // Tells PostEditText that the event for this change has already been raised.
  fieldChangeReported_ = true;
}

void TdcCustomDBGrid::LinkUpdateData() { PostEditText(); }

void TdcCustomDBGrid::LinkFocusControl(TField*& field) {
  if (!field) return;
  const int dc = dataLink_->GetMappedIndex(field);
  if (dc < 0) return;
  SelectColumn(dc);
  setFocus();
  // Clearing the caller's pointer reports that the request was met. A field without a column here
  // is left as it was.
  field = nullptr;
}

void TdcCustomDBGrid::LookupPicture(TField* field, std::string& mask, bool& autoFill, bool& gridEdit) const {
  mask.clear();
  // A field without an entry gets an empty mask with both flags on. Once an entry matches, each
  // flag has to be given as "T".
  autoFill = gridEdit = true;
  if (!field) return;
  for (const auto& entry : pictureMasks_) {
    // Parse is made for column entries, so its title and flag hold the third and fourth parts
    // here. The mask is cut from the raw entry below, because Parse turns the second part into a
    // number. "AMT", "###", "T", "F" gives mask "###" with autoFill on and gridEdit off.
    const auto e = TdcSelectedEntry::Parse(entry);
    if (!text::AnsiSameText(e.field, field->FieldName())) continue;
    // field, mask, auto-fill, grid-edit: a flag is on only when it reads "T".
    mask = entry.find('\t') == std::string::npos ? std::string() : entry.substr(entry.find('\t') + 1);
    mask = mask.substr(0, mask.find('\t'));
    autoFill = e.title == "T";
    gridEdit = e.flag == "T";
    return;
  }
}

void TdcCustomDBGrid::PostEditText() {
  TField* f = SelectedField();
  if (!f || ColumnCount() == 0) return;
  auto* editor = static_cast<TdcInplaceEdit*>(InplaceEditor());
  // An editor that is open with a mask, has grid editing on and does not allow leaving with
  // invalid text must pass its mask before anything is written.
  if (editor && EditorMode() && !editor->Mask().empty() && editor->GridEdit() && !editor->AllowInvalidExit() &&
      !editor->TextPasses()) {
    // The text stays in the editor; it is not written.
    ReportInvalidPicture(f);
    return;
  }
  // Makes one change raise one event. Unchanged text counts as reported from the start. Otherwise
  // LinkFieldChanged sets the flag if SetText leads to it, and if it does not, the event is raised
  // below.
  fieldChangeReported_ = editText_ == f->Text();
  f->SetText(editText_);
  if (!fieldChangeReported_) DoFieldChanged(f);
}

void TdcCustomDBGrid::ReportInvalidPicture(TField* field) { Intl().ReportPictureError(nullptr, field); }

void TdcCustomDBGrid::ResetLayout(bool active) {
  // The editor goes first, since the layout may remove the column it stands in.
  if (!active) HideEditor();
  LayoutColumns();
  UpdateVertScrollBar();
  keptBookmark_.clear();
  // Without a kept bookmark the next CheckRecordChanged treats the current record as new and
  // reports it.
  hasKeptBookmark_ = false;
  keptMasterBookmark_.clear();
  if (active) {
    if (Col() != lastEnteredCol_) {
      DoColEnter();
      lastEnteredCol_ = Col();
    }
    footerStale_ = true;
  } else {
    // No column has this number, so the enter event fires again when the data set is reopened,
    // even in the same column.
    lastEnteredCol_ = -1;
  }
}

void TdcCustomDBGrid::RefreshAfterDataChange() {
  // Has to run before CheckRecordChanged replaces keptBookmark_, because it tests whether that
  // bookmark is still valid to notice a deleted record.
  CheckFooterUpdate();
  TDataSource* src = DataSource();
  TDataSet* ds = DataSet();
  // A cell control goes away in browse state, and in insert state unless the data set reports both
  // Bof and Eof, as an empty one does. During an edit it stays.
  if (src && ds &&
      ((src->State() == dsInsert && !(ds->Bof() && ds->Eof())) || src->State() == dsBrowse))
    HideCellControl();
  UpdateRowCount();
  UpdateRecordBar();
  UpdateActive();
  InvalidateEditor();
  InvalidateGrid();
  CheckRecordChanged();
}

void TdcCustomDBGrid::UpdateRecordBar() {
  // A hidden grid sets its record bar when it is shown: a walk over the data
  // set while nobody sees the grid pays only for following the rows.
  recordBarStale_ = !isVisible();
  if (!recordBarStale_) UpdateVertScrollBar();
}

void TdcCustomDBGrid::ScrollRows(int distance) {
  const bool shown = isVisible();
  const int oldRow = Row();
  if (shown) InvalidateRow(oldRow);
  // ActiveRecord counts from zero, so a value equal to the number of data rows already lies below
  // the last row, and the rows must be counted again before UpdateActive moves there.
  if (dataLink_->ActiveRecord() >= RowCount() - titleOffset_) UpdateRowCount();
  UpdateRecordBar();
  UpdateActive();
  if (shown) InvalidateRow(Row());
  if (distance != 0) {
    HideEditor();
    HideCellControl();
    if (!shown) {
      // Nothing on screen to move: the next show paints the rows anew.
    } else if (std::abs(distance) > VisibleRowCount()) {
      // A long jump repaints everything; it still reports the new top row and
      // record below, as a short scroll does.
      InvalidateGrid();
    } else {
      const int lines = options_.Contains(dgRowLines) ? 1 : 0;
      // The moved area begins at the first column that is not fixed, or at the left edge when that
      // cell has no place on screen.
      const int first = CellRect(TCustomGrid::FixedCols(), FixedRows()).isEmpty() ? 0 : ColLeft(TCustomGrid::FixedCols());
      const int top = FixedHeight();
      // Moves the pixels already painted, so just the uncovered strip needs drawing. With 19 pixel
      // rows, a line of 1 and a distance of 3, the picture moves up 60 pixels. The title row lies
      // outside the moved area.
      viewport()->scroll(0, -(DefaultRowHeight() + lines) * distance,
                         QRect(first, top, viewport()->width() - first, viewport()->height() - top));
      // The indicator column lies outside the moved area when it is present and a data column is
      // on screen, so the arrow is cleared at the old row and drawn at the new one.
      InvalidateIndicatorCell(oldRow);
      InvalidateIndicatorCell(Row());
    }
    if (options_.Contains(dgAlwaysShowEditor) && CanEditShow()) ShowEditor();
  }
  // Also reached by a hidden grid, so its handlers still learn of a new top row.
  if (distance != 0) DoTopRowChanged();
  CheckRecordChanged();
}

void TdcCustomDBGrid::InvalidateIndicatorCell(int row) {
  if (indicatorOffset_) InvalidateCell(0, row);
}

void TdcCustomDBGrid::CheckRecordChanged() {
  TDataSet* ds = DataSet();
  // Bookmarks are fetched just when one of these handlers is set, which spares a walk over the
  // data set the cost.
  if (ds && ds->Active() && (OnRowChanged || OnCellChanged || OnUpdateFooter)) {
    TBookmark bm = ds->GetBookmark();
    bool changed = false;
    // The first look after ResetLayout counts as a change.
    if (!hasKeptBookmark_) {
      changed = true;
    } else if (!bm.empty()) {
      const int c = keptBookmark_.empty() ? -1 : ds->CompareBookmarks(bm, keptBookmark_);
      // Both an exact match and BookmarkEqualKey count as the same record. An empty kept bookmark
      // was turned into -1 above and so counts as a change.
      changed = c != 0 && c != BookmarkEqualKey;
    } else {
      // A newly inserted record may have no bookmark yet. It is reported once: the empty bookmark
      // is then kept, so the next call finds nothing to compare with and stays quiet.
      changed = DataSource()->State() == dsInsert && !keptBookmark_.empty();
    }
    if (changed) {
      DoRowChanged();
      // DoRowChanged has already raised the cell event. This keeps the postponed DoColEnter below
      // from raising it a second time for the same move.
      rowChangeReported_ = true;
    }
    keptBookmark_ = std::move(bm);
    hasKeptBookmark_ = true;
    // A column enter that was put off is delivered after the row event, when the record is
    // settled.
    if (pendingColEnter_) {
      pendingColEnter_ = false;
      DoColEnter();
      DoUpdateFooter();
    }
    rowChangeReported_ = false;
  }
  HideCellHint();
}

void TdcCustomDBGrid::CheckFooterUpdate() {
  // In edit or insert state the stale flag simply stays set until the data set is back in browse
  // state.
  if (!OnUpdateFooter || !DataSource() || DataSource()->State() != dsBrowse) return;
  TDataSet* ds = DataSet();
  if (!footerStale_ && ds) {
    if (TDataSource* master = ds->GetDataSource(); master && master->DataSet() && master->DataSet()->Active()) {
      TBookmark bm = master->DataSet()->GetBookmark();
      // The master data set moved to another record, so the detail rows, and any totals over them,
      // are different ones.
      if (bm != keptMasterBookmark_) {
        footerStale_ = true;
        keptMasterBookmark_ = std::move(bm);
      }
    }
    // The record last seen is gone, as after a delete.
    if (!keptBookmark_.empty() && !ds->BookmarkValid(keptBookmark_)) footerStale_ = true;
  }
  if (footerStale_) {
    DoUpdateFooter();
    footerStale_ = false;
  }
}

// ---------------------------------------------------------------- events

void TdcCustomDBGrid::DoCreateHintWindow(TdcGridHintWindow* hint, TField* field, const QRect& r, bool& wordWrap,
                                         int& maxWidth, int& maxHeight, bool& doDefault) {
  if (OnCreateHintWindow) OnCreateHintWindow(this, hint, field, r, wordWrap, maxWidth, maxHeight, doDefault);
}

bool TdcCustomDBGrid::DoCalcCellColors(TField* field, TGridDrawState state, QColor& brush, TdcCellFont& font,
                                       bool highlight) {
  if (OnCalcCellColors) OnCalcCellColors(this, field, state, highlight, font, brush);
  // The handler may have changed the brush, so the test comes after it. DrawCell passes the answer
  // on to Draw3DEdges.
  return brush == QColor(Qt::white);
}

void TdcCustomDBGrid::DoTitleButtonClick(const std::string& fieldName) {
  if (OnTitleButtonClick) OnTitleButtonClick(this, fieldName);
}

void TdcCustomDBGrid::DoCalcTitleAttributes(const std::string& fieldName, TdcCellFont& font, TAlignment& alignment,
                                            QColor& brush) {
  if (OnCalcTitleAttributes) OnCalcTitleAttributes(this, fieldName, font, brush, alignment);
}

void TdcCustomDBGrid::DoDrawTitleCell(QPainter& canvas, TField* field, bool& defaultDrawing, const QRect& rect) {
  if (OnDrawTitleCell) OnDrawTitleCell(this, canvas, field, rect, defaultDrawing);
}

void TdcCustomDBGrid::DoCalcTitleImage(TField* field, TdcTitleImageAttributes& attributes) {
  if (OnCalcTitleImage) OnCalcTitleImage(this, field, attributes);
}

void TdcCustomDBGrid::DoTopRowChanged() {
  if (OnTopRowChanged) OnTopRowChanged(this);
}

void TdcCustomDBGrid::DoRowChanged() {
  if (OnRowChanged) OnRowChanged(this);
  // A new row also means a new cell, so the cell event follows the row event.
  DoCellChanged();
}

void TdcCustomDBGrid::DoCellChanged() {
  if (holdCellChange_) {
    // However many cell changes arrive while they are held, this one flag stands for all of them.
    cellChangedHeld_ = true;
    return;
  }
  if (!rowChangeReported_ && OnCellChanged) OnCellChanged(this);
}

void TdcCustomDBGrid::DoColEnter() {
  if (OnColEnter) OnColEnter(this);
  DoCellChanged();
}

void TdcCustomDBGrid::DoColExit() {
  if (OnColExit) OnColExit(this);
}

void TdcCustomDBGrid::DoFieldChanged(TField* field) {
  if (OnFieldChanged) OnFieldChanged(this, field);
}

void TdcCustomDBGrid::DoUpdateFooter() {
  if (OnUpdateFooter) OnUpdateFooter(this);
}

void TdcCustomDBGrid::DoDrawDataCell(const QRect& rect, TField* field, TGridDrawState state) {
  if (OnDrawDataCell) OnDrawDataCell(this, rect, field, state);
}

// Entries read field;kind;params, with the field name compared in exact case. "QTY;Spin;0;99"
// gives kind "Spin" and params "0;99", since just the first two semicolons split. The loop runs on
// after a match, so the last entry for a field wins. Without a match both results are empty.
void TdcCustomDBGrid::GetControlType(const std::string& fieldName, std::string& kind, std::string& params) {
  kind.clear();
  params.clear();
  for (const auto& entry : controlType_) {
    const std::size_t a = entry.find(';');
    if (a == std::string::npos || entry.compare(0, a, fieldName) != 0) continue;
    const std::size_t b = entry.find(';', a + 1);
    kind = entry.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    params = b == std::string::npos ? std::string() : entry.substr(b + 1, 255);
  }
}

void TdcCustomDBGrid::RepaintFooter() {
  if (!options_.Contains(dgShowFooter)) return;
  QRect r;
  FooterRect(r);
  viewport()->update(r);
}

void TdcCustomDBGrid::FooterRect(QRect& rect) const {
  // One pixel less than ClientHeight sets aside. With 19 pixel rows, no set height and a 300 pixel
  // viewport, the cells end at 277 and the band starts at 278; Paint fills the line between them
  // with the grid's colour.
  const int h = (footerHeight_ > 0 ? footerHeight_ - 1 : DefaultRowHeight() + 3) +
                (options_.Contains(dgFooter3DCells) ? 2 : 0);
  rect = QRect(0, viewport()->height() - h, viewport()->width(), h);
}

int TdcCustomDBGrid::ClientHeight() const {
  if (!options_.Contains(dgShowFooter)) return viewport()->height();
  // The footer band takes its height off the cells.
  const int h = (footerHeight_ > 0 ? footerHeight_ : DefaultRowHeight() + 4) +
                (options_.Contains(dgFooter3DCells) ? 2 : 0);
  // A viewport lower than the footer leaves no height for cells instead of a negative one.
  return std::max(0, viewport()->height() - h);
}

// ---------------------------------------------------------------- editing

bool TdcCustomDBGrid::CanEditShow() {
  if (layoutLock_ > 0 || !dataLink_->Active() || rowChangePending_) return false;
  return TCustomGrid::CanEditShow();
}

bool TdcCustomDBGrid::CanEditModify() {
  TDataSet* ds = DataSet();
  // Both Bof and Eof in browse state mean an empty data set, where typing would have to create a
  // record. That needs dgAllowInsert.
  if (!keyOptions_.Contains(dgAllowInsert) && ds && ds->Bof() && ds->Eof() && ds->State() == dsBrowse) return false;
  if (readOnly_ || !dataLink_->Active() || dataLink_->ReadOnly() || ColumnCount() == 0) return false;
  TField* f = SelectedField();
  if (!f) return false;
  if (!f->CanModify()) {
    // A field that refuses changes is still let through if it is calculated or a lookup,
    // editCalculated_ is set and it is not read-only.
    if (!(editCalculated_ && (f->Calculated() || f->Lookup()) && !f->ReadOnly())) return false;
  }
  if (ColumnReadOnly(SelectedIndex())) return false;
  // Comes after all the refusals, because it can switch the data set to edit state. Whether that
  // worked is asked separately, and the answer decides the result.
  dataLink_->Edit();
  const bool editing = dataLink_->Editing();
  if (editing) dataLink_->SetModified(true);
  return editing;
}

bool TdcCustomDBGrid::CanEditAcceptKey(char ch) {
  TField* f = SelectedField();
  return dataLink_->Active() && f && f->IsValidChar(ch);
}

std::string TdcCustomDBGrid::GetEditText(int col, int row) {
  (void)row;
  TField* f = GetColField(RawToDataColumn(col));
  // editText_ becomes the base against which LinkRecordChanged and PostEditText later detect a
  // change.
  editText_ = f ? f->Text() : std::string();
  return editText_;
}

void TdcCustomDBGrid::SetEditText(int col, int row, const std::string& text) {
  (void)col;
  (void)row;
  // Typing changes this buffer alone. The field is written in PostEditText.
  editText_ = text;
}

TInplaceEdit* TdcCustomDBGrid::CreateEditor() {
  // PostEditText casts the editor to TdcInplaceEdit without checking, so the editor made here must
  // stay of that type.
  auto* e = new TdcInplaceEdit(this);
  e->SetWordWrap(options_.Contains(dgWordWrap));
  e->installEventFilter(this);
  return e;
}

bool TdcCustomDBGrid::IsActiveControl() const {
  const QWidget* f = QApplication::focusWidget();
  // Focus in a child widget counts as well, so the highlight does not fade when the cell editor
  // takes the focus.
  return f && (f == this || isAncestorOf(f));
}

// ---------------------------------------------------------------- drawing

const QPixmap& TdcCustomDBGrid::IndicatorGlyph(TDataSetState state) const {
  // Loaded on the first call and shared by all grids. A pixmap needs a running application, so
  // these cannot be globals.
  static const QPixmap arrow(QStringLiteral(":/controls/DCDBGARROW.png"));
  static const QPixmap edit(QStringLiteral(":/controls/DCDBEDIT.png"));
  static const QPixmap insert(QStringLiteral(":/controls/DCDBINSERT.png"));
  return state == dsEdit ? edit : state == dsInsert ? insert : arrow;
}

bool TdcCustomDBGrid::IsCellHighlighted(int col, int row, TGridDrawState state) {
  (void)col;
  bool result = state.Contains(gdSelected) && (options_.Contains(dgAlwaysShowSelection) || IsActiveControl());
  // With dgMultiSelect the marked rows decide for data cells, and being the current cell is not
  // enough to be highlighted.
  if (options_.Contains(dgMultiSelect) && !state.Contains(gdFixed) && row >= titleOffset_)
    result = IsRowSelected(row - titleOffset_);
  return result;
}

void TdcCustomDBGrid::DrawFocusFrame(QPainter& painter, const QRect& rect) {
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(palette().color(QPalette::Highlight));
  // One pixel is taken off because drawRect with a one pixel pen covers one pixel more than the
  // rectangle's width and height. The dotted pen then runs over the same line, giving a frame in
  // two colours.
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  QPen dotted(Qt::black, 1, Qt::DotLine);
  painter.setPen(dotted);
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  painter.restore();
}

void TdcCustomDBGrid::DrawCellText(QPainter& painter, const QRect& rect, const std::string& text,
                                   TAlignment alignment, bool title, bool pressed, const TdcCellFont& font) {
  painter.save();
  painter.setClipRect(rect);
  painter.setFont(font.Font);
  painter.setPen(font.Color);
  const QFontMetrics fm(font.Font);
  int hflag = alignment == taRightJustify ? Qt::AlignRight : alignment == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
  if (title) {
    const auto lines = SplitTitleLines(text);
    const int count = titleLines_ == 1 ? 1 : static_cast<int>(lines.size());
    // Centres the block of lines. In a 36 pixel cell, two lines of 16 pixels start at 18 - 16 = 2,
    // and a pressed title sits one pixel lower.
    const int top = static_cast<int>(std::lround(rect.height() / 2.0 - fm.height() * count / 2.0)) + (pressed ? 1 : 0);
    int left = 3 + (pressed ? 1 : 0);
    if (alignment == taCenter) left = pressed ? 2 : 0;
    QRect area(rect.left() + left, rect.top() + top, rect.width() - left - (alignment == taRightJustify ? 2 : 0),
               rect.height() - top - 1);
    if (alignment == taCenter) area.setWidth(rect.width() - left);
    QString joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) joined += QLatin1Char('\n');
      // Each line is shortened by itself, so a long first line does not cost the second one its
      // text.
      joined += fm.elidedText(text::Cp1252ToQString(lines[i]), Qt::ElideRight, area.width());
    }
    painter.drawText(area, hflag | Qt::AlignTop | Qt::TextExpandTabs, joined);
  } else {
    const int top = options_.Contains(dgRowLines) ? 2 : 1;
    QRect area(rect.left() + 3, rect.top() + top, rect.width() - 3 - 2, rect.height() - top - 1);
    if (alignment == taCenter) area = QRect(rect.left(), rect.top() + top, rect.width(), rect.height() - top - 1);
    QString q = text::Cp1252ToQString(text);
    const auto oneLine = [&](const QRect& r) { return dc::OneLineFits(fm, r); };
    int flags = hflag | Qt::AlignTop | Qt::TextExpandTabs;
    // Text wraps when dc::OneLineFits is false for the text area. Otherwise dgTrailingEllipsis may
    // shorten it, and with dgWordWrap on that also needs the test to hold for the whole cell.
    if (options_.Contains(dgWordWrap) && !oneLine(area)) {
      flags |= Qt::TextWordWrap;
    } else if (options_.Contains(dgTrailingEllipsis) && (!options_.Contains(dgWordWrap) || oneLine(rect))) {
      q = fm.elidedText(q, Qt::ElideRight, area.width());
    }
    painter.drawText(area, flags, q);
  }
  painter.restore();
}

void TdcCustomDBGrid::DrawTitleCell(QPainter& painter, int col, const QRect& rect, bool forDrag) {
  const int dataCol = RawToDataColumn(col);
  TField* field = GetColField(dataCol);
  const std::string title = ColumnTitle(dataCol, field);
  TdcCellFont font{titleFont_, palette().color(QPalette::ButtonText)};
  QColor brush = titleColor_;
  TAlignment alignment = titleAlignment_;
  // The handler may replace font, alignment and brush, so it has to run before the background is
  // filled.
  DoCalcTitleAttributes(field ? field->FieldName() : std::string(), font, alignment, brush);
  painter.fillRect(rect, brush);
  TdcTitleImageAttributes image;
  DoCalcTitleImage(field, image);
  bool def = true;
  // A handler that draws the title itself clears def. The button edges below are drawn in either
  // case.
  DoDrawTitleCell(painter, field, def, rect);
  // A picture made for dragging shows neither the pressed look nor button edges.
  const bool pressed = !forDrag && titleButtons_ && titlePressedCol_ == col && titlePressedRow_ == 0;
  if (def) DrawCellText(painter, rect, title, alignment, true, pressed, font);
  if (titleButtons_ && !forDrag) {
    painter.save();
    const QRect r = rect.adjusted(0, 0, -1, -1);
    if (pressed) {
      painter.setPen(Qt::black);
      painter.drawLine(r.topLeft(), r.bottomLeft());
      painter.drawLine(r.topLeft(), r.topRight());
      painter.setPen(Qt::gray);
      painter.drawLine(r.left() + 1, r.top() + 1, r.left() + 1, r.bottom());
      painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    } else {
      painter.setPen(Qt::gray);
      painter.drawLine(r.topRight(), r.bottomRight());
      painter.setPen(palette().color(QPalette::Light));
      painter.drawLine(r.topLeft(), r.bottomLeft());
      painter.drawLine(r.topLeft(), r.topRight());
      painter.setPen(palette().color(QPalette::Dark));
      painter.drawLine(r.bottomLeft(), r.bottomRight());
    }
    painter.restore();
  }
}

// Follows the same colour steps as DrawCell, so a change to one usually belongs in the other. The
// highlight state and the final brush go back to the caller, who draws the contents on top.
void TdcCustomDBGrid::FillCellBackground(QPainter& painter, int col, int row, const QRect& rect,
                                         TGridDrawState state, TField* field, bool& highlighted, QColor& brush) {
  const bool fixed = state.Contains(gdFixed);
  brush = fixed ? titleColor_ : ColumnColor(col);
  TdcCellFont font{this->font(), palette().color(QPalette::Text)};
  highlighted = !fixed && IsCellHighlighted(col, row, state);
  if (highlighted) {
    brush = palette().color(QPalette::Highlight);
    font.Color = palette().color(QPalette::HighlightedText);
  }
  DoCalcCellColors(field, state, brush, font, highlighted);
  painter.fillRect(rect, brush);
  if (highlighted && IsActiveControl() && !options_.Contains(dgRowSelect)) DrawFocusFrame(painter, rect);
}

void TdcCustomDBGrid::DrawCheckBoxCell(QPainter& painter, const QRect& rect, int col, bool checked, int row) {
  (void)row;
  const bool ro = ColumnReadOnly(RawToDataColumn(col));
  // The box: 10 x 10 inside, its sunken edges one and two pixels around it.
  const QRect box(rect.left() + (rect.width() - 10) / 2, rect.top() + (rect.height() - 10) / 2, 10, 10);
  const bool xmark = Intl().CheckBoxInGridStyle() == cbStyleXmark;
  painter.save();
  painter.fillRect(box, !xmark && ro ? palette().color(QPalette::Window) : palette().color(QPalette::Base));
  // The inner edge is 11 pixels square and the outer one 13, both reaching further to the top and
  // left than to the bottom and right of the 10 pixel box.
  const QRect inner = box.adjusted(-1, -1, 0, 0);
  const QRect outer = box.adjusted(-2, -2, 1, 1);
  painter.setPen(Qt::gray);  // outer top and left
  painter.drawLine(outer.topLeft(), outer.topRight());
  painter.drawLine(outer.topLeft(), outer.bottomLeft());
  painter.setPen(Qt::white);  // outer bottom and right
  painter.drawLine(outer.bottomLeft(), outer.bottomRight());
  painter.drawLine(outer.topRight(), outer.bottomRight());
  painter.setPen(xmark ? palette().color(QPalette::Disabled, QPalette::Text) : QColor(Qt::black));
  painter.drawLine(inner.topLeft(), inner.topRight());  // inner top and left
  painter.drawLine(inner.topLeft(), inner.bottomLeft());
  painter.setPen(xmark ? palette().color(QPalette::Disabled, QPalette::Text) : palette().color(QPalette::Midlight));
  painter.drawLine(inner.bottomLeft(), inner.bottomRight());
  painter.drawLine(inner.topRight(), inner.bottomRight());
  if (checked && xmark) {
    // A cross of two 3-pixel wide diagonals.
    painter.setPen(QPen(Qt::black, 1));
    // Drawing each diagonal three times, shifted sideways by -1, 0 and 1, makes it three pixels
    // wide.
    for (int d = -1; d <= 1; ++d) {
      painter.drawLine(box.left() + 1 + d, box.top() + 1, box.right() - 1 + d, box.bottom() - 1);
      painter.drawLine(box.left() + 1 + d, box.bottom() - 1, box.right() - 1 + d, box.top() + 1);
    }
  } else if (checked) {
    // A tick of seven vertical strokes from 2 to 8 pixels right of the box's left edge.
    painter.setPen(ro ? palette().color(QPalette::Inactive, QPalette::Highlight) : QColor(Qt::black));
    // Distance of each stroke's top from the top of the box: down to 6 at the third stroke, then
    // up to 2 at the last. Each stroke is three pixels tall, so the lowest pixel is at 8, still
    // inside the box.
    static constexpr int kTop[7] = {4, 5, 6, 5, 4, 3, 2};
    for (int i = 0; i < 7; ++i) {
      const int x = box.left() + 2 + i;
      const int y = box.top() + kTop[i];
      painter.drawLine(x, y, x, y + 2);
    }
  }
  painter.restore();
}

void TdcCustomDBGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect, TGridDrawState state) {
  // Titles are handled before the check for an active data set, so headings also show while it is
  // closed.
  if (row < titleOffset_) {
    if (col < indicatorOffset_) {
      painter.fillRect(rect, titleColor_);
      Draw3DEdges(painter, rect, true, state, false, false);
      return;
    }
    if (DrawCustomCell(painter, col, row, rect, state)) return;
    DrawTitleCell(painter, col, rect, false);
    Draw3DEdges(painter, rect, true, state, false, false);
    return;
  }
  // Past this point the data set can be asked for its state and the link for its fields.
  if (!dataLink_->Active()) {
    painter.fillRect(rect, col < TCustomGrid::FixedCols() ? titleColor_ : color_);
    return;
  }
  const int dataRow = row - titleOffset_;
  if (col < indicatorOffset_) {
    painter.fillRect(rect, titleColor_);
    if (dataRow == dataLink_->ActiveRecord()) {
      const QPixmap& glyph = IndicatorGlyph(DataSet()->State());
      const QPoint at(rect.left() + (rect.width() - glyph.width()) / 2,
                      rect.top() + (rect.height() - glyph.height()) / 2);
      if (indicatorColor_ == icYellow) {
        QImage img = glyph.toImage().convertToFormat(QImage::Format_RGB32);
        // Recolours the glyph pixel by pixel: dark ones, with a grey value under 128, turn yellow
        // and the rest take the title colour, so the glyph blends into the cell.
        for (int y = 0; y < img.height(); ++y)
          for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qGray(img.pixel(x, y)) < 128 ? qRgb(255, 255, 0) : titleColor_.rgb());
        painter.drawImage(at, img);
      } else {
        painter.save();
        // Combines glyph and background bit by bit. White pixels leave the background as it is and
        // black ones stay black, so a white surround in the glyph vanishes.
        painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        painter.drawPixmap(at, glyph);
        painter.restore();
      }
    }
    Draw3DEdges(painter, rect, true, state, false, false);
    return;
  }
  // Rows without a record are left blank; moving the link to them would address a record outside
  // its window.
  if (dataRow >= dataLink_->RecordCount()) {
    painter.fillRect(rect, color_);
    return;
  }
  if (DrawCustomCell(painter, col, row, rect, state)) return;
  TActiveRecordGuard guard(*dataLink_);
  // Fields give the values of the link's active record, so the link is moved to the row being
  // drawn. The guard above moves it back, or painting would change the current record.
  dataLink_->SetActiveRecord(dataRow);
  const int dataCol = RawToDataColumn(col);
  TField* field = GetColField(dataCol);
  std::string text;
  GetFieldText(dataCol, text);
  const bool fixed = state.Contains(gdFixed);
  QColor brush = fixed ? titleColor_ : ColumnColor(col);
  TdcCellFont font{this->font(), palette().color(QPalette::Text)};
  const bool highlighted = !fixed && IsCellHighlighted(col, row, state);
  if (highlighted) {
    brush = palette().color(QPalette::Highlight);
    font.Color = palette().color(QPalette::HighlightedText);
  }
  // Runs after the highlight colours are set, so the handler sees them and has the last word.
  const bool white = DoCalcCellColors(field, state, brush, font, highlighted);
  painter.fillRect(rect, brush);
  if (defaultDrawing_) DrawCellText(painter, rect, text, CellAlignment(dataCol, field), false, false, font);
  // Comes after the default text, so the handler paints over it. With defaultDrawing_ off it finds
  // just the filled background.
  DoDrawDataCell(rect, field, state);
  if (defaultDrawing_ && highlighted && IsActiveControl() && !options_.Contains(dgRowSelect))
    DrawFocusFrame(painter, rect);
  // The cell counts as highlighted for its edges just when the handler left the highlight brush in
  // place.
  if (defaultDrawing_) Draw3DEdges(painter, rect, fixed, state, white, highlighted && brush == palette().color(QPalette::Highlight));
}

void TdcCustomDBGrid::Paint(QPainter& painter, const QRect& clip) {
  // IsCellHighlighted asks for each row's selection during painting, so that has to be up to date
  // before the first cell is drawn.
  RefreshRowSelection();
  TCustomGrid::Paint(painter, clip);
  // Drawn after the cells, so the dragged column floats above them.
  if (dragPicture_ && !dragRect_.isEmpty()) painter.drawPixmap(dragRect_.topLeft(), *dragPicture_);
  if (options_.Contains(dgShowFooter)) {
    QRect fr;
    FooterRect(fr);
    if (fr.intersects(clip)) {
      // Clears the whole strip below the cells first, including the one pixel gap above the band
      // and the part right of the last column.
      painter.fillRect(QRect(0, ClientHeight(), viewport()->width(), viewport()->height() - ClientHeight()), color_);
      const int right = std::min(GridWidth(), fr.right());
      painter.fillRect(QRect(fr.left(), fr.top(), right - fr.left(), fr.height()), footerColor_);
      painter.setPen(Qt::black);
      painter.drawLine(fr.left(), fr.top(), right, fr.top());
      if (dataLink_->Active()) {
        for (int c = indicatorOffset_; c < ColCount(); ++c) {
          const int x = ColLeft(c);
          // A column with a negative left position has no place on screen.
          if (x < 0) continue;
          const int dc = RawToDataColumn(c);
          const QRect cell(x, fr.top() + 2, ColWidths(c), fr.height() - 4);
          const std::string& t = Columns(dc).FooterValue();
          bool def = true;
          // Called for empty values too, so a handler can draw in any visible footer cell.
          // Clearing def skips the default box and text.
          if (OnDrawFooterCell) OnDrawFooterCell(this, painter, cell, GetColField(dc), t, def);
          if (!def || t.empty()) continue;
          painter.fillRect(cell, footerCellColor_);
          painter.setPen(palette().color(QPalette::Dark));
          painter.drawLine(cell.topLeft(), cell.topRight());
          painter.drawLine(cell.topLeft(), cell.bottomLeft());
          painter.setPen(palette().color(QPalette::Text));
          painter.setFont(font());
          // Leaves 4 pixels to the left and 5 to the right: a column 60 wide gives the text 51.
          // Columns narrower than 9 get no width instead of a negative one.
          painter.drawText(QRect(cell.left() + 4, cell.top(), std::max(0, ColWidths(c) - 9), cell.height()),
                           Qt::AlignVCenter | Qt::TextWordWrap, text::Cp1252ToQString(t));
        }
      }
    }
  }
}
