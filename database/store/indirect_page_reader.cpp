/*
 * Gives one transaction its view of a store's pages, translating each page number through the page
 * table. PageOperation does the central work: it finds the entry, then reads, writes or frees the
 * page, or just reports on it. Table pages are themselves fetched through the page cache, so an
 * operation can climb level by level until it reaches an entry held in root_. The calls run Begin,
 * BeginWrite, then EndTransaction or Rollback. Versions from earlier stamps are not overwritten; a
 * changed page gets new space, and the new root block makes it part of the store.
 */
#include "database/store/indirect_page_reader.h"

#include <cstring>

#include "database/store/change_counter.h"
#include "database/store/item_block.h"
#include "database/store/layer_registry.h"
#include "database/store/local_filer.h"
#include "database/store/lzw.h"
#include "database/store/page_packer.h"
#include "database/store/store_hooks.h"

using namespace database;

namespace {

[[noreturn]] void RaiseExpandError(std::uint32_t page, std::uint64_t pos) {
  throw EGdfException("Expand Error reading Page: %d at Pos: %llx", kCodeExpandError, static_cast<int>(page),
                      static_cast<unsigned long long>(pos));
}

}  // namespace

// shadowed_ is set from filer_, not from the moved-from parameter, so filer_ has to be declared
// before it in the class. The reader stays read-only until Begin says otherwise.
TGdfIndirectPageReader::TGdfIndirectPageReader(std::shared_ptr<TGdfFiler> filer)
    : filer_(std::move(filer)), shadowed_(filer_->Shadowed()), work_(std::make_unique<std::uint8_t[]>(kPageSize)) {
  SetReadOnly(true);
}

// Exceptions are held here because one leaving a destructor would end the program.
TGdfIndirectPageReader::~TGdfIndirectPageReader() {
  if (active_) {
    try {
      Rollback();
    } catch (...) {
      // The filer must not keep a reader that is gone; nothing else to do.
    }
  }
  try {
    // The qualified call goes past this class's own Flush, so the filer gets no StateChanged.
    TGdfPageReader::Flush(kFlushDropAll);
  } catch (...) {
    // Dropping writes nothing: the reader goes, and its pages with it.
  }
}

void TGdfIndirectPageReader::RaiseReadOnly() {
  throw EGdfException("try to update a readonly database", kCodeReadOnly);
}

std::shared_ptr<TGdfLocalFiler> database::ShadowStoreFiler() {
  const TGdfStoreHooks hooks = StoreHooks();
  return hooks.ShadowFiler ? hooks.ShadowFiler() : nullptr;
}

// The shadow store is looked up on first need and then held in shadow_, so later calls work on the
// same one.
TGdfLocalFiler& TGdfIndirectPageReader::Shadow() {
  if (!shadow_) shadow_ = ShadowStoreFiler();
  if (!shadow_) {
    // The shadow store belongs to the transaction layer: name it when the
    // program never joined it.
    RequireLayer(TGdfLayer::Transaction);
    throw EGdfException("access to non valid file data", kCodeOrdinary);
  }
  return *shadow_;
}

void TGdfIndirectPageReader::ReleaseShadowSpace() {
  if (!shadow_) return;
  for (GdfItemAddress& key : shadowKeys_) shadow_->ReleaseReaderSpace(key);
}

// Enters the transaction without taking a new stamp; that is left to BeginWrite, which starting_
// permits once.
void TGdfIndirectPageReader::Begin(IGdfReaderStorage* storage, TGdfTransaction* transaction, bool readOnly) {
  std::lock_guard guard(LockObject());
  if (active_) throw EGdfException("Transaction already running", kCodeOrdinary);
  storage_ = storage;
  transaction_ = transaction;
  SetReadOnly(readOnly);
  writing_ = false;
  // Registered before active_ is set: if this throws, the reader still counts as idle and Begin
  // can be called again.
  filer_->StartTransaction(this, root_);
  active_ = true;
  starting_ = true;
}

