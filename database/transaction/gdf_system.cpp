/*
 * Builds, runs and tears down the single database system of the process. GetSystem constructs the
 * object, publishes it and then calls Start, which reads the settings, creates the temporary
 * shadow file with its filer and storage, and finally looks for a server. Filers and transactions
 * are owned by vectors, while two hash lists hold raw pointers for lookup by name, so both sides
 * change together under lock_. Methods call each other with lock_ already held, so that lock must
 * be re-entrant. Shutdown empties the global instance before the object is destroyed, so
 * destructors running at that time see no system to call back into.
 */
#include "database/transaction/gdf_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "database/store/byte_order.h"
#include "database/store/cache_pool.h"
#include "database/store/file_format.h"
#include "database/store/layer_registry.h"
#include "database/store/local_filer.h"
#include "database/store/tcp_filer.h"
#include "database/transaction/transaction.h"
#include "lists/time_stamp.h"
#include "platform/error_output.h"
#include "platform/datetime.h"
#include "platform/format.h"
#include "platform/text.h"

using namespace database;

namespace {

std::unique_ptr<TGdfSystem>& SystemInstance() {
  static std::unique_ptr<TGdfSystem> instance;
  return instance;
}

// True from construction until Start has ended. While the constructor runs there is no instance
// yet and a nested GetSystem throws; during Start the instance is handed out, but SystemExists
// still answers false.
bool g_creating = false;
std::atomic<unsigned long> g_generation{0};

// A program that returns without ShutdownSystem: the system ends before the
// pools its pages live in (see GetSystem).
void ShutdownAtExit() { ShutdownSystem(); }

// A lone "/" is kept, so the root folder does not turn into an empty path; "/tmp//" becomes
// "/tmp".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// write may take only part of the data, so the rest is sent again from where it stopped. An
// interrupted call is repeated; a result of 0 counts as failure, since retrying it could loop
// forever.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// TGdfLog

TGdfLog::TGdfLog(const std::string& fileName) {
  // Created private and new: the log sits in a shared temporary folder.
  fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

TGdfLog::~TGdfLog() {
  if (fd_ >= 0) ::close(fd_);
}

// The lock keeps the seek and the write together, so lines of different threads do not mix. A
// failed write is not reported to the caller.
void TGdfLog::Write(const std::string& message) {
  if (fd_ < 0 || message.empty()) return;
  std::lock_guard guard(lock_);
  // A log for the terminal and the editor: the system's UTF-8.
  const std::string line = text::Cp1252ToUtf8(DateTimeToStr(Now()) + " - " + message) + "\r\n";
  ::lseek(fd_, 0, SEEK_END);
  WriteAll(fd_, line.data(), line.size());
}

// ---------------------------------------------------------------------------
// TGdfSystem

TGdfSystem::TGdfSystem()
    : iniPath_(platform::WindowsFolder() + "korvalis.ini"),
      filersByAlias_(CaseInsensitiveTraits(), 101),
      transactionsByName_(CaseInsensitiveTraits(), 101) {
  // Counted before Start creates the shadow storage, so whatever is made in that storage already
  // sees the new number. The first system has generation 1.
  ++g_generation;
  Ini();
  TCachePool::Instance().Configure(Ini().ReadInteger("INIT", "InitialCache", 512));
}

TGdfSystem::~TGdfSystem() {
  // Transactions first (they roll back), then the filers whoever still
  // holds them, then the shadow store and its file.
  while (!transactions_.empty()) {
    // Taken out of the vector before it is destroyed, so the list never holds a transaction whose
    // destructor is running.
    std::unique_ptr<TGdfTransaction> t = std::move(transactions_.back());
    transactions_.pop_back();
    t.reset();
  }
  // With the instance already withdrawn, the transactions' destructors skip ForgetTransaction, so
  // their raw pointers are still in this table until it is cleared here.
  transactionsByName_.Clear();
  filersByAlias_.Clear();
  filers_.clear();
  if (shadowStorage_ && shadowFiler_) {
    // The shadow store ends as it starts: its filer's lock before its
    // reader's, the order the filer's free list (kept in that storage) uses.
    std::lock_guard filerGuard(shadowFiler_->LockObject());
    shadowStorage_.reset();
  }
  shadowStorage_.reset();
  shadowFiler_.reset();
  if (!shadowFileName_.empty()) ::unlink(shadowFileName_.c_str());
  // The log closes after the stores, so its last line is written when they are already gone. Only
  // the shadow file is deleted; the log file stays.
  if (log_) {
    Log("shutdown system");
    log_.reset();
  }
  ini_.reset();
}

// The reference is good only until a later call finds a changed stamp, because a reload replaces
// the object. Use it at once and do not keep it.
TMemIniFile& TGdfSystem::Ini() {
  std::lock_guard guard(lock_);
  // The stamp is taken before the file is read, so a change made during the reading shows up as a
  // difference at the next call.
  const std::optional<platform::FileStamp> stamp = platform::GetFileStamp(iniPath_);
  if (!ini_ || !iniLoaded_ || stamp != iniStamp_) {
    try {
      auto fresh = std::make_unique<TMemIniFile>(iniPath_);
      ini_ = std::move(fresh);
    } catch (const std::exception& e) {
      // An unreadable file leaves every key at its default; said once per
      // state of the file, on the error output as the database's notices are.
      platform::WriteErrorLine(TMessageText::FromUtf8(
          "Die Datenbank-Einstellungen in " + iniPath_ + " werden nicht gelesen: " +
          text::Cp1252ToUtf8(platform::FileErrorReason(e)) +
          " Es gelten die Vorgabewerte; ersetzen Sie die Datei durch eine Einstellungsdatei oder l\xC3\xB6schen Sie sie."));
      ini_ = std::make_unique<TMemIniFile>(std::string());
    }
    // Stored after a failed read too; otherwise each call would read the same bad file and print
    // the notice again.
    iniStamp_ = stamp;
    iniLoaded_ = true;
  }
  return *ini_;
}

// The words are tested first, in any case, and other text goes through ReadInteger: "TRUE" gives
// true, "0" gives false, "2" gives true. A missing or empty value gives def.
bool TGdfSystem::IniBool(const std::string& section, const std::string& key, bool def) {
  const std::string value = Ini().ReadString(section, key, "");
  if (value.empty()) return def;
  if (strcasecmp(value.c_str(), "true") == 0) return true;
  if (strcasecmp(value.c_str(), "false") == 0) return false;
  return Ini().ReadInteger(section, key, def ? 1 : 0) != 0;
}

// The order matters: logging_ must be known before the shadow store decides about its log, and
// serverPort_ before the probe uses it.
void TGdfSystem::Start() {
  const std::string temp = WithoutTrailingSlash(platform::TempFolder());
  try {
    serverPort_ = Ini().ReadInteger("INIT", "SERVER_PORT", 25769);
    (void)Ini().ReadInteger("INIT", "LingerTime", 0);
    (void)Ini().ReadInteger("INIT", "LingerTimeClient", 0);
    clientSharedAccess_ = IniBool("INIT", "ClientSharedAccess", true);
    logging_ = IniBool("INIT", "Logging", false);
  } catch (const std::exception&) {
    serverPort_ = 25769;
  }
  // Paths in the configuration are kept in its code page.
  const std::string folder = WithTrailingSlash(Ini().ValueExists("INIT", "TEMP_PATH")
                                                   ? text::StoredPathToUtf8(Ini().ReadString("INIT", "TEMP_PATH", ""))
                                                   : temp);
  CreateShadowStore(folder);
  const std::string server = Ini().ReadString("INIT", "SERVER", "");
  // SERVER only switches the probe on. The probe gets no host and so goes to localhost, the same
  // host OpenFiler uses for an alias with a path.
  serverPresent_ = !server.empty() && ProbeServer();
}

std::string database::CreateExclusiveStoreFile(const std::string& folder,
                                               const std::function<std::string()>& nextName) {
  // The name is predictable, so the file is created exclusively and private:
  // an existing file of that name (another process's shadow file, or a link
  // someone placed there) is never deleted or followed; the next candidate
  // name is tried instead.
  std::string name;
  int fd = -1;
  for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
    name = folder + nextName();
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name already taken is worth another candidate; an error such as a missing folder
    // would come back for the next name as well. After 1000 taken names the loop gives up too.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw EGdfException("cannot open file: " + text::Utf8ToCp1252(name), kCodeOrdinary);
  const GdfFileHeader header = GdfFileHeader::New();
  // The header makes the new file an empty database that a local filer can open. If it cannot be
  // written whole, the file is removed again, so no headerless store is left behind.
  const bool ok = WriteAll(fd, header.Bytes, kFileHeaderSize);
  ::close(fd);
  if (!ok) {
    ::unlink(name.c_str());
    throw EGdfException("cannot open file: " + text::Utf8ToCp1252(name), kCodeOrdinary);
  }
  return name;
}

void TGdfSystem::CreateShadowStore(const std::string& folder) {
  const std::string name = CreateExclusiveStoreFile(
      folder, [] { return IntToAlphabetDigits(lists::kFileNameAlphabet, 47, NextTimeStamp()) + ".GSR"; });
  // Remembered before the steps that may throw, so that the destructor of a system whose start
  // failed still deletes the file.
  shadowFileName_ = name;
  if (logging_) log_ = std::make_unique<TGdfLog>(name + ".log");
  shadowFiler_ = std::make_shared<TGdfLocalFiler>(name, false, "$SHADOW");
  shadowStorage_ = std::make_unique<TGdfInTransStorage>(shadowFiler_);
  shadowStorage_->StartShadow();
}

void TGdfSystem::Log(const std::string& text) {
  if (log_) log_->Write(text);
}

void TGdfSystem::RegisterFiler(const std::string& alias, std::shared_ptr<TGdfFiler> filer) {
  std::lock_guard guard(lock_);
  // The raw pointer is taken before the move below empties filer.
  filersByAlias_.SetData(alias, filer.get());
  filers_.push_back(std::move(filer));
}

// The table knows only raw pointers, so the owning entry is searched in filers_ to give the caller
// a share in the ownership.
std::shared_ptr<TGdfFiler> TGdfSystem::FindFiler(const std::string& alias) {
  std::lock_guard guard(lock_);
  auto* raw = static_cast<TGdfFiler*>(filersByAlias_.GetData(alias));
  if (!raw) return nullptr;
  for (const auto& f : filers_)
    if (f.get() == raw) return f;
  return nullptr;
}

// A filer already registered for the alias is returned as it is, whatever viaServer and readOnly
// ask for. Otherwise a configured path decides: with one, the store is opened through the local
// server or directly; without one, the listed servers are tried. The lock is held throughout, so
// other users of the system wait while a connection is made.
std::shared_ptr<TGdfFiler> TGdfSystem::OpenFiler(const std::string& alias, bool viaServer, bool readOnly) {
  std::lock_guard guard(lock_);
  if (std::shared_ptr<TGdfFiler> known = FindFiler(alias)) return known;
  const bool internal = !alias.empty() && alias[0] == '$';
  // An internal alias is looked up without its "$": "$PARTS" reads the key "PARTS", but the filer
  // is registered as "$PARTS".
  const std::string key = internal ? alias.substr(1) : alias;
  const std::string path = text::StoredPathToUtf8(Ini().ReadString("ALIAS", key, ""));
  std::shared_ptr<TGdfFiler> filer;
  if (!path.empty() && viaServer && !internal) {  // internal stores never go to a server
    auto tcp = std::make_shared<TGdfTCPFiler>(alias);
    if (!tcp->OpenServer("localhost", serverPort_, clientSharedAccess_)) return nullptr;
    filer = std::move(tcp);
  } else if (!path.empty()) {
    filer = std::make_shared<TGdfLocalFiler>(path, readOnly, alias);
  } else {
    if (internal) return nullptr;
    const int servers = Ini().ReadInteger("SERVER", "MAX_SERVER", 0);
    // The numbering starts at 1 and the first server that opens the alias wins: with MAX_SERVER =
    // 2, Server1 is asked, then Server2. With the default of 0 none is asked and the result is
    // nullptr.
    for (int i = 1; i <= servers && !filer; ++i) {
      const std::string host = Ini().ReadString("SERVER", "Server" + std::to_string(i), "");
      auto tcp = std::make_shared<TGdfTCPFiler>(alias);
      if (tcp->OpenServer(host, serverPort_, clientSharedAccess_)) filer = std::move(tcp);
    }
    if (!filer) return nullptr;
  }
  RegisterFiler(alias, filer);
  return filer;
}

// The alias alone identifies the store: if it is already open, fileName and readOnly are ignored.
std::shared_ptr<TGdfFiler> TGdfSystem::OpenFileFiler(const std::string& fileName, const std::string& alias,
                                                     bool readOnly) {
  std::lock_guard guard(lock_);
  if (std::shared_ptr<TGdfFiler> known = FindFiler(alias)) return known;
  auto filer = std::make_shared<TGdfLocalFiler>(fileName, readOnly, alias);
  RegisterFiler(alias, filer);
  return filer;
}

void TGdfSystem::CloseAlias(const std::string& alias) {
  std::shared_ptr<TGdfFiler> filer = FindFiler(alias);
  if (filer) RemoveFiler(filer.get());
}

void TGdfSystem::RemoveFiler(const TGdfFiler* filer) {
  if (!filer) return;
  std::shared_ptr<TGdfFiler> keep;  // released after the lock
  std::lock_guard guard(lock_);
  filersByAlias_.RemoveData(filer);
  for (auto it = filers_.begin(); it != filers_.end(); ++it) {
    if (it->get() == filer) {
      keep = std::move(*it);
      filers_.erase(it);
      break;
    }
  }
}

// The system owns the transaction; the returned pointer is valid until RemoveTransaction or the
// shutdown of the system.
TGdfTransaction* TGdfSystem::NewTransaction(const std::string& name) {
  std::lock_guard guard(lock_);
  if (transactionsByName_.Exists(name))
    throw EGdfException("Transaction: " + name + " already exists", kCodeOrdinary);
  auto t = std::make_unique<TGdfTransaction>(name);
  TGdfTransaction* raw = t.get();
  transactions_.push_back(std::move(t));
  transactionsByName_.Add(name, raw);
  return raw;
}

TGdfTransaction* TGdfSystem::FindTransaction(const std::string& name) {
  std::lock_guard guard(lock_);
  return static_cast<TGdfTransaction*>(transactionsByName_.GetData(name));
}

// Called from the transaction's own destructor. Ownership is therefore released, not reset, as a
// reset would delete the object a second time; the emptied entries are then erased.
void TGdfSystem::ForgetTransaction(TGdfTransaction* transaction) {
  std::lock_guard guard(lock_);
  transactionsByName_.RemoveData(transaction);
  for (auto& t : transactions_)
    if (t.get() == transaction) (void)t.release();  // already on its way out
  std::erase(transactions_, nullptr);
}

// The transaction is destroyed after the inner block has given up the lock, because its destructor
// may roll back and call listeners. Its call to ForgetTransaction then finds no entry left.
void TGdfSystem::RemoveTransaction(TGdfTransaction* transaction) {
  std::unique_ptr<TGdfTransaction> gone;
  {
    std::lock_guard guard(lock_);
    transactionsByName_.RemoveData(transaction);
    for (auto it = transactions_.begin(); it != transactions_.end(); ++it) {
      if (it->get() == transaction) {
        gone = std::move(*it);
        transactions_.erase(it);
        break;
      }
    }
  }
}

bool TGdfSystem::ProbeServer(const std::string& host) {
  try {
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    asio::ip::tcp::socket socket(io);
    asio::error_code ec;
    const auto endpoints =
        resolver.resolve(host.empty() ? std::string("localhost") : host, std::to_string(serverPort_), ec);
    if (ec) return false;
    asio::connect(socket, endpoints, ec);
    if (ec) return false;
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    std::uint8_t header[kNetHeaderSize] = {};
    GdfNetHeader beat;
    beat.Command = cmdHeartBeat;
    beat.Store(header);
    asio::write(socket, asio::buffer(header), ec);
    if (ec) return false;
    std::uint8_t reply[20];
    std::size_t got = 0;
    // TCP may deliver the 20 bytes in pieces, so reading goes on until all are there. The timeout
    // limits each wait, not the whole reply.
    while (got < sizeof reply) {
      pollfd pfd{socket.native_handle(), POLLIN, 0};
      if (::poll(&pfd, 1, NetTimeoutMs()) <= 0) return false;
      const std::size_t n = socket.read_some(asio::buffer(reply + got, sizeof reply - got), ec);
      if (ec || n == 0) return false;
      got += n;
    }
    // The first two bytes alone decide the answer. It is fixed before the farewell below, whose
    // errors no longer change it.
    const bool ok = static_cast<std::int16_t>(GetU16(reply)) == 13;
    std::uint8_t close[kNetHeaderSize] = {};
    GdfNetHeader bye;
    bye.Command = cmdCloseConnection;
    bye.Store(close);
    asio::write(socket, asio::buffer(close), ec);
    socket.close(ec);
    return ok;
  } catch (...) {
    return false;
  }
}

TGdfSystem& GetSystem() {
  std::unique_ptr<TGdfSystem>& instance = SystemInstance();
  if (!instance) {
    if (g_creating) throw EGdfException("database system used while it starts", kCodeOrdinary);
    // Without its layer's registration the stores would run without the
    // shadow store and the relocation records of replays.
    database::RequireLayer(database::TGdfLayer::Transaction);
    // Exit handlers and static objects end in the reverse order of their
    // registration: the pools exist before the handler that shuts the
    // system down is registered, so they are still there when it runs.
    TCachePool::Instance();
    TIndirectBlockPool::Instance();
    // A function-local static registers the handler once per process, even when a later GetSystem
    // creates another system after a shutdown.
    static const bool shutdownAtExit = std::atexit(ShutdownAtExit) == 0;
    (void)shutdownAtExit;
    g_creating = true;
    try {
      auto system = std::make_unique<TGdfSystem>();
      TGdfSystem* raw = system.get();
      // Published before Start, so that code reached from Start, such as the store hook for the
      // shadow filer, gets this instance instead of the exception above.
      instance = std::move(system);
      raw->Start();
    } catch (...) {
      g_creating = false;
      // The instance is emptied before the failed system is destroyed, which also removes its
      // shadow file. The next GetSystem then begins afresh.
      std::unique_ptr<TGdfSystem> failed = std::move(instance);
      instance.reset();
      throw;
    }
    g_creating = false;
  }
  return *instance;
}

unsigned long SystemGeneration() { return g_generation.load(); }

bool SystemExists() { return SystemInstance() != nullptr && !g_creating; }

// A second call finds nothing to destroy, so an explicit shutdown and the exit handler can both
// run.
void ShutdownSystem() {
  std::unique_ptr<TGdfSystem> system = std::move(SystemInstance());
  SystemInstance().reset();
  system.reset();
}
