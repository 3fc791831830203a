#pragma once
// The test's handle on the stand-in CAPI library (capi_stand_in.cpp): the
// same loaded library the binding uses, reached for the calls only a test
// makes.

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace stand_in {

template <class F, class... A>
auto Call(void* handle, const char* name, A... args) {
  auto* fn = reinterpret_cast<F*>(::dlsym(handle, name));
  if (!fn) throw std::runtime_error(std::string("stand-in lacks ") + name);
  return fn(args...);
}

}  // namespace stand_in

class StandInLibrary {
public:
  explicit StandInLibrary(std::string path) : path_(std::move(path)) {
    handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error("stand-in not loaded: " + path_);
  }
  ~StandInLibrary() { ::dlclose(handle_); }
  StandInLibrary(const StandInLibrary&) = delete;
  StandInLibrary& operator=(const StandInLibrary&) = delete;

  const std::string& Path() const { return path_; }

  // The next count releases are refused (0x1009), the application kept.
  void RefuseReleases(int count) { stand_in::Call<void(int)>(handle_, "stand_in_refuse_releases", count); }
  // The next count registrations are refused (0x1001) before they open anything.
  void RefuseRegistrations(int count) { stand_in::Call<void(int)>(handle_, "stand_in_refuse_registrations", count); }
  // Releases asked of an application so far.
  int Releases(unsigned id) { return stand_in::Call<int(unsigned)>(handle_, "stand_in_releases", id); }
  // The peer's end of the application's connection; -1 once let go.
  int Peer(unsigned id) { return stand_in::Call<int(unsigned)>(handle_, "stand_in_peer", id); }
  // The peer sends count messages to the application.
  bool Deliver(unsigned id, int count) {
    return stand_in::Call<bool(unsigned, int)>(handle_, "stand_in_deliver", id, count);
  }
  // The library ends: it closes every descriptor its table names.
  void End() { stand_in::Call<void()>(handle_, "stand_in_end"); }
  // A profile query waits inside the library while held.
  void HoldProfile(bool held) { stand_in::Call<void(bool)>(handle_, "stand_in_hold_profile", held); }
  // A put waits inside the library while held.
  void HoldPuts(bool held) { stand_in::Call<void(bool)>(handle_, "stand_in_hold_puts", held); }
  // Puts waiting inside the library so just now.
  int HeldPuts() { return stand_in::Call<int()>(handle_, "stand_in_held_puts"); }
  // Threads inside the library just now.
  int Inside() { return stand_in::Call<int()>(handle_, "stand_in_inside"); }
  // Times a thread entered the library while another was inside.
  int Overlaps() { return stand_in::Call<int()>(handle_, "stand_in_overlaps"); }
  // The longest wait for a message asked of the library, in microseconds.
  long LongestWaitUs() { return stand_in::Call<long()>(handle_, "stand_in_longest_wait_us"); }
  void ResetCounts() { stand_in::Call<void()>(handle_, "stand_in_reset_counts"); }

private:
  std::string path_;
  void* handle_ = nullptr;
};
