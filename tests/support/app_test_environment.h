#pragma once
// The environment of a test binary that runs Qt programs on a private
// session bus: a temporary root with a registry folder, the offscreen
// platform, the bus, and one QApplication for the whole binary (QtDBus and
// Qt read their configuration once per process).

#include <gtest/gtest.h>

#include <memory>
#include <string>

class QApplication;

namespace testsupport {

class PrivateSessionBus;

class AppTestEnvironment : public ::testing::Environment {
public:
  // prefix names the temporary root; appName is the QApplication's argv[0].
  AppTestEnvironment(std::string prefix, std::string appName);
  ~AppTestEnvironment() override;

  void SetUp() override;
  void TearDown() override;

  const std::string& Root() const { return root_; }          // without a trailing "/"
  const std::string& DataHome() const { return dataHome_; }  // $XDG_DATA_HOME of the bus
  const std::string& RegistryFolder() const { return registry_; }

protected:
  // Runs after the folders and variables are set, before the bus starts.
  virtual void BeforeBus() {}

private:
  std::string prefix_, appName_;
  std::string root_, dataHome_, registry_;
  std::unique_ptr<PrivateSessionBus> bus_;
  std::unique_ptr<QApplication> app_;
};

}  // namespace testsupport
