// A stand-in for libcapi20, loaded by the binding in its place: a table of
// applications with a socket pair each (one end the library's descriptor,
// the other its peer), releases and registrations a test can have refused
// (a refused registration opens nothing), a profile query that takes long
// or is held until the test lets it go, the information queries, a count
// of the times two threads were inside it at once, and a check that no
// call is inside as it ends. Built a second time without
// capi20_fileno, as a library that gives no descriptor.
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

struct Application {
  int fd = -1;
  int peer = -1;
  std::array<unsigned char, 8> message{};
};

std::mutex g_table;  // the stand-in's own bookkeeping, taken briefly inside
std::map<unsigned, Application> g_applications;
std::map<unsigned, int> g_releases;
unsigned g_nextId = 1;
int g_refusals = 0;
int g_registrationRefusals = 0;
std::atomic<int> g_profileMs{0};  // how long a profile query takes
std::atomic<bool> g_profileHeld{false};  // a profile query waits while it is set
std::atomic<bool> g_putsHeld{false};  // a put waits while it is set
std::atomic<int> g_heldPuts{0};  // puts waiting so

std::atomic<int> g_inside{0};
std::atomic<int> g_overlaps{0};
std::atomic<long> g_longestWaitUs{0};

// Every entry point: notes another thread inside, and stays a while, as the
// real library does while it talks to its peer.
class Inside {
public:
  Inside() {
    if (g_inside.fetch_add(1) > 0) ++g_overlaps;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  ~Inside() { --g_inside; }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
};

int Descriptor(unsigned id) {
  std::lock_guard lock(g_table);
  const auto it = g_applications.find(id);
  return it == g_applications.end() ? -1 : it->second.fd;
}

}  // namespace

