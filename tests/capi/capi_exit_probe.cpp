// Ends its process while another thread's call is inside the CAPI library
// given as its argument (the stand-in): a profile query that takes a while.
// Exit status 0; the stand-in ends it with 3 should its own clean-up run
// while the call is still inside. With "unanswered" the query is one whose
// bound ran out (its peer never answers: it takes a minute), and the
// process ends with status 5. With "given-up" the query (a second long) is
// one its caller gave up on: the process ends with status 7 without waiting
// for it, 8 when the end waited for it. With "after-end" no call is in the
// library as the process ends; a handler that runs after the binding's own
// finds every entry point refusing its call and the application not
// released: status 0 then, 6 when a call was made or answered otherwise.
#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <string>

#include "capi/bounded_call.h"
#include "capi/capi_functions.h"

namespace {

// What the handler after the end asks; kept for the whole process.
const capi::CapiFunctions* g_capi = nullptr;
unsigned g_id = 0;
int (*g_releases)(unsigned) = nullptr;

void AfterTheEnd() {
  unsigned other = 0;
  std::array<unsigned char, 64> profile{};
  const bool refused = g_capi->Register(2, 4, 256, &other) == capi::kRegisterBusy && other == 0 &&
                       g_capi->Release(g_id) == capi::kMessageBusy && g_capi->IsInstalled() == ceNoAnswer &&
                       g_capi->GetProfile(1, profile.data()) == capi::kMessageBusy && g_capi->FileNo(g_id) == -1 &&
                       g_releases(g_id) == 0;
  std::fflush(nullptr);
  std::_Exit(refused ? 0 : 6);
}

// Runs only when the binding's handler let the process end in order, that
// is after the call inside the library came back.
void WaitedForTheCall() {
  std::fflush(nullptr);
  std::_Exit(8);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[2] : "";
  const bool unanswered = mode == "unanswered";
  const bool givenUp = mode == "given-up";
  const bool afterEnd = mode == "after-end";
  if (argc != 2 && !unanswered && !givenUp && !afterEnd) {
    std::fprintf(stderr, "Aufruf: capi_exit_probe BIBLIOTHEK [unanswered|given-up|after-end]\n");
    return 2;
  }
  // Before the library is loaded: run after the binding's own handler.
  if (afterEnd && std::atexit(AfterTheEnd) != 0) return 2;
  if (givenUp && std::atexit(WaitedForTheCall) != 0) return 2;
  const capi::CapiBinding capi = capi::LoadCapiLibrary(argv[1]);
  void* standIn = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!capi || !standIn) {
    std::fprintf(stderr, "capi_exit_probe: %s nicht geladen\n", argv[1]);
    return 2;
  }
  if (afterEnd) {
    g_capi = new capi::CapiFunctions(*capi);  // outlives the process's clean-up
    g_releases = reinterpret_cast<int (*)(unsigned)>(::dlsym(standIn, "stand_in_releases"));
    if (!g_releases || capi->Register(2, 4, 256, &g_id) != 0) return 2;
    return 0;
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
  } else if (givenUp) {
    slowProfile(1000);
    if (capi::CallWithin(query, {}, std::chrono::minutes(1), [] { return true; }) != capi::TCallEnd::kGivenUp)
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
  return unanswered ? 5 : givenUp ? 7 : 0;
}
