#include "platform/printing/print_job.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <cerrno>

#include "pdf_tools.h"
#include "platform/files.h"
#include "platform/printing/print_output.h"
#include "platform/text.h"

using namespace printing;
using namespace platform;

namespace {

constexpr double kMmToPt = 72.0 / 25.4;

int MmToPx(double mm) { return static_cast<int>(std::lround(mm / 25.4 * 600)); }

QJsonObject ReadJson(const std::string& file) {
  QFile f(QString::fromStdString(file));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

}  // namespace

TEST(PrintJobTest, VirtualPrinterWritesAnA4PdfWithExactTextPositions) {
  PrinterList::Refresh();
  TPrintJob job;
  job.SetTitle("Job A4");
  job.DeviceMode().PaperSize = 9;
  job.DeviceMode().Copies = 2;
  job.DeviceMode().DefaultSource = DMBIN_CASSETTE;
  job.Begin();
  EXPECT_TRUE(job.Running());
  EXPECT_EQ(job.XResolution(), 600);
  EXPECT_NEAR(job.PhysicalWidth(), MmToPx(210), 4);
  job.Canvas().Font().SetName("Liberation Sans");
  job.Canvas().Font().SetSize(12);
  job.Canvas().TextOut(MmToPx(10), MmToPx(20), "Page 1");
  job.NewPage();
  job.Canvas().TextOut(MmToPx(10), MmToPx(20), "Page 2");
  job.End();
  EXPECT_FALSE(job.Running());
  EXPECT_EQ(job.PageCount(), 2);

  ASSERT_TRUE(FileExists(job.OutputFile()));
  EXPECT_EQ(ExtractFileName(job.OutputFile()), "Job A4.pdf");
  const auto info = pdftools::PdfInfo(job.OutputFile());
  EXPECT_EQ(info.pages, 2);
  EXPECT_NEAR(info.width, 595.28, 0.01);
  EXPECT_NEAR(info.height, 841.89, 0.01);

  const auto words = pdftools::PdfWords(job.OutputFile());
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0].text, "Page");
  EXPECT_EQ(words[1].text, "1");
  EXPECT_EQ(words[3].text, "2");
  EXPECT_EQ(words[3].page, 2);
  // pdftotext reports the top of the font's cell, which TextOut takes as y.
  EXPECT_NEAR(words[2].xMin, 10 * kMmToPt, 0.75);
  EXPECT_NEAR(words[2].yMin, 20 * kMmToPt, 0.75);

  const QJsonObject side = ReadJson(job.SidecarFile());
  EXPECT_EQ(side["printer"].toString(), "PDF");
  EXPECT_EQ(side["title"].toString(), "Job A4");
  EXPECT_EQ(side["pages"].toInt(), 2);
  EXPECT_EQ(side["file"].toString(), "Job A4.pdf");
  EXPECT_EQ(side["devMode"].toObject()["copies"].toInt(), 2);
  EXPECT_EQ(side["devMode"].toObject()["defaultSource"].toInt(), 14);
  EXPECT_EQ(side["devMode"].toObject()["paperSize"].toInt(), 9);

  // A second job of the same title gets a free name.
  TPrintJob again;
  again.SetTitle("Job A4");
  again.Begin();
  again.End();
  EXPECT_NE(again.OutputFile(), job.OutputFile());
  EXPECT_TRUE(FileExists(again.OutputFile()));
}

