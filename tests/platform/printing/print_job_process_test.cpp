// Prints in processes of their own (print_job_child): under a file-size
// limit, on a full or read-only file system, without the right to write,
// and two programs printing into one folder at once.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr int kSkipped = 77;

struct ChildResult {
  int exitCode = -1;
  std::vector<std::string> ok, failed, noted, left;
  std::string output;
};

ChildResult Parse(QProcess& p) {
  ChildResult r;
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.output = p.readAllStandardOutput().toStdString();
  const std::string err = p.readAllStandardError().toStdString();
  std::size_t at = 0;
  while (at < r.output.size()) {
    std::size_t end = r.output.find('\n', at);
    if (end == std::string::npos) end = r.output.size();
    const std::string line = r.output.substr(at, end - at);
    at = end + 1;
    for (auto [tag, list] : {std::pair{"OK ", &r.ok}, {"FAIL ", &r.failed}, {"NOTED ", &r.noted}, {"LEFT ", &r.left}})
      if (line.rfind(tag, 0) == 0) list->push_back(line.substr(std::string(tag).size()));
  }
  r.output += err;
  return r;
}

void Start(QProcess& p, const std::string& folder, int count, int pages, const QStringList& options) {
  p.start(PRINT_JOB_CHILD, QStringList{QString::fromStdString(folder), QString::number(count), QString::number(pages)} + options);
}

ChildResult RunChild(const std::string& folder, int count, int pages, const QStringList& options) {
  QProcess p;
  Start(p, folder, count, pages, options);
  p.waitForFinished(60000);
  return Parse(p);
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// pdfinfo reads the whole file without a complaint.
bool IsWholePdf(const std::string& file, int pages) {
  QProcess p;
  p.start("pdfinfo", {QString::fromStdString(file)});
  p.waitForFinished(30000);
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  const QByteArray err = p.readAllStandardError();
  const auto match = QRegularExpression(R"(Pages:\s+(\d+))").match(out);
  return p.exitCode() == 0 && err.isEmpty() && match.hasMatch() && match.captured(1).toInt() == pages;
}

}  // namespace

