/*
 * Keeps one reader's pages in memory and hands out pointers to their buffers. GetPage finds a
 * block through a directory of 256-entry nodes or takes a new one from the shared TCachePool and
 * fills it, while an LRU list gives the order of eviction. A changed page leaves the cache by
 * being written or, where the reader allows it, by moving to spill_, from which GetPage brings it
 * back and Flush writes it. Methods call each other with lock_ held, so it has to be re-entrant.
 * While nesting_ is above zero TrimCache does nothing, so Lock and Unlock belong around work that
 * keeps using a buffer across calls.
 */
#include "database/store/page_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "database/store/change_counter.h"
#include "database/store/file_format.h"

using namespace database;

namespace {

// Uses the low 32 bits of the address as eight hex digits, so the name has 15 characters and fits
// the buffer.
std::string ReaderLockName(const void* reader) {
  char name[32];
  std::snprintf(name, sizeof name, "Reader %08X",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(reader) & 0xFFFFFFFFu));
  return name;
}

// A flush that keeps finding changed pages after this many passes is caught
// in a loop between pages that dirty each other.
constexpr int kMaxFlushPasses = 1000;
// Pages whose writes a flush prepares together. Two windows are held at a
// time (one written, the next packed), each page as handed in and packed:
// a small window keeps that memory small, and the packer's helpers wait
// between windows instead of starting anew.
constexpr std::size_t kPrepareWindow = 64;

}  // namespace

TGdfPageReader::TGdfPageReader() : lock_(ReaderLockName(this)) { TCachePool::Instance().RegisterReader(this); }

// The derived part is already gone here, so WritePage could no longer reach a store: a derived
// reader has to flush its changes before this runs. What is still dirty or spilled is dropped
// unwritten.
TGdfPageReader::~TGdfPageReader() {
  TCachePool::Instance().UnregisterReader(this);
  try {
    TGdfPageReader::Flush(kFlushDropAll);
  } catch (...) {
    // Dropping pages writes nothing; there is nothing left to report to.
  }
}

// Defaults for a reader with no store behind it: reads and writes do nothing, and NewPage reports
// failure with kNoPage and null.
void TGdfPageReader::ReadPage(std::uint32_t, std::uint8_t*) {}
void TGdfPageReader::WritePage(std::uint32_t, std::uint8_t*) {}
std::uint8_t* TGdfPageReader::NewPage(std::uint32_t& page) {
  page = kNoPage;
  return nullptr;
}
std::uint32_t TGdfPageReader::GetStamp() { return 0; }
bool TGdfPageReader::IsEmpty() { return true; }
std::uint32_t TGdfPageReader::RootPage() { return 0; }
void TGdfPageReader::FreePage(std::uint32_t page) { DropPage(page); }
void TGdfPageReader::Prefetch(std::uint32_t) {}
void TGdfPageReader::Refresh() { Flush(kFlushDropAll); }

// Small keys get shallow trees: key 200 needs one level, key 300 two, key 70000 three. Each depth
// has its own root, so a key is always looked up at the same depth and a tree never has to grow.
TIndirectBlock** TGdfPageReader::RootFor(std::uint32_t key, int& levels) {
  if (key < (1u << 8)) levels = 1;
  else if (key < (1u << 16)) levels = 2;
  else if (key < (1u << 24)) levels = 3;
  else levels = 4;
  return &roots_[levels - 1];
}

// Walks from the root to the entry for key, one byte per level from the top. Key 300 has two
// levels: entry 1 of the root (300 >> 8), then entry 44 of the bottom node (300 & 255). Without
// create a missing node ends the walk with null; with create it is added and counted in its
// parent. The caller counts what it puts into the returned entry itself, in the node given back
// through bottom.
void** TGdfPageReader::SlotFor(std::uint32_t key, bool create, TIndirectBlock** bottom) {
  int levels;
  TIndirectBlock** root = RootFor(key, levels);
  if (!*root) {
    if (!create) return nullptr;
    *root = TIndirectBlockPool::Instance().Take(nullptr);
  }
  TIndirectBlock* node = *root;
  for (int level = levels - 1; level > 0; --level) {
    const unsigned index = (key >> (8 * level)) & 255u;
    auto* child = static_cast<TIndirectBlock*>(node->Entries[index]);
    if (!child) {
      if (!create) return nullptr;
      child = TIndirectBlockPool::Instance().Take(node);
      node->Entries[index] = child;
      ++node->Count;
    }
    node = child;
  }
  if (bottom) *bottom = node;
  return &node->Entries[key & 255u];
}

