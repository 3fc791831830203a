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

// Fewer pages are packed on the calling thread alone: starting threads
// would cost more than they save.
constexpr std::size_t kPagesPerThread = 16;
constexpr unsigned kMaxThreads = 4;

}  // namespace

std::int32_t PackPage(std::uint8_t* page, std::uint8_t* dest, bool& compacted) {
  compacted = false;
  if (HasItemBlock(page)) {
    std::uint8_t* block = page + GetU16(page + kPageBlockOffsetOffset);
    if (FreedBytes(block) > 512) {
      CompactBlock(block);
      compacted = true;
    }
  }
  // A page that cannot save 512 bytes is not compressed in vain.
  return LzwMightCompress(page, static_cast<std::int32_t>(kPageSize))
             ? LzwCompress(dest, page, static_cast<std::int32_t>(kPageSize))
             : -1;
}

TGdfPagePacker::TGdfPagePacker() = default;
TGdfPagePacker::~TGdfPagePacker() = default;

void TGdfPagePacker::PackSlot(TSlot& slot) const {
  std::memcpy(slot.Plain.get(), slot.Input.get(), kPageSize);
  try {
    slot.PackedSize = PackPage(slot.Plain.get(), slot.Packed.get(), slot.Compacted);
    slot.Done = true;
  } catch (...) {
    // A damaged page: the write itself packs it again and reports it.
    slot.Done = false;
  }
}

void TGdfPagePacker::Prepare(const std::vector<TInput>& pages, std::uint32_t stamp) {
  index_.clear();
  if (slots_.size() < pages.size()) slots_.resize(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    TSlot& s = slots_[i];
    if (!s.Input) {
      s.Input = std::make_unique_for_overwrite<std::uint8_t[]>(kPageSize);
      s.Plain = std::make_unique_for_overwrite<std::uint8_t[]>(kPageSize);
      s.Packed = std::make_unique_for_overwrite<std::uint8_t[]>(kPageSize);
    }
    std::memcpy(s.Input.get(), pages[i].Buffer, kPageSize);
    PutU32(s.Input.get() + kPageStampOffset, stamp);
    s.Done = false;
    index_[pages[i].Page] = i;
  }
  const std::size_t count = pages.size();
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) PackSlot(slots_[i]);
  };
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min<std::size_t>({hardware, kMaxThreads, count / kPagesPerThread + 1});
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had: the others and this one do the work
    }
  }
  work();
}

bool TGdfPagePacker::Find(std::uint32_t page, const std::uint8_t* buffer, TResult& out) const {
  const auto it = index_.find(page);
  if (it == index_.end()) return false;
  const TSlot& s = slots_[it->second];
  if (!s.Done || std::memcmp(s.Input.get(), buffer, kPageSize) != 0) return false;
  out = {s.Plain.get(), s.Packed.get(), s.PackedSize, s.Compacted};
  return true;
}

void TGdfPagePacker::Clear() {
  index_.clear();
  slots_.clear();
}
