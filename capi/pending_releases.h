#pragma once
// The releases the CAPI library refused. libcapi20 answers "not installed"
// (0x1009) to the release of an application whose remote peer has gone
// (all but the first one it notices) and keeps the application with its
// connection; released again once CAPI answers, it lets both go. Without a
// second release every outage would cost a socket and an application id
// for good.
//
// The descriptor stays the library's throughout: its table names it, and
// the library closes that number when it lets the application go (or when
// it ends). A release refused again has its connection shut down here, so
// that the peer sees it gone and nothing is left waiting to be closed, but
// its number is never closed here: closed by both, the library's close would
// hit whatever file the process had opened under that number meanwhile.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace capi {

class TPendingReleases {
public:
  using ReleaseFn = std::function<unsigned(unsigned applId)>;
  // The application's descriptor, -1 when the library has none for it.
  using FileNoFn = std::function<int(unsigned applId)>;

  // Called under the library's lock (release and fileno are its own).
  TPendingReleases(ReleaseFn release, FileNoFn fileno);
  // What is still held has its connection shut down; the numbers stay the
  // library's.
  ~TPendingReleases();
  TPendingReleases(const TPendingReleases&) = delete;
  TPendingReleases& operator=(const TPendingReleases&) = delete;

  // Releases the application and answers what the library answered. One
  // refused while the library keeps its descriptor is kept for Retry.
  unsigned Release(unsigned applId);
  // CAPI answers again (before a registration): each refused application
  // is released again until the library lets it go; one refused once more
  // has its connection shut down and is kept. Only while the library still
  // holds the descriptor as it was: one it closed, or a number that has
  // come to another file meanwhile, is forgotten (and such an id is not
  // released again: the library would close that number).
  void Retry();
  // Applications refused and not yet let go.
  std::size_t Count() const;

private:
  struct THeld {
    unsigned id = 0;
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    bool shut = false;  // its connection is shut down
  };
  // The library's descriptor of the application is still the file it was.
  bool StillHeld(const THeld& held) const;
  // The descriptor is still the file it was (whoever holds it).
  static bool SameFile(const THeld& held);
  static void ShutDown(THeld& held);

  ReleaseFn release_;
  FileNoFn fileno_;
  mutable std::mutex mutex_;
  std::vector<THeld> held_;
};

}  // namespace capi
