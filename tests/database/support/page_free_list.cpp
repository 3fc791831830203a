/*
 * Keeps items in a chain of pages taken from the store itself, starting at page 1. Each page holds
 * the number of the next page at offset 4 and of the previous one at offset 8, and an item's
 * address is its page and slot. Reads load a page plainly, while changes load it with the update
 * flag. The storage class creates the list on first opening and drops it on closing.
 */
#include "support/page_free_list.h"

#include <cstring>

#include "database/byte_order.h"
#include "database/item_block.h"

using namespace database;

namespace database_test {

namespace {
constexpr std::uint32_t kHeadPage = 1;
constexpr int kBlockOffset = 24;
GdfItemBlock* BlockOf(std::uint8_t* page) { return page + kBlockOffset; }
}  // namespace

void InitFreeListPage(std::uint8_t* page) {
  std::memset(page, 0, kPageSize);
  InitListPage(page);
  page[kPageFlagsOffset] = kPageNeverCompress;
  // A new page has no neighbours yet; kNoPage in the next field is what ends the walks over the
  // chain.
  PutU32(page + 4, kNoPage);
  PutU32(page + 8, kNoPage);
  NilItemAddress.Store(page + 18);
}

TPageFreeList::TPageFreeList(TGdfIndirectPageReader& reader) : reader_(reader) {
  // An existing head page is kept with its items; only a store without page 1 gets a new one.
  if (!reader_.GetPage(kHeadPage, kLoad)) {
    std::uint32_t page = 0;
    std::uint8_t* buffer = reader_.NewPage(page);
    Assert(page == kHeadPage, "the free list must own the store's first page");
    InitFreeListPage(buffer);
  }
}

std::uint8_t* TPageFreeList::Page(std::uint32_t page, bool update) {
  std::uint8_t* buffer = reader_.GetPage(page, update ? kLoad | kUpdate : kLoad);
  // BlockOf relies on the fixed offset 24, so a page with another block offset is refused here.
  Assert(buffer != nullptr && GetU16(buffer + kPageBlockOffsetOffset) == kBlockOffset, "free list page missing");
  return buffer;
}

GdfItemAddress TPageFreeList::FirstItem() {
  for (std::uint32_t p = kHeadPage; p != kNoPage;) {
    std::uint8_t* page = Page(p, false);
    const GdfItemBlock* block = BlockOf(page);
    for (int i = 0; i < SlotCount(block); ++i)
      if (ItemOfSlot(block, i)) return {p, static_cast<std::uint16_t>(i)};
    p = GetU32(page + 4);
  }
  return NilItemAddress;
}

bool TPageFreeList::ReadItem(const GdfItemAddress& address, std::uint8_t* dest, std::size_t size) {
  if (address.IsNil()) return false;
  std::uint8_t* page = reader_.GetPage(address.Page, kLoad);
  // Unlike Page, this answers false for a missing or differently laid out page instead of
  // asserting.
  if (!page || GetU16(page + kPageBlockOffsetOffset) != kBlockOffset) return false;
  const GdfItem* item = ItemOfSlot(BlockOf(page), address.Slot);
  if (!item || ItemLength(item) > size) return false;
  std::memcpy(dest, item, ItemLength(item));
  return true;
}

void TPageFreeList::WriteItem(const GdfItemAddress& address, const std::uint8_t* item) {
  std::uint8_t* page = Page(address.Page, true);
  GdfItem* stored = ItemOfSlot(BlockOf(page), address.Slot);
  // The item is overwritten in place, so its length must stay the same.
  Assert(stored && ItemLength(stored) == ItemLength(item), "free list item changed its length");
  std::memcpy(stored, item, ItemLength(item));
}

GdfItemAddress TPageFreeList::AddItem(const std::uint8_t* item) {
  const int length = ItemLength(item);
  auto tryPage = [&](std::uint32_t p, GdfItemAddress& out) {
    std::uint8_t* page = Page(p, false);
    // An item of 10 bytes needs 12 bytes of room. The page is loaded for update only once it is
    // known to fit, so full pages passed on the walk are merely read.
    if (TotalRoom(BlockOf(page)) < length + 2) return false;
    page = Page(p, true);
    int slot = -1;
    GdfItem* stored = AddItemReuseSlot(BlockOf(page), length, slot);
    std::memcpy(stored + 2, item + 2, static_cast<std::size_t>(length - 2));
    out = {p, static_cast<std::uint16_t>(slot)};
    hint_ = p;
    return true;
  };
  GdfItemAddress address;
  // The hint is the page of the latest add or delete, and trying it first often saves the walk.
  if (tryPage(hint_, address)) return address;
  std::uint32_t last = kHeadPage;
  for (std::uint32_t p = kHeadPage; p != kNoPage; p = GetU32(Page(p, false) + 4)) {
    if (tryPage(p, address)) return address;
    last = p;
  }
  std::uint32_t fresh = 0;
  std::uint8_t* page = reader_.NewPage(fresh);
  InitFreeListPage(page);
  // No page had room, so last is now the tail; both links are set to keep the chain whole in
  // either direction.
  PutU32(page + 8, last);
  PutU32(Page(last, true) + 4, fresh);
  Assert(tryPage(fresh, address));
  return address;
}

void TPageFreeList::DeleteItem(const GdfItemAddress& address) {
  std::uint8_t* page = Page(address.Page, true);
  FreeItemAndTrim(BlockOf(page), address.Slot);
  // The next AddItem tries the page with the freed room first. A page left empty stays in the
  // chain.
  hint_ = address.Page;
}

int TPageFreeList::PageCount() {
  int n = 0;
  for (std::uint32_t p = kHeadPage; p != kNoPage; p = GetU32(Page(p, false) + 4)) ++n;
  return n;
}

int TPageFreeList::ItemCount() {
  int n = 0;
  for (std::uint32_t p = kHeadPage; p != kNoPage;) {
    std::uint8_t* page = Page(p, false);
    for (int i = 0; i < SlotCount(BlockOf(page)); ++i)
      if (ItemOfSlot(BlockOf(page), i)) ++n;
    p = GetU32(page + 4);
  }
  return n;
}

IGdfFreeList* TTestStorage::OpenFreeList() {
  if (!reader_) return nullptr;
  if (!list_) list_ = std::make_unique<TPageFreeList>(*reader_);
  ++openCount_;
  return list_.get();
}

void TTestStorage::CloseFreeList(IGdfFreeList* list) {
  // Any other pointer is ignored. Closing drops the object and its hint, while the items stay in
  // their pages.
  if (list == list_.get()) list_.reset();
}

}  // namespace database_test
