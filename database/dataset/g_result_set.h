#pragma once
// TGResultSet: the data set over a result set of the query layer, the
// list "RESULT$<name>" of the system's temporary storage (or of its
// database's storage once one is assigned). OrderBy goes to the result set
// ("Field, DESC Other").

#include <string>

#include "database/dataset/g_data_set.h"

class TGResultSet : public TGDataSet {
  TV_CLASS(TGResultSet)
public:
  explicit TGResultSet(TComponent* owner);
  ~TGResultSet() override;

  const std::string& OrderBy() const { return orderBy_; }
  void SetOrderBy(const std::string& text);

  void SetTableName(const std::string& name) override;

protected:
  void OpenData() override;
  void DataChanged() override;
  bool NavigatesByList() const override { return true; }

private:
  std::string orderBy_;
};
