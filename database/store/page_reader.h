#pragma once
// One view of a store's pages with a private cache: page buffers by logical
// page number, loaded on demand, pinned while a caller works on them,
// tracked when changed, written back at commit and evicted least recently
// used first when the process-wide budget is exceeded. Callers work in the
// cached buffer; nothing is copied between cache and caller.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "database/store/cache_pool.h"
#include "database/store/gdf_exception.h"
#include "database/store/page_packer.h"
#include "database/store/page_spill.h"

// GetPage flags.
namespace database {
constexpr int kCachedOnly = 1;
constexpr int kLoad = 2;
constexpr int kPin = 8;
constexpr int kUnpin = 16;
constexpr int kUpdate = 32;
// Flush flags.
constexpr int kFlushDropAll = 1;       // drop every page, changed ones included, unwritten
constexpr int kFlushCommit = 4;        // write changed pages and unpin them
constexpr int kFlushKeepPins = 32;     // write changed pages, keep the pins
constexpr int kFlushDropChanged = 64;  // drop changed pages unwritten
}  // namespace database

class TGdfPageReader {
public:
  using TVisitCallback = std::function<void(TGdfPageReader* reader, TGdfCacheBlock* block, int flags)>;

  TGdfPageReader();
  virtual ~TGdfPageReader();
  TGdfPageReader(const TGdfPageReader&) = delete;
  TGdfPageReader& operator=(const TGdfPageReader&) = delete;

  // Overridable page operations.
  virtual void ReadPage(std::uint32_t page, std::uint8_t* buffer);
  virtual void WritePage(std::uint32_t page, std::uint8_t* buffer);
  virtual std::uint8_t* NewPage(std::uint32_t& page);
  virtual std::uint8_t* GetPage(std::uint32_t page, int flags);
  virtual std::uint32_t GetStamp();
  virtual bool IsEmpty();
  virtual std::uint32_t RootPage();
  virtual void Flush(int flags);
  virtual void FreePage(std::uint32_t page);
  virtual void Prefetch(std::uint32_t page);
  virtual void Refresh();

  std::uint8_t* PinPage(std::uint32_t page) { return GetPage(page, database::kLoad | database::kPin); }
  std::uint8_t* UnpinPage(std::uint32_t page) { return GetPage(page, database::kUnpin); }
  std::uint8_t* GetPageForUpdate(std::uint32_t page) { return GetPage(page, database::kLoad | database::kUpdate); }
  // The caller is done with buffer: unpinned, marked changed, moved to the
  // eviction end. Raises 259 when the page is no longer cached there.
  void ReleasePage(std::uint8_t* buffer, std::uint32_t page);

  // Brackets work that keeps page pointers across several calls.
  void Lock();
  void Unlock();

  // Forgets the page, changed or not (a kept change included).
  void DropPage(std::uint32_t page);
  // Changed pages, cached or kept aside.
  std::int64_t DirtyPageCount();
  // Changed pages the cache let go of, kept aside until the next flush
  // writes them (see SpillsChangedPages).
  std::int64_t SpilledPageCount();
  bool IsCacheEmpty();
  std::int64_t CachedCount();
  void VisitPages(int flags, const TVisitCallback& callback);
  void VisitDirtyPages(int flags, const TVisitCallback& callback);
  void TrimCache(std::int64_t n);
  void TrimNow();
  void Freeze();
  void UnFreeze();

