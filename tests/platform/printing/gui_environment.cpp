// One QGuiApplication (offscreen) for the whole binary, and the virtual
// printer alone in the printer list, writing into a temporary folder.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TELVANTO_NO_SYSTEM_PRINTERS", "1", 1);
    dir_ = std::make_unique<QTemporaryDir>();
    setenv("TELVANTO_PDF_DIR", dir_->path().toUtf8().constData(), 1);
    static int argc = 1;
    static char name[] = "test_platform_printing";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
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
