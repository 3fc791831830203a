#pragma once
// Work handed from one thread to another through Qt's own queues and locks:
// a posted event or queued call, the end of a QThread that another thread
// waits for. Qt is not built with ThreadSanitizer, so a build with it cannot
// see that the poster's writes come before the receiver's reads; these tell
// it (the poster after it has made the work, the receiver before it looks at
// it, both with the same key). They compile to nothing in other builds.
//
// The key is what is handed: the posted event, the thread object whose end
// is awaited, the storage of a queued call. A key shared by unrelated work
// would order every thread that hands or takes any of it with every other,
// and so hide races between them.

#include <memory>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace platform {

// The handing thread, once the work is made and before it is posted.
inline void HandOver([[maybe_unused]] const void* key) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(key));
#endif
}

// The taking thread, before it looks at the work.
inline void TakeOver([[maybe_unused]] const void* key) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(key));
#endif
}

#if defined(__SANITIZE_THREAD__)
// A callable for QMetaObject::invokeMethod to another thread. Qt copies it
// into a call object of its own on the posting thread and drops its copies
// on either thread; every copy shares one stored callable, whose address is
// the key of this one call: the hand-over is told at the end of every copy
// and taken before the call. The copy that Qt calls is also handed over
// under its own address, which the calling thread knows without reading the
// copy (the key stored in it was written by the poster).
template <class F>
class THandedOver {
public:
  explicit THandedOver(F fn) : fn_(std::make_shared<F>(std::move(fn))) { HandOver(fn_.get()); }
  THandedOver(const THandedOver& other) : fn_(other.fn_) { HandOverCopy(); }
  THandedOver(THandedOver&& other) noexcept : fn_(other.fn_) { HandOverCopy(); }
  THandedOver& operator=(const THandedOver&) = delete;
  THandedOver& operator=(THandedOver&&) = delete;
  // Qt drops its copies on either thread, the poster's too, after the call
  // ran (or, its receiver gone, without it): the call hands over what it
  // touched to whichever drops the last, and with it the callable and what
  // it holds.
  ~THandedOver() {
    TakeOver(this);
    TakeOver(fn_.get());
  }
  void operator()() {
    TakeOver(this);
    TakeOver(fn_.get());
    (*fn_)();
    HandOver(fn_.get());
  }

private:
  void HandOverCopy() {
    HandOver(fn_.get());
    HandOver(this);
  }
  // Never empty: a move shares the callable as a copy does, so that a
  // moved-from copy still has the key when Qt drops it.
  std::shared_ptr<F> fn_;
};

template <class F>
THandedOver<F> HandedOver(F fn) {
  return THandedOver<F>(std::move(fn));
}
#else
// Other builds post the callable as it is.
template <class F>
F HandedOver(F fn) {
  return fn;
}
#endif

}  // namespace platform
