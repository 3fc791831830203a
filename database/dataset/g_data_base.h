#pragma once
// TGDataBase: the connection component over one object database. It opens
// the database (by alias, or a local file when the alias is not configured)
// inside the storage transaction of its TGTransaction, runs definition texts
// with a version statement in front, lists the tables, creates new database
// files and passes the storage's events on to its data sets.

#include <memory>
#include <string>

#include "platform/component/strings.h"
#include "platform/data/custom_connection.h"

class TGDataBase;
class TGTransaction;
class TGdfFiler;
class TGdfInTransStorage;
class TGdfPersistentObject;

using TGDataBaseNotifyEvent = TEvent<void(TGDataBase* sender)>;

// What a data set of a database does on the storage's events; a data set
// that registers with a TGDataBase implements it.
class TGDataBaseClient {
public:
  virtual ~TGDataBaseClient() = default;
  // The schema is reloaded (event 4): remember whether open, and close.
  virtual void StorageReloading() {}
  // The transaction continued (event 5): catch up with changed lists and
  // refresh, staying on the record shown when it still exists.
  virtual void StorageRetained() {}
  // An object of the storage goes away (event 6); a data set over that list
  // remembers whether it was open, and closes.
  virtual void StorageObjectClosed(TGdfPersistentObject* object) { (void)object; }
  // The database is destroyed: forget it.
  virtual void DatabaseFreed(TGDataBase* database) { (void)database; }
};

namespace gdataset::msg {
inline constexpr const char* NotLinkedToTransaction = "TGDatabase is not linked to a valid TGTransaction";
inline constexpr const char* CannotCreateDatabase = "cannot create new database: %s";
inline constexpr const char* NotConnected = "not connected";
}  // namespace gdataset::msg

class TGDataBase : public TCustomConnection {
  TV_CLASS(TGDataBase)
public:
  explicit TGDataBase(TComponent* owner);
  ~TGDataBase() override;

  // Published. Changing the database, the file or the read-only switch
  // disconnects first.
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& name);
  // The database file's path (the system's UTF-8).
  const std::string& LocalFileName() const { return localFileName_; }
  void SetLocalFileName(const std::string& name);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  TGTransaction* Transaction() const { return transaction_; }
  // Disconnects always; joins the new transaction's databases.
  void SetTransaction(TGTransaction* transaction);
  TStrings* UserMetaData() const { return userMetaData_.get(); }
  void SetUserMetaData(TStrings* value);  // copied
  // The storage's schema version "a.b.c.d", "not connected" without one.
  std::string VersionDatabase() const;
  // The schema version the application's definitions expect.
  int VersionDDL() const { return versionDDL_; }
  void SetVersionDDL(int version) { versionDDL_ = version; }
  std::string VersionDDLText() const;
  void SetVersionDDLText(const std::string& text);
  // Connected and the storage's schema is older than VersionDDL.
  bool VersionNeedsUpdate() const;
  bool CreateAutoInterfaces() const { return createAutoInterfaces_; }
  void SetCreateAutoInterfaces(bool value);
  TGDataBaseNotifyEvent BeforeStorageEvent, AfterStorageEvent;

  // Runs "Version <VersionDDL>;" + text on the storage; nothing while
  // disconnected. A database whose schema is newer than VersionDDL refuses
  // the run; an older one is raised to VersionDDL.
  void ExecuteDDL(const std::string& text);
  // The names of the database's tables, without internal ones ("$...");
  // connects for the call when needed and disconnects again afterwards.
  void GetTableNames(TStrings& names);
  // Writes a new empty database file (LocalFileName := fileName); an
  // existing file stays when keepExisting, else it is replaced. Raises
  // "cannot create new database: %s" when the file is open in this process
  // (by any filer), another process writes to it, or it cannot be deleted.
  // Does not connect.
  void CreateDatabase(const std::string& fileName, bool keepExisting);
  // Connects when needed and activates the transaction (the data sets'
  // way in); "TGDatabase is not linked to a valid TGTransaction" without a
  // transaction.
  void ConnectDatabase();

  // The opened storage (nullptr while disconnected, also when the system
  // or the transaction took it away meanwhile).
  TGdfInTransStorage* Storage() const;
  // The storage event being handled (0 outside one).
  int StorageEvent() const { return storageEvent_; }

  void Loaded() override;

protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return Storage() != nullptr; }
  void Notification(TComponent* component, TOperation operation) override;

private:
  friend class TGTransaction;
  void HandleStorageEvent(TGdfPersistentObject* object, int event);
  // The transaction is being destroyed: forget it without calling into it.
  void TransactionDestroyed();

  std::string databaseName_;
  std::string localFileName_;
  bool readOnly_ = false;
  TGTransaction* transaction_ = nullptr;
  std::unique_ptr<TStrings> userMetaData_;
  int versionDDL_ = 0;
  bool createAutoInterfaces_ = false;
  TGdfInTransStorage* storage_ = nullptr;
  // The storage's filer, not kept alive by us: a file nobody else uses is
  // closed at once (also when the system goes first).
  std::weak_ptr<TGdfFiler> filer_;
  int storageEvent_ = 0;
};

namespace gdataset {
// True when fileName is open in this process (any descriptor) or another
// opener holds its write lock.
bool DatabaseFileInUse(const std::string& fileName);
}  // namespace gdataset
