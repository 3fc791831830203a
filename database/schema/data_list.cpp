/*
 * Allocates, resizes and deletes variable-length records in list pages and keeps pages with spare
 * room on chains graded by how much room they have. The base list searches those chains for a
 * page, then moves the page to another chain as its room changes. The derived list keeps a
 * record's address fixed: a record that outgrows its page moves to a companion "$SPARE" list and
 * leaves a short stub with its new address. Reads follow the stub, and for logged records go on
 * into the storage's update list. The companion list is opened on demand, through the template
 * list when this one is an instance.
 */
#include "database/schema/data_list.h"

#include <cstring>

#include "database/schema/schema_headers.h"
#include "database/schema/storage.h"
#include "database/store/byte_order.h"
#include "database/store/file_format.h"
#include "database/store/gdf_exception.h"
#include "platform/component/class_builder.h"

using namespace database;

namespace database {
// Class k starts at 64 << k bytes of room, and the last class takes everything larger. For
// example, 200 halves to 100 and then 50, two halvings, so class 1 (128 to 255). Below 64 bytes
// the result is -1, meaning the page is on no chain.
int FreeClass(int room) {
  if (room < 64) return -1;
  int halvings = 0;
  while (room >= 64) {
    room /= 2;
    ++halvings;
  }
  return std::min(halvings - 1, kFreeChainCount - 1);
}
}  // namespace database

namespace {
// Read as signed so that the stored 0xFFFF comes back as -1, the class of a page on no chain.
std::int16_t RecordedClass(const std::uint8_t* page) { return static_cast<std::int16_t>(GetU16(page + kDataLinkClass)); }
void SetRecordedClass(std::uint8_t* page, int cls) { PutU16(page + kDataLinkClass, static_cast<std::uint16_t>(cls)); }
std::uint32_t ChainNext(const std::uint8_t* page) { return GetU32(page + kDataLinkNext); }
void SetChainNext(std::uint8_t* page, std::uint32_t next) { PutU32(page + kDataLinkNext, next); }
}  // namespace

// ---- TGdfDataListBase ----

void TGdfDataListBase::InitPage(std::uint8_t* page) {
  // The first two bytes are left as they are. Everything else is zeroed before the header fields
  // are set, so the flag below must be added last.
  std::memset(page + 2, 0, kPageSize - 2);
  InitDataListPage(page);
  PutU32(page + kListNext, kNoPage);
  PutU32(page + kListPrev, kNoPage);
  OwnAddress().Store(page + kListOwner);
  if (SystemList) page[kPageFlagsOffset] |= kPageNeverCompress;
}

// Finds a page with at least size bytes of room, trying the roomiest chain first, or returns
// kNoPage. The search stays bounded, so a page that would fit can be missed.
std::uint32_t TGdfDataListBase::FindPageWithRoom(int size) {
  const int c = FreeClass(size);
  // Starts one class above the size's own, where a correctly filed page is sure to fit. A size of
  // 200 is class 1, whose pages may have just 128 bytes, so the search stops at class 2 (256 and
  // up). The top class has no class above it, hence the room test in the loop.
  const int lowest = c >= kFreeChainCount - 1 ? kFreeChainCount - 1 : c + 1;
  const int countPg = Hdr()->CountPg();
  const int limit = countPg <= 20 ? countPg : 30;
  lastWalk_ = 0;
  for (int cls = kFreeChainCount - 1; cls >= lowest; --cls) {
    bool rebuilt = false;
    std::uint32_t page = static_cast<std::uint32_t>(Hdr()->FreeChain(cls));
    int count = 0;
    while (page != kNoPage) {
      std::uint8_t* p = GetListPage(page, false);
      ++lastWalk_;
      // A foreign page or a differing class means the chain is corrupt. The chains are rebuilt and
      // this one restarted, once per class, so lasting damage cannot loop forever.
      if (!p || !OwnsPage(p) || RecordedClass(p) != cls) {
        if (rebuilt) break;  // still inconsistent: leave this chain alone
        RebuildFreeChains();
        rebuilt = true;
        page = static_cast<std::uint32_t>(Hdr()->FreeChain(cls));
        count = 0;
        continue;
      }
      GdfItemBlock* block = BlockOf(p, page);
      if (TotalRoom(block) >= size) return page;
      // The link is read before Reclassify, which overwrites it when it moves the page to another
      // chain.
      const std::uint32_t next = ChainNext(p);
      if (FreeClass(TotalRoom(block)) != cls) Reclassify(page);
      // Gives up on a chain after limit + 1 pages without enough room, which is 31 pages in a list
      // of more than 20.
      if (++count > limit) break;
      page = next;
    }
  }
  return kNoPage;
}

