#pragma once
// Lists whose item addresses stay valid: a deleted item keeps its slot
// number, pages with free room are found through seven free chains (one
// per room class), and in a TGdfDataList a record that outgrows its page
// moves to the overflow list "$SPARE" behind a 9-byte forwarding stub.

#include <cstdint>

#include "database/schema/page_list.h"

namespace database {
constexpr int kDataLinkNext = 24;   // i32 next page in the same free chain
constexpr int kDataLinkClass = 28;  // i16 class recorded for the page
constexpr int kStubLength = 9;
// A record changed in a logged transaction: its bytes 3-8 address the
// entry in the update list that holds its image (see database/table/update_list.h).
constexpr int kLoggedRecordMarker = 13;
// Room class of r free bytes: -1 below 64, 0 for 64-127, ... 6 from 4096.
int FreeClass(int room);
}  // namespace database

class TGdfDataListBase : public TGdfItemList {
  TV_PERSISTENT(TGdfDataListBase, TGHDataListBase)
public:
  using TGdfItemList::TGdfItemList;

  GdfItem* AllocateItem(int size, GdfItemAddress& address) override;
  void DeleteItem(const GdfItemAddress& address) override;
  void InitPage(std::uint8_t* page) override;
  void Clear() override;
  int MaxItemSize() const override { return database::kMaxDataListItem; }

  // A page of the chains with room for size bytes; kNoPage when none.
  std::uint32_t FindPageWithRoom(int size);
  void RebuildFreeChains();
  void Reclassify(std::uint32_t page);
  // In place when it fits, else moved to a new item (address changes).
  GdfItem* ResizeRecord(GdfItemAddress& address, int newSize);
  // Pages examined by the last FindPageWithRoom (for tests).
  int LastChainWalk() const { return lastWalk_; }

private:
  int lastWalk_ = 0;
};

class TGdfServerUpdateList : public TGdfDataListBase {
  TV_PERSISTENT(TGdfServerUpdateList, TGHDataListBase)
public:
  using TGdfDataListBase::TGdfDataListBase;
};

class TGdfDataList : public TGdfDataListBase {
  TV_PERSISTENT(TGdfDataList, TGHDataList)
public:
  using TGdfDataListBase::TGdfDataListBase;

  GdfItem* ResolveItem(GdfItem* item) override;
  GdfItem* ResolveItemForUpdate(GdfItem* item) override;
  void DeleteItem(const GdfItemAddress& address) override;
  void StoreHeader() override;
  void LoadHeader() override;
  void Loaded() override;
  void Clear() override;
  void Unload() override;
  void SetPageReader(TGdfPageReader* reader) override;

  TGdfDataListBase* Spare() const { return spare_; }
  // The item of the record at address at the end of its forwarding chain:
  // the "$SPARE" item behind a stub, else the raw item (also a damaged
  // stub's). forUpdate loads both pages for update; nullptr when the
  // record's page cannot be loaded so.
  GdfItem* ChainEnd(const GdfItemAddress& address, bool forUpdate = false);
  TGdfDataListBase* EnsureSpare();
  // The record at address grows or shrinks to size and keeps its address;
  // the result holds the bytes (in "$SPARE" when it moved there).
  GdfItem* ResizeItem(int size, GdfItemAddress& address);
  // Header items: a new item when address is nil, else resized.
  GdfItem* WriteHeaderItem(int size, GdfItemAddress& address);

protected:
  GdfItem* Resolve(GdfItem* item, bool forUpdate);
  // The storage keeps its spare outside the child list.
  virtual bool SpareIsChild() const { return true; }
  TGdfDataListBase* spare_ = nullptr;
  std::unique_ptr<TGdfDataListBase> ownSpare_;
};
