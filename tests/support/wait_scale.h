#pragma once
// How many times longer a test waits for a thread, a program or the
// simulated exchange: TELVANTO_TEST_WAIT_SCALE when set (a sanitizer build
// runs several times slower; its runs set it), else 1.

#include <chrono>
#include <cstdlib>

namespace testsupport {

inline int WaitScale() {
  static const int scale = [] {
    const char* v = std::getenv("TELVANTO_TEST_WAIT_SCALE");
    const int n = v ? std::atoi(v) : 1;
    return n >= 1 ? n : 1;
  }();
  return scale;
}

// A bound on a wait, scaled as above.
template <class Rep, class Period>
std::chrono::duration<Rep, Period> ScaledWait(std::chrono::duration<Rep, Period> d) {
  return d * WaitScale();
}

}  // namespace testsupport
