#pragma once
// Indexes: B-tree lists whose entries hold key values of a table's records
// and the record's address. The key structure is the child "IDX$Order"
// (a TGdfIndexObject) whose fields mirror the key fields; the record
// reference "REF$<table>" is its last field (part of the key, so equal
// values may repeat) or the only field of its sub-class "IDX$Structure"
// (outside the key: a unique index). An attached index follows its
// table's posts and deletes and serves as the table's ordering cursor.
//
// Entry: u16 length, i32 child page (-1 in leaves), from byte 6 a packed
// record with one value per field of the structure in FieldIndex order.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/schema/btree_list.h"
#include "database/table/item_class.h"

class TGdfTable;
class TvNode;
struct NodeValue;

namespace database {
constexpr int kMaxKeyValue = 2048;
constexpr int kMaxKeyLength = 8000;
}  // namespace database

class TGdfIndex : public TGdfBtreeList {
  TV_PERSISTENT(TGdfIndex, TGHIndex)
public:
  explicit TGdfIndex(TGdfPersistentObject* classObject = nullptr);
  ~TGdfIndex() override;

  void Loaded() override;
  void Unload() override;
  // Releases every entry at once, also in logged mode: index entries are
  // never logged, only the records they point to.
  void Clear() override;

  // Editing the entries directly (the index as a list of its own): Insert
  // clears the structure fields for a new entry, Edit loads the current
  // entry's values, Post stores the key built from the fields (a refused
  // duplicate raises the silent EAbort "Key Violation" and cancels),
  // Delete removes the current entry.
  TGdfItemClass* Insert(TGdfItemClass* itemClass) override;
  void Edit() override;
  void Post() override;
  void Delete() override;
  void ClearKey();
  // The key of the structure fields' values (edit state); with
  // trimNullTail the trailing null fields are left out.
  std::string BuildKeyFromEdit(bool trimNullTail);
  TGdfIndex* GetIndex(int i) override { return i == 0 ? this : nullptr; }
  int IndexCount() override { return 1; }
  void KeyText(bool descending, std::string& text) override;
  std::string KeyText(bool descending = false) {
    std::string t;
    KeyText(descending, t);
    return t;
  }
  // One trimmed key of a key list ("ASC Name", "DESC Name" or "Name"):
  // the name, and its direction in ascending.
  static std::string CutKeyDirection(std::string_view key, bool& ascending);

  TGdfIndexObject* KeyStructure() const { return keyStructure_; }
  TGdfItemClass* Structure() const { return structure_; }
  // Key fields in key order (the reference of a non-unique index last).
  const std::vector<TGdfField*>& KeyOrder() const { return keyOrder_; }
  bool Unique() const { return structure_ && structure_ != keyStructure_; }
  int KeyCompare(const GdfItem* a, const GdfItem* b) const;
  // Two entries compared on one field's value: below, at or above zero; a
  // missing value sorts first, a descending field turns the order.
  static int CompareOnField(const TGdfField* field, const GdfItem* a, const GdfItem* b);
  // A shorter entry between the last entry of a leaf and the first of the
  // next (the B-tree's separator); false when nothing is gained. Raises
  // "Index out of order" when the left entry is the greater.
  bool KeySeparator(const GdfItem* lastLeft, const GdfItem* firstRight, std::string& separator) const;
  // An inner node's separator against a search key: as KeyCompare, except
  // that a shortened separator lies below every key holding all its values
  // (those keys belong to its right, not to the leaf before it).
  int SeparatorCompare(const GdfItem* separator, const GdfItem* key) const;

  // Binding to a table (the table's AttachIndex): usable when every
  // structure field has a namesake in the covered class or is the record
  // reference.
  bool Bind(TGdfTable* table, TGdfItemClass* coveredClass);
  void Unbind();
  bool Usable() const { return table_ != nullptr; }
  TGdfItemClass* CoveredClass() const { return covered_; }

  // The key of the table's stored current record (BuildKeyFromTable), or of
  // its pending values with the record reference ref.
  std::string KeyFromTable() const;
  std::string KeyFromValues(const GdfItemAddress& ref, bool trimNullTail = false) const;
  // Text of the key fields' values, joined by ",".
  std::string KeyValueText() const;
  bool HasModifiedKeyField() const;
  // True when an entry for the table's current record, with its stored
  // key, is in the index.
  bool HoldsCurrentRecord();
  // An entry of the given values, one per structure field (nullptr, 0: null).
  std::string MakeKey(const std::vector<std::pair<const std::uint8_t*, int>>& values) const;
  // The entry of a key prefix: bytes[i] is the stored value of key field i
  // (no more values than key fields), the other fields null.
  std::string PrefixKey(const std::vector<std::string>& bytes) const;

