/*
 * Finds out whether a display server answers by connecting to its socket and closing again at
 * once, without sending anything. DisplayReachable tries Wayland first and then X11, locally or
 * over TCP. UseOffscreenWithoutDisplay acts on the result by setting an environment variable for
 * this process.
 */
#include "platform/display.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Unset and empty variables look the same to callers.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool ConnectUnix(const std::string& path, bool abstractName) {
  sockaddr_un a{};
  // Leaves room for one extra byte: the ending 0 of a path or the leading 0 of an abstract name.
  if (path.size() + 1 >= sizeof a.sun_path) return false;
  a.sun_family = AF_UNIX;
  std::size_t offset = abstractName ? 1 : 0;  // the abstract name starts with a 0 byte
  std::memcpy(a.sun_path + offset, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // An abstract name is delimited by this length alone, so no ending 0 may be counted; a path
  // includes its own.
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstractName ? 0 : 1));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), len) == 0;
  ::close(fd);
  return ok;
}

bool ConnectTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return false;
  bool ok = false;
  for (addrinfo* r = res; r && !ok; r = r->ai_next) {
    // Non-blocking, so a silent host costs at most the one-second poll below for each address.
    const int fd = ::socket(r->ai_family, r->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, r->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, r->ai_addr, r->ai_addrlen) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t n = sizeof err;
      // A socket also turns writable when the connect fails; only SO_ERROR tells the two apart.
      ok = ::poll(&p, 1, 1000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n) == 0 && err == 0;
    }
    ::close(fd);
  }
  ::freeaddrinfo(res);
  return ok;
}

bool X11Reachable(const std::string& display) {
  // [host]:number[.screen]; "unix" or no host is the local socket.
  const auto colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  // atoi stops at the dot, so ":0.1" gives display 0.
  const int number = std::atoi(display.c_str() + colon + 1);
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    return ConnectUnix(path, false) || ConnectUnix(path, true);
  }
  // Display n listens on port 6000 + n: "host:1" means 6001.
  return ConnectTcp(host, 6000 + number);
}

}  // namespace

bool DisplayReachable() {
  const std::string wayland = Env("WAYLAND_DISPLAY");
  if (!wayland.empty()) {
    // A relative name is looked up in the runtime directory; an absolute path is used as it is.
    const std::string path = wayland[0] == '/' ? wayland : Env("XDG_RUNTIME_DIR") + "/" + wayland;
    if (ConnectUnix(path, false)) return true;
  }
  const std::string x = Env("DISPLAY");
  return !x.empty() && X11Reachable(x);
}

std::string UseOffscreenWithoutDisplay() {
  // An explicit platform choice wins, and then no probe is made. An empty value counts as no
  // choice, so the call below must overwrite it.
  if (!Env("QT_QPA_PLATFORM").empty() || DisplayReachable()) return {};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string x = Env("DISPLAY");
  return x.empty() ? std::string("keine Anzeige (DISPLAY nicht gesetzt)") : "Anzeige " + x + " nicht erreichbar";
}

}  // namespace platform
