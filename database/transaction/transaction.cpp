#include "database/transaction/transaction.h"

#include <exception>
#include <mutex>

#include "database/schema/page_list.h"
#include "database/store/local_filer.h"
#include "database/store/socket_error.h"
#include "database/store/tcp_filer.h"
#include "database/table/item_class.h"
#include "database/table/update_list.h"
#include "database/transaction/fixup_objects.h"
#include "database/transaction/gdf_system.h"

using namespace database;

// ---------------------------------------------------------------------------
// TGdfInTransStorage

TGdfInTransStorage::TGdfInTransStorage(std::shared_ptr<TGdfFiler> filer) : filer_(std::move(filer)) {
  SetInTransaction(true);
}

TGdfInTransStorage::~TGdfInTransStorage() {
  deferEvents_ = false;
  try {
    SendEvent(kEventObjectClosed);
  } catch (...) {
    // Being freed: a listener that fails cannot be answered any more.
  }
  links_.clear();
  // Objects and the schema let go of the reader before it ends.
  try {
    CloseAllObjects();
  } catch (...) {
    // Being freed: uncommitted changes are never written, so closing
    // loses nothing that a commit had kept.
  }
  DetachReader();
  reader_.reset();
  // What the base parts free from here on closes as a plain storage's.
  SetInTransaction(false);
}

TGdfIndirectPageReader& TGdfInTransStorage::EnsureReader() {
  if (!reader_) reader_ = std::make_unique<TGdfIndirectPageReader>(filer_);
  return *reader_;
}

void TGdfInTransStorage::Attach(TGdfTransaction* transaction, bool readOnly) {
  transaction_ = transaction;
  readOnly_ = readOnly;
}

void TGdfInTransStorage::AddEventLink(const void* owner, TGdfStorageEventCallback callback, void* data) {
  if (!callback) return;
  links_.push_back({owner, std::move(callback), data});
}

void TGdfInTransStorage::RemoveEventLinks(const void* owner) {
  std::erase_if(links_, [owner](const TGdfInTransStorageEventLink& l) { return l.Owner == owner; });
}

void TGdfInTransStorage::SendEvent(int event, TGdfPersistentObject* object) {
  if (deferEvents_) {
    queuedEvents_.push_back(event);
    return;
  }
  // A listener may remove links while it is called.
  const std::vector<TGdfInTransStorageEventLink> links = links_;
  for (const auto& l : links) l.Callback(l.Data, this, object, event);
}

void TGdfInTransStorage::DeliverPendingEvents() {
  deferEvents_ = false;
  std::vector<int> events = std::move(queuedEvents_);
  queuedEvents_.clear();
  if (pendingEvent_ != 0) events.push_back(pendingEvent_);
  pendingEvent_ = 0;
  for (int e : events) SendEvent(e);
}

void TGdfInTransStorage::CloseAllObjects() {
  for (TGdfPersistentObject* obj : OpenedObjects()) Forget(obj);
}

void TGdfInTransStorage::CloseObject(TGdfPersistentObject* obj) {
  TGdfStorage::CloseObject(obj);
  // Listeners hear about the objects opened on the storage, not about the
  // parts those objects free with them.
  if (obj && !obj->IsTemplate() && (obj->Parent() == this || obj->Parent() == nullptr)) SendEvent(kEventObjectClosed, deferEvents_ ? nullptr : obj);
}

void TGdfInTransStorage::SchemaCreated() {
  TGdfStorage::SchemaCreated();
  if (transaction_) transaction_->SetRestartPending();
}

void TGdfInTransStorage::RecordFixup(const std::uint8_t* data) {
  auto* local = dynamic_cast<TGdfLocalFiler*>(filer_.get());
  if (local && local->Fixups()) local->Fixups()->RecordFixup(data);
}

