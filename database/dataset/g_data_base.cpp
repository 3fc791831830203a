/*
 * Connects a component to one object database through the storage transaction of its
 * TGTransaction. DoConnect finds or opens the storage under databaseName_, keeps a raw pointer to
 * it and a weak pointer to its filer, and links HandleStorageEvent, which passes storage events on
 * to the registered data sets. Storage() checks that raw pointer against the system and the
 * transaction before handing it out, so methods that need the storage ask it first. DoDisconnect
 * closes the data sets, detaches the storage and then lets the system close the alias when nobody
 * else uses the filer.
 */
#include "database/dataset/g_data_base.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "database/dataset/g_transaction.h"
#include "database/schema/schema_headers.h"
#include "database/store/local_filer.h"
#include "database/table/table.h"
#include "database/transaction/gdf_system.h"
#include "database/transaction/transaction.h"
#include "lists/number_utils.h"
#include "platform/component/class_builder.h"
#include "platform/data/dataset.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

// VersionDatabase and VersionNeedsUpdate have setters that do nothing and are not stored: they can
// be read by name, and an attempt to set them is ignored.
const TClassInfo& TGDataBase::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TGDataBase>("TGDataBase", &TCustomConnection::StaticClass())
          .Creatable()
          .Str("DatabaseName", &TGDataBase::DatabaseName, &TGDataBase::SetDatabaseName)
          // A path: the system's UTF-8 in memory, the stored code page in a
          // streamed definition and wherever it is read or set by name.
          .Str("LocalFileName",
               [](const TGDataBase& db) { return text::Utf8PathToStored(db.LocalFileName()); },
               [](TGDataBase& db, const std::string& stored) { db.SetLocalFileName(text::StoredPathToUtf8(stored)); })
          .Bool("ReadOnly", &TGDataBase::ReadOnly, &TGDataBase::SetReadOnly, false)
          .Object<TGTransaction>("Transaction", &TGDataBase::Transaction, &TGDataBase::SetTransaction)
          .Object<TStrings>("UserMetaData", &TGDataBase::UserMetaData, &TGDataBase::SetUserMetaData)
          .Str("VersionDatabase", &TGDataBase::VersionDatabase, [](TGDataBase&, const std::string&) {})
          .Stored(false)
          .Str("VersionDDL", &TGDataBase::VersionDDLText, &TGDataBase::SetVersionDDLText)
          .Stored([](const TGDataBase& db) { return db.VersionDDL() != 0; })
          .Bool("VersionNeedsUpdate", &TGDataBase::VersionNeedsUpdate, [](TGDataBase&, bool) {})
          .Stored(false)
          .Bool("CreateAutoInterfaces", &TGDataBase::CreateAutoInterfaces, &TGDataBase::SetCreateAutoInterfaces, false)
          .Event("BeforeStorageEvent", &TGDataBase::BeforeStorageEvent)
          .Event("AfterStorageEvent", &TGDataBase::AfterStorageEvent)
          .Build();
  return info;
}

TGDataBase::TGDataBase(TComponent* owner) : TCustomConnection(owner), userMetaData_(std::make_unique<TStrings>()) {}

// Disconnects while transaction_ is still set, because Storage() finds the storage through it. The
// data sets are told last, once the storage and the transaction link are gone.
TGDataBase::~TGDataBase() {
  Destroying();
  GuardedCall([this] { SetConnected(false); });
  if (transaction_) transaction_->RemoveDatabase(this);
  transaction_ = nullptr;
  for (TDataSet* ds : DataSetList()) {
    UnRegisterClient(ds);
    if (auto* client = dynamic_cast<TGDataBaseClient*>(ds)) GuardedCall([client, this] { client->DatabaseFreed(this); });
  }
}

// ---------------------------------------------------------------- properties

void TGDataBase::SetDatabaseName(const std::string& name) {
  // An unchanged name must not cost the connection. For a new one the disconnect comes before the
  // assignment, because DoDisconnect looks the storage up under the old databaseName_.
  if (name == databaseName_) return;
  SetConnected(false);
  databaseName_ = name;
}

