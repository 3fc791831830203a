// Label-format files and label pages of the report wizard: parsing format
// lines, the files of a folder, applying a format to the wizard's values,
// unit conversion and the preview picture of a sheet.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "designer/elements/label_formats.h"
#include "designer/elements/label_report.h"
#include "platform/component/stream.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/read_whole_file.h"
#include "tests/designer/support/designer_environment.h"
#include "tests/designer/support/shown_messages.h"

namespace {

class LabelFormats : public ::testing::Test {
protected:
  LabelFormats() {
    root_ = std::make_unique<TComponent>(nullptr);
    report_ = new TEBandRep(root_.get());
    report_->WriteUnits(TBRUnit::MM);
    dir_ = designertest::TempDir() + "/blf-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::create_directories(dir_);
  }
  ~LabelFormats() override { std::filesystem::remove_all(dir_); }

  void Write(const std::string& name, const std::vector<std::string>& lines) {
    std::ofstream out(dir_ + name, std::ios::binary);
    for (const auto& l : lines) out << l << "\r\n";
  }

  std::unique_ptr<TComponent> root_;
  TEBandRep* report_;
  std::string dir_;
};

const char* const kAdresse = "Adresse_gross;1,5;0,72;6,35;3,81;3;7;3,81;6,6;A4;";

TEST_F(LabelFormats, ParsesTheFieldsOfALineInMillimetres) {
  LabelFormatRec f;
  ASSERT_TRUE(ParseLabelFormat(*report_, kAdresse, f));
  EXPECT_EQ(f.Name, "Adresse gross");
  EXPECT_NEAR(f.TopMargin, 15, 1e-9);
  EXPECT_NEAR(f.LeftMargin, 7.2, 1e-9);
  EXPECT_NEAR(f.LabelWidth, 63.5, 1e-9);
  EXPECT_NEAR(f.LabelHeight, 38.1, 1e-9);
  EXPECT_EQ(f.Columns, 3);
  EXPECT_EQ(f.Rows, 7);
  EXPECT_NEAR(f.RowPitch, 38.1, 1e-9);
  EXPECT_NEAR(f.ColumnPitch, 66, 1e-9);
  EXPECT_EQ(f.PaperSize, TBRPaperSize::A4);
  EXPECT_FALSE(f.Landscape);
}

TEST_F(LabelFormats, PaperCodesPitchesAndRejectedLines) {
  struct Case {
    std::string line;
    bool ok;
    TBRPaperSize paper;
    bool landscape;
    double paperWidth, paperLength, rowPitch, columnPitch;
  };
  const std::vector<Case> cases = {
      {"A;1,5;0,72;6,35;3,81;3;7;3,81;6,6;a4q;", true, TBRPaperSize::A4, true, 0, 0, 38.1, 66},
      {"A;1,5;0,72;6,35;3,81;3;7;0;0;A4;", true, TBRPaperSize::A4, false, 0, 0, 38.1, 63.5},
      {"A;1;1;5;3;2;4;3;5;P;", true, TBRPaperSize::Custom, false, 100, 148, 30, 50},
      {"A;1;1;5;3;2;4;3;5;pq;", true, TBRPaperSize::Custom, true, 100, 148, 30, 50},
      {"A;1;1;5;3;2;4;3;5;M;", true, TBRPaperSize::Custom, false, 104.8, 127, 30, 50},
      {"A;1;1;5;3;2;4;3;5;MQ;", true, TBRPaperSize::Custom, true, 104.8, 127, 30, 50},
      {"A;1;1;5;3;2;4;3;5;L;", true, TBRPaperSize::Letter, false, 0, 0, 30, 50},
      {"A;1;1;5;3;2;4;3;5;LQ;", true, TBRPaperSize::Letter, true, 0, 0, 30, 50},
      {"A;1;1;5;3;2;4;3;5;B5Q;", true, TBRPaperSize::B5, true, 0, 0, 30, 50},
      {"A;1;1;5;3;2;4;3;5;A5;", true, TBRPaperSize::A5, false, 0, 0, 30, 50},
      {"A;1;1;5;3;2;4;3;5;b4 jisq;", true, TBRPaperSize::B4, true, 0, 0, 30, 50},
      {"A;1;1;5;3;2;4;3;5;0;", true, TBRPaperSize::A4, false, 0, 0, 30, 50},
      {"A;1;1;5;3;2;4;3;5;X4;", true, TBRPaperSize::Default, false, 0, 0, 30, 50},
      // Blanks around fields are ignored; an empty field reads "0".
      {" A ; 1 ; 1 ; 5 ; 3 ; 2 ; 4 ; ; 5 ; A4 ;", true, TBRPaperSize::A4, false, 0, 0, 30, 50},
      // Rows are an integer; "." is no decimal point in these files.
      {"A;1,5;0,72;6,35;3,81;3;7,5;3,81;6,6;A4;", false, TBRPaperSize::Default, false, 0, 0, 0, 0},
      {"A;1.5;0,72;6,35;3,81;3;7;3,81;6,6;A4;", false, TBRPaperSize::Default, false, 0, 0, 0, 0},
      {"A;1;1;5;3;drei;4;3;5;A4;", false, TBRPaperSize::Default, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LabelFormatRec f;
    ASSERT_EQ(ParseLabelFormat(*report_, c.line, f), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(f.PaperSize, c.paper);
    EXPECT_EQ(f.Landscape, c.landscape);
    EXPECT_NEAR(f.PaperWidth, c.paperWidth, 1e-9);
    EXPECT_NEAR(f.PaperLength, c.paperLength, 1e-9);
    EXPECT_NEAR(f.RowPitch, c.rowPitch, 1e-9);
    EXPECT_NEAR(f.ColumnPitch, c.columnPitch, 1e-9);
  }
}

TEST_F(LabelFormats, AFieldWithoutItsSemicolonReadsZeroAndLosesACharacter) {
  // Stored files may rely on this: a line without ";" reads every field as
  // "0", each one costing the line its first character.
  LabelFormatRec f;
  ASSERT_TRUE(ParseLabelFormat(*report_, "Kurz", f));
  EXPECT_EQ(f.Name, "0");
  EXPECT_EQ(f.TopMargin, 0);
  EXPECT_EQ(f.PaperSize, TBRPaperSize::A4);  // paper "0"
  ASSERT_TRUE(ParseLabelFormat(*report_, "Name;12;", f));
  EXPECT_NEAR(f.TopMargin, 120, 1e-9);
}

TEST_F(LabelFormats, InchReportsDivideEveryMeasureBy254) {
  report_->WriteUnits(TBRUnit::Inches);
  LabelFormatRec f;
  ASSERT_TRUE(ParseLabelFormat(*report_, "A;1;1;5;3;2;4;3;5;P;", f));
  EXPECT_NEAR(f.TopMargin, 10 / 25.4, 1e-12);
  EXPECT_NEAR(f.LabelWidth, 50 / 25.4, 1e-12);
  EXPECT_NEAR(f.PaperWidth, 100 / 25.4, 1e-12);
  EXPECT_NEAR(f.PaperLength, 148 / 25.4, 1e-12);
}

TEST_F(LabelFormats, ConvertsBetweenAllUnits) {
  report_->Font()->SetSize(10);
  const double charWidthTenths = 80.0 / (10 * 2.54) * 10, charHeightTenths = 145.3 / (10 * 2.54) * 10;
  struct Case {
    int from, to;
    bool flag;
    double value, expected;
  };
  const std::vector<Case> cases = {
      {wuMillimetres, wuMillimetres, false, 12.5, 12.5},
      {wuMillimetres, wuInches, false, 63.5, 2.5},
      {wuInches, wuMillimetres, false, 1, 25.4},
      {wuInches, wuPixels, false, 1, 96},
      {wuPixels, wuMillimetres, false, 96, 25.4},
      {wuMillimetres, wuNative, false, 1, 10},
      {wuNative, wuMillimetres, true, 254, 25.4},
      {wuCharacters, wuNative, true, 1, charWidthTenths},
      {wuCharacters, wuNative, false, 1, charHeightTenths},
      {wuMillimetres, wuCharacters, true, 63.5, 635 / charWidthTenths},
      {7, wuMillimetres, false, 30, 3},  // an unknown unit counts as tenths
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    EXPECT_NEAR(ConvertWizardUnits(*report_, c.from, c.to, c.flag, c.value), c.expected, 1e-9);
  }
  // Pixels follow the report's zoom.
  report_->WriteZoom(200);
  EXPECT_NEAR(ConvertWizardUnits(*report_, wuInches, wuPixels, false, 1), 48, 1e-9);
}

TEST_F(LabelFormats, FilesOfAFolderSortedAfterTheCustomEntry) {
  Write("zweckform.blf", {"Zweckform Etiketten", kAdresse});
  Write("HERMA.BLF", {"Herma", kAdresse});
  Write("pipe.Blf", {"Avery | Zweckform", kAdresse});
  Write("locked.BLF", {"Gesperrt", kAdresse});
  Write("notes.txt", {"Keine Etiketten"});
  // Another program holds the file for itself: it is left out, said with
  // its name and why, and the others stay.
  TFileStream holder(dir_ + "locked.BLF", fmOpenReadWrite | fmShareExclusive);
  std::vector<TLabelFormatFile> files;
  const std::vector<std::string> shown = designertest::MessagesShownBy([&] { files = ReadLabelFormatFiles(dir_); });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Die Etikettenformat-Datei " + dir_ + "locked.BLF wird nicht angeboten: " +
                          platform::SystemErrorReason(EAGAIN) +
                          " Ersetzen Sie sie durch eine Etikettenformat-Datei oder entfernen Sie sie aus dem Ordner.");
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].Text, "Benutzerdefiniert");
  EXPECT_EQ(files[0].File, "");
  EXPECT_EQ(files[1].Text, "Avery | Zweckform");
  EXPECT_EQ(files[1].File, "pipe.Blf");
  EXPECT_EQ(files[2].Text, "Herma");
  EXPECT_EQ(files[2].File, "HERMA.BLF");
  EXPECT_EQ(files[3].Text, "Zweckform Etiketten");
  EXPECT_EQ(files[3].File, "zweckform.blf");
  // A missing folder has only the custom entry.
  EXPECT_EQ(ReadLabelFormatFiles(dir_ + "none/").size(), 1u);
}