void TGdfInTransStorage::RecordRelocation(const GdfItemAddress& oldAddress, const GdfItemAddress& newAddress) {
  auto* local = dynamic_cast<TGdfLocalFiler*>(filer_.get());
  if (local && local->Fixups()) local->Fixups()->RecordRelocation(oldAddress, newAddress);
}

void TGdfInTransStorage::NoteReferenceFixup(const TGdfReferenceFixup& info) {
  GdfReferenceFixup f;
  f.Record = info.Record;
  f.Referenced = info.Referenced;
  f.ItemClass = info.ItemClass ? info.ItemClass->OwnAddress() : NilItemAddress;
  f.FieldIndex = static_cast<std::uint16_t>(info.FieldIndex);
  std::uint8_t data[kFixupDataSize];
  f.Store(data);
  RecordFixup(data);
}

void TGdfInTransStorage::NoteRecordMoved(const GdfItemAddress& oldAddress, const GdfItemAddress& newAddress) {
  RecordRelocation(oldAddress, newAddress);
}

void TGdfInTransStorage::ExecuteDDL(const std::string& text) {
  auto* tcp = dynamic_cast<TGdfTCPFiler*>(filer_.get());
  // Statements run inside a definition (nested runs) and the built-in
  // objects of a store being opened stay local.
  const bool starting = transaction_ && transaction_->State() == 1;
  if (!tcp || !opened_ || DDLDepth() > 0 || starting) {
    if (!tcp && transaction_ && transaction_->State() == 0) transaction_->SetActive(true);
    TGdfStorage::ExecuteDDL(text);
    return;
  }
  const bool wasActive = transaction_ && transaction_->Active();
  if (wasActive) transaction_->SetActive(false);
  std::string stream = text;
  stream.push_back('\0');
  try {
    tcp->StreamStream("DDL", stream);
  } catch (...) {
    if (wasActive) {
      try {
        transaction_->SetActive(true);
      } catch (...) {
        // The statement's failure is what is raised (below).
      }
    }
    throw;
  }
  if (wasActive) transaction_->SetActive(true);
}

void TGdfInTransStorage::Open(TGdfPageReader* reader) {
  TGdfStorage::Open(reader);
  opened_ = true;
}

void TGdfInTransStorage::StartShadow() {
  TGdfIndirectPageReader& reader = EnsureReader();
  // The shadow filer keeps its free list in this storage and locks this
  // reader under its own lock: the start takes the two in the same order.
  std::lock_guard filerGuard(reader.Filer().LockObject());
  reader.Begin(this, nullptr, false);
  try {
    Open(&reader);
    reader.BeginWrite();
  } catch (...) {
    reader.Rollback();
    throw;
  }
  schemaSeen_ = Hdr()->SchemaTAN();
  schemaKnown_ = true;
}

void TGdfInTransStorage::Begin() {
  TGdfIndirectPageReader& reader = EnsureReader();
  const std::uint32_t stamp0 = reader.Root().Stamp;
  reader.Begin(this, transaction_, readOnly_);
  const bool changed = stamp0 != reader.Root().Stamp;
  if (!opened_) {
    Open(&reader);
  } else {
    bool stale = !schemaKnown_;
    if (changed) {
      reader.Refresh();
      // The storage's own header first: objects of a changed schema may
      // sit at addresses that now hold other headers, so they are read
      // again only when the schema is still the one this storage holds.
      try {
        if (!stale) {
          LoadHeader();
          Header()->Dirty = false;
          stale = Hdr()->SchemaTAN() != schemaSeen_;
        }
        if (!stale) ReloadAll(true);
      } catch (const EGdfException&) {
        stale = true;  // the old schema's objects are gone: reload it whole
      }
    }
    if (stale || Hdr()->SchemaTAN() != schemaSeen_) {
      SendEvent(kEventSchemaReload);
      CloseAllObjects();
      Open(&reader);
      pendingEvent_ = kEventStarted;
    }
  }
  schemaSeen_ = Hdr()->SchemaTAN();
  schemaKnown_ = true;
  reader.BeginWrite();
  streamedUpdates_ = false;
  // A writable view of a server store logs its record changes.
  SetUpdateList(ServerStore() && !readOnly_ ? dynamic_cast<TGdfDataListBase*>(ChildByName("$UPDATE_LIST")) : nullptr);
}

