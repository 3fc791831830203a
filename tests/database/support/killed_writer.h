#pragma once
// A writer child process killed at a random moment: it is forked, reports
// each commit's state (32 bits) through a pipe, runs on for a random pause
// after its first report, and is killed with SIGKILL.

#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace database_test {

struct TKilledWriter {
  std::string error;        // empty when the child was forked and killed as planned
  std::uint32_t reported;   // the last state the child reported, else the caller's
};

// `child` gets the write end of the report pipe and never returns.
TKilledWriter RunAndKillWriter(const std::function<void(int reportFd)>& child, std::uint32_t lastKnown,
                               std::mt19937& rng, unsigned maxPauseUs);

// Kill rounds: 100, or the number in the named environment variable.
int KillCount(const char* envName);

}  // namespace database_test