// Files named beyond ASCII in a folder named so: listed by the names the
// folder holds (UTF-8), their titles and lines read as the cp1252 they are.
TEST_F(LabelFormats, FilesNamedBeyondAsciiInAFolderNamedSoAreListedAndRead) {
  const std::string folder = dir_ + "B\xC3\xBCro/";
  std::filesystem::create_directories(folder);
  const std::string name = "\xC3\x9C" "bersicht \xC5\x81\xC3\xB3\x64\xC5\xBA.BLF";  // Übersicht Łódź
  std::ofstream(folder + name, std::ios::binary) << "Etiketten f\xFCr B\xFCro\r\n" << kAdresse << "\r\n";
  const std::vector<TLabelFormatFile> files = ReadLabelFormatFiles(folder);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].File, name);
  EXPECT_EQ(files[1].Text, "Etiketten f\xFCr B\xFCro");
  const TLabelFormatList list = ReadLabelFormats(*report_, folder, files[1]);
  ASSERT_EQ(list.Entries.size(), 1u);
  EXPECT_EQ(list.Entries[0].Text, "Adresse gross (63,5 x 38,1)");
}

// A file far too large for a label-format file: left out of the list and
// said with its name and the reason; chosen anyway, it raises the refusal.
TEST_F(LabelFormats, AFileFarTooLargeIsLeftOutAndSaid) {
  Write("herma.blf", {"Herma", kAdresse});
  Write("huge.blf", {"Riesig", kAdresse});
  std::filesystem::resize_file(dir_ + "huge.blf", kMaxLabelFormatFileSize + 1);
  std::vector<TLabelFormatFile> files;
  const std::vector<std::string> shown =
      designertest::MessagesShownBy([&] { files = ReadLabelFormatFiles(dir_); });
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].File, "herma.blf");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].starts_with("Die Etikettenformat-Datei " + dir_ + "huge.blf wird nicht angeboten: ")) << shown[0];
  EXPECT_NE(shown[0].find("mit " + std::to_string(kMaxLabelFormatFileSize + 1) + " Bytes gr\xF6\xDF" "er"),
            std::string::npos)
      << shown[0];
  EXPECT_THROW(ReadLabelFormats(*report_, dir_, {"Riesig", "huge.blf"}), platform::EFileRefusedError);
}

