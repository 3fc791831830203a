#pragma once
// Runs a piece of code that might never return (a read of a pipe without a
// writer, of an endless device) in a child process with a time limit, so
// that a test of it fails instead of hanging.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include "tests/support/end_child.h"

namespace testsupport {

// The text f answers in a child process, or nullopt when the child did not
// finish within `seconds` (or died). An exception in the child answers
// "<exception: what>".
inline std::optional<std::string> AnswerInChild(unsigned seconds, const std::function<std::string()>& f) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::signal(SIGALRM, SIG_DFL);
    ::alarm(seconds);
    std::string answer;
    try {
      answer = f();
    } catch (const std::exception& e) {
      answer = std::string("<exception: ") + e.what() + ">";
    } catch (...) {
      answer = "<exception>";
    }
    for (std::size_t done = 0; done < answer.size();) {
      const ssize_t n = ::write(fds[1], answer.data() + done, answer.size() - done);
      if (n <= 0) testsupport::EndChild(2);
      done += static_cast<std::size_t>(n);
    }
    testsupport::EndChild(0);
  }
  ::close(fds[1]);
  std::string answer;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      answer.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

}  // namespace testsupport
