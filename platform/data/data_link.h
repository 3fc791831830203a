#pragma once
// TDataLink: what a data-aware control (grid, edit, detail data set) sees of
// a data source. It keeps its own slice of the data set's record-buffer
// window (BufferCount rows starting at its first record) and receives the
// data events as virtual calls. TFieldDataLink binds one field by name.

#include <functional>
#include <string>

#include "platform/data/db.h"

class TDataSet;
class TDataSource;
class TComponent;

class TDataLink {
public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();

  TDataSource* DataSource() const { return dataSource_; }
  // EDatabaseError when the source is fixed (a control that owns its link).
  void SetDataSource(TDataSource* source);
  bool DataSourceFixed() const { return dataSourceFixed_; }
  void SetDataSourceFixed(bool v) { dataSourceFixed_ = v; }
  TDataSet* DataSet() const;
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  // Index of the data set's active record within this link's rows.
  int ActiveRecord() const;
  void SetActiveRecord(int value);
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int value);
  // Records this link's rows hold (at most BufferCount).
  int RecordCount() const;
  // Marks a visual control's link: visual links are told after non-visual ones.
  bool VisualControl() const { return visualControl_; }
  void SetVisualControl(bool v) { visualControl_ = v; }

  // Puts the data set into edit state through the source; true when editing.
  bool Edit();
  // Asks the control to write its pending value (UpdateData).
  void UpdateRecord();

protected:
  virtual void ActiveChanged() {}
  // The data set is about to move or post. In browse state a link hears of
  // it only when it asked to (SetChecksBrowseMode): a step of a walk then
  // costs the link one call, its scroll.
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { (void)distance; DataSetChanged(); }
  // field is the field to focus; a control that takes the focus clears it.
  virtual void FocusControl(TField*& field) { (void)field; }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void UpdateData() {}
  int FirstRecord() const { return firstRecord_; }
  // For a link that ends edits of its own before the data set moves (a
  // detail table's link to its master).
  void SetChecksBrowseMode(bool value);
  bool ChecksBrowseMode() const { return checksBrowseMode_; }

private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent event, TField* field, int info);
  void UpdateState();
  void SetActive(bool value);
  void SetEditing(bool value);
  void UpdateRange();

  TDataSource* dataSource_ = nullptr;
  int firstRecord_ = 0;
  int bufferCount_ = 1;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
  bool visualControl_ = false;
  bool dataSourceFixed_ = false;
  bool checksBrowseMode_ = false;
};

class TFieldDataLink : public TDataLink {
public:
  using Notify = std::function<void(TFieldDataLink* sender)>;

  TField* Field() const { return field_; }
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  TComponent* Control() const { return control_; }
  void SetControl(TComponent* control) { control_ = control; }
  bool CanModify() const;
  bool Edit();
  // The control changed its value: UpdateData will ask it to write it.
  void Modified() { modified_ = true; }
  // Discards the control's change: shows the field's value again.
  void Reset() { RecordChanged(nullptr); }
  bool Editing() const { return editing_; }

  Notify OnDataChange;
  Notify OnEditingChange;
  Notify OnUpdateData;
  Notify OnActiveChange;

protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

private:
  void UpdateField();
  void SetField(TField* field);
  void SetEditing(bool value);

  TField* field_ = nullptr;
  std::string fieldName_;
  TComponent* control_ = nullptr;
  bool editing_ = false;
  bool modified_ = false;
};

// The link through which a detail data set follows its master source.
class TDetailDataLink : public TDataLink {
public:
  virtual TDataSet* DetailDataSet() const { return nullptr; }
};
