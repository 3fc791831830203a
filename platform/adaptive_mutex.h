#pragma once
// A mutex that spins briefly before it sleeps. For locks held a few
// microseconds by threads that tend to come at once (the two lines' CAPI
// threads, woken by the same tick of the exchange): sleeping on such a lock
// costs the waiter a context switch, far more than the wait itself.

#include <pthread.h>

#include <system_error>

namespace platform {

class AdaptiveMutex {
public:
  AdaptiveMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
    const int r = pthread_mutex_init(&m_, &attr);
    pthread_mutexattr_destroy(&attr);
    if (r != 0) throw std::system_error(r, std::generic_category(), "pthread_mutex_init");
  }
  ~AdaptiveMutex() { pthread_mutex_destroy(&m_); }
  AdaptiveMutex(const AdaptiveMutex&) = delete;
  AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

  void lock() {
    if (const int r = pthread_mutex_lock(&m_); r != 0) throw std::system_error(r, std::generic_category(), "lock");
  }
  bool try_lock() { return pthread_mutex_trylock(&m_) == 0; }
  void unlock() { pthread_mutex_unlock(&m_); }

private:
  pthread_mutex_t m_;
};

}  // namespace platform
