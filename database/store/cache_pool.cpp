#include "database/store/cache_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "database/store/file_format.h"

namespace {
constexpr std::size_t kSlabPages = 256;
constexpr std::size_t kSlabBytes = kSlabPages * database::kPageSize;

std::uint8_t* SlabOf(std::uint8_t* buffer) {
  return reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(buffer) & ~(std::uintptr_t{kSlabBytes} - 1));
}

// Budgets from this many pages on have their slabs backed by large pages
// where the kernel can: a first touch then costs one fault instead of 512.
// A large page is resident as a whole, so a budget's last, partly used slab
// costs 2 MB at once; for a small budget that is a large share of the cache
// (a third of the default's), and the faults it saves are few.
constexpr std::int64_t kLargePageBudget = 8 * static_cast<std::int64_t>(kSlabPages);

// kSlabBytes of fresh memory aligned to kSlabBytes.
std::uint8_t* MapSlab(bool largePages) {
  void* raw = mmap(nullptr, 2 * kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto* base = static_cast<std::uint8_t*>(raw);
  std::uint8_t* slab = SlabOf(base + kSlabBytes - 1);
  if (slab > base) munmap(base, static_cast<std::size_t>(slab - base));
  if (base + 2 * kSlabBytes > slab + kSlabBytes)
    munmap(slab + kSlabBytes, static_cast<std::size_t>(base + 2 * kSlabBytes - (slab + kSlabBytes)));
#ifdef MADV_HUGEPAGE
  if (largePages) madvise(slab, kSlabBytes, MADV_HUGEPAGE);  // a hint: without large pages the slab works as well
#else
  (void)largePages;
#endif
  return slab;
}
}  // namespace

TCachePool::TCachePool() = default;

TCachePool::~TCachePool() {
  for (const auto& [slab, spare] : slabs_) munmap(slab, kSlabBytes);
}

std::uint8_t* TCachePool::TakeBuffer() {
  if (spareBuffers_.empty()) {
    std::uint8_t* slab = MapSlab(configured_ >= kLargePageBudget);
    slabs_.emplace(slab, static_cast<int>(kSlabPages));
    spareBuffers_.reserve(spareBuffers_.size() + kSlabPages);
    // Taken from the back: the slab's first buffer first.
    for (std::size_t i = kSlabPages; i-- > 0;) spareBuffers_.push_back(slab + i * database::kPageSize);
  }
  std::uint8_t* buffer = spareBuffers_.back();
  spareBuffers_.pop_back();
  --slabs_.at(SlabOf(buffer));
  return buffer;
}

void TCachePool::GiveBackBuffer(std::uint8_t* buffer) {
  std::uint8_t* slab = SlabOf(buffer);
  spareBuffers_.push_back(buffer);
  if (++slabs_.at(slab) < static_cast<int>(kSlabPages)) return;
  // Slabs beyond the budget stay up to an eighth of it (two at least): a
  // cache that trims and grows again around its budget would otherwise let
  // go of and fault in a slab each time.
  const std::int64_t slack = std::max<std::int64_t>(2 * kSlabPages, limit_ / 8);
  if (static_cast<std::int64_t>((slabs_.size() - 1) * kSlabPages) < limit_ + slack) return;
  std::erase_if(spareBuffers_, [slab](std::uint8_t* b) { return SlabOf(b) == slab; });
  slabs_.erase(slab);
  munmap(slab, kSlabBytes);
}

TCachePool& TCachePool::Instance() {
  static TCachePool pool;
  return pool;
}

void TCachePool::Configure(std::int64_t initialCache) {
  std::lock_guard lock(cacheLock_);
  configured_ = std::max<std::int64_t>(512, initialCache);
  limit_ = configured_;
}

void TCachePool::RegisterReader(TGdfPageReader* reader) {
  std::lock_guard lock(readerLock_);
  readers_.push_back(reader);
}

