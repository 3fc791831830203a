#pragma once
// Runs transactions on one store the way the transaction layer does: a
// storage over one page reader, Begin with a refresh when the store changed
// since the reader last looked, commit as flush-then-root, rollback as
// drop-then-reload.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/indirect_page_reader.h"
#include "database/local_filer.h"
#include "support/page_free_list.h"

namespace database_test {

class TStoreSession {
public:
  explicit TStoreSession(std::shared_ptr<TGdfFiler> filer);
  ~TStoreSession();

  void Start(bool readOnly);
  void Commit(bool retain = false);
  void Rollback();

  TGdfIndirectPageReader& Reader() { return *reader_; }
  TTestStorage& Storage() { return storage_; }

  // A new page filled by fill; returns its number.
  std::uint32_t NewPage(const std::vector<std::uint8_t>& content);
  void WritePage(std::uint32_t page, const std::vector<std::uint8_t>& content);
  // The page's 8192 bytes; empty when it has no stored version.
  std::vector<std::uint8_t> ReadPage(std::uint32_t page);

private:
  std::shared_ptr<TGdfFiler> filer_;
  TTestStorage storage_;
  std::unique_ptr<TGdfIndirectPageReader> reader_;
};

// Page contents: the first 24 bytes are the store's page header; the
// helpers fill the rest.
std::vector<std::uint8_t> PatternPage(std::uint32_t seed, bool compressible);
bool SamePayload(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

// A fresh folder under the system's temp folder, removed on destruction.
class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

private:
  std::filesystem::path path_;
};

}  // namespace database_test
