/*
 * Serves database files to TCP clients on the loopback address. An accept thread starts one Serve
 * thread per connection, which reads a fixed-size header and its payload, acts on the command and
 * replies. Reads use a filer shared between the connections of an alias, plus a read-only
 * transaction of the connection's own; definition and update streams are first collected whole and
 * then applied in a single write transaction. lock_ guards the shared lists and maps, and Stop
 * wakes the blocked threads by shutting their sockets down before it joins them.
 */
#include "sim/database_server/db_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "database/schema/schema_headers.h"
#include "database/store/byte_order.h"
#include "database/store/file_format.h"
#include "database/store/indirect_page_reader.h"
#include "database/store/local_filer.h"
#include "database/store/lzw.h"
#include "database/store/packed_record.h"
#include "database/store/tcp_filer.h"
#include "database/transaction/transaction.h"
#include "platform/text.h"
#include "sim/database_server/update_replay.h"

using namespace database;

namespace dbserver {

// Held by both connections_ and the Serve thread, so it outlives whichever lets go first. The
// Serve thread works on the fields without a lock; Fd is the one that another thread touches,
// through Shut, and FdLock covers that.
struct TDbServer::TConnection {
  int Fd = -1;
  std::int32_t Number = 0;
  std::string Alias;
  std::shared_ptr<TGdfLocalFiler> Filer;
  std::unique_ptr<TGdfIndirectPageReader> Transaction;
  std::int32_t TransactionNumber = 0;
  std::mutex FdLock;
  // A stream being received: its name and kind (page or byte stream), the
  // plain bytes or pages so far, and the first fault found in them.
  bool InStream = false;
  bool PageStream = false;
  std::string StreamName;
  std::vector<std::uint8_t> StreamBytes;
  std::vector<std::vector<std::uint8_t>> StreamPages;
  std::string StreamFault;

  // Shuts the socket down without closing it: a recv blocked in Serve returns, while Serve remains
  // the one that closes. Because Serve closes and sets Fd to -1 under the same lock, this can't
  // hit a descriptor number that has been reused.
  void Shut() {
    std::lock_guard guard(FdLock);
    if (Fd >= 0) ::shutdown(Fd, SHUT_RDWR);
  }
};

namespace {

// One recv may deliver only part of the data, hence the loop. A peer that closes midway counts as
// a failure, and the bytes read so far are of no use to the caller.
bool ReadExact(int fd, void* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteExact(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would by
    // default end the whole process.
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Length is set here from the payload, so callers leave it alone. The field has 16 bits, which
// limits a payload to 65535 bytes. Header and payload go out from one buffer.
bool Reply(int fd, GdfNetHeader header, const std::vector<std::uint8_t>& payload = {}) {
  header.Length = static_cast<std::uint16_t>(payload.size());
  std::vector<std::uint8_t> bytes(kNetHeaderSize);
  header.Store(bytes.data());
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return WriteExact(fd, bytes.data(), bytes.size());
}

// Command -1 marks an error, with the code in Param1. The payload is the bare text, not a packed
// record.
bool ErrorReply(int fd, std::int32_t code, const std::string& text) {
  GdfNetHeader h;
  h.Command = -1;
  h.Param1 = code;
  return Reply(fd, h, std::vector<std::uint8_t>(text.begin(), text.end()));
}


// A stream piece as sent: raw when its length is the plain length, else
// compressed. False when it does not expand to exactly plain bytes.
constexpr std::size_t kMaxStreamBytes = std::size_t{64} << 20;
// Counts pages, whereas the limit above counts plain bytes (64 << 20 is 67108864).
constexpr std::size_t kMaxStreamPages = 16384;

// With plain = 100, a payload of 100 bytes is copied as it is, one of 60 is expanded if its stored
// length says 100, and one of 101 is refused.
bool Unpack(const std::vector<std::uint8_t>& payload, std::int64_t plain, std::vector<std::uint8_t>& out) {
  if (plain <= 0 || plain > static_cast<std::int64_t>(kPageSize)) return false;
  if (payload.size() == static_cast<std::size_t>(plain)) {
    out = payload;
    return true;
  }
  // The minimum size is tested first because LzwPlainLength gets a bare pointer and can't tell
  // where the payload ends. The stored length must agree with plain before the output buffer is
  // sized.
  if (payload.size() < 4 || payload.size() > static_cast<std::size_t>(plain) ||
      LzwPlainLength(payload.data()) != plain)
    return false;
  out.assign(static_cast<std::size_t>(plain), 0);
  return LzwExpand(out.data(), out.size(), payload.data(), payload.size()) == 0;
}

}  // namespace

TDbServer::TDbServer(TServerOptions options) : options_(std::move(options)) {}

// Threads must be joined before their std::thread objects are destroyed, or the program
// terminates.
TDbServer::~TDbServer() { Stop(); }

void TDbServer::Start() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw EGdfException("Socket Error: cannot create the listener", kCodeOrdinary);
  // SO_REUSEADDR lets a restarted server take the same port while old connections are still in
  // TIME_WAIT.
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(options_.Port));
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 16) != 0) {
    ::close(listenFd_);
    // Back to -1, so that a Stop after the failed start finds nothing to do.
    listenFd_ = -1;
    throw EGdfException("Socket Error: cannot listen on port " + std::to_string(options_.Port), kCodeOrdinary);
  }
  // With port 0 the kernel picks one; reading the address back is how Port() learns the real
  // number.
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Cleared before the thread starts, otherwise AcceptLoop would leave at once when the server is
  // started again after a Stop.
  stopping_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void TDbServer::Stop() {
  // Makes a second call harmless, such as the destructor's after an explicit Stop.
  if (listenFd_ < 0 && !acceptThread_.joinable()) return;
  stopping_ = true;
  // Wakes the accept call. The descriptor is closed only after the join, so the accept thread
  // never uses a number that has been given away.
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(lock_);
    for (auto& c : connections_) c->Shut();
    // The threads are moved out and joined without lock_: a Serve thread may be waiting for it in
    // FilerFor or WriteLock, and joining while holding it would deadlock. No thread can be added
    // meanwhile, as the accept thread has already ended.
    threads = std::move(threads_);
    threads_.clear();
  }
  for (auto& t : threads) t.join();
  std::lock_guard guard(lock_);
  connections_.clear();
  filers_.clear();
}