void TGdfInTransStorage::StreamUpdateList() {
  TGdfDataListBase* list = UpdateList();
  if (!list) return;
  auto* tcp = dynamic_cast<TGdfTCPFiler*>(filer_.get());
  if (tcp && list->Count() > 0) {
    // Copies: the stream must not hold cache pages while it waits on the net.
    std::vector<std::vector<std::uint8_t>> pages;
    {
      TPageReaderLock lock(reader_.get());
      std::uint32_t no = kNoPage;
      for (std::uint8_t* p = list->FirstPage(no); p; p = list->NextPage(no)) pages.emplace_back(p, p + kPageSize);
    }
    std::vector<const std::uint8_t*> raw;
    for (const auto& p : pages) raw.push_back(p.data());
    streamedUpdates_ = true;
    tcp->StreamPages("SUL", raw);
  }
  SetUpdateList(nullptr);
}

void TGdfInTransStorage::CommitFlush() {
  if (!reader_) return;
  // Logged changes that cancelled out (an insert deleted again) leave the
  // list touched but empty: nothing to send and nothing lost.
  const bool logged = UpdateList() && UpdateList()->Header()->Dirty;
  StreamUpdateList();
  if (ServerStore() && reader_->Writing() && !streamedUpdates_ && !logged && HasChanges()) {
    // Changes that are no logged record updates (raw list items) have no
    // way to a server store: refuse rather than lose them quietly.
    throw EGdfException("not implemented", kCodeOrdinary);
  }
  if (ServerStore() || readOnly_ || !reader_->Writing()) {
    reader_->Flush(kFlushDropChanged);
    return;
  }
  // Writing pages changes the free-space list, whose pages and headers are
  // then written again: repeat until a round leaves nothing behind.
  for (int round = 0; round < 16; ++round) {
    StoreSchemaChanges();
    reader_->Flush(kFlushCommit);
    if (round >= 1 && !HasDirtyHeaders() && reader_->DirtyPageCount() == 0) break;
  }
  // A schema changed by this transaction is the one this storage holds.
  schemaSeen_ = Hdr()->SchemaTAN();
}

void TGdfInTransStorage::Flush() {
  if (!reader_) return;
  StreamUpdateList();
  if (ServerStore()) {
    reader_->Flush(kFlushDropAll);
    return;
  }
  if (!readOnly_ && reader_->Writing()) StoreSchemaChanges();
  reader_->Flush(kFlushCommit);
}

void TGdfInTransStorage::Rollback() {
  SetUpdateList(nullptr);
  if (!reader_) return;
  reader_->Flush(kFlushDropChanged);
  reader_->TrimNow();
  // Schema changes of the rolled-back transaction live on only in memory.
  if (opened_ && Hdr()->SchemaTAN() != schemaSeen_) schemaKnown_ = false;
  if (reader_->Writing() && opened_ && reader_->GetStamp() == Hdr()->SchemaTAN()) schemaKnown_ = false;
  if (reader_->Active()) reader_->Rollback();
}

void TGdfInTransStorage::HeartBeat() {
  if (!transaction_ || !transaction_->Active()) return;
  try {
    filer_->HeartBeat();
  } catch (...) {
    transaction_->RollbackRetaining();
    throw;
  }
}

