/*
 * Serves a simulated ISDN exchange to remote-CAPI clients over TCP and to test controllers over a
 * Unix socket. Bytes from a CAPI connection are cut into frames, administrative ones are answered
 * here, and the rest go to the switchboard, whose messages come back through SendFrame.
 * Switchboard events enter a numbered journal that control sessions can wait on. Connections,
 * sessions and journal belong to the loop thread; the log and the freeze state have mutexes
 * because other threads use them.
 */
#include "sim/exchange.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "platform/text.h"
#include "sim/control_protocol.h"
#include "sim/event_loop.h"
#include "sim/exchange_fixture.h"
#include "sim/switchboard.h"

namespace sim {
namespace {

constexpr std::size_t kLogLinesKept = 300000;
constexpr std::size_t kEventsKept = 100000;
constexpr std::size_t kOutputLimit = 32u << 20;  // an application that stops reading is cut off

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::string Timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm;
  localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

// Frame lengths and administrative commands are big-endian, so F2 FF reads as 0xF2FF; the fields
// inside a message are little-endian and use LE16 and LE32.
uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Remote-CAPI administrative commands (big-endian at bytes 4-5); the answer
// carries the command + 0x0100.
constexpr uint16_t kRegister = 0xF2FF, kProfile = 0xE0FF, kManufacturer = 0xFAFF, kVersion = 0xFCFF, kSerial = 0xFEFF;

// An administrative command's name in the trace; empty for an unknown one.
std::string AdminName(uint16_t command) {
  switch (command) {
    case kRegister: return "REGISTER";
    case kProfile: return "GET_PROFILE";
    case kManufacturer: return "GET_MANUFACTURER";
    case kVersion: return "GET_VERSION";
    case kSerial: return "GET_SERIAL_NUMBER";
    default: return {};
  }
}

}  // namespace

struct Exchange::Impl {
  ExchangeOptions options;
  EventLoop loop;
  std::unique_ptr<Switchboard> board;
  int capiFd = -1, controlFd = -1;
  // The port really bound, which differs from options.port when that is 0.
  uint16_t port = 0;
  std::thread thread;
  bool bound = false;

  // Freeze: the loop thread waits here while frozen.
  std::mutex freezeMutex;
  std::condition_variable freezeCv;
  // frozen is the request and held the loop thread's confirmation that it is waiting; both are
  // guarded by freezeMutex.
  bool frozen = false, held = false;
  // FreezeAt: the message to hold at, and how many of them are still to come.
  std::string freezeAtName;
  unsigned freezeAtLeft = 0;

  mutable std::mutex logMutex;
  std::deque<std::string> logLines;
  std::ofstream logFile;

  // Remote-CAPI connections, one application each.
  struct Conn {
    int fd = -1;
    unsigned appl = 0;
    // in keeps the start of a frame that has not fully arrived, out the bytes the socket has not
    // yet taken.
    Bytes in, out;
  };
  std::map<int, Conn> conns;
  // The way back from an application number to its entry in conns; the two maps are filled and
  // erased together.
  std::map<unsigned, int> fdOfAppl;

  // Event journal and control sessions.
  std::deque<std::string> events;
  std::size_t firstEvent = 0;  // absolute number of events.front()
  struct Session {
    int fd = -1;
    std::string in, out;
    // Absolute number of the next event this session has not consumed. Being absolute, it stays
    // right when old events drop off the front of the journal.
    std::size_t cursor = 0;
    // While set, further command lines stay unread in the input buffer, so answers keep the order
    // of the commands.
    bool waiting = false;
    std::vector<std::string> waitWords;
    std::size_t scanned = 0;  // events already compared with waitWords
    EventLoop::TimerId waitTimer = 0;
  };
  std::map<int, Session> sessions;

  explicit Impl(ExchangeOptions o) : options(std::move(o)) {}

  // Takes logMutex itself, so it must not be called with that mutex held. The file is flushed per
  // line, which keeps it complete up to the last message if the process dies.
  void Log(const std::string& line) {
    const std::string text = Timestamp() + " " + line;
    std::lock_guard lock(logMutex);
    logLines.push_back(text);
    if (logLines.size() > kLogLinesKept) logLines.pop_front();
    if (logFile.is_open()) logFile << text << '\n' << std::flush;
    if (options.logToStderr) std::cerr << text << '\n';
  }