void TDbServer::AcceptLoop() {
  while (!stopping_) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_shared<TConnection>();
    connection->Fd = fd;
    std::lock_guard guard(lock_);
    // Tested again under the lock, so a client accepted while Stop is beginning is turned away and
    // gets no thread.
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.push_back(connection);
    threads_.emplace_back([this, connection] { Serve(connection); });
  }
}

// Returns null for an unknown alias and then leaves path alone. The lock is held while the file is
// opened, so two connections can't both open it.
std::shared_ptr<TGdfLocalFiler> TDbServer::FilerFor(const std::string& alias, std::string& path) {
  std::lock_guard guard(lock_);
  for (const auto& [name, file] : options_.Aliases) {
    if (strcasecmp(name.c_str(), alias.c_str()) != 0) continue;
    path = std::filesystem::absolute(file).string();
    // Keyed by the configured name, not the client's spelling, so "shop" and "SHOP" share one
    // filer.
    auto& filer = filers_[name];
    if (!filer) {
      // Writable, so that streamed definitions and updates can be run; a
      // file another process writes is still served for reading.
      try {
        filer = std::make_shared<TGdfLocalFiler>(path, false, name);
      } catch (const EGdfException&) {
        // If this open fails too, the exception reaches Serve and becomes an error reply. The
        // cached entry stays null, so the next request tries again.
        filer = std::make_shared<TGdfLocalFiler>(path, true, name);
      }
    }
    return filer;
  }
  return nullptr;
}

// One line holds the six header numbers and then the payload in hex. Opening and closing the file
// each time means that a line is written out before its request is acted on, and logLock_ keeps
// lines of different connections apart.
void TDbServer::LogRequest(const std::uint8_t* header, const std::vector<std::uint8_t>& payload) {
  if (options_.RequestLog.empty()) return;
  const GdfNetHeader h = GdfNetHeader::Load(header);
  std::lock_guard guard(logLock_);
  FILE* f = std::fopen(options_.RequestLog.c_str(), "a");
  if (!f) return;
  std::fprintf(f, "%d %u %d %d %d %d", h.Command, h.Length, h.ConnectionId, h.Param1, h.Param2, h.Param3);
  if (!payload.empty()) std::fputc(' ', f);
  for (std::uint8_t b : payload) std::fprintf(f, "%02X", b);
  std::fputc('\n', f);
  std::fclose(f);
}