bool TGdfInTransStorage::HasChanges() {
  if (!reader_ || !reader_->Active() || !reader_->Writing()) return false;
  // The free list takes back the space of earlier transactions as a writer
  // starts: bookkeeping, not a change of this transaction's records.
  const TGdfPersistentObject* freeList = ChildByName("$FREE_LIST");
  std::vector<const TGdfPersistentObject*> stack{this};
  while (!stack.empty()) {
    const TGdfPersistentObject* o = stack.back();
    stack.pop_back();
    if (o != freeList && o->Header()->Dirty) return true;
    for (int i = 0; i < o->ObjectsCount(); ++i) stack.push_back(o->PeekChild(i));
  }
  if (!freeList) return reader_->DirtyPageCount() > 0;
  // Pages the cache kept aside are the transaction's own changes.
  if (reader_->SpilledPageCount() > 0) return true;
  // Pages of a list carry the owner's address; only the free list's own
  // pages are bookkeeping.
  const GdfItemAddress bookkeeping = freeList->OwnAddress();
  bool changed = false;
  reader_->VisitDirtyPages(0, [&](TGdfPageReader*, TGdfCacheBlock* block, int) {
    const std::uint8_t* p = block->Buffer;
    if (!p || !(GdfItemAddress::Load(p + database::kListOwner) == bookkeeping)) changed = true;
  });
  return changed;
}

void TGdfInTransStorage::ForgetFiler() {
  try {
    CloseAllObjects();
  } catch (...) {
    // The filer is gone: its objects are dropped with it, unwritten changes
    // included, as a rollback would.
  }
  DetachReader();
  reader_.reset();
  opened_ = false;
  schemaKnown_ = false;
  filer_.reset();
}

// ---------------------------------------------------------------------------
// TGdfTransaction

TGdfTransaction::TGdfTransaction(std::string name)
    : name_(std::move(name)), lock_("TA " + name_), byAlias_(CaseInsensitiveTraits(), 101) {}

TGdfTransaction::~TGdfTransaction() {
  if (state_ != 0) {
    try {
      Rollback(false);
    } catch (...) {
      // Being freed: what was not committed is never written.
    }
  }
  if (SystemExists()) GetSystem().ForgetTransaction(this);
  byAlias_.Clear();
  storages_.clear();
  // Newest first: a later storage may use objects of an earlier one.
  while (!owned_.empty()) owned_.pop_back();
}

TGdfInTransStorage* TGdfTransaction::FindStorage(const std::string& alias) {
  std::lock_guard guard(lock_);
  return static_cast<TGdfInTransStorage*>(byAlias_.GetData(alias));
}

TGdfInTransStorage* TGdfTransaction::OpenStorage(const std::string& alias, bool readOnly, const std::string& fileName) {
  {
    std::lock_guard guard(lock_);
    if (byAlias_.Exists(alias)) throw EGdfException("Duplicate Alias: %s in Transaction", kCodeOrdinary, alias.c_str());
  }
  TGdfSystem& system = GetSystem();
  std::shared_ptr<TGdfFiler> filer = !fileName.empty()
                                         ? system.OpenFileFiler(fileName, alias, readOnly)
                                         : system.OpenFiler(alias, system.ServerPresent() && !LocalOnly, readOnly);
  if (!filer) throw EGdfException("Cannot open Alias: %s", kCodeOrdinary, alias.c_str());
  auto owned = std::make_unique<TGdfInTransStorage>(std::move(filer));
  TGdfInTransStorage* storage = owned.get();
  std::exception_ptr error;
  {
    std::lock_guard guard(lock_);
    if (byAlias_.Exists(alias)) throw EGdfException("Duplicate Alias: %s in Transaction", kCodeOrdinary, alias.c_str());
    owned_.push_back(std::move(owned));
    storages_.push_back(storage);
    byAlias_.Add(alias, storage);
    storage->Attach(this, readOnly);
    if (state_ == 2) {
      state_ = 1;
      storage->SetDeferEvents(true);
      storage->SetPendingEvent(kEventStarted);
      try {
        storage->Begin();
      } catch (...) {
        error = std::current_exception();
        try {
          storage->Rollback();
        } catch (...) {
          // The begin's failure is kept (error) and raised below.
        }
      }
      state_ = 2;
    }
  }
  if (error) {
    const bool lost = [&] {
      try {
        std::rethrow_exception(error);
      } catch (const EGdfSocketError&) {
        return true;
      } catch (...) {
        return false;
      }
    }();
    if (lost) {
      storage->SetPendingEvent(0);
      storage->QueueEvent(kEventConnectionLost);
      system.RemoveFiler(storage->Filer().get());
    } else {
      storage->SetPendingEvent(0);
    }
    storage->DeliverPendingEvents();
    DetachStorage(storage);
    std::rethrow_exception(error);
  }
  storage->DeliverPendingEvents();
  return storage;
}

