#pragma once
// A named unit of work over one or more stores. Each store is opened under
// its alias as a TGdfInTransStorage: the schema root of the store seen
// through one page reader. Starting gives every storage a consistent
// snapshot (and writable ones a new stamp), committing writes the root
// blocks, rolling back drops every changed page. Listeners registered on a
// storage hear about starts, commits, rollbacks, schema reloads, closed
// objects and lost connections; events go out after the transaction's lock
// is left.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/schema/storage.h"
#include "database/store/filer.h"
#include "database/store/indirect_page_reader.h"
#include "lists/hash_list.h"
#include "platform/datetime.h"

class TGdfTransaction;
class TGdfInTransStorage;

namespace database {
// Event codes delivered to the links of a storage.
constexpr int kEventStarted = 1;
constexpr int kEventCommitted = 2;
constexpr int kEventRollback = 3;
constexpr int kEventSchemaReload = 4;
constexpr int kEventRetained = 5;
constexpr int kEventObjectClosed = 6;
constexpr int kEventConnectionLost = 7;
}  // namespace database

using TGdfStorageEventCallback =
    std::function<void(void* data, TGdfInTransStorage* storage, TGdfPersistentObject* object, int event)>;

struct TGdfInTransStorageEventLink {
  const void* Owner = nullptr;
  TGdfStorageEventCallback Callback;
  void* Data = nullptr;
};

class TGdfInTransStorage : public TGdfStorage {
public:
  explicit TGdfInTransStorage(std::shared_ptr<TGdfFiler> filer);
  ~TGdfInTransStorage() override;

  virtual void Begin();
  virtual void CommitFlush();
  virtual void Flush();
  virtual void Rollback();

  void AddEventLink(const void* owner, TGdfStorageEventCallback callback, void* data);
  void RemoveEventLinks(const void* owner);
  void SendEvent(int event, TGdfPersistentObject* object = nullptr);

  // Keeps a running transaction's server connection alive; a failure rolls
  // the transaction back (retaining) and propagates.
  void HeartBeat();
  // The shadow store: one write transaction for the life of the process.
  void StartShadow();
  // True while a running transaction holds changes not yet committed.
  bool HasChanges();

  // Relocation records of a replay, kept by the filer of a local store in
  // the shadow storage (nothing for other stores): a reference field that
  // may point at a record inserted in the replayed transaction (data: the
  // 24 bytes of database::GdfReferenceFixup), and the address a record
  // logged at oldAddress was stored under.
  void RecordFixup(const std::uint8_t* data);
  void RecordRelocation(const GdfItemAddress& oldAddress, const GdfItemAddress& newAddress);

  // Storage hooks.
  void SchemaCreated() override;
  void NoteReferenceFixup(const TGdfReferenceFixup& info) override;
  void NoteRecordMoved(const GdfItemAddress& oldAddress, const GdfItemAddress& newAddress) override;
  void CloseObject(TGdfPersistentObject* obj) override;
  void Open(TGdfPageReader* reader) override;
  // A local store runs the text itself inside a running transaction; a
  // server store gets it as a definition stream between two transactions.
  void ExecuteDDL(const std::string& text) override;

  const std::shared_ptr<TGdfFiler>& Filer() const noexcept { return filer_; }
  TGdfIndirectPageReader* Reader() const noexcept { return reader_.get(); }
  TGdfTransaction* Transaction() const noexcept { return transaction_; }
  bool ReadOnlyStorage() const noexcept { return readOnly_; }
  std::uint32_t SchemaSeen() const noexcept { return schemaSeen_; }
  int PendingEvent() const noexcept { return pendingEvent_; }

  // Used by the transaction.
  void Attach(TGdfTransaction* transaction, bool readOnly);
  void SetPendingEvent(int event) noexcept { pendingEvent_ = event; }
  void DeliverPendingEvents();
  // While set, events are queued and delivered by DeliverPendingEvents.
  void SetDeferEvents(bool value) noexcept { deferEvents_ = value; }
  void QueueEvent(int event) { queuedEvents_.push_back(event); }
  // Drops the reader (without ending anything on the filer) and the filer.
  void ForgetFiler();

  TGdfIndirectPageReader& EnsureReader();

private:
  void CloseAllObjects();
  // Sends the update list's pages to the server when it holds entries
  // (stream "SUL"), then closes it.
  void StreamUpdateList();
  bool ServerStore() const { return filer_ && filer_->Shadowed(); }

  std::shared_ptr<TGdfFiler> filer_;
  std::unique_ptr<TGdfIndirectPageReader> reader_;
  TGdfTransaction* transaction_ = nullptr;
  bool readOnly_ = false;
  std::vector<TGdfInTransStorageEventLink> links_;
  int pendingEvent_ = 0;
  std::vector<int> queuedEvents_;
  std::uint32_t schemaSeen_ = 0;
  bool schemaKnown_ = false;
  bool opened_ = false;
  bool deferEvents_ = false;
  bool streamedUpdates_ = false;
};

class TGdfTransaction {
public:
  explicit TGdfTransaction(std::string name);
  ~TGdfTransaction();
  TGdfTransaction(const TGdfTransaction&) = delete;
  TGdfTransaction& operator=(const TGdfTransaction&) = delete;

  // The storage of an alias (or of a file under that alias), owned by the
  // transaction; started at once when the transaction runs.
  TGdfInTransStorage* OpenStorage(const std::string& alias, bool readOnly, const std::string& fileName = {});
  void Start(int event);
  void Commit(bool final);
  void Rollback(bool notify);
  void CommitRetaining();
  void RollbackRetaining();
  void SetActive(bool value);

  TGdfInTransStorage* FindStorage(const std::string& alias);
  int StorageCount() const { return static_cast<int>(storages_.size()); }
  TGdfInTransStorage* Storage(int i) const { return storages_[static_cast<std::size_t>(i)]; }
  bool HasChanges();
  void DetachStorage(TGdfInTransStorage* storage);

  const std::string& Name() const noexcept { return name_; }
  int State() const noexcept { return state_; }
  bool Active() const noexcept { return state_ == 2; }
  bool LocalOnly = false;
  TDateTime StartTime() const noexcept { return startTime_; }
  void SetRestartPending() noexcept { restartPending_ = true; }

private:
  void StartLocked(int event);
  void CommitLocked(bool final);
  void RollbackAll();
  void DeliverEvents();

  std::string name_;
  TDbgCriticalSection lock_;
  std::vector<TGdfInTransStorage*> storages_;
  std::vector<std::unique_ptr<TGdfInTransStorage>> owned_;
  THashList byAlias_;
  int state_ = 0;
  bool restartPending_ = false;
  TDateTime startTime_ = 0;
};