TGdfCacheBlock* TGdfPageReader::FindBlock(std::uint32_t page) {
  void** slot = SlotFor(KeyOf(page), false, nullptr);
  return slot ? static_cast<TGdfCacheBlock*>(*slot) : nullptr;
}

// Clears the block's entry, then climbs and returns each node left with no entries, so that no
// empty node stays in the tree. Dirty counts are not touched here, so the block must be clean
// before the call.
void TGdfPageReader::RemoveFromDirectory(TGdfCacheBlock* block) {
  TIndirectBlock* node = block->Node;
  node->Entries[block->Slot] = nullptr;
  --node->Count;
  while (node && node->Count == 0) {
    TIndirectBlock* parent = node->Parent;
    if (parent) {
      // A node does not know its own index in the parent, so the entry is searched for.
      for (auto& entry : parent->Entries) {
        if (entry == node) {
          entry = nullptr;
          break;
        }
      }
      --parent->Count;
    } else {
      for (auto& root : roots_)
        if (root == node) root = nullptr;
    }
    TIndirectBlockPool::Instance().Return(node);
    node = parent;
  }
  block->Node = nullptr;
}

// The early return matters: an unlinked block has null links, and without the check it would be
// taken for the only block in the list and empty both ends.
void TGdfPageReader::Unlink(TGdfCacheBlock* block) {
  if (block->Flags & TGdfCacheBlock::kUnlinked) return;
  if (block->LruPrev) block->LruPrev->LruNext = block->LruNext;
  else lruOldest_ = block->LruNext;
  if (block->LruNext) block->LruNext->LruPrev = block->LruPrev;
  else lruNewest_ = block->LruPrev;
  block->LruPrev = block->LruNext = nullptr;
  block->Flags |= TGdfCacheBlock::kUnlinked;
}

void TGdfPageReader::LinkMostRecent(TGdfCacheBlock* block) {
  if (!(block->Flags & TGdfCacheBlock::kUnlinked) && block == lruNewest_) return;
  Unlink(block);
  block->LruPrev = lruNewest_;
  block->LruNext = nullptr;
  if (lruNewest_) lruNewest_->LruNext = block;
  else lruOldest_ = block;
  lruNewest_ = block;
  block->Flags &= static_cast<std::uint8_t>(~TGdfCacheBlock::kUnlinked);
}

// Makes the block the first candidate TrimCache looks at.
void TGdfPageReader::LinkEvictionEnd(TGdfCacheBlock* block) {
  Unlink(block);
  block->LruNext = lruOldest_;
  block->LruPrev = nullptr;
  if (lruOldest_) lruOldest_->LruPrev = block;
  else lruNewest_ = block;
  lruOldest_ = block;
  block->Flags &= static_cast<std::uint8_t>(~TGdfCacheBlock::kUnlinked);
}

// Raises the count in each node up to the root, so that CollectNode can skip subtrees without
// changes. The early return keeps a block from being counted twice. The block must already be in
// the directory, since the climb starts at its Node.
void TGdfPageReader::MarkDirty(TGdfCacheBlock* block) {
  if (block->Dirty) return;
  block->Dirty = true;
  ++dirtyCount_;
  for (TIndirectBlock* node = block->Node; node; node = node->Parent) ++node->DirtyCount;
}

void TGdfPageReader::ClearDirty(TGdfCacheBlock* block) {
  if (!block->Dirty) return;
  block->Dirty = false;
  --dirtyCount_;
  for (TIndirectBlock* node = block->Node; node; node = node->Parent) --node->DirtyCount;
}

