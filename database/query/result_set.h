#pragma once
// Result sets: index-shaped temporary lists whose entries are the rows of a
// table operation (its filler). The key structure's fields are the result
// columns (column i in field i). Rows are fetched lazily and appended
// unsorted; they are sorted once, at the end, and only when the requested
// order (OrderBy: "Field, DESC Other") differs from the scan order.

#include <memory>
#include <string>
#include <vector>

#include "database/query/table_op.h"
#include "database/schema/item_provider.h"
#include "database/table/index.h"

class TGdfStorage;

class TGdfResultSet : public TGdfIndex {
  TV_PERSISTENT(TGdfResultSet, TGHResultSet)
public:
  explicit TGdfResultSet(TGdfPersistentObject* classObject = nullptr);
  ~TGdfResultSet() override;

  void Loaded() override;
  void Clear() override;
  void First() override;
  void Last() override;
  void Next() override;
  void Prior() override;
  void FetchItem(TGdfItemProvider* provider, bool force) override;
  void KeyText(bool descending, std::string& text) override;
  std::int64_t Count() override { return Hdr()->CountIt(); }

  // The operation whose rows fill the set (owned; opened on first fetch).
  void SetFiller(std::unique_ptr<TGdfCustomTableOp> filler);
  TGdfCustomTableOp* Filler() const { return filler_.get(); }
  // Appends the filler's next row; false when it has none.
  bool FetchNext();
  void FetchAll();
  const std::string& OrderBy() const { return Hdr()->OrderBy(); }
  void SetOrderBy(const std::string& text);
  // "Unknown Field %s" after an order naming no column; empty otherwise.
  const std::string& ErrorText() const { return errorText_; }
  // Times the rows were sorted (for the data-set layer's checks).
  int SortCount() const { return sortCount_; }

  // Defines a result set named name in storage with one field per column
  // of the filler (which is opened for its names), opens it with the order
  // and hands it the filler.
  static TGdfResultSet* Create(TGdfStorage& storage, const std::string& name,
                               std::unique_ptr<TGdfCustomTableOp> filler, const std::string& orderBy = {});

private:
  bool FillerActive() const { return filler_ && !fillerEnded_; }
  void SetKeyOrder(const std::vector<TGdfField*>& fields, const std::vector<bool>& ascending);
  int OrderCompare(const GdfItem* a, const GdfItem* b) const;
  void MoveTo(const GdfItemAddress& address);
  // First (last false) or Last: the cursor on that end of the rows.
  void MoveToEnd(bool last);

  std::unique_ptr<TGdfCustomTableOp> filler_;
  bool fillerEnded_ = false;
  std::vector<TGdfField*> order_;
  std::string errorText_;
  int sortCount_ = 0;
  // The definition dropped by the destructor, freed after the copy's parts.
  std::unique_ptr<TGdfPersistentObject> doomed_;
};
