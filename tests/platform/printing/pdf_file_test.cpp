#include "platform/printing/pdf_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/printing/print_job.h"
#include "platform/text.h"

using printing::TPdfFile;

namespace {

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// What Qt's PDF writer does with the path it is given: open, write, close.
void WriteAsTheWriter(TPdfFile& file, const std::string& bytes) {
  const int fd = ::open(file.WriterPath().c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  file.WriterOpened();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string Payload() {
  std::string bytes = "%PDF-1.4\n";
  for (int i = 0; bytes.size() < 300000; ++i) bytes += "line " + std::to_string(i) + "\n";
  return bytes + "%%EOF\n";
}

const char* KindName(TPdfFile::Kind kind) { return kind == TPdfFile::Kind::Unnamed ? "unnamed" : "hidden"; }

}  // namespace

// Until it is whole, the file has no name the user sees (the stand-in of a
// file system without unnamed files is hidden); then it takes its name and
// nothing else is left. A file dropped before leaves nothing at all.
TEST(PdfFileTest, OnlyAWholeFileGetsItsName) {
  for (const TPdfFile::Kind kind : {TPdfFile::Kind::Unnamed, TPdfFile::Kind::Hidden}) {
    SCOPED_TRACE(KindName(kind));
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string payload = Payload();
    {
      TPdfFile dropped(folder, "Anrufliste", kind);
      WriteAsTheWriter(dropped, payload);
      dropped.Finish();
    }
    EXPECT_TRUE(Entries(folder).empty());

    TPdfFile file(folder, "Anrufliste", kind);
    WriteAsTheWriter(file, payload);
    const std::vector<std::string> during = Entries(folder);
    if (kind == TPdfFile::Kind::Unnamed) {
      EXPECT_TRUE(during.empty());
    } else {
      ASSERT_EQ(during.size(), 1u);
      EXPECT_EQ(during[0].rfind(".Anrufliste.pdf.", 0), 0u) << during[0];
    }
    file.Finish();
    EXPECT_EQ(file.Contents().toStdString(), payload);
    file.Patch(5, "9");
    EXPECT_EQ(file.Publish(), folder + "/Anrufliste.pdf");
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"Anrufliste.pdf"});
    std::string patched = payload;
    patched[5] = '9';
    EXPECT_EQ(Read(folder + "/Anrufliste.pdf"), patched);
  }
}

// A name is free only when neither the PDF nor its note is there, in any
// spelling of case and of any kind; what is there stays as it was.
TEST(PdfFileTest, ANameInUseIsSkippedAndNeverReplaced) {
  for (const TPdfFile::Kind kind : {TPdfFile::Kind::Unnamed, TPdfFile::Kind::Hidden}) {
    SCOPED_TRACE(KindName(kind));
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    Write(folder + "/Anrufliste.pdf", "first");
    Write(folder + "/Anrufliste (2).json", "a note whose PDF was deleted");
    std::filesystem::create_directory(folder + "/Anrufliste (3).pdf");
    Write(folder + "/anrufliste (4).PDF", "other case");
    std::filesystem::create_symlink("nowhere", folder + "/Anrufliste (5).pdf");
    TPdfFile file(folder, "Anrufliste", kind);
    WriteAsTheWriter(file, "%PDF new");
    file.Finish();
    EXPECT_EQ(file.Publish(), folder + "/Anrufliste (6).pdf");
    EXPECT_EQ(Read(folder + "/Anrufliste.pdf"), "first");
    EXPECT_EQ(Read(folder + "/Anrufliste (2).json"), "a note whose PDF was deleted");
    EXPECT_EQ(Read(folder + "/anrufliste (4).PDF"), "other case");
    EXPECT_EQ(Read(folder + "/Anrufliste (6).pdf"), "%PDF new");
    EXPECT_EQ(Entries(folder).size(), 6u);
  }
}

// A published file that must go again (its note failed) leaves nothing.
TEST(PdfFileTest, AWithdrawnFileIsGone) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  TPdfFile file(folder, "Liste");
  WriteAsTheWriter(file, "%PDF");
  file.Finish();
  const std::string name = file.Publish();
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"Liste.pdf"});
  file.Withdraw();
  EXPECT_TRUE(Entries(folder).empty());
  EXPECT_EQ(name, folder + "/Liste.pdf");
}

// A folder that cannot take the file stops the print before it starts, and
// the user reads which file, why, and what to do.
TEST(PdfFileTest, AFolderThatCannotTakeTheFileSaysWhy) {
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString();
  Write(base + "/Ausdrucke", "a file where the folder should be");
  struct Row { std::string folder; std::string message; };
  const Row rows[] = {
      {base + "/Ausdrucke",
       "PDF-Datei " + base + "/Ausdrucke/Anrufliste.pdf kann nicht erstellt werden. Ein Teil des Pfades ist kein "
       "Ordner. Legen Sie den PDF-Ordner " + base + "/Ausdrucke an oder w\xE4hlen Sie mit TELVANTO_PDF_DIR "
       "einen anderen, und drucken Sie erneut."},
      {base + "/fehlt",
       "PDF-Datei " + base + "/fehlt/Anrufliste.pdf kann nicht erstellt werden. Das System kann die angegebene "
       "Datei nicht finden. Legen Sie den PDF-Ordner " + base + "/fehlt an oder w\xE4hlen Sie mit TELVANTO_PDF_DIR "
       "einen anderen, und drucken Sie erneut."},
  };
  for (const Row& r : rows) {
    for (const TPdfFile::Kind kind : {TPdfFile::Kind::Unnamed, TPdfFile::Kind::Hidden}) {
      SCOPED_TRACE(r.folder + " " + KindName(kind));
      try {
        TPdfFile file(r.folder, "Anrufliste", kind);
        ADD_FAILURE() << "no failure";
      } catch (const printing::EPrinterError& e) {
        EXPECT_EQ(std::string(e.what()), r.message);
      }
    }
  }
  EXPECT_EQ(Entries(base), std::vector<std::string>{"Ausdrucke"});
  EXPECT_EQ(Read(base + "/Ausdrucke"), "a file where the folder should be");
}