void TGdfPageReader::UpdateNeedsTrim() { needsTrim_ = TCachePool::Instance().OverBudget(margin_, frozenCount_); }

std::uint8_t* TGdfPageReader::GetPage(std::uint32_t page, int flags) {
  if (page == kNoPage) return nullptr;
  std::lock_guard guard(lock_);
  // Trimming comes before the lookup and before nesting_ is raised: later it could evict the very
  // block about to be returned, and TrimCache does nothing while nesting_ is above zero.
  if (needsTrim_ && nesting_ == 0) TrimCache(0);
  // Nesting raised for the scope under the lock already held.
  struct TNesting {
    // Keeps calls made from ReadPage back into this reader from trimming the block that is being
    // filled.
    std::int32_t& n;
    explicit TNesting(std::int32_t& count) : n(count) { ++n; }
    ~TNesting() { --n; }
  } nesting(nesting_);
  const bool cachedOnly = (flags & kCachedOnly) != 0;
  // Refused before anything is cached: a refused request leaves no page behind.
  if ((flags & kUpdate) && flags != kCachedOnly && readOnly_)
    throw EGdfException("Updaterequest in ReadOnly Mode", kCodeReadOnly);
  const std::uint32_t key = KeyOf(page);
  TIndirectBlock* node = nullptr;
  // A walk asks for the same page again and again: the last one found is
  // kept (DropPage forgets it) and spares the directory walk.
  TGdfCacheBlock* block = page == lastPage_ ? lastBlock_ : nullptr;
  void** slot = nullptr;
  // A cached-only request creates no directory nodes.
  if (!block) {
    slot = SlotFor(key, !cachedOnly, &node);
    block = slot ? static_cast<TGdfCacheBlock*>(*slot) : nullptr;
  }
  if (!block) {
    if (cachedOnly) return nullptr;
    block = TCachePool::Instance().TakeBlock();
    block->Reader = this;
    block->Page = page;
    block->Node = node;
    block->Slot = static_cast<int>(key & 255u);
    *slot = block;
    ++node->Count;
    LinkMostRecent(block);
    ++cachedCount_;
    UpdateNeedsTrim();
    // The spilled copy is newer than what the store holds, so it goes before ReadPage.
    if ((flags & kLoad) && spill_ && spill_->Has(page)) {
      // A change the cache let go of comes back, still a change.
      try {
        spill_->Take(page, block->Buffer);
      } catch (...) {
        // DiscardBlock and not DropPage, which would also remove the page from spill_ and lose the
        // change.
        DiscardBlock(block);
        throw;
      }
      MarkDirty(block);
    } else if (flags & kLoad) {
      try {
        ReadPage(page, block->Buffer);
      } catch (const EGdfDataNotAllocated&) {
        // A page the store has not allocated is reported as null, not as an error, and its empty
        // block must not stay to answer the next request.
        DropPage(page);
        return nullptr;
      } catch (...) {
        DropPage(page);
        throw;
      }
      // The read may have dropped or replaced the block (it never should).
      block = FindBlock(page);
      if (!block) return nullptr;
    } else {
      if (spill_) spill_->Remove(page);  // the caller writes the page anew
      std::memset(block->Buffer, 0, kPageSize);
    }
  } else if (!cachedOnly) {
    LinkMostRecent(block);
  }
  // kCachedOnly with no other flag gives up the page's change and its pins without writing.
  // Combined with other flags, as in ReleasePage, those flags are applied as usual.
  if (flags == kCachedOnly) {
    ClearDirty(block);
    block->Pins = 0;
  } else {
    if (flags & kUpdate) MarkDirty(block);
    if (flags & kPin) ++block->Pins;
    if ((flags & kUnpin) && block->Pins > 0) --block->Pins;
  }
  // A cached-only request means the caller is done with the page, so it becomes the next to be
  // evicted.
  if (cachedOnly) LinkEvictionEnd(block);
  lastPage_ = page;
  lastBlock_ = block;
  return block->Buffer;
}

