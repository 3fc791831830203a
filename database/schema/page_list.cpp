/*
 * Stores variable-length items in a doubly linked chain of pages and walks them with a cursor. The
 * list header holds both chain ends, the page count and the item count; an item is addressed by
 * page and slot, and its page's owner field and block header are checked before the item is used.
 * Adding or deleting an item and releasing a page advance the change counter, which makes the
 * cached walk page and the providers look their bytes up again, so an item pointer must not be
 * kept across such a change.
 */
#include "database/schema/page_list.h"

#include <cstring>

#include "database/schema/item_provider.h"
#include "database/schema/storage.h"
#include "database/store/byte_order.h"
#include "database/store/file_format.h"
#include "database/store/gdf_exception.h"
#include "platform/component/class_builder.h"

using namespace database;

// ---- TGdfPageList ----

void TGdfPageList::RaiseDamaged(std::uint32_t page, int slot) const {
  if (slot >= 0)
    throw EGdfException("Damaged item at %s in list %s", kCodeOrdinary,
                        AddressToText({page, static_cast<std::uint16_t>(slot)}).c_str(), ObjectName().c_str());
  throw EGdfException("Damaged page %u in list %s", kCodeOrdinary, page, ObjectName().c_str());
}

std::uint8_t* TGdfPageList::GetListPage(std::uint32_t page, bool update) {
  if (page == kNoPage || !reader_) return nullptr;
  return reader_->GetPage(page, update ? (kLoad | kUpdate) : kLoad);
}

bool TGdfPageList::OwnsPage(const std::uint8_t* page) const {
  return page && GdfItemAddress::Load(page + kListOwner) == OwnAddress();
}

// The block must reach exactly to the page end, so offset 24 requires size 8168 and offset 30
// requires 8162. The slot table grows up from the block header and must end at or below the lowest
// item.
GdfItemBlock* TGdfPageList::BlockOf(std::uint8_t* page, std::uint32_t pageNo) const {
  const int offset = GetU16(page + kPageBlockOffsetOffset);
  if (offset != kListBlock && offset != kDataListBlock) RaiseDamaged(pageNo);
  GdfItemBlock* block = page + offset;
  const int size = BlockSize(block);
  if (size != static_cast<int>(kPageSize) - offset || LowestItem(block) > size ||
      kBlockHeaderSize + 2 * SlotCount(block) > LowestItem(block) || FreedBytes(block) > size)
    RaiseDamaged(pageNo);
  return block;
}

// Static because CheckedItem is, so the message cannot name the list.
void TGdfPageList::RaiseDamagedItem(std::uint32_t pageNo, int slot) {
  throw EGdfException("Damaged item at %s", kCodeOrdinary,
                      AddressToText({pageNo, static_cast<std::uint16_t>(slot)}).c_str());
}

void TGdfPageList::InitPage(std::uint8_t* page) {
  // Must come first, since it wipes the links, owner and flags set below; bytes 0 and 1 keep their
  // old content.
  std::memset(page + 2, 0, kPageSize - 2);
  InitListPage(page);
  PutU32(page + kListNext, kNoPage);
  PutU32(page + kListPrev, kNoPage);
  OwnAddress().Store(page + kListOwner);
  if (SystemList) page[kPageFlagsOffset] |= kPageNeverCompress;
}

std::uint8_t* TGdfPageList::FirstPage(std::uint32_t& page) {
  page = Hdr()->FirstPg();
  return GetListPage(page, false);
}

std::uint8_t* TGdfPageList::LastPage(std::uint32_t& page) {
  page = Hdr()->LastPg();
  return GetListPage(page, false);
}

// Advances page along the chain; a page that cannot be loaded ends the walk like the last one
// does.
std::uint8_t* TGdfPageList::NextPage(std::uint32_t& page) {
  std::uint8_t* p = GetListPage(page, false);
  page = p ? GetU32(p + kListNext) : kNoPage;
  return GetListPage(page, false);
}

