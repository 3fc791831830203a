// The control client of sim/exchange_fixture.h.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>

#include "platform/files.h"
#include "platform/text.h"
#include "sim/control_protocol.h"
#include "sim/exchange_fixture.h"

namespace sim {
namespace {

std::string Ms(std::chrono::milliseconds ms) { return std::to_string(ms.count()); }

// How long any answer may take beyond a wait's own timeout.
constexpr std::chrono::milliseconds kAnswerTime{30000};

}  // namespace

// One connection to the exchange. The buffer keeps bytes received beyond the line last returned,
// and the mutex is held for a whole command with its replies, so that threads sharing the client
// cannot take each other's answers.
struct ControlClient::Impl {
  int fd = -1;
  std::string buffer;
  std::mutex mutex;

  // Waits for the next line until the deadline: a test whose exchange
  // stopped answering fails with a message instead of hanging.
  std::string ReadLine(std::chrono::steady_clock::time_point deadline, const std::string& command) {
    for (;;) {
      // Buffered lines are served before the socket is touched, since one recv may bring several
      // lines or just part of one.
      const std::size_t nl = buffer.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      // A deadline already past is clamped to 0 and polls without waiting. Longer waits go in
      // slices of at most a minute, so 90 seconds left means a poll of 60 and then one of 30.
      const int ready = poll(&p, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, 60000)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        if (std::chrono::steady_clock::now() < deadline) continue;
        // The answer may still come; this connection cannot tell it from the next one.
        ::shutdown(fd, SHUT_RDWR);
        // After the shutdown, later commands on this client fail rather than take the late answer
        // as their own. The descriptor stays open until the destructor closes it.
        throw EExchangeError("the exchange did not answer: " + text::Utf8ToCp1252(command));
      }
      char buf[65536];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw EExchangeError("the exchange closed the control connection");
      buffer.append(buf, static_cast<std::size_t>(n));
    }
  }

  // Sends one command line and reads until its final reply. Lines starting with "| " are data
  // belonging to the command, and OK or ERR ends it.
  std::string Exchange(const std::string& line, std::vector<std::string>* data) {
    std::lock_guard lock(mutex);
    const std::string out = line + "\n";
    std::size_t sent = 0;
    // send may accept only part of the line, so the rest is offered again. MSG_NOSIGNAL turns a
    // closed peer into an error return instead of a SIGPIPE that would end the process.
    while (sent < out.size()) {
      const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw EExchangeError("cannot write to the exchange's control socket");
      sent += static_cast<std::size_t>(n);
    }
    // A wait may take its timeout; anything else is answered at once.
    std::chrono::milliseconds allowance = kAnswerTime;
    // The line is parsed here just to learn a wait's timeout: "timeout=5000" allows 35 seconds in
    // all, other commands 30.
    try {
      const ControlRequest r = ParseControlLine(line);
      if (!r.words.empty() && r.words[0] == "wait") allowance += std::chrono::milliseconds(r.timeoutMs);
    } catch (const EExchangeError&) {
      // The exchange answers ERR for it.
    }
    // One deadline for the complete answer; data lines arriving in between do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + allowance;
    for (;;) {
      std::string reply = ReadLine(deadline, line);
      if (reply.rfind("| ", 0) == 0) {
        // Without a list from the caller, data lines are read and dropped, because the final reply
        // comes after them.
        if (data) data->push_back(reply.substr(2));
        continue;
      }
      // "OK" returns an empty string and "OK 7" returns "7". "ERR no such call" raises with "no
      // such call" and the command in parentheses, while a bare "ERR" is shown as it is.
      if (reply == "OK") return {};
      if (reply.rfind("OK ", 0) == 0) return reply.substr(3);
      // The control lines are UTF-8; the message becomes engine text.
      if (reply.rfind("ERR", 0) == 0)
        throw EExchangeError(
            text::Utf8ToCp1252("exchange: " + (reply.size() > 4 ? reply.substr(4) : reply) + " (" + line + ")"));
      throw EExchangeError("unexpected reply from the exchange: " + text::Utf8ToCp1252(reply));
    }
  }
};

ControlClient::ControlClient(const std::string& socketPath) : impl_(std::make_unique<Impl>()) {
  sockaddr_un addr{};
  // The path must leave room for the terminating zero, which is what makes the strcpy below fit.
  if (socketPath.size() >= sizeof addr.sun_path) throw EExchangeError("control socket path too long");
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socketPath.c_str());
  impl_->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl_->fd < 0 || connect(impl_->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // The reason is taken before close, which may change errno. The descriptor has to be closed
    // here because the destructor does not run when the constructor throws.
    const std::string err = platform::SystemErrorReason(errno);
    if (impl_->fd >= 0) close(impl_->fd);
    throw EExchangeError("cannot connect to the exchange at " + text::Utf8ToCp1252(socketPath) + ": " + err);
  }
}

