/*
 * Runs callbacks for ready descriptors, posted functions and due timers, in that order, on the
 * thread that calls Run. Other threads enter through Post and Quit, which share a mutex-guarded
 * queue and write to a pipe that interrupts poll. The descriptor and timer maps have no lock, so
 * they belong to the loop thread once it runs.
 */
#include "sim/event_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/exception.h"

namespace sim {

EventLoop::EventLoop() {
  int p[2];
  // Non-blocking at both ends: Wake must not stall on a full pipe, and the draining read must stop
  // when the pipe is empty.
  if (pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) throw EOSError("pipe2 failed");
  wakeRead_ = p[0];
  wakeWrite_ = p[1];
}

EventLoop::~EventLoop() {
  close(wakeRead_);
  close(wakeWrite_);
}

void EventLoop::Watch(int fd, std::function<void(short)> onReady) { fds_[fd] = Entry{std::move(onReady), false}; }

void EventLoop::SetWantWrite(int fd, bool want) {
  auto it = fds_.find(fd);
  if (it != fds_.end()) it->second.wantWrite = want;
}

void EventLoop::Unwatch(int fd) { fds_.erase(fd); }

EventLoop::TimerId EventLoop::After(std::chrono::milliseconds delay, std::function<void()> fn) {
  const TimerId id = nextTimer_++;
  const auto when = Clock::now() + delay;
  timers_.emplace(when, std::make_pair(id, std::move(fn)));
  timerIndex_[id] = when;
  return id;
}

// An id that has fired or was cancelled before is ignored. Timers may share a time, so the id
// decides among the equal keys.
void EventLoop::Cancel(TimerId id) {
  auto it = timerIndex_.find(id);
  if (it == timerIndex_.end()) return;
  auto range = timers_.equal_range(it->second);
  for (auto t = range.first; t != range.second; ++t) {
    if (t->second.first == id) {
      timers_.erase(t);
      break;
    }
  }
  timerIndex_.erase(it);
}

void EventLoop::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(fn));
  }
  Wake();
}

void EventLoop::Quit() {
  // Posted rather than set directly, so a Quit that comes before Run survives the reset of quit_
  // there.
  Post([this] { quit_ = true; });
}

void EventLoop::Wake() {
  const char c = 1;
  [[maybe_unused]] ssize_t n = write(wakeWrite_, &c, 1);  // a full pipe already wakes the loop
}

void EventLoop::RunPosted() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(postedMutex_);
    // The functions run without the lock, since one of them may call Post. What they post waits
    // for the next round.
    batch.swap(posted_);
  }
  for (auto& fn : batch) fn();
}

void EventLoop::RunTimers() {
  const auto now = Clock::now();
  while (!timers_.empty() && timers_.begin()->first <= now) {
    // Taken out of both maps before the call, so the callback may add or cancel timers freely.
    auto node = timers_.extract(timers_.begin());
    timerIndex_.erase(node.mapped().first);
    node.mapped().second();
  }
}

void EventLoop::Run() {
  quit_ = false;
  std::vector<pollfd> pfds;
  while (!quit_) {
    pfds.clear();
    pfds.push_back({wakeRead_, POLLIN, 0});
    for (auto& [fd, e] : fds_) pfds.push_back({fd, static_cast<short>(POLLIN | (e.wantWrite ? POLLOUT : 0)), 0});
    int timeout = -1;
    if (!timers_.empty()) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(timers_.begin()->first - Clock::now()).count();
      // The cast cuts fractions off: with 4.7 ms left it gives 4, and waiting 5 avoids spinning
      // until the timer is due.
      timeout = wait < 0 ? 0 : static_cast<int>(std::min<long long>(wait + 1, 60000));
    }
    const int n = poll(pfds.data(), pfds.size(), timeout);
    if (n < 0 && errno != EINTR) throw EOSError("poll failed");
    if (n > 0) {
      if (pfds[0].revents) {
        char buf[256];
        // Drained before RunPosted takes the queue: a Post arriving in between leaves its byte for
        // the next poll.
        while (read(wakeRead_, buf, sizeof buf) > 0) {
        }
      }
      for (std::size_t i = 1; i < pfds.size(); ++i) {
        if (pfds[i].revents == 0) continue;
        // A callback may have closed this or another descriptor meanwhile.
        auto it = fds_.find(pfds[i].fd);
        if (it == fds_.end()) continue;
        // Copied, because a callback that unwatches its own descriptor would otherwise destroy the
        // function while it runs.
        auto fn = it->second.onReady;
        fn(pfds[i].revents);
      }
    }
    RunPosted();
    RunTimers();
  }
}

}  // namespace sim
