// The designer settings file: every key read as the designer and the print
// form take it, and the writer, which keeps the hand-set sections byte for
// byte and leaves the old file whole when the disk refuses the new one.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "designer/elements/design_report.h"
#include "designer/engine/designer_settings_file.h"
#include "designer/stream/language_ini_file.h"
#include "platform/files.h"
#include "platform/ini_document.h"
#include "platform/ini_file.h"
#include "tests/designer/support/designer_environment.h"
#include "tests/designer/support/shown_messages.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The lines of one section, header included, as they stand in the file.
std::string Section(const std::string& text, const std::string& name) {
  const std::size_t start = text.find("[" + name + "]");
  if (start == std::string::npos) return {};
  const std::size_t next = text.find("\r\n[", start);
  return text.substr(start, next == std::string::npos ? std::string::npos : next + 2 - start);
}

class DesignerSettingsFile : public ::testing::Test {
protected:
  void SetUp() override {
    path_ = designertest::TempDir() + "/BRDESIGN_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".INI";
    std::filesystem::remove(path_);
    oldLanguageFile_ = LanguageFileName;
  }
  void TearDown() override {
    LanguageFileName = oldLanguageFile_;
    std::filesystem::remove(path_);
  }
  std::string path_, oldLanguageFile_;
};

constexpr const char* kFull =
    "[User]\r\nAllowBlockEdit=0\r\nAllowNewCalcFields=0\r\nAllowSQLEdit=0\r\n"
    "[Editor]\r\nGridSizeX=8\r\nGridSizeY=6\r\nKeyboardMoveX=3\r\nKeyboardMoveY=2\r\n"
    "[Display]\r\nComponentFrameColor=255\r\nComponentFrameStyle=0\r\nShowComponentFrames=1\r\nShowBandNames=0\r\n"
    "BandNameFont.Color=65280\r\nBReport.Page.Ruler=1\r\nUnits=2\r\n"
    "[Datafieldlist]\r\nTop=11\r\nLeft=22\r\nHeight=333\r\nWidth=144\r\n"
    "[General]\r\nSaveLoadPrinterSetup=1\r\nUseDatamodules=1\r\nLanguagefile=english.lng\r\nUndoEnabled=0\r\n"
    "SaveBackupFiles=0\r\nHelpfile=/opt/help/report.hlp\r\nBackupFileExtension=.OLD\r\nReportFileExtension=.REP\r\n"
    "[Printer]\r\nDuplex=1\r\nPrinterCopies=3\r\nPrinterBin=2\r\nPageOrientation=1\r\nPaperSize=69\r\n"
    "CustomPaperWidth=100,5\r\nCustomPaperLength=150,25\r\n"
    "[History]\r\nHistory1=/r/last.BR2\r\nHistory2=/r/before.BR2\r\n";

TEST_F(DesignerSettingsFile, EveryKeyIsReadAsTabulated) {
  WriteAll(path_, kFull);
  TBRDDesignerSettings d;
  ASSERT_TRUE(ReadDesignerSettingsFile(path_, d));
  EXPECT_FALSE(d.AllowBlockEdit);
  EXPECT_FALSE(d.AllowNewCalcFields);
  EXPECT_FALSE(d.AllowSQLEdit);
  EXPECT_EQ(d.GridSizeX, 8);
  EXPECT_EQ(d.GridSizeY, 6);
  EXPECT_EQ(d.KeyboardMoveX, 3);
  EXPECT_EQ(d.KeyboardMoveY, 2);
  EXPECT_EQ(static_cast<int>(d.ComponentFrameColor), 255);
  EXPECT_EQ(d.ComponentFrameStyle, 0);
  EXPECT_TRUE(d.ShowComponentFrames);
  EXPECT_FALSE(d.ShowBandNames);
  EXPECT_EQ(static_cast<int>(d.BandNameFontColor), 65280);
  EXPECT_TRUE(d.PageRuler);
  EXPECT_EQ(d.Units, 2);
  EXPECT_EQ(d.DatafieldlistTop, 11);
  EXPECT_EQ(d.DatafieldlistLeft, 22);
  EXPECT_EQ(d.DatafieldlistHeight, 333);
  EXPECT_EQ(d.DatafieldlistWidth, 144);
  EXPECT_FALSE(d.UndoEnabled);
  EXPECT_FALSE(d.SaveBackupFiles);
  EXPECT_EQ(d.HelpFile, "/opt/help/report.hlp");
  EXPECT_EQ(d.BackupFileExtension, ".OLD");
  EXPECT_EQ(d.ReportFileExtension, ".REP");
  EXPECT_EQ(d.History, (std::vector<std::string>{"/r/last.BR2", "/r/before.BR2"}));

  TBRDLoaderSettings l;
  TDesignBandReport report(nullptr);
  ASSERT_TRUE(ReadLoaderSettingsFile(path_, l, &report));
  EXPECT_TRUE(l.SaveLoadPrinterSetup);
  EXPECT_TRUE(l.UseDatamodules);
  // A bare language file is the program folder's.
  EXPECT_EQ(LanguageFileName, platform::ProgramFolder() + "english.lng");
  EXPECT_TRUE(report.PrinterSettings.Duplex);
  EXPECT_EQ(report.PrinterSettings.Copies, 3);
  EXPECT_EQ(static_cast<int>(report.PrinterSettings.OutputBin), 2);
  EXPECT_EQ(report.Page.Orientation(), TBROrientation::poLandscape);
  EXPECT_EQ(report.Page.PaperSize(), TBRPaperSize::Custom);
  // In the report's units (mm), with the decimal comma of the day.
  EXPECT_DOUBLE_EQ(report.Page.Width(), report.Page.Native(100.5, true));
  EXPECT_DOUBLE_EQ(report.Page.Length(), report.Page.Native(150.25, false));
}