void TGDataBase::SetLocalFileName(const std::string& name) {
  if (name == localFileName_) return;
  SetConnected(false);
  localFileName_ = name;
}

void TGDataBase::SetReadOnly(bool value) {
  // The switch is read when DoConnect opens the storage, so a new value takes effect with the next
  // connect.
  if (value == readOnly_) return;
  SetConnected(false);
  readOnly_ = value;
}

void TGDataBase::SetTransaction(TGTransaction* transaction) {
  // Must run before the pointer changes: the storage is detached from the transaction that still
  // holds it.
  SetConnected(false);
  if (transaction == transaction_) return;
  if (transaction_) {
    transaction_->RemoveDatabase(this);
  }
  transaction_ = transaction;
  if (transaction_) {
    transaction_->AddDatabase(this);
    // Asks for the opRemove notification, on which Notification clears transaction_ before it can
    // dangle.
    transaction_->FreeNotification(this);
  }
}

void TGDataBase::TransactionDestroyed() {
  // The disconnect still needs transaction_ to find the storage, so the pointer is cleared after
  // it.
  GuardedCall([this] { SetConnected(false); });
  transaction_ = nullptr;
}

void TGDataBase::Notification(TComponent* component, TOperation operation) {
  TCustomConnection::Notification(component, operation);
  // The transaction goes: its storage goes with it, so disconnect while the
  // transaction is still whole.
  if (operation == opRemove && component == transaction_) TransactionDestroyed();
}

void TGDataBase::SetUserMetaData(TStrings* value) {
  if (value)
    userMetaData_->Assign(value);
  else
    userMetaData_->Clear();
}

std::string TGDataBase::VersionDatabase() const {
  TGdfInTransStorage* storage = Storage();
  if (!storage) return gdataset::msg::NotConnected;
  return VersionIntToStr(storage->Hdr()->SchemaVersion());
}

std::string TGDataBase::VersionDDLText() const { return VersionIntToStr(versionDDL_); }
void TGDataBase::SetVersionDDLText(const std::string& text) { versionDDL_ = VersionStrToInt(text); }

// The versions are compared as integers. False while disconnected, and with versionDDL_ at its
// default 0 a schema version of 0 or more needs no update.
bool TGDataBase::VersionNeedsUpdate() const {
  TGdfInTransStorage* storage = Storage();
  return storage && storage->Hdr()->SchemaVersion() < versionDDL_;
}

void TGDataBase::SetCreateAutoInterfaces(bool value) {
  createAutoInterfaces_ = value;
  // While disconnected the value just waits in the field; DoConnect hands it to the storage.
  if (TGdfInTransStorage* storage = Storage()) storage->AutoInterfaces = value;
}

void TGDataBase::Loaded() { TCustomConnection::Loaded(); }

TGdfInTransStorage* TGDataBase::Storage() const {
  // The storage belongs to the transaction: it is ours only while the
  // transaction still holds it under our database name.
  if (!storage_ || !transaction_ || !SystemExists()) return nullptr;
  // storage_ may point to a storage that is already gone, so it is compared with what the
  // transaction finds and not dereferenced.
  TGdfTransaction* t = transaction_->FindTransaction();
  return t && t->FindStorage(databaseName_) == storage_ ? storage_ : nullptr;
}

// ---------------------------------------------------------------- connection