  bool ReadOnly() const noexcept { return readOnly_; }
  void SetReadOnly(bool value) noexcept { readOnly_ = value; }
  bool CompressOnWrite() const noexcept { return compressOnWrite_; }
  TDbgCriticalSection& LockObject() noexcept { return lock_; }

protected:
  // Whether a changed page the cache lets go of is kept aside, plain, until
  // a flush writes it, instead of being written at once: a store that
  // compresses pages then compresses each one once per flush, and the place
  // of every page written depends on the flush alone, not on the cache.
  virtual bool SpillsChangedPages() const { return false; }
  // The folder of the file such pages are kept in.
  virtual std::string SpillFolder() const { return {}; }
  // Whether PrepareWrites is worth its copies now.
  virtual bool PreparesWrites() const { return false; }
  // The changed pages (cached or kept aside) of a flush's next window, in
  // its order: their writes are prepared together while the pages handed
  // before are written, which are ready from now on (an empty list after
  // the last window).
  virtual void PrepareWrites(const std::vector<TGdfPagePacker::TInput>&) {}
  // After a flush's last write, or when it stops: nothing prepared is
  // needed any more.
  virtual void EndPreparedWrites() {}

  // Raises Nesting for the scope without trimming: page operations that
  // run inside reader operations must not evict pointers their caller holds.
  class TNestingScope {
  public:
    explicit TNestingScope(TGdfPageReader& reader) : reader_(reader) {
      reader_.lock_.Enter();
      ++reader_.nesting_;
    }
    ~TNestingScope() {
      --reader_.nesting_;
      reader_.lock_.Leave();
    }
    TNestingScope(const TNestingScope&) = delete;
    TNestingScope& operator=(const TNestingScope&) = delete;

  private:
    TGdfPageReader& reader_;
  };

  TGdfCacheBlock* FindBlock(std::uint32_t page);
  void FlushPage(TGdfCacheBlock* block, int flags);
  void MarkDirty(TGdfCacheBlock* block);
  void ClearDirty(TGdfCacheBlock* block);

private:
  static std::uint32_t KeyOf(std::uint32_t page) { return page + 4; }
  TIndirectBlock** RootFor(std::uint32_t key, int& levels);
  void** SlotFor(std::uint32_t key, bool create, TIndirectBlock** node);
  void RemoveFromDirectory(TGdfCacheBlock* block);
  // Forgets the cached block alone (a kept change of its page stays).
  void DiscardBlock(TGdfCacheBlock* block);
  // Writes every changed page, cached or kept aside, highest page first.
  void FlushChanged(int flags);
  void WriteSpilled(std::uint32_t page, int flags);
  // Hands the pages of a flush from first on (at most one window, none
  // past the end) to PrepareWrites.
  void PrepareWindow(const std::vector<std::uint32_t>& pages, std::size_t first);
  void LinkMostRecent(TGdfCacheBlock* block);
  void LinkEvictionEnd(TGdfCacheBlock* block);
  void Unlink(TGdfCacheBlock* block);
  void CollectBlocks(bool dirtyOnly, std::vector<TGdfCacheBlock*>& out);
  void CollectNode(TIndirectBlock* node, int levels, bool dirtyOnly, std::vector<TGdfCacheBlock*>& out);
  void UpdateNeedsTrim();

  bool readOnly_ = false;
  TDbgCriticalSection lock_;
  std::int32_t nesting_ = 0;
  bool needsTrim_ = false;
  TIndirectBlock* roots_[4] = {nullptr, nullptr, nullptr, nullptr};
  TGdfCacheBlock* lruOldest_ = nullptr;
  TGdfCacheBlock* lruNewest_ = nullptr;
  // The block GetPage returned last (see there).
  std::uint32_t lastPage_ = 0xFFFFFFFF;
  TGdfCacheBlock* lastBlock_ = nullptr;
  std::int64_t cachedCount_ = 0;
  std::int64_t dirtyCount_ = 0;
  std::int64_t margin_ = 0;
  std::int64_t frozenCount_ = 0;
  std::int32_t savedNesting_ = 0;
  bool frozen_ = false;
  std::int64_t account_ = 0;
  bool compressOnWrite_ = true;
  std::unique_ptr<TGdfPageSpill> spill_;
  std::unique_ptr<std::uint8_t[]> spillBuffer_;
  std::unique_ptr<std::uint8_t[]> prepareBuffer_;  // kept pages read for PrepareWrites
};
