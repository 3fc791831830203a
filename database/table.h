#pragma once
// Tables: data lists of records of one item-class tree (the base
// structure), with the record cursor the data-set layer uses: insert,
// edit, post, cancel, delete and navigation in chain order. Listeners on
// the table's events (identity handling, indexes, blob fields) see every
// post and delete.
//
// Record item: u16 length, flags byte, bytes 3-8 the OwnAddress of the
// record's item class header, bytes 9-12 the stamp of the transaction that
// wrote it, from byte 13 the packed values in FieldIndex order.

#include <memory>
#include <string>
#include <vector>

#include "database/data_list.h"
#include "database/item_class.h"

namespace database {
constexpr int kRecordHeader = 13;
}

class TGdfTable : public TGdfDataList {
  TV_PERSISTENT(TGdfTable, TGHTable)
public:
  explicit TGdfTable(TGdfPersistentObject* classObject = nullptr);
  ~TGdfTable() override;

  void Loaded() override;
  TGdfItemClass* BaseStructure() const { return baseStructure_; }

  TGdfItemClass* Insert(TGdfItemClass* itemClass) override;
  void Edit() override;
  void Post() override;
  void Cancel() override;
  void Delete() override;
  void DeleteCurrent(bool moveNext);
  void First() override;
  void Last() override;
  void Next() override;
  void Prior() override;
  std::int64_t Count() override;
  void FetchItem(TGdfItemProvider* provider, bool force) override;

  GdfItemAddress CurrentAddress() const;
  bool Eof() const { return EofFlag; }
  // The class of the current record (nullptr when there is none).
  TGdfItemClass* CurrentClass() const;
  // A field of the current record's class, else of the base class.
  TGdfField* FieldByName(std::string_view name) const;
  // The class of the tree with the header address; nullptr when none.
  TGdfItemClass* ResolveClass(const GdfItemAddress& classAddress) const;
  bool Posting() const { return posting_; }

private:
  void CancelIfEditing();
  void ClearModified(TGdfItemClass* cls);
  std::unique_ptr<TGdfItemProvider> ownProvider_;
  TGdfItemClass* baseStructure_ = nullptr;
  std::unique_ptr<TGdfPersistentObject> ownStructure_;
  bool posting_ = false;
};
