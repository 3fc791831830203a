/*
 * Forks a writer, kills it at a random moment and returns the last state it reported. The parent
 * waits for a first report, pauses, kills and reaps the child, and then drains the pipe, so that
 * reports sent before the kill still count.
 */
#include "tests/database/support/killed_writer.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace database_test {

namespace {

// Kills the child when something fails halfway.
struct ChildGuard {
  pid_t pid = -1;
  ~ChildGuard() {
    // After the fork pid is 0 in the child, and it is -1 once reaped; kill with either would
    // signal many processes.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace

TKilledWriter RunAndKillWriter(const std::function<void(int)>& child, std::uint32_t lastKnown,
                               std::mt19937& rng, unsigned maxPauseUs) {
  TKilledWriter result{{}, lastKnown};
  // The parent closes its own write end after the fork; otherwise the draining reads would block
  // instead of meeting end of file.
  int fds[2];
  if (::pipe(fds) != 0) return {"pipe failed", lastKnown};
  ChildGuard guard;
  guard.pid = ::fork();
  if (guard.pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return {"fork failed", lastKnown};
  }
  if (guard.pid == 0) {
    ::close(fds[0]);
    child(fds[1]);
    ::_exit(5);
  }
  ::close(fds[1]);
  // Once the child commits (a durable commit takes milliseconds), the kill
  // falls anywhere in the following commits.
  std::uint32_t value;
  pollfd pfd{fds[0], POLLIN, 0};
  if (::poll(&pfd, 1, 5000) == 1 && ::read(fds[0], &value, sizeof value) == sizeof value) result.reported = value;
  // maxPauseUs must be above 0, as it is the divisor.
  std::this_thread::sleep_for(std::chrono::microseconds(rng() % maxPauseUs));
  ::kill(guard.pid, SIGKILL);
  int status = 0;
  const pid_t waited = ::waitpid(guard.pid, &status, 0);
  guard.pid = -1;
  if (waited <= 0) result.error = "waitpid failed";
  else if (!WIFSIGNALED(status)) result.error = "child ended by itself, status " + std::to_string(status);
  while (::read(fds[0], &value, sizeof value) == sizeof value) result.reported = value;
  ::close(fds[0]);
  return result;
}

int KillCount(const char* envName) {
  // Text that is no number counts as 0 and so gives one round.
  const char* env = std::getenv(envName);
  return env ? std::max(1, std::atoi(env)) : 100;
}

}  // namespace database_test