TEST_F(DesignerSettingsFile, MissingKeysAndOddValuesKeepWhatIsInForce) {
  TBRDDesignerSettings d;
  const TBRDDesignerSettings defaults;
  // No file: nothing read, nothing changed.
  EXPECT_FALSE(ReadDesignerSettingsFile(path_, d));
  WriteAll(path_, "[Display]\r\nUnits=7\r\n[Editor]\r\nGridSizeX=9\r\n[General]\r\nHelpfile=own.hlp\r\n");
  ASSERT_TRUE(ReadDesignerSettingsFile(path_, d));
  EXPECT_EQ(d.Units, 0);  // millimetres
  EXPECT_EQ(d.GridSizeX, 9);
  EXPECT_EQ(d.GridSizeY, defaults.GridSizeY);
  EXPECT_EQ(d.ShowBandNames, defaults.ShowBandNames);
  EXPECT_EQ(d.ReportFileExtension, ".BR2");
  EXPECT_EQ(d.BackupFileExtension, ".BAK");
  EXPECT_EQ(d.HelpFile, platform::ProgramFolder() + "own.hlp");
  EXPECT_TRUE(d.History.empty());

  // A custom width that is no number ends the printer section: the length
  // stays unread.
  WriteAll(path_, "[Printer]\r\nPaperSize=69\r\nCustomPaperWidth=breit\r\nCustomPaperLength=150\r\n");
  TDesignBandReport report(nullptr);
  report.Page.SetPaperSize(TBRPaperSize::Custom);
  const double width = report.Page.Width(), length = report.Page.Length();
  const int copies = report.PrinterSettings.Copies;
  TBRDLoaderSettings l;
  const std::string language = LanguageFileName;
  ASSERT_TRUE(ReadLoaderSettingsFile(path_, l, &report));
  EXPECT_DOUBLE_EQ(report.Page.Width(), width);
  EXPECT_DOUBLE_EQ(report.Page.Length(), length);
  EXPECT_EQ(report.PrinterSettings.Copies, copies);
  EXPECT_FALSE(l.SaveLoadPrinterSetup);
  EXPECT_EQ(LanguageFileName, language);
}

TEST_F(DesignerSettingsFile, WritingKeepsTheHandSetSectionsByteForByte) {
  // Hand-written: comments, odd spacing and a section of its own.
  const std::string general =
      "[General]\r\n; set by the administrator\r\nSaveLoadPrinterSetup=1\r\nLanguagefile = english.lng\r\n"
      "Helpfile=/opt/h.hlp\r\n";
  const std::string printer = "[Printer]\r\nPrinterName=Office\r\nPaperSize=69\r\nCustomPaperWidth=100,5\r\n";
  WriteAll(path_, general + "[User]\r\nAllowSQLEdit=1\r\n" + printer + "[History]\r\nHistory1=/old.BR2\r\n"
                      "History2=/older.BR2\r\nHistory3=/oldest.BR2\r\n");
  TBRDDesignerSettings d;
  d.AllowSQLEdit = false;
  d.GridSizeX = 5;
  d.Units = 3;
  d.DatafieldlistWidth = 210;
  d.History = {"/new.BR2"};
  ASSERT_TRUE(WriteDesignerSettingsFile(path_, d));
  const std::string written = ReadAll(path_);
  EXPECT_EQ(Section(written, "General"), general);
  EXPECT_EQ(Section(written, "Printer"), printer);
  EXPECT_NE(written.find("History1=/new.BR2"), std::string::npos);
  EXPECT_EQ(written.find("History2"), std::string::npos);

  TBRDDesignerSettings back;
  ASSERT_TRUE(ReadDesignerSettingsFile(path_, back));
  EXPECT_FALSE(back.AllowSQLEdit);
  EXPECT_EQ(back.GridSizeX, 5);
  EXPECT_EQ(back.Units, 3);
  EXPECT_EQ(back.DatafieldlistWidth, 210);
  EXPECT_EQ(back.History, d.History);
  EXPECT_EQ(back.HelpFile, "/opt/h.hlp");

  // A second write of the same values changes no byte.
  ASSERT_TRUE(WriteDesignerSettingsFile(path_, d));
  EXPECT_EQ(ReadAll(path_), written);
}