// A job's file is named after its title, else after the document its
// caller prints, else "Document"; a name never takes an earlier file's place,
// and the print's caller learns the full path.
TEST(PrintJobTest, FilesAreNamedAfterTitleOrDocumentAndReportedToTheirCaller) {
  struct Row { const char* title; const char* document; const char* file; };
  const Row rows[] = {
      {"Umsatz Dezember", "umsatz.2Tl", "Umsatz Dezember.pdf"},
      {"", "Anrufliste", "Anrufliste.pdf"},
      {"  ", "Kurzwahl", "Kurzwahl.pdf"},  // a blank title names nothing
      {"", "", "Document.pdf"},
      {"a/b\\c\x01" "d\x7F" "e", "", "a_b_c_d_e.pdf"},
      {"../../etc/passwd", "", "_.._etc_passwd.pdf"},
      {"Gr\xFC\xDF" "e", "", "Gr\xC3\xBC\xC3\x9F" "e.pdf"},  // cp1252 title, UTF-8 name
      // A document is named after a file, as the system spells it (UTF-8),
      // also beyond cp1252; a name that is not UTF-8 came from cp1252.
      {"", "\xC3\x9C" "bersicht", "\xC3\x9C" "bersicht.pdf"},
      {"", "\xE5\xA0\xB1\xE5\x91\x8A", "\xE5\xA0\xB1\xE5\x91\x8A.pdf"},
      {"", "B\xFCro", "B\xC3\xBCro.pdf"},
  };
  const std::string folder = IncludeTrailingPathDelimiter(PrinterList::PdfFolder());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    DeleteFile(folder + r.file);
    DeleteFile(ChangeFileExt(folder + r.file, ".json"));
    std::vector<std::string> written;
    for (int run = 0; run < 2; ++run) {
      TPrintOutput output(r.document);
      TPrintJob job;
      job.SetTitle(r.title);
      job.Begin();
      job.Canvas().TextOut(100, 100, "x");
      job.End();
      ASSERT_EQ(output.Files(), std::vector<std::string>{job.OutputFile()});
      EXPECT_EQ(output.LastFile(), job.OutputFile());
      EXPECT_TRUE(FileExists(job.OutputFile()));
      written.push_back(job.OutputFile());
    }
    EXPECT_EQ(written[0], folder + r.file);
    // The bytes on the disk are the name's UTF-8, and nothing else was made.
    const std::vector<std::string> listed = FindFiles(folder, ChangeFileExt(r.file, "") + ".*");
    EXPECT_EQ(listed, (std::vector<std::string>{ChangeFileExt(r.file, "") + ".json", r.file}));
    // The second print of the same report keeps the first one's file.
    EXPECT_EQ(written[1], ChangeFileExt(written[0], "") + " (2).pdf");
    DeleteFile(written[1]);
    DeleteFile(ChangeFileExt(written[1], ".json"));
  }
}

// The innermost scope gets the file and names untitled jobs; an aborted job
// is not reported, a job outside any scope is named "Document".
TEST(PrintJobTest, PrintOutputScopesNest) {
  TPrintOutput outer("Aussen");
  std::string innerFile;
  {
    TPrintOutput inner("");
    EXPECT_EQ(TPrintOutput::CurrentDocumentName(), "Aussen");  // an unnamed scope names nothing
    TPrintJob job;
    job.Begin();
    job.End();
    innerFile = job.OutputFile();
    EXPECT_EQ(ExtractFileName(innerFile).rfind("Aussen", 0), 0u) << innerFile;
    EXPECT_EQ(inner.Files(), std::vector<std::string>{innerFile});
    TPrintJob aborted;
    aborted.Begin();
    aborted.Abort();
    EXPECT_EQ(inner.Files().size(), 1u);
  }
  EXPECT_TRUE(outer.Files().empty());
  TPrintJob job;
  job.Begin();
  job.End();
  EXPECT_EQ(outer.Files(), std::vector<std::string>{job.OutputFile()});
  DeleteFile(innerFile);
  DeleteFile(job.OutputFile());
}

TEST(PrintJobTest, LandscapeAndUserSizesKeepTheirExactPaper) {
  struct Row { std::int16_t code, orientation, width, length; double ptW, ptH; };
  const Row rows[] = {
      {9, DMORIENT_LANDSCAPE, 0, 0, 841.89, 595.28},
      {1, DMORIENT_PORTRAIT, 0, 0, 612, 792},
      {11, DMORIENT_PORTRAIT, 0, 0, 419.53, 595.28},
      {DMPAPER_USER, DMORIENT_PORTRAIT, 1000, 1500, 283.46, 425.20},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    TPrintJob job;
    job.SetTitle("Size " + std::to_string(r.code));
    job.DeviceMode().PaperSize = r.code;
    job.DeviceMode().Orientation = r.orientation;
    if (r.width) {
      job.DeviceMode().PaperWidth = r.width;
      job.DeviceMode().PaperLength = r.length;
    }
    job.Begin();
    job.Canvas().TextOut(100, 100, "x");
    job.End();
    const auto info = pdftools::PdfInfo(job.OutputFile());
    EXPECT_EQ(info.pages, 1);
    EXPECT_NEAR(info.width, r.ptW, 0.02);
    EXPECT_NEAR(info.height, r.ptH, 0.02);
  }
}