// Unpins the page and marks it changed. When the page is no longer cached, GetPage returns null,
// which does not match the caller's buffer and raises.
void TGdfPageReader::ReleasePage(std::uint8_t* buffer, std::uint32_t page) {
  if (GetPage(page, kCachedOnly | kUnpin | kUpdate) != buffer)
    throw EGdfException("Access to Released Cache-Page", kCodeReleasedPage);
}

// Only the outermost Lock may trim, before the caller holds any buffer. A failed trim gives the
// lock back, so a Lock that throws needs no Unlock.
void TGdfPageReader::Lock() {
  lock_.Enter();
  try {
    if (needsTrim_ && nesting_ == 0) TrimCache(0);
  } catch (...) {
    lock_.Leave();
    throw;
  }
  ++nesting_;
}

void TGdfPageReader::Unlock() {
  // Lowered before the lock is left, since nesting_ is shared state under lock_.
  --nesting_;
  lock_.Leave();
}

// Drops the page wherever it is, cached or spilled, and any unwritten change with it.
void TGdfPageReader::DropPage(std::uint32_t page) {
  std::lock_guard guard(lock_);
  if (spill_) spill_->Remove(page);
  if (TGdfCacheBlock* block = FindBlock(page)) DiscardBlock(block);
}

// The order counts: ClearDirty climbs from the block's Node, which RemoveFromDirectory sets to
// null and may return to its pool. The remembered last block is forgotten first, or GetPage would
// hand out a block that has gone back to the pool. Leaves spill_ alone, unlike DropPage.
void TGdfPageReader::DiscardBlock(TGdfCacheBlock* block) {
  AdvanceChangeCounter();  // pointers into this buffer die with it
  if (block == lastBlock_) {
    lastBlock_ = nullptr;
    lastPage_ = kNoPage;
  }
  ClearDirty(block);
  if (block->Flags & TGdfCacheBlock::kFrozen) --frozenCount_;
  RemoveFromDirectory(block);
  Unlink(block);
  --cachedCount_;
  TCachePool::Instance().ReturnBlock(block);
}

std::int64_t TGdfPageReader::DirtyPageCount() {
  std::lock_guard guard(lock_);
  // Spilled pages are still unwritten changes, so they count as dirty.
  return dirtyCount_ + (spill_ ? static_cast<std::int64_t>(spill_->Count()) : 0);
}

std::int64_t TGdfPageReader::SpilledPageCount() {
  std::lock_guard guard(lock_);
  return spill_ ? static_cast<std::int64_t>(spill_->Count()) : 0;
}

bool TGdfPageReader::IsCacheEmpty() {
  std::lock_guard guard(lock_);
  return cachedCount_ == 0;
}

std::int64_t TGdfPageReader::CachedCount() {
  std::lock_guard guard(lock_);
  return cachedCount_;
}

// Goes from entry 255 down to 0, and CollectBlocks from the deepest root to the shallowest, so
// blocks come out by falling key.
void TGdfPageReader::CollectNode(TIndirectBlock* node, int levels, bool dirtyOnly, std::vector<TGdfCacheBlock*>& out) {
  if (dirtyOnly && node->DirtyCount == 0) return;
  for (int i = 255; i >= 0; --i) {
    void* entry = node->Entries[i];
    if (!entry) continue;
    if (levels > 1) {
      CollectNode(static_cast<TIndirectBlock*>(entry), levels - 1, dirtyOnly, out);
    } else {
      auto* block = static_cast<TGdfCacheBlock*>(entry);
      if (!dirtyOnly || block->Dirty) out.push_back(block);
    }
  }
}

void TGdfPageReader::CollectBlocks(bool dirtyOnly, std::vector<TGdfCacheBlock*>& out) {
  out.clear();
  for (int r = 3; r >= 0; --r)
    if (roots_[r]) CollectNode(roots_[r], r + 1, dirtyOnly, out);
}