void TGdfTransaction::DetachStorage(TGdfInTransStorage* storage) {
  std::unique_ptr<TGdfInTransStorage> gone;
  {
    std::lock_guard guard(lock_);
    byAlias_.RemoveData(storage);
    std::erase(storages_, storage);
    for (auto it = owned_.begin(); it != owned_.end(); ++it) {
      if (it->get() == storage) {
        gone = std::move(*it);
        owned_.erase(it);
        break;
      }
    }
  }
  // Freed outside the lock: its destruction sends event 6.
}

void TGdfTransaction::StartLocked(int event) {
  if (state_ != 0) throw EGdfException("Transaction already running", kCodeOrdinary);
  restartPending_ = false;
  state_ = 1;
  for (TGdfInTransStorage* s : storages_) {
    s->SetDeferEvents(true);
    s->SetPendingEvent(event);
    s->Begin();
  }
  state_ = 2;
  if (restartPending_) {
    // The start itself changed a schema (a new store got its built-in
    // lists): make that permanent and start again on the stored state.
    restartPending_ = false;
    CommitLocked(true);
    StartLocked(kEventStarted);
  }
}

void TGdfTransaction::CommitLocked(bool final) {
  if (state_ != 2) throw EGdfException("No Transaction running", kCodeOrdinary);
  for (TGdfInTransStorage* s : storages_) s->SetDeferEvents(true);
  for (TGdfInTransStorage* s : storages_) s->CommitFlush();
  for (TGdfInTransStorage* s : storages_)
    if (s->Reader() && s->Reader()->Active()) s->Reader()->EndTransaction(!final);
  state_ = 0;
  if (final)
    for (TGdfInTransStorage* s : storages_) s->QueueEvent(kEventCommitted);
}

void TGdfTransaction::RollbackAll() {
  for (TGdfInTransStorage* s : storages_) {
    try {
      s->Rollback();
    } catch (...) {
      // Every storage must end; the first error is the one reported.
    }
  }
  state_ = 0;
}

void TGdfTransaction::DeliverEvents() {
  std::vector<TGdfInTransStorage*> storages;
  {
    std::lock_guard guard(lock_);
    storages = storages_;
  }
  for (TGdfInTransStorage* s : storages) s->DeliverPendingEvents();
}

