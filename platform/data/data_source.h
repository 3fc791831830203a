#pragma once
// TDataSource: the connection between one data set and the data links of the
// controls that show it. It follows the data set's state and passes every
// data event on to its links (non-visual links, such as detail data sets,
// before the visual controls).

#include <vector>

#include "platform/component/component.h"
#include "platform/data/db.h"

class TDataSet;
class TDataLink;
class TDataSource;

using TDataChangeEvent = TEvent<void(TDataSource* sender, TField* field)>;
using TDataSourceNotifyEvent = TEvent<void(TDataSource* sender)>;

class TDataSource : public TComponent {
  TV_CLASS(TDataSource)
public:
  explicit TDataSource(TComponent* owner);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataSet_; }
  // Raises EDatabaseError "Zirkuläre Datenverbindungen sind nicht erlaubt"
  // when the data set's master chain leads back to this source.
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool value) { autoEdit_ = value; }
  TDataSetState State() const { return state_; }
  // Puts the data set into edit state when AutoEdit allows it.
  void Edit();
  bool IsLinkedTo(const TDataSet* dataSet) const;
  int DataLinkCount() const { return static_cast<int>(dataLinks_.size()); }

  TDataChangeEvent OnDataChange;
  TDataSourceNotifyEvent OnStateChange;
  TDataSourceNotifyEvent OnUpdateData;

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  friend class TDataSet;
  friend class TDataLink;
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);
  void DataEvent(TDataEvent event, TField* field, int info);
  void NotifyDataLinks(TDataEvent event, TField* field, int info);
  void UpdateState();
  // The data set is being destroyed: forget it without calling into it.
  void DataSetDestroyed();
  void SetState(TDataSetState value);

  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  bool autoEdit_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> dataLinks_;
};
