/*
 * Makes the QApplication on demand: SetUp and earlier callers both go through App(), which creates
 * it once and hands out the same object until TearDown.
 */
#include "qt_test_app.h"

#include <QApplication>

namespace testsupport {

// argv_ points into name_, which is declared before app_ and so outlives it.
QtAppEnvironment::QtAppEnvironment(std::string appName) : name_(std::move(appName)) { argv_[0] = name_.data(); }

QtAppEnvironment::~QtAppEnvironment() = default;

void QtAppEnvironment::SetUp() { App(); }

void QtAppEnvironment::TearDown() { app_.reset(); }

QApplication& QtAppEnvironment::App() {
  if (!app_) app_ = std::make_unique<QApplication>(argc_, argv_);
  return *app_;
}

QtAppEnvironment& AddQtAppEnvironment(std::string appName) {
  // GoogleTest returns the very pointer it was given, so the cast back is valid.
  return *static_cast<QtAppEnvironment*>(
      ::testing::AddGlobalTestEnvironment(new QtAppEnvironment(std::move(appName))));
}

}  // namespace testsupport