TEST_F(LabelFormats, EntriesKeepTheLineTheyCameFrom) {
  Write("a.blf", {"Titel", kAdresse, "Kaputt;1,5;0,72;6,35;3,81;3;7,5;3,81;6,6;A4;",
                  "Klein;1;0,5;4,8;2,54;4;10;0;0;A4Q;"});
  const TLabelFormatList list = ReadLabelFormats(*report_, dir_, {"Titel", "a.blf"});
  ASSERT_EQ(list.Lines.size(), 3u);
  ASSERT_EQ(list.Entries.size(), 2u);
  EXPECT_EQ(list.Entries[0].Text, "Adresse gross (63,5 x 38,1)");
  EXPECT_EQ(list.Entries[0].Line, 0);
  EXPECT_EQ(list.Entries[1].Text, "Klein (48 x 25,4)");
  EXPECT_EQ(list.Entries[1].Line, 2);
  // Inches: 63.5 mm is 2.5 in, not 2.49 by an unlucky last bit.
  report_->WriteUnits(TBRUnit::Inches);
  const TLabelFormatList inches = ReadLabelFormats(*report_, dir_, {"Titel", "a.blf"});
  ASSERT_EQ(inches.Entries.size(), 2u);
  EXPECT_EQ(inches.Entries[0].Text, "Adresse gross (2,5 x 1,5)");
  EXPECT_EQ(inches.Entries[1].Text, "Klein (1,88 x 1)");
  // The custom entry lists nothing; a file that is gone raises.
  EXPECT_TRUE(ReadLabelFormats(*report_, dir_, {"Benutzerdefiniert", ""}).Entries.empty());
  EXPECT_THROW(ReadLabelFormats(*report_, dir_, {"Weg", "gone.blf"}), EFOpenError);
}

