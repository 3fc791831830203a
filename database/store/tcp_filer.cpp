/*
 * Serves a store held by a remote database server over one TCP connection, each message being a
 * fixed header and an optional payload. The socket class joins outgoing pieces and reads exact
 * byte counts; the filer builds its requests on that and reads replies in the order they arrive,
 * so request methods hold lock_ until the reply is consumed. OpenServer must succeed first, as it
 * supplies the connection number that later requests carry. Reads bypass the server when shared
 * access was asked for and the file it named could be opened. Changed data leaves as streams, not
 * as page writes.
 */
#include "database/store/tcp_filer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "database/store/byte_order.h"
#include "database/store/file_format.h"
#include "database/store/indirect_page_reader.h"
#include "database/store/lzw.h"
#include "database/store/packed_record.h"
#include "platform/error_output.h"
#include "platform/files.h"
#include "platform/text.h"

using namespace database;

namespace {

// Two minutes by default. The limit applies to each wait for more bytes, not to a whole reply;
// poll takes a negative value as no limit.
std::atomic<int> g_timeoutMs{120000};

std::mutex& NotifierLock() {
  static std::mutex lock;
  return lock;
}

// Until a program installs its own, the notifier writes to the error output. Callers hold
// NotifierLock while they use the returned reference, because SetServerVersionNotifier may replace
// the function.
TServerVersionNotifier& Notifier() {
  static TServerVersionNotifier notifier = [](const std::string& caption, const std::string& message) {
    platform::WriteErrorLine(caption + ": " + message);
  };
  return notifier;
}

// A socket error in the messages' code page: the system's words come in
// the locale's code set, asio's own are ASCII.
std::string SocketReason(const asio::error_code& ec) {
  return ec.category() == asio::system_category() ? platform::SystemErrorReason(ec.value()) : ec.message();
}


}  // namespace

int database::NetTimeoutMs() { return g_timeoutMs.load(); }
void database::SetNetTimeoutMs(int ms) { g_timeoutMs.store(ms); }

void database::SetServerVersionNotifier(TServerVersionNotifier notifier) {
  std::lock_guard guard(NotifierLock());
  Notifier() = std::move(notifier);
}

// Fields lie at offsets 0, 2, 4, 8, 12 and 16, and Store must mirror them. Command is signed so
// that 0xFFFF reads as -1, the mark of a server exception; Length is unsigned, which limits a
// payload to 65535 bytes.
GdfNetHeader GdfNetHeader::Load(const std::uint8_t* p) noexcept {
  GdfNetHeader h;
  h.Command = static_cast<std::int16_t>(GetU16(p));
  h.Length = GetU16(p + 2);
  h.ConnectionId = static_cast<std::int32_t>(GetU32(p + 4));
  h.Param1 = static_cast<std::int32_t>(GetU32(p + 8));
  h.Param2 = static_cast<std::int32_t>(GetU32(p + 12));
  h.Param3 = static_cast<std::int32_t>(GetU32(p + 16));
  return h;
}

void GdfNetHeader::Store(std::uint8_t* p) const noexcept {
  PutU16(p, static_cast<std::uint16_t>(Command));
  PutU16(p + 2, Length);
  PutU32(p + 4, static_cast<std::uint32_t>(ConnectionId));
  PutU32(p + 8, static_cast<std::uint32_t>(Param1));
  PutU32(p + 12, static_cast<std::uint32_t>(Param2));
  PutU32(p + 16, static_cast<std::uint32_t>(Param3));
}

// ---------------------------------------------------------------------------
// TGdfTCPSocket

struct TGdfTCPSocket::TImpl {
  // Declared before socket, which is built on it and must be destroyed first.
  asio::io_context io;
  asio::ip::tcp::socket socket{io};
};

TGdfTCPSocket::TGdfTCPSocket() : impl_(std::make_unique<TImpl>()) {}
TGdfTCPSocket::~TGdfTCPSocket() { Close(); }

void TGdfTCPSocket::Connect(const std::string& host, int port) {
  Close();
  asio::error_code ec;
  asio::ip::tcp::resolver resolver(impl_->io);
  const auto endpoints = resolver.resolve(host, std::to_string(port), ec);
  // Tries the resolved addresses in turn until one accepts. A failed lookup leaves ec set and
  // skips this, so one check below handles both failures.
  if (!ec) asio::connect(impl_->socket, endpoints, ec);
  if (ec) {
    // Connected only tests whether the socket is open, so a failed attempt must not leave it open.
    Close();
    throw EGdfSocketError("Socket Error: " + SocketReason(ec) + " connecting to " + host);
  }
}

