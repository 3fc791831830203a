/*
 * Builds the surroundings of a Qt test binary in a fixed order: folders, environment variables,
 * the BeforeBus hook, the bus, then the application. The variables come first because the bus
 * daemon and what it starts inherit them. TearDown goes the opposite way and deletes the temporary
 * root last.
 */
#include "app_test_environment.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "private_session_bus.h"

namespace testsupport {

AppTestEnvironment::AppTestEnvironment(std::string prefix, std::string appName)
    : prefix_(std::move(prefix)), appName_(std::move(appName)) {}

// Defined here, where both classes are complete: the header only declares them, and unique_ptr
// needs the full type to delete.
AppTestEnvironment::~AppTestEnvironment() = default;

void AppTestEnvironment::SetUp() {
  root_ = MakeTempDir(prefix_);
  dataHome_ = root_ + "/xdg";
  registry_ = root_ + "/registry/";
  std::filesystem::create_directories(registry_);
  setenv("TELVANTO_REGISTRY_DIR", registry_.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  BeforeBus();
  bus_ = std::make_unique<PrivateSessionBus>(dataHome_);
  // QApplication keeps argc and argv for its whole life.
  static int argc = 1;
  static std::vector<char> name;
  name.assign(appName_.begin(), appName_.end());
  name.push_back('\0');
  static char* argv[] = {name.data(), nullptr};
  app_ = std::make_unique<QApplication>(argc, argv);
}

void AppTestEnvironment::TearDown() {
  // The application goes while the bus it may be connected to still runs.
  app_.reset();
  bus_.reset();
  RemoveTree(root_);
}

}  // namespace testsupport
