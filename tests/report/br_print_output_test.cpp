// A report's PDF as its user finds it: named after the report's title
// (engine text, cp1252) or, untitled, after the report file (a name from the
// system, UTF-8, also beyond cp1252), lying on the disk under the UTF-8
// name with its sidecar, and announced with the path as it is.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "../platform/printing/pdf_tools.h"
#include "band_rep_fixture.h"
#include "platform/files.h"
#include "platform/text.h"
#include "report/br_print_output.h"
#include "report_environment.h"

namespace {

class ReportPdfNames : public ::testing::Test, public reporttest::BandRepFixture {
protected:
  // The report printed through the report file's print scope.
  std::vector<std::string> Print(const std::string& reportFile) {
    return BRPrintNamed(reportFile, [this] { report_->PrintReport(); });
  }
};

TEST_F(ReportPdfNames, TitleOrFileNameGiveTheUtf8NameOnDisk) {
  reporttest::BuildCustomerReport(*this, 2);
  struct Row {
    const char* title;       // cp1252, as the report model holds it
    const char* reportFile;  // UTF-8, as the system names it
    const char* pdf;         // UTF-8
    const char* titleShown;  // the sidecar's title, UTF-8
  };
  const Row rows[] = {
      {"B\xFC" "roliste", "/daten/liste.2Tl", "B\xC3\xBC" "roliste.pdf", "B\xC3\xBC" "roliste"},
      {"", "/daten/\xE5\xA0\xB1\xE5\x91\x8A.2Tl", "\xE5\xA0\xB1\xE5\x91\x8A.pdf", ""},  // "報告.2Tl"
      {"", "/daten/\xC5\x81\xC3\xB3" "d\xC5\xBA.2Tl", "\xC5\x81\xC3\xB3" "d\xC5\xBA.pdf", ""},  // "Łódź.2Tl"
  };
  const std::string folder = reporttest::PdfDir() + "/";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pdf);
    report_->ReportTitle = r.title;
    const std::vector<std::string> files = Print(r.reportFile);
    ASSERT_EQ(files, std::vector<std::string>{folder + r.pdf});
    // The bytes of the name on the disk, as a folder listing gives them.
    const std::string stem = platform::ChangeFileExt(r.pdf, "");
    EXPECT_EQ(platform::FindFiles(folder, stem + ".*"), (std::vector<std::string>{stem + ".json", r.pdf}));
    EXPECT_TRUE(pdftools::PdfText(files[0]).contains("Customer 2"));
    QFile f(text::Utf8ToQString(folder + stem + ".json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject side = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(side["file"].toString(), QString::fromUtf8(r.pdf));
    EXPECT_EQ(side["title"].toString(), QString::fromUtf8(r.titleShown));
    // The note the window shows names the file as it is.
    EXPECT_EQ(BRPrintedFilesText(files), "Als PDF gespeichert: " + QString::fromUtf8(files[0].c_str()));
    platform::DeleteFile(files[0]);
    platform::DeleteFile(folder + stem + ".json");
  }
}

}  // namespace