// An aborted job, or one dropped while it runs, leaves nothing in the
// folder, not even for a moment under a name of its own.
TEST(PrintJobTest, AnAbortedJobLeavesNoPdf) {
  const std::string folder = PrinterList::PdfFolder();
  const std::vector<std::string> before = FindFiles(folder, "*");
  TPrintJob job;
  job.SetTitle("Aborted");
  job.Begin();
  job.Canvas().TextOut(0, 0, "never");
  EXPECT_EQ(FindFiles(folder, "*"), before);
  job.Abort();
  EXPECT_FALSE(job.Running());
  EXPECT_TRUE(job.OutputFile().empty());
  {
    TPrintJob other;
    other.SetTitle("Dropped");
    other.Begin();
    other.Canvas().TextOut(0, 0, "never");
  }
  EXPECT_EQ(FindFiles(folder, "*"), before);
}

TEST(PrintJobTest, OffsetsMoveTheDeviceOriginIntoThePaper) {
  PrinterList::SetVirtualOffsets(600, 1200);  // 1 inch, 2 inches
  TPrintJob job;
  job.SetTitle("Offsets");
  job.Begin();
  EXPECT_EQ(job.PageWidth(), job.PhysicalWidth() - 1200);
  job.Canvas().TextOut(0, 0, "Corner");
  job.End();
  PrinterList::SetVirtualOffsets(0, 0);
  const auto words = pdftools::PdfWords(job.OutputFile());
  ASSERT_EQ(words.size(), 1u);
  EXPECT_NEAR(words[0].xMin, 72, 0.75);
  EXPECT_NEAR(words[0].yMin, 144, 0.75);
}

TEST(PrintJobTest, MisuseRaises) {
  TPrintJob job;
  EXPECT_THROW(job.NewPage(), EPrinterError);
  EXPECT_THROW(job.Painter(), EPrinterError);
  job.SetTitle("Twice");
  job.Begin();
  EXPECT_THROW(job.Begin(), EPrinterError);
  job.End();
  job.End();  // ending twice does nothing
  EXPECT_EQ(job.PageCount(), 1);
}

