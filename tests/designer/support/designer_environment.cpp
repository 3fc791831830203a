/*
 * Prepares the process-wide state the tests share and writes their text tables. A static
 * initializer hands the environment to GoogleTest, which runs SetUp before the first test and
 * TearDown after the last. The folder paths stay empty until SetUp fills them, so TextTable can
 * only be called from then on.
 */
#include "tests/designer/support/designer_environment.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

#include <fstream>

#include "database/transaction/system_hooks.h"
#include "designer/functions/function_hooks.h"
#include "platform/clock.h"
#include "platform/data/data_source.h"
#include "texttable/txt_dataset.h"
#include "platform/datetime.h"
#include "private_session_bus.h"
#include "virtual_printer_environment.h"

namespace designertest {

namespace {
std::string tempDir;
std::string pdfDir;

class DesignerEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // The layers the designer's reports stand on, as a program joins them.
    database::RegisterTransactionLayer();
    RegisterDesignerFunctionsLayer();
    root_ = testsupport::MakeTempDir("tv-designer-");
    pdfDir = root_ + "/pdf";
    tempDir = root_ + "/tmp";
    std::system(("mkdir -p '" + pdfDir + "' '" + tempDir + "'").c_str());
    testsupport::UseOnlyTheVirtualPrinter(pdfDir);
    setenv("TMPDIR", tempDir.c_str(), 1);
    Clock::Install(std::make_shared<ManualClock>(EncodeDate(2026, 3, 14) + EncodeTime(9, 26, 53, 0)));
    app_ = testsupport::MakeGuiApplication("test_designer");
  }
  void TearDown() override {
    app_.reset();
    Clock::Install(nullptr);
    // Setting the variable to any value, even an empty one, keeps the folder.
    if (!std::getenv("TELVANTO_KEEP_TEST_FILES")) testsupport::RemoveTree(root_);
  }

private:
  std::string root_;
  std::unique_ptr<QGuiApplication> app_;
};

// GoogleTest owns and deletes the environment; the variable exists only so that the registration
// runs during static initialization.
[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DesignerEnvironment);
}  // namespace

const std::string& TempDir() { return tempDir; }
const std::string& PdfDir() { return pdfDir; }

TDataSource* TextTable(TComponent* owner, const std::string& name, const std::string& header,
                       const std::vector<std::string>& rows) {
  const std::string dir = TempDir() + "/";
  std::ofstream out(dir + name + ".tlk", std::ios::binary);
  // Header "A" with rows "1" and "2" gives "A~\r\n1\r\n2\r\n"; binary mode keeps the line ends as
  // written.
  out << header << "~\r\n";
  for (const auto& r : rows) out << r << "\r\n";
  // Closing flushes the buffered text, so that Open below finds the complete table.
  out.close();
  auto* t = new TtxtDataset(owner);
  t->SetName(name);
  t->SetDatabaseName(dir);
  t->SetTableName(name + ".tlk");
  t->Open();
  auto* source = new TDataSource(owner);
  source->SetName(name + "Source");
  source->SetDataSet(t);
  return source;
}

}  // namespace designertest