void TGdfTCPSocket::Close() noexcept {
  asio::error_code ec;
  if (impl_->socket.is_open()) {
    impl_->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    impl_->socket.close(ec);
  }
  // Bytes queued for the old connection must not go out at the head of the next one.
  sendBuffer_.clear();
}

bool TGdfTCPSocket::Connected() const noexcept { return impl_->socket.is_open(); }

void TGdfTCPSocket::SetDelay(bool value) {
  asio::error_code ec;
  // The option is the inverse of the argument: SetDelay(false) turns no_delay on, so small
  // requests leave at once.
  impl_->socket.set_option(asio::ip::tcp::no_delay(!value), ec);
}

// Collects bytes until a call with flush set, then writes them in one go. A header and its payload
// thus travel together instead of as two small packets.
void TGdfTCPSocket::SendBuffered(const void* data, std::size_t length, bool flush) {
  if (!Connected()) throw EGdfSocketError("Socket Error: not connected");
  const auto* p = static_cast<const std::uint8_t*>(data);
  sendBuffer_.insert(sendBuffer_.end(), p, p + length);
  if (!flush) return;
  asio::error_code ec;
  asio::write(impl_->socket, asio::buffer(sendBuffer_), ec);
  // Cleared before the error check, so that a failed write leaves nothing behind to be sent again.
  sendBuffer_.clear();
  if (ec) {
    Close();
    throw EGdfSocketError("Socket Error: " + SocketReason(ec));
  }
}

// Returns only when exactly length bytes have arrived; otherwise it raises. Both failure paths
// close the socket first, since a late remainder would be taken for the start of the next reply.
void TGdfTCPSocket::Receive(void* data, std::size_t length) {
  auto* p = static_cast<std::uint8_t*>(data);
  std::size_t got = 0;
  while (got < length) {
    if (!Connected()) throw EGdfSocketError("Socket Error: not connected");
    pollfd pfd{impl_->socket.native_handle(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, NetTimeoutMs());
    // A signal is no failure; the wait starts again with the full time-out.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      Close();
      throw EGdfSocketError("Socket Error: time-out waiting for the server");
    }
    asio::error_code ec;
    const std::size_t n = impl_->socket.read_some(asio::buffer(p + got, length - got), ec);
    if (ec || n == 0) {
      Close();
      throw EGdfSocketError("Socket Error: connection closed by the server");
    }
    got += n;
  }
}

bool TGdfTCPSocket::DataWaiting() {
  if (!Connected()) return false;
  pollfd pfd{impl_->socket.native_handle(), POLLIN, 0};
  // A zero time-out makes this a mere look. A hang-up also counts as waiting, and the Receive that
  // follows then reports the lost connection.
  return ::poll(&pfd, 1, 0) > 0;
}

std::string TGdfTCPSocket::LocalAddress() const {
  asio::error_code ec;
  const auto ep = impl_->socket.local_endpoint(ec);
  return ec ? std::string() : ep.address().to_string();
}

std::string TGdfTCPSocket::RemoteAddress() const {
  asio::error_code ec;
  const auto ep = impl_->socket.remote_endpoint(ec);
  return ec ? std::string() : ep.address().to_string();
}

// ---------------------------------------------------------------------------
// TGdfTCPFiler

TGdfTCPFiler::TGdfTCPFiler(const std::string& alias) : TGdfFiler(alias) { shadowed_ = true; }

TGdfTCPFiler::~TGdfTCPFiler() {
  CloseShared();
  // Only a filer that was given a connection number takes leave, and it waits for the answer.
  // Exceptions are swallowed because none may leave a destructor.
  if (socket_.Connected() && connectionId_ != 0) {
    try {
      GdfNetHeader h;
      h.Command = cmdDisconnect;
      h.ConnectionId = connectionId_;
      Send(h);
      CheckReply(h, "Disconnect", true);
    } catch (...) {
      // The server may be gone already.
    }
  }
  socket_.Close();
}

