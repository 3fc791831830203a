#pragma once
// A stand-in for the database server: per connection a connection number,
// the alias opened, the alias's local filer and the server transaction (a
// read-only reader registered on the filer, so that the versions it reads
// survive while the client reads them directly). It answers OpenServer,
// Start/Continue/CloseTransaction, ReadData, HeartBeat, Disconnect and
// CloseConnection, runs a definition stream ("DDL") and replays an update
// stream ("SUL") in one local write transaction each, committed whole or
// rolled back whole with an error reply that carries the reason. Knobs for tests: the version it reports, the client path
// it offers, an error reply for one command, dropping the socket after a
// number of requests, and a raw request log.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TGdfLocalFiler;
class TGdfInTransStorage;

namespace dbserver {

// Codes of the server's error replies to streams.
constexpr std::int32_t kErrorStream = 8;       // damaged or unknown stream
constexpr std::int32_t kErrorDefinition = 10;  // the definition text failed
constexpr std::int32_t kErrorUpdate = 11;      // the replay failed (conflict)

struct TServerOptions {
  int Port = 0;                                // 0: any free port
  std::map<std::string, std::string> Aliases;  // alias -> database file
  std::int64_t Version = 257;
  std::string ClientPath;   // offered to clients; empty: the file's path
  int FailCommand = -1;     // this command gets an error reply
  int DropAfter = 0;        // drop each socket after this many requests (0: never)
  std::string RequestLog;   // one line per request; empty: none
};

class TDbServer {
public:
  explicit TDbServer(TServerOptions options);
  ~TDbServer();
  TDbServer(const TDbServer&) = delete;
  TDbServer& operator=(const TDbServer&) = delete;

  // Listens on 127.0.0.1 and serves in background threads.
  void Start();
  // Closes the listener and every connection (as if the server died).
  void Stop();
  int Port() const noexcept { return port_; }

private:
public:
  struct TConnection;

private:
  void AcceptLoop();
  void Serve(std::shared_ptr<TConnection> connection);
  std::shared_ptr<TGdfLocalFiler> FilerFor(const std::string& alias, std::string& path);
  void LogRequest(const std::uint8_t* header, const std::vector<std::uint8_t>& payload);
  // Runs work in a write transaction of the connection's store, one at a
  // time per alias: committed when work returns, rolled back when it raises.
  void WriteTransaction(TConnection& c, const std::function<void(TGdfInTransStorage&)>& work);
  std::mutex& WriteLock(const std::string& alias);
  bool FinishStream(TConnection& c);

  TServerOptions options_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex lock_;
  std::vector<std::shared_ptr<TConnection>> connections_;
  std::vector<std::thread> threads_;
  std::map<std::string, std::shared_ptr<TGdfLocalFiler>> filers_;
  std::map<std::string, std::unique_ptr<std::mutex>> writeLocks_;
  std::atomic<std::int32_t> nextConnection_{1};
  std::atomic<std::int32_t> nextTransaction_{1000};
  std::mutex logLock_;
};

}  // namespace dbserver
