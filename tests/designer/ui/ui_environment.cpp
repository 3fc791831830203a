// One offscreen QApplication for the designer's window tests, printing to
// the virtual printer alone.
#include "ui_environment.h"

#include <cstdlib>

#include "database/transaction/system_hooks.h"
#include "designer/functions/function_hooks.h"
#include "private_session_bus.h"
#include "report/ui/br_standard_preview.h"
#include "qt_test_app.h"
#include "virtual_printer_environment.h"

namespace designeruitest {

namespace {
std::string tempDir;
std::string pdfDir;

// Before the application starts: the printer list is read once.
class FolderEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // The layers the designer's windows stand on, as a program joins them.
    database::RegisterTransactionLayer();
    RegisterDesignerFunctionsLayer();
    RegisterReportWindows();
    root_ = testsupport::MakeTempDir("tv-designer-ui-");
    pdfDir = root_ + "/pdf";
    tempDir = root_ + "/tmp";
    std::system(("mkdir -p '" + pdfDir + "' '" + tempDir + "'").c_str());
    testsupport::UseOnlyTheVirtualPrinter(pdfDir);
  }
  void TearDown() override {
    if (!std::getenv("TELVANTO_KEEP_TEST_FILES")) testsupport::RemoveTree(root_);
  }

private:
  std::string root_;
};

[[maybe_unused]] auto* const kFolders = ::testing::AddGlobalTestEnvironment(new FolderEnvironment);
[[maybe_unused]] testsupport::QtAppEnvironment& g_environment = testsupport::AddQtAppEnvironment("test_designer_ui");
}  // namespace

const std::string& TempDir() { return tempDir; }
const std::string& PdfDir() { return pdfDir; }

}  // namespace designeruitest
