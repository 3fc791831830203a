#include "platform/process_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include "platform/error_output.h"
#include "temp_dir.h"

namespace {

// Runs a program in a child process: an application object, the
// terminate signals with the given grace time (exit code 7 when it runs
// out), then body. Returns the child's wait status; err gets what it wrote
// to standard error.
int ProbeProgram(std::optional<std::chrono::milliseconds> grace, const std::function<void(QCoreApplication&)>& body,
                 std::string& err) {
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeFd[1], STDERR_FILENO);
    ::close(pipeFd[0]);
    int argc = 1;
    char name[] = "probe";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    platform::SetProgramName("probe");
    const platform::TTerminateSignals signals(grace, 7);
    body(app);
    ::_exit(0);
  }
  ::close(pipeFd[1]);
  char buf[256];
  for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFd[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

}  // namespace

// SIGTERM ends the message loop; should the shutdown then hang (a library
// call that never returns), the process still ends after the grace time.
TEST(TerminateSignals, AShutdownThatHangsIsCutShortAfterTheGraceTime) {
  std::string err;
  const int status = ProbeProgram(std::chrono::milliseconds(300),
                                  [](QCoreApplication&) {
                                    ::kill(::getpid(), SIGTERM);
                                    if (!platform::TerminateRequested()) ::_exit(2);
                                    for (;;) ::pause();  // the shutdown hangs
                                  },
                                  err);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(err, "probe: Beenden dauert zu lange, Programm endet sofort\n");
}

// Without a grace time nothing cuts the shutdown short; the loop ends.
TEST(TerminateSignals, SigtermEndsTheMessageLoop) {
  std::string err;
  const int status = ProbeProgram(std::nullopt,
                                  [](QCoreApplication& app) {
                                    QMetaObject::invokeMethod(&app, [] { ::kill(::getpid(), SIGTERM); },
                                                              Qt::QueuedConnection);
                                    ::_exit(app.exec() == 0 && platform::TerminateRequested() ? 0 : 3);
                                  },
                                  err);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << err;
}

// Beyond the file-size limit a write fails with EFBIG instead of ending the
// process.
class FileSizeSignal : public TempDirTest {};

TEST_F(FileSizeSignal, AWriteBeyondTheLimitFailsInsteadOfEndingTheProcess) {
  const std::string file = Path("f");
  EXPECT_EQ(RunInChild([&file] {
              platform::IgnoreFileSizeSignal();
              rlimit limit{16, 16};
              ::setrlimit(RLIMIT_FSIZE, &limit);
              const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
              const char bytes[32] = {};
              const ssize_t first = ::write(fd, bytes, sizeof bytes);  // stops at the limit
              const ssize_t second = ::write(fd, bytes, sizeof bytes);
              return first == 16 && second < 0 && errno == EFBIG ? 0 : 4;
            }),
            0)
      << "-1: ended by the signal";
}