std::uint8_t* TGdfPageList::PriorPage(std::uint32_t& page) {
  std::uint8_t* p = GetListPage(page, false);
  page = p ? GetU32(p + kListPrev) : kNoPage;
  return GetListPage(page, false);
}

std::uint8_t* TGdfPageList::AppendPageAfter(std::uint32_t& page) {
  if (!reader_) Assert(false, "list without page reader");
  TPageReaderLock lock(reader_);
  if (page != kNoPage) {
    // The predecessor is checked before a new page is taken, so a damaged one raises with the
    // chain and the page count unchanged.
    const std::uint8_t* before = GetListPage(page, false);
    if (!before || !OwnsPage(before)) RaiseDamaged(page);
  }
  std::uint32_t fresh = kNoPage;
  std::uint8_t* buffer = reader_->NewPage(fresh);
  InitPage(buffer);
  TGHPageList* h = Hdr();
  if (page == kNoPage) {
    h->SetFirstPg(fresh);
    h->SetLastPg(fresh);
  } else {
    // Fetched again, this time for update, because its next link changes. Inserting 9 between 5
    // and 7 gives 9 the links 5 and 7, then sets 5's next link and 7's prior link to 9.
    std::uint8_t* before = GetListPage(page, true);
    const std::uint32_t next = GetU32(before + kListNext);
    PutU32(buffer + kListPrev, page);
    PutU32(buffer + kListNext, next);
    PutU32(before + kListNext, fresh);
    if (page == h->LastPg() || next == kNoPage) {
      h->SetLastPg(fresh);
    } else if (std::uint8_t* after = GetListPage(next, true)) {
      PutU32(after + kListPrev, fresh);
    }
  }
  h->SetCountPg(h->CountPg() + 1);
  page = fresh;
  return GetListPage(fresh, true);
}

void TGdfPageList::ReleaseStoredPage(std::uint32_t page) {
  // Advanced before the page goes, so that no provider or walk keeps using a pointer into it.
  AdvanceChangeCounter();
  reader_->FreePage(page);
}

// Unlinks the page before releasing it. An end page moves the header's end instead of a
// neighbour's link, and a page that cannot be loaded leaves chain and count alone. The caller's
// page becomes kNoPage.
void TGdfPageList::FreePage(std::uint32_t& page) {
  TPageReaderLock lock(reader_);
  std::uint8_t* p = GetListPage(page, false);
  if (!p) return;
  const std::uint32_t next = GetU32(p + kListNext);
  const std::uint32_t prev = GetU32(p + kListPrev);
  TGHPageList* h = Hdr();
  if (prev == kNoPage || page == h->FirstPg())
    h->SetFirstPg(next);
  else if (std::uint8_t* b = GetListPage(prev, true))
    PutU32(b + kListNext, next);
  if (next == kNoPage || page == h->LastPg())
    h->SetLastPg(prev);
  else if (std::uint8_t* a = GetListPage(next, true))
    PutU32(a + kListPrev, prev);
  ReleaseStoredPage(page);
  h->SetCountPg(h->CountPg() - 1);
  page = kNoPage;
}

void TGdfPageList::Clear() {
  if (!reader_) return;
  TPageReaderLock lock(reader_);
  TGHPageList* h = Hdr();
  std::uint32_t page = h->FirstPg();
  int guard = 0;
  while (page != kNoPage) {
    std::uint8_t* p = GetListPage(page, false);
    // A page of another list must not be released, so the walk stops there; the header is still
    // reset to an empty chain below.
    if (!p || !OwnsPage(p)) break;
    // Read before the release, after which p may no longer be used.
    const std::uint32_t next = GetU32(p + kListNext);
    ReleaseStoredPage(page);
    page = next;
    if (++guard > h->CountPg() + 1) break;  // a cycle in a damaged chain
  }
  h->SetFirstPg(kNoPage);
  h->SetLastPg(kNoPage);
  h->SetCountPg(0);
}

// ---- TGdfItemList ----

TGdfItemList::~TGdfItemList() = default;