[[noreturn]] void TGdfTCPFiler::Malformed(const std::string& what) {
  // The stream is out of step with the requests: nothing more can be read.
  socket_.Close();
  throw EGdfSocketError(what);
}

void TGdfTCPFiler::Send(const GdfNetHeader& header, const void* payload) {
  std::uint8_t bytes[kNetHeaderSize];
  header.Store(bytes);
  if (payload && header.Length > 0) {
    // Held back without a flush, so the header goes out in the same write as the payload.
    socket_.SendBuffered(bytes, sizeof bytes, false);
    socket_.SendBuffered(payload, header.Length, true);
  } else {
    socket_.SendBuffered(bytes, sizeof bytes, true);
  }
}

std::vector<std::uint8_t> TGdfTCPFiler::ReceivePayload(std::size_t length) {
  std::vector<std::uint8_t> payload(length);
  if (length > 0) socket_.Receive(payload.data(), length);
  return payload;
}

// Reads the next reply's header only: the caller must then receive header.Length bytes, or the
// next reply would start in the middle of this payload. Without wait it returns false, header
// untouched, when nothing has arrived yet.
bool TGdfTCPFiler::CheckReply(GdfNetHeader& header, const std::string& operation, bool wait) {
  if (!wait && !socket_.DataWaiting()) return false;
  std::uint8_t bytes[kNetHeaderSize];
  socket_.Receive(bytes, sizeof bytes);
  header = GdfNetHeader::Load(bytes);
  if (header.Command != -1) return true;
  // The error text is read in full before raising, so the stream stays in step and the connection
  // remains usable. The exception is a plain EGdfException carrying the server's code from Param1,
  // not a socket error.
  const std::vector<std::uint8_t> text = ReceivePayload(header.Length);
  std::string message(text.begin(), text.end());
  if (const std::size_t nul = message.find('\0'); nul != std::string::npos) message.resize(nul);
  throw EGdfException("Executing: %s - Server indicated Exception: %s", header.Param1, operation.c_str(),
                      message.c_str());
}

// Returns false on failure instead of raising, with the connection closed. A server that is too
// old is also announced through the notifier, as the caller learns no reason from the result.
bool TGdfTCPFiler::OpenServer(const std::string& host, int port, bool clientSharedAccess) {
  if (host.empty()) return false;
  if (socket_.Connected()) CloseConnection();
  std::lock_guard guard(lock_);
  try {
    socket_.Connect(host, port);
    socket_.SetDelay(false);
    std::uint8_t record[512];
    TPackedRecordWriter w;
    w.Start(record, 1, sizeof record);
    // Cut to 400 bytes so that the text and the record's own overhead fit the 512-byte buffer.
    w.WriteText(alias_.substr(0, 400));
    GdfNetHeader h;
    h.Command = cmdOpenServer;
    h.Param1 = kClientProtocolVersion;
    h.Length = static_cast<std::uint16_t>(w.Finish());
    sharedPath_.clear();
    CloseShared();
    Send(h, record);
    GdfNetHeader reply;
    CheckReply(reply, "OpenServer", true);
    if (reply.Command != cmdOpenServer) Malformed("OpenServer: unexpected reply");
    connectionId_ = reply.ConnectionId;
    serverVersion_ = reply.Value64();
    const std::vector<std::uint8_t> payload = ReceivePayload(reply.Length);
    if (serverVersion_ < kClientProtocolVersion) {
      const auto v = static_cast<std::uint32_t>(serverVersion_);
      // The version holds one number per byte, highest first: 0x00020305 becomes "2.3.5".
      const std::string version = std::to_string((v >> 16) & 255) + "." + std::to_string((v >> 8) & 255) + "." +
                                  std::to_string(v & 255);
      const std::string text = "Your dbKorvalis-Server uses version " + version +
                               ", which is no longer supported by this application.";
      {
        std::lock_guard notifierGuard(NotifierLock());
        if (Notifier()) Notifier()("dbKorvalis Version Error", text);
      }
      throw EGdfException(text, kCodeOrdinary);
    }
    if (!payload.empty()) {
      if (!PackedRecordFits(payload.data(), payload.size())) Malformed("OpenServer: malformed reply");
      const std::uint8_t* data;
      int n;
      auto field = [&](int i) {
        // A missing or badly bounded field gives an empty string, and the text ends at the first
        // NUL or at the field's length, whichever comes first.
        return CheckedPackedField(payload.data(), payload.size(), i, data, n)
                   ? std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data),
                                                                             static_cast<std::size_t>(n)))
                   : std::string();
      };
      if (PackedFieldCount(payload.data()) > 1) {
        // The paths travel in the protocol's code page.
        sharedPath_ = text::StoredPathToUtf8(field(1));
        // When the path in field 1 is not readable here but both ends have the same address, the
        // server runs on this machine and its path in field 0 is used instead.
        if (::access(sharedPath_.c_str(), R_OK) != 0 && socket_.LocalAddress() == socket_.RemoteAddress())
          sharedPath_ = text::StoredPathToUtf8(field(0));
        // A failed open leaves the descriptor negative, and ReadData then goes over the
        // connection.
        if (clientSharedAccess && !sharedPath_.empty())
          sharedFd_ = ::open(sharedPath_.c_str(), O_RDONLY | O_CLOEXEC);
      }
      if (CheckedPackedField(payload.data(), payload.size(), 2, data, n) && n >= 2) factoryValue_ = GetU16(data);
    }
    return true;
  } catch (...) {
    // CloseConnection takes lock_ again while guard still holds it, so the lock must allow
    // re-entry by its own thread.
    CloseConnection();
    return false;
  }
}