void TGdfIndirectPageReader::BeginWrite() {
  std::lock_guard guard(LockObject());
  TNestingScope nesting(*this);
  if (!starting_) throw EGdfException("Transaction already running", kCodeOrdinary);
  starting_ = false;
  // A read-only reader merely leaves the starting state and keeps the stamp of the root it reads.
  if (ReadOnly()) return;
  if (shadowed_) {
    // The store takes no page writes: changed pages go to the shadow store,
    // under a stamp no committed version can have.
    TGdfLocalFiler& shadow = Shadow();
    root_.PrevStamp = root_.Stamp;
    root_.Stamp = 0xFFFFFFFF;
    shadowKeys_[0] = shadow.NewReaderHeader(0xFFFFFFFF);
    shadowKeys_[1] = shadow.NewReaderHeader(0xFFFFFFFF);
    writing_ = true;
    return;
  }
  // Kept so that a failed RegisterWriter leaves the reader with its former stamp and not as a
  // writer.
  const GdfRootBlock saved = root_;
  {
    // The filer reads the stamps of its readers under its own lock.
    std::lock_guard filerGuard(filer_->LockObject());
    // With a root at stamp 41, PrevStamp becomes 41 and Stamp 42. From then on an entry stamped 42
    // is this transaction's own, and anything lower belongs to an earlier one.
    root_.PrevStamp = root_.Stamp;
    root_.Stamp = root_.Stamp + 1;
  }
  writing_ = true;
  try {
    filer_->RegisterWriter(this);
  } catch (...) {
    std::lock_guard filerGuard(filer_->LockObject());
    root_ = saved;
    writing_ = false;
    throw;
  }
}

// Nothing here flushes the cache. Writing a page changes its table page and in the end root_, so
// changed pages must be written before this is called, or the root block stored here would not
// lead to them.
void TGdfIndirectPageReader::EndTransaction(bool continueTransaction) {
  std::lock_guard guard(LockObject());
  if (writing_ && shadowed_) {
    // The store itself changed only through the server: read on at its root.
    root_ = filer_->GetRootBlock();
    ReleaseShadowSpace();
  } else if (writing_) {
    filer_->WriteRootBlock(root_, continueTransaction);
  }
  filer_->EndTransaction(this, root_, continueTransaction);
  // The flags are cleared last: if the filer throws above, the reader still counts as active, and
  // Rollback or the destructor can end the transaction.
  active_ = false;
  starting_ = false;
  writing_ = false;
}

// A reader that wrote nothing only leaves the filer's list. For a writer the order matters: the
// cached pages go first, while root_ still holds the transaction's stamp that DropRolledBackPages
// compares with, and the committed root is taken over at the end.
void TGdfIndirectPageReader::Rollback() {
  std::lock_guard guard(LockObject());
  if (!writing_) {
    filer_->EndTransaction(this, root_, false);
  } else {
    TGdfPageReader::Flush(kFlushDropChanged);
    DropRolledBackPages();
    filer_->ReloadRootBlock();
    if (shadowed_) ReleaseShadowSpace();
    filer_->EndTransaction(this, root_, false);
    root_ = filer_->GetRootBlock();
  }
  std::lock_guard filerGuard(filer_->LockObject());
  root_.Stamp = 0;
  active_ = false;
  starting_ = false;
  writing_ = false;
}

void TGdfIndirectPageReader::DropRolledBackPages() {
  // Pages this transaction wrote to disk may still be cached clean: their
  // versions die with the rollback, and so do the table pages that point
  // at them.
  std::vector<std::uint32_t> pages;
  VisitPages(0, [&](TGdfPageReader*, TGdfCacheBlock* block, int) {
    if (PageKind(block->Page) != kDataPage || GetU32(block->Buffer + kPageStampOffset) == root_.Stamp)
      pages.push_back(block->Page);
  });
  for (std::uint32_t page : pages) DropPage(page);
}

GdfPageEntry TGdfIndirectPageReader::LoadEntry(std::uint32_t page, int kind, const TEntryLocation& loc,
                                               bool& tableMissing) {
  tableMissing = false;
  // Entries in the root block need no page read, which is what ends the climb through the table
  // levels.
  if (loc.RootIndex >= 0) return root_.Entries[loc.RootIndex];
  const std::uint8_t* table = GetPage(loc.TablePage, kLoad);
  // The empty entry returned here has position 0, so PageOperation treats the page as having no
  // stored version.
  if (!table) {
    tableMissing = true;
    return {};
  }
  // The table must sit one level above the page: data page 641 has kind -1, so table page 640 must
  // carry kind 0 and its own number.
  if (!TablePageValid(table, loc.TablePage, kind + 1)) {
    // Nothing read through a damaged table page may stay cached.
    DropPage(loc.TablePage);
    throw EGdfException("Error reading FAT Page %d of Alias: %s", kCodeOrdinary, static_cast<int>(loc.TablePage),
                        filer_->Alias().c_str());
  }
  (void)page;
  return GdfPageEntry::Load(table + kTableEntriesOffset + kPageEntrySize * loc.Slot);
}