// Works on a list of page numbers, as blocks may be returned to the pool during the callbacks.
// Pages loaded meanwhile are not visited; Flush repeats the visit for them.
void TGdfPageReader::VisitPages(int flags, const TVisitCallback& callback) {
  std::lock_guard guard(lock_);
  std::vector<TGdfCacheBlock*> blocks;
  std::vector<std::uint32_t> pages;
  CollectBlocks(false, blocks);
  for (auto* b : blocks) pages.push_back(b->Page);
  // The callback may drop or load pages: look each one up again.
  for (std::uint32_t page : pages)
    if (TGdfCacheBlock* b = FindBlock(page)) callback(this, b, flags);
}

void TGdfPageReader::VisitDirtyPages(int flags, const TVisitCallback& callback) {
  std::lock_guard guard(lock_);
  std::vector<TGdfCacheBlock*> blocks;
  std::vector<std::uint32_t> pages;
  CollectBlocks(true, blocks);
  for (auto* b : blocks) pages.push_back(b->Page);
  for (std::uint32_t page : pages)
    if (TGdfCacheBlock* b = FindBlock(page); b && b->Dirty) callback(this, b, flags);
}

// Writes the page if it is dirty and the flags ask for writing, then drops it if they ask for
// that. With drop flags alone a change is lost unwritten. kFlushCommit also releases the pins.
void TGdfPageReader::FlushPage(TGdfCacheBlock* block, int flags) {
  bool dirtiedAgain = false;
  if (block->Dirty && (flags & (kFlushCommit | kFlushKeepPins))) {
    // Cleared before the write, so that a change made during WritePage shows as dirty again. Such
    // a page is not dropped below, and the next pass of Flush writes it.
    ClearDirty(block);
    if (flags & kFlushCommit) block->Pins = 0;
    try {
      WritePage(block->Page, block->Buffer);
    } catch (...) {
      MarkDirty(block);  // a later flush retries it
      throw;
    }
    dirtiedAgain = block->Dirty;
  }
  if ((flags & (kFlushDropAll | kFlushDropChanged)) && !dirtiedAgain) DropPage(block->Page);
}

void TGdfPageReader::FlushChanged(int flags) {
  // The same order whether a page stayed cached or was kept aside, so that
  // the store sees the same writes for any cache size.
  std::vector<TGdfCacheBlock*> blocks;
  CollectBlocks(true, blocks);
  std::vector<std::uint32_t> pages;
  pages.reserve(blocks.size() + (spill_ ? spill_->Count() : 0));
  for (TGdfCacheBlock* b : blocks) pages.push_back(b->Page);
  if (spill_) {
    const std::vector<std::uint32_t> kept = spill_->Pages();
    pages.insert(pages.end(), kept.begin(), kept.end());
  }
  // Puts cached and spilled pages into one sequence by falling key, the order in which
  // CollectBlocks delivers the cached ones.
  std::sort(pages.begin(), pages.end(), [](std::uint32_t a, std::uint32_t b) { return KeyOf(a) > KeyOf(b); });
  struct TDonePreparing {
    TGdfPageReader& reader;
    bool prepared = false;
    ~TDonePreparing() {
      if (prepared) reader.EndPreparedWrites();
    }
  } done{*this};
  for (std::size_t at = 0; at < pages.size(); ++at) {
    if (at % kPrepareWindow == 0 && PreparesWrites()) {
      // This window is prepared from here on (the first one now); the next
      // one is prepared while this one is written.
      if (!done.prepared) PrepareWindow(pages, at);
      done.prepared = true;
      // With 100 pages, the step at 0 prepares pages 0 to 63 and 64 to 99, and the step at 64 asks
      // for a window from 128 on, which is empty.
      PrepareWindow(pages, at + kPrepareWindow);
    }
    const std::uint32_t page = pages[at];
    // A write may load, change or drop other pages: look each one up again.
    if (TGdfCacheBlock* b = FindBlock(page)) {
      if (b->Dirty) FlushPage(b, flags);
    } else if (spill_ && spill_->Has(page)) {
      WriteSpilled(page, flags);
    }
  }
}

