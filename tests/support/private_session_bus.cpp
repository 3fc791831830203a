/*
 * Starts a dbus-daemon of its own for the tests and ends it again, and makes and removes temporary
 * folders. The constructor writes the configuration, forks, and reads the daemon's address back
 * through a pipe, which also tells it that the daemon is up. Only then is the address put into the
 * environment, so code that connects to the session bus has to run after the constructor.
 */
#include "private_session_bus.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;

std::string MakeTempDir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp replaces the six X in place, so templ holds the real name afterwards.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // With the error code the call does not throw on a file system error; a folder that cannot be
  // removed stays behind silently.
  fs::remove_all(path, ec);
}

PrivateSessionBus::PrivateSessionBus(const std::string& dataHome) {
  const std::string services = dataHome + "/dbus-1/services";
  fs::create_directories(services);
  const std::string config = dataHome + "/session.conf";
  {
    // The inner block closes the stream, so the whole configuration is on disk before the daemon
    // reads it.
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:tmpdir=/tmp</listen>\n"
           "  <servicedir>" << services << "</servicedir>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
  }
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);

  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Taken before the fork, for the child to compare with.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A test that crashes or is killed must not leave its bus behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent ended before prctl took effect, no death signal would come; a changed parent
    // number shows that case.
    if (getppid() != parent) _exit(0);
    close(fds[0]);
    const std::string printArg = "--print-address=" + std::to_string(fds[1]);
    const std::string configArg = "--config-file=" + config;
    // exec keeps the process number, so this child's own number is the daemon's. The variable is
    // set in the child alone, not in the test process.
    setenv(kBusPidVariable, std::to_string(getpid()).c_str(), 1);
    execlp("dbus-daemon", "dbus-daemon", configArg.c_str(), "--nofork", printArg.c_str(),
           static_cast<char*>(nullptr));
    // Reached only when exec fails. The exit closes the pipe, and the parent reads an empty line.
    _exit(127);
  }
  // With the parent's write end open, the read below would never see the end of the pipe if the
  // daemon died without an address.
  close(fds[1]);
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  if (line.empty()) throw std::runtime_error("dbus-daemon did not start");
  address_ = line;
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Collects the child, so that it does not stay a zombie.
    waitpid(pid_, &status, 0);
  }
}

}  // namespace testsupport