GdfItem* TGdfDataListBase::AllocateItem(int size, GdfItemAddress& address) {
  CheckItemSize(size);
  TPageReaderLock lock(reader_);
  const std::uint32_t page = FindPageWithRoom(size);
  if (page == kNoPage) return TGdfItemList::AllocateItem(size, address);
  std::uint8_t* p = GetListPage(page, true);
  GdfItemBlock* block = BlockOf(p, page);
  if (TotalRoom(block) < size) throw EGdfException("Struktur-Fehler in DataListBase", kCodeOrdinary);
  int slot = -1;
  GdfItem* item;
  if (Hdr()->ReuseSlots()) {
    item = AddItemReuseSlot(block, size, slot);
  } else {
    item = AddItem(block, size, -1);
    slot = SlotCount(block) - 1;
  }
  // The first two bytes hold the item's length and must survive. Clearing the rest also clears the
  // flag byte at offset 2, so the item starts as a plain record rather than a stub or marker.
  std::memset(item + 2, 0, static_cast<std::size_t>(size - 2));
  address = {page, static_cast<std::uint16_t>(slot)};
  AdvanceChangeCounter();
  AddCount(1);
  Reclassify(page);
  // Reclassify may have compacted nothing, but be exact about where the item is.
  return CheckedItem(BlockOf(GetListPage(page, true), page), slot, page);
}

// Deleting a missing item does nothing, but a page of another list throws.
void TGdfDataListBase::DeleteItem(const GdfItemAddress& address) {
  TPageReaderLock lock(reader_);
  std::uint8_t* p = GetListPage(address.Page, true);
  if (!p || !OwnsPage(p)) throw EGdfException("Fehler in der TGdfDataListBase Struktur", kCodeOrdinary);
  GdfItemBlock* block = BlockOf(p, address.Page);
  if (!CheckedItem(block, address.Slot, address.Page)) return;
  if (Hdr()->ReuseSlots())
    FreeItemAndTrim(block, address.Slot);
  else
    FreeItem(block, address.Slot);
  AdvanceChangeCounter();
  AddCount(-1);
  // With an update list the page keeps its old class for now. FindPageWithRoom tolerates this
  // because it measures the real room of each page it visits.
  if (!storage_ || !storage_->UpdateList()) Reclassify(address.Page);
}

// Moves a page to the chain that matches its current room. The page's recorded class says which
// chain it is on, so link, class and chain head must change together.
void TGdfDataListBase::Reclassify(std::uint32_t page) {
  std::uint8_t* p = GetListPage(page, true);
  if (!p || !OwnsPage(p)) return;
  const int cur = FreeClass(TotalRoom(BlockOf(p, page)));
  const int rec = RecordedClass(p);
  if (cur == rec) return;
  TGHDataListBase* h = Hdr();
  if (rec >= 0 && rec < kFreeChainCount) {
    if (static_cast<std::uint32_t>(h->FreeChain(rec)) == page) {
      h->SetFreeChain(rec, static_cast<std::int32_t>(ChainNext(p)));
    } else {
      std::uint32_t at = static_cast<std::uint32_t>(h->FreeChain(rec));
      bool found = false;
      // The chain is singly linked, so unlinking needs the predecessor, which is sought among the
      // first five pages only to bound the cost.
      for (int i = 0; i < 5 && at != kNoPage; ++i) {
        std::uint8_t* q = GetListPage(at, false);
        if (!q || !OwnsPage(q)) break;
        if (ChainNext(q) == page) {
          q = GetListPage(at, true);
          SetChainNext(q, ChainNext(p));
          found = true;
          break;
        }
        at = ChainNext(q);
      }
      // Without the predecessor the page stays on its old chain with its old class. Pushing it
      // onto another chain now would overwrite its link and join the two chains.
      if (!found) return;
    }
  }
  p = GetListPage(page, true);
  if (cur >= 0) {
    SetChainNext(p, static_cast<std::uint32_t>(h->FreeChain(cur)));
    h->SetFreeChain(cur, static_cast<std::int32_t>(page));
  } else {
    SetChainNext(p, kNoPage);
  }
  SetRecordedClass(p, cur);
}