TEST_F(LabelFormats, ApplyingAFormatFillsTheWizardsValues) {
  Write("a.blf", {"Titel", "Kaputt;1;1;1;1;1;x;1;1;A4;", kAdresse, "Post;1;1;5;3;2;4;3,5;0;P;"});
  const TLabelFormatList list = ReadLabelFormats(*report_, dir_, {"Titel", "a.blf"});
  ASSERT_EQ(list.Entries.size(), 2u);
  TLabelPageValues v;
  ASSERT_TRUE(ApplyLabelFormat(*report_, list, 0, v));
  EXPECT_EQ(v.PaperSize, TBRPaperSize::A4);
  EXPECT_FALSE(v.Landscape);
  EXPECT_EQ(v.TopMargin, "15");
  EXPECT_EQ(v.LeftMargin, "7,2");
  EXPECT_EQ(v.BottomMargin, "15,3");  // 297 - 15 - 7 x 38.1
  EXPECT_EQ(v.RightMargin, "7,3");    // 210 - 7.2 - 3 x 63.5 - 2 x 2.5
  EXPECT_EQ(v.LabelWidth, "63,5");
  EXPECT_EQ(v.LabelHeight, "38,1");
  EXPECT_EQ(v.Columns, "3");
  EXPECT_EQ(v.Rows, "7");
  EXPECT_EQ(v.ColumnSpace, "2,5");
  EXPECT_EQ(v.RowSpace, "0");
  // The custom size brings its paper measures; column pitch 0 is the width.
  ASSERT_TRUE(ApplyLabelFormat(*report_, list, 1, v));
  EXPECT_EQ(v.PaperSize, TBRPaperSize::Custom);
  EXPECT_EQ(v.PaperWidth, "100");
  EXPECT_EQ(v.PaperLength, "148");
  EXPECT_EQ(v.BottomMargin, "3");  // 148 - 10 - 4 x 30 - 3 x 5
  EXPECT_EQ(v.RightMargin, "-10");  // 100 - 10 - 2 x 50
  EXPECT_EQ(v.ColumnSpace, "0");
  EXPECT_EQ(v.RowSpace, "5");
  // An entry that is not there changes nothing.
  TLabelPageValues before = v;
  EXPECT_FALSE(ApplyLabelFormat(*report_, list, 2, v));
  EXPECT_EQ(v.TopMargin, before.TopMargin);
}

