#pragma once
// The lock a loaded CAPI library's calls are made under, and the one way
// every call into the library takes it.
//
// libcapi20 is not thread-safe (capi_functions.h): a loaded library is
// entered by one call at a time. Its lock is the library's, shared by every
// binding of it; two libraries loaded side by side keep their state apart
// and have a lock each.
//
// A call takes the lock within a bound (kBounded): a call that waits for its
// peer (a registration, a query) keeps the lock for as long as the peer
// takes, and nobody waits behind it longer than the bound. The wait ends at
// once while a call CAPI left unanswered is inside (it keeps the lock until
// its peer answers, maybe never) and when the waiting thread is to stop
// (TLockWaitStop). Once the process ends no call is made at all. A call not
// made did nothing; its entry point then answers what it says it does.
//
// Two calls wait without bound (kUntilFree), each on a thread that nobody
// waits for:
// - a registration: the line makes it on a thread of its own and bounds
//   its own wait for it (and asks none while a call CAPI left unanswered
//   hangs); a bound here would turn away one the line still waits for,
//   only because another thread's query is slow;
// - a release that could not be made at once: it is made late, on a thread
//   of its own, once the call that keeps the library is back, so that the
//   application is not lost from the library's table.
//
// Lock order: a line's send lock (TCapi20Handler, with the call server's
// send lock above it) may be held while a put takes a library's lock; under
// a library's lock only the library's refused releases' lock is taken. The
// table of loaded libraries is locked before any library's lock (as the
// process ends), never under one.

#include <atomic>
#include <mutex>
#include <optional>
#include <type_traits>

namespace capi {

// While it lives, a wait of this thread for a library's lock ends as soon
// as stop is set (a CAPI thread that is to end does not wait behind another
// thread's call).
class TLockWaitStop {
public:
  explicit TLockWaitStop(const std::atomic<bool>& stop);
  ~TLockWaitStop();
  TLockWaitStop(const TLockWaitStop&) = delete;
  TLockWaitStop& operator=(const TLockWaitStop&) = delete;

private:
  const std::atomic<bool>* previous_;
};

class TLibraryLock {
public:
  enum class TWait { kBounded, kUntilFree };

  TLibraryLock() = default;
  TLibraryLock(const TLibraryLock&) = delete;
  TLibraryLock& operator=(const TLibraryLock&) = delete;

  // call() under the lock, taken as wait says; nothing, and call not made,
  // when the lock cannot be had so or the process ends.
  template <class Call>
  std::optional<std::invoke_result_t<Call&>> Make(TWait wait, Call&& call) {
    if (!Enter(wait)) return std::nullopt;
    const std::lock_guard entered(mutex_, std::adopt_lock);
    return call();
  }

  // The process ends: from now on no call enters any library.
  static void KeepCallsOut();
  static bool CallsKeptOut();
  // After KeepCallsOut: lets the call inside (if any) come back, waiting
  // as a call waits for the lock, but not for a call its caller gave up on;
  // false when one is still inside.
  bool LetCallInsideFinish();

private:
  // Takes the lock as wait says: true when the call is to be made.
  bool Enter(TWait wait);

  std::mutex mutex_;
};

}  // namespace capi
