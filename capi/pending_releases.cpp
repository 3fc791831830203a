#include "capi/pending_releases.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/error_output.h"

namespace capi {
namespace {

// The file behind a descriptor; false when it is not open. A socket's
// identity is not given to another while it is open, so a number that has
// come to another file shows another one.
bool Identify(int fd, dev_t& dev, ino_t& ino) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  dev = st.st_dev;
  ino = st.st_ino;
  return true;
}

}  // namespace

TPendingReleases::TPendingReleases(ReleaseFn release, FileNoFn fileno)
    : release_(std::move(release)), fileno_(std::move(fileno)) {}

TPendingReleases::~TPendingReleases() {
  // Not asked of the library (it may be ending too): the file itself says
  // whether it is still the connection it was.
  std::lock_guard lock(mutex_);
  for (THeld& held : held_)
    if (!held.shut && SameFile(held)) ShutDown(held);
}

unsigned TPendingReleases::Release(unsigned applId) {
  THeld held;
  held.id = applId;
  held.fd = fileno_ ? fileno_(applId) : -1;
  const bool known = Identify(held.fd, held.dev, held.ino);
  const unsigned result = release_(applId);
  if (result != 0 && known && StillHeld(held)) {
    std::lock_guard lock(mutex_);
    held_.push_back(held);
  }
  return result;
}

void TPendingReleases::Retry() {
  std::vector<THeld> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_);
  }
  std::vector<THeld> kept;
  for (THeld& h : held) {
    if (!StillHeld(h)) continue;
    if (release_(h.id) == 0) continue;
    if (!StillHeld(h)) continue;
    // Refused again: the connection is not kept up any longer; the number
    // waits for the library to let go of it.
    if (!h.shut) ShutDown(h);
    kept.push_back(h);
  }
  std::lock_guard lock(mutex_);
  held_.insert(held_.end(), kept.begin(), kept.end());
}

std::size_t TPendingReleases::Count() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

bool TPendingReleases::StillHeld(const THeld& held) const {
  return fileno_ && fileno_(held.id) == held.fd && SameFile(held);
}

bool TPendingReleases::SameFile(const THeld& held) {
  dev_t dev = 0;
  ino_t ino = 0;
  return Identify(held.fd, dev, ino) && dev == held.dev && ino == held.ino;
}

void TPendingReleases::ShutDown(THeld& held) {
  held.shut = true;
  // A connection the peer already ended answers ENOTCONN: nothing is left
  // to end then.
  if (::shutdown(held.fd, SHUT_RDWR) != 0 && errno != ENOTCONN)
    platform::WriteErrorLine(TMessageText::FromUtf8("Verbindung der CAPI-Anwendung " + std::to_string(held.id) +
                                                    " nicht beendet: " + std::strerror(errno)));
}

}  // namespace capi
