#pragma once
// The process's resident size and its peak as the kernel keeps them
// (/proc/self/status), for the tests and benchmarks that measure memory.

#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace testsupport {

// A size field of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 where the
// kernel gives none.
inline long StatusKiB(std::string_view field) {
  std::ifstream status("/proc/self/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key)) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return -1;
}

inline long ResidentKiB() { return StatusKiB("VmRSS"); }
inline long PeakResidentKiB() { return StatusKiB("VmHWM"); }

// Under a sanitizer the process's sizes hold its shadow memory and its own
// allocator's: they say nothing of the program's.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedMemory = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
inline constexpr bool kSanitizedMemory = true;
#else
inline constexpr bool kSanitizedMemory = false;
#endif
#else
inline constexpr bool kSanitizedMemory = false;
#endif

// Sets the peak back to the present size, the freed heap handed back first;
// false where the kernel does not allow it or a sanitizer keeps the sizes.
inline bool ResetPeakResident() {
  if (kSanitizedMemory) return false;
  malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return clear.good() && PeakResidentKiB() <= ResidentKiB() + 1024;
}

// How far the peak rose above the resident size at the probe's making
// (made right after ResetPeakResident).
class PeakGrowth {
public:
  PeakGrowth() : before_(ResidentKiB()) {}
  long KiB() const { return PeakResidentKiB() - before_; }

private:
  long before_;
};

}  // namespace testsupport