extern "C" {

unsigned capi20_isinstalled() {
  Inside inside;
  return 0;
}

unsigned capi20_register(unsigned, unsigned, unsigned, unsigned* applId) {
  Inside inside;
  {
    std::lock_guard lock(g_table);
    if (g_registrationRefusals > 0) {
      --g_registrationRefusals;
      return 0x1001;  // too many applications
    }
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0x1008;
  std::lock_guard lock(g_table);
  const unsigned id = g_nextId++;
  g_applications[id] = Application{pair[0], pair[1], {}};
  *applId = id;
  return 0;
}

// Refused (as libcapi20 refuses one whose peer has gone) while refusals are
// left; else the descriptor is closed and the application let go.
unsigned capi20_release(unsigned applId) {
  Inside inside;
  std::lock_guard lock(g_table);
  ++g_releases[applId];
  const auto it = g_applications.find(applId);
  if (it == g_applications.end()) return 0x1101;
  if (g_refusals > 0) {
    --g_refusals;
    return 0x1009;
  }
  ::close(it->second.fd);
  ::close(it->second.peer);
  g_applications.erase(it);
  return 0;
}

unsigned capi20_put_message(unsigned applId, unsigned char*) {
  Inside inside;
  if (g_putsHeld) {
    ++g_heldPuts;
    while (g_putsHeld) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --g_heldPuts;
  }
  return Descriptor(applId) < 0 ? 0x1101 : 0;
}

// One message for every byte the peer sent: an 8-byte INFO_IND. Reads
// without waiting (the real one blocks; the binding never asks it then).
unsigned capi20_get_message(unsigned applId, unsigned char** message) {
  Inside inside;
  std::lock_guard lock(g_table);
  const auto it = g_applications.find(applId);
  if (it == g_applications.end()) return 0x1101;
  unsigned char byte = 0;
  if (::recv(it->second.fd, &byte, 1, MSG_DONTWAIT) != 1) return 0x1104;
  it->second.message = {8, 0, static_cast<unsigned char>(applId), static_cast<unsigned char>(applId >> 8), 0x08, 0x82,
                        byte, 0};
  *message = it->second.message.data();
  return 0;
}

unsigned capi20_waitformessage(unsigned applId, struct timeval* timeout) {
  Inside inside;
  const long us = timeout ? timeout->tv_sec * 1000000L + timeout->tv_usec : -1;
  long longest = g_longestWaitUs.load();
  while (us > longest && !g_longestWaitUs.compare_exchange_weak(longest, us)) {
  }
  const int fd = Descriptor(applId);
  if (fd < 0) return 0x1101;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, us < 0 ? -1 : static_cast<int>(us / 1000)) > 0 ? 0 : 0x1104;
}

#ifndef STAND_IN_WITHOUT_FILENO
int capi20_fileno(unsigned applId) {
  Inside inside;
  return Descriptor(applId);
}
#endif

unsigned capi20_get_profile(unsigned, unsigned char* buf) {
  Inside inside;
  std::this_thread::sleep_for(std::chrono::milliseconds(g_profileMs.load()));
  while (g_profileHeld) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::fill(buf, buf + 64, 0);
  buf[0] = 1;  // one controller
  buf[2] = 2;  // two B channels
  return 0;
}

// The information queries: a short text each.
unsigned char* capi20_get_manufacturer(unsigned, unsigned char* buf) {
  Inside inside;
  std::strcpy(reinterpret_cast<char*>(buf), "Stand-in");
  return buf;
}

unsigned char* capi20_get_version(unsigned, unsigned char* buf) {
  Inside inside;
  std::fill(buf, buf + 16, 0);
  buf[0] = 2;  // CAPI 2.0
  return buf;
}

unsigned char* capi20_get_serial_number(unsigned, unsigned char* buf) {
  Inside inside;
  std::strcpy(reinterpret_cast<char*>(buf), "0000001");
  return buf;
}

// The test's side.

void stand_in_refuse_releases(int count) {
  std::lock_guard lock(g_table);
  g_refusals = count;
}

void stand_in_refuse_registrations(int count) {
  std::lock_guard lock(g_table);
  g_registrationRefusals = count;
}

int stand_in_releases(unsigned applId) {
  std::lock_guard lock(g_table);
  return g_releases[applId];
}

// The peer's end of the application's connection, -1 once let go.
int stand_in_peer(unsigned applId) {
  std::lock_guard lock(g_table);
  const auto it = g_applications.find(applId);
  return it == g_applications.end() ? -1 : it->second.peer;
}

// The peer sends count messages.
bool stand_in_deliver(unsigned applId, int count) {
  const int peer = stand_in_peer(applId);
  for (int i = 0; i < count; ++i) {
    const unsigned char byte = static_cast<unsigned char>(i);
    if (peer < 0 || ::send(peer, &byte, 1, MSG_NOSIGNAL) != 1) return false;
  }
  return true;
}

// The library ends: it closes every descriptor its table still names.
void stand_in_end() {
  std::lock_guard lock(g_table);
  for (const auto& [id, application] : g_applications) {
    ::close(application.fd);
    ::close(application.peer);
  }
  g_applications.clear();
  g_refusals = 0;
  g_registrationRefusals = 0;
}

void stand_in_slow_profile(int ms) { g_profileMs = ms; }

void stand_in_hold_profile(bool held) { g_profileHeld = held; }

void stand_in_hold_puts(bool held) { g_putsHeld = held; }

int stand_in_held_puts() { return g_heldPuts.load(); }

// Threads inside the library just now.
int stand_in_inside() { return g_inside.load(); }

int stand_in_overlaps() { return g_overlaps.load(); }

long stand_in_longest_wait_us() { return g_longestWaitUs.load(); }

void stand_in_reset_counts() {
  g_overlaps = 0;
  g_longestWaitUs = 0;
}

}  // extern "C"

namespace {

// The library's own clean-up as the process ends: with STAND_IN_END_CHECK
// set, it ends the process with status 3 when a call is still inside.
__attribute__((destructor)) void AtTheEnd() {
  if (std::getenv("STAND_IN_END_CHECK") && g_inside.load() > 0) ::_exit(3);
}

}  // namespace