void TGdfTCPFiler::CloseConnection() noexcept {
  std::lock_guard guard(lock_);
  try {
    if (socket_.Connected()) {
      GdfNetHeader h;
      h.Command = cmdCloseConnection;
      Send(h);
    }
  } catch (...) {
    // The server ends the connection when the socket closes (next) as well.
  }
  socket_.Close();
  CloseShared();
}

void TGdfTCPFiler::CloseShared() noexcept {
  // A lock of its own lets file reads go on while another thread waits for a server reply under
  // lock_.
  std::lock_guard guard(sharedLock_);
  if (sharedFd_ >= 0) ::close(sharedFd_);
  sharedFd_ = -1;
}

GdfRootBlock TGdfTCPFiler::GetRootBlock() {
  std::lock_guard guard(lock_);
  // The root as the last StartTransaction received it; no request is made.
  return rootCopy_;
}

void TGdfTCPFiler::WriteRootBlock(const GdfRootBlock&, bool) { throw EGdfException("not implemented", kCodeOrdinary); }
void TGdfTCPFiler::ReloadRootBlock() {}
std::uint64_t TGdfTCPFiler::AllocateData(std::int32_t) { throw EGdfException("not implemented", kCodeOrdinary); }
void TGdfTCPFiler::FreeData(const GdfItemAddress&, std::int32_t, std::uint32_t, std::uint64_t) {
  throw EGdfException("not implemented", kCodeOrdinary);
}
void TGdfTCPFiler::FreePage(std::uint32_t) { throw EGdfException("not implemented", kCodeOrdinary); }
void TGdfTCPFiler::WriteData(const std::uint8_t*, std::int32_t, std::uint64_t) {
  throw EGdfException("not implemented", kCodeOrdinary);
}
bool TGdfTCPFiler::IsEmpty() { return false; }
std::string TGdfTCPFiler::GetHostAddress() { return socket_.LocalAddress(); }

// A root with a transaction number continues that transaction, and zero starts a new one. Either
// way the caller's root is replaced by the server's, and the base class is called only after lock_
// is released.
void TGdfTCPFiler::StartTransaction(TGdfIndirectPageReader* reader, GdfRootBlock& root) {
  {
    std::lock_guard guard(lock_);
    GdfNetHeader h;
    if (root.TransactionId != 0) {
      h.Command = cmdContinueTransaction;
      h.ConnectionId = static_cast<std::int32_t>(root.TransactionId);
    } else {
      h.Command = cmdStartTransaction;
    }
    Send(h);
    GdfNetHeader reply;
    CheckReply(reply, "StartTransaction", true);
    if (reply.Command != h.Command) Malformed("StartTransaction: unexpected reply");
    const std::vector<std::uint8_t> payload = ReceivePayload(reply.Length);
    const std::uint8_t* data;
    int n;
    // The root must be exactly one root block: anything else is not a root.
    if (!PackedRecordFits(payload.data(), payload.size()) ||
        !CheckedPackedField(payload.data(), payload.size(), 0, data, n) || n != static_cast<int>(database::kRootBlockSize))
      Malformed("StartTransaction: malformed root");
    root = GdfRootBlock::Load(data);
    // The number comes from the reply's header and overrides whatever the loaded block contained.
    root.TransactionId = static_cast<std::uint32_t>(reply.ConnectionId);
    rootCopy_ = root;
  }
  TGdfFiler::StartTransaction(reader, root);
}