// Runs until ok turns false, a read fails or the server stops. An error reply alone doesn't end
// the connection: ok tells whether the reply went out.
void TDbServer::Serve(std::shared_ptr<TConnection> c) {
  auto endTransaction = [&c] {
    if (c->Transaction) {
      try {
        c->Transaction->EndTransaction(false);
      } catch (...) {
        // The connection ends: an open transaction is never committed, so
        // the store keeps its last committed state.
      }
      c->Transaction.reset();
    }
  };
  int requests = 0;
  while (!stopping_) {
    std::uint8_t raw[kNetHeaderSize];
    if (!ReadExact(c->Fd, raw, sizeof raw)) break;
    const GdfNetHeader h = GdfNetHeader::Load(raw);
    std::vector<std::uint8_t> payload(h.Length);
    if (h.Length > 0 && !ReadExact(c->Fd, payload.data(), payload.size())) break;
    LogRequest(raw, payload);
    // With DropAfter 2 the third request is still read and logged, then the socket closes without
    // a reply.
    if (options_.DropAfter > 0 && ++requests > options_.DropAfter) break;
    // Comes before the switch, so the chosen command leaves the connection's state untouched.
    if (h.Command == options_.FailCommand) {
      if (!ErrorReply(c->Fd, 77, "stand-in error for command " + std::to_string(h.Command))) break;
      continue;
    }
    bool ok = true;
    try {
      switch (h.Command) {
        case cmdOpenServer: {
          // A payload that is no valid packed record gives an empty alias and so the "not found"
          // reply; an alias opened earlier stays in use.
          std::string alias = PackedRecordFits(payload.data(), payload.size())
                                  ? PackedFieldText(payload.data(), 0)
                                  : std::string();
          std::string path;
          std::shared_ptr<TGdfLocalFiler> filer = alias.empty() ? nullptr : FilerFor(alias, path);
          if (!filer) {
            ok = ErrorReply(c->Fd, 1, "Alias: " + alias + " not found");
            break;
          }
          // The open transaction reads through the previous filer, so it has to end before that is
          // replaced.
          endTransaction();
          c->Alias = alias;
          c->Filer = filer;
          c->Number = nextConnection_++;
          std::vector<std::uint8_t> record(path.size() + options_.ClientPath.size() + 64);
          TPackedRecordWriter w;
          w.Start(record.data(), 3, record.size());
          // The paths travel in the protocol's code page.
          w.WriteText(text::Utf8PathToStored(path));
          w.WriteText(text::Utf8PathToStored(options_.ClientPath.empty() ? path : options_.ClientPath));
          std::uint8_t factory[2] = {0, 0};
          w.WriteBytes(factory, 2);
          // The buffer was sized generously; Finish tells how much of it the record really takes.
          record.resize(w.Finish());
          GdfNetHeader r;
          r.Command = cmdOpenServer;
          r.ConnectionId = c->Number;
          r.SetValue64(options_.Version);
          ok = Reply(c->Fd, r, record);
          break;
        }
        case cmdStartTransaction:
        case cmdContinueTransaction: {
          if (!c->Filer) {
            ok = ErrorReply(c->Fd, 2, "no alias open");
            break;
          }
          // Only the number this connection was last given can be continued.
          if (h.Command == cmdContinueTransaction && h.ConnectionId != c->TransactionNumber) {
            ok = ErrorReply(c->Fd, 3, "Transaction " + std::to_string(h.ConnectionId) + " does not exist");
            break;
          }
          endTransaction();
          c->Transaction = std::make_unique<TGdfIndirectPageReader>(c->Filer);
          c->Transaction->Begin(nullptr, nullptr, true);
          // Both commands get a fresh reader and its root block, but only Start draws a new
          // number: the first Start answers 1000, and continuing 1000 answers 1000 again.
          if (h.Command == cmdStartTransaction) c->TransactionNumber = nextTransaction_++;
          std::uint8_t root[kRootBlockSize];
          c->Transaction->Root().Store(root);
          std::vector<std::uint8_t> record(kRootBlockSize + 16);
          TPackedRecordWriter w;
          w.Start(record.data(), 1, record.size());
          w.WriteBytes(root, static_cast<int>(kRootBlockSize));
          record.resize(w.Finish());
          GdfNetHeader r;
          r.Command = h.Command;
          r.ConnectionId = c->TransactionNumber;
          ok = Reply(c->Fd, r, record);
          break;
        }
        case cmdCloseTransaction: {
          endTransaction();
          GdfNetHeader r;
          r.Command = cmdCloseTransaction;
          // Param1 of 1 closes the reader but keeps the number, so the client can continue the
          // transaction later. Otherwise the number is forgotten.
          if (h.Param1 == 1 && h.ConnectionId == c->TransactionNumber) {
            r.ConnectionId = c->TransactionNumber;
          } else {
            c->TransactionNumber = 0;
          }
          ok = Reply(c->Fd, r);
          break;
        }
        case cmdReadData: {
          // The size comes from the client, so it is checked before it is cast to an unsigned type
          // and used for an allocation.
          if (!c->Filer || h.Param1 <= 0 || h.Param1 > static_cast<std::int32_t>(kPageSize)) {
            ok = ErrorReply(c->Fd, 4, "invalid read");
            break;
          }
          std::vector<std::uint8_t> data(static_cast<std::size_t>(h.Param1), 0);
          c->Filer->ReadData(data.data(), h.Param1, static_cast<std::uint64_t>(h.Value64()));
          GdfNetHeader r;
          r.Command = cmdReadData;
          ok = Reply(c->Fd, r, data);
          break;
        }
        case cmdStream: {
          // The first message opens the stream and carries its name, later ones carry pieces, and
          // Param1 of -1 ends it. Byte streams are acknowledged message by message, page streams
          // only at the end.
          if (!c->InStream) {
            c->InStream = true;
            c->PageStream = h.Param1 == 1;
            c->StreamName = PackedRecordFits(payload.data(), payload.size()) ? PackedFieldText(payload.data(), 0)
                                                                              : std::string();
            c->StreamBytes.clear();
            c->StreamPages.clear();
            c->StreamFault.clear();
            if (!c->PageStream) {
              GdfNetHeader r;
              r.Command = cmdStream;
              ok = Reply(c->Fd, r);
            }
            break;
          }
          if (h.Param1 != -1) {
            std::vector<std::uint8_t> plain;
            // A page piece always expands to one full page, while a byte piece states its plain
            // length in the header.
            const bool fits = Unpack(payload, c->PageStream ? static_cast<std::int64_t>(kPageSize) : h.Value64(), plain);
            if (!fits && c->StreamFault.empty()) c->StreamFault = "damaged stream piece";
            // A stream is held whole until its end: bounded, so that no client
            // can make the server take all memory.
            const bool tooLong = c->PageStream ? c->StreamPages.size() >= kMaxStreamPages
                                               : c->StreamBytes.size() + plain.size() > kMaxStreamBytes;
            // The first fault is kept, as later ones are often just its consequences.
            if (fits && tooLong && c->StreamFault.empty()) c->StreamFault = "stream too long";
            const bool keep = fits && !tooLong;
            if (c->PageStream) {
              // Page streams get no reply per piece; a fault is reported at the end.
              if (keep) c->StreamPages.push_back(std::move(plain));
              break;
            }
            if (!keep) {
              // A fault ends a byte stream at once, so the next stream message opens a new one.
              c->InStream = false;
              ok = ErrorReply(c->Fd, kErrorStream, "Stream " + c->StreamName + ": " + c->StreamFault);
              break;
            }
            c->StreamBytes.insert(c->StreamBytes.end(), plain.begin(), plain.end());
            GdfNetHeader r;
            r.Command = cmdStream;
            ok = Reply(c->Fd, r);
            break;
          }
          // Cleared before the work, so the connection is ready for another stream whether this
          // one succeeds or fails.
          c->InStream = false;
          ok = FinishStream(*c);
          break;
        }
        case cmdHeartBeat: {
          GdfNetHeader r;
          r.Command = cmdHeartBeat;
          ok = Reply(c->Fd, r);
          break;
        }
        case cmdDisconnect: {
          endTransaction();
          GdfNetHeader r;
          r.Command = cmdDisconnect;
          // The result is ignored because the connection ends either way.
          Reply(c->Fd, r);
          ok = false;
          break;
        }
        case cmdCloseConnection:
          ok = false;
          break;
        default:
          ok = ErrorReply(c->Fd, 5, "command " + std::to_string(h.Command) + " is not supported by this server");
          break;
      }
    } catch (const std::exception& e) {
      // A failed command is answered with its reason and the client may carry on.
      ok = ErrorReply(c->Fd, 6, e.what());
    }
    if (!ok) break;
  }
  // The breaks above lead here, so a transaction is ended even when the client vanishes without
  // closing it.
  endTransaction();
  std::lock_guard guard(c->FdLock);
  ::close(c->Fd);
  c->Fd = -1;
}

