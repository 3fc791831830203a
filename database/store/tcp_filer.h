#pragma once
// The filer of a store reached through a database server: one TCP
// connection per store and process. It starts and ends server
// transactions, reads page images over the connection (or straight from
// the database file when the client can reach it), and accepts no page
// writes: its readers keep changed pages in the process's shadow store.
// Every reply is checked against the request before it is used; a reply
// that does not fit is a lost connection (EGdfSocketError).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/store/filer.h"
#include "database/store/socket_error.h"

namespace database {

constexpr int kNetHeaderSize = 20;
constexpr std::int32_t kClientProtocolVersion = 257;

// Commands of the protocol.
enum TGdfNetCommand : std::int16_t {
  cmdOpenServer = 0,
  cmdCloseTransaction = 1,
  cmdDisconnect = 2,
  cmdStartTransaction = 3,
  cmdReadData = 4,
  cmdFreePage = 7,
  cmdAllocateData = 9,
  cmdWriteData = 10,
  cmdStream = 11,
  cmdCloseConnection = 12,
  cmdHeartBeat = 13,
  cmdContinueTransaction = 14,
};

struct GdfNetHeader {
  std::int16_t Command = 0;
  std::uint16_t Length = 0;
  std::int32_t ConnectionId = 0;
  std::int32_t Param1 = 0;
  std::int32_t Param2 = 0;
  std::int32_t Param3 = 0;

  static GdfNetHeader Load(const std::uint8_t* p) noexcept;
  void Store(std::uint8_t* p) const noexcept;
  std::int64_t Value64() const noexcept {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(Param3)) << 32) |
                                     static_cast<std::uint32_t>(Param2));
  }
  void SetValue64(std::int64_t v) noexcept {
    Param2 = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    Param3 = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
  }
};

// Time-out of every wait for the server, in milliseconds (120000; tests
// may lower it).
int NetTimeoutMs();
void SetNetTimeoutMs(int ms);

// Shown when a server is too old for this client; the GUI installs a
// message box, the default writes to stderr.
using TServerVersionNotifier = std::function<void(const std::string& caption, const std::string& text)>;
void SetServerVersionNotifier(TServerVersionNotifier notifier);

}  // namespace database

// A blocking TCP client socket whose failures raise EGdfSocketError.
class TGdfTCPSocket {
public:
  TGdfTCPSocket();
  ~TGdfTCPSocket();
  TGdfTCPSocket(const TGdfTCPSocket&) = delete;
  TGdfTCPSocket& operator=(const TGdfTCPSocket&) = delete;

  void Connect(const std::string& host, int port);
  void Close() noexcept;
  bool Connected() const noexcept;
  // Value True delays small packets (Nagle); False sends them at once.
  void SetDelay(bool value);
  // Appends to the send buffer; with flush sends the buffer in one call.
  void SendBuffered(const void* data, std::size_t length, bool flush);
  // Receives exactly length bytes within the time-out.
  void Receive(void* data, std::size_t length);
  // True when bytes are waiting to be read.
  bool DataWaiting();
  std::string LocalAddress() const;
  std::string RemoteAddress() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  std::vector<std::uint8_t> sendBuffer_;
};

class TGdfTCPFiler : public TGdfFiler {
public:
  explicit TGdfTCPFiler(const std::string& alias);
  ~TGdfTCPFiler() override;

  // Connects and opens the alias on the server of host; false on any
  // failure (the connection is closed again).
  bool OpenServer(const std::string& host, int port, bool clientSharedAccess);
  void CloseConnection() noexcept;

  GdfRootBlock GetRootBlock() override;
  void WriteRootBlock(const GdfRootBlock& root, bool continueTransaction) override;
  void ReloadRootBlock() override;
  void StartTransaction(TGdfIndirectPageReader* reader, GdfRootBlock& root) override;
  void EndTransaction(TGdfIndirectPageReader* reader, const GdfRootBlock& root, bool continueTransaction) override;
  std::uint64_t AllocateData(std::int32_t size) override;
  void FreeData(const GdfItemAddress& key, std::int32_t size, std::uint32_t stamp, std::uint64_t pos) override;
  void FreePage(std::uint32_t page) override;
  void HeartBeat() override;
  bool IsEmpty() override;
  std::string GetHostAddress() override;
  void ReadData(std::uint8_t* buffer, std::int32_t size, std::uint64_t pos) override;
  void WriteData(const std::uint8_t* buffer, std::int32_t size, std::uint64_t pos) override;

  // Streams the pages (8192 bytes each, in order) under name: a page stream,
  // each page compressed when that works. Nothing for no pages.
  void StreamPages(const std::string& name, const std::vector<const std::uint8_t*>& pages);
  // Streams bytes under name in pieces of at most 8192 bytes. Nothing for
  // an empty stream.
  void StreamStream(const std::string& name, const std::string& bytes);

  // Reads the reply header; false without wait when nothing is waiting. An
  // error reply raises EGdfException with the server's text and code.
  bool CheckReply(database::GdfNetHeader& header, const std::string& operation, bool wait);

  std::int32_t ConnectionId() const noexcept { return connectionId_; }
  const std::string& SharedPath() const noexcept { return sharedPath_; }
  bool SharedOpen() const noexcept { return sharedFd_ >= 0; }
  std::int64_t ServerVersion() const noexcept { return serverVersion_; }
  std::uint16_t SchemaFactoryValue() const noexcept { return factoryValue_; }

private:
  void Send(const database::GdfNetHeader& header, const void* payload = nullptr);
  std::vector<std::uint8_t> ReceivePayload(std::size_t length);
  [[noreturn]] void Malformed(const std::string& what);
  void CloseShared() noexcept;

  TGdfTCPSocket socket_;
  std::int32_t connectionId_ = 0;
  GdfRootBlock rootCopy_;
  std::string sharedPath_;
  int sharedFd_ = -1;
  TDbgCriticalSection sharedLock_{"File "};
  std::int64_t serverVersion_ = 0;
  std::uint16_t factoryValue_ = 0;
};
