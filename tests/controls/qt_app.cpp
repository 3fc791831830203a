#include "qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace controlstest {
namespace {

// The application lives from before the first test to after the last one,
// and is gone before the process's exit handlers run Qt's own clean-up.
class QtEnvironment : public ::testing::Environment {
public:
  void SetUp() override { Make(); }
  void TearDown() override { app_.reset(); }
  QApplication& Make() {
    if (!app_) app_ = std::make_unique<QApplication>(argc_, argv_);
    return *app_;
  }

private:
  int argc_ = 1;
  char name_[14] = "test_controls";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

QtEnvironment* const g_environment =
    static_cast<QtEnvironment*>(::testing::AddGlobalTestEnvironment(new QtEnvironment));

}  // namespace

QApplication& App() { return g_environment->Make(); }

}  // namespace controlstest
