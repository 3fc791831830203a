#pragma once
// TdcGridDataLink: the data-aware grid's link to its data source. It maps
// the grid's data columns to field indexes of the data set, remembers that
// the cell text was changed through the grid, and turns every data event
// into a call on the grid. Its buffer count is the grid's visible rows.

#include <vector>

#include "platform/data/data_link.h"

class TdcCustomDBGrid;
class TField;

class TdcGridDataLink : public TDataLink {
public:
  explicit TdcGridDataLink(TdcCustomDBGrid* grid);
  ~TdcGridDataLink() override;

  TdcCustomDBGrid* Grid() const { return grid_; }

  // Field map: one data-set field index per data column.
  // Adds the field of that name; false when the data set has none. Raises
  // EGridError beyond 16380 entries.
  bool AddMapping(const std::string& fieldName);
  void ClearMapping() { fieldMap_.clear(); fieldMap_.shrink_to_fit(); }
  int FieldCount() const { return static_cast<int>(fieldMap_.size()); }
  int MapCapacity() const { return static_cast<int>(fieldMap_.capacity()); }
  // The field of a data column, or none outside the map.
  TField* Fields(int index) const;
  // The data column that shows a field, or -1.
  int GetMappedIndex(const TField* field) const;

  bool Modified() const { return modified_; }
  void SetModified(bool v) { modified_ = v; }
  bool InUpdateData() const { return inUpdateData_; }
  // Esc: restore the cell, or cancel the record (asking when it changed).
  void Reset();

  static constexpr int MaxMapSize = 16380;

protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int distance) override;
  void FocusControl(TField*& field) override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

private:
  TdcCustomDBGrid* grid_;
  std::vector<int> fieldMap_;
  bool modified_ = false;
  bool inUpdateData_ = false;
};
