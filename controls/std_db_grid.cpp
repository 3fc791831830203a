/*
 * Puts a list of column descriptions on top of the data-aware grid and keeps the two in step.
 * BindFields maps the visible entries to data columns and records in shown_ which entry each one
 * came from, with -1 when there is no collection. Titles, colours, widths and read-only state are
 * then looked up through shown_, falling back to the field or the grid. User changes flow back:
 * resizing stores widths in the collection and moving a column reorders it.
 */
#include "controls/std_db_grid.h"

#include <QFontMetrics>

#include "controls/grid_data_link.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/text.h"

TDBGrid::TDBGrid(QWidget* parent) : TdcCustomDBGrid(parent) { SetTitleButtons(true); }

void TDBGrid::SetColumns(std::vector<TColumn> columns) {
  collection_ = std::move(columns);
  LayoutColumns();
}

// The pointer goes into collection_, so it must not be kept across SetColumns or a column move.
TColumn* TDBGrid::ColumnAt(int dataCol) {
  if (dataCol < 0 || dataCol >= static_cast<int>(shown_.size())) return nullptr;
  const int i = shown_[static_cast<std::size_t>(dataCol)];
  return i >= 0 ? &collection_[static_cast<std::size_t>(i)] : nullptr;
}

void TDBGrid::BindFields() {
  shown_.clear();
  if (collection_.empty()) {
    TdcCustomDBGrid::BindFields();
    shown_.assign(static_cast<std::size_t>(DataLink().FieldCount()), -1);
    return;
  }
  for (std::size_t i = 0; i < collection_.size(); ++i) {
    if (!collection_[i].Visible) continue;
    // An entry is recorded only when its mapping succeeds, which keeps shown_ parallel to the
    // link's fields. With the second of three entries hidden, shown_ becomes 0, 2.
    if (DataLink().AddMapping(collection_[i].FieldName)) shown_.push_back(static_cast<int>(i));
  }
  // The engine's column objects follow the map.
  TdcCustomDBGrid::columns_.clear();
  for (int dc = 0; dc < DataLink().FieldCount(); ++dc)
    TdcCustomDBGrid::columns_.emplace_back(this, DataLink().Fields(dc) ? DataLink().Fields(dc)->FieldName() : "");
}

void TDBGrid::ApplyColumnAttributes() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  const int zero = QFontMetrics(font()).horizontalAdvance(QLatin1Char('0'));
  for (int dc = 0; dc < DataLink().FieldCount(); ++dc) {
    TField* f = DataLink().Fields(dc);
    if (!f) continue;
    const TColumn* c = ColumnAt(dc);
    // A stored width of 0 or more is final. Otherwise a field 10 characters wide, with a 7-pixel
    // zero, gets 74 pixels, or more if a displayed title needs it.
    int width = c && c->Width >= 0 ? c->Width : f->DisplayWidth() * zero + 4;
    if (!(c && c->Width >= 0) && Options().Contains(dgTitles)) {
      const int title = QFontMetrics(TitleFont()).horizontalAdvance(text::Cp1252ToQString(ColumnTitle(dc, f))) + 4;
      width = std::max(width, title);
    }
    SetColWidths(DataToRawColumn(dc), width);
    // Tab skips columns that cannot be edited: read-only by field or by column, or calculated.
    SetTabStops(DataToRawColumn(dc), !(f->ReadOnly() || (c && c->ReadOnly) || f->Calculated()));
  }
}

std::string TDBGrid::ColumnTitle(int dataCol, TField* field) const {
  if (dataCol >= 0 && dataCol < static_cast<int>(shown_.size()) && shown_[static_cast<std::size_t>(dataCol)] >= 0) {
    const TColumn& c = collection_[static_cast<std::size_t>(shown_[static_cast<std::size_t>(dataCol)])];
    if (!c.Title.Caption.empty()) return c.Title.Caption;
  }
  return field ? field->DisplayLabel() : std::string();
}

// Without a collection entry this adds no restriction of its own.
bool TDBGrid::ColumnReadOnly(int dataCol) const {
  if (dataCol < 0 || dataCol >= static_cast<int>(shown_.size()) || shown_[static_cast<std::size_t>(dataCol)] < 0)
    return false;
  return collection_[static_cast<std::size_t>(shown_[static_cast<std::size_t>(dataCol)])].ReadOnly;
}

QColor TDBGrid::ColumnColor(int col) {
  const TColumn* c = ColumnAt(RawToDataColumn(col));
  return c && c->Color.isValid() ? c->Color : Color();
}

void TDBGrid::DoCalcTitleAttributes(const std::string& fieldName, TdcCellFont& font, TAlignment& alignment,
                                    QColor& brush) {
  for (int dc = 0; dc < DataLink().FieldCount(); ++dc) {
    TField* f = DataLink().Fields(dc);
    const TColumn* c = ColumnAt(dc);
    // The colour is set before the base method runs, so the base receives it in the font.
    if (f && c && f->FieldName() == fieldName && c->Title.FontColor.isValid()) font.Color = c->Title.FontColor;
  }
  TdcCustomDBGrid::DoCalcTitleAttributes(fieldName, font, alignment, brush);
}

void TDBGrid::DoTitleButtonClick(const std::string& fieldName) {
  TdcCustomDBGrid::DoTitleButtonClick(fieldName);
  for (int dc = 0; dc < DataLink().FieldCount(); ++dc) {
    TField* f = DataLink().Fields(dc);
    if (!f || f->FieldName() != fieldName) continue;
    if (!OnTitleClick) return;
    if (TColumn* c = ColumnAt(dc)) {
      // The handler gets the collection entry itself, so its changes last; those made to the
      // temporary default column below are lost.
      OnTitleClick(this, *c);
    } else {
      // A grid without a column collection shows default columns: the
      // handler still learns which field's title was clicked.
      TColumn shown;
      shown.FieldName = f->FieldName();
      shown.Width = ColWidths(DataToRawColumn(dc));
      OnTitleClick(this, shown);
    }
    // Stopping at the first match reports one click once, and the loop does not go on reading a
    // map the handler may have replaced.
    return;
  }
}

void TDBGrid::ColWidthsChanged() {
  if (!DataLink().Active()) return;
  // Storing a width makes it explicit, so the column no longer follows its field's display width.
  for (int dc = 0; dc < DataLink().FieldCount(); ++dc)
    if (TColumn* c = ColumnAt(dc)) c->Width = ColWidths(DataToRawColumn(dc));
  if (collection_.empty()) TdcCustomDBGrid::ColWidthsChanged();
}

void TDBGrid::ColumnMoved(int from, int to) {
  const int fd = RawToDataColumn(from), td = RawToDataColumn(to);
  if (collection_.empty() || fd < 0 || td < 0 || fd >= static_cast<int>(shown_.size()) ||
      td >= static_cast<int>(shown_.size())) {
    TdcCustomDBGrid::ColumnMoved(from, to);
    return;
  }
  // Data positions become collection positions, since hidden entries count in the collection. For
  // A, hidden B, C, D, moving data column 0 to 2 gives a = 0 and b = 3, and the result is B, C, D,
  // A.
  const int a = shown_[static_cast<std::size_t>(fd)];
  const int b = shown_[static_cast<std::size_t>(td)];
  TColumn moved = collection_[static_cast<std::size_t>(a)];
  collection_.erase(collection_.begin() + a);
  collection_.insert(collection_.begin() + b, moved);
  LayoutColumns();
  if (OnColumnMoved) OnColumnMoved(this, fd, td);
}
