#pragma once
// A filer is the access object of one store: it reads and writes byte
// ranges, allocates and frees space, keeps the root block and knows which
// page readers (transactions) are active on it. Filers are shared by every
// reader of a store (std::shared_ptr: the last user destroys it).

#include <cstdint>
#include <string>
#include <vector>

#include "database/store/file_format.h"
#include "database/store/gdf_exception.h"
#include "database/store/item_address.h"

class TGdfIndirectPageReader;

class TGdfFiler {
public:
  explicit TGdfFiler(std::string alias);
  virtual ~TGdfFiler() = default;
  TGdfFiler(const TGdfFiler&) = delete;
  TGdfFiler& operator=(const TGdfFiler&) = delete;

  virtual GdfRootBlock GetRootBlock() = 0;
  virtual void WriteRootBlock(const GdfRootBlock& root, bool continueTransaction) = 0;
  virtual void ReloadRootBlock() = 0;
  virtual void StartTransaction(TGdfIndirectPageReader* reader, GdfRootBlock& root);
  virtual void EndTransaction(TGdfIndirectPageReader* reader, const GdfRootBlock& root, bool continueTransaction);
  virtual std::uint64_t AllocateData(std::int32_t size) = 0;
  virtual void StateChanged(int flags);
  virtual void FreeData(const GdfItemAddress& key, std::int32_t size, std::uint32_t stamp, std::uint64_t pos) = 0;
  virtual void FreePage(std::uint32_t page) = 0;
  virtual void HeartBeat() = 0;
  virtual bool IsEmpty() = 0;
  virtual std::string GetHostAddress();
  virtual void ReadData(std::uint8_t* buffer, std::int32_t size, std::uint64_t pos) = 0;
  virtual void WriteData(const std::uint8_t* buffer, std::int32_t size, std::uint64_t pos) = 0;
  // Writers register on local files; the base has no writer to register.
  virtual void RegisterWriter(TGdfIndirectPageReader* reader);
  virtual void UnregisterWriter();
  // Free-list keys of the current and the pending header.
  virtual GdfItemAddress FreeListKey() const { return NilItemAddress; }
  virtual GdfItemAddress PendingKey() const { return NilItemAddress; }

  // Smallest and largest stamp of the active readers at or below stamp;
  // both 0 when there is none.
  void StampRange(std::uint32_t stamp, std::uint32_t& min, std::uint32_t& max);

  const std::string& Alias() const noexcept { return alias_; }
  bool Shadowed() const noexcept { return shadowed_; }
  std::uint32_t OldestStamp() const noexcept { return oldestStamp_; }
  std::size_t ReaderCount();
  TDbgCriticalSection& LockObject() noexcept { return lock_; }

protected:
  TDbgCriticalSection lock_;
  std::string alias_;
  std::vector<TGdfIndirectPageReader*> readers_;
  std::uint32_t oldestStamp_ = 0;
  bool shadowed_ = false;
};