void TGdfTCPFiler::EndTransaction(TGdfIndirectPageReader* reader, const GdfRootBlock& root, bool continueTransaction) {
  // The base class ends its part first, even when the connection is gone and no message can be
  // sent.
  TGdfFiler::EndTransaction(reader, root, continueTransaction);
  // The caller's root is const, yet its transaction number must change here, or a later call would
  // use a closed transaction.
  GdfRootBlock& mutableRoot = const_cast<GdfRootBlock&>(root);
  if (root.TransactionId == 0 || !socket_.Connected()) {
    mutableRoot.TransactionId = 0;
    return;
  }
  std::lock_guard guard(lock_);
  GdfNetHeader h;
  h.Command = cmdCloseTransaction;
  h.ConnectionId = static_cast<std::int32_t>(root.TransactionId);
  h.Param1 = continueTransaction ? 1 : 0;
  // Cleared before sending, so that a failing exchange does not leave a number that would be used
  // again.
  mutableRoot.TransactionId = 0;
  rootCopy_.TransactionId = 0;
  Send(h);
  GdfNetHeader reply;
  CheckReply(reply, "CloseTransaction", true);
  ReceivePayload(reply.Length);
  // Only a continued transaction goes on under a number; an ended one has
  // none, whatever the server answers.
  if (continueTransaction) mutableRoot.TransactionId = static_cast<std::uint32_t>(reply.ConnectionId);
}

// Tries the shared file first and the connection second. sharedLock_ is released before lock_ is
// taken, since OpenServer takes them in the opposite order.
void TGdfTCPFiler::ReadData(std::uint8_t* buffer, std::int32_t size, std::uint64_t pos) {
  if (size <= 0) return;
  {
    std::lock_guard guard(sharedLock_);
    if (sharedFd_ >= 0) {
      if (pos < kFileHeaderSize) throw EGdfException("access to non valid file data", kCodeOrdinary);
      const ssize_t n = ::pread(sharedFd_, buffer, static_cast<std::size_t>(size), static_cast<off_t>(pos));
      if (n == size) return;
      // A short read raises at once; only a failing pread falls through to the server.
      if (n >= 0)
        throw EGdfException("Cannot read page: %llx size: %d result: %d", kCodeOrdinary,
                            static_cast<unsigned long long>(pos), size, static_cast<int>(n));
      ::close(sharedFd_);  // unreadable: go over the connection from now on
      sharedFd_ = -1;
    }
  }
  std::lock_guard guard(lock_);
  GdfNetHeader h;
  h.Command = cmdReadData;
  h.ConnectionId = connectionId_;
  h.Param1 = size;
  h.SetValue64(static_cast<std::int64_t>(pos));
  Send(h);
  GdfNetHeader reply;
  CheckReply(reply, "ReadData", true);
  // The payload must have exactly the size asked for, as it goes straight into the caller's
  // buffer. Length has 16 bits, so one such read can bring at most 65535 bytes. Position 8192
  // appears in the message as 00002000.
  if (reply.Length != size) {
    char position[16];
    std::snprintf(position, sizeof position, "%08llX", static_cast<unsigned long long>(pos));
    Malformed(std::string("Cannot Read: ") + position + " Size: " + std::to_string(size) + " <> " +
              std::to_string(reply.Length));
  }
  socket_.Receive(buffer, static_cast<std::size_t>(size));
}

void TGdfTCPFiler::HeartBeat() {
  std::lock_guard guard(lock_);
  GdfNetHeader h;
  h.Command = cmdHeartBeat;
  Send(h);
  GdfNetHeader reply;
  CheckReply(reply, "HeartBeat", true);
  // Consumed even though unused, to keep the next reply aligned.
  ReceivePayload(reply.Length);
}

