// One QGuiApplication (offscreen) for the whole binary, and the virtual
// printer alone in the printer list, writing into a temporary folder.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "virtual_printer_environment.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    dir_ = std::make_unique<QTemporaryDir>();
    testsupport::UseOnlyTheVirtualPrinter(dir_->path().toStdString());
    app_ = testsupport::MakeGuiApplication("test_platform_printing");
  }
  void TearDown() override {
    app_.reset();
    dir_.reset();
  }

private:
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<QGuiApplication> app_;
};

[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