  void Bind();
  void AcceptCapi();
  void AcceptControl();
  void ReadCapi(int fd);
  void WriteOut(int fd);
  void CloseCapi(int fd);
  void Frame(Conn& c, const uint8_t* body, std::size_t size);
  void SendFrame(unsigned appl, const Bytes& payload);
  void Admin(Conn& c, const uint8_t* body, std::size_t size);
  // Holds the loop thread here when a FreezeAt waits for this message (an
  // administrative command's name, or the CAPI command's bytes).
  void HoldAt(const std::string& adminName, uint8_t command, uint8_t subcommand);

  void OnEvent(const std::string& e);
  void ReadControl(int fd);
  void ProcessSession(Session& s);
  void Reply(Session& s, const std::vector<std::string>& data, const std::string& last);
  void FlushSession(int fd);
  void CloseSession(int fd);
  bool TryWait(Session& s);
  void ResetJournal();
};

// Opens the listeners and builds the switchboard; once it has succeeded, a further call does
// nothing.
void Exchange::Impl::Bind() {
  if (bound) return;
  if (!options.logFile.empty()) {
    logFile.open(options.logFile, std::ios::app);
    if (!logFile) throw EExchangeError("cannot open log file " + text::Utf8ToCp1252(options.logFile));
  }
  capiFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (capiFd < 0) throw EExchangeError("socket failed");
  const int one = 1;
  // Lets a restarted exchange take the port again while connections of the previous run linger in
  // TIME_WAIT.
  setsockopt(capiFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options.port);
  if (inet_pton(AF_INET, options.bindAddress.c_str(), &addr.sin_addr) != 1)
    throw EExchangeError("bad bind address " + options.bindAddress);
  if (bind(capiFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(capiFd, 64) != 0) {
    // The reason is read before close, which may change errno.
    const std::string err = platform::SystemErrorReason(errno);
    close(capiFd);
    capiFd = -1;
    throw EExchangeError("cannot listen on " + options.bindAddress + ":" + std::to_string(options.port) + ": " + err);
  }
  socklen_t len = sizeof addr;
  // With port 0 the kernel chooses one; this asks which, for Port and the log line.
  getsockname(capiFd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  SetNonBlocking(capiFd);
  loop.Watch(capiFd, [this](short) { AcceptCapi(); });

  if (!options.controlPath.empty()) {
    sockaddr_un un{};
    // A path of exactly the array's size is refused as well, because strcpy also needs room for
    // the terminating zero.
    if (options.controlPath.size() >= sizeof un.sun_path) throw EExchangeError("control socket path too long");
    controlFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    un.sun_family = AF_UNIX;
    std::strcpy(un.sun_path, options.controlPath.c_str());
    // A socket file left by an earlier run would make bind fail with "address in use".
    unlink(options.controlPath.c_str());
    if (bind(controlFd, reinterpret_cast<sockaddr*>(&un), sizeof un) != 0 || listen(controlFd, 16) != 0) {
      const std::string err = platform::SystemErrorReason(errno);
      close(controlFd);
      controlFd = -1;
      throw EExchangeError("cannot listen on " + text::Utf8ToCp1252(options.controlPath) + ": " + err);
    }
    SetNonBlocking(controlFd);
    loop.Watch(controlFd, [this](short) { AcceptControl(); });
  }

  SwitchboardConfig config;
  config.controllers = options.controllers;
  config.bChannels = options.bChannels;
  config.speed = options.speed;
  // Created after the listeners are watched, yet before a callback can need it: the loop starts
  // running after Bind returns.
  board = std::make_unique<Switchboard>(
      loop, config, [this](unsigned appl, const Bytes& payload) { SendFrame(appl, payload); },
      [this](const std::string& line) { Log(line); }, [this](const std::string& e) { OnEvent(e); });
  bound = true;
  Log("exchange listening on " + options.bindAddress + ":" + std::to_string(port) +
      (options.controlPath.empty() ? "" : ", control " + options.controlPath));
}

// ---------------------------------------------------------------- remote CAPI

void Exchange::Impl::AcceptCapi() {
  // Accepts until nothing is pending. This relies on the listener being non-blocking; otherwise
  // the last accept4 would stall the loop.
  for (;;) {
    const int fd = accept4(capiFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    const int one = 1;
    // CAPI messages are small, and Nagle's algorithm would hold them back while earlier data is
    // unacknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Conn c;
    c.fd = fd;
    c.appl = board->AddApplication();
    fdOfAppl[c.appl] = fd;
    conns[fd] = std::move(c);
    // The callback captures the descriptor, not the connection, and both handlers look it up anew.
    // Hang-ups and errors go to ReadCapi, where recv reports them and the connection is closed.
    loop.Watch(fd, [this, fd](short revents) {
      if (revents & POLLOUT) WriteOut(fd);
      if (revents & (POLLIN | POLLHUP | POLLERR)) ReadCapi(fd);
    });
  }
}

void Exchange::Impl::CloseCapi(int fd) {
  auto it = conns.find(fd);
  if (it == conns.end()) return;
  const unsigned appl = it->second.appl;
  // Unwatched before close, since the kernel may give the same number to the next connection.
  loop.Unwatch(fd);
  close(fd);
  // The maps are cleared before the switchboard hears of it, so a message it sends to this
  // application while removing it is dropped in SendFrame. A second call for the same descriptor
  // returns early.
  fdOfAppl.erase(appl);
  conns.erase(it);
  board->RemoveApplication(appl);
}

// Takes one buffer per call; poll reports the descriptor again if more is waiting.
void Exchange::Impl::ReadCapi(int fd) {
  auto it = conns.find(fd);
  if (it == conns.end()) return;
  uint8_t buf[65536];
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    CloseCapi(fd);
    return;
  }
  if (n < 0) return;
  Conn& c = it->second;
  c.in.insert(c.in.end(), buf, buf + n);
  std::size_t pos = 0;
  while (c.in.size() - pos >= 2) {
    // The length counts its own two bytes: 00 0A announces 10 bytes, of which 8 are the body
    // handed to Frame.
    const std::size_t len = BE16(c.in.data() + pos);
    // No CAPI message is longer than a DATA_B3_REQ with a full block (a
    // 128-byte message and 2048 data bytes): a longer frame is garbage.
    constexpr std::size_t kMaxFrame = 2 + 128 + 2048;
    if (len < 2 || len > kMaxFrame) {
      Log("ERROR appl " + std::to_string(c.appl) + ": remote-CAPI frame length " + std::to_string(len) +
          " cannot be read on; connection closed");
      CloseCapi(fd);
      return;
    }
    // An incomplete frame stays in the buffer until a later read brings the rest.
    if (c.in.size() - pos < len) break;
    // Kept aside because c may be gone after Frame. The number also shows whether the descriptor
    // now belongs to a different connection.
    const unsigned appl = c.appl;
    Frame(c, c.in.data() + pos + 2, len - 2);
    // The frame may have closed this connection.
    if (conns.find(fd) == conns.end() || conns[fd].appl != appl) return;
    pos += len;
  }
  // The handled frames are removed in one go, which saves moving the remaining bytes after each of
  // them.
  c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(pos));
}

void Exchange::Impl::HoldAt(const std::string& adminName, uint8_t command, uint8_t subcommand) {
  std::unique_lock lock(freezeMutex);
  if (freezeAtLeft == 0) return;
  // Named only while a FreezeAt waits: every B-channel block comes here.
  const std::string name = adminName.empty() ? CapiCommandName(command, subcommand) : adminName;
  // With a count of 3, the first two matching messages lower it to 2 and 1 and pass; the third
  // reaches 0 and is held before it is handled. A count of 0 also means disarmed, so it holds once
  // per FreezeAt.
  if (name != freezeAtName || --freezeAtLeft != 0) return;
  frozen = true;
  held = true;
  freezeCv.notify_all();
  // Waiting releases freezeMutex, so Thaw and Held can still take it. The whole loop stands still
  // here, timers and control sessions included.
  freezeCv.wait(lock, [this] { return !frozen; });
  held = false;
}

void Exchange::Impl::Frame(Conn& c, const uint8_t* body, std::size_t size) {
  // Bytes 4 and 5 hold the command: F2 FF is administrative, while a second byte other than FF, or
  // FF in both, makes it an ordinary CAPI message. Bodies under 8 bytes go to the switchboard
  // without a hold.
  const bool admin = size >= 8 && body[5] == 0xFF && body[4] != 0xFF;
  if (size >= 8) HoldAt(admin ? AdminName(BE16(body + 4)) : std::string(), body[4], body[5]);
  if (admin) {
    Admin(c, body, size);
    return;
  }
  board->HandleMessage(c.appl, body, size);
}

// Needs at least 8 bytes, which Frame has checked. The answer starts as a copy of the request's
// header, with the command raised by 0x0100: 0xF2FF becomes 0xF3FF.
void Exchange::Impl::Admin(Conn& c, const uint8_t* body, std::size_t size) {
  const uint16_t command = BE16(body + 4);
  Bytes answer(body, body + 8);
  answer[4] = static_cast<uint8_t>((command + 0x0100) >> 8);
  answer[5] = static_cast<uint8_t>(command + 0x0100);
  // Appends a value low byte first, so 0x1008 goes out as 08 10.
  auto word = [&](uint16_t v) {
    answer.push_back(static_cast<uint8_t>(v));
    answer.push_back(static_cast<uint8_t>(v >> 8));
  };
  const std::string who = "appl " + std::to_string(c.appl) + " ";
  switch (command) {
    case kRegister: {
      // The last of the three parameters occupies bytes 18 and 19, hence the minimum of 20. A
      // shorter request is still answered, with an error word.
      if (size < 20) {
        Log("ERROR " + who + "short register request");
        word(0x1008);
        break;
      }
      const uint16_t info = board->Register(c.appl, LE16(body + 14), LE16(body + 16), LE16(body + 18));
      Log(who + "-> REGISTER logical connections " + std::to_string(LE16(body + 14)) + " blocks " +
          std::to_string(LE16(body + 16)) + " size " + std::to_string(LE16(body + 18)) + " -> info " +
          std::to_string(info));
      word(info);
      break;
    }
    case kProfile: {
      // A request too short to name a controller counts as one for controller 0.
      const unsigned controller = size >= 12 ? LE32(body + 8) : 0;
      uint16_t info = 0;
      Bytes profile(64, 0);
      if (controller == 0) {
        // Controller 0 asks how many controllers there are; the other 63 bytes stay zero.
        profile[0] = static_cast<uint8_t>(board->ControllerCount());
      } else {
        profile = board->Profile(controller, info);
      }
      Log(who + "-> GET_PROFILE controller " + std::to_string(controller) + " -> info " + std::to_string(info));
      word(info);
      answer.insert(answer.end(), profile.begin(), profile.end());
      break;
    }
    case kManufacturer: {
      Log(who + "-> GET_MANUFACTURER");
      static const char kText[] = "Telvanto simulated ISDN exchange";
      // A length byte without the terminating zero, then the text. The resize pads the answer to
      // 73 bytes: 8 of header, 1 of length and 64 of text field.
      answer.push_back(sizeof kText - 1);
      answer.insert(answer.end(), kText, kText + sizeof kText - 1);
      answer.resize(9 + 64, 0);
      break;
    }
    case kVersion: {
      Log(who + "-> GET_VERSION");
      // Length of the four 32-bit numbers that follow, low byte first: the 2 goes out as 02 00 00
      // 00.
      answer.push_back(16);
      for (uint32_t v : {2u, 0u, 1u, 0u})
        for (int i = 0; i < 4; ++i) answer.push_back(static_cast<uint8_t>(v >> (8 * i)));
      break;
    }
    case kSerial: {
      Log(who + "-> GET_SERIAL_NUMBER");
      static const char kSerialNumber[8] = {'0', '0', '0', '0', '0', '0', '1', 0};
      // The length of 8 includes the terminating zero after the seven digits.
      answer.push_back(8);
      answer.insert(answer.end(), kSerialNumber, kSerialNumber + 8);
      break;
    }
    default: {
      char buf[80];
      std::snprintf(buf, sizeof buf, "unknown remote-CAPI command 0x%04X ignored", command);
      Log("ERROR " + who + buf);
      // Leaves without an answer, unlike the known commands, which reach the SendFrame below.
      return;
    }
  }
  SendFrame(c.appl, answer);
}

// Queues a message behind the application's unsent output and tries to send at once. An
// application that has disconnected is skipped silently.
void Exchange::Impl::SendFrame(unsigned appl, const Bytes& payload) {
  auto f = fdOfAppl.find(appl);
  if (f == fdOfAppl.end()) return;
  Conn& c = conns[f->second];
  const std::size_t len = payload.size() + 2;
  // The length field has 16 bits and counts itself, so a payload may have at most 65533 bytes.
  if (len > 0xFFFF) {
    Log("ERROR appl " + std::to_string(appl) + ": frame of " + std::to_string(len) + " bytes not sent");
    return;
  }
  c.out.push_back(static_cast<uint8_t>(len >> 8));
  c.out.push_back(static_cast<uint8_t>(len));
  c.out.insert(c.out.end(), payload.begin(), payload.end());
  if (c.out.size() > kOutputLimit) {
    Log("ERROR appl " + std::to_string(appl) + ": does not read its messages; connection closed");
    // Closing from inside a message handler: let the loop do it.
    const int fd = c.fd;
    loop.Post([this, fd] { CloseCapi(fd); });
    return;
  }
  WriteOut(c.fd);
}

// Sends as much as the socket takes and keeps the rest in order. A failing send just ends the loop
// here; a broken connection is closed from the read side.
void Exchange::Impl::WriteOut(int fd) {
  auto it = conns.find(fd);
  if (it == conns.end()) return;
  Conn& c = it->second;
  std::size_t sent = 0;
  while (sent < c.out.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the process.
    const ssize_t n = send(fd, c.out.data() + sent, c.out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(sent));
  // Write interest is dropped once the buffer is empty; a writable socket would otherwise make
  // poll return at once, round after round.
  loop.SetWantWrite(fd, !c.out.empty());
}

// ---------------------------------------------------------------- control

void Exchange::Impl::OnEvent(const std::string& e) {
  Log("EVENT " + e);
  events.push_back(e);
  if (events.size() > kEventsKept) {
    events.pop_front();
    ++firstEvent;
  }
  for (auto& [fd, s] : sessions) {
    if (s.waiting && TryWait(s)) {
      const int sfd = fd;
      // The session's remaining commands run from the loop, not here: the event may come from
      // inside the switchboard, and a command would re-enter it. The session is looked up again
      // because it may have closed by then.
      loop.Post([this, sfd] {
        auto it = sessions.find(sfd);
        if (it != sessions.end()) ProcessSession(it->second);
      });
    }
  }
}

void Exchange::Impl::ResetJournal() {
  // The numbering goes on instead of restarting: with firstEvent 10 and 5 events it becomes 15,
  // and the sessions' cursors move there too.
  firstEvent += events.size();
  events.clear();
  for (auto& [fd, s] : sessions) s.cursor = firstEvent;
}

// Answers a waiting session if an event from its cursor onwards matches. Both positions are first
// moved up to firstEvent in case older events were dropped, which also keeps the subtraction below
// from wrapping.
bool Exchange::Impl::TryWait(Session& s) {
  if (s.cursor < firstEvent) s.cursor = firstEvent;
  // Each event is compared once per wait, however many arrive meanwhile.
  if (s.scanned < s.cursor) s.scanned = s.cursor;
  for (std::size_t i = s.scanned - firstEvent; i < events.size(); ++i) {
    s.scanned = firstEvent + i + 1;
    if (EventMatches(events[i], s.waitWords)) {
      // The match and the events before it are consumed: with firstEvent 100 and a match at index
      // 3, the next wait starts at 104. Without a match the cursor stays, so a wait after a
      // timeout sees the same events again.
      s.cursor = firstEvent + i + 1;
      s.waiting = false;
      // An old timer left running could end a later wait of this session too early.
      loop.Cancel(s.waitTimer);
      Reply(s, {}, "OK " + events[i]);
      return true;
    }
  }
  return false;
}

void Exchange::Impl::AcceptControl() {
  for (;;) {
    const int fd = accept4(controlFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    Session s;
    s.fd = fd;
    // A new session starts at the oldest event kept, so it can wait for something that happened
    // before it connected.
    s.cursor = firstEvent;
    sessions[fd] = std::move(s);
    loop.Watch(fd, [this, fd](short revents) {
      if (revents & POLLOUT) FlushSession(fd);
      if (revents & (POLLIN | POLLHUP | POLLERR)) ReadControl(fd);
    });
  }
}

void Exchange::Impl::CloseSession(int fd) {
  auto it = sessions.find(fd);
  if (it == sessions.end()) return;
  // The timer finds its session by descriptor and could otherwise hit a new session that got the
  // same number.
  if (it->second.waiting) loop.Cancel(it->second.waitTimer);
  loop.Unwatch(fd);
  close(fd);
  sessions.erase(it);
}

void Exchange::Impl::ReadControl(int fd) {
  auto it = sessions.find(fd);
  if (it == sessions.end()) return;
  char buf[4096];
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    CloseSession(fd);
    return;
  }
  if (n < 0) return;
  Session& s = it->second;
  s.in.append(buf, static_cast<std::size_t>(n));
  // 4 MiB without a line end closes the session, which bounds the input buffer for a client that
  // sends no newline.
  if (s.in.size() > (4u << 20) && s.in.find('\n') == std::string::npos) {
    CloseSession(fd);  // a line this long is not a command
    return;
  }
  ProcessSession(s);
}

void Exchange::Impl::Reply(Session& s, const std::vector<std::string>& data, const std::string& last) {
  // The "| " prefix separates data lines from the final line, so a client knows where an answer
  // ends.
  for (const std::string& line : data) s.out += "| " + line + "\n";
  s.out += last + "\n";
  const int fd = s.fd;
  // Sent from the loop's next batch of posted functions, by descriptor, so the session may close
  // in between.
  loop.Post([this, fd] { FlushSession(fd); });
}

void Exchange::Impl::FlushSession(int fd) {
  auto it = sessions.find(fd);
  if (it == sessions.end()) return;
  Session& s = it->second;
  std::size_t sent = 0;
  while (sent < s.out.size()) {
    const ssize_t n = send(fd, s.out.data() + sent, s.out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  s.out.erase(0, sent);
  loop.SetWantWrite(fd, !s.out.empty());
}

// Handles the complete lines received so far, until one starts a wait that is not answered at
// once. It is called again when input arrives, when a wait times out and after an event has ended
// a wait.
void Exchange::Impl::ProcessSession(Session& s) {
  while (!s.waiting) {
    const std::size_t nl = s.in.find('\n');
    if (nl == std::string::npos) return;
    std::string line = s.in.substr(0, nl);
    s.in.erase(0, nl + 1);
    // Accepts lines that end in CR LF as well.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> data;
    std::string last = "OK";
    try {
      ControlRequest req = ParseControlLine(line);
      // Every line gets its answer, or a client waiting for it hangs.
      if (req.words.empty()) {
        if (line.find_first_not_of(" \t") != std::string::npos)
          throw EExchangeError("no command in: " + text::Utf8ToCp1252(line));
        Reply(s, {}, "OK");
        continue;
      }
      if (req.words[0] == "wait") {
        if (req.words.size() < 2) throw EExchangeError("wait <event words> [timeout=ms]");
        s.waitWords.assign(req.words.begin() + 1, req.words.end());
        s.waiting = true;
        // Comparison restarts at the cursor, so events that arrived since the last matched one
        // count too.
        s.scanned = s.cursor;
        const int fd = s.fd;
        const std::string what = line;
        s.waitTimer = loop.After(std::chrono::milliseconds(req.timeoutMs), [this, fd, what] {
          auto it = sessions.find(fd);
          if (it == sessions.end() || !it->second.waiting) return;
          it->second.waiting = false;
          Reply(it->second, {}, "ERR timeout: " + what);
          // Goes on with the lines that queued up during the wait.
          ProcessSession(it->second);
        });
        // Must follow the setting of waitTimer, which a match cancels. If a journalled event fits
        // already, waiting is false again and the loop takes the next line; otherwise the loop
        // ends.
        TryWait(s);
        continue;
      }
      if (req.words[0] == "reset") {
        // The switchboard goes first, so events it may raise while resetting are cleared from the
        // journal along with the older ones.
        board->Reset();
        ResetJournal();
        {
          std::lock_guard lock(logMutex);
          logLines.clear();
        }
      } else if (req.words[0] == "log") {
        // Without a number the last 50 lines are returned. Text that is no number makes stoul
        // throw, which becomes an ERR answer.
        const std::size_t n = req.words.size() > 1 ? std::stoul(req.words[1]) : 50;
        std::lock_guard lock(logMutex);
        const std::size_t from = logLines.size() > n ? logLines.size() - n : 0;
        for (std::size_t i = from; i < logLines.size(); ++i) data.push_back(logLines[i]);
      } else if (req.words[0] == "events") {
        // Lists the journal without moving the session's cursor, so a following wait can still
        // match these events.
        for (const auto& e : events) data.push_back(e);
      } else {
        last = RunControlCommand(*board, req, data);
      }
    } catch (const std::exception& e) {
      // The control lines are UTF-8; messages are engine text.
      last = "ERR " + ExceptionTextUtf8(e);
    }
    Reply(s, data, last);
  }
}

// ---------------------------------------------------------------- Exchange

Exchange::Exchange(ExchangeOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Exchange::~Exchange() {
  // Ends a thread begun by Start before the descriptors it uses are closed below.
  Stop();
  for (auto& [fd, c] : impl_->conns) close(fd);
  for (auto& [fd, s] : impl_->sessions) close(fd);
  if (impl_->capiFd >= 0) close(impl_->capiFd);
  if (impl_->controlFd >= 0) {
    close(impl_->controlFd);
    unlink(impl_->options.controlPath.c_str());
  }
}

void Exchange::Start() {
  // Binding happens on the caller's thread: its errors reach the caller, and Port is valid as soon
  // as Start returns.
  impl_->Bind();
  impl_->thread = std::thread([this] { impl_->loop.Run(); });
}

void Exchange::Run() {
  impl_->Bind();
  impl_->loop.Run();
}

void Exchange::Stop() {
  // Comes first, because a held loop thread would not get to the posted quit and join would wait
  // forever.
  Thaw();
  impl_->loop.Quit();
  if (impl_->thread.joinable()) impl_->thread.join();
}

// Returns once the loop thread is held, or at once if a freeze was already requested. Called on
// the loop thread it would block the very thread that has to run the posted function.
void Exchange::Freeze() {
  Impl& i = *impl_;
  {
    std::lock_guard lock(i.freezeMutex);
    if (i.frozen) return;
    i.frozen = true;
  }
  i.loop.Post([&i] {
    std::unique_lock lock(i.freezeMutex);
    i.held = true;
    i.freezeCv.notify_all();
    i.freezeCv.wait(lock, [&i] { return !i.frozen; });
    i.held = false;
  });
  std::unique_lock lock(i.freezeMutex);
  // The second condition covers a Thaw that comes before the loop thread got as far as holding.
  i.freezeCv.wait(lock, [&i] { return i.held || !i.frozen; });
}

// Arms the hold and returns without waiting; Held tells when it is reached. An nth of 1 means the
// next such message, 0 disarms, and a new call replaces the previous one.
void Exchange::FreezeAt(const std::string& message, unsigned nth) {
  std::lock_guard lock(impl_->freezeMutex);
  impl_->freezeAtName = message;
  impl_->freezeAtLeft = nth;
}

bool Exchange::Held() const {
  std::lock_guard lock(impl_->freezeMutex);
  return impl_->held;
}

// Releases a hold from Freeze or FreezeAt. A FreezeAt whose message has not come yet stays armed.
void Exchange::Thaw() {
  {
    std::lock_guard lock(impl_->freezeMutex);
    impl_->frozen = false;
  }
  impl_->freezeCv.notify_all();
}

uint16_t Exchange::Port() const { return impl_->port; }
const std::string& Exchange::ControlPath() const { return impl_->options.controlPath; }

std::string Exchange::Log() const {
  // The lock covers the whole copy, so a loop thread that wants to log waits until it is finished.
  std::lock_guard lock(impl_->logMutex);
  std::string all;
  for (const std::string& l : impl_->logLines) {
    all += l;
    all += '\n';
  }
  return all;
}

// Empties the lines in memory; the log file keeps what was written.
void Exchange::ClearLog() {
  std::lock_guard lock(impl_->logMutex);
  impl_->logLines.clear();
}

}  // namespace sim
