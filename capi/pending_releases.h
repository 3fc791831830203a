#pragma once
// The releases the CAPI library refused. libcapi20 answers "not installed"
// (0x1009) to the release of an application whose remote peer has gone
// (all but the first one it notices) and keeps the application with its
// connection; released again once CAPI answers, it lets both go. Without a
// second release every outage would cost a socket and an application id
// for good.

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

  TPendingReleases(ReleaseFn release, FileNoFn fileno);
  // What is still held is closed: nobody releases it any more.
  ~TPendingReleases();
  TPendingReleases(const TPendingReleases&) = delete;
  TPendingReleases& operator=(const TPendingReleases&) = delete;

  // Releases the application and answers what the library answered. One
  // refused while the library keeps its descriptor is kept for Retry.
  unsigned Release(unsigned applId);
  // CAPI answers again (before a registration): each refused application
  // is released again; one refused once more has its descriptor closed here
  // and is given up. A descriptor is closed only while the library still
  // holds it as it was: never one it closed itself, nor a number that has
  // come to another file meanwhile (such an id is not released again
  // either: the library would close that number).
  void Retry();
  // Applications refused and not yet let go.
  std::size_t Count() const;

private:
  struct THeld {
    unsigned id = 0;
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
  };
  // The library's descriptor of the application is still the file it was.
  bool StillHeld(const THeld& held) const;
  void Close(const THeld& held) const;

  ReleaseFn release_;
  FileNoFn fileno_;
  mutable std::mutex mutex_;
  std::vector<THeld> held_;
};

}  // namespace capi
