#pragma once
// Work handed from one thread to another through Qt's own queues and locks:
// a posted event or queued call, the end of a QThread that another thread
// waits for. Qt is not built with ThreadSanitizer, so a build with it cannot
// see that the poster's writes come before the receiver's reads; these tell
// it (the poster after it has made the work, the receiver before it looks at
// it, both with the same key). They compile to nothing in other builds.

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

// A callable for QMetaObject::invokeMethod to another thread: Qt copies it
// into a call object of its own on the posting thread, so the hand-over is
// told at the end of every copy, and taken before the call. The key is one
// for all such calls (they pass through the same queue).
template <class F>
class THandedOver {
public:
  explicit THandedOver(F fn) : fn_(std::move(fn)) { HandOver(Key()); }
  THandedOver(const THandedOver& other) : fn_(other.fn_) { HandOver(Key()); }
  THandedOver(THandedOver&& other) noexcept : fn_(std::move(other.fn_)) { HandOver(Key()); }
  THandedOver& operator=(const THandedOver&) = delete;
  THandedOver& operator=(THandedOver&&) = delete;
  // Qt drops its copies on either thread, the poster's too, after the call
  // ran: the call hands over what it touched to whichever drops the last.
  ~THandedOver() { TakeOver(Key()); }
  void operator()() {
    TakeOver(Key());
    fn_();
    HandOver(Key());
  }

private:
  static const void* Key() {
    static const char key = 0;
    return &key;
  }
  F fn_;
};

template <class F>
THandedOver<F> HandedOver(F fn) {
  return THandedOver<F>(std::move(fn));
}

}  // namespace platform