// Refiles the pages from scratch by following the list's own page chain, which does not depend on
// the free chains. Each page is opened for update, so this is costly on a long list.
void TGdfDataListBase::RebuildFreeChains() {
  TPageReaderLock lock(reader_);
  TGHDataListBase* h = Hdr();
  h->ResetFreeChains();
  std::uint32_t page = h->FirstPg();
  int guard = 0;
  // The guard ends the walk after CountPg + 1 pages even if damaged links form a loop.
  while (page != kNoPage && guard++ <= h->CountPg()) {
    std::uint8_t* p = GetListPage(page, true);
    if (!p || !OwnsPage(p)) break;
    const int cls = FreeClass(TotalRoom(BlockOf(p, page)));
    if (cls >= 0) {
      SetChainNext(p, static_cast<std::uint32_t>(h->FreeChain(cls)));
      h->SetFreeChain(cls, static_cast<std::int32_t>(page));
    } else {
      SetChainNext(p, kNoPage);
    }
    SetRecordedClass(p, cls);
    page = GetU32(p + kListNext);
  }
}

// Resizes in place if the page allows it, otherwise moves the record and changes address. The
// caller must store the new address, since the old item is deleted.
GdfItem* TGdfDataListBase::ResizeRecord(GdfItemAddress& address, int newSize) {
  CheckItemSize(newSize);
  TPageReaderLock lock(reader_);
  std::uint8_t* p = GetListPage(address.Page, true);
  if (!p || !OwnsPage(p)) throw EGdfException("Fehler in der TGdfDataListBase Struktur", kCodeOrdinary);
  GdfItemBlock* block = BlockOf(p, address.Page);
  GdfItem* old = CheckedItem(block, address.Slot, address.Page);
  if (!old) throw EGdfException("Access Violation at " + AddressToText(address), kCodeOrdinary);
  AdvanceChangeCounter();
  if (ResizeItem(block, address.Slot, newSize)) {
    Reclassify(address.Page);
    return CheckedItem(BlockOf(GetListPage(address.Page, true), address.Page), address.Slot, address.Page);
  }
  // The bytes are copied out first because the allocation below can rearrange or load pages under
  // the old pointer.
  const std::string saved(reinterpret_cast<const char*>(old), ItemLength(old));
  GdfItemAddress fresh;
  GdfItem* item = AllocateItem(newSize, fresh);
  // The length prefix is skipped, as the new item already has its own. Growing from 40 to 100
  // bytes copies 38, and shrinking cuts the tail.
  std::memcpy(item + 2, saved.data() + 2, std::min<std::size_t>(saved.size(), static_cast<std::size_t>(newSize)) - 2);
  DeleteItem(address);
  address = fresh;
  return RawItem(fresh);
}

void TGdfDataListBase::Clear() {
  TGdfItemList::Clear();
  if (!storage_ || !storage_->UpdateList()) Hdr()->ResetFreeChains();
}

// ---- TGdfDataList ----

GdfItem* TGdfDataList::ResolveItem(GdfItem* item) { return Resolve(item, false); }

GdfItem* TGdfDataList::ResolveItemForUpdate(GdfItem* item) { return Resolve(item, true); }

// A stub leads to the record's "$SPARE" item; a LoggedRecord (in the list
// or in "$SPARE") to the image in its update-list entry.
GdfItem* TGdfDataList::Resolve(GdfItem* item, bool forUpdate) {
  // The low two bits of byte 2 give the kind: bit 0 clear is a plain record, 1 a stub, 3 a logged
  // record's marker. Items under three bytes have no flag byte and count as plain.
  if (!item || ItemLength(item) < 3 || (item[2] & 1) == 0) return item;
  GdfItem* at = item;
  if ((at[2] & 3) == 1) {
    if (ItemLength(at) != kStubLength || !spare_)
      throw EGdfException("Damaged forwarding in list %s", kCodeOrdinary, ObjectName().c_str());
    const GdfItemAddress to = GdfItemAddress::Load(at + 3);
    if (forUpdate) spare_->GetListPage(to.Page, true);
    // One hop is allowed: a stub that leads to another stub is treated as damage, so forwarding
    // cannot form a cycle.
    GdfItem* target = spare_->RawItem(to);
    // A spare item holds the bytes itself or is a logged record's marker.
    if (!target || (ItemLength(target) >= 3 && (target[2] & 1) != 0 && (target[2] & 3) != 3))
      throw EGdfException("Damaged forwarding to %s in list %s", kCodeOrdinary, AddressToText(to).c_str(),
                          ObjectName().c_str());
    at = target;
    if (ItemLength(at) < 3 || (at[2] & 3) != 3) return at;
  }
  if ((at[2] & 3) != 3 || ItemLength(at) != kLoggedRecordMarker)
    throw EGdfException("Damaged forwarding in list %s", kCodeOrdinary, ObjectName().c_str());
  TGdfDataListBase* log = storage_ ? storage_->UpdateList() : nullptr;
  if (!log) throw EGdfException("Logged record without an update list in list %s", kCodeOrdinary, ObjectName().c_str());
  // The marker holds the entry's address at 3, the offset of a packed field group in that entry at
  // 9, and the index of the field within it at 11.
  const GdfItemAddress entryAt = GdfItemAddress::Load(at + 3);
  const int offset = GetU16(at + 9);
  const int sub = GetU16(at + 11);
  if (forUpdate) log->GetListPage(entryAt.Page, true);
  GdfItem* entry = log->RawItem(entryAt);
  // Unlike damaged forwarding, which throws, an entry that is missing or does not match yields
  // null, so callers must test for it.
  if (!entry || offset < 3 || offset + 2 > ItemLength(entry)) return nullptr;
  const std::uint8_t* p;
  int n;
  // The field is itself an item, so its length prefix must equal the field's length. Testing n < 2
  // first ensures the prefix is there to read.
  if (!CheckedPackedField(entry + offset, ItemLength(entry) - static_cast<std::size_t>(offset), sub, p, n) ||
      n < 2 || ItemLength(p) != n)
    return nullptr;
  return const_cast<GdfItem*>(p);
}