// Changing an entry in a table page makes that page a changed page too. When it is written, its
// own entry may move in turn, and so on up to root_.
void TGdfIndirectPageReader::StoreEntry(const TEntryLocation& loc, const GdfPageEntry& entry) {
  if (loc.RootIndex >= 0) {
    root_.Entries[loc.RootIndex] = entry;
    return;
  }
  std::uint8_t* table = GetPageForUpdate(loc.TablePage);
  Assert(table != nullptr);
  entry.Store(table + kTableEntriesOffset + kPageEntrySize * loc.Slot);
  // The stamp is only ever raised, so a page already stamped by this transaction is left alone.
  if (GetU32(table + kPageStampOffset) < root_.Stamp) PutU32(table + kPageStampOffset, root_.Stamp);
}

void TGdfIndirectPageReader::FreeVersion(const GdfPageEntry& entry) {
  // A shadowed reader has nothing to free here: the store's versions are not its to release, and
  // shadow space was booked when it was allocated.
  if (shadowed_ || !entry.HasVersion()) return;
  // Space of this transaction is reusable at once; older versions wait in
  // the pending list until no reader can see them.
  const GdfItemAddress key = entry.Stamp == root_.Stamp ? filer_->FreeListKey() : filer_->PendingKey();
  filer_->FreeData(key, static_cast<std::int32_t>(entry.StoredLength()), entry.Stamp, entry.Position());
}

