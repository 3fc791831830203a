/*
 * Ties a control to a data source, following its open and editing state and mapping the control's
 * rows onto the data set's buffer. Notifications enter through DataEvent, which updates the state
 * or moves the row window and then calls hooks such as RecordChanged. firstRecord_ is the buffer
 * index of the link's first row. TFieldDataLink narrows this to one named field and uses modified_
 * to decide whether there is anything to write back.
 */
#include "platform/data/data_link.h"

#include <algorithm>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"

TDataLink::~TDataLink() {
  if (dataSource_) dataSource_->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == dataSource_) return;
  // Checked before the old source is left, so a refused change keeps the link attached.
  if (dataSourceFixed_) DatabaseError(data::msg::DataSourceChange, source);
  if (dataSource_) dataSource_->RemoveDataLink(this);
  if (source) source->AddDataLink(this);
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetChecksBrowseMode(bool value) {
  if (value == checksBrowseMode_) return;
  checksBrowseMode_ = value;
  if (TDataSet* ds = DataSet()) ds->UpdateBrowseChecks();
}

void TDataLink::SetReadOnly(bool v) {
  if (v == readOnly_) return;
  readOnly_ = v;
  UpdateState();
}

void TDataLink::UpdateState() {
  SetActive(dataSource_ && dataSource_->State() != dsInactive);
  // Read afresh, because SetActive may have run handlers that changed the source or its state.
  const TDataSetState s = dataSource_ ? dataSource_->State() : dsInactive;
  SetEditing(!readOnly_ && (s == dsEdit || s == dsInsert || s == dsSetKey));
}

void TDataLink::SetActive(bool value) {
  if (value == active_) return;
  active_ = value;
  if (value)
    UpdateRange();
  else
    firstRecord_ = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (value == editing_) return;
  editing_ = value;
  EditingChanged();
}

void TDataLink::UpdateRange() {
  const TDataSet* ds = DataSet();
  if (!ds) return;
  // The link's rows must hold the active record and lie within the window.
  int lo = ds->activeRecord_ - bufferCount_ + 1;
  int hi = ds->bufferCount_ - bufferCount_;
  hi = std::min(hi, ds->activeRecord_);
  lo = std::max(lo, 0);
  hi = std::max(hi, 0);
  // With the active record at 7, a data set buffer of 10 and 4 rows here, the range is 4 to 6, so
  // 0 becomes 4. The inner max keeps the bounds in order, which std::clamp requires.
  firstRecord_ = std::clamp(firstRecord_, lo, std::max(lo, hi));
}

int TDataLink::ActiveRecord() const {
  const TDataSet* ds = DataSet();
  return active_ && ds ? ds->activeRecord_ - firstRecord_ : 0;
}

void TDataLink::SetActiveRecord(int value) {
  TDataSet* ds = DataSet();
  if (active_ && ds) ds->activeRecord_ = std::clamp(value + firstRecord_, 0, std::max(ds->recordCount_ - 1, 0));
}

void TDataLink::SetBufferCount(int value) {
  value = std::max(value, 1);
  if (value == bufferCount_) return;
  bufferCount_ = value;
  if (active_ && DataSet()) {
    // The data set goes first, since UpdateRange reads its buffer count.
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

int TDataLink::RecordCount() const {
  const TDataSet* ds = DataSet();
  if (!active_ || !ds) return 0;
  // With 6 records, first row 4 and 4 rows, 2 are filled.
  return std::min(ds->recordCount_ - firstRecord_, bufferCount_);
}

bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_) dataSource_->Edit();
  return editing_;
}

void TDataLink::UpdateRecord() {
  updating_ = true;
  // Resets the flag even if UpdateData throws; otherwise later record changes would stay ignored.
  struct Done {
    bool& f;
    ~Done() { f = false; }
  } done{updating_};
  UpdateData();
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int info) {
  switch (event) {
    case deUpdateState:
      UpdateState();
      return;
    case deDisabledStateChange:
      // Controls are disabled: only follow the open/closed change.
      if (info)
        UpdateState();
      else
        SetActive(false);
      return;
    default:
      break;
  }
  // State events are handled above because they are what activates a link.
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(field);
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      int count = 0;
      if (dataSource_->State() != dsSetKey) {
        const int active = dataSource_->DataSet()->activeRecord_;
        // Example: first row 2, 4 rows, active record 6 and info 0 give last = 5 and count = 1, so
        // the window starts at 3.
        const int first = firstRecord_ + (event == deDataSetScroll ? info : 0);
        const int last = first + bufferCount_ - 1;
        if (active > last)
          count = active - last;
        else if (active < first)
          count = active - first;
        firstRecord_ = std::max(first + count, 0);
      }
      if (event == deDataSetChange)
        DataSetChanged();
      else if (event == deDataSetScroll)
        DataSetScrolled(count);
      else
        LayoutChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- TFieldDataLink

void TFieldDataLink::SetFieldName(const std::string& name) {
  if (name == fieldName_) return;
  fieldName_ = name;
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  if (Active() && !fieldName_.empty())
    SetField(DataSet()->FieldByName(fieldName_));
  else
    SetField(nullptr);
}

void TFieldDataLink::SetField(TField* field) {
  if (field == field_) return;
  field_ = field;
  // Editing comes first, as the new field may not be modifiable.
  EditingChanged();
  RecordChanged(nullptr);
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && field_ && field_->CanModify(); }

bool TFieldDataLink::Edit() {
  if (CanModify()) TDataLink::Edit();
  return editing_;
}

void TFieldDataLink::SetEditing(bool value) {
  if (value == editing_) return;
  editing_ = value;
  // Cleared on entering and on leaving, so no old change carries over.
  modified_ = false;
  if (OnEditingChange) OnEditingChange(this);
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange(this);
}

void TFieldDataLink::EditingChanged() { SetEditing(TDataLink::Editing() && CanModify()); }

// Looks the field up again by name, so field_ follows a changed layout.
void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
  // Null means the whole record; changes to other fields are ignored.
  if (field && field != field_) return;
  if (OnDataChange) OnDataChange(this);
  // Cleared after the handler, which may set the flag while filling the control.
  modified_ = false;
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (field_ && OnUpdateData) OnUpdateData(this);
  // Not reached if the handler throws, so the change still counts as pending.
  modified_ = false;
}