// An item starts with its two length bytes, so 2 is the smallest size; the largest depends on the
// kind of page through MaxItemSize.
void TGdfItemList::CheckItemSize(int size) const {
  if (size < 2 || size > MaxItemSize()) throw EGdfTooLarge("Record too large: %d", size, MaxItemSize());
}

// Tries only the last page and appends a new one when the item does not fit, so room in earlier
// pages is not searched for here.
GdfItem* TGdfItemList::AllocateItem(int size, GdfItemAddress& address) {
  CheckItemSize(size);
  TPageReaderLock lock(reader_);
  std::uint32_t page = Hdr()->LastPg();
  std::uint8_t* p = GetListPage(page, false);
  if (p && !OwnsPage(p)) RaiseDamaged(page);  // never write into another list's page
  if (p) p = GetListPage(page, true);
  GdfItemBlock* block = p ? BlockOf(p, page) : nullptr;
  if (!block || TotalRoom(block) < size) {
    p = AppendPageAfter(page);
    block = BlockOf(p, page);
  }
  GdfItem* item = AddItem(block, size, -1);
  // The length in the first two bytes must survive; the rest starts as zeros.
  std::memset(item + 2, 0, static_cast<std::size_t>(size - 2));
  // The new item takes the last slot: when the block now has 4 slots, the address gets slot 3.
  address = {page, static_cast<std::uint16_t>(SlotCount(block) - 1)};
  AdvanceChangeCounter();
  AddCount(1);
  return item;
}

GdfItem* TGdfItemList::AddRecord(const GdfItem* record, GdfItemAddress& address) {
  const int length = ItemLength(record);
  // The record may live in a page this list is about to change.
  std::string copy(reinterpret_cast<const char*>(record), static_cast<std::size_t>(length));
  GdfItem* item = AllocateItem(length, address);
  std::memcpy(item + 2, copy.data() + 2, static_cast<std::size_t>(length - 2));
  return item;
}

// An unknown page, another list's page or a slot past the end is ignored without changing the
// count. When the last slot goes, the page leaves the chain too.
void TGdfItemList::DeleteItem(const GdfItemAddress& address) {
  TPageReaderLock lock(reader_);
  std::uint32_t page = address.Page;
  std::uint8_t* p = GetListPage(page, true);
  if (!p || !OwnsPage(p)) return;
  GdfItemBlock* block = BlockOf(p, page);
  if (address.Slot >= SlotCount(block)) return;
  DeleteSlot(block, address.Slot);
  AdvanceChangeCounter();
  AddCount(-1);
  if (SlotCount(block) == 0) FreePage(page);
}

GdfItem* TGdfItemList::ResolveItem(GdfItem* item) { return item; }

// Leaves the cursor flags alone, unlike ItemAt.
GdfItem* TGdfItemList::RawItem(const GdfItemAddress& address) {
  if (address.IsNil()) return nullptr;
  std::uint8_t* p = GetListPage(address.Page, false);
  if (!p || !OwnsPage(p)) return nullptr;
  return CheckedItem(BlockOf(p, address.Page), address.Slot, address.Page);
}

// Sets both end flags together: true when nothing is found, false otherwise. A page marked as not
// in the chain counts as holding no item.
GdfItem* TGdfItemList::ItemAt(const GdfItemAddress& address) {
  GdfItem* item = nullptr;
  std::uint8_t* p = address.IsNil() ? nullptr : GetListPage(address.Page, false);
  if (p && OwnsPage(p) && !(p[kPageFlagsOffset] & kPageNotInChain)) {
    item = CheckedItem(BlockOf(p, address.Page), address.Slot, address.Page);
    if (item) item = ResolveItem(item);
  }
  EofFlag = BofFlag = item == nullptr;
  return item;
}