void TCachePool::UnregisterReader(TGdfPageReader* reader) {
  std::lock_guard lock(readerLock_);
  std::erase(readers_, reader);
}

TGdfCacheBlock* TCachePool::TakeBlock() {
  std::lock_guard lock(cacheLock_);
  TGdfCacheBlock* block = freeChain_;
  if (block) {
    freeChain_ = block->NextFree;
    block->NextFree = nullptr;
  } else {
    blocks_.push_back(std::make_unique<TGdfCacheBlock>());
    block = blocks_.back().get();
  }
  if (!block->Buffer) {
    block->Buffer = TakeBuffer();
    ++buffersAllocated_;
  }
  ++inUse_;
  return block;
}

void TCachePool::ReturnBlock(TGdfCacheBlock* block) {
  std::lock_guard lock(cacheLock_);
  block->Reader = nullptr;
  block->Node = nullptr;
  block->Flags = TGdfCacheBlock::kUnlinked;
  block->Dirty = false;
  block->Pins = 0;
  block->Page = 0xFFFFFFFF;
  block->LruPrev = block->LruNext = nullptr;
  block->NextFree = freeChain_;
  freeChain_ = block;
  --inUse_;
  // The buffer waits among the spare ones (the next one taken, while its
  // bytes are still in the processor's cache).
  if (block->Buffer) {
    GiveBackBuffer(block->Buffer);
    block->Buffer = nullptr;
    --buffersAllocated_;
  }
}

std::int64_t TCachePool::ComputeTrim(std::int64_t a, std::int64_t b, std::int64_t& account) {
  std::lock_guard lock(cacheLock_);
  std::int64_t r = (limit_ + 3 * a - 3 * b) / 40;
  if (limit_ < inUse_) r += a * (inUse_ - limit_) / inUse_;
  if (inUse_ > 0) {
    r += a * (credit_ - account) / inUse_;
    credit_ = std::max<std::int64_t>(0, credit_ - r);
    account = std::max<std::int64_t>(0, account - r);
  }
  return r;
}

void TCachePool::Replenish(std::int64_t a, std::int64_t& account) {
  std::lock_guard lock(cacheLock_);
  limit_ = configured_;
  const std::int64_t s = (inUse_ - a) / 50;
  account = std::min(account + s, configured_);
  credit_ = std::min(credit_ + s, limit_);
}

bool TCachePool::OverBudget(std::int64_t margin, std::int64_t frozen) {
  std::lock_guard lock(cacheLock_);
  return limit_ + margin < inUse_ - frozen;
}

std::int64_t TCachePool::Limit() {
  std::lock_guard lock(cacheLock_);
  return limit_;
}
std::int64_t TCachePool::InUse() {
  std::lock_guard lock(cacheLock_);
  return inUse_;
}
std::int64_t TCachePool::Configured() {
  std::lock_guard lock(cacheLock_);
  return configured_;
}
std::int64_t TCachePool::BuffersAllocated() {
  std::lock_guard lock(cacheLock_);
  return buffersAllocated_;
}

std::int64_t TCachePool::BufferMemory() {
  std::lock_guard lock(cacheLock_);
  return static_cast<std::int64_t>(slabs_.size() * kSlabBytes);
}

TIndirectBlockPool& TIndirectBlockPool::Instance() {
  static TIndirectBlockPool pool;
  return pool;
}

TIndirectBlock* TIndirectBlockPool::Take(TIndirectBlock* parent) {
  std::lock_guard lock(lock_);
  TIndirectBlock* node;
  if (!free_.empty()) {
    node = free_.back();
    free_.pop_back();
  } else {
    all_.push_back(std::make_unique<TIndirectBlock>());
    node = all_.back().get();
  }
  std::memset(node, 0, sizeof(TIndirectBlock));
  node->Parent = parent;
  return node;
}

void TIndirectBlockPool::Return(TIndirectBlock* node) {
  std::lock_guard lock(lock_);
  free_.push_back(node);
}
