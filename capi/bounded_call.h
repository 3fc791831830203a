#pragma once
// A call into the CAPI library that its peer must answer, made on a thread
// of its own and waited for within a bound. The library's calls have no
// time-out: a peer that keeps the connection and stops answering (a router
// that hangs, a stopped exchange) would hold the caller for good.

#include <atomic>
#include <chrono>
#include <functional>

namespace capi {

enum class TCallEnd {
  kAnswered,    // the call came back in time
  kUnanswered,  // the bound ran out: CAPI does not answer
  kGivenUp,     // giveUp said so, or the program is asked to end
  kNoThread,    // no thread to be had: the call was not made
};

// Runs call on a thread of its own and waits for it at most timeout, or
// until giveUp says so or the program is asked to end. A call not waited
// for is left to itself, never joined (the library may never give it back);
// late then runs on its thread once the call does come back, to give back
// what it got. call and late own what they touch (by value or shared); after
// kAnswered the caller sees what call wrote. abandoned (may be null) counts
// the caller's kind of calls while they are left inside the library.
TCallEnd CallWithin(std::function<void()> call, std::function<void()> late, std::chrono::milliseconds timeout,
                    const std::function<bool()>& giveUp, std::atomic<int>* abandoned = nullptr);

// Calls whose bound ran out that are still inside the library. Such a call
// holds the library's lock for as long as it hangs: anything asked meanwhile
// would only queue behind it, so CAPI counts as not answering until it is
// back.
int UnansweredCalls();
// Calls left to themselves, for whatever reason, still inside the library.
int AbandonedCalls();

}  // namespace capi
