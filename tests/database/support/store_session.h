#pragma once
// Runs transactions on one store the way the transaction layer does: a
// storage over one page reader, Begin with a refresh when the store changed
// since the reader last looked, the storage opened on the reader (a new store
// gets its built-in lists, "$FREE_LIST" among them), commit as store the
// schema and flush until nothing is left, then the root; rollback as
// drop-then-reload. Test pages live in the page list "TestPages".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/schema/storage.h"
#include "database/store/indirect_page_reader.h"
#include "database/store/local_filer.h"
#include "tests/database/support/temp_dir.h"

namespace database_test {

class TStoreSession {
public:
  explicit TStoreSession(std::shared_ptr<TGdfFiler> filer, std::unique_ptr<TGdfStorage> storage = nullptr);
  ~TStoreSession();

  void Start(bool readOnly);
  void Commit(bool retain = false);
  void Rollback();

  TGdfIndirectPageReader& Reader() { return *reader_; }
  TGdfStorage& Storage() { return *storage_; }

  // A new page of the list "TestPages" with content's bytes from 24 on;
  // returns its number.
  std::uint32_t NewPage(const std::vector<std::uint8_t>& content);
  void WritePage(std::uint32_t page, const std::vector<std::uint8_t>& content);
  // The page's 8192 bytes; empty when it has no stored version.
  std::vector<std::uint8_t> ReadPage(std::uint32_t page);
  // The pages of "TestPages" in chain order.
  std::vector<std::uint32_t> ListPages();
  // The test list (defined on first use).
  TGdfPageList& TestPages();

private:
  std::shared_ptr<TGdfFiler> filer_;
  std::unique_ptr<TGdfIndirectPageReader> reader_;
  std::unique_ptr<TGdfStorage> storage_;
};

// Page contents: the first 24 bytes are the store's page header; the
// helpers fill the rest.
std::vector<std::uint8_t> PatternPage(std::uint32_t seed, bool compressible);
bool SamePayload(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace database_test
