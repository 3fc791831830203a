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
#include <string_view>
#include <vector>

#include "database/schema/data_list.h"
#include "database/table/index.h"
#include "database/table/item_class.h"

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
  void ResolveFetched(TGdfItemProvider* provider, GdfItem* item) override;

  // Indexes attached to this table (children whose key structure fits).
  TGdfIndex* GetIndex(int i) override;
  int IndexCount() override { return static_cast<int>(indexes_.size()); }
  TGdfIndex* ActiveIndex() override { return activeIndex_; }
  void SetActiveIndex(TGdfIndex* index) override;
  void KeyText(bool descending, std::string& text) override;
  bool AttachIndex(TGdfIndex* index);
  // Defines an index through the definition language: Keys are field
  // names separated by ",", each optionally preceded by "ASC " or "DESC ";
  // WithStructure makes it unique. nullptr when a key field or the class
  // is unknown. parent nullptr: the storage.
  TGdfIndex* CreateIndex(const std::string& name, const std::string& keys, bool rebuild,
                         TGdfPersistentObject* parent, bool withStructure, const std::string& structureName);
  // The same, raising "Unknown Field %s" / "Unknown Class %s" instead of
  // returning nullptr.
  TGdfIndex* CreateIndexChecked(const std::string& name, const std::string& keys, bool rebuild,
                                TGdfPersistentObject* parent, bool withStructure, const std::string& structureName);

  // Replays a logged change (see update_list.h) under the reader's lock:
  // modes 1 and 2 insert the image, 3 applies the changed fields of the
  // image to the record at address, 4 deletes it; record is the image (for
  // a delete the 4-byte stamp as it was read), changedBits one bit per
  // field. Raises on a conflict with a later transaction.
  void ApplyUpdate(const GdfItemAddress& address, int mode, const std::uint8_t* record,
                   const std::uint8_t* changedBits) override;
  void ApplyUpdate(const GdfItemAddress& address, int mode, std::string_view record, std::string_view changedBits);
  // Sets a reference field of the record named in refInfo to address.
  void SetReference(const void* refInfo, const GdfItemAddress& address) override;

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
  void SetProviderAt(const GdfItemAddress& address, GdfItem* item);
  void CancelIfEditing();
  // Logged mode: the record (or the insert's new marker) becomes a
  // LoggedRecord marker and the image room in its entry is returned.
  GdfItem* LogPost(bool inserting, GdfItemAddress& at, int size, const std::string& changedBits, bool keyChanged);
  void FixupReferences(TGdfItemClass* cls);
  void ClearModified(TGdfItemClass* cls);
  std::string IndexDefinition(const std::string& name, const std::string& keys, bool rebuild, bool withStructure,
                              const std::string& structureName, std::string& unknown, bool& unknownClass);
  void SubscribeIdentity();
  std::vector<TGdfIndex*> indexes_;
  bool idInsert_ = false;
  TGdfIndex* activeIndex_ = nullptr;
  std::unique_ptr<TGdfItemProvider> ownProvider_;
  TGdfItemClass* baseStructure_ = nullptr;
  std::unique_ptr<TGdfPersistentObject> ownStructure_;
  bool posting_ = false;
  // A post's values and record image, kept between posts.
  std::vector<std::pair<const std::uint8_t*, int>> postValues_;
  std::string postImage_;
  // The class ResolveFetched gave last, with its header address.
  TGdfItemClass* fetchedClass_ = nullptr;
  std::uint8_t fetchedClassAddress_[GdfItemAddress::kSize] = {};
};
