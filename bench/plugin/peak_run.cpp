// Runs a command and reports its wall time and peak resident size, for the
// whole-process benchmarks. A child's peak starts at the size of the process
// it was started from, so this small program stands between a large
// benchmark and the command it measures.
//
//   peak-run COMMAND [ARGS...]
//
// The command's output passes through; then a last line
// "peak-run <milliseconds> <peak KiB> <exit status>" follows.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COMMAND [ARGS...]\n", argv[0]);
    return 2;
  }
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
    std::printf("peak-run 0 0 127\n");
    return 1;
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("peak-run %.3f %ld %d\n", ms, usage.ru_maxrss, code);
  return 0;
}
