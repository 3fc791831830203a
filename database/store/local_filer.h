#pragma once
// The filer of a database file on disk. Free space of replaced page versions
// is kept in the writer storage's "$FREE_LIST" and handed out again only
// when no active reader and no committed root can still need it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "database/store/filer.h"
#include "database/store/free_list.h"
#include "database/store/free_space_items.h"
#include "database/store/store_hooks.h"

class TGdfLocalFiler : public TGdfFiler {
public:
  // Creates the file when it does not exist (also for readOnly). Raises
  // EGdfException (code 0) for a file that cannot be opened, is no database
  // file or has an unsupported version. A writable open takes the file's
  // write lock: a second writable opener fails with "Die Datei NAME wird
  // von einem anderen Programm geschrieben".
  TGdfLocalFiler(const std::string& fileName, bool readOnly, const std::string& alias);
  ~TGdfLocalFiler() override;

  GdfRootBlock GetRootBlock() override;
  void WriteRootBlock(const GdfRootBlock& root, bool continueTransaction) override;
  void ReloadRootBlock() override;
  void StartTransaction(TGdfIndirectPageReader* reader, GdfRootBlock& root) override;
  std::uint64_t AllocateData(std::int32_t size) override;
  void StateChanged(int flags) override;
  void FreeData(const GdfItemAddress& key, std::int32_t size, std::uint32_t stamp, std::uint64_t pos) override;
  void FreePage(std::uint32_t page) override;
  void HeartBeat() override;
  bool IsEmpty() override;
  void ReadData(std::uint8_t* buffer, std::int32_t size, std::uint64_t pos) override;
  void WriteData(const std::uint8_t* buffer, std::int32_t size, std::uint64_t pos) override;
  void RegisterWriter(TGdfIndirectPageReader* reader) override;
  void UnregisterWriter() override;
  // Free-list headers of readers that keep their changed pages here (the
  // shadow store): a new header outside the chain, and its space merged
  // into the current header at the end of the reader's transaction.
  GdfItemAddress NewReaderHeader(std::uint32_t stamp);
  void ReleaseReaderSpace(GdfItemAddress& key);
  GdfItemAddress FreeListKey() const override { return freeListKey_; }
  GdfItemAddress PendingKey() const override { return pendingKey_; }

  const std::string& FileName() const noexcept { return fileName_; }
  bool ReadOnly() const noexcept { return readOnly_; }
  std::uint64_t EndPos();
  GdfFileHeader Header();
  TGdfIndirectPageReader* Writer() const noexcept { return writer_; }
  // The relocation records of replays on this store, in the shadow storage
  // (nullptr for the shadow store itself and without a database system);
  // their objects there are created by the first call. They come from the
  // store's hooks (store_hooks.h).
  TGdfFixupObjects* Fixups();

protected:
  // The commit's durability barrier and its header write (overridable so
  // that tests can watch their order).
  virtual void Sync();
  virtual void WriteHeader();

private:
  static void CreateNewFile(const std::string& fileName);
  void RecycleFreeSpace();
  bool TakeFreeBlock(int cls, std::uint64_t& pos);
  bool LoadHeader(const GdfItemAddress& key, database::TFreeListHeader& header);
  void StoreHeader(const GdfItemAddress& key, const database::TFreeListHeader& header);
  bool LoadBlock(const GdfItemAddress& key, database::TFreeBlock& block);
  void StoreBlock(const GdfItemAddress& key, const database::TFreeBlock& block);
  void AppendClassLists(database::TFreeListHeader& into, const database::TFreeListHeader& from);

  // Reads copy from a read-only shared mapping of the file, in segments of
  // 1 GB mapped on first use (pwrite and the mapping share the page cache).
  // Only ranges below the file's known size are read there, so a mapping
  // never touches a page beyond the end of the file.
  static constexpr std::uint64_t kSegmentSize = std::uint64_t{1} << 30;
  // Below this size a file is read with pread: mapping and unmapping a
  // segment costs more than the copies a short-lived open saves.
  static constexpr std::uint64_t kMapMinimumFileSize = std::uint64_t{16} << 20;
  static constexpr std::size_t kMaxSegments = 2048;
  const std::uint8_t* Segment(std::size_t index);
  void UnmapSegments();

  std::string fileName_;
  bool readOnly_;
  int fd_ = -1;
  std::atomic<std::uint64_t> fileSize_{0};
  std::unique_ptr<std::atomic<const std::uint8_t*>[]> segments_;
  std::mutex segmentLock_;
  GdfFileHeader header_;
  GdfRootBlock rootCopy_;
  GdfItemAddress freeListKey_ = NilItemAddress;
  GdfItemAddress pendingKey_ = NilItemAddress;
  bool allocDirty_ = false;
  bool freesPending_ = false;
  TGdfIndirectPageReader* writer_ = nullptr;
  database::IGdfReaderStorage* writerStorage_ = nullptr;
  database::IGdfFreeList* freeList_ = nullptr;
  std::unique_ptr<database::IGdfFilerFixups> fixups_;
};
