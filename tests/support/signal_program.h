#pragma once
// A signal to a program that a test knows by the pid the bus gave for it.
// That pid may name another process by then: the program may have ended by
// itself, and a busy machine hands its number to the next process within
// seconds (another test's X server, say). The signal goes only to a process
// that still runs the named program, through a descriptor of that process,
// so that it cannot reach the one that takes the number after the check.

#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace testsupport {

// Whether the signal was sent to pid running the program (its file name).
inline bool SignalProgram(long long pid, const std::string& program, int signal) {
  if (pid <= 0) return false;
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (process < 0) return false;
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  exe = exe.substr(exe.rfind('/') + 1);
  if (const auto deleted = exe.find(" (deleted)"); deleted != std::string::npos) exe.erase(deleted);
  const bool sent = exe == program && ::syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0) == 0;
  ::close(process);
  return sent;
}

}  // namespace testsupport