// Follows a stub to its spare item but stops at a logged record's marker, returning the marker
// itself and not the image as Resolve does.
GdfItem* TGdfDataList::ChainEnd(const GdfItemAddress& address, bool forUpdate) {
  if (forUpdate && !GetListPage(address.Page, true)) return nullptr;
  GdfItem* raw = RawItem(address);
  if (!raw || ItemLength(raw) != kStubLength || (raw[2] & 3) != 1 || !spare_) return raw;
  const GdfItemAddress to = GdfItemAddress::Load(raw + 3);
  if (forUpdate) spare_->GetListPage(to.Page, true);
  return spare_->RawItem(to);
}

void TGdfDataList::DeleteItem(const GdfItemAddress& address) {
  TPageReaderLock lock(reader_);
  GdfItem* raw = RawItem(address);
  // The spare item goes first, while the stub that holds its address can still be read.
  if (raw && ItemLength(raw) == kStubLength && (raw[2] & 3) == 1 && spare_)
    spare_->DeleteItem(GdfItemAddress::Load(raw + 3));
  TGdfDataListBase::DeleteItem(address);
}

// The caller's address stays the same whether the record grows in place, moves to the spare list
// or is already there. A forwarded record stays in the spare list even if it shrinks enough to fit
// its page again.
GdfItem* TGdfDataList::ResizeItem(int size, GdfItemAddress& address) {
  CheckItemSize(size);
  TPageReaderLock lock(reader_);
  GdfItem* raw = RawItem(address);
  if (!raw) Assert(false, "ResizeItem of a missing item");
  AdvanceChangeCounter();
  GdfItem* result;
  if (ItemLength(raw) == kStubLength && (raw[2] & 3) == 1) {
    ResolveItem(raw);  // checks the forwarding
    GdfItemAddress spareAt = GdfItemAddress::Load(raw + 3);
    result = EnsureSpare()->ResizeRecord(spareAt, size);
    result[2] = 0;
    raw = ItemForWrite(address);  // the stub's page, for update
    raw = RawItem(address);
    // ResizeRecord may have moved the spare item, so its address is written back to the stub.
    spareAt.Store(raw + 3);
    raw[2] = 1;
  } else {
    std::uint8_t* p = GetListPage(address.Page, true);
    GdfItemBlock* block = BlockOf(p, address.Page);
    // Saved before the resize attempt, since the record's bytes are needed again if it has to move
    // to the spare list.
    const std::string saved(reinterpret_cast<const char*>(raw), ItemLength(raw));
    result = ::ResizeItem(block, address.Slot, size);
    if (!result) {
      TGdfDataListBase* spare = EnsureSpare();
      GdfItemAddress spareAt;
      result = spare->AllocateItem(size, spareAt);
      std::memcpy(result + 2, saved.data() + 2, std::min<std::size_t>(saved.size(), static_cast<std::size_t>(size)) - 2);
      // The copy brought the old flag byte along. It is cleared so that Resolve takes the spare
      // item as the record itself.
      result[2] = 0;
      p = GetListPage(address.Page, true);
      block = BlockOf(p, address.Page);
      // The record shrinks to a stub only after its bytes are in the spare list.
      GdfItem* stub = ::ResizeItem(block, address.Slot, kStubLength);
      if (!stub) Assert(false, "stub must fit where the record was");
      stub[2] = 1;
      spareAt.Store(stub + 3);
      result = spare->RawItem(spareAt);
    }
    Reclassify(address.Page);
  }
  Hdr()->SetUpdateCount(Hdr()->UpdateCount() + 1);
  return ItemAt(address);
}

