#include "database/store/page_packer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

#include "database/store/byte_order.h"
#include "database/store/file_format.h"
#include "database/store/item_block.h"
#include "database/store/lzw.h"

using namespace database;

namespace {

// Only a well-formed item block is compacted before compression: a page
// whose header does not describe one is stored as it is.
bool HasItemBlock(const std::uint8_t* page) {
  const std::uint16_t offset = GetU16(page + kPageBlockOffsetOffset);
  return (offset == 24 || offset == 30) && BlockSize(page + offset) == kPageSize - offset;
}

// Fewer pages are packed on the calling thread alone (at Finish): starting
// threads would cost more than they save.
constexpr std::size_t kPagesPerThread = 16;
constexpr unsigned kMaxThreads = 4;

// Whether PackPage compacts the page first: its item block would free more
// than 512 bytes.
bool NeedsCompaction(const std::uint8_t* page) {
  return HasItemBlock(page) && FreedBytes(page + GetU16(page + kPageBlockOffsetOffset)) > 512;
}

}  // namespace

std::int32_t PackPage(std::uint8_t* page, std::uint8_t* dest, bool& compacted) {
  compacted = NeedsCompaction(page);
  if (compacted) CompactBlock(page + GetU16(page + kPageBlockOffsetOffset));
  // A page that cannot save 512 bytes is not compressed in vain.
  return LzwMightCompress(page, static_cast<std::int32_t>(kPageSize))
             ? LzwCompress(dest, page, static_cast<std::int32_t>(kPageSize))
             : -1;
}

TGdfPagePacker::TGdfPagePacker() = default;
TGdfPagePacker::~TGdfPagePacker() {
  Finish();
  StopHelpers();
}

void TGdfPagePacker::PackSlot(TSlot& slot) {
  try {
    if (NeedsCompaction(slot.Input.get())) {
      if (!slot.Plain) slot.Plain = std::make_unique_for_overwrite<std::uint8_t[]>(kPageSize);
      std::memcpy(slot.Plain.get(), slot.Input.get(), kPageSize);
      slot.PackedSize = PackPage(slot.Plain.get(), slot.Packed.get(), slot.Compacted);
    } else {
      // Nothing to compact: the page is compressed as it came in.
      slot.PackedSize = PackPage(slot.Input.get(), slot.Packed.get(), slot.Compacted);
    }
    slot.Done = true;
  } catch (...) {
    // A damaged page: the write itself packs it again and reports it.
    slot.Done = false;
  }
}

void TGdfPagePacker::Work(TBatch& batch) {
  for (std::size_t i = batch.Next.fetch_add(1); i < batch.Count; i = batch.Next.fetch_add(1)) PackSlot(batch.Slots[i]);
}

void TGdfPagePacker::Helper(std::stop_token stop) {
  std::uint64_t seen = 0;
  std::unique_lock lock(lock_);
  for (;;) {
    if (!wake_.wait(lock, stop, [&] { return generation_ != seen; })) return;
    seen = generation_;
    TBatch* batch = working_;
    if (!batch) continue;
    ++busy_;
    lock.unlock();
    Work(*batch);
    lock.lock();
    if (--busy_ == 0) idle_.notify_all();
  }
}

void TGdfPagePacker::StartHelpers(std::size_t count) {
  while (helpers_.size() < count) {
    try {
      helpers_.emplace_back([this](std::stop_token stop) { Helper(stop); });
    } catch (const std::system_error&) {
      break;  // no thread to be had: the others or Finish do the work
    }
  }
}

void TGdfPagePacker::StopHelpers() {
  for (std::jthread& t : helpers_) t.request_stop();
  helpers_.clear();  // joins
}

void TGdfPagePacker::Prepare(const std::vector<TInput>& pages, std::uint32_t stamp) {
  Start(pages, stamp);
  Finish();
}

void TGdfPagePacker::Start(const std::vector<TInput>& pages, std::uint32_t stamp) {
  Finish();
  // The batch Find does not answer from.
  const int b = ready_ == 0 ? 1 : 0;
  TBatch& batch = batches_[b];
  batch.Index.clear();
  if (batch.Slots.size() < pages.size()) batch.Slots.resize(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    TSlot& s = batch.Slots[i];
    if (!s.Input) {
      s.Input = std::make_unique_for_overwrite<std::uint8_t[]>(kPageSize);
      s.Packed = std::make_unique_for_overwrite<std::uint8_t[]>(kPageSize);
    }
    std::memcpy(s.Input.get(), pages[i].Buffer, kPageSize);
    PutU32(s.Input.get() + kPageStampOffset, stamp);
    s.Done = false;
    batch.Index[pages[i].Page] = i;
  }
  batch.Count = pages.size();
  batch.Next.store(0);
  pending_ = b;
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min<std::size_t>({hardware, kMaxThreads, batch.Count / kPagesPerThread});
  if (threads == 0) return;
  StartHelpers(threads);
  {
    std::lock_guard lock(lock_);
    working_ = &batch;
    ++generation_;
  }
  wake_.notify_all();
}

void TGdfPagePacker::Finish() {
  if (pending_ < 0) return;
  // Whatever no helper took (no helper at all for a few pages) is packed here.
  Work(batches_[pending_]);
  {
    std::unique_lock lock(lock_);
    idle_.wait(lock, [&] { return busy_ == 0; });
    working_ = nullptr;
  }
  ready_ = pending_;
  pending_ = -1;
}

bool TGdfPagePacker::Find(std::uint32_t page, const std::uint8_t* buffer, TResult& out) const {
  if (ready_ < 0) return false;
  const TBatch& batch = batches_[ready_];
  const auto it = batch.Index.find(page);
  if (it == batch.Index.end()) return false;
  const TSlot& s = batch.Slots[it->second];
  if (!s.Done || std::memcmp(s.Input.get(), buffer, kPageSize) != 0) return false;
  out = {s.Compacted ? s.Plain.get() : s.Input.get(), s.Packed.get(), s.PackedSize, s.Compacted};
  return true;
}

void TGdfPagePacker::Forget() {
  Finish();
  ready_ = -1;
  for (TBatch& batch : batches_) {
    batch.Index.clear();
    batch.Count = 0;
  }
}

void TGdfPagePacker::Clear() {
  Forget();
  for (TBatch& batch : batches_) batch.Slots.clear();
}
