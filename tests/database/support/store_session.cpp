/*
 * Keeps one page reader and one storage together over a shared filer and carries them from one
 * transaction to the next. Start has to come first: it begins the reader's transaction and opens
 * the storage on it, after which the page helpers work either on the reader's buffers or through a
 * page list in the storage. Commit and Rollback end that transaction. The helpers that write copy
 * from byte 24 on, so the content passed in must be a full kPageSize long even though its first 24
 * bytes are ignored.
 */
#include "tests/database/support/store_session.h"

#include <cstring>
#include <random>

using namespace database;

namespace database_test {

TStoreSession::TStoreSession(std::shared_ptr<TGdfFiler> filer, std::unique_ptr<TGdfStorage> storage)
    : filer_(std::move(filer)),
      reader_(std::make_unique<TGdfIndirectPageReader>(filer_)),
      storage_(storage ? std::move(storage) : std::make_unique<TGdfStorage>()) {}

TStoreSession::~TStoreSession() {
  // The storage lets go of the reader, the reader ends (and unregisters
  // from the filer, which still holds the storage's free list), then the
  // storage goes.
  storage_->DetachReader();
  reader_.reset();
  storage_.reset();
}

void TStoreSession::Start(bool readOnly) {
  // Taken before Begin; read afterwards, it would be compared with itself and Refresh would never
  // run.
  const std::uint32_t seen = reader_->Root().Stamp;
  reader_->Begin(storage_.get(), nullptr, readOnly);
  if (seen != reader_->Root().Stamp) reader_->Refresh();
  try {
    storage_->Open(reader_.get());
    reader_->BeginWrite();
  } catch (...) {
    reader_->Rollback();
    throw;
  }
}

void TStoreSession::Commit(bool retain) {
  try {
    if (reader_->Writing()) {
      // Writing pages changes the free list, whose header is then stored
      // again: repeat until a round leaves nothing behind.
      for (int round = 0; round < 8; ++round) {
        // Storing the schema comes before the flush because it changes pages that the flush then
        // writes. At least two rounds run, and at most eight.
        storage_->StoreSchemaChanges();
        reader_->Flush(kFlushCommit);
        if (round >= 1 && !storage_->HasDirtyHeaders() && reader_->DirtyPageCount() == 0) break;
      }
    } else {
      reader_->Flush(kFlushDropChanged);
    }
    reader_->EndTransaction(retain);
  } catch (...) {
    Rollback();
    throw;
  }
  // Outside the try block, so a failing Start does not roll back the transaction that has just
  // ended.
  if (retain) Start(false);
}

void TStoreSession::Rollback() {
  reader_->Flush(kFlushDropChanged);
  reader_->TrimNow();
  reader_->Rollback();
}

TGdfPageList& TStoreSession::TestPages() {
  auto* list = dynamic_cast<TGdfPageList*>(storage_->ChildByName("TestPages"));
  if (!list) list = static_cast<TGdfPageList*>(storage_->DefineObject("TGdfPageList", "TestPages", true));
  return *list;
}

std::uint32_t TStoreSession::NewPage(const std::vector<std::uint8_t>& content) {
  TGdfPageList& list = TestPages();
  // Goes in as the current last page and comes back from AppendPageAfter as the new page's number.
  std::uint32_t page = list.LastPg();
  std::uint8_t* buffer = list.AppendPageAfter(page);
  std::memcpy(buffer + 24, content.data() + 24, kPageSize - 24);
  return page;
}

std::vector<std::uint32_t> TStoreSession::ListPages() {
  std::vector<std::uint32_t> pages;
  TGdfPageList& list = TestPages();
  std::uint32_t page;
  for (std::uint8_t* p = list.FirstPage(page); p; p = list.NextPage(page)) pages.push_back(page);
  return pages;
}

void TStoreSession::WritePage(std::uint32_t page, const std::vector<std::uint8_t>& content) {
  std::uint8_t* buffer = reader_->GetPage(page, kLoad | kUpdate);
  // Without a stored version there is nothing to load, so the buffer is asked for without kLoad.
  if (!buffer) buffer = reader_->GetPage(page, kUpdate);
  std::memcpy(buffer + 24, content.data() + 24, kPageSize - 24);
}

std::vector<std::uint8_t> TStoreSession::ReadPage(std::uint32_t page) {
  const std::uint8_t* buffer = reader_->GetPage(page, kLoad);
  if (!buffer) return {};
  return std::vector<std::uint8_t>(buffer, buffer + kPageSize);
}

std::vector<std::uint8_t> PatternPage(std::uint32_t seed, bool compressible) {
  std::vector<std::uint8_t> page(kPageSize, 0);
  std::mt19937 rng(seed * 2654435761u + 17);
  if (compressible) {
    // Text-like records: few distinct bytes, repeated runs.
    for (std::size_t i = 24; i < kPageSize; ++i) page[i] = static_cast<std::uint8_t>('a' + (rng() % 4));
    // Pages with different seeds thus differ whatever the generator drew.
    PutU32(page.data() + 24, seed);
  } else {
    for (std::size_t i = 24; i < kPageSize; ++i) page[i] = static_cast<std::uint8_t>(rng());
  }
  return page;
}

// The size checks come first, so the empty result of ReadPage counts as different and memcmp stays
// within both buffers.
bool SamePayload(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  return a.size() == kPageSize && b.size() == kPageSize && std::memcmp(a.data() + 24, b.data() + 24, kPageSize - 24) == 0;
}

}  // namespace database_test
