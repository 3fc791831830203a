/*
 * Accepts loopback connections, pairs them with connections to the exchange, and copies
 * length-prefixed CAPI frames both ways. One thread in Run does the accepting, reading, relaying
 * and closing; other threads reach it through atomics and the two queues under m_. Bytes enter at
 * Pump, which buffers them for RelayFrames or sends them down the trickling and raw paths that
 * skip framing. RelayFrames also notes which link last carried application traffic, and Run sends
 * injected messages there.
 */
#include "capi_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace capi_test {
namespace {

constexpr std::uint8_t kRequest = 0x80, kResponse = 0x83;

// Frames with these commands are still passed on, but they never choose the link for injection,
// never set the application number and are never kept back.
bool IsAdministrative(std::uint8_t command) {
  return command == 0xF2 || command == 0xE0 || command == 0xFA || command == 0xFC || command == 0xFE;
}

// send may take only part of the buffer, hence the loop; n = 0 succeeds at once. MSG_NOSIGNAL
// turns a closed peer into a false return instead of a SIGPIPE that would end the process.
bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool SendFrame(int fd, const std::vector<std::uint8_t>& message) {
  const std::size_t total = message.size() + 2;
  std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total)};
  frame.insert(frame.end(), message.begin(), message.end());
  return WriteAll(fd, frame.data(), frame.size());
}

}  // namespace

struct CapiProxy::Link {
  int app = -1, exchange = -1;  // exchange -1: a silent peer, nothing goes on
  std::vector<std::uint8_t> fromApp, fromExchange;
  std::uint16_t exchangeApplId = 0;
  // Only marks the link: Run deletes it at the end of the round, so positions in links_ keep
  // matching the poll array.
  bool dead = false;
  // A trickling peer: the exchange's bytes waiting to go out, one by one.
  bool trickle = false;
  bool raw = false;  // was trickling: the exchange's bytes go on unframed
  std::deque<std::uint8_t> slow;
  std::chrono::steady_clock::time_point nextByte{};
  ~Link() {
    if (app >= 0) ::close(app);
    if (exchange >= 0) ::close(exchange);
  }
};

// sin_port stays 0, so the kernel picks a free port and getsockname reads it back. The thread
// starts last, once the socket listens and port_ is set.
CapiProxy::CapiProxy(std::uint16_t exchangePort) : exchangePort_(exchangePort) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listenFd_, 8) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("relay cannot listen");
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Run(); });
}

CapiProxy::~CapiProxy() {
  stop_ = true;
  // Join first: the thread uses the links and the listening socket until it has left Run.
  if (thread_.joinable()) thread_.join();
  for (Link* l : links_) delete l;
  ::close(listenFd_);
}

void CapiProxy::Inject(std::vector<std::uint8_t> message) {
  std::lock_guard lock(m_);
  toInject_.push_back(std::move(message));
}

std::vector<std::vector<std::uint8_t>> CapiProxy::Intercepted() {
  std::lock_guard lock(m_);
  return intercepted_;
}

// Also drops injected messages still waiting for a link; those Run has already swapped out still
// go.
void CapiProxy::Clear() {
  std::lock_guard lock(m_);
  intercepted_.clear();
  toInject_.clear();
}

void CapiProxy::SetPeer(Peer peer) { peer_ = peer; }

