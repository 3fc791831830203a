/*
 * Ties one data set to a list of links and keeps its own copy of the data set's state. A state
 * change arrives at UpdateState and goes out to the links only when the copy really changes; other
 * events pass through DataEvent and are dropped while the copy is dsInactive. Attaching or
 * detaching a link also makes the data set recompute its row window and its browse check count,
 * since both depend on the links.
 */
#include "platform/data/data_source.h"

#include <algorithm>

#include "platform/data/data_link.h"
#include "platform/data/dataset.h"

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  while (!dataLinks_.empty()) dataLinks_.back()->SetDataSource(nullptr);
  if (dataSet_) {
    TDataSet* ds = dataSet_;
    dataSet_ = nullptr;
    ds->RemoveDataSource(this);
  }
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == dataSet_) SetDataSet(nullptr);
}

// Follows the master chain upwards from dataSet: its master source, that source's data set, and so
// on. If a data set "orders" has this source as its master, IsLinkedTo(orders) is true, so
// SetDataSet(orders) raises instead of closing a loop. A null dataSet is linked to nothing.
bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  while (dataSet) {
    const TDataSource* master = dataSet->GetDataSource();
    if (!master) break;
    if (master == this) return true;
    dataSet = master->DataSet();
  }
  return false;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (IsLinkedTo(dataSet)) DatabaseError(data::msg::CircularDataLink, this);
  if (dataSet_) {
    TDataSet* old = dataSet_;
    dataSet_ = nullptr;
    old->RemoveFreeNotification(this);
    old->RemoveDataSource(this);
  }
  if (dataSet) {
    dataSet_ = dataSet;
    dataSet->FreeNotification(this);
    // Registering comes before UpdateState so that the row window is already sized for this
    // source's links when they are told of the new state.
    dataSet->AddDataSource(this);
  }
  UpdateState();
}

void TDataSource::DataSetDestroyed() {
  if (!dataSet_) return;
  dataSet_->RemoveFreeNotification(this);
  dataSet_ = nullptr;
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  UpdateState();
}

void TDataSource::Edit() {
  if (autoEdit_ && state_ == dsBrowse && dataSet_) dataSet_->Edit();
}

void TDataSource::AddDataLink(TDataLink* link) {
  // The link must be in the list before the data set recounts, because UpdateBufferCount and
  // UpdateBrowseChecks walk dataLinks_.
  dataLinks_.push_back(link);
  link->dataSource_ = this;
  if (dataSet_) {
    dataSet_->UpdateBufferCount();
    dataSet_->UpdateBrowseChecks();
  }
  link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  link->dataSource_ = nullptr;
  dataLinks_.erase(std::remove(dataLinks_.begin(), dataLinks_.end(), link), dataLinks_.end());
  link->UpdateState();
  if (dataSet_) {
    dataSet_->UpdateBufferCount();
    dataSet_->UpdateBrowseChecks();
  }
}

void TDataSource::NotifyDataLinks(TDataEvent event, TField* field, int info) {
  if (dataLinks_.empty()) return;
  if (dataLinks_.size() == 1 && event != deFocusControl) {
    dataLinks_.front()->DataEvent(event, field, info);
    return;
  }
  // Non-visual links (detail data sets) first, then the controls; a link may
  // leave the list while it is told, so walk a copy and skip the departed.
  const std::vector<TDataLink*> links = dataLinks_;
  TField* focus = field;
  // Each pass runs from the newest link to the oldest. For deFocusControl the field pointer is
  // handed on by reference, and the first link that clears it ends the round.
  for (bool visual : {false, true})
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
      TDataLink* link = *it;
      if (link->visualControl_ != visual) continue;
      if (std::find(dataLinks_.begin(), dataLinks_.end(), link) == dataLinks_.end()) continue;
      if (event == deFocusControl) {
        if (!focus) return;  // a control took the focus
        link->FocusControl(focus);
      } else {
        link->DataEvent(event, field, info);
      }
    }
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == dsInactive) return;
  // One link (a grid, an edit) is told straight: this runs for every record
  // step of a data set that a control shows.
  if (dataLinks_.size() == 1 && event != deFocusControl)
    dataLinks_.front()->DataEvent(event, field, info);
  else
    NotifyDataLinks(event, field, info);
  switch (event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(this, field);
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

void TDataSource::UpdateState() {
  SetState(enabled_ && dataSet_ ? dataSet_->State() : dsInactive);
}

void TDataSource::SetState(TDataSetState value) {
  // The opening state is internal to the data set: a source sees it closed.
  if (value == dsOpening) value = dsInactive;
  if (value == state_) return;
  const TDataSetState prior = state_;
  state_ = value;
  NotifyDataLinks(deUpdateState, nullptr, 0);
  if (!IsDestroying()) {
    if (OnStateChange) OnStateChange(this);
    // Leaving dsInactive counts as a data change too, whereas a step such as dsBrowse to dsEdit
    // fires only OnStateChange.
    if (prior == dsInactive && OnDataChange) OnDataChange(this, nullptr);
  }
}
