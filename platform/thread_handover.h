#pragma once
// Work handed from one thread to another through Qt's own queues and locks:
// a posted event or queued call, the end of a QThread that another thread
// waits for. Qt is not built with ThreadSanitizer, so a build with it cannot
// see that the poster's writes come before the receiver's reads; these two
// calls tell it (the poster before it posts, the receiver when the work
// runs, both with the same key). They compile to nothing in other builds.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace platform {

// The handing thread, just before the work is posted.
inline void HandOver([[maybe_unused]] const void* key) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(key));
#endif
}

// The taking thread, when the work runs.
inline void TakeOver([[maybe_unused]] const void* key) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(key));
#endif
}

}  // namespace platform
