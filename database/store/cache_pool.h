#pragma once
// Process-wide pool of page buffers shared by every page reader, with the
// budget (InitialCache pages, at least 512) that decides how much each
// reader evicts.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "database/store/gdf_exception.h"

class TGdfPageReader;
struct TIndirectBlock;

// One cached page.
struct TGdfCacheBlock {
  static constexpr std::uint8_t kUnlinked = 1;  // not in a reader's LRU list
  static constexpr std::uint8_t kFrozen = 2;

  TGdfCacheBlock* NextFree = nullptr;
  std::uint8_t Flags = kUnlinked;
  bool Dirty = false;
  std::int32_t Pins = 0;
  TGdfPageReader* Reader = nullptr;
  std::uint32_t Page = 0xFFFFFFFF;
  std::uint8_t* Buffer = nullptr;  // 8192 bytes of the pool's while the block is in use
  TIndirectBlock* Node = nullptr;
  int Slot = 0;
  TGdfCacheBlock* LruPrev = nullptr;  // toward the eviction end
  TGdfCacheBlock* LruNext = nullptr;  // toward the most-recent end
};

class TCachePool {
public:
  static TCachePool& Instance();

  // InitialCache: values below 512 are ignored.
  void Configure(std::int64_t initialCache);

  void RegisterReader(TGdfPageReader* reader);
  void UnregisterReader(TGdfPageReader* reader);

  TGdfCacheBlock* TakeBlock();
  void ReturnBlock(TGdfCacheBlock* block);

  std::int64_t ComputeTrim(std::int64_t cached, std::int64_t reserved, std::int64_t& account);
  void Replenish(std::int64_t cached, std::int64_t& account);
  // Limit + margin < InUse - frozen.
  bool OverBudget(std::int64_t margin, std::int64_t frozen);

  std::int64_t Limit();
  std::int64_t InUse();
  std::int64_t Configured();
  std::int64_t BuffersAllocated();
  // Bytes of page-buffer memory held, in use or not.
  std::int64_t BufferMemory();

private:
  TCachePool();
  ~TCachePool();
  // Page buffers come in slabs of 256 (2 MB, aligned so that the kernel can
  // back one with a single large page when the budget is large). A slab
  // whose buffers are all back goes to the system while the other slabs
  // hold more than the budget. Called with cacheLock_.
  std::uint8_t* TakeBuffer();
  void GiveBackBuffer(std::uint8_t* buffer);
  TDbgCriticalSection cacheLock_{"Cache"};
  TDbgCriticalSection readerLock_{"CRL"};
  std::vector<std::unique_ptr<TGdfCacheBlock>> blocks_;
  std::map<std::uint8_t*, int> slabs_;  // slab memory -> its buffers not in use
  std::vector<std::uint8_t*> spareBuffers_;
  std::vector<TGdfPageReader*> readers_;
  TGdfCacheBlock* freeChain_ = nullptr;
  std::int64_t buffersAllocated_ = 0;
  std::int64_t inUse_ = 0;
  std::int64_t limit_ = 512;
  std::int64_t configured_ = 512;
  std::int64_t credit_ = 0;
};

// Directory node: 256 entries, each a node or (at the bottom) a cache block.
struct TIndirectBlock {
  void* Entries[256];
  TIndirectBlock* Parent;
  std::int32_t Count;
  std::int32_t DirtyCount;
};

// Process-wide pool of directory nodes; released nodes are kept for reuse.
class TIndirectBlockPool {
public:
  static TIndirectBlockPool& Instance();
  TIndirectBlock* Take(TIndirectBlock* parent);  // zeroed
  void Return(TIndirectBlock* node);

private:
  TDbgCriticalSection lock_{"BlockPool"};
  std::vector<std::unique_ptr<TIndirectBlock>> all_;
  std::vector<TIndirectBlock*> free_;
};
