#pragma once
// The cursor state shared by a list and the fields bound to it: the
// current record's address and, resolved on demand, where its bytes are.

#include <cstdint>

#include "database/store/change_counter.h"
#include "database/store/item_address.h"

class TGdfItemList;
class TGdfItemClass;
class TGdfField;

class TGdfItemProvider {
public:
  // DataOffset := b - a (13 for table records, 6 for index entries). A
  // start address on page -1 is taken without resolving.
  TGdfItemProvider(TGdfItemList* list, int a, int b, const GdfItemAddress& start = NilItemAddress);

  // Stores the address and resolves it, always.
  void SetAddress(const GdfItemAddress& address);
  // As SetAddress, nothing when the address is the current one.
  void MoveTo(const GdfItemAddress& address);
  const GdfItemAddress& Address() const { return address_; }
  const std::uint8_t* RecordPointer() {
    EnsureFresh();
    return record_;
  }
  const std::uint8_t* FieldTable() {
    EnsureFresh();
    return record_ && recordLength_ > dataOffset_ ? record_ + dataOffset_ : nullptr;
  }
  // The stored bytes of field in the current record; false (nullptr, 0)
  // when the record has none for it. Fields are the table layer's: this one
  // is defined with them (database/table/item_class.cpp), and nothing in
  // this layer calls it.
  bool FieldData(const TGdfField* field, const std::uint8_t*& ptr, int& length);

  TGdfItemList* List() const { return list_; }
  int DataOffset() const { return dataOffset_; }
  int ProviderState = 1;
  TGdfItemClass* ItemClass = nullptr;

  // As SetAddress, with the item at address that the caller found in its
  // list under the page reader's lock (nullptr: none there).
  void SetFetchedAddress(const GdfItemAddress& address, std::uint8_t* item);
  // As MoveTo, the same way.
  void MoveToFetched(const GdfItemAddress& address, std::uint8_t* item) {
    if (!(address == address_)) SetFetchedAddress(address, item);
  }
  // Called by the list's FetchItem.
  void Resolved(const std::uint8_t* record, int recordLength, std::uint64_t stamp) {
    record_ = record;
    recordLength_ = recordLength;
    stamp_ = stamp;
  }
  // The address with its record already resolved by the caller (a scan
  // that holds the page).
  void SetResolvedAddress(const GdfItemAddress& address, const std::uint8_t* record, int recordLength,
                          std::uint64_t stamp) {
    address_ = address;
    Resolved(record, recordLength, stamp);
  }

private:
  // Every field read asks: inline, the fetch again only when something moved.
  void EnsureFresh() {
    if (stamp_ != ChangeCounter()) Refetch();
  }
  void Refetch();
  TGdfItemList* list_;
  std::uint64_t stamp_ = 0;
  GdfItemAddress address_ = NilItemAddress;
  int dataOffset_;
  const std::uint8_t* record_ = nullptr;
  int recordLength_ = 0;
};
