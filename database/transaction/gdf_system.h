#pragma once
// The process-wide root of the object database: the configuration
// "korvalis.ini" (in the Windows folder, reloaded when the file changes),
// one filer per open alias, the named transactions, and the shadow store: a
// private temporary database file for temporary objects and for the pages
// that transactions on server stores change. Created by the first
// GetSystem; ShutdownSystem destroys it (programs and test mains call it;
// a program that does not is shut down as it exits).

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/store/filer.h"
#include "database/store/gdf_exception.h"
#include "lists/hash_list.h"
#include "platform/files.h"
#include "platform/ini_file.h"

class TGdfIndirectPageReader;
class TGdfInTransStorage;
class TGdfLocalFiler;
class TGdfTransaction;

// The database log, next to the shadow file.
class TGdfLog {
public:
  // Creates (empties) the file; when that fails the log writes nothing.
  explicit TGdfLog(const std::string& fileName);
  ~TGdfLog();
  TGdfLog(const TGdfLog&) = delete;
  TGdfLog& operator=(const TGdfLog&) = delete;
  // "<date time> - <text>" CR LF; nothing for an empty text.
  void Write(const std::string& text);
  bool IsOpen() const noexcept { return fd_ >= 0; }

private:
  TDbgCriticalSection lock_{"Log"};
  int fd_ = -1;
};

class TGdfSystem {
public:
  TGdfSystem();
  ~TGdfSystem();
  TGdfSystem(const TGdfSystem&) = delete;
  TGdfSystem& operator=(const TGdfSystem&) = delete;

  // The configuration, read again when the file's stamp changed.
  TMemIniFile& Ini();
  // Booleans of the configuration: "True"/"False" as well as numbers.
  bool IniBool(const std::string& section, const std::string& key, bool def);

  // The filer of an alias, or nullptr when the store cannot be reached.
  std::shared_ptr<TGdfFiler> OpenFiler(const std::string& alias, bool viaServer, bool readOnly);
  std::shared_ptr<TGdfFiler> OpenFileFiler(const std::string& fileName, const std::string& alias, bool readOnly);
  std::shared_ptr<TGdfFiler> FindFiler(const std::string& alias);
  // Forgets the alias's filer; whoever still holds it keeps a valid object.
  void CloseAlias(const std::string& alias);
  void RemoveFiler(const TGdfFiler* filer);
  // Registers a filer made elsewhere under an alias.
  void RegisterFiler(const std::string& alias, std::shared_ptr<TGdfFiler> filer);

  TGdfTransaction* NewTransaction(const std::string& name);
  TGdfTransaction* FindTransaction(const std::string& name);
  // Unregisters (and frees) the transaction.
  void RemoveTransaction(TGdfTransaction* transaction);
  // Takes a transaction that is being destroyed out of the tables.
  void ForgetTransaction(TGdfTransaction* transaction);

  bool ProbeServer(const std::string& host = {});

  bool ServerPresent() const noexcept { return serverPresent_; }
  int ServerPort() const noexcept { return serverPort_; }
  bool ClientSharedAccess() const noexcept { return clientSharedAccess_; }
  bool Logging() const noexcept { return logging_; }
  const std::string& ShadowFileName() const noexcept { return shadowFileName_; }
  TGdfInTransStorage* ShadowStorage() const noexcept { return shadowStorage_.get(); }
  TGdfLocalFiler* ShadowFiler() const noexcept { return shadowFiler_.get(); }
  const std::shared_ptr<TGdfLocalFiler>& ShadowFilerPtr() const noexcept { return shadowFiler_; }
  void Log(const std::string& text);
  TDbgCriticalSection& LockObject() noexcept { return lock_; }

  // Reads the settings, creates the shadow store, probes the server
  // (GetSystem runs it once, right after creating the system).
  void Start();

private:
  void CreateShadowStore(const std::string& folder);

  TDbgCriticalSection lock_{"TGdfSystem"};
  std::string iniPath_;
  std::optional<platform::FileStamp> iniStamp_;
  bool iniLoaded_ = false;
  std::unique_ptr<TMemIniFile> ini_;
  std::vector<std::shared_ptr<TGdfFiler>> filers_;
  THashList filersByAlias_;
  std::vector<std::unique_ptr<TGdfTransaction>> transactions_;
  THashList transactionsByName_;
  std::shared_ptr<TGdfLocalFiler> shadowFiler_;
  std::unique_ptr<TGdfInTransStorage> shadowStorage_;
  std::string shadowFileName_;
  std::unique_ptr<TGdfLog> log_;
  bool serverPresent_ = false;
  int serverPort_ = 25769;
  bool clientSharedAccess_ = true;
  bool logging_ = false;
};

namespace database {
// Creates a new, empty database file in folder, private to this user, under
// the first name from nextName that does not exist yet; an existing file or
// link of a candidate name is left alone. Returns the file's path.
std::string CreateExclusiveStoreFile(const std::string& folder, const std::function<std::string()>& nextName);
}  // namespace database

// The one system of the process, created and started on first use.
TGdfSystem& GetSystem();
// True once GetSystem created the system and ShutdownSystem has not run.
bool SystemExists();
// Destroys the system: transactions, filers, the shadow store and its file.
void ShutdownSystem();
// Counts the systems created so far: objects kept in one system's shadow
// storage are told apart from a later system's.
unsigned long SystemGeneration();