bool CapiProxy::ConnectToExchange(Link& link) {
  const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(exchangePort_);
  if (up < 0 || ::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (up >= 0) ::close(up);
    return false;
  }
  const int one = 1;
  ::setsockopt(up, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  link.exchange = up;
  return true;
}

void CapiProxy::Accept() {
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  ++accepted_;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto link = std::make_unique<Link>();
  link->app = fd;
  // Read once, so the trickle flag and the choice to connect agree even if SetPeer runs in
  // between.
  const Peer peer = peer_;
  link->trickle = peer == Peer::Trickle;
  link->nextByte = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // On a failed connect the unique_ptr destroys the link, which closes fd and ends the
  // application's connection.
  if (peer != Peer::Silent && !ConnectToExchange(*link)) return;
  links_.push_back(link.release());
}

// Hands on one byte of the exchange's answers every two seconds.
void CapiProxy::Trickle(Link& link) {
  const auto now = std::chrono::steady_clock::now();
  if (link.slow.empty() || now < link.nextByte) return;
  const std::uint8_t b = link.slow.front();
  if (!WriteAll(link.app, &b, 1)) {
    link.dead = true;
    return;
  }
  // Removed only after the write succeeded; the next byte is due two seconds from this one.
  link.slow.pop_front();
  link.nextByte = now + std::chrono::seconds(2);
}

// Reads what is there and relays every whole frame; false when the side
// closed.
bool CapiProxy::Pump(Link& link, bool fromApplication) {
  const int in = fromApplication ? link.app : link.exchange;
  const int out = fromApplication ? link.exchange : link.app;
  std::vector<std::uint8_t>& buf = fromApplication ? link.fromApp : link.fromExchange;
  std::uint8_t chunk[4096];
  const ssize_t n = ::recv(in, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  if (!fromApplication && link.trickle) {
    link.slow.insert(link.slow.end(), chunk, chunk + n);
    return true;
  }
  if (!fromApplication && link.raw) return WriteAll(link.app, chunk, static_cast<std::size_t>(n));
  buf.insert(buf.end(), chunk, chunk + n);
  if (out < 0) return true;  // silent: kept until the peer answers
  return RelayFrames(link, fromApplication);
}

bool CapiProxy::RelayFrames(Link& link, bool fromApplication) {
  const int out = fromApplication ? link.exchange : link.app;
  std::vector<std::uint8_t>& buf = fromApplication ? link.fromApp : link.fromExchange;
  for (;;) {
    if (buf.size() < 2) return true;
    const std::size_t total = std::size_t(buf[0]) << 8 | buf[1];
    // A total of 0 or 1 cannot cover the length field itself, so no next frame can be found and
    // the link ends.
    if (total < 2) return false;
    if (buf.size() < total) return true;
    std::vector<std::uint8_t> message(buf.begin() + 2, buf.begin() + static_cast<std::ptrdiff_t>(total));
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(total));
    if (message.size() >= 8 && !IsAdministrative(message[4])) {
      // Little-endian, unlike the frame length: bytes 01 FF give 0xFF01, at or above
      // kInjectedNumbers, so a response with that number is kept.
      const std::uint16_t number = static_cast<std::uint16_t>(message[6] | message[7] << 8);
      if (fromApplication) {
        if (message[5] == kRequest || message[5] == kResponse) appLink_ = &link;
        if (message[5] == kResponse && number >= kInjectedNumbers) {
          std::lock_guard lock(m_);
          intercepted_.push_back(std::move(message));
          continue;
        }
      } else {
        link.exchangeApplId = static_cast<std::uint16_t>(message[2] | message[3] << 8);
      }
    }
    const std::size_t size = message.size();
    std::vector<std::uint8_t> frame{static_cast<std::uint8_t>((size + 2) >> 8), static_cast<std::uint8_t>(size + 2)};
    frame.insert(frame.end(), message.begin(), message.end());
    if (!WriteAll(out, frame.data(), frame.size())) return false;
  }
}

void CapiProxy::Run() {
  while (!stop_) {
    if (peer_ == Peer::Relay) {
      // The silent peer starts answering what it was sent, the trickling
      // one at full speed.
      for (Link* l : links_) {
        if (l->dead) continue;
        // Connects first, then passes on the frames buffered while silent; Pump would look at them
        // only once more bytes arrived.
        if (l->exchange < 0 && (!ConnectToExchange(*l) || !RelayFrames(*l, true))) l->dead = true;
        if (l->trickle) {
          // Byte for byte from here on: what went out may have ended inside a frame.
          l->trickle = false;
          l->raw = true;
          const std::vector<std::uint8_t> rest(l->slow.begin(), l->slow.end());
          l->slow.clear();
          if (!WriteAll(l->app, rest.data(), rest.size())) l->dead = true;
        }
      }
    }
    std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
    for (Link* l : links_) {
      fds.push_back({l->app, POLLIN, 0});
      fds.push_back({l->exchange, POLLIN, 0});  // -1: not polled
    }
    ::poll(fds.data(), fds.size(), 5);
    if (fds[0].revents & POLLIN) Accept();
    // Slot 0 is the listener and link i / 2 owns slots i + 1 and i + 2: i = 2 means links_[1] with
    // slots 3 and 4. A link Accept has just added has no slots yet and waits for the next round.
    for (std::size_t i = 0; i + 1 < fds.size(); i += 2) {
      Link* l = links_[i / 2];
      if ((fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) && !Pump(*l, true)) l->dead = true;
      if (!l->dead && (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) && !Pump(*l, false)) l->dead = true;
      if (!l->dead && l->trickle) Trickle(*l);
    }
    for (auto it = links_.begin(); it != links_.end();) {
      if ((*it)->dead) {
        // Otherwise appLink_ would dangle; while it is null, injected messages stay queued until
        // another link carries a request or response.
        if (appLink_ == *it) appLink_ = nullptr;
        delete *it;
        it = links_.erase(it);
      } else {
        ++it;
      }
    }
    // Injected messages go out between whole frames of the exchange.
    std::deque<std::vector<std::uint8_t>> pending;
    {
      std::lock_guard lock(m_);
      if (appLink_) pending.swap(toInject_);
    }
    for (auto& message : pending) {
      // Overwrites bytes 2 and 3, low byte first, so an injected message must have at least four
      // bytes.
      message[2] = static_cast<std::uint8_t>(appLink_->exchangeApplId);
      message[3] = static_cast<std::uint8_t>(appLink_->exchangeApplId >> 8);
      SendFrame(appLink_->app, message);
    }
  }
}

}  // namespace capi_test