  // Cursor over the entries; the table follows (SyncTables).
  void First() override;
  void Last() override;
  void Next() override;
  void Prior() override;
  GdfItemAddress EntryAddress() const { return at_; }
  // The record address of the current entry (NilItemAddress when none).
  GdfItemAddress RecordAddress();
  void SyncTables();
  // Repositions on the table's current record when the entry differs.
  void Activate();
  std::int64_t Count() override { return Hdr()->CountIt(); }

  // Range bounds and seeks from the table's pending values (the table in
  // insert state, key fields set): trailing null key fields are cut off,
  // so a bound is a prefix.
  void SetRange(bool bothBounds);
  void ClearRange();
  int CheckRange(const GdfItem* entry) const;
  bool SeekPast(bool backward);
  bool SeekPrefix(bool toNext);
  bool FindKeyFromFields();
  // The key of an index filter (index_filter.h): comparison i gives the
  // value of key field i, for at most count comparisons (all when count is
  // negative) and no more than the key fields. The next seek (SeekPast,
  // SeekPrefix, FindKeyFromFields) uses this key instead of the pending
  // field values. A comparison whose value gives no key value (Null, an
  // object identifier 0, an empty text) ends the key before it, since an
  // index holds nothing for null values. Returns the number of comparisons
  // in the key; another node raises "Invalid Filter Type".
  int SetFilterKey(TvNode* filter, int count = -1);
  void ClearFilterKey() { filterKey_.clear(); }
  const std::string& FilterKey() const { return filterKey_; }

  // Fills the index from its table; the result is 0, or the number of
  // reference fields - 1 when there is not exactly one.
  int Rebuild(bool fromStorageOrder);

  // For table operations that walk the entries themselves: the bound
  // table, the record reference of an entry, and putting the cursor on an
  // entry whose record the caller has put the table on.
  TGdfTable* Table() const { return table_; }
  GdfItemAddress EntryRecord(const GdfItem* entry) const { return RefOf(entry); }
  void PositionAtEntry(const GdfItemAddress& entry) { at_ = entry; }

protected:
  bool PrepareProbe(const GdfItem* key) const override;
  int Probe(const GdfItem* entry, const GdfItem* key, bool inner) const override;

private:
  struct TProbeKey;
  template <class TKey>
  int CompareWithKey(const GdfItem* a, const TKey& b) const;
  // SeparatorCompare's answer where KeyCompare gave c.
  int SeparatorTie(int c, const GdfItem* separator, const GdfItem* key) const;
  // The key of the node search under way (PrepareProbe).
  mutable std::unique_ptr<TProbeKey> probeKey_;
  // The key of the next seek: a filter key set before (used once), else
  // the pending field values with the null tail cut off.
  std::string SeekKey();
  // Compares with PartialKeyTail cleared: equal on the values both have.
  int ComparePrefix(const GdfItem* a, const GdfItem* b) const;
  class TPrefixScope;
  void MakeKeyInto(const std::vector<std::pair<const std::uint8_t*, int>>& values, std::string& key) const;
  void KeyFromTableInto(std::string& key) const;
  void KeyFromValuesInto(const GdfItemAddress& ref, bool trimNullTail, std::string& key) const;
  // Scratch of the key builders and of a post's key, kept between posts.
  mutable std::vector<std::pair<const std::uint8_t*, int>> keyValues_;
  std::string postKey_;
  std::unique_ptr<TGdfItemProvider> ownProvider_;
  void CheckKeySize(const std::string& entry) const;
  void OnBeforePost(TGdfItemClass* cls);
  void OnAfterPost(TGdfItemClass* cls);
  void OnPostFailed();
  void OnBeforeDelete(TGdfItemClass* cls);
  bool ClassFits(TGdfItemClass* cls) const;
  GdfItemAddress RefOf(const GdfItem* entry) const;

  TGdfIndexObject* keyStructure_ = nullptr;
  TGdfItemClass* structure_ = nullptr;
  std::vector<TGdfField*> keyOrder_;
  // Per key field: how its values compare (texts and plain bytes without
  // a virtual call, anything else through the field).
  std::vector<std::uint8_t> keyKinds_;
  // Per structure field: the table field it mirrors (nullptr for the reference).
  std::vector<TGdfField*> linked_;
  int refIndex_ = -1;
  TGdfTable* table_ = nullptr;
  TGdfItemClass* covered_ = nullptr;
  GdfItemAddress at_ = NilItemAddress;
  std::string low_, high_;
  bool pending_ = false;
  bool pendingEdit_ = false;
  std::string oldKey_;
  std::string filterKey_;
};

// A node value in its key form (the stored form of the field it is
// compared with); empty for kinds that give no key value.
std::string KeyValueBytes(const NodeValue& v);

// TGdfResultSet (an index of query rows) is in result_set.h.
