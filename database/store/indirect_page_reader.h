#pragma once
// The page reader of one transaction on one store: maps logical pages to
// stored versions through the page table, reads and expands them, and
// writes every changed page to a new place (or over its own earlier version
// from the same transaction), compressed when that saves 512 bytes.

#include <cstdint>
#include <memory>

#include "database/store/file_format.h"
#include "database/store/filer.h"
#include "database/store/free_list.h"
#include "database/store/page_packer.h"
#include "database/store/page_reader.h"

class TGdfTransaction;
class TGdfLocalFiler;

namespace database {
// The process's shadow store, where readers of stores that accept no page
// writes keep their changed pages (provided by the database system through
// the store's hooks, store_hooks.h; nullptr without one).
std::shared_ptr<TGdfLocalFiler> ShadowStoreFiler();
}  // namespace database

// Parameter of the shared page operation.
struct GdfPageRequest {
  enum TOp { opRead = 0, opWrite = 1, opFree = 2, opStamp = 3 };
  std::uint32_t Page = database::kNoPage;
  int Op = opRead;
  std::uint8_t* Buffer = nullptr;
  int Kind = database::kDataPage;
  std::uint64_t Pos = 0;
  std::uint32_t StoredLength = 0;
  std::uint32_t Flags = 0;
  const std::uint8_t* Source = nullptr;
  std::uint32_t Stamp = 0;
};

class TGdfIndirectPageReader : public TGdfPageReader {
public:
  explicit TGdfIndirectPageReader(std::shared_ptr<TGdfFiler> filer);
  ~TGdfIndirectPageReader() override;

  // Starts a transaction: Root := the store's current root.
  void Begin(database::IGdfReaderStorage* storage, TGdfTransaction* transaction, bool readOnly);
  // Makes the starting transaction a writing one (nothing when read-only).
  void BeginWrite();
  // Commits a writing transaction (the changed pages must have been
  // flushed) and ends it; with continueTransaction the writer stays
  // registered for the transaction that starts again at once.
  void EndTransaction(bool continueTransaction);
  void Rollback();

  void ReadPage(std::uint32_t page, std::uint8_t* buffer) override;
  void WritePage(std::uint32_t page, std::uint8_t* buffer) override;
  std::uint8_t* NewPage(std::uint32_t& page) override;
  std::uint32_t GetStamp() override;
  bool IsEmpty() override;
  std::uint32_t RootPage() override;
  void Flush(int flags) override;
  void FreePage(std::uint32_t page) override;
  void Refresh() override;
  std::uint32_t PageStamp(std::uint32_t page);

  const GdfRootBlock& Root() const noexcept { return root_; }
  TGdfFiler& Filer() const noexcept { return *filer_; }
  database::IGdfReaderStorage* Storage() const noexcept { return storage_; }
  TGdfTransaction* Transaction() const noexcept { return transaction_; }
  bool Writing() const noexcept { return writing_; }
  bool Active() const noexcept { return active_; }
  bool Shadowed() const noexcept { return shadowed_; }
  const GdfItemAddress& ShadowKey(int i) const noexcept { return shadowKeys_[i]; }

protected:
  // A writer of a local store keeps the changed pages its cache lets go of
  // aside until the commit compresses and writes them.
  bool SpillsChangedPages() const override;
  std::string SpillFolder() const override;
  // A writer packs the pages of a commit ahead, on several threads, one
  // window while the one before is written.
  bool PreparesWrites() const override;
  void PrepareWrites(const std::vector<TGdfPagePacker::TInput>& pages) override;
  void EndPreparedWrites() override;

private:
  void PageOperation(GdfPageRequest& request);
  GdfPageEntry LoadEntry(std::uint32_t page, int kind, const database::TEntryLocation& loc, bool& tableMissing);
  void StoreEntry(const database::TEntryLocation& loc, const GdfPageEntry& entry);
  void FreeVersion(const GdfPageEntry& entry);
  void DropRolledBackPages();
  [[noreturn]] void RaiseReadOnly();
  TGdfLocalFiler& Shadow();
  void ReleaseShadowSpace();

  std::shared_ptr<TGdfFiler> filer_;
  bool shadowed_;
  GdfRootBlock root_;
  database::IGdfReaderStorage* storage_ = nullptr;
  TGdfTransaction* transaction_ = nullptr;
  bool starting_ = false;
  bool writing_ = false;
  bool active_ = false;
  std::unique_ptr<std::uint8_t[]> work_;
  std::unique_ptr<TGdfPagePacker> packer_;  // from the first commit that packs ahead on
  // Shadowed readers: the shadow store and the reader's own free-list
  // headers there (the second one collects every block it allocated).
  std::shared_ptr<TGdfLocalFiler> shadow_;
  GdfItemAddress shadowKeys_[2] = {NilItemAddress, NilItemAddress};
};
