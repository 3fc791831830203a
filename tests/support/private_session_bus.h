#pragma once
// A private session bus for tests: its own dbus-daemon whose activation
// folder is <dataHome>/dbus-1/services, so that registration files written
// by a test are used for real activation. Start it before the process first
// touches the session bus (Qt keeps that connection for the whole process).

#include <string>
#include <sys/types.h>

namespace testsupport {

inline constexpr char kBusPidVariable[] = "TELVANTO_TEST_BUS_PID";

class PrivateSessionBus {
public:
  // Sets XDG_DATA_HOME to dataHome and DBUS_SESSION_BUS_ADDRESS to the new
  // bus; every program the bus activates inherits this environment, and
  // kBusPidVariable, the bus daemon's process number, to end with the bus.
  explicit PrivateSessionBus(const std::string& dataHome);
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& Address() const { return address_; }

private:
  pid_t pid_ = -1;
  std::string address_;
};

// A fresh folder below $TMPDIR (or /tmp), removed by RemoveTree.
std::string MakeTempDir(const std::string& prefix);
void RemoveTree(const std::string& path);

}  // namespace testsupport