GdfItem* TGdfItemList::ItemForWrite(const GdfItemAddress& address) {
  std::uint8_t* p = GetListPage(address.Page, true);
  if (!p || !OwnsPage(p)) return nullptr;
  GdfItemBlock* block = BlockOf(p, address.Page);
  // A slot past the end raises, while a free slot within the block returns nullptr.
  if (address.Slot >= SlotCount(block))
    throw EGdfException("Access Violation at " + AddressToText(address), kCodeOrdinary);
  Hdr()->SetUpdateCount(Hdr()->UpdateCount() + 1);
  GdfItem* item = CheckedItem(block, address.Slot, address.Page);
  return item ? ResolveItemForUpdate(item) : nullptr;
}

bool TGdfItemList::LoadWalkPage(std::uint32_t page, std::uint64_t stamp, std::uint8_t*& buffer) {
  // Forgotten first, so that when the lookup fails or BlockOf raises, WalkBlock cannot reuse the
  // previous entry.
  walk_.Page = kNoPage;
  buffer = GetListPage(page, false);
  if (!buffer || !OwnsPage(buffer)) return false;
  walk_ = {page, reader_, buffer, BlockOf(buffer, page), stamp};
  return true;
}

GdfItem* TGdfItemList::FirstItem(GdfItemAddress& address) {
  address = BeforeFirstAddress;
  return NextItem(address);
}

GdfItem* TGdfItemList::LastItem(GdfItemAddress& address) {
  address = NilItemAddress;
  return PriorItem(address);
}

// Scans forward from the slot after address, passing free slots and pages without items. The
// address changes only on a hit or at the end, where it becomes nil.
GdfItem* TGdfItemList::NextItem(GdfItemAddress& address) {
  std::uint32_t page;
  int slot;
  if (address == BeforeFirstAddress) {
    page = Hdr()->FirstPg();
    slot = -1;
  } else if (address.IsNil()) {
    EofFlag = true;
    return nullptr;
  } else {
    page = address.Page;
    slot = address.Slot == 0xFFFF ? -1 : address.Slot;  // (page, -1): before slot 0
  }
  int hops = 0;
  while (page != kNoPage) {
    std::uint8_t* p;
    GdfItemBlock* block = WalkBlock(page, p);
    if (!block) break;
    for (int s = slot + 1; s < SlotCount(block); ++s) {
      if (GdfItem* item = CheckedItem(block, s, page)) {
        address = {page, static_cast<std::uint16_t>(s)};
        EofFlag = false;
        return ResolveItem(item);
      }
    }
    const std::uint32_t next = GetU32(p + kListNext);
    // Stops a damaged chain from looping forever: with a page count of 3, the fifth hop raises, as
    // does a page linked to itself.
    if (next == page || ++hops > Hdr()->CountPg() + 1) RaiseDamaged(page);
    page = next;
    slot = -1;
    if (page != kNoPage) reader_->Prefetch(GetU32(p + kListNext));
  }
  address = NilItemAddress;
  EofFlag = true;
  return nullptr;
}

GdfItem* TGdfItemList::PriorItem(GdfItemAddress& address) {
  std::uint32_t page;
  int slot;
  // Nil means past the end, so the walk starts at the last page; BeforeFirstAddress is excluded
  // explicitly because nothing comes before it.
  if (address.IsNil() && !(address == BeforeFirstAddress)) {
    page = Hdr()->LastPg();
    // Larger than any 16-bit slot, so the minimum below picks the slot count and a block of 5
    // slots is scanned from slot 4 down.
    slot = 0x10000;
  } else if (address == BeforeFirstAddress) {
    BofFlag = true;
    return nullptr;
  } else {
    page = address.Page;
    // Slot 0xFFFF stands before slot 0, so the scan of this page is skipped and the prior page
    // comes next.
    slot = address.Slot == 0xFFFF ? -1 : address.Slot;
  }
  int hops = 0;
  while (page != kNoPage) {
    std::uint8_t* p;
    GdfItemBlock* block = WalkBlock(page, p);
    if (!block) break;
    for (int s = std::min<int>(slot, SlotCount(block)) - 1; s >= 0; --s) {
      if (GdfItem* item = CheckedItem(block, s, page)) {
        address = {page, static_cast<std::uint16_t>(s)};
        BofFlag = false;
        return ResolveItem(item);
      }
    }
    const std::uint32_t prev = GetU32(p + kListPrev);
    if (prev == page || ++hops > Hdr()->CountPg() + 1) RaiseDamaged(page);
    page = prev;
    slot = 0x10000;
  }
  // Left before the first item, so a following NextItem returns the first one.
  address = BeforeFirstAddress;
  BofFlag = true;
  return nullptr;
}