void TGdfIndirectPageReader::PageOperation(GdfPageRequest& r) {
  TNestingScope nesting(*this);
  r.Kind = PageKind(r.Page);
  const TEntryLocation loc = LocateEntry(r.Page);
  bool tableMissing = false;
  const GdfPageEntry entry = LoadEntry(r.Page, r.Kind, loc, tableMissing);
  // These fields are filled for every operation. For opStamp, which has no case below, they are
  // the whole answer.
  r.Pos = entry.Position();
  r.StoredLength = entry.HasVersion() ? entry.StoredLength() : 0;
  r.Flags = entry.Flags();
  r.Stamp = entry.Stamp;

  switch (r.Op) {
    case GdfPageRequest::opRead: {
      if (!entry.HasVersion()) {
        if (ReadOnly() || r.Kind == kDataPage) throw EGdfDataNotAllocated(r.Page);
        // A table page that does not exist yet starts empty.
        InitTablePage(r.Buffer, r.Page, r.Kind, root_.Stamp);
        GetPage(r.Page, kUpdate);
        return;
      }
      // Stored lengths come from the file: check them before they size a read.
      // Only a shadowed reader has versions in the shadow store; in any
      // other reader such an entry is damage.
      if (entry.InShadow() && !shadowed_) throw EGdfException("access to non valid file data", kCodeOrdinary);
      TGdfFiler& source = entry.InShadow() ? static_cast<TGdfFiler&>(Shadow()) : *filer_;
      // The units field can claim up to 64 units, 32768 bytes, while both buffers hold 8192. A
      // plain version must therefore be exactly one page and a packed one shorter than a page
      // before anything is read.
      if (!entry.Compressed()) {
        if (r.StoredLength != kPageSize) RaiseExpandError(r.Page, r.Pos);
        source.ReadData(r.Buffer, static_cast<std::int32_t>(kPageSize), r.Pos);
        return;
      }
      if (r.StoredLength >= kPageSize) RaiseExpandError(r.Page, r.Pos);
      source.ReadData(work_.get(), static_cast<std::int32_t>(r.StoredLength), r.Pos);
      // The packed data must announce a full page and then expand without error; the length is
      // checked before any output is written.
      if (LzwPlainLength(work_.get()) != kPageSize ||
          LzwExpand(r.Buffer, kPageSize, work_.get(), r.StoredLength) != 0)
        RaiseExpandError(r.Page, r.Pos);
      return;
    }
    case GdfPageRequest::opWrite: {
      if (ReadOnly()) RaiseReadOnly();
      // Stamped before packing, so that the packed bytes carry the stamp as well.
      PutU32(r.Buffer + kPageStampOffset, root_.Stamp);
      std::uint32_t size = kPageSize;
      // Only the reserved bit is carried over from the old entry; the shadow and compressed bits
      // are decided anew for this write.
      std::uint32_t flags = (entry.Flags() & kEntryReserved) | (shadowed_ ? kEntryShadow : 0);
      TGdfFiler& target = shadowed_ ? static_cast<TGdfFiler&>(Shadow()) : *filer_;
      r.Source = r.Buffer;
      if (CompressOnWrite() && !IsRootEntryPage(r.Page) && !(r.Buffer[kPageFlagsOffset] & kPageNeverCompress)) {
        bool compacted = false;
        std::int32_t packed;
        TGdfPagePacker::TResult ready;
        // A result prepared by PrepareWrites is used if the packer has one for this page;
        // otherwise the page is packed now. Either way the packed bytes end up in work_ and a
        // compacted page in r.Buffer, so the cached page matches what is stored.
        if (packer_ && packer_->Find(r.Page, r.Buffer, ready)) {
          compacted = ready.Compacted;
          if (compacted) std::memcpy(r.Buffer, ready.Plain, kPageSize);
          packed = ready.PackedSize;
          if (packed >= 1) std::memcpy(work_.get(), ready.Packed, static_cast<std::size_t>(packed));
        } else {
          packed = PackPage(r.Buffer, work_.get(), compacted);
        }
        if (compacted) AdvanceChangeCounter();  // items moved inside the cached page
        // A result below 1 means there is no packed form, and the page is stored plain.
        if (packed >= 1) {
          // Rounded up to whole units: 1300 packed bytes become 1536, and the 236 bytes left over
          // are zeroed so that no old contents of work_ reach the file.
          size = ((static_cast<std::uint32_t>(packed) - 1) / kUnitSize + 1) * kUnitSize;
          std::memset(work_.get() + packed, 0, size - static_cast<std::uint32_t>(packed));
          flags |= kEntryCompressed;
          r.Source = work_.get();
        }
      }
      GdfPageEntry updated = entry;
      std::uint64_t pos;
      // At root stamp 42, a version stamped 42 with 1536 bytes is overwritten if the new size is
      // 1536 as well. At 2048 bytes, or with stamp 41, the page gets new space; in the latter case
      // older readers still need the old version.
      if (entry.HasVersion() && entry.Stamp >= root_.Stamp && entry.StoredLength() == size &&
          entry.InShadow() == shadowed_) {
        pos = entry.Position();  // this transaction's own version: overwrite in place
        updated.Set(pos, flags, size, entry.Stamp);
      } else {
        FreeVersion(entry);
        pos = target.AllocateData(static_cast<std::int32_t>(size));
        // Shadow space is noted at once, so that it goes back to the shadow
        // store whatever way the transaction ends.
        if (shadowed_) Shadow().FreeData(shadowKeys_[1], static_cast<std::int32_t>(size), root_.Stamp, pos);
        updated.Set(pos, flags, size, root_.Stamp);
      }
      // Overwriting in place with the same flags leaves the entry equal, which spares the table
      // page, and those above it, from being changed as well.
      if (!(updated == entry)) StoreEntry(loc, updated);
      target.WriteData(r.Source, static_cast<std::int32_t>(size), pos);
      r.Pos = pos;
      r.StoredLength = size;
      return;
    }
    case GdfPageRequest::opFree: {
      if (ReadOnly()) RaiseReadOnly();
      FreeVersion(entry);
      // Position 0 marks the page as having no version, so a later read of it as a data page
      // raises EGdfDataNotAllocated. The stamp records which transaction freed it.
      GdfPageEntry empty;
      empty.Stamp = root_.Stamp;
      StoreEntry(loc, empty);
      return;
    }
    default:
      return;
  }
}

void TGdfIndirectPageReader::ReadPage(std::uint32_t page, std::uint8_t* buffer) {
  GdfPageRequest r;
  r.Page = page;
  r.Op = GdfPageRequest::opRead;
  r.Buffer = buffer;
  PageOperation(r);
}

void TGdfIndirectPageReader::WritePage(std::uint32_t page, std::uint8_t* buffer) {
  GdfPageRequest r;
  r.Page = page;
  r.Op = GdfPageRequest::opWrite;
  r.Buffer = buffer;
  PageOperation(r);
}

void TGdfIndirectPageReader::FreePage(std::uint32_t page) {
  {
    GdfPageRequest r;
    r.Page = page;
    r.Op = GdfPageRequest::opFree;
    PageOperation(r);
  }
  TGdfPageReader::FreePage(page);
}

