#include "support/store_session.h"

#include <unistd.h>

#include <cstring>
#include <random>

using namespace database;

namespace database_test {

TStoreSession::TStoreSession(std::shared_ptr<TGdfFiler> filer)
    : filer_(std::move(filer)), reader_(std::make_unique<TGdfIndirectPageReader>(filer_)) {
  storage_.Attach(reader_.get());
}

TStoreSession::~TStoreSession() = default;

void TStoreSession::Start(bool readOnly) {
  const std::uint32_t seen = reader_->Root().Stamp;
  reader_->Begin(&storage_, nullptr, readOnly);
  if (seen != reader_->Root().Stamp) reader_->Refresh();
  try {
    reader_->BeginWrite();
  } catch (...) {
    reader_->Rollback();
    throw;
  }
}

void TStoreSession::Commit(bool retain) {
  try {
    if (reader_->Writing()) {
      reader_->Flush(kFlushCommit);
      reader_->Flush(kFlushCommit);
    } else {
      reader_->Flush(kFlushDropChanged);
    }
    reader_->EndTransaction(retain);
  } catch (...) {
    Rollback();
    throw;
  }
  if (retain) Start(false);
}

void TStoreSession::Rollback() {
  reader_->Flush(kFlushDropChanged);
  reader_->TrimNow();
  reader_->Rollback();
}

std::uint32_t TStoreSession::NewPage(const std::vector<std::uint8_t>& content) {
  std::uint32_t page = 0;
  std::uint8_t* buffer = reader_->NewPage(page);
  std::memcpy(buffer + 24, content.data() + 24, kPageSize - 24);
  return page;
}

void TStoreSession::WritePage(std::uint32_t page, const std::vector<std::uint8_t>& content) {
  std::uint8_t* buffer = reader_->GetPage(page, kLoad | kUpdate);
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
    PutU32(page.data() + 24, seed);
  } else {
    for (std::size_t i = 24; i < kPageSize; ++i) page[i] = static_cast<std::uint8_t>(rng());
  }
  return page;
}

bool SamePayload(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  return a.size() == kPageSize && b.size() == kPageSize && std::memcmp(a.data() + 24, b.data() + 24, kPageSize - 24) == 0;
}

TTempDir::TTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tvdb-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace database_test