// The file is cp1252; the paths it names are the system's UTF-8 here. A
// history entry that fits cp1252 is written in cp1252, as older designers
// read it; one beyond cp1252 as its UTF-8 bytes; every one reads back as it
// was. Paths written by hand in cp1252 name the system's files.
TEST_F(DesignerSettingsFile, PathsAreKeptInTheCodePageAndMeanTheSystemsNames) {
  struct Case {
    std::string path;    // UTF-8, as the system names the file
    std::string stored;  // the bytes in the file
  };
  const Case cases[] = {
      {"/daten/B\xC3\xBCroliste.2Tl", "/daten/B\xFCroliste.2Tl"},
      {"/daten/\xC5\x81\xC3\xB3\x64\xC5\xBA.2Tl", "/daten/\xC5\x81\xC3\xB3\x64\xC5\xBA.2Tl"},  // Łódź
      {"/daten/\xE5\xA0\xB1\xE5\x91\x8A.2Tl", "/daten/\xE5\xA0\xB1\xE5\x91\x8A.2Tl"},          // 報告
      {"/r/plain.BR2", "/r/plain.BR2"},
  };
  TBRDDesignerSettings d;
  for (const Case& c : cases) d.History.push_back(c.path);
  ASSERT_TRUE(WriteDesignerSettingsFile(path_, d));
  const std::string written = ReadAll(path_);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_NE(written.find("History" + std::to_string(i + 1) + "=" + cases[i].stored + "\r\n"), std::string::npos)
        << cases[i].path << "\n" << written;
  TBRDDesignerSettings back;
  ASSERT_TRUE(ReadDesignerSettingsFile(path_, back));
  EXPECT_EQ(back.History, d.History);

  WriteAll(path_, "[General]\r\nLanguagefile=/opt/spr\xFC" "che/deutsch.lng\r\nHelpfile=Hilfe f\xFCr alle.hlp\r\n"
                  "BackupFileExtension=.Kopie\xE4\r\n");
  TBRDLoaderSettings l;
  ASSERT_TRUE(ReadLoaderSettingsFile(path_, l, nullptr));
  EXPECT_EQ(LanguageFileName, "/opt/spr\xC3\xBC" "che/deutsch.lng");
  TBRDDesignerSettings general;
  ASSERT_TRUE(ReadDesignerSettingsFile(path_, general));
  EXPECT_EQ(general.HelpFile, platform::ProgramFolder() + "Hilfe f\xC3\xBCr alle.hlp");
  EXPECT_EQ(general.BackupFileExtension, ".Kopie\xC3\xA4");
}