// A print whose file cannot be written whole answers failure: no PDF and no
// note is left (in the folder the child saw, also where the mount is its
// own), nothing is reported as printed, and the user reads the PDF's name,
// the system's reason and what to do.
TEST(PrintJobProcessTest, APdfThatCannotBeWrittenWholeLeavesNothingAndSaysWhy) {
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString();
  ASSERT_EQ(::chmod(base.c_str(), 0755), 0);  // the user nobody reaches the folders in it
  const std::string folder = base + "/pdf";
  std::filesystem::create_directory(folder);
  const std::string pdf = folder + "/Anrufliste.pdf";
  const std::string retry = " und drucken Sie erneut.";
  const std::string rights = " W\xC3\xA4hlen Sie mit TELVANTO_PDF_DIR einen PDF-Ordner, in den Sie schreiben d\xC3\xBC"
                             "rfen, oder pr\xC3\xBC" "fen Sie die Rechte von " + folder + "," + retry;
  struct Row {
    const char* what;
    QStringList options;
    int pages;
    int err;
    std::string advice;
    std::vector<std::string> left;  // what the folder holds afterwards
  };
  const Row rows[] = {
      {"file-size limit", {"--fsize", "3000"}, 30, EFBIG, " Drucken Sie weniger Seiten auf einmal.", {}},
      {"full disk", {"--tmpfs", "64"}, 400, ENOSPC, " Schaffen Sie Platz im PDF-Ordner " + folder + retry, {}},
      // Room for the PDF, none for its note: the PDF goes again.
      {"full disk at the note", {"--tmpfs", "64", "--leave", "4096"}, 1, ENOSPC,
       " Schaffen Sie Platz im PDF-Ordner " + folder + retry, {"filler"}},
      {"read-only file system", {"--tmpfs", "64", "--read-only"}, 1, EROFS, rights, {}},
      {"folder without the right to write", {"--as-nobody"}, 1, EACCES, rights, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const bool locked = r.err == EACCES;
    if (locked) {
      ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    }
    const ChildResult result = RunChild(folder, 1, r.pages, r.options);
    if (locked) ::chmod(folder.c_str(), 0755);
    if (result.exitCode == kSkipped) {
      // Only where the system grants no mount namespace (not as root).
      EXPECT_NE(::geteuid(), 0u) << result.output;
      continue;
    }
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_TRUE(result.ok.empty()) << result.output;
    EXPECT_TRUE(result.noted.empty()) << result.output;
    ASSERT_EQ(result.failed.size(), 1u) << result.output;
    const std::string reason = text::Cp1252ToUtf8(platform::SystemErrorReason(r.err));
    EXPECT_EQ(result.failed[0], "PDF-Datei " + pdf + " kann nicht erstellt werden. " + reason + r.advice);
    EXPECT_EQ(result.left, r.left) << result.output;
    EXPECT_TRUE(Entries(folder).empty());
  }
}

// With two earlier prints of the same name in the folder, a print that
// cannot be written whole names the file it would have been, as the folder
// would list it: not the earlier, whole file, and whatever characters the
// name holds (ASCII, an umlaut, a name the stored code page cannot spell).
TEST(PrintJobProcessTest, AFailedPrintNamesTheFileItWouldHaveBeenByItsNameOnTheDisk) {
  const char* names[] = {"Anrufliste", "B\xC3\xBCroliste", "\xC5\x81\xC3\xB3" "d\xC5\xBA"};  // Büroliste, Łódź
  for (const char* name : names) {
    SCOPED_TRACE(name);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    for (const std::string& stem : {std::string(name), std::string(name) + " (2)"}) {
      QFile earlier(text::Utf8ToQString(folder + "/" + stem + ".pdf"));
      ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
      earlier.write("%PDF an earlier print");
    }
    const std::vector<std::string> listed = Entries(folder);
    ASSERT_EQ(listed.size(), 2u);
    const ChildResult result = RunChild(folder, 1, 30, {"--fsize", "3000", "--name", QString::fromUtf8(name)});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    ASSERT_EQ(result.failed.size(), 1u) << result.output;
    const std::string& message = result.failed[0];
    const std::string head = "PDF-Datei ", tail = " kann nicht erstellt werden. ";
    ASSERT_EQ(message.rfind(head, 0), 0u) << message;
    const std::size_t end = message.find(tail);
    ASSERT_NE(end, std::string::npos) << message;
    const std::string shown = message.substr(head.size(), end - head.size());
    EXPECT_EQ(platform::ExtractFilePath(shown), folder + "/");
    // The folder lists what it did; the name shown is none of its entries
    // but the next one of the name.
    EXPECT_EQ(Entries(folder), listed);
    const std::string shownName = platform::ExtractFileName(shown);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), shownName), 0) << shownName;
    EXPECT_EQ(shownName, std::string(name) + " (3).pdf");
  }
}

// Two programs print 100 times each into one folder at the same time: 200
// files under the names a user expects, none replacing another, each whole,
// each with its note beside it.
TEST(PrintJobProcessTest, TwoProgramsPrintingIntoOneFolderKeepEveryPrint) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  constexpr int kPrints = 100;
  QProcess first, second;
  Start(first, folder, kPrints, 1, {});
  Start(second, folder, kPrints, 1, {});
  ASSERT_TRUE(first.waitForFinished(90000));
  ASSERT_TRUE(second.waitForFinished(90000));
  const ChildResult a = Parse(first), b = Parse(second);
  ASSERT_EQ(a.exitCode, 0) << a.output;
  ASSERT_EQ(b.exitCode, 0) << b.output;

  std::set<std::string> printed(a.ok.begin(), a.ok.end());
  printed.insert(b.ok.begin(), b.ok.end());
  std::set<std::string> expected, files;
  for (int n = 1; n <= 2 * kPrints; ++n) {
    const std::string stem = n == 1 ? std::string("Anrufliste") : "Anrufliste (" + std::to_string(n) + ")";
    expected.insert(folder + "/" + stem + ".pdf");
    files.insert(stem + ".pdf");
    files.insert(stem + ".json");
  }
  EXPECT_EQ(printed, expected);
  const std::vector<std::string> entries = Entries(folder);
  EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), files);
  for (const std::string& pdf : expected) {
    SCOPED_TRACE(pdf);
    EXPECT_TRUE(IsWholePdf(pdf, 1));
    QFile note(QString::fromStdString(platform::ChangeFileExt(pdf, ".json")));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(note.readAll()).object()["file"].toString().toStdString(),
              platform::ExtractFileName(pdf));
  }
}
