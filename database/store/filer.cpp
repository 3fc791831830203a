/*
 * Keeps the list of readers active on a store, in the order they started, and derives stamp limits
 * from their root blocks. StartTransaction and EndTransaction maintain the list under lock_, the
 * same lock a reader holds while BeginWrite changes its stamp.
 */
#include "database/store/filer.h"

#include <algorithm>

#include "database/store/indirect_page_reader.h"

TGdfFiler::TGdfFiler(std::string alias) : lock_("Filer " + alias), alias_(std::move(alias)) {}

void TGdfFiler::StartTransaction(TGdfIndirectPageReader* reader, GdfRootBlock&) {
  std::lock_guard guard(lock_);
  if (readers_.empty()) oldestStamp_ = 0;
  readers_.push_back(reader);
}

void TGdfFiler::EndTransaction(TGdfIndirectPageReader* reader, const GdfRootBlock&, bool) {
  std::lock_guard guard(lock_);
  const auto it = std::find(readers_.begin(), readers_.end(), reader);
  // A reader that is not in the list is no error; it just resets the oldest stamp.
  if (it == readers_.end()) {
    oldestStamp_ = 0;
    return;
  }
  std::size_t position = static_cast<std::size_t>(it - readers_.begin());
  readers_.erase(it);
  if (readers_.empty()) {
    oldestStamp_ = 0;
    return;
  }
  // After the erase, position names the reader that started next. When the last of three goes,
  // position 2 is clamped to 1.
  position = std::min(position, readers_.size() - 1);
  std::uint32_t oldest = readers_[0]->Root().Stamp;
  for (std::size_t i = 1; i <= position; ++i) oldest = std::min(oldest, readers_[i]->Root().Stamp);
  oldestStamp_ = oldest;
}

void TGdfFiler::StateChanged(int) {}
std::string TGdfFiler::GetHostAddress() { return "127.0.0.1"; }
void TGdfFiler::RegisterWriter(TGdfIndirectPageReader*) {}
void TGdfFiler::UnregisterWriter() {}

void TGdfFiler::StampRange(std::uint32_t stamp, std::uint32_t& min, std::uint32_t& max) {
  std::lock_guard guard(lock_);
  min = max = 0;
  // Tells "no match yet" from a matching reader whose stamp is 0. Readers at 5, 8 and 12 with
  // stamp 10 give min 5 and max 8.
  bool any = false;
  for (auto* reader : readers_) {
    const std::uint32_t s = reader->Root().Stamp;
    if (s > stamp) continue;
    if (!any || s < min) min = s;
    if (!any || s > max) max = s;
    any = true;
  }
}

std::size_t TGdfFiler::ReaderCount() {
  std::lock_guard guard(lock_);
  return readers_.size();
}