// The sidecar is UTF-8 JSON: the cp1252 title and the file's name read as
// written, however far beyond cp1252 the name goes.
TEST(PrintJobTest, TheSidecarHoldsTitleAndFileNameInUtf8) {
  struct Row { const char* title; const char* document; const char* titleShown; const char* file; };
  const Row rows[] = {
      {"B\xFCroliste", "", "B\xC3\xBCroliste", "B\xC3\xBCroliste.pdf"},
      {"", "\xC5\x81\xC3\xB3" "d\xC5\xBA", "", "\xC5\x81\xC3\xB3" "d\xC5\xBA.pdf"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    TPrintOutput output(r.document);
    TPrintJob job;
    job.SetTitle(r.title);
    job.Begin();
    job.End();
    ASSERT_EQ(ExtractFileName(job.OutputFile()), r.file);
    QFile f(QString::fromUtf8(job.SidecarFile().c_str()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains(QByteArray("\"file\": \"") + r.file + "\"")) << bytes.constData();
    const QJsonObject side = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(side["title"].toString(), QString::fromUtf8(r.titleShown));
    EXPECT_EQ(side["file"].toString(), QString::fromUtf8(r.file));
    DeleteFile(job.OutputFile());
    DeleteFile(job.SidecarFile());
  }
}

// $TELVANTO_PDF_DIR names the folder in the system's UTF-8; a missing one
// is made.
TEST(PrintJobTest, ThePdfFolderIsTakenAsTheSystemNamesIt) {
  const std::string before = PrinterList::PdfFolder();
  const std::string folder = IncludeTrailingPathDelimiter(before) + "Ausdrucke f\xC3\xBCr \xC5\x81\xC3\xB3" "d\xC5\xBA";
  ::setenv("TELVANTO_PDF_DIR", folder.c_str(), 1);
  EXPECT_EQ(PrinterList::PdfFolder(), folder);
  EXPECT_TRUE(DirectoryExists(folder));
  TPrintJob job;
  job.SetTitle("Liste");
  job.Begin();
  job.End();
  ::setenv("TELVANTO_PDF_DIR", before.c_str(), 1);
  EXPECT_EQ(job.OutputFile(), folder + "/Liste.pdf");
  EXPECT_EQ(FindFiles(folder, "*"), (std::vector<std::string>{"Liste.json", "Liste.pdf"}));
  EXPECT_EQ(pdftools::PdfInfo(job.OutputFile()).pages, 1);
}

// A file where the PDF folder should be: the job does not start, nothing is
// changed, and the user reads the PDF's name, the reason and what to do.
TEST(PrintJobTest, AFileWhereThePdfFolderShouldBeStopsTheJobWithAGermanMessage) {
  const std::string before = PrinterList::PdfFolder();
  const std::string folder = IncludeTrailingPathDelimiter(before) + "Ausdrucke-Datei";
  {
    QFile file(QString::fromStdString(folder));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no folder");
  }
  ::setenv("TELVANTO_PDF_DIR", folder.c_str(), 1);
  std::string message;
  TPrintJob job;
  job.SetTitle("Anrufliste");
  try {
    job.Begin();
  } catch (const EPrinterError& e) {
    message = e.what();
  }
  ::setenv("TELVANTO_PDF_DIR", before.c_str(), 1);
  EXPECT_FALSE(job.Running());
  EXPECT_TRUE(job.OutputFile().empty());
  EXPECT_EQ(message, "PDF-Datei " + folder + "/Anrufliste.pdf kann nicht erstellt werden. " +
                         SystemErrorReason(ENOTDIR) + " Legen Sie den PDF-Ordner " + folder +
                         " an oder w\xE4hlen Sie mit TELVANTO_PDF_DIR einen anderen, und drucken Sie erneut.");
  QFile file(QString::fromStdString(folder));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "no folder");
  file.remove();
}

// A note that cannot be written takes its PDF with it, and the advice the
// user reads follows the cause that comes with the failure (the system's
// error number), never the words of the reason: reworded, each cause keeps
// its advice; one cause's words with another's number give the other's.
TEST(PrintJobTest, TheAdviceOfAFailedNoteFollowsItsCauseNotItsWords) {
  const std::string before = PrinterList::PdfFolder();
  const std::string folder = IncludeTrailingPathDelimiter(before) + "Ratschlag";
  ASSERT_TRUE(ForceDirectories(folder));
  ::setenv("TELVANTO_PDF_DIR", folder.c_str(), 1);
  const std::string reworded = "Ein anders formulierter Grund.";
  const std::string retry = " und drucken Sie erneut.";
  const std::string room = "Schaffen Sie Platz im PDF-Ordner " + folder + retry;
  const std::string smaller = "Drucken Sie weniger Seiten auf einmal.";
  const std::string create = "Legen Sie den PDF-Ordner " + folder +
                             " an oder w\xC3\xA4hlen Sie mit TELVANTO_PDF_DIR einen anderen," + retry;
  const std::string rights = "W\xC3\xA4hlen Sie mit TELVANTO_PDF_DIR einen PDF-Ordner, in den Sie schreiben d\xC3\xBC"
                             "rfen, oder pr\xC3\xBC" "fen Sie die Rechte von " + folder + "," + retry;
  const std::string check = "Pr\xC3\xBC" "fen Sie den PDF-Ordner " + folder + retry;
  struct Row {
    int err;
    std::string words;  // engine text
    std::string advice;
  };
  const Row rows[] = {
      {ENOSPC, reworded, room},     {EFBIG, reworded, smaller},   {ENOENT, reworded, create},
      {ENOTDIR, reworded, create},  {EACCES, reworded, rights},   {EPERM, reworded, rights},
      {EROFS, reworded, rights},    {EIO, reworded, check},       {0, reworded, check},
      {EIO, SystemErrorReason(ENOSPC), check},                    {EFBIG, SystemErrorReason(EROFS), smaller},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.err) + " " + r.words);
    const SaveStepHook old = SetSaveStepHook([&r](SaveStep step, const std::string& target) {
      if (step == SaveStep::Written && ExtractFileExt(target) == ".json")
        throw EFileCreateError("Datei " + text::Utf8ToCp1252(target) + " kann nicht erstellt werden. " + r.words,
                               r.words, r.err);
    });
    TPrintJob job;
    job.SetTitle("Liste");
    job.Begin();
    std::string message;
    try {
      job.End();
    } catch (const EPrinterError& e) {
      message = e.Text().Utf8();
    }
    SetSaveStepHook(old);
    EXPECT_EQ(message, "PDF-Datei " + folder + "/Liste.pdf kann nicht erstellt werden. " + text::Cp1252ToUtf8(r.words) +
                           " " + r.advice);
    EXPECT_TRUE(job.OutputFile().empty());
    EXPECT_TRUE(FindFiles(folder, "*").empty());
  }
  ::setenv("TELVANTO_PDF_DIR", before.c_str(), 1);
}