// lock_ covers only the lookup. The returned reference stays valid afterwards because each mutex
// has its own allocation and entries are not removed while the server exists.
std::mutex& TDbServer::WriteLock(const std::string& alias) {
  std::lock_guard guard(lock_);
  std::unique_ptr<std::mutex>& m = writeLocks_[alias];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

void TDbServer::WriteTransaction(TConnection& c, const std::function<void(TGdfInTransStorage&)>& work) {
  std::lock_guard guard(WriteLock(c.Alias));
  TGdfInTransStorage storage(c.Filer);
  // The commit is inside the try as well, so a failure there is rolled back just like one in work.
  try {
    storage.Begin();
    work(storage);
    storage.CommitFlush();
    storage.Reader()->EndTransaction(false);
  } catch (...) {
    try {
      storage.Rollback();
    } catch (...) {
      // The first failure is the one the client is answered (rethrown below).
    }
    throw;
  }
}

// Returns whether the reply was sent, not whether the stream succeeded; false makes Serve drop the
// connection.
bool TDbServer::FinishStream(TConnection& c) {
  GdfNetHeader done;
  done.Command = cmdStream;
  done.Param1 = -1;
  try {
    if (!c.Filer) return ErrorReply(c.Fd, kErrorStream, "no alias open");
    // For a page stream this is the first the client hears of a damaged or surplus page, and
    // nothing has been written yet.
    if (!c.StreamFault.empty()) return ErrorReply(c.Fd, kErrorStream, "Stream " + c.StreamName + ": " + c.StreamFault);
    if (!c.PageStream && strcasecmp(c.StreamName.c_str(), "DDL") == 0) {
      // The text is decoded before the write transaction starts, so a failure in decoding neither
      // takes the write lock nor touches the store. The update pages below are parsed first for
      // the same reason.
      const std::string text = DefinitionText(c.StreamBytes);
      WriteTransaction(c, [&](TGdfInTransStorage& storage) { storage.ExecuteDDL(text); });
      return Reply(c.Fd, done);
    }
    if (c.PageStream && strcasecmp(c.StreamName.c_str(), "SUL") == 0) {
      const std::vector<TUpdateListEntry> entries = ParseUpdatePages(c.StreamPages);
      WriteTransaction(c, [&](TGdfInTransStorage& storage) { ReplayUpdates(storage, entries); });
      return Reply(c.Fd, done);
    }
    // Name and kind must both fit: "DDL" sent as pages ends here, and so does "SUL" sent as bytes.
    return ErrorReply(c.Fd, kErrorStream, "Unknown stream " + c.StreamName);
  } catch (const EGdfException& e) {
    // The whole transaction was rolled back; the client sees the reason.
    return ErrorReply(c.Fd, c.PageStream ? kErrorUpdate : kErrorDefinition, e.what());
  } catch (const std::exception& e) {
    // The code follows the kind of stream, 11 for pages and 10 for bytes, while streams refused
    // before any work get 8.
    return ErrorReply(c.Fd, c.PageStream ? kErrorUpdate : kErrorDefinition, e.what());
  }
}

}  // namespace dbserver
