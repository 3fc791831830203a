#include "database/store/cache_pool.h"

#include <algorithm>
#include <cstring>

#include "database/store/file_format.h"

TCachePool::TCachePool() = default;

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
    block->Buffer = std::make_unique_for_overwrite<std::uint8_t[]>(database::kPageSize);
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
  if (buffersAllocated_ > limit_ && block->Buffer) {
    block->Buffer.reset();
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
