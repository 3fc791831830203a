// The environment of the report window tests: one offscreen QApplication,
// the virtual printer alone, PDFs into a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "page_fixture.h"
#include "private_session_bus.h"
#include "report/ui/br_standard_preview.h"

namespace reportuitest {

namespace {
std::string pdfDir;
std::string tempDir;

class UiEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // The windows join the report engine as a program's start joins them.
    RegisterReportWindows();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TELVANTO_NO_SYSTEM_PRINTERS", "1", 1);
    root_ = testsupport::MakeTempDir("tv-report-ui-");
    pdfDir = root_ + "/pdf";
    tempDir = root_ + "/tmp";
    std::system(("mkdir -p '" + pdfDir + "' '" + tempDir + "'").c_str());
    setenv("TELVANTO_PDF_DIR", pdfDir.c_str(), 1);
    static int argc = 1;
    static char name[] = "test_report_ui";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override {
    app_.reset();
    if (!std::getenv("TELVANTO_KEEP_TEST_FILES")) testsupport::RemoveTree(root_);
  }

private:
  std::string root_;
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);
}  // namespace

const std::string& PdfDir() { return pdfDir; }
const std::string& TempDir() { return tempDir; }

}  // namespace reportuitest