void TGDataBase::DoConnect() {
  // While the component is being read, its name and transaction may not be set yet, so connecting
  // is put off without an error.
  if (ComponentState().Contains(csReading)) return;
  if (transaction_ && !transaction_->FindTransaction()) {
    if (transaction_->TransactionName().empty()) transaction_->SetTransactionName(transaction_->DefaultName());
    transaction_->GetTransaction();
  }
  TGdfTransaction* t = transaction_ ? transaction_->GetTransaction() : nullptr;
  // One message covers three cases: already connected, no transaction, and an empty database name.
  if (Storage() || !t || databaseName_.empty()) DatabaseError(gdataset::msg::NotLinkedToTransaction, this);

  // Another component may have opened the same name in this transaction. That storage is then
  // shared, and readOnly_ and localFileName_ have no influence on it.
  TGdfInTransStorage* storage = t->FindStorage(databaseName_);
  if (!storage) {
    // The alias's own file when the configuration names one, else ours.
    const bool configured = !GetSystem().Ini().ReadString("ALIAS", databaseName_, "").empty();
    storage = t->OpenStorage(databaseName_, readOnly_ || IsDesigning(), configured ? std::string() : localFileName_);
  }
  storage_ = storage;
  filer_ = storage->Filer();
  // The link is registered under this, the key by which DoDisconnect removes it again.
  storage->AddEventLink(
      this, [this](void*, TGdfInTransStorage*, TGdfPersistentObject* object, int event) { HandleStorageEvent(object, event); },
      nullptr);
  storage->AutoInterfaces = createAutoInterfaces_;
}

void TGDataBase::DoDisconnect() {
  TGdfInTransStorage* storage = Storage();
  if (!storage) {
    // The system or the transaction went first and took the storage along.
    storage_ = nullptr;
    filer_.reset();
    return;
  }
  TGdfTransaction* t = transaction_->FindTransaction();
  std::exception_ptr error;
  if (t && t->FindStorage(databaseName_) == storage) {
    // The data sets close first, while the storage their lists came from still exists.
    for (TDataSet* ds : DataSetList()) GuardedCall([ds] { ds->Close(); });
    // The link goes before the detach, so that detaching does not call back into
    // HandleStorageEvent.
    storage->RemoveEventLinks(this);
    storage_ = nullptr;
    t->DetachStorage(storage);
    // The last storage has left, so an active transaction is ended. A failure is kept and raised
    // at the end, after the filer has been dealt with.
    if (t->StorageCount() == 0 && t->Active()) {
      try {
        t->SetActive(false);
      } catch (...) {
        error = std::current_exception();
      }
    }
  } else {
    storage->RemoveEventLinks(this);
  }
  storage_ = nullptr;
  // The system keeps the alias's filer only while somebody else uses it.
  std::shared_ptr<TGdfFiler> filer = filer_.lock();
  filer_.reset();
  // Two owners mean the local variable and the system. A third would be another user of the file,
  // and the alias stays open.
  if (filer && filer.use_count() == 2 && SystemExists()) GetSystem().CloseAlias(databaseName_);
  if (error) std::rethrow_exception(error);
}

void TGDataBase::ConnectDatabase() {
  if (!Connected()) SetConnected(true);
  // SetConnected may leave the component unconnected without an error, since DoConnect returns
  // early while reading; that case is refused here.
  if (Connected() && transaction_)
    transaction_->SetActive(true);
  else
    DatabaseError(gdataset::msg::NotLinkedToTransaction, this);
}

// ---------------------------------------------------------------- storage events

void TGDataBase::HandleStorageEvent(TGdfPersistentObject* object, int event) {
  storageEvent_ = event;
  // Resets the event number on leaving, also after an exception. TGDataSet reads StorageEvent() to
  // tell a commit or rollback from a real disconnect.
  struct Clear {
    int& event;
    ~Clear() { event = 0; }
  } clear{storageEvent_};
  if (BeforeStorageEvent) BeforeStorageEvent(this);
  // Collects the clients into a vector first, so a client that closes or unregisters in its call
  // does not disturb the loop.
  auto clients = [this] {
    std::vector<TGDataBaseClient*> out;
    for (TDataSet* ds : DataSetList())
      if (auto* c = dynamic_cast<TGDataBaseClient*>(ds)) out.push_back(c);
    return out;
  };
  switch (event) {
    case database::kEventStarted:
      // Data sets that were closed for a reload open again on this.
      SendConnectEvent(true);
      break;
    case database::kEventCommitted:
    case database::kEventRollback:
      // Sent with storageEvent_ still set, so a TGDataSet keeps its list instead of closing as it
      // does on a real disconnect.
      SendConnectEvent(false);
      break;
    case database::kEventSchemaReload:
      for (TGDataBaseClient* c : clients()) c->StorageReloading();
      break;
    case database::kEventRetained:
      for (TDataSet* ds : DataSetList())
        if (auto* c = dynamic_cast<TGDataBaseClient*>(ds); c && ds->Active()) c->StorageRetained();
      break;
    case database::kEventObjectClosed:
      if (object && object == storage_) {
        // The storage itself goes: nothing of it may be used any more, and
        // the file is not kept open for it.
        storage_ = nullptr;
        filer_.reset();
      } else if (object) {
        for (TGDataBaseClient* c : clients()) c->StorageObjectClosed(object);
      }
      break;
    default:
      break;
  }
  if (AfterStorageEvent) AfterStorageEvent(this);
}

