/*
 * Passes the data set's events on to the grid and keeps two things for it: the map from grid
 * column to field index, and the flag that the cell text was changed. AddMapping fills the map
 * against the open data set, and Fields and GetMappedIndex read it in the two directions.
 * UpdateData hands the edited text to the grid and clears the flag; Reset throws the text or the
 * whole record away.
 */
#include "controls/grid_data_link.h"

#include "controls/custom_db_grid.h"
#include "controls/grid_messages.h"
#include "controls/intl.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace {

}

TdcGridDataLink::TdcGridDataLink(TdcCustomDBGrid* grid) : grid_(grid) { SetVisualControl(true); }

TdcGridDataLink::~TdcGridDataLink() = default;

bool TdcGridDataLink::AddMapping(const std::string& fieldName) {
  if (static_cast<int>(fieldMap_.size()) >= MaxMapSize) throw EGridError("Gitter soll mehr als 256 Spalten darstellen");
  TDataSet* ds = DataSet();
  if (!ds) return false;
  TField* field = ds->FindField(fieldName);
  if (!field) return false;
  // Room grows from 8 by doubling and is capped at MaxMapSize: 8192 would become 16384, so 16380
  // is reserved instead.
  if (fieldMap_.capacity() == 0) {
    fieldMap_.reserve(8);
  } else if (fieldMap_.size() == fieldMap_.capacity()) {
    std::size_t grown = fieldMap_.capacity() * 2;
    if (grown > static_cast<std::size_t>(MaxMapSize) || grown < fieldMap_.size())
      grown = static_cast<std::size_t>(MaxMapSize);
    fieldMap_.reserve(grown);
  }
  fieldMap_.push_back(ds->Fields().IndexOf(field));
  return true;
}

TField* TdcGridDataLink::Fields(int index) const {
  TDataSet* ds = DataSet();
  if (!ds || index < 0 || index >= static_cast<int>(fieldMap_.size())) return nullptr;
  const int fi = fieldMap_[static_cast<std::size_t>(index)];
  // The map holds plain indexes, so one can outlive the field list it was made from; the range is
  // checked again on each read.
  if (fi < 0 || fi >= ds->FieldCount()) return nullptr;
  return ds->Fields()[fi];
}

int TdcGridDataLink::GetMappedIndex(const TField* field) const {
  TDataSet* ds = DataSet();
  if (!ds || !field) return -1;
  const int fi = ds->Fields().IndexOf(field);
  for (std::size_t i = 0; i < fieldMap_.size(); ++i)
    if (fieldMap_[i] == fi) return static_cast<int>(i);
  return -1;
}

void TdcGridDataLink::Reset() {
  // A changed cell is only repainted from the record, which also clears the flag, so a second call
  // gets to the record itself.
  if (modified_) {
    RecordChanged(nullptr);
    return;
  }
  TDataSet* ds = DataSet();
  if (!ds) return;
  const TDataSetState s = ds->State();
  if (s != dsEdit && s != dsInsert) return;
  if (ds->Modified() && !gridmsg::ConfirmYesNo(Intl().UserMessages().dcDBGridDiscardChanges)) return;
  ds->Cancel();
}

void TdcGridDataLink::ActiveChanged() { grid_->LinkActiveChanged(); }

void TdcGridDataLink::DataSetChanged() {
  grid_->LinkDataChanged();
  modified_ = false;
}

void TdcGridDataLink::DataSetScrolled(int distance) { grid_->LinkScrolled(distance); }

void TdcGridDataLink::FocusControl(TField*& field) { grid_->LinkFocusControl(field); }

void TdcGridDataLink::EditingChanged() { grid_->LinkEditingChanged(); }

void TdcGridDataLink::LayoutChanged() { grid_->LinkLayoutChanged(); }

void TdcGridDataLink::RecordChanged(TField* field) {
  // While UpdateData runs, a change to a single field skips this refresh, which would also clear
  // the modified flag; a null field means the whole record and is refreshed regardless.
  if (!field || !inUpdateData_) {
    grid_->LinkRecordChanged(field);
    modified_ = false;
  }
  if (field && DataSet() && (DataSet()->State() == dsEdit || DataSet()->State() == dsInsert))
    grid_->LinkFieldChanged(field);
}

void TdcGridDataLink::UpdateData() {
  inUpdateData_ = true;
  // Clears the flag even when LinkUpdateData throws; modified_ then stays set, so the edit still
  // counts as pending.
  struct Done {
    TdcGridDataLink& l;
    ~Done() { l.inUpdateData_ = false; }
  } done{*this};
  if (modified_) grid_->LinkUpdateData();
  modified_ = false;
}
