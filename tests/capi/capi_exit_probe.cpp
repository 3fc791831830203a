// Ends its process while another thread's call is inside the CAPI library
// given as its argument (the stand-in): a profile query that takes a while.
// Exit status 0; the stand-in ends it with 3 should its own clean-up run
// while the call is still inside. With "unanswered" the query is one whose
// bound ran out (its peer never answers: it takes a minute), and the
// process ends with status 5.
#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include <string>

#include "capi/bounded_call.h"
#include "capi/capi_functions.h"

int main(int argc, char** argv) {
  const bool unanswered = argc == 3 && std::string(argv[2]) == "unanswered";
  if (argc != 2 && !unanswered) {
    std::fprintf(stderr, "Aufruf: capi_exit_probe BIBLIOTHEK [unanswered]\n");
    return 2;
  }
  const capi::CapiBinding capi = capi::LoadCapiLibrary(argv[1]);
  void* standIn = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!capi || !standIn) {
    std::fprintf(stderr, "capi_exit_probe: %s nicht geladen\n", argv[1]);
    return 2;
  }
  auto* slowProfile = reinterpret_cast<void (*)(int)>(::dlsym(standIn, "stand_in_slow_profile"));
  auto* inside = reinterpret_cast<int (*)()>(::dlsym(standIn, "stand_in_inside"));
  if (!slowProfile || !inside) return 2;
  const auto query = [capi] {
    std::array<unsigned char, 64> profile{};
    capi->GetProfile(1, profile.data());
  };
  if (unanswered) {
    slowProfile(60000);
    if (capi::CallWithin(query, {}, std::chrono::milliseconds(50), [] { return false; }) !=
        capi::TCallEnd::kUnanswered)
      return 2;
  } else {
    slowProfile(300);
    std::thread(query).detach();
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (inside() == 0) {
    if (std::chrono::steady_clock::now() > end) return 2;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  return unanswered ? 5 : 0;
}
