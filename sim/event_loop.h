#pragma once
// A small poll(2) loop: file descriptors, one-shot timers and functions
// posted from other threads.  Everything the exchange owns runs on it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace sim {

class EventLoop {
public:
  using Clock = std::chrono::steady_clock;
  using TimerId = uint64_t;

  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // onReady(revents) runs when fd is readable (and writable when wantWrite).
  void Watch(int fd, std::function<void(short)> onReady);
  void SetWantWrite(int fd, bool want);
  void Unwatch(int fd);

  TimerId After(std::chrono::milliseconds delay, std::function<void()> fn);
  void Cancel(TimerId id);

  // Thread-safe: fn runs on the loop thread.
  void Post(std::function<void()> fn);

  // Runs until Quit (thread-safe).
  void Run();
  void Quit();

private:
  struct Entry {
    std::function<void(short)> onReady;
    bool wantWrite = false;
  };
  void Wake();
  void RunPosted();
  void RunTimers();

  std::map<int, Entry> fds_;
  std::multimap<Clock::time_point, std::pair<TimerId, std::function<void()>>> timers_;
  std::map<TimerId, Clock::time_point> timerIndex_;
  TimerId nextTimer_ = 1;
  int wakeRead_ = -1, wakeWrite_ = -1;
  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;
  bool quit_ = false;
};

}  // namespace sim