TEST_F(LabelFormats, LandscapeSwapsTheSheetForTheMargins) {
  Write("q.blf", {"Quer", "Q;1;1;5;3;5;6;0;0;A4Q;"});
  const TLabelFormatList list = ReadLabelFormats(*report_, dir_, {"Quer", "q.blf"});
  TLabelPageValues v;
  ASSERT_TRUE(ApplyLabelFormat(*report_, list, 0, v));
  EXPECT_TRUE(v.Landscape);
  EXPECT_EQ(v.BottomMargin, "20");  // 210 - 10 - 6 x 30
  EXPECT_EQ(v.RightMargin, "37");   // 297 - 10 - 5 x 50
}

QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

TEST_F(LabelFormats, PreviewDrawsSheetShadowAndLabels) {
  // An A4 sheet 210 x 297 mm; 2 x 2 labels of 80 x 100 mm.
  TLabelPageValues v;
  v.PaperSize = TBRPaperSize::A4;
  v.TopMargin = "10";
  v.BottomMargin = "77";
  v.LeftMargin = "10";
  v.RightMargin = "30";
  v.LabelWidth = "80";
  v.LabelHeight = "100";
  v.ColumnSpace = "10";
  v.RowSpace = "0";
  v.Columns = "2";
  v.Rows = "2";
  QImage image(203, 300, QImage::Format_RGB32);
  image.fill(Qt::red);
  PreviewLabel(*report_, v, image);
  if (std::getenv("TELVANTO_KEEP_TEST_FILES")) image.save(QString::fromStdString(dir_ + "../preview.png"));
  // Sheet 794 x 1123 pixels at 96 dpi into 200 x 297.
  const double s = std::min(297.0 / 1123, 200.0 / 794) * 0.95;
  auto px = [&](double mm) { return static_cast<int>(std::nearbyint(mm / 25.4 * 96 * s)); };
  const int right = px(10) + 2 * px(80) + px(10) + px(30), bottom = px(10) + 2 * px(100) + px(77);
  EXPECT_EQ(At(image, image.width() - 1, image.height() - 1), 0xC0C0C0u);  // silver around
  EXPECT_EQ(At(image, 0, 0), 0x000000u);                                   // sheet outline
  EXPECT_EQ(At(image, right - 1, 5), 0x000000u);
  EXPECT_EQ(At(image, 2, 2), 0xFFFFFFu);                                   // sheet inside
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(At(image, right + i, 20), 0x808080u) << i;  // shadow on the right
    EXPECT_EQ(At(image, 20, bottom + i), 0x808080u) << i;
  }
  EXPECT_EQ(At(image, right + 1, 1), 0xC0C0C0u);  // the shadow starts 3 pixels down
  // Each label: outline at its corner, white inside.
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 2; ++r) {
      const int x = px(10) + (px(80) + px(10)) * c, y = px(10) + px(100) * r;
      EXPECT_EQ(At(image, x, y), 0x000000u) << c << r;
      EXPECT_EQ(At(image, x + 3, y + 3), 0xFFFFFFu) << c << r;
      EXPECT_EQ(At(image, x + px(80) - 1, y + 3), 0x000000u) << c << r;
    }
  // Between two labels of a row the sheet shows white, no outline.
  EXPECT_EQ(At(image, px(10) + px(80) + 4, px(10) + 20), 0xFFFFFFu);
}

TEST_F(LabelFormats, HugeCountsOnlyDrawWhatMeetsThePicture) {
  TLabelPageValues v;
  v.TopMargin = v.LeftMargin = v.BottomMargin = v.RightMargin = "0";
  v.LabelWidth = v.LabelHeight = "5";
  v.ColumnSpace = v.RowSpace = "1";
  v.Columns = v.Rows = "2000000000";
  QImage image(120, 160, QImage::Format_RGB32);
  PreviewLabel(*report_, v, image);  // returns at once
  // Labels cover the whole picture: every sixth-millimetre step an outline.
  int outlines = 0;
  for (int x = 0; x < image.width(); ++x) outlines += At(image, x, 10) == 0;
  EXPECT_GT(outlines, 10);
  // Nonsense input draws what it can and never fails.
  v.LabelWidth = "abc";
  v.Columns = "-";
  PreviewLabel(*report_, v, image);
  QImage empty;
  PreviewLabel(*report_, v, empty);
}

}  // namespace