namespace {

bool IsSocketError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const EGdfSocketError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// A failed start or commit: everything rolls back (listeners hear event 3);
// a storage whose server connection broke hears event 7, its filer is
// forgotten and the storage detached, so that the next open connects anew.
// Called under the lock; returns the storages to drop after it.
static std::vector<TGdfInTransStorage*> FailAll(std::vector<TGdfInTransStorage*>& storages, TGdfInTransStorage* failing,
                                                bool lost) {
  for (TGdfInTransStorage* s : storages) {
    s->SetPendingEvent(0);
    s->QueueEvent(kEventRollback);
  }
  std::vector<TGdfInTransStorage*> dropped;
  if (lost && failing) {
    failing->QueueEvent(kEventConnectionLost);
    dropped.push_back(failing);
  }
  return dropped;
}

void TGdfTransaction::Start(int event) {
  std::exception_ptr error;
  std::vector<TGdfInTransStorage*> dropped;
  {
    std::lock_guard guard(lock_);
    if (state_ != 0) throw EGdfException("Transaction already running", kCodeOrdinary);
    std::size_t done = 0;
    try {
      restartPending_ = false;
      state_ = 1;
      for (TGdfInTransStorage* s : storages_) {
        s->SetDeferEvents(true);
        s->SetPendingEvent(event);
      }
      for (; done < storages_.size(); ++done) storages_[done]->Begin();
      state_ = 2;
      if (restartPending_) {
        restartPending_ = false;
        CommitLocked(true);
        done = 0;
        StartLocked(kEventStarted);
      }
    } catch (...) {
      error = std::current_exception();
      TGdfInTransStorage* failing = done < storages_.size() ? storages_[done] : nullptr;
      dropped = FailAll(storages_, failing, IsSocketError(error));
      RollbackAll();
      for (TGdfInTransStorage* s : dropped)
        if (SystemExists()) GetSystem().RemoveFiler(s->Filer().get());
    }
  }
  startTime_ = Now();
  DeliverEvents();
  for (TGdfInTransStorage* s : dropped) DetachStorage(s);
  if (error) std::rethrow_exception(error);
}

void TGdfTransaction::Commit(bool final) {
  std::exception_ptr error;
  std::vector<TGdfInTransStorage*> dropped;
  {
    std::lock_guard guard(lock_);
    if (state_ != 2) throw EGdfException("No Transaction running", kCodeOrdinary);
    TGdfInTransStorage* current = nullptr;
    try {
      for (TGdfInTransStorage* s : storages_) s->SetDeferEvents(true);
      for (TGdfInTransStorage* s : storages_) {
        current = s;
        s->CommitFlush();
      }
      for (TGdfInTransStorage* s : storages_) {
        current = s;
        if (s->Reader() && s->Reader()->Active()) s->Reader()->EndTransaction(!final);
      }
      state_ = 0;
      if (final)
        for (TGdfInTransStorage* s : storages_) s->QueueEvent(kEventCommitted);
    } catch (...) {
      error = std::current_exception();
      dropped = FailAll(storages_, current, IsSocketError(error));
      RollbackAll();
      for (TGdfInTransStorage* s : dropped)
        if (SystemExists()) GetSystem().RemoveFiler(s->Filer().get());
    }
  }
  DeliverEvents();
  for (TGdfInTransStorage* s : dropped) DetachStorage(s);
  if (error) std::rethrow_exception(error);
}

void TGdfTransaction::Rollback(bool notify) {
  if (notify) {
    std::vector<TGdfInTransStorage*> storages;
    {
      std::lock_guard guard(lock_);
      storages = storages_;
    }
    for (TGdfInTransStorage* s : storages) s->SendEvent(kEventRollback);
  }
  std::exception_ptr error;
  {
    std::lock_guard guard(lock_);
    for (TGdfInTransStorage* s : storages_) s->SetDeferEvents(true);
    for (TGdfInTransStorage* s : storages_) {
      try {
        s->Rollback();
      } catch (...) {
        if (!error) error = std::current_exception();
      }
    }
    state_ = 0;
  }
  DeliverEvents();
  if (error) std::rethrow_exception(error);
}

void TGdfTransaction::CommitRetaining() {
  if (!Active()) return;
  Commit(false);
  Start(kEventRetained);
}

void TGdfTransaction::RollbackRetaining() {
  if (!Active()) return;
  Rollback(false);
  Start(kEventRetained);
}

void TGdfTransaction::SetActive(bool value) {
  if (value == Active()) return;
  if (!value) {
    Commit(true);
  } else if (state_ != 1) {
    Start(kEventStarted);
  }
}

bool TGdfTransaction::HasChanges() {
  std::lock_guard guard(lock_);
  for (TGdfInTransStorage* s : storages_)
    if (s->HasChanges()) return true;
  return false;
}