// Hands over the changed pages of one window. Cached ones are passed by their own buffer, spilled
// ones as copies. A start past the end gives an empty list, and PrepareWrites is still called.
void TGdfPageReader::PrepareWindow(const std::vector<std::uint32_t>& pages, std::size_t first) {
  const std::size_t end = std::min(pages.size(), first + kPrepareWindow);
  std::vector<TGdfPagePacker::TInput> inputs;
  inputs.reserve(end > first ? end - first : 0);
  std::size_t copies = 0;
  for (std::size_t i = first; i < end; ++i) {
    const std::uint32_t page = pages[i];
    if (TGdfCacheBlock* b = FindBlock(page)) {
      if (b->Dirty) inputs.push_back({page, b->Buffer});
    } else if (spill_ && spill_->Has(page)) {
      if (!prepareBuffer_) prepareBuffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kPrepareWindow * kPageSize);
      // At most one copy per page of the window, so the buffer cannot overflow. The next window
      // reuses it, so PrepareWrites must be done with the copies when it returns.
      std::uint8_t* copy = prepareBuffer_.get() + kPageSize * copies++;
      // Read and not Take: the spilled page has to stay until WriteSpilled writes it.
      spill_->Read(page, copy);
      inputs.push_back({page, copy});
    }
  }
  PrepareWrites(inputs);
}

// Writes a spilled page straight from a buffer of its own, without bringing it back into the
// cache.
void TGdfPageReader::WriteSpilled(std::uint32_t page, int) {
  if (!spillBuffer_) spillBuffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kPageSize);
  spill_->Take(page, spillBuffer_.get());
  try {
    WritePage(page, spillBuffer_.get());
  } catch (...) {
    spill_->Put(page, spillBuffer_.get());  // a later flush retries it
    throw;
  }
}

// Repeats until nothing is left, because writing one page may change others. Commit or keep-pins
// flags write the changes first; kFlushDropAll then empties the cache. With drop flags alone
// nothing is written, and spilled changes are cleared as well.
void TGdfPageReader::Flush(int flags) {
  std::lock_guard guard(lock_);
  TNestingScope nesting(*this);
  // Sets compressOnWrite_ back to true on each way out, also when a write throws; it is false from
  // the second pass on.
  struct RestoreCompress {
    bool& flag;
    ~RestoreCompress() { flag = true; }
  } restore{compressOnWrite_};
  const auto visit = [this](TGdfPageReader*, TGdfCacheBlock* block, int f) { FlushPage(block, f); };
  const bool writes = (flags & (kFlushCommit | kFlushKeepPins)) != 0;
  // Changes dropped unwritten: the kept ones go too.
  if (spill_ && !writes && (flags & (kFlushDropChanged | kFlushDropAll))) spill_->Clear();
  if (flags & (kFlushCommit | kFlushKeepPins | kFlushDropChanged)) {
    for (int pass = 0; dirtyCount_ > 0 || (writes && spill_ && spill_->Count() > 0); ++pass) {
      if (pass >= kMaxFlushPasses) Assert(false, "Flush does not converge");
      if (writes)
        FlushChanged(flags);
      else
        VisitDirtyPages(flags, visit);
      compressOnWrite_ = false;
    }
  }
  if (flags & kFlushDropAll) {
    for (int pass = 0; cachedCount_ > 0; ++pass) {
      if (pass >= kMaxFlushPasses) Assert(false, "Flush does not converge");
      VisitPages(flags, visit);
      compressOnWrite_ = false;
    }
  }
}