// Continues from the item before the deleted one, because the deletion may renumber slots. With
// items in slots 2, 3 and 4, deleting 3 resumes at 2 and looks at slot 3 again, so a follower that
// moved into it is not skipped; if it is free, the scan goes on to 4.
void TGdfItemList::DeleteAndNext(const GdfItemAddress& address, GdfItemAddress& next) {
  TPageReaderLock lock(reader_);
  GdfItemAddress prior = address;
  const bool hasPrior = PriorItem(prior) != nullptr;
  DeleteItem(address);
  if (hasPrior) {
    next = prior;
    NextItem(next);
  } else {
    FirstItem(next);
  }
}

void TGdfItemList::FetchItem(TGdfItemProvider* provider, bool) {
  // Held until the provider has its pointer and length, so the page cannot be evicted between
  // finding the item and reading it.
  TPageReaderLock lock(reader_);
  ResolveFetched(provider, ItemAt(provider->Address()));
}

void TGdfItemList::ResolveFetched(TGdfItemProvider* provider, GdfItem* item) {
  const GdfItemAddress at = provider->Address();
  if (item) {
    provider->Resolved(item, ItemLength(item), ChangeCounter());
    EofFlag = BofFlag = false;
  } else {
    // The miss is stamped as well, so reads do not search again until the counter moves.
    provider->Resolved(nullptr, 0, ChangeCounter());
    EofFlag = true;
    BofFlag = at == BeforeFirstAddress;
  }
  workAddress_ = NilItemAddress;
}

void TGdfItemList::Cancel() {
  ListState = 1;
  if (provider_) provider_->ProviderState = 1;
}

void TGdfItemList::First() {
  GdfItemAddress a;
  FirstItem(a);
  if (provider_) provider_->SetAddress(a);
  // Set again from the address, because SetAddress rewrites the end flags while it fetches.
  EofFlag = a.IsNil();
}

void TGdfItemList::Next() {
  if (!provider_) return;
  GdfItemAddress a = provider_->Address();
  NextItem(a);
  provider_->SetAddress(a);
  EofFlag = a.IsNil();
}

void TGdfItemList::Delete() {
  // RecordPointer fetches again after a change, so a record that has gone in the meantime is not
  // deleted.
  if (!provider_ || !provider_->RecordPointer()) return;
  GdfItemAddress next;
  DeleteAndNext(provider_->Address(), next);
  provider_->SetAddress(next);
  EofFlag = next.IsNil();
}

TGdfItemClass* TGdfItemList::CurrentItemClass() {
  if (!provider_ || !provider_->RecordPointer()) return nullptr;
  return provider_->ItemClass;
}

void TGdfItemList::Clear() {
  // With an update list and a cursor, records go one by one through the virtual Delete; otherwise
  // whole pages are released and the item count is set to zero.
  if (storage_ && storage_->UpdateList() && provider_) {
    First();
    while (!EofFlag) Delete();
    return;
  }
  TGdfPageList::Clear();
  // Needed even when no page was released, so that providers drop what they resolved earlier.
  AdvanceChangeCounter();
  Hdr()->SetCountIt(0);
}

const TClassInfo& TGdfPageList::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TGdfPageList>("TGdfPageList", &TGdfPersistentObject::StaticClass()).Build();
  return info;
}
const TClassInfo& TGdfItemList::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TGdfItemList>("TGdfItemList", &TGdfPageList::StaticClass()).Build();
  return info;
}
