#pragma once
// A print nobody stops would hang its test. While a watchdog lives, a
// thread of its own calls stop once the limit (times the wait scale) has
// passed, so that the test fails (Fired) instead; it ends with the watchdog
// or with Over().

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/support/wait_scale.h"

namespace testsupport {

class PrintWatchdog {
public:
  PrintWatchdog(std::chrono::milliseconds limit, std::function<void()> stop)
      : thread_([this, limit = ScaledWait(limit), stop = std::move(stop)] {
          std::unique_lock lock(mutex_);
          if (wake_.wait_for(lock, limit, [this] { return over_; })) return;
          fired_ = true;
          lock.unlock();
          stop();
        }) {}
  ~PrintWatchdog() { Over(); }
  PrintWatchdog(const PrintWatchdog&) = delete;
  PrintWatchdog& operator=(const PrintWatchdog&) = delete;

  // The guarded print has returned: the watchdog ends (waiting for a stop
  // it is making).
  void Over() {
    {
      std::lock_guard lock(mutex_);
      over_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // It had to stop the print.
  bool Fired() const { return fired_; }

private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool over_ = false;
  std::atomic<bool> fired_ = false;
  std::thread thread_;
};

}  // namespace testsupport