ControlClient::~ControlClient() {
  if (impl_ && impl_->fd >= 0) close(impl_->fd);
}

std::string ControlClient::Command(const std::string& line) { return impl_->Exchange(line, nullptr); }

// Data lines are appended; what the list already holds stays in it.
std::string ControlClient::Command(const std::string& line, std::vector<std::string>& data) {
  return impl_->Exchange(line, &data);
}

std::string ControlClient::Call(const std::string& from, const std::string& to, const CallOptions& options) {
  // Gives for example "call 100 200 cip=16 ctrl=1". A controller of 0 leaves out ctrl, so the
  // choice is the exchange's. The text after OK is returned to the caller.
  std::string line = "call " + from + " " + to + " cip=" + std::to_string(options.cip);
  if (options.controller) line += " ctrl=" + std::to_string(options.controller);
  return Command(line);
}

void ControlClient::Keys(const std::string& call, const std::string& keys, KeyMode mode) {
  // Indexed by the value of KeyMode, so the words must stay in the order of its enumerators.
  static const char* const kModes[] = {"auto", "inband", "facility"};
  Command("keys " + call + " " + keys + " " + kModes[static_cast<int>(mode)]);
}

void ControlClient::Play(const std::string& call, const std::string& waveFile) { Command("play " + call + " " + waveFile); }
void ControlClient::Record(const std::string& call, const std::string& waveFile) { Command("record " + call + " " + waveFile); }
void ControlClient::StopRecord(const std::string& call) { Command("record " + call + " stop"); }
void ControlClient::Pattern(const std::string& call, bool on) { Command("pattern " + call + (on ? " on" : " off")); }

void ControlClient::Send(const std::string& call, const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Two lower-case digits per byte, high half first: 0x0A 0xFF becomes "0aff". With no bytes there
  // is no operand to send, so no command goes out.
  for (uint8_t b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  if (hex.empty()) return;
  Command("send " + call + " " + hex);
}

std::vector<uint8_t> ControlClient::Received(const std::string& call) {
  // The reply is a count, then a space and the bytes in hex, as in "3 0a1bff"; without a space the
  // whole reply is the count and the hex is empty. Comparing the count with the decoded bytes
  // catches a reply cut short.
  const std::string reply = Command("received " + call);
  const std::size_t space = reply.find(' ');
  const std::size_t count = std::stoul(reply.substr(0, space));
  std::vector<uint8_t> out;
  out.reserve(count);
  const std::string hex = space == std::string::npos ? std::string() : reply.substr(space + 1);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  if (out.size() != count) throw EExchangeError("received: byte count does not match");
  return out;
}

std::size_t ControlClient::Queued(const std::string& call) { return std::stoul(Command("queued " + call)); }

void ControlClient::Answer(const std::string& number, std::chrono::milliseconds delay) { Command("answer " + number + " " + Ms(delay)); }
void ControlClient::Busy(const std::string& number) { Command("busy " + number); }
void ControlClient::NoAnswer(const std::string& number, std::chrono::milliseconds timeout) {
  Command("noanswer " + number + " " + Ms(timeout));
}
void ControlClient::Invalid(const std::string& number) { Command("invalid " + number); }
void ControlClient::SetDefaultParty(const std::string& behaviour) { Command("default " + behaviour); }
void ControlClient::Hangup(const std::string& call, std::chrono::milliseconds after) {
  Command("hangup " + call + " " + Ms(after));
}
void ControlClient::ResetB3(const std::string& call) { Command("resetb3 " + call); }

std::string ControlClient::Wait(const std::string& event, std::chrono::milliseconds timeout) {
  // Exchange reads this timeout back out of the line to extend its own deadline, so the word must
  // keep the form ParseControlLine understands.
  return Command("wait " + event + " timeout=" + Ms(timeout));
}

std::string ControlClient::Status() {
  std::vector<std::string> lines;
  // The report arrives as data lines, which are joined with line ends; the text after OK is not
  // used.
  impl_->Exchange("status", &lines);
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

void ControlClient::SetFastMode(bool fast) { Command(fast ? "fast on" : "fast off"); }
// Shares the "fast" command with SetFastMode, with a number in place of on or off.
void ControlClient::SetSpeed(unsigned factor) { Command("fast " + std::to_string(factor)); }

void ControlClient::SetDtmf(bool on, unsigned controller) {
  // As in Call, controller 0 leaves out ctrl: "dtmf on" against "dtmf on ctrl=2".
  Command(std::string("dtmf ") + (on ? "on" : "off") + (controller ? " ctrl=" + std::to_string(controller) : ""));
}

void ControlClient::Reset() { Command("reset"); }

}  // namespace sim