// ---------------------------------------------------------------- tables and files

void TGDataBase::ExecuteDDL(const std::string& text) {
  TGdfInTransStorage* storage = Storage();
  if (!storage) return;
  storage->ExecuteDDL("Version " + VersionIntToStr(versionDDL_) + ";" + text);
}

void TGDataBase::GetTableNames(TStrings& names) {
  const bool wasConnected = Connected();
  ConnectDatabase();
  // Undoes a connection made just for this call, also when listing the tables throws.
  struct Restore {
    TGDataBase* db;
    bool connected;
    ~Restore() {
      if (!connected) GuardedCall([this] { db->SetConnected(false); });
    }
  } restore{this, wasConnected};
  TGdfInTransStorage* storage = Storage();
  // Names and classes only: the tables' indexes and classes stay unread.
  for (int i = 0; i < storage->ObjectsCount(); ++i) {
    TGdfPersistentObject* child = storage->PeekChild(i);
    if (!dynamic_cast<TGdfTable*>(child)) continue;
    const std::string& name = child->ObjectName();
    if (!name.empty() && name[0] == '$') continue;
    // Added to what names already holds; the list is not cleared first.
    names.Add(name);
  }
}

void TGDataBase::CreateDatabase(const std::string& fileName, bool keepExisting) {
  // A changed name disconnects first and stays set even if the method then refuses or keeps the
  // existing file.
  SetLocalFileName(fileName);
  const auto refuse = [&fileName] {
    throw Exception(FormatMessage(gdataset::msg::CannotCreateDatabase, {text::Utf8ToCp1252(fileName)}));
  };
  if (platform::FileExists(fileName)) {
    if (keepExisting) return;
    // Deleting a file that a filer still has open would leave that filer
    // writing into a deleted file: refuse instead, as long as anybody has it.
    if (gdataset::DatabaseFileInUse(fileName)) refuse();
    if (::unlink(fileName.c_str()) != 0) refuse();
  }
  // Written (and checked) by the filer; its own error tells why it failed.
  TGdfLocalFiler created(fileName, false, std::string());
}

bool gdataset::DatabaseFileInUse(const std::string& fileName) {
  // Files are compared by device and inode, so another path or a link to the same file is found
  // too. The descriptor scan has to come before this function opens the file itself, or its own
  // descriptor would match.
  struct stat target;
  // A file that cannot be examined, such as a missing one, counts as not in use.
  if (::stat(fileName.c_str(), &target) != 0) return false;
  // Any descriptor of this process on the file (another alias's filer, a
  // read-only view).
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    bool found = false;
    while (dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      const std::string path = std::string("/proc/self/fd/") + e->d_name;
      struct stat st;
      if (::stat(path.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
        found = true;
        break;
      }
    }
    ::closedir(dir);
    if (found) return true;
  }
  // A writer elsewhere holds the file's write lock.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The empty braces set start and length to 0, which covers the whole file, and l_pid to 0, which
  // the F_OFD commands require.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // The call asks whether a write lock could be placed. Without a conflicting lock it sets l_type
  // to F_UNLCK; otherwise it describes the lock in the way.
  const bool locked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}