// Answered from the page table alone; the page itself is not read.
std::uint32_t TGdfIndirectPageReader::PageStamp(std::uint32_t page) {
  GdfPageRequest r;
  r.Page = page;
  r.Op = GdfPageRequest::opStamp;
  PageOperation(r);
  return r.Stamp;
}

// The number comes from root_.NextPage, so a rollback takes the advance back along with the root.
// File space for the page is allocated later, when opWrite stores it.
std::uint8_t* TGdfIndirectPageReader::NewPage(std::uint32_t& page) {
  std::lock_guard guard(LockObject());
  page = NextPageNumber(root_.NextPage);
  Assert(page != 0);
  std::uint8_t* buffer = GetPage(page, kUpdate);
  if (!buffer) throw EGdfException("Allocation error", kCodeAllocation);
  // Pool buffers are reused, so old contents have to be cleared.
  std::memset(buffer, 0, kPageSize);
  return buffer;
}

bool TGdfIndirectPageReader::PreparesWrites() const { return writing_ && CompressOnWrite(); }

void TGdfIndirectPageReader::PrepareWrites(const std::vector<TGdfPagePacker::TInput>& pages) {
  std::vector<TGdfPagePacker::TInput> packable;
  packable.reserve(pages.size());
  for (const TGdfPagePacker::TInput& p : pages)
    if (!IsRootEntryPage(p.Page) && !(p.Buffer[kPageFlagsOffset] & kPageNeverCompress)) packable.push_back(p);
  if (!packer_) packer_ = std::make_unique<TGdfPagePacker>();
  // opWrite puts this same stamp into the page before it calls Find.
  packer_->Start(packable, root_.Stamp);
}

// The packer stays with its helpers and buffers for the next commit.
void TGdfIndirectPageReader::EndPreparedWrites() {
  if (packer_) packer_->Forget();
}

bool TGdfIndirectPageReader::SpillsChangedPages() const {
  return writing_ && !shadowed_ && dynamic_cast<const TGdfLocalFiler*>(filer_.get()) != nullptr;
}

std::string TGdfIndirectPageReader::SpillFolder() const {
  const auto* local = dynamic_cast<const TGdfLocalFiler*>(filer_.get());
  if (!local) return {};
  const std::string& name = local->FileName();
  const std::size_t slash = name.rfind('/');
  // "/data/main" gives "/data", "/main" gives "/", and a bare "main" gives ".".
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : name.substr(0, slash);
}

std::uint32_t TGdfIndirectPageReader::GetStamp() { return root_.Stamp; }
bool TGdfIndirectPageReader::IsEmpty() { return filer_->IsEmpty(); }
// Page 1 is the first number NextPageNumber hands out in a new file.
std::uint32_t TGdfIndirectPageReader::RootPage() { return 1; }

void TGdfIndirectPageReader::Flush(int flags) {
  // Lock order reader, then filer: the filer's free list reads through us.
  std::lock_guard guard(LockObject());
  filer_->StateChanged(flags);
  TGdfPageReader::Flush(flags);
}

// Keeps cached data pages whose stored version is unchanged and drops the others. root_ is used as
// it stands, so it must already be the root to compare against.
void TGdfIndirectPageReader::Refresh() {
  std::lock_guard guard(LockObject());
  TNestingScope nesting(*this);
  std::vector<std::uint32_t> pages;
  VisitPages(0, [&](TGdfPageReader*, TGdfCacheBlock* block, int) { pages.push_back(block->Page); });
  // Table pages go first, so that the stamp checks below load their entries afresh instead of from
  // old cached tables.
  for (std::uint32_t page : pages)
    if (PageKind(page) != kDataPage) DropPage(page);
  for (std::uint32_t page : pages) {
    if (PageKind(page) != kDataPage) continue;
    // Looked up again because loading table pages for earlier checks may have pushed this block
    // out of the cache.
    TGdfCacheBlock* block = FindBlock(page);
    if (!block) continue;
    bool keep = false;
    try {
      GdfPageRequest r;
      r.Page = page;
      r.Op = GdfPageRequest::opStamp;
      PageOperation(r);
      // A cached page stamped 41 stays if its entry still says 41 and is dropped if the entry says
      // 43. Versions in the shadow store and pages without a stored version are dropped too.
      keep = r.Stamp == GetU32(block->Buffer + kPageStampOffset) && !(r.Flags & kEntryShadow) &&
             r.StoredLength != 0;
    } catch (const EGdfException&) {
      keep = false;  // whatever cannot be checked is read again
    }
    if (!keep) DropPage(page);
  }
}
