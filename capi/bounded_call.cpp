/*
 * Runs a call on a detached thread while the caller waits in short slices. The two share a Pending
 * record, whose mutex decides whether the call finished first or was abandoned. An abandoned call
 * stays in the counters until its thread has come back and run the late step.
 */
#include "capi/bounded_call.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/process_signals.h"

namespace capi {
namespace {

std::atomic<int> g_unanswered{0};
std::atomic<int> g_abandoned{0};

// How often the wait looks at giveUp and at a request to end.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);

// Shared by the caller and the call's thread; whoever is last frees it.
struct Pending {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;
  bool unanswered = false;  // abandoned when the bound ran out
};

}  // namespace

TCallEnd CallWithin(std::function<void()> call, std::function<void()> late, std::chrono::milliseconds timeout,
                    const std::function<bool()>& giveUp, std::atomic<int>* abandoned) {
  auto pending = std::make_shared<Pending>();
  try {
    // The thread holds its own reference to pending, but abandoned is a bare pointer: the counter
    // must outlive the thread. An exception leaving call or late would end the program.
    std::thread([pending, call = std::move(call), late = std::move(late), abandoned] {
      call();
      bool unanswered = false;
      {
        std::lock_guard lock(pending->m);
        if (!pending->abandoned) {
          pending->done = true;
          pending->cv.notify_all();
          return;
        }
        unanswered = pending->unanswered;
      }
      if (late) late();
      if (unanswered) --g_unanswered;
      if (abandoned) --*abandoned;
      --g_abandoned;
    }).detach();
  } catch (const std::system_error&) {
    // Neither call nor late runs here, and no counter has changed.
    return TCallEnd::kNoThread;
  }
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + timeout;
  std::unique_lock lock(pending->m);
  while (!pending->done) {
    const auto now = steady_clock::now();
    const bool unanswered = now >= deadline;
    if (unanswered || (giveUp && giveUp()) || platform::TerminateRequested()) {
      pending->abandoned = true;
      pending->unanswered = unanswered;
      // Counted while the lock is held, so the thread cannot decrement first.
      ++g_abandoned;
      if (abandoned) ++*abandoned;
      if (unanswered) ++g_unanswered;
      return unanswered ? TCallEnd::kUnanswered : TCallEnd::kGivenUp;
    }
    // With a 50 ms timeout the wait wakes after about 20, 40 and 50 ms. The lock is released only
    // here, so a slow giveUp delays the thread's report.
    pending->cv.wait_until(lock, std::min(deadline, now + kWaitSlice));
  }
  return TCallEnd::kAnswered;
}

int UnansweredCalls() { return g_unanswered.load(); }

int AbandonedCalls() { return g_abandoned.load(); }

}  // namespace capi