TEST_F(DesignerSettingsFile, AWriteFailingMidwayLeavesTheOldFileWhole) {
  std::string old = "[General]\r\nUndoEnabled=0\r\n[User]\r\nAllowSQLEdit=1\r\n";
  WriteAll(path_, old);
  TBRDDesignerSettings d;
  for (int i = 0; i < 400; ++i) d.History.push_back("/reports/a/long/folder/name/report" + std::to_string(i) + ".BR2");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The disk refuses everything beyond 1 KiB: the new file cannot be whole.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(WriteDesignerSettingsFile(path_, d) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write answered success";
  EXPECT_EQ(ReadAll(path_), old);
  // Nothing half-written stays beside it.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(designertest::TempDir()))
    if (entry.path().filename().string().starts_with("BRDESIGN_AWriteFailing")) ++files;
  EXPECT_EQ(files, 1);
}

// A settings file that is no regular file or far too large: said once,
// with the file and the reason, for all the reads of one window; the
// settings in force stay, and closing the window leaves the file as it is.
TEST_F(DesignerSettingsFile, ARefusedFileIsSaidOnceAndTheSettingsInForceStay) {
  const std::string folder = designertest::TempDir() + "/refused-settings";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/folder/BRDESIGN.INI");
  std::filesystem::create_directories(folder + "/pipe");
  ASSERT_EQ(::mkfifo((folder + "/pipe/BRDESIGN.INI").c_str(), 0600), 0);
  std::filesystem::create_directories(folder + "/zero");
  std::filesystem::create_symlink("/dev/zero", folder + "/zero/BRDESIGN.INI");
  std::filesystem::create_directories(folder + "/huge");
  std::ofstream(folder + "/huge/BRDESIGN.INI", std::ios::binary) << "[Editor]\r\nGridSizeX=9\r\n";
  std::filesystem::resize_file(folder + "/huge/BRDESIGN.INI", platform::kMaxIniFileSize + 1);
  struct Case {
    const char* kind;
    const char* reason;
  };
  const Case cases[] = {{"folder", "einen Ordner"}, {"pipe", "eine Pipe"}, {"zero", "ein Ger\xE4t"},
                        {"huge", "erlaubten 16777216 Bytes"}};
  for (const Case& c : cases) {
    const std::string path = folder + "/" + c.kind + "/BRDESIGN.INI";
    TBRDDesignerSettings d;
    d.GridSizeX = 7;
    d.History = {"/in/force.BR2"};
    TBRDLoaderSettings l;
    l.UseDatamodules = true;
    TDesignBandReport report(nullptr);
    const std::vector<std::string> shown = designertest::MessagesShownBy([&] {
      EXPECT_FALSE(ReadLoaderSettingsFile(path, l, &report));
      EXPECT_FALSE(ReadDesignerSettingsFile(path, d));
      EXPECT_FALSE(ReadDesignerSettingsFile(path, d));
    });
    ASSERT_EQ(shown.size(), 1u) << c.kind;
    EXPECT_TRUE(shown[0].starts_with("Die Designer-Einstellungen in " + path + " werden nicht gelesen: ")) << shown[0];
    EXPECT_NE(shown[0].find(c.reason), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("Es gelten die Vorgabewerte"), std::string::npos) << shown[0];
    EXPECT_EQ(d.GridSizeX, 7) << c.kind;
    EXPECT_EQ(d.History, (std::vector<std::string>{"/in/force.BR2"})) << c.kind;
    EXPECT_TRUE(l.UseDatamodules) << c.kind;
    EXPECT_FALSE(WriteDesignerSettingsFile(path, d)) << c.kind;
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/folder/BRDESIGN.INI"));
  EXPECT_TRUE(std::filesystem::is_fifo(folder + "/pipe/BRDESIGN.INI"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/zero/BRDESIGN.INI"));
  EXPECT_EQ(std::filesystem::file_size(folder + "/huge/BRDESIGN.INI"),
            static_cast<std::uintmax_t>(platform::kMaxIniFileSize + 1));
  std::filesystem::remove_all(folder);
}

// A hang guard, not a speed target (bench/designer/settings_bench.cpp
// measures): 100,000 history entries took minutes to read, and as long to
// write back, while every key was searched for.
TEST_F(DesignerSettingsFile, OneHundredThousandHistoryEntriesAreReadAndWrittenWithinAGuard) {
  constexpr int kEntries = 100000;
  std::string text = "[Editor]\r\nGridSizeX=8\r\n[History]\r\n";
  for (int n = 1; n <= kEntries; ++n) text += "History" + std::to_string(n) + "=/r/report" + std::to_string(n) + ".BR2\r\n";
  WriteAll(path_, text);
  const auto start = std::chrono::steady_clock::now();
  TBRDDesignerSettings d;
  ASSERT_TRUE(ReadDesignerSettingsFile(path_, d));
  ASSERT_EQ(d.History.size(), static_cast<std::size_t>(kEntries));
  EXPECT_EQ(d.History.front(), "/r/report1.BR2");
  EXPECT_EQ(d.History.back(), "/r/report100000.BR2");
  d.History.insert(d.History.begin(), "/r/new.BR2");
  ASSERT_TRUE(WriteDesignerSettingsFile(path_, d));
  TBRDDesignerSettings back;
  ASSERT_TRUE(ReadDesignerSettingsFile(path_, back));
  EXPECT_EQ(back.History, d.History);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
}

}  // namespace