GdfItem* TGdfDataList::WriteHeaderItem(int size, GdfItemAddress& address) {
  if (address.IsNil()) return AllocateItem(size, address);
  return ResizeItem(size, address);
}

TGdfDataListBase* TGdfDataList::EnsureSpare() {
  if (spare_) return spare_;
  // An instance opens its spare from the template's spare, with its own storage and reader. The
  // recursion ends at the template, which creates or loads the list below.
  if (!IsTemplate()) {
    auto* tmpl = static_cast<TGdfDataList*>(ClassObject());
    TGdfDataListBase* tspare = tmpl->EnsureSpare();
    auto opened = tspare->InstantiateUnowned(storage_, reader_);
    auto* raw = static_cast<TGdfDataListBase*>(opened.get());
    if (SpareIsChild())
      Adopt(std::move(opened), this);
    else
      ownSpare_.reset(static_cast<TGdfDataListBase*>(opened.release()));
    spare_ = raw;
    return spare_;
  }
  auto fresh = std::make_unique<TGdfDataListBase>();
  fresh->SetStorage(storage_);
  fresh->SetPageReader(reader_);
  fresh->SystemList = SystemList;
  TGdfDataListBase* raw = fresh.get();
  const GdfItemAddress spareAddress = Hdr()->SpareAddress();
  if (!spareAddress.IsNil()) {
    // The address must be set before LoadHeader, which has nothing else here to tell it where the
    // header is.
    raw->Header()->OwnAddress = spareAddress;
    raw->LoadHeader();
  } else {
    raw->Header()->SetObjectName("$SPARE");
  }
  if (SpareIsChild()) {
    Adopt(std::move(fresh), this);
  } else {
    // A spare outside the component tree gets its parent address by hand and is owned by
    // ownSpare_. In both cases spare_ is a plain pointer that owns nothing.
    raw->Header()->SetParentAddress(OwnAddress());
    ownSpare_ = std::move(fresh);
  }
  spare_ = raw;
  // A new spare is stored at once, because its address exists only after that and this list's
  // header must record it.
  if (spareAddress.IsNil()) {
    raw->StoreHeader();
    raw->Header()->Dirty = false;
    Hdr()->SetSpareAddress(raw->OwnAddress());
  }
  return spare_;
}

void TGdfDataList::StoreHeader() {
  // The list is stored first to get an address, which a new spare may need as its parent. The
  // second store then writes the spare's address into the header.
  if (OwnAddress().IsNil() || !spare_) {
    TGdfDataListBase::StoreHeader();
    if (!spare_ && IsTemplate()) EnsureSpare();
  }
  if (spare_ && IsTemplate()) Hdr()->SetSpareAddress(spare_->OwnAddress());
  TGdfDataListBase::StoreHeader();
}

void TGdfDataList::LoadHeader() {
  TGdfDataListBase::LoadHeader();
  // Passes the reloaded address on to a spare that is already open, without loading the spare's
  // header.
  if (spare_) spare_->Header()->OwnAddress = Hdr()->SpareAddress();
}

void TGdfDataList::Loaded() {
  TGdfDataListBase::Loaded();
  if (SpareIsChild()) spare_ = static_cast<TGdfDataListBase*>(ChildByName("$SPARE"));
}

void TGdfDataList::Clear() {
  TGdfDataListBase::Clear();
  // Moved records live in the spare list, so it is emptied too, or they would remain with no stub
  // leading to them.
  if (spare_) spare_->Clear();
}

void TGdfDataList::Unload() { Clear(); }

void TGdfDataList::SetPageReader(TGdfPageReader* reader) {
  TGdfDataListBase::SetPageReader(reader);
  // A spare held in ownSpare_ was not adopted as a child, so the reader is handed to it here.
  if (ownSpare_) ownSpare_->SetPageReader(reader);
}

// The class record is built on the first call and kept. Building it calls the parent's
// StaticClass, so the parent's record exists first.
const TClassInfo& TGdfDataListBase::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TGdfDataListBase>("TGdfDataListBase", &TGdfItemList::StaticClass()).Build();
  return info;
}
const TClassInfo& TGdfServerUpdateList::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TGdfServerUpdateList>("TGdfServerUpdateList", &TGdfDataListBase::StaticClass()).Build();
  return info;
}
const TClassInfo& TGdfDataList::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TGdfDataList>("TGdfDataList", &TGdfDataListBase::StaticClass()).Build();
  return info;
}