// Evicts up to n pages, oldest first; n of 0 lets the pool decide. Does nothing while nesting_ is
// above zero, as a caller may then be using a buffer.
void TGdfPageReader::TrimCache(std::int64_t n) {
  std::lock_guard guard(lock_);
  if (nesting_ != 0) return;
  TNestingScope nesting(*this);
  needsTrim_ = false;
  TCachePool& pool = TCachePool::Instance();
  if (n == 0) n = pool.ComputeTrim(cachedCount_, frozenCount_ + 40, account_);
  // Leaves at least 40 pages besides the frozen ones. With 100 cached, 10 frozen and n of 80, the
  // quota is 50; a quota of zero or less evicts nothing.
  const std::int64_t quota = std::min(n, cachedCount_ - frozenCount_ - 40);
  std::vector<std::pair<TGdfCacheBlock*, std::uint32_t>> victims;
  if (quota > 0) {
    for (TGdfCacheBlock* b = lruOldest_; b && static_cast<std::int64_t>(victims.size()) < quota; b = b->LruNext)
      if (b->Flags == 0 && b->Pins == 0) victims.emplace_back(b, b->Page);
  }
  for (auto [block, page] : victims) {
    // Writing one page may touch others (page table, free list): check that
    // the block still holds the page it was collected for.
    if (FindBlock(page) != block || block->Pins != 0 || block->Flags != 0) continue;
    if (block->Dirty && SpillsChangedPages()) {
      if (!spill_) spill_ = std::make_unique<TGdfPageSpill>(SpillFolder());
      spill_->Put(page, block->Buffer);  // raises with the change still cached
      // The change now lives in spill_ alone, so the block goes through DiscardBlock; DropPage
      // would delete the spilled copy too.
      ClearDirty(block);
      DiscardBlock(block);
      continue;
    }
    if (block->Dirty) {
      ClearDirty(block);
      try {
        WritePage(page, block->Buffer);
      } catch (...) {
        MarkDirty(block);  // keep the change: the transaction still owns it
        throw;
      }
    }
    // A page changed again by its own write stays cached with that change.
    if (!block->Dirty) DropPage(page);
  }
  // Fewer victims than asked for raises margin_ by 40, up to 80, and UpdateNeedsTrim passes it on
  // to the pool's budget check. In the example above, 50 victims for 80 wanted raise it from 0 to
  // 40. A trim that found enough sets it back to 0.
  if (static_cast<std::int64_t>(victims.size()) < n) {
    if (margin_ < 80) margin_ += 40;
  } else {
    margin_ = 0;
  }
  pool.Replenish(cachedCount_, account_);
  UpdateNeedsTrim();
}

void TGdfPageReader::TrimNow() {
  std::lock_guard guard(lock_);
  if (nesting_ == 0) TrimCache(0);
}

// Marks each page in the LRU list so that TrimCache leaves it alone. nesting_ is put aside and set
// to 0, so that pages loaded from now on can be trimmed even if the caller held the lock nested;
// UnFreeze restores it.
void TGdfPageReader::Freeze() {
  std::lock_guard guard(lock_);
  if (frozen_) throw EGdfException("Freeze cannot be called more than once", kCodeOrdinary);
  frozen_ = true;
  frozenCount_ = 0;
  for (TGdfCacheBlock* b = lruOldest_; b; b = b->LruNext) {
    b->Flags |= TGdfCacheBlock::kFrozen;
    ++frozenCount_;
  }
  savedNesting_ = nesting_;
  nesting_ = 0;
}

void TGdfPageReader::UnFreeze() {
  std::lock_guard guard(lock_);
  for (TGdfCacheBlock* b = lruOldest_; b; b = b->LruNext) {
    if (b->Flags & TGdfCacheBlock::kFrozen) {
      b->Flags &= static_cast<std::uint8_t>(~TGdfCacheBlock::kFrozen);
      --frozenCount_;
    }
  }
  frozen_ = false;
  nesting_ = savedNesting_;
  // DiscardBlock lowers the count for each frozen page it drops, so the count reaches 0 here when
  // the marks and the count agree. State is restored before the error is raised.
  if (frozenCount_ != 0) {
    frozenCount_ = 0;
    throw EGdfException("UnFreeze does not match Freeze", kCodeOrdinary);
  }
}
