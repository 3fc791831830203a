// The environment of the report tests: one offscreen QGuiApplication, the
// virtual printer alone, PDFs into a temporary folder, and a manual clock
// installed before the global expression environment takes its start time.
#include "report_environment.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "private_session_bus.h"
#include "virtual_printer_environment.h"

namespace reporttest {

TDateTime StartTime() { return EncodeDate(2026, 12, 12) + EncodeTime(15, 30, 45, 0); }

namespace {
std::string pdfDir;
std::string tempDir;
}  // namespace

const std::string& PdfDir() { return pdfDir; }
const std::string& TempDir() { return tempDir; }

std::vector<std::string> TempBrpFiles() { return platform::FindFiles(tempDir, "BRP*"); }

int OpenUnnamedBrpFiles() {
  int n = 0;
  // Linux shows an open file whose name is gone as a link to its old path with " (deleted)" behind
  // it, so tempDir/BRPa1 (deleted) counts and a BRP file that still has its name does not.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // With the error_code, a descriptor whose link cannot be read is left uncounted instead of
    // throwing.
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && target.rfind(tempDir + "/BRP", 0) == 0 && target.ends_with(" (deleted)")) ++n;
  }
  return n;
}

namespace {

class ReportEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    root_ = testsupport::MakeTempDir("tv-report-");
    pdfDir = root_ + "/pdf";
    tempDir = root_ + "/tmp";
    std::system(("mkdir -p '" + pdfDir + "' '" + tempDir + "'").c_str());
    testsupport::UseOnlyTheVirtualPrinter(pdfDir);
    setenv("TMPDIR", tempDir.c_str(), 1);
    Clock::Install(std::make_shared<ManualClock>(StartTime()));
    app_ = testsupport::MakeGuiApplication("test_report");
  }
  void TearDown() override {
    // The application goes first and the folder last, so the files are not removed under a living
    // application.
    app_.reset();
    Clock::Install(nullptr);
    testsupport::RemoveTree(root_);
  }

private:
  std::string root_;
  std::unique_ptr<QGuiApplication> app_;
};

// googletest takes ownership of the environment and deletes it. Registering from a static
// initialiser puts it in place before main runs the tests.
[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReportEnvironment);

}  // namespace
}  // namespace reporttest
