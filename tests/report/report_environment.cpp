// The environment of the report tests: one offscreen QGuiApplication, the
// virtual printer alone, PDFs into a temporary folder, and a manual clock
// installed before the global expression environment takes its start time.
#include "report_environment.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

#include "platform/clock.h"
#include "platform/datetime.h"
#include "private_session_bus.h"

namespace reporttest {

TDateTime StartTime() { return EncodeDate(2026, 12, 12) + EncodeTime(15, 30, 45, 0); }

namespace {
std::string pdfDir;
std::string tempDir;
}  // namespace

const std::string& PdfDir() { return pdfDir; }
const std::string& TempDir() { return tempDir; }

namespace {

class ReportEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TELVANTO_NO_SYSTEM_PRINTERS", "1", 1);
    root_ = testsupport::MakeTempDir("tv-report-");
    pdfDir = root_ + "/pdf";
    tempDir = root_ + "/tmp";
    std::system(("mkdir -p '" + pdfDir + "' '" + tempDir + "'").c_str());
    setenv("TELVANTO_PDF_DIR", pdfDir.c_str(), 1);
    setenv("TMPDIR", tempDir.c_str(), 1);
    Clock::Install(std::make_shared<ManualClock>(StartTime()));
    static int argc = 1;
    static char name[] = "test_report";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  void TearDown() override {
    app_.reset();
    Clock::Install(nullptr);
    testsupport::RemoveTree(root_);
  }

private:
  std::string root_;
  std::unique_ptr<QGuiApplication> app_;
};

[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReportEnvironment);

}  // namespace
}  // namespace reporttest
