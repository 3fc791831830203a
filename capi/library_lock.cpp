#include "capi/library_lock.h"

#include <chrono>

#include "capi/bounded_call.h"
#include "capi/timed_lock.h"

namespace capi {
namespace {

thread_local const std::atomic<bool>* t_lockWaitStop = nullptr;
std::atomic<bool> g_callsKeptOut{false};

// The bound of a wait for the lock.
constexpr auto kLockWait = std::chrono::seconds(2);

// The bounded wait for the lock, as every call and the end of the process
// wait for it. It ends at once while a call CAPI left unanswered is inside
// (it keeps the lock until its peer answers), and when this thread's wait is
// to stop. As the process ends, also while a call its caller gave up on is
// inside: nobody waits for that one any more.
bool TakeWithinBound(std::mutex& m, bool processEnds) {
  return TryLockFor(m, kLockWait, [processEnds] {
    return (processEnds ? AbandonedCalls() : UnansweredCalls()) > 0 || (t_lockWaitStop && t_lockWaitStop->load());
  });
}

}  // namespace

TLockWaitStop::TLockWaitStop(const std::atomic<bool>& stop) : previous_(t_lockWaitStop) { t_lockWaitStop = &stop; }

TLockWaitStop::~TLockWaitStop() { t_lockWaitStop = previous_; }

void TLibraryLock::KeepCallsOut() { g_callsKeptOut = true; }

bool TLibraryLock::CallsKeptOut() { return g_callsKeptOut.load(); }

bool TLibraryLock::Enter(TWait wait) {
  if (wait == TWait::kUntilFree)
    mutex_.lock();
  else if (!TakeWithinBound(mutex_, false))
    return false;
  if (!g_callsKeptOut) return true;
  mutex_.unlock();
  return false;
}

bool TLibraryLock::LetCallInsideFinish() {
  if (!TakeWithinBound(mutex_, true)) return false;
  mutex_.unlock();
  return true;
}

}  // namespace capi