namespace {

std::vector<std::uint8_t> NameRecord(const std::string& name) {
  // The spare 16 bytes leave room for the record's overhead; the vector is then cut to the length
  // Finish reports.
  std::vector<std::uint8_t> record(name.size() + 16);
  TPackedRecordWriter w;
  w.Start(record.data(), 1, record.size());
  w.WriteText(name);
  record.resize(w.Finish());
  return record;
}

// The piece as sent: compressed when that saves, else as it is.
std::vector<std::uint8_t> Packed(const std::uint8_t* data, std::int32_t size) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
  // Compression is tried only for a non-empty piece that looks promising; -1, like any result not
  // above zero, selects the plain copy.
  const std::int32_t packed = size > 0 && LzwMightCompress(data, size) ? LzwCompress(out.data(), data, size) : -1;
  if (packed > 0) {
    out.resize(static_cast<std::size_t>(packed));
  } else {
    out.assign(data, data + size);
  }
  return out;
}

}  // namespace

void TGdfTCPFiler::StreamPages(const std::string& name, const std::vector<const std::uint8_t*>& pages) {
  if (pages.empty()) return;
  std::lock_guard guard(lock_);
  const std::vector<std::uint8_t> record = NameRecord(name);
  GdfNetHeader h;
  h.Command = cmdStream;
  h.ConnectionId = connectionId_;
  h.Param1 = 1;
  h.Length = static_cast<std::uint16_t>(record.size());
  Send(h, record.data());
  GdfNetHeader reply;
  // Pages are sent without waiting for an answer to each. Replies that have already come in are
  // taken along the way, so they do not pile up unread.
  if (CheckReply(reply, "StreamPages", false)) ReceivePayload(reply.Length);
  for (const std::uint8_t* page : pages) {
    const std::vector<std::uint8_t> data = Packed(page, static_cast<std::int32_t>(kPageSize));
    GdfNetHeader chunk;
    chunk.Command = cmdStream;
    chunk.ConnectionId = connectionId_;
    chunk.Param1 = 1;
    chunk.Length = static_cast<std::uint16_t>(data.size());
    Send(chunk, data.data());
    if (CheckReply(reply, "StreamPages Start", false)) ReceivePayload(reply.Length);
  }
  GdfNetHeader end;
  end.Command = cmdStream;
  end.ConnectionId = connectionId_;
  end.Param1 = -1;
  Send(end);
  // Now the outstanding replies are awaited one by one until the server's own end mark, Param1 of
  // -1, shows that none is left.
  do {
    CheckReply(reply, "StreamPages", true);
    ReceivePayload(reply.Length);
  } while (reply.Param1 != -1);
}

// Works in lockstep, unlike StreamPages: each message is answered before the next is sent, so a
// server error stops the transfer at that piece. Empty input sends nothing.
void TGdfTCPFiler::StreamStream(const std::string& name, const std::string& bytes) {
  if (bytes.empty()) return;
  std::lock_guard guard(lock_);
  const std::vector<std::uint8_t> record = NameRecord(name);
  GdfNetHeader h;
  h.Command = cmdStream;
  h.ConnectionId = connectionId_;
  h.Param1 = 0;
  h.Length = static_cast<std::uint16_t>(record.size());
  Send(h, record.data());
  GdfNetHeader reply;
  CheckReply(reply, "StreamStream Start " + name, true);
  ReceivePayload(reply.Length);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size(); at += kPageSize) {
    // The last piece may be shorter: 20000 bytes go as 8192, 8192 and 3616.
    const auto piece = static_cast<std::int32_t>(std::min<std::size_t>(kPageSize, bytes.size() - at));
    const std::vector<std::uint8_t> packed = Packed(data + at, piece);
    GdfNetHeader chunk;
    chunk.Command = cmdStream;
    chunk.ConnectionId = connectionId_;
    chunk.Param1 = 1;
    // The size before compression, sent along because Length gives only the packed size and the
    // last piece need not be a full page.
    chunk.SetValue64(piece);
    chunk.Length = static_cast<std::uint16_t>(packed.size());
    Send(chunk, packed.data());
    CheckReply(reply, "StreamStream Run " + name, true);
    ReceivePayload(reply.Length);
  }
  GdfNetHeader end;
  end.Command = cmdStream;
  end.ConnectionId = connectionId_;
  end.Param1 = -1;
  Send(end);
  CheckReply(reply, "StreamStream Finish " + name, true);
  ReceivePayload(reply.Length);
}
