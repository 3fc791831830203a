#pragma once
// A test's hang guards and waits for a started program or a thread are
// TELVANTO_TEST_WAIT_SCALE times longer when it is set: ./run tsan sets it,
// as a sanitizer build runs several times slower.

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

template <class Rep, class Period>
std::chrono::duration<Rep, Period> ScaledWait(std::chrono::duration<Rep, Period> wait) {
  return wait * WaitScale();
}

}  // namespace testsupport
