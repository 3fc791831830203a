#pragma once
// One QApplication for a whole test binary: made when the test environment
// starts (or on first use, whichever comes first) and gone before the
// process's exit handlers run Qt's own clean-up.

#include <gtest/gtest.h>

#include <memory>
#include <string>

class QApplication;

namespace testsupport {

class QtAppEnvironment : public ::testing::Environment {
public:
  explicit QtAppEnvironment(std::string appName);  // the application's argv[0]
  ~QtAppEnvironment() override;

  void SetUp() override;
  void TearDown() override;
  QApplication& App();

private:
  int argc_ = 1;
  std::string name_;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> app_;
};

// Registers the environment with GoogleTest, which owns it until the end of
// the program.
QtAppEnvironment& AddQtAppEnvironment(std::string appName);

}  // namespace testsupport
