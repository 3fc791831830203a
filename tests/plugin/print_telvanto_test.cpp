// The report window as its user meets it, offscreen on the real widgets:
// shown through Execute (rebuild on a hidden window only), the report list,
// printing a stored report to the virtual printer, the preview, the
// designer through the host dialog, the printer setup, a failed rebuild.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <fstream>
#include <set>
#include <sstream>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table.h"
#include "database/transaction/gdf_system.h"
#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/elements/script_interpreter.h"
#include "designer/surface/runtime_editor.h"
#include "designer/ui/report_designer_dialog.h"
#include "designer/ui/designer_ui.h"
#include "designer/ui/report_designer_form.h"
#include "designer/engine/designer_dialogs.h"
#include "designer/engine/rep_designer.h"
#include "platform/component/stream.h"
#include "platform/data/data_source.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/help_file.h"
#include "platform/text.h"
#include "plugin/print_telvanto.h"
#include "plugin/report_import.h"
#include "report/br_printer.h"
#include "report/ui/br_standard_preview.h"
#include "plugin/tlk_report_application.h"
#include "plugin_environment.h"
#include "private_session_bus.h"
#include "report_fixture.h"
#include "file_holder.h"
#include "texttable/txt_dataset.h"
#include "tests/designer/support/stored_values.h"
#include "tests/platform/printing/pdf_tools.h"
#include "tests/support/error_boxes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/print_watchdog.h"

namespace {

using plugintest::kPhoneLog;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> ListTexts(const QTreeWidget& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.topLevelItemCount(); ++i) out.push_back(list.topLevelItem(i)->text(0).toStdString());
  return out;
}

// Runs an action that may bring up modal windows (a preview, the designer,
// a dialog) and closes each as it comes up, after handing it to seen.
void CloseModalsDuring(const std::function<void()>& action, const std::function<void(QWidget&)>& seen = {},
                       int intervalMs = 100) {
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      if (seen) seen(*modal);
      modal->close();
    }
  });
  closer.start(intervalMs);
  action();
}

// A designer window that only notes what the host dialog asks of it; its
// "user" saves a new report when asked to, and does WhileShown.
class TNotingDesignerForm : public IReportDesignerForm {
public:
  std::function<void()> WhileShown;

  TNotingDesignerForm(std::vector<std::string>& log, std::string saveAs)
      : log_(log), saveAs_(std::move(saveAs)), form_(component::MakeOwned<TForm>()) {}
  TComponent* Form() const override { return form_.get(); }
  TRuntimeComponentLoader* Engine() const override { return nullptr; }
  TDesignBandReport* Report() const override { return nullptr; }
  void ApplyHostSettings(const TReportDesignerHostSettings& s) override {
    log_.push_back("settings " + s.ReportFileExtension + " " + s.DefaultFileFilter);
  }
  void RefreshDataFieldList() override {}
  void SetReportFileName(const std::string& fileName) override { log_.push_back("file " + fileName); }
  void SetDefaultDirs(const std::string&, const std::string&) override {}
  void SetStartWizard(bool value) override { log_.push_back(value ? "wizard" : "no wizard"); }
  void ShowModal() override {
    log_.push_back("shown");
    if (WhileShown) WhileShown();
    if (!saveAs_.empty()) std::ofstream(saveAs_) << "saved";
  }

private:
  std::vector<std::string>& log_;
  std::string saveAs_;
  component::Owned<TForm> form_;
};

class ReportWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    program_ = testsupport::MakeTempDir("tv-report-window-") + "/";
    data_ = program_ + "DATA/";
    std::filesystem::create_directories(data_);
    std::ofstream(data_ + "PhoneLog.tlk", std::ios::binary) << kPhoneLog;
    std::ofstream(data_ + "SimpleRouter.tlk", std::ios::binary) << plugintest::RouterFixtureText();
    window_ = std::make_unique<TfPrintTelvanto>(data_);
    oldFolder_ = QDir::currentPath();
  }
  void TearDown() override {
    window_.reset();
    ShutdownSystem();
    QDir::setCurrent(oldFolder_);
    testsupport::RemoveTree(program_);
  }

  // The list report over PhoneLog of the window's database, with a report
  // variable in an expression.
  void WriteListReport(const std::string& fileName, const std::string& title = "Anrufliste") {
    std::ofstream(data_ + fileName, std::ios::binary)
        << plugintest::ListReportDefinition(window_->DBReport(), true, title);
  }

  std::string PdfText(const std::string& pdf) {
    const std::string txt = pdf + ".txt";
    if (std::system(("pdftotext -layout '" + pdf + "' '" + txt + "'").c_str()) != 0) return {};
    return ReadFile(txt);
  }

  int PhoneLogRows() {
    auto t = component::MakeOwned<TGTable>();
    t->SetDatabase(&window_->DBReport());
    t->SetTableNameProp("PhoneLog");
    t->Open();
    int n = 0;
    for (t->First(); !t->Eof(); t->Next()) ++n;
    return n;
  }

  std::string program_, data_;
  QString oldFolder_;
  std::unique_ptr<TfPrintTelvanto> window_;
};

TEST_F(ReportWindowTest, ExecuteRebuildsOnlyAHiddenWindowAndListsTheReports) {
  std::ofstream(data_ + "Zeta.2Tl") << "x";
  std::ofstream(data_ + "alpha.2TL") << "x";
  std::ofstream(data_ + "Other.BR2") << "x";
  std::filesystem::create_directories(data_ + "Ordner.2Tl");
  ExecuteReportWindow(window_.get());
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->windowTitle().toStdString(), "Telvanto Report");
  EXPECT_EQ(window_->size(), QSize(362, 207));
  EXPECT_EQ(QDir::currentPath().toStdString() + "/", data_);
  EXPECT_EQ(window_->ReportWord(), "Tl");
  EXPECT_EQ(window_->ReportDesigner().DefaultFileExtension(), ".2Tl");
  EXPECT_EQ(window_->ReportDesigner().DefaultFileFilter, "Report|*.2Tl");
  // "-NEU-" first; the report files by name, the last one selected.
  EXPECT_EQ(ListTexts(*window_->RepAuswahl()), (std::vector<std::string>{"-NEU-", "Zeta.2Tl", "alpha.2TL"}));
  EXPECT_EQ(window_->RepAuswahl()->currentItem()->text(0).toStdString(), "alpha.2TL");
  ASSERT_TRUE(window_->DBReport().Connected());
  EXPECT_EQ(PhoneLogRows(), 2);
  const QImage shot = window_->grab().toImage();
  shot.save(QString::fromStdString(testsupport::MakeTempDir("tv-report-shot-") + "/report_window.png"));
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR")) shot.save(text::Utf8ToQString(keep) + "/report_window.png");

  // Visible: a second Execute only brings it to the front.
  std::ofstream(data_ + "PhoneLog.tlk", std::ios::app)
      << "0301,2026-12-13 10:00:00,2026-12-13 10:00:05,0,4711,089,,,0,5,0,1,Anna,0,,,,\r\n";
  ExecuteReportWindow(window_.get());
  EXPECT_EQ(PhoneLogRows(), 2);
  // A report word of more letters keeps two; a removed file leaves the list.
  std::filesystem::remove(data_ + "Zeta.2Tl");
  window_->SetReportExtension("Tlxyz");
  EXPECT_EQ(window_->ReportWord(), "Tl");
  EXPECT_EQ(ListTexts(*window_->RepAuswahl()), (std::vector<std::string>{"-NEU-", "alpha.2TL"}));

  // Fertig hides and lets go of the database; the next show copies anew.
  window_->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(window_->DBReport().Connected());
  ExecuteReportWindow(window_.get());
  EXPECT_EQ(PhoneLogRows(), 3);
  // Escape hides as well.
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(window_->DBReport().Connected());
}

TEST_F(ReportWindowTest, EveryButtonShowsAThemePictureBesideItsCaption) {
  struct Case {
    const char* name;
    const char* text;
    const char* icon;
  };
  const Case cases[] = {{"btnPrint", "&Drucken", "document-print"},
                        {"btnPreview", "&Vorschau", "document-print-preview"},
                        {"btnEdit", "&Bearbeiten", "document-edit"},
                        {"btnSetup", "&Setup", "document-properties"},
                        {"BitBtn1", "&Fertig", "dialog-ok"},
                        // Shown only while a print runs.
                        {"btnStop", "&Abbrechen", "process-stop"}};
  EXPECT_EQ(window_->findChildren<QPushButton*>().size(), qsizetype(std::size(cases)));
  for (const Case& c : cases) {
    auto* b = window_->findChild<QPushButton*>(QString::fromLatin1(c.name));
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_FALSE(b->icon().isNull()) << c.name;
    const QImage picture = b->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(picture.isNull()) << c.name;
    int inked = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) inked += qAlpha(picture.pixel(x, y)) > 0;
    EXPECT_GT(inked, 10) << c.name;
    EXPECT_EQ(b->icon().name(), c.icon) << c.name;
    EXPECT_EQ(b->text(), c.text) << c.name;
    EXPECT_EQ(b->shortcut(), QKeySequence::mnemonic(QString::fromLatin1(c.text))) << c.name;
    EXPECT_FALSE(b->shortcut().isEmpty()) << c.name;
  }
}

// Names the report database cannot take fail the rebuild: the window comes
// up with the message, a report then hears why it has no database, and the
// next Execute rebuilds.
TEST_F(ReportWindowTest, AFailedRebuildShowsTheWindowAndItsMessageAndTheNextExecuteRebuilds) {
  InstallDesignerUi();  // as the program does: messages are message boxes
  std::vector<std::string> shown;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    shown.push_back(r.text.Cp1252());
    return gui::IDOK;
  });
  ExecuteReportWindow(window_.get());
  WriteListReport("Anrufliste.2Tl");
  window_->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
  // A folder where the report database goes: it cannot be put in place.
  const std::string bad = data_ + "PrivateTlkReport.gdf";
  std::filesystem::remove(bad);
  std::filesystem::create_directories(bad + "/Inhalt");
  // The caller hears the database's words first; the user reads which
  // file, why and what to do.
  const std::string explanation =
      "Die Berichtsdatenbank " + bad + " kann nicht neu angelegt werden: an ihrer Stelle liegt ein Ordner. Entfernen "
      "Sie den Ordner oder benennen Sie ihn um und \xF6" "ffnen Sie das Fenster \"Telvanto Report\" dann erneut. Bis "
      "dahin werden keine Reports gedruckt: sie zeigten nicht die aktuellen Daten.";
  try {
    ExecuteReportWindow(window_.get());
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "cannot create new database: " + bad + "\n" + explanation);
  }
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(window_->RebuildPending());
  EXPECT_TRUE(std::filesystem::is_directory(bad));
  // The message comes once the call has been answered.
  EXPECT_TRUE(shown.empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(shown, std::vector<std::string>{explanation});

  // A report now says why it has no table.
  shown.clear();
  ASSERT_EQ(window_->RepAuswahl()->currentItem()->text(0).toStdString(), "Anrufliste.2Tl");
  window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
  EXPECT_EQ(shown, std::vector<std::string>{"Report Anrufliste.2Tl:\n\nFehler beim \xD6" "ffnen der Tabelle PhoneLog\n"
                                            "Datenmenge: PhoneLog\nDie Berichtsdatenbank ist nicht aufgebaut. " +
                                            explanation});

  std::filesystem::remove_all(bad);
  ExecuteReportWindow(window_.get());  // visible, but the last rebuild failed
  EXPECT_FALSE(window_->RebuildPending());
  EXPECT_EQ(PhoneLogRows(), 2);
}

// A damaged table in DATA (its header without the "~" line) is left out of
// the report database with a warning that names it and why; a report over
// the phone log prints as before, and one over the damaged table names its
// file when it cannot open it.
TEST_F(ReportWindowTest, ADamagedTableIsLeftOutNamedAndReportsOverTheOthersPrint) {
  InstallDesignerUi();  // as the program does: messages are message boxes
  std::vector<gui::MessageBoxRequest> shown;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    shown.push_back(r);
    return gui::IDOK;
  });
  // The two reports, written while Kaputt.tlk is still whole.
  const std::string bad = data_ + "Kaputt.tlk";
  std::ofstream(bad, std::ios::binary) << kPhoneLog;
  ExecuteReportWindow(window_.get());
  WriteListReport("Anrufliste.2Tl");
  std::ofstream(data_ + "Kaputt.2Tl", std::ios::binary)
      << plugintest::ListReportDefinition(window_->DBReport(), false, "Kaputtliste", {}, "Kaputt");
  window_->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
  // Its header loses the "~" line.
  std::string damaged = kPhoneLog;
  damaged.erase(damaged.find("~\r\n"), 3);
  std::ofstream(bad, std::ios::binary | std::ios::trunc) << damaged;

  EXPECT_NO_THROW(ExecuteReportWindow(window_.get()));
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(window_->RebuildPending());
  EXPECT_EQ(PhoneLogRows(), 2);
  QCoreApplication::processEvents();
  const std::string notice = bad + ": Tabellenkopf ohne Abschlusszeile \"~\". Die Tabelle wird nicht in die "
                                   "Berichtsdatenbank \xFC" "bernommen; Berichte \xFC" "ber sie gehen erst wieder, wenn "
                                   "der Fehler behoben ist.";
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text.Cp1252(), notice);
  EXPECT_EQ(shown[0].flags, static_cast<unsigned>(gui::MB_OK | gui::MB_ICONWARNING));
  EXPECT_EQ(ListTexts(*window_->RepAuswahl()), (std::vector<std::string>{"-NEU-", "Anrufliste.2Tl", "Kaputt.2Tl"}));

  // The phone log's report prints.
  const std::string pdfDir = std::string(std::getenv("TELVANTO_PDF_DIR")) + "/";
  for (const char* name : {"Anrufliste", "Kaputtliste"}) {
    std::filesystem::remove(pdfDir + name + ".pdf");
    std::filesystem::remove(pdfDir + name + ".json");
  }
  shown.clear();
  window_->RepAuswahl()->setCurrentItem(window_->RepAuswahl()->topLevelItem(1));
  window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
  EXPECT_TRUE(shown.empty()) << shown.front().text.Cp1252();
  EXPECT_NE(PdfText(pdfDir + "Anrufliste.pdf").find("0891234567"), std::string::npos);

  // The damaged table's report names the file and why it is missing.
  window_->RepAuswahl()->setCurrentItem(window_->RepAuswahl()->topLevelItem(2));
  window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text.Cp1252(),
            "Report Kaputt.2Tl:\n\nFehler beim \xD6" "ffnen der Tabelle Kaputt\nDatenmenge: Kaputt\n" + notice);
  EXPECT_FALSE(std::filesystem::exists(pdfDir + "Kaputtliste.pdf"));
}

// Copies a file manager makes beside the phone log ("PhoneLog (Kopie).tlk",
// its name in other letters, first in byte order), a table named only by
// digits and one with a column name the database cannot take do not stop
// the report database: each is named in the warning with why (for a name
// taken twice, which file is kept), the intact phone log is copied and its
// report prints, with no templates beside the data folder.
TEST_F(ReportWindowTest, CopiesBesideThePhoneLogAreNamedAndItsReportPrints) {
  InstallDesignerUi();  // as the program does: messages are message boxes
  std::vector<gui::MessageBoxRequest> shown;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    shown.push_back(r);
    return gui::IDOK;
  });
  // No templates beside the data folder (the call server needs them only
  // to make or migrate one): the phone log is known by its own name.
  ASSERT_FALSE(std::filesystem::exists(program_ + "INITDATA"));
  const std::string oneCall = std::string(kPhoneLog).substr(0, std::string(kPhoneLog).rfind("0401112223"));
  const char* const copies[] = {"PhoneLog (Kopie).tlk", "1 2.tlk", "phonelog.tlk", "PHONELOG.tlk"};
  for (const char* name : copies) std::ofstream(data_ + name, std::ios::binary) << oneCall;
  std::ofstream(data_ + "Spalten.tlk", std::ios::binary) << "Name:C:10::\r\nmein Feld:I:0::\r\n~\r\nAnna,1\r\n";

  EXPECT_NO_THROW(ExecuteReportWindow(window_.get()));
  EXPECT_FALSE(window_->RebuildPending());
  ASSERT_TRUE(window_->DBReport().Connected());
  EXPECT_EQ(PhoneLogRows(), 2);
  QCoreApplication::processEvents();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].flags, static_cast<unsigned>(gui::MB_OK | gui::MB_ICONWARNING));
  const std::string& warning = shown[0].text.Cp1252();
  const std::string kept = "\xFC" "bernommen wird jene Datei, diese wird ausgelassen.";
  struct Line {
    std::string file, why;
  };
  const Line lines[] = {
      {"1 2.tlk", "der Dateiname ist als Tabellenname der Berichtsdatenbank nicht erlaubt"},
      {"PHONELOG.tlk", "der Name \"PHONELOG\" ist in der Berichtsdatenbank schon an die Tabelle aus " + data_ +
                           "PhoneLog.tlk vergeben (Gro\xDF-/Kleinschreibung z\xE4hlt dort nicht); " + kept},
      {"PhoneLog (Kopie).tlk", "der Dateiname ist als Tabellenname der Berichtsdatenbank nicht erlaubt"},
      {"Spalten.tlk", "Spalte \"mein Feld\": der Name ist als Datenbankfeld nicht erlaubt"},
      {"phonelog.tlk", "der Name \"phonelog\" ist in der Berichtsdatenbank schon an die Tabelle aus " + data_ +
                           "PhoneLog.tlk vergeben (Gro\xDF-/Kleinschreibung z\xE4hlt dort nicht); " + kept},
  };
  // One paragraph per file, in the order of the files.
  std::vector<std::string> said;
  for (std::size_t at = 0; at <= warning.size();) {
    const std::size_t end = std::min(warning.find("\n\n", at), warning.size());
    said.push_back(warning.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(said.size(), std::size(lines)) << warning;
  for (std::size_t i = 0; i < said.size(); ++i) {
    EXPECT_TRUE(said[i].starts_with(data_ + lines[i].file + ": " + lines[i].why)) << said[i];
  }

  // The report over the phone log prints.
  WriteListReport("Anrufliste.2Tl");
  window_->ListReports();
  const std::string pdfDir = std::string(std::getenv("TELVANTO_PDF_DIR")) + "/";
  std::filesystem::remove(pdfDir + "Anrufliste.pdf");
  std::filesystem::remove(pdfDir + "Anrufliste.json");
  shown.clear();
  ASSERT_EQ(window_->RepAuswahl()->currentItem()->text(0).toStdString(), "Anrufliste.2Tl");
  window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
  EXPECT_TRUE(shown.empty()) << shown.front().text.Cp1252();
  const std::string text = PdfText(pdfDir + "Anrufliste.pdf");
  for (const char* part : {"0891234567", "0401112223"}) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  for (const char* name : copies) EXPECT_EQ(ReadFile(data_ + name), oneCall) << name;
}

// A report file swapped for something that is no file after the list was
// made (a folder, a pipe, a device) is not "not found": printing,
// previewing and editing it say the reader's reason, naming the file, and
// nothing waits. A report that is gone is still "not found".
TEST_F(ReportWindowTest, AReportThatIsNoFileSaysWhyAndAMissingOneIsNotFound) {
  InstallDesignerUi();  // as the program does: messages are message boxes
  auto old = SetReportDesignerFormFactory(
      [](TComponent* owner) -> std::unique_ptr<IReportDesignerForm> { return std::make_unique<TReportDesignerForm>(owner); });
  std::vector<std::string> shown;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    shown.push_back(r.text.Cp1252());
    return gui::IDOK;
  });
  ExecuteReportWindow(window_.get());
  // The test holds the pipe open itself, so that a reader that opened it to
  // read would end this test with a wrong message instead of a hang.
  int holder = -1;
  struct Row {
    const char* report;
    std::function<void(const std::string&)> swap;  // after the list was made
    std::string reason;  // the reader's, behind its "Datei <file> kann nicht gelesen werden. "
  };
  const Row rows[] = {
      {"Ordner.2Tl", [](const std::string& path) { std::filesystem::create_directories(path); },
       "Der Pfad bezeichnet einen Ordner, keine Datei."},
      {"Pipe.2Tl",
       [&holder](const std::string& path) {
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         holder = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(holder, 0);
       },
       "Der Pfad bezeichnet eine Pipe, keine gew\xF6hnliche Datei."},
      {"Geraet.2Tl", [](const std::string& path) { std::filesystem::create_symlink("/dev/null", path); },
       "Der Pfad bezeichnet ein Ger\xE4t, keine gew\xF6hnliche Datei."},
  };
  for (const Row& r : rows) {
    WriteListReport(r.report);
    window_->ListReports();
    std::filesystem::remove(data_ + r.report);
    r.swap(data_ + r.report);
    // The list names files by their bare names in the data folder.
    const std::string cause = "Datei " + std::string(r.report) + " kann nicht gelesen werden. " + r.reason;
    // Editing last: the list is made anew after the designer, without it.
    for (const char* button : {"btnPrint", "btnPreview", "btnEdit"}) {
      SCOPED_TRACE(std::string(r.report) + " " + button);
      const auto found = window_->RepAuswahl()->findItems(QString::fromLatin1(r.report), Qt::MatchExactly);
      ASSERT_EQ(found.size(), 1);
      window_->RepAuswahl()->setCurrentItem(found[0]);
      shown.clear();
      CloseModalsDuring([&] { window_->findChild<QPushButton*>(QString::fromLatin1(button))->click(); });
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_NE(shown[0].find(cause), std::string::npos) << shown[0];
      EXPECT_EQ(shown[0].find("nicht gefunden"), std::string::npos) << shown[0];
    }
  }
  if (holder >= 0) ::close(holder);
  WriteListReport("Weg.2Tl");
  window_->ListReports();
  std::filesystem::remove(data_ + "Weg.2Tl");
  const auto gone = window_->RepAuswahl()->findItems(QStringLiteral("Weg.2Tl"), Qt::MatchExactly);
  ASSERT_EQ(gone.size(), 1);
  window_->RepAuswahl()->setCurrentItem(gone[0]);
  shown.clear();
  window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
  EXPECT_EQ(shown, std::vector<std::string>{"Reportdatei Weg.2Tl nicht gefunden!"});
  SetReportDesignerFormFactory(old);
}

// One cause, one wording, in German where the words are our own: an empty
// report file reads the same in the report window and in the designer, and
// a report over a table the data folder does not hold says so instead of
// the database's bare refusal. ("Error loading report." is the designer's
// own text for a definition it cannot load.)
TEST_F(ReportWindowTest, EachCauseReadsTheSameInTheWindowAndInTheDesigner) {
  InstallDesignerUi();  // as the program does: messages are message boxes
  auto old = SetReportDesignerFormFactory(
      [](TComponent* owner) -> std::unique_ptr<IReportDesignerForm> { return std::make_unique<TReportDesignerForm>(owner); });
  std::vector<std::string> shown;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    shown.push_back(r.text.Cp1252());
    return gui::IDOK;
  });
  // A report over the table Fehlt, whose file is gone afterwards.
  std::ofstream(data_ + "Fehlt.tlk", std::ios::binary) << kPhoneLog;
  ExecuteReportWindow(window_.get());
  std::ofstream(data_ + "Fehlt.2Tl", std::ios::binary)
      << plugintest::ListReportDefinition(window_->DBReport(), false, "Fehlliste", {}, "Fehlt");
  window_->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
  std::filesystem::remove(data_ + "Fehlt.tlk");
  std::ofstream(data_ + "Leer.2Tl", std::ios::binary).flush();
  ExecuteReportWindow(window_.get());
  ASSERT_EQ(ListTexts(*window_->RepAuswahl()), (std::vector<std::string>{"-NEU-", "Fehlt.2Tl", "Leer.2Tl"}));

  const std::string empty = "Datei ist leer";
  const std::string missing = "Report Fehlt.2Tl:\n\nFehler beim \xD6" "ffnen der Tabelle Fehlt\nDatenmenge: Fehlt\n"
                              "Die Tabelle Fehlt gibt es in der Berichtsdatenbank nicht: im Datenordner " + data_ +
                              " liegt keine Datei Fehlt.tlk. Bitte w\xE4" "hlen Sie im Designer eine vorhandene Tabelle.";
  struct Row {
    const char* report;
    const char* button;
    std::string text;
  };
  const Row rows[] = {
      {"Leer.2Tl", "btnPrint", "Reportdatei fehlerhaft! Leer.2Tl: " + empty},
      {"Leer.2Tl", "btnPreview", "Reportdatei fehlerhaft! Leer.2Tl: " + empty},
      {"Leer.2Tl", "btnEdit", "Error loading report. Leer.2Tl: " + empty},
      {"Fehlt.2Tl", "btnPrint", missing},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.report) + " " + r.button);
    const auto found = window_->RepAuswahl()->findItems(QString::fromLatin1(r.report), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    window_->RepAuswahl()->setCurrentItem(found[0]);
    shown.clear();
    CloseModalsDuring([&] { window_->findChild<QPushButton*>(QString::fromLatin1(r.button))->click(); });
    EXPECT_EQ(shown, std::vector<std::string>{r.text});
  }
  SetReportDesignerFormFactory(old);
}

// An empty table file does not stop the report database: the call
// succeeds with every other table copied, and a warning names the file once
// the call has been answered.
TEST_F(ReportWindowTest, AnEmptyTableFileIsNamedInAWarningAndTheRestIsCopied) {
  std::vector<gui::MessageBoxRequest> shown;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    shown.push_back(r);
    return gui::IDOK;
  });
  const std::string empty = data_ + "Leer.tlk";
  std::ofstream(empty, std::ios::binary).flush();
  EXPECT_NO_THROW(ExecuteReportWindow(window_.get()));
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(window_->RebuildPending());
  ASSERT_TRUE(window_->DBReport().Connected());
  EXPECT_EQ(PhoneLogRows(), 2);
  EXPECT_TRUE(shown.empty());
  QCoreApplication::processEvents();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text.Cp1252(), empty + ": die Datei ist leer und hat keinen Tabellenkopf; sie wird nicht in die "
                                   "Berichtsdatenbank \xFC" "bernommen");
  EXPECT_EQ(shown[0].caption, "Warnung");
  EXPECT_EQ(shown[0].flags, static_cast<unsigned>(gui::MB_OK | gui::MB_ICONWARNING));
}

// The warning about left-out tables names each file exactly as the folder
// lists it, in a data folder whose name the stored code page cannot spell:
// names that are no table names, an empty table, a damaged one and one
// another program holds.
TEST_F(ReportWindowTest, LeftOutTablesAreNamedAsTheFolderListsThem) {
  const std::string data = program_ + "Berichte \xE5\xA0\xB1\xE5\x91\x8A \xC5\x81\xC3\xB3" "d\xC5\xBA/DATA/";
  std::filesystem::create_directories(data);
  std::ofstream(data + "PhoneLog.tlk", std::ios::binary) << kPhoneLog;
  const std::string lodz = "\xC5\x81\xC3\xB3" "d\xC5\xBA.tlk", report = "\xE5\xA0\xB1\xE5\x91\x8A.tlk";
  for (const std::string& name : {lodz, report}) std::ofstream(data + name, std::ios::binary) << kPhoneLog;
  std::string damaged = kPhoneLog;
  damaged.erase(damaged.find("~\r\n"), 3);
  std::ofstream(data + "Kaputt.tlk", std::ios::binary) << damaged;
  std::ofstream(data + "Leer.tlk", std::ios::binary).flush();
  std::ofstream(data + "Gesperrt.tlk", std::ios::binary) << kPhoneLog;
  std::vector<gui::MessageBoxRequest> shown;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    shown.push_back(r);
    return gui::IDOK;
  });
  TfPrintTelvanto window(data);
  window.Importer().SetLockRetry(std::chrono::milliseconds(100));
  {
    plugintest::THolder holder(data + "Gesperrt.tlk", true);
    EXPECT_NO_THROW(ExecuteReportWindow(&window));
  }
  QCoreApplication::processEvents();
  ASSERT_EQ(shown.size(), 1u);
  const std::string leftOut = " Die Tabelle wird nicht in die Berichtsdatenbank \xC3\xBC" "bernommen; Berichte \xC3\xBC"
                              "ber sie gehen erst wieder, wenn der Fehler behoben ist.";
  const std::string noName = ": der Dateiname ist als Tabellenname der Berichtsdatenbank nicht erlaubt (nur Buchstaben "
                             "ohne Umlaute, Ziffern und \"_\", am Anfang keine Ziffer); benennen Sie die Datei um." +
                             leftOut;
  // One paragraph per file, in the order of the files.
  const std::string expected =
      "Datei " + data + "Gesperrt.tlk kann nicht ge\xC3\xB6" "ffnet werden. " +
      text::Cp1252ToUtf8(platform::SystemErrorReason(EAGAIN)) + leftOut + "\n\n" +
      data + "Kaputt.tlk: Tabellenkopf ohne Abschlusszeile \"~\"." + leftOut + "\n\n" +
      data + "Leer.tlk: die Datei ist leer und hat keinen Tabellenkopf; sie wird nicht in die Berichtsdatenbank "
             "\xC3\xBC" "bernommen\n\n" +
      data + lodz + noName + "\n\n" + data + report + noName;
  EXPECT_EQ(shown[0].ShownText().toStdString(), expected);
  EXPECT_EQ(shown[0].flags, static_cast<unsigned>(gui::MB_OK | gui::MB_ICONWARNING));
  QDir::setCurrent(oldFolder_);
}

TEST_F(ReportWindowTest, DruckenPrintsTheStoredReportToThePdfPrinter) {
  ExecuteReportWindow(window_.get());
  WriteListReport("Anrufliste.2Tl");
  window_->ListReports();
  ASSERT_EQ(window_->RepAuswahl()->currentItem()->text(0).toStdString(), "Anrufliste.2Tl");
  const char* pdfDir = std::getenv("TELVANTO_PDF_DIR");
  ASSERT_NE(pdfDir, nullptr);
  const std::string pdf = std::string(pdfDir) + "/Anrufliste.pdf";
  std::filesystem::remove(pdf);
  std::filesystem::remove(std::filesystem::path(pdf).replace_extension(".json"));  // else the next name is taken
  // "&Drucken": Alt+D on the active window prints.
  auto* print = window_->findChild<QPushButton*>(QStringLiteral("btnPrint"));
  EXPECT_EQ(print->shortcut(), QKeySequence(Qt::ALT | Qt::Key_D));
  QApplication::setActiveWindow(window_.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QTest::keyClick(window_.get(), Qt::Key_D, Qt::AltModifier);
  // The button shows itself pressed for a moment, then clicks.
  EXPECT_TRUE(print->isDown());
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(pdf) && !window_->Busy(); }, 20000));
  const std::string text = PdfText(pdf);
  ASSERT_FALSE(text.empty()) << "no PDF " << pdf;
  for (const char* part : {"Anrufliste", "<>", "Anrufer", "MSN", "Ziel", "Beginn", "Dauer", "0891234567", "4711",
                           "030998877", "13.12.2026 09:15:30", "75", "0401112223", "0221445566", "312"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_FALSE(window_->Busy());
  // Fertig (Alt+F) after printing hides the window and lets go of the database.
  EXPECT_EQ(window_->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F));
  ASSERT_TRUE(window_->isVisible());
  QApplication::setActiveWindow(window_.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QTest::keyClick(window_.get(), Qt::Key_F, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }, 5000));
  EXPECT_FALSE(window_->DBReport().Connected());
  std::system(("pdftoppm -png -r 60 -f 1 -l 1 '" + pdf + "' '" + pdf + "'").c_str());
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
    std::filesystem::copy_file(pdf + "-1.png", std::string(keep) + "/report_page1.png",
                               std::filesystem::copy_options::overwrite_existing);
}

// "Drucken" names the PDF after the report, its title or else its file
// name, never over an earlier one, and the status line under the list shows
// the full path of the file just written.
TEST_F(ReportWindowTest, DruckenNamesThePdfAfterTheReportAndShowsWhereItWent) {
  ExecuteReportWindow(window_.get());
  WriteListReport("Anrufliste.2Tl");
  WriteListReport("Monatsliste 12.2Tl", "");
  WriteListReport("Ohne Titel.2Tl", "Kosten 1/2026");
  window_->ListReports();
  const std::string folder = std::string(std::getenv("TELVANTO_PDF_DIR")) + "/";
  EXPECT_TRUE(window_->StatusText().isEmpty());
  struct Row { const char* report; const char* pdf; };
  const Row rows[] = {{"Monatsliste 12.2Tl", "Monatsliste 12"}, {"Anrufliste.2Tl", "Anrufliste"},
                      {"Ohne Titel.2Tl", "Kosten 1_2026"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.report);
    const auto found = window_->RepAuswahl()->findItems(QString::fromLatin1(r.report), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    window_->RepAuswahl()->setCurrentItem(found[0]);
    const std::string base = folder + r.pdf;
    for (const std::string& f : {base + ".pdf", base + ".json", base + " (2).pdf", base + " (2).json"})
      std::filesystem::remove(f);
    for (const std::string& expected : {base + ".pdf", base + " (2).pdf"}) {
      window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
      ASSERT_TRUE(std::filesystem::exists(expected)) << expected;
      EXPECT_EQ(window_->StatusText().toStdString(), "Als PDF gespeichert: " + expected);
      EXPECT_NE(PdfText(expected).find("0891234567"), std::string::npos);
    }
    // The first print is still there beside the second.
    EXPECT_TRUE(std::filesystem::exists(base + ".pdf"));
  }
  auto* status = window_->findChild<QLabel*>(QStringLiteral("StatusLine"));
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->isVisible());
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
    window_->grab().save(text::Utf8ToQString(keep) + "/report_window_printed.png");
}

TEST_F(ReportWindowTest, DoubleClickPreviewsAndSetupRunsThePrinterSetup) {
  ExecuteReportWindow(window_.get());
  WriteListReport("Anrufliste.2Tl");
  window_->ListReports();
  QImage previewShot;
  bool busyDuringPreview = false;
  QTreeWidgetItem* item = window_->RepAuswahl()->currentItem();
  CloseModalsDuring([&] { Q_EMIT window_->RepAuswahl()->itemDoubleClicked(item, 0); },
                    [&](QWidget& modal) {
                      busyDuringPreview = window_->Busy();
                      previewShot = modal.grab().toImage();
                    },
                    200);
  EXPECT_TRUE(busyDuringPreview);
  EXPECT_FALSE(window_->Busy());
  ASSERT_FALSE(previewShot.isNull());
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR")) previewShot.save(text::Utf8ToQString(keep) + "/preview.png");

  // A rebuild asked for while the preview runs does not happen.
  EXPECT_FALSE(window_->ReportDesigner().UsePrinterSettings);
  CloseModalsDuring([&] { window_->findChild<QPushButton*>(QStringLiteral("btnSetup"))->click(); }, {}, 50);
  // Cancelled or not, the window's printer settings are used from now on.
  EXPECT_TRUE(window_->ReportDesigner().UsePrinterSettings);
}

TEST_F(ReportWindowTest, NewReportsOpenTheDesignerWithTheWizardAndTheListFollows) {
  std::vector<std::string> log;
  auto old = SetReportDesignerFormFactory([&](TComponent*) {
    return std::make_unique<TNotingDesignerForm>(log, data_ + "Neu.2Tl");
  });
  ExecuteReportWindow(window_.get());
  ASSERT_EQ(ListTexts(*window_->RepAuswahl()), std::vector<std::string>{"-NEU-"});
  // "-NEU-" with Vorschau: the designer on a new report, in the wizard.
  window_->findChild<QPushButton*>(QStringLiteral("btnPreview"))->click();
  EXPECT_EQ(log, (std::vector<std::string>{"settings .2Tl Report|*.2Tl", "wizard", "shown"}));
  // What the designer saved is listed afterwards, and selected.
  EXPECT_EQ(ListTexts(*window_->RepAuswahl()), (std::vector<std::string>{"-NEU-", "Neu.2Tl"}));
  EXPECT_EQ(window_->RepAuswahl()->currentItem()->text(0).toStdString(), "Neu.2Tl");
  // Bearbeiten on a report opens the designer on that file (this one is
  // no definition: the designer says so), not the wizard.
  log.clear();
  gui::ScopedMessageBoxHook hook([](const gui::MessageBoxRequest&) { return gui::IDOK; });
  window_->findChild<QPushButton*>(QStringLiteral("btnEdit"))->click();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "settings .2Tl Report|*.2Tl");
  EXPECT_EQ(std::find(log.begin(), log.end(), "wizard"), log.end());
  SetReportDesignerFormFactory(old);
}

// A damaged report chosen for Bearbeiten: the message names the file and
// what is wrong with it, and the list keeps the report chosen (not the last
// one, where a refresh alone would put the selection).
// The designer (as a preview or the printer setup) holds the window as a
// print does: "Drucken" asked for meanwhile starts nothing, and a hide lets
// go of the report database only once the designer is closed.
TEST_F(ReportWindowTest, WhileTheDesignerRunsNoPrintStartsAndAHideWaitsForIt) {
  ExecuteReportWindow(window_.get());
  WriteListReport("Anrufliste.2Tl");
  window_->ListReports();
  const std::string pdf = std::string(std::getenv("TELVANTO_PDF_DIR")) + "/Anrufliste.pdf";
  std::filesystem::remove(pdf);
  std::vector<std::string> log;
  struct Seen {
    bool busy = false, printed = false, connectedWhenHidden = false;
  } seen;
  auto old = SetReportDesignerFormFactory([&](TComponent*) {
    auto form = std::make_unique<TNotingDesignerForm>(log, "");
    form->WhileShown = [&] {
      seen.busy = window_->Busy();
      // What Alt+D would do, were the window not under the designer.
      window_->RepAuswahl()->setCurrentItem(window_->RepAuswahl()->topLevelItem(1));
      window_->PrintClick();
      seen.printed = std::filesystem::exists(pdf) || window_->Printing();
      window_->hide();
      seen.connectedWhenHidden = window_->DBReport().Connected();
    };
    return form;
  });
  window_->RepAuswahl()->setCurrentItem(window_->RepAuswahl()->topLevelItem(0));
  window_->EditClick();
  SetReportDesignerFormFactory(old);
  EXPECT_NE(std::find(log.begin(), log.end(), "shown"), log.end());
  EXPECT_TRUE(seen.busy);
  EXPECT_FALSE(seen.printed);
  EXPECT_FALSE(std::filesystem::exists(pdf));
  EXPECT_TRUE(window_->StatusText().isEmpty()) << window_->StatusText().toStdString();
  EXPECT_TRUE(seen.connectedWhenHidden);
  EXPECT_FALSE(window_->Busy());
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(window_->DBReport().Connected());
}

TEST_F(ReportWindowTest, ADamagedReportIsNamedAndStaysSelected) {
  InstallDesignerUi();  // as the program does: messages are message boxes
  auto old = SetReportDesignerFormFactory(
      [](TComponent* owner) -> std::unique_ptr<IReportDesignerForm> { return std::make_unique<TReportDesignerForm>(owner); });
  std::vector<std::string> texts;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    texts.push_back(r.text.Cp1252());
    return gui::IDOK;
  });
  std::ofstream(data_ + "A.2Tl", std::ios::binary) << "object Broken: TBRDHeader\r\n  Version = \r\nend\r\n";
  std::ofstream(data_ + "B.2Tl", std::ios::binary) << "never opened";
  ExecuteReportWindow(window_.get());
  QTreeWidget* list = window_->RepAuswahl();
  ASSERT_EQ(ListTexts(*list), (std::vector<std::string>{"-NEU-", "A.2Tl", "B.2Tl"}));
  list->setCurrentItem(list->topLevelItem(1));
  window_->findChild<QPushButton*>(QStringLiteral("btnEdit"))->click();
  SetReportDesignerFormFactory(old);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].starts_with("Reportdatei fehlerhaft! A.2Tl: ")) << texts[0];
  EXPECT_GT(texts[0].size(), std::string("Reportdatei fehlerhaft! A.2Tl: ").size()) << texts[0];
  ASSERT_NE(list->currentItem(), nullptr);
  EXPECT_EQ(list->currentItem()->text(0).toStdString(), "A.2Tl");
}

// The names of a folder's entries as the system holds them (bytes).
std::set<std::string> EntryNames(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().native());
  return names;
}

// Drucken and Vorschau on the report selected in the window, both refused:
// no preview shows, no PDF is made, the window is idle again. The boxes the
// hook recorded meanwhile (into shown) are errors that begin with head.
void ExpectPrintAndPreviewRefused(TfPrintTelvanto& window, const std::vector<gui::MessageBoxRequest>& shown,
                                  const std::string& head) {
  const std::string pdfDir = std::getenv("TELVANTO_PDF_DIR");
  const std::set<std::string> before = EntryNames(pdfDir);
  window.findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
  bool previewed = false;
  CloseModalsDuring([&] { window.findChild<QPushButton*>(QStringLiteral("btnPreview"))->click(); },
                    [&](QWidget&) { previewed = true; });
  EXPECT_FALSE(previewed);
  EXPECT_EQ(EntryNames(pdfDir), before);
  EXPECT_FALSE(window.Busy());
  ASSERT_EQ(shown.size(), 2u);
  for (const gui::MessageBoxRequest& r : shown) {
    EXPECT_EQ(r.flags & 0xF0, unsigned(gui::MB_ICONERROR));
    ASSERT_TRUE(r.text.Utf8().starts_with(head)) << r.text.Utf8();
  }
}

// With TELVANTO_SHOT_DIR set: the box Drucken brings up, as the user meets
// it (the real dialog, no hook), grabbed into that folder under name.
void GrabPrintBox(TfPrintTelvanto& window, const char* name) {
  const char* keep = std::getenv("TELVANTO_SHOT_DIR");
  if (!keep) return;
  auto old = gui::SetMessageBoxHook(nullptr);
  CloseModalsDuring([&] { window.findChild<QPushButton*>(QStringLiteral("btnPrint"))->click(); },
                    [&](QWidget& modal) { modal.grab().save(text::Utf8ToQString(keep) + "/" + name); });
  gui::SetMessageBoxHook(std::move(old));
}

// A report file whose margins lie below 0 (no dialog writes them; a hand
// or another program may): "Drucken" prints it as with margins of 0, every
// word where that report has it and none cut off at the paper's edge, and
// the word the window shows first names them in the report settings' words.
TEST_F(ReportWindowTest, DruckenPrintsMarginsBelowZeroFromTheFileAsZero) {
  InstallDesignerUi();  // as the program does: messages are message boxes
  std::vector<std::string> shown;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    shown.push_back(text::QStringToUtf8(r.ShownText()));
    return gui::IDOK;
  });
  ExecuteReportWindow(window_.get());
  const std::string definition = plugintest::ListReportDefinition(window_->DBReport(), false);
  const std::string pdf = std::string(std::getenv("TELVANTO_PDF_DIR")) + "/Anrufliste.pdf";
  // Prints the definition with its left and top margin (0.1 mm) as given.
  const auto print = [&](const char* left, const char* top) {
    std::string text = definition;
    // The page's order: bottom, length, top, width, left, right, column space.
    designertest::SetStoredValue(text, "Page.", 4, left);
    designertest::SetStoredValue(text, "Page.", 2, top);
    std::ofstream(data_ + "Anrufliste.2Tl", std::ios::binary | std::ios::trunc) << text;
    window_->ListReports();
    EXPECT_EQ(window_->RepAuswahl()->currentItem()->text(0).toStdString(), "Anrufliste.2Tl");
    std::filesystem::remove(pdf);
    std::filesystem::remove(std::filesystem::path(pdf).replace_extension(".json"));
    window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
    EXPECT_TRUE(std::filesystem::exists(pdf));
    return pdftools::PdfWords(pdf);
  };
  const std::vector<pdftools::Word> atZero = print("0", "0");
  ASSERT_TRUE(shown.empty()) << shown[0];
  const std::vector<pdftools::Word> below = print("-16", "-5");
  ASSERT_EQ(below.size(), atZero.size());
  for (std::size_t i = 0; i < below.size(); ++i) {
    SCOPED_TRACE(below[i].text.toStdString());
    EXPECT_EQ(below[i].text, atZero[i].text);
    EXPECT_NEAR(below[i].xMin, atZero[i].xMin, 0.01);
    EXPECT_NEAR(below[i].yMin, atZero[i].yMin, 0.01);
  }
  for (const char* whole : {"Anrufliste", "0891234567"})
    EXPECT_TRUE(std::any_of(below.begin(), below.end(), [&](const pdftools::Word& w) { return w.text == whole; }))
        << whole;
  ASSERT_EQ(shown.size(), 1u);
  for (const char* part : {"Report Anrufliste.2Tl: Diese Ma\u00DFe passen nicht zu seinem Papier:",
                           "\nReporteinstellungen, Seitenr\u00E4nder: Oben -0,5 mm ist negativ; gedruckt wird Oben als 0 mm\n",
                           "\nReporteinstellungen, Seitenr\u00E4nder: Links -1,6 mm ist negativ; gedruckt wird Links als 0 mm\n",
                           "\n\nDer Report wird so gedruckt."})
    EXPECT_NE(shown[0].find(part), std::string::npos) << part << " in " << shown[0];
  GrabPrintBox(*window_, "report_window_margin_word.png");
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
    std::filesystem::copy_file(pdf, std::string(keep) + "/report_window_margin.pdf",
                               std::filesystem::copy_options::overwrite_existing);
}

// Report files copied into DATA under names beyond ASCII, beyond cp1252,
// and one whose name is no UTF-8 at all (cp1252 bytes, as an old copy
// leaves them): each is listed under its own name, the item keeps the
// name's bytes, and it prints to a PDF named after it, previews, and opens
// in the designer, which saves it under the same name.
TEST_F(ReportWindowTest, ReportFilesNamedBeyondAsciiAreListedPrintedPreviewedAndEdited) {
  InstallDesignerUi();  // as the program does: messages are message boxes
  std::vector<std::string> told;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    told.push_back(r.text.Cp1252());
    return gui::IDOK;
  });
  ExecuteReportWindow(window_.get());
  struct Case {
    const char* file;   // bytes of the name in DATA
    const char* shown;  // UTF-8: the list's text
    const char* pdf;    // UTF-8: the PDF's name
  };
  const Case cases[] = {
      {"\xC3\x9C" "bersicht.2Tl", "\xC3\x9C" "bersicht.2Tl", "\xC3\x9C" "bersicht.pdf"},  // Übersicht
      {"\xC5\x81\xC3\xB3\x64\xC5\xBA.2Tl", "\xC5\x81\xC3\xB3\x64\xC5\xBA.2Tl",
       "\xC5\x81\xC3\xB3\x64\xC5\xBA.pdf"},                                              // Łódź
      {"\xE5\xA0\xB1\xE5\x91\x8A.2Tl", "\xE5\xA0\xB1\xE5\x91\x8A.2Tl", "\xE5\xA0\xB1\xE5\x91\x8A.pdf"},  // 報告
      {"Alt\xE9.2Tl", "Alt\xEF\xBF\xBD.2Tl", "Alt\xC3\xA9.pdf"},  // no UTF-8: shown with U+FFFD, named from cp1252
  };
  WriteListReport("Vorlage.txt", "");  // no title: the PDF takes the file's name
  for (const Case& c : cases) std::filesystem::copy_file(data_ + "Vorlage.txt", data_ + c.file);
  window_->ListReports();
  QTreeWidget* list = window_->RepAuswahl();
  ASSERT_EQ(list->topLevelItemCount(), 1 + static_cast<int>(std::size(cases)));
  const std::string pdfDir = std::string(std::getenv("TELVANTO_PDF_DIR")) + "/";
  const std::set<std::string> before = EntryNames(data_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    QTreeWidgetItem* item = nullptr;
    for (int i = 1; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0) == QString::fromUtf8(c.shown)) item = list->topLevelItem(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->data(0, Qt::UserRole).toByteArray().toStdString(), c.file);
    list->setCurrentItem(item);

    // Drucken: the PDF under the file's name; the status line names it.
    const std::string pdf = pdfDir + c.pdf;
    std::filesystem::remove(pdf);
    std::filesystem::remove(std::filesystem::path(pdf).replace_extension(".json"));
    told.clear();
    window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
    EXPECT_TRUE(told.empty()) << told.front();
    EXPECT_EQ(EntryNames(pdfDir).count(c.pdf), 1u);
    EXPECT_EQ(window_->StatusText(), QString::fromUtf8("Als PDF gespeichert: " + pdf));
    EXPECT_NE(PdfText(pdf).find("0891234567"), std::string::npos);

    // Vorschau: the preview comes up.
    bool previewed = false;
    CloseModalsDuring([&] { Q_EMIT list->itemDoubleClicked(list->currentItem(), 0); },
                      [&](QWidget&) { previewed = true; });
    EXPECT_TRUE(previewed);
    EXPECT_TRUE(told.empty()) << told.front();
  }

  // Bearbeiten: the designer opens the file, captioned with its name, and
  // "Speichern" writes it under the same name.
  auto old = SetReportDesignerFormFactory(
      [](TComponent* owner) -> std::unique_ptr<IReportDesignerForm> { return std::make_unique<TReportDesignerForm>(owner); });
  for (int k = 0; k < 2; ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.shown);
    for (int i = 1; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0) == QString::fromUtf8(c.shown)) list->setCurrentItem(list->topLevelItem(i));
    std::filesystem::remove(data_ + c.file);
    WriteListReport(c.file, "");
    const auto written = std::filesystem::last_write_time(data_ + c.file);
    std::vector<std::string> seen;
    QImage designerShot;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      auto* designer = dynamic_cast<TReportDesignerForm*>(QApplication::activeModalWidget());
      if (!designer) return;
      closer.stop();
      seen.push_back(designer->windowTitle().toStdString());
      seen.push_back(std::to_string(designer->BandReport()->ControlCount() > 0));
      designerShot = designer->grab().toImage();
      designer->BRepDesigner1()->MarkModified(true);
      designer->SaveCurrentReport();
      designer->close();
    });
    closer.start(100);
    window_->findChild<QPushButton*>(QStringLiteral("btnEdit"))->click();
    closer.stop();
    EXPECT_EQ(seen, (std::vector<std::string>{c.shown, "1"}));
    EXPECT_TRUE(told.empty()) << told.front();
    EXPECT_NE(std::filesystem::last_write_time(data_ + c.file), written);
    if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"); keep && !designerShot.isNull())
      designerShot.save(text::Utf8ToQString(keep) + "/designer_names_" + QString::number(k) + ".png");
  }
  SetReportDesignerFormFactory(old);
  // Saved where they were: no file under another (mangled) name.
  std::set<std::string> after = EntryNames(data_);
  after.erase("BRDESIGN.INI");
  for (const std::string& name : before) {
    if (name.ends_with(".2Tl")) {
      EXPECT_EQ(after.count(name), 1u) << name;
    }
  }
  int reports = 0;
  for (const std::string& name : after) reports += name.ends_with(".2Tl");
  EXPECT_EQ(reports, static_cast<int>(std::size(cases)));

  // What the user sees.
  window_->ListReports();
  window_->resize(360, 260);
  const QImage shot = window_->grab().toImage();
  ASSERT_TRUE(shot.save(QString::fromStdString(program_ + "report_window_names.png")));
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR")) shot.save(text::Utf8ToQString(keep) + "/report_window_names.png");
}

// With two earlier prints of a report in the PDF folder, "Drucken" under a
// file-size limit fails, and the box names the file the print would have
// been, as the folder would list it ("<name> (3).pdf"), not the earlier,
// whole file, whatever characters the name holds; the folder keeps what
// it had.
TEST_F(ReportWindowTest, AFailedPrintNamesTheFileItWouldHaveWrittenByItsNameOnTheDisk) {
  // As the program with a screen: a command's error is a message box.
  testsupport::ErrorBoxes boxes;
  ExecuteReportWindow(window_.get());
  WriteListReport("Vorlage.txt", "");  // no title: the PDF takes the file's name
  const char* names[] = {"Anrufliste", "B\xC3\xBCroliste", "\xC5\x81\xC3\xB3" "d\xC5\xBA"};  // Büroliste, Łódź
  for (const std::string name : names) std::filesystem::copy_file(data_ + "Vorlage.txt", data_ + name + ".2Tl");
  window_->ListReports();
  const std::string pdfDir = std::string(std::getenv("TELVANTO_PDF_DIR")) + "/";
  for (const std::string name : names) {
    SCOPED_TRACE(name);
    const auto found = window_->RepAuswahl()->findItems(text::Utf8ToQString(name + ".2Tl"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    window_->RepAuswahl()->setCurrentItem(found[0]);
    for (const std::string n : {"", " (2)", " (3)"})
      for (const char* ext : {".pdf", ".json"}) std::filesystem::remove(pdfDir + name + n + ext);
    for (const std::string n : {"", " (2)"}) std::ofstream(pdfDir + name + n + ".pdf") << "%PDF an earlier print";
    const std::set<std::string> before = EntryNames(pdfDir);
    boxes.Told.clear();
    {
      const testsupport::FileSizeLimit limit(3000);
      window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
    }
    ASSERT_EQ(boxes.Told.size(), 1u);
    const std::string shown = text::QStringToUtf8(boxes.Told[0].ShownText());
    const std::string head = "PDF-Datei ", tail = " kann nicht erstellt werden. ";
    ASSERT_EQ(shown.rfind(head, 0), 0u) << shown;
    const std::size_t end = shown.find(tail);
    ASSERT_NE(end, std::string::npos) << shown;
    const std::string file = shown.substr(head.size(), end - head.size());
    EXPECT_EQ(platform::ExtractFilePath(file), pdfDir);
    EXPECT_EQ(EntryNames(pdfDir), before);
    EXPECT_EQ(before.count(platform::ExtractFileName(file)), 0u) << file;
    EXPECT_EQ(platform::ExtractFileName(file), name + " (3).pdf");
  }
}

// "Vorschau" of a report whose pages the temporary folder cannot take: the
// preview says so once, in a box over it while it is open, naming the
// folder and what the write said; its count says the report was cut off,
// and the report window says nothing more once the preview has closed.
TEST_F(ReportWindowTest, APreviewThatCannotStoreItsPagesSaysSoOnceWhileItIsOpen) {
  InstallDesignerUi();  // as the program does: messages are message boxes
  struct Told {
    std::string text;
    bool previewOpen;
  };
  std::vector<Told> told;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    TBRStandardPreview* preview = TBRStandardPreviewInterface::LastWindow();
    told.push_back({text::QStringToUtf8(r.ShownText()), preview && preview->isVisible()});
    return gui::IDOK;
  });
  // A long phone log: the preview's pages outgrow its memory and go to a
  // temporary file.
  {
    std::ofstream log(data_ + "PhoneLog.tlk", std::ios::binary | std::ios::app);
    for (int i = 0; i < 8000; ++i)
      log << "0891" << 100000 + i << ",2026-12-14 09:15:30,2026-12-14 09:16:45,0,4711,030998877,"
          << "2026-12-14 09:15:40,2026-12-14 09:16:45,0,75,65,1,Anna,0,0.02,60,0.02,60\r\n";
  }
  ExecuteReportWindow(window_.get());
  std::ofstream(data_ + "Langliste.2Tl", std::ios::binary) << plugintest::ListReportDefinition(window_->DBReport(), false);
  window_->ListReports();
  const auto found = window_->RepAuswahl()->findItems(QStringLiteral("Langliste.2Tl"), Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  window_->RepAuswahl()->setCurrentItem(found[0]);
  // Previews the report; what the preview showed once the run was over.
  struct Shown {
    QString pages;
    int count = 0;
    std::int64_t stored = 0;  // bytes in the page store
  };
  const auto preview = [&](std::optional<rlim_t> room) {
    Shown shown;
    QTimer closer;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&closer, &QTimer::timeout, [&] {
      TBRStandardPreview* w = TBRStandardPreviewInterface::LastWindow();
      TDesignBandReport* report = window_->ReportDesigner().Report();
      // A run that never ends would hold the test: its preview is closed.
      const bool hung = clock.elapsed() > 20000;
      if (!hung && (!w || !w->isVisible() || !w->Printer() ||
                    w->Printer()->State() != TBRPrinterState::PrinterFinished || !report || !report->Idle()))
        return;
      closer.stop();
      if (hung) ADD_FAILURE() << "the preview's run did not end";
      if (!w || !w->Printer()) return;
      // What the run posted before it ended reaches the window first.
      QCoreApplication::sendPostedEvents();
      shown = {w->StatusPanel(1)->text(), w->Printer()->PageCount(), w->Printer()->PageList().Stream()->Size()};
      w->close();
    });
    closer.start(20);
    std::optional<testsupport::FileSizeLimit> limit;
    if (room) limit.emplace(*room);
    window_->findChild<QPushButton*>(QStringLiteral("btnPreview"))->click();
    return shown;
  };
  const Shown whole = preview(std::nullopt);
  ASSERT_TRUE(told.empty()) << told.front().text;
  // Past the memory the page store keeps (250000 bytes) before it uses a file.
  ASSERT_GT(whole.stored, 3 * 250000) << "the fixture needs more pages";
  const Shown cut = preview(static_cast<rlim_t>(whole.stored / 2));
  EXPECT_GT(cut.count, 0);
  EXPECT_LT(cut.count, whole.count);
  EXPECT_EQ(cut.pages, QString::fromUtf8("Page 1 of %1 (unvollst\u00E4ndig)").arg(cut.count));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].previewOpen);
  const std::string folder = platform::TempFolder();
  EXPECT_EQ(told[0].text.rfind("Die Seiten des Reports k\u00F6nnen im tempor\u00E4ren Ordner " + folder +
                                   " nicht gespeichert werden.\nStream-Schreibfehler: " + folder + "BRP",
                               0),
            0u)
      << told[0].text;
  EXPECT_NE(told[0].text.find(text::Cp1252ToUtf8(platform::SystemErrorReason(EFBIG))), std::string::npos)
      << told[0].text;
  EXPECT_NE(told[0].text.find("Der Report ist nach Seite " + std::to_string(cut.count) + " abgebrochen"),
            std::string::npos)
      << told[0].text;
  EXPECT_TRUE(window_->isVisible());
}

// The designer's own window: "-NEU-" with Vorschau opens it on a new report
// and its first activation starts the report wizard.
TEST_F(ReportWindowTest, NewReportOpensTheDesignerWindowWithItsWizard) {
  auto old = SetReportDesignerFormFactory(
      [](TComponent* owner) -> std::unique_ptr<IReportDesignerForm> { return std::make_unique<TReportDesignerForm>(owner); });
  gui::ScopedMessageBoxHook hook([](const gui::MessageBoxRequest&) { return gui::IDNO; });
  int wizards = 0;
  auto oldWizard = DesignerDialogs().NewReportWithWizard;
  DesignerDialogs().NewReportWithWizard = [&](TBRepDesigner&) {
    ++wizards;
    return false;
  };
  ExecuteReportWindow(window_.get());
  std::vector<std::string> seen;
  QImage designerShot;
  // The designer is closed once its wizard ran (a slow start may bring this
  // timer due before the wizard's own request), at the latest after 10 s.
  QTimer closer;
  int ticks = 0;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && (wizards > 0 || ++ticks > 100)) {
      seen.push_back(modal->windowTitle().toStdString());
      designerShot = modal->grab().toImage();
      modal->close();
    }
  });
  closer.start(100);
  window_->findChild<QPushButton*>(QStringLiteral("btnPreview"))->click();
  closer.stop();
  DesignerDialogs().NewReportWithWizard = oldWizard;
  SetReportDesignerFormFactory(old);
  EXPECT_EQ(seen, std::vector<std::string>{"Report"});
  EXPECT_EQ(wizards, 1);
  ASSERT_FALSE(designerShot.isNull());
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR")) designerShot.save(text::Utf8ToQString(keep) + "/designer.png");
}

// The stored report of data/reports/ is what the generator writes, byte for
// byte, and it prints the phone log through the window.
TEST_F(ReportWindowTest, TheStoredListReportIsRegeneratedAndPrints) {
  const std::string source = TELVANTO_SOURCE_DIR;
  const std::string out = program_ + "fixtures/";
  std::filesystem::create_directories(out);
  window_.reset();  // the generator builds its own "fPrintTelvanto"
  plugintest::WriteReportFixtures(out, source + "/data/INITDATA/PhoneLog.tlk");
  const std::string committed = ReadFile(source + "/data/reports/Anrufliste.2Tl");
  ASSERT_FALSE(committed.empty());
  EXPECT_TRUE(ReadFile(out + "Anrufliste.2Tl") == committed) << "data/reports/Anrufliste.2Tl differs from the generator's";

  window_ = std::make_unique<TfPrintTelvanto>(data_);
  std::filesystem::copy_file(source + "/data/reports/Anrufliste.2Tl", data_ + "Anrufliste.2Tl");
  ExecuteReportWindow(window_.get());
  const std::string pdf = std::string(std::getenv("TELVANTO_PDF_DIR")) + "/Anrufliste.pdf";
  std::filesystem::remove(pdf);
  std::filesystem::remove(std::filesystem::path(pdf).replace_extension(".json"));  // else the next name is taken
  window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
  const std::string text = PdfText(pdf);
  for (const char* part : {"Anrufliste", "0891234567", "4711", "030998877", "75", "0401112223", "312"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

// A report whose data set will not open (a table the report database
// lacks, a database the window does not have, the older database engine)
// says which report, data set and table and why, on Drucken and on
// Vorschau alike, and neither prints nor previews an empty list.
// Bearbeiten says it once and opens the report in the designer.
TEST_F(ReportWindowTest, AReportWhoseTableWillNotOpenSaysWhyPrintsNothingAndOpensForEditing) {
  InstallDesignerUi();  // as the program does: messages are message boxes
  std::vector<gui::MessageBoxRequest> shown;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    shown.push_back(r);
    return gui::IDOK;
  });
  ExecuteReportWindow(window_.get());
  const std::string good = plugintest::ListReportDefinition(window_->DBReport(), false);
  const std::string table = "    Database = fPrintTelvanto.DBReport\r\n    TableName = 'PhoneLog'\r\n";
  ASSERT_NE(good.find("object PhoneLog: TGTable\r\n    Active = True\r\n" + table), std::string::npos);
  struct Case {
    const char* what;
    std::string from, to;
    const char* table;
    const char* lost = nullptr;  // what the designer names as not read
    bool marginBelowZero = false;  // the load names the margin first
  };
  const Case cases[] = {
      {"missing table", "TableName = 'PhoneLog'", "TableName = 'Archiv'", "Archiv"},
      {"missing database", "Database = fPrintTelvanto.DBReport", "Database = fPrintTelvanto.Archivdaten", "PhoneLog"},
      {"older engine", "object PhoneLog: TGTable\r\n    Active = True\r\n" + table,
       "object PhoneLog: TTable\r\n    Active = True\r\n    DatabaseName = 'Telvanto'\r\n"
       "    TableName = 'PhoneLog'\r\n",
       "PhoneLog",
       "Es fehlt:\nEigenschaft StructureName von PhoneLog (Klasse TTable), die dieses Programm nicht kennt\n\n"},
      // The word on the margin goes before: the table is named all the same.
      {"missing table and a margin below 0", "TableName = 'PhoneLog'", "TableName = 'Archiv'", "Archiv", nullptr, true},
  };
  // The boxes that are not the word on the page's measures.
  const auto refusals = [](const std::vector<gui::MessageBoxRequest>& boxes) {
    std::vector<gui::MessageBoxRequest> kept;
    for (const gui::MessageBoxRequest& r : boxes)
      if (!r.ShownText().contains(QStringLiteral("Diese Ma\u00DFe passen nicht"))) kept.push_back(r);
    return kept;
  };
  const std::string pdfDir = std::getenv("TELVANTO_PDF_DIR");
  const auto pdfCount = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(pdfDir)) n += e.path().extension() == ".pdf";
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string definition = good;
    definition.replace(definition.find(c.from), c.from.size(), c.to);
    if (c.marginBelowZero) designertest::SetStoredValue(definition, "Page.", 4, "-16");
    std::ofstream(data_ + "Archivliste.2Tl", std::ios::binary | std::ios::trunc) << definition;
    window_->ListReports();
    ASSERT_EQ(window_->RepAuswahl()->currentItem()->text(0).toStdString(), "Archivliste.2Tl");
    const int pdfs = pdfCount();
    shown.clear();
    window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
    // Vorschau: a preview window would be closed and noted here.
    bool previewed = false;
    CloseModalsDuring([&] { window_->findChild<QPushButton*>(QStringLiteral("btnPreview"))->click(); },
                      [&](QWidget&) { previewed = true; });
    EXPECT_FALSE(previewed);
    EXPECT_EQ(pdfCount(), pdfs);
    EXPECT_FALSE(window_->Busy());
    // Drucken and Vorschau each name the margin (where it is below 0) and
    // the table.
    EXPECT_EQ(shown.size() - refusals(shown).size(), c.marginBelowZero ? 2u : 0u);
    shown = refusals(shown);
    ASSERT_EQ(shown.size(), 2u);
    for (const gui::MessageBoxRequest& r : shown) {
      EXPECT_EQ(r.caption, "Fehler");
      EXPECT_EQ(r.flags & 0xF0, unsigned(gui::MB_ICONERROR));
      const std::string text = r.text.Utf8();
      EXPECT_TRUE(text.starts_with("Report Archivliste.2Tl:\n\nFehler beim Öffnen der Tabelle " +
                                   std::string(c.table) + "\nDatenmenge: PhoneLog\n"))
          << text;
      // The database's own reason follows, on a line of its own.
      const std::string reason = text.substr(text.rfind('\n') + 1);
      EXPECT_GT(reason.size(), 5u) << text;
    }
    // Bearbeiten says it once and opens the report all the same, so that
    // the user can mend it.
    const std::vector<gui::MessageBoxRequest> printed = shown;
    shown.clear();
    QString edited;
    CloseModalsDuring([&] { window_->findChild<QPushButton*>(QStringLiteral("btnEdit"))->click(); },
                      [&](QWidget& modal) { edited = modal.windowTitle(); });
    EXPECT_TRUE(edited.contains(QStringLiteral("Archivliste.2Tl"))) << edited.toStdString();
    EXPECT_EQ(shown.size() - refusals(shown).size(), c.marginBelowZero ? 1u : 0u);
    shown = refusals(shown);
    ASSERT_EQ(shown.size(), c.lost ? 2u : 1u);
    EXPECT_EQ(shown[0].text.Cp1252(), printed[0].text.Cp1252());
    // The older engine's table has no property for what the phone log's
    // table stored beside: the designer names it, as a save would drop it.
    if (c.lost)
      EXPECT_NE(shown[1].ShownText().toStdString().find(c.lost), std::string::npos) << shown[1].ShownText().toStdString();
    if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
      std::ofstream(std::string(keep) + "/open_failure_" + c.table + "_" + std::to_string(&c - cases) + ".txt")
          << shown[0].text.Utf8();
  }
  // The box itself, as the user meets it (no hook: the real dialog).
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR")) {
    auto old = gui::SetMessageBoxHook(nullptr);
    std::string definition = good;
    definition.replace(definition.find(cases[0].from), cases[0].from.size(), cases[0].to);
    std::ofstream(data_ + "Archivliste.2Tl", std::ios::binary | std::ios::trunc) << definition;
    CloseModalsDuring([&] { window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click(); },
                      [&](QWidget& modal) { modal.grab().save(text::Utf8ToQString(keep) + "/open_failure_box.png"); });
    gui::SetMessageBoxHook(std::move(old));
  }
  // The good report prints again.
  std::ofstream(data_ + "Archivliste.2Tl", std::ios::binary | std::ios::trunc) << good;
  shown.clear();
  const int pdfs = pdfCount();
  window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return pdfCount() == pdfs + 1; }, 20000));
}

// A report file whose data sets cannot be read (its data-module section is
// damaged): Drucken and Vorschau each say so, naming the file and the
// reader's reason, and neither prints a report of empty fields nor leaves a
// PDF; Bearbeiten says it once and opens the report for mending.
TEST_F(ReportWindowTest, AReportWhoseDataSetsCannotBeReadNamesFileAndReasonAndPrintsNothing) {
  InstallDesignerUi();  // as the program does: messages are message boxes
  std::vector<gui::MessageBoxRequest> shown;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    shown.push_back(r);
    return gui::IDOK;
  });
  ExecuteReportWindow(window_.get());
  std::ofstream(data_ + "Kaputt.2Tl", std::ios::binary | std::ios::trunc)
      << plugintest::WithDamagedDatamodule(plugintest::ListReportDefinition(window_->DBReport(), false));
  window_->ListReports();
  ASSERT_EQ(window_->RepAuswahl()->currentItem()->text(0).toStdString(), "Kaputt.2Tl");
  const std::string head =
      "Report Kaputt.2Tl wird nicht gedruckt: Die Datenmengen der Reportdatei können nicht gelesen werden.\n";
  ASSERT_NO_FATAL_FAILURE(ExpectPrintAndPreviewRefused(*window_, shown, head));
  EXPECT_TRUE(window_->StatusText().isEmpty()) << window_->StatusText().toStdString();
  for (const gui::MessageBoxRequest& r : shown) {
    const std::string text = r.text.Utf8();
    // The reader's reason follows on a line of its own.
    const std::string reason = text.substr(head.size(), text.find('\n', head.size()) - head.size());
    EXPECT_GT(reason.size(), 5u) << text;
    EXPECT_NE(text.find("Sicherung"), std::string::npos) << text;
  }
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
    std::ofstream(std::string(keep) + "/datamodule_failure_print.txt") << shown[0].text.Utf8();
  // Bearbeiten: said once, in the designer's words, and the report opens.
  shown.clear();
  QString edited;
  CloseModalsDuring([&] { window_->findChild<QPushButton*>(QStringLiteral("btnEdit"))->click(); },
                    [&](QWidget& modal) { edited = modal.windowTitle(); });
  EXPECT_TRUE(edited.contains(QStringLiteral("Kaputt.2Tl"))) << edited.toStdString();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].text.Utf8()
                  .starts_with("Report Kaputt.2Tl: Die Datenmengen der Reportdatei können nicht gelesen werden.\n"))
      << shown[0].text.Utf8();
  GrabPrintBox(*window_, "datamodule_failure_box.png");
}

// A report file whose data module holds its data set in a class this
// program does not know (a newer version's, or misspelt) beside a known
// one: Drucken and Vorschau each refuse, naming the file, the data set and
// its class, and leave no PDF; Bearbeiten says it once in the designer's
// words and opens the report with the known data set open, and a save
// there asks first (the answer "OK" is no "Ja": the file stays).
TEST_F(ReportWindowTest, AReportWithADataSetOfAnUnknownClassNamesFileAndClassAndPrintsNothing) {
  InstallDesignerUi();  // as the program does: messages are message boxes
  std::vector<gui::MessageBoxRequest> shown;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    shown.push_back(r);
    return gui::IDOK;
  });
  ExecuteReportWindow(window_.get());
  std::string definition = plugintest::ListReportDefinition(window_->DBReport(), false);
  const std::string phoneLog = "object PhoneLog: TGTable\r\n";
  const auto at = definition.find(phoneLog);
  ASSERT_NE(at, std::string::npos) << definition;
  const auto end = definition.find("  end\r\n", at);
  ASSERT_NE(end, std::string::npos);
  // A known table beside it, over the same table.
  std::string known = definition.substr(at, end + 7 - at);
  known.replace(0, phoneLog.size(), "object Archiv: TGTable\r\n");
  definition.replace(at, phoneLog.size(), "object PhoneLog: TGTablx\r\n");
  definition.insert(at, known + "  ");
  const std::string file = data_ + "Neuer.2Tl";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << definition;
  window_->ListReports();
  ASSERT_EQ(window_->RepAuswahl()->currentItem()->text(0).toStdString(), "Neuer.2Tl");
  ASSERT_NO_FATAL_FAILURE(ExpectPrintAndPreviewRefused(
      *window_, shown,
      "Report Neuer.2Tl wird nicht gedruckt: Die Datenmengen der Reportdatei können nur zum Teil gelesen werden. "
      "Es fehlt:\nPhoneLog (Klasse TGTablx, die dieses Programm nicht kennt)\n\n"));
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
    std::ofstream(std::string(keep) + "/unknown_class_print.txt") << shown[0].text.Utf8();
  // Bearbeiten: said once, in the designer's words; the known table open.
  shown.clear();
  std::vector<std::string> seen;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* designer = dynamic_cast<TReportDesignerForm*>(QApplication::activeModalWidget());
    if (!designer) return;
    closer.stop();
    TRuntimeDatamodule* module = designer->BRepDesigner1()->DatamoduleAt(0);
    auto* archiv = component::DynamicCast<TDataSet>(module->FindComponent("Archiv"));
    seen.push_back(designer->windowTitle().toStdString());
    seen.push_back(archiv && archiv->Active() ? "Archiv open" : "Archiv missing or closed");
    seen.push_back(module->FindComponent("PhoneLog") ? "PhoneLog there" : "no PhoneLog");
    designer->BRepDesigner1()->MarkModified(true);
    designer->SaveCurrentReport();
    designer->BRepDesigner1()->MarkModified(false);
    designer->close();
  });
  closer.start(100);
  window_->findChild<QPushButton*>(QStringLiteral("btnEdit"))->click();
  closer.stop();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[0].find("Neuer.2Tl"), std::string::npos) << seen[0];
  EXPECT_EQ(seen[1], "Archiv open");
  EXPECT_EQ(seen[2], "no PhoneLog");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0].text.Utf8()
                  .starts_with("Report Neuer.2Tl: Die Datenmengen der Reportdatei können nur zum Teil gelesen "
                               "werden. Es fehlt:\nPhoneLog (Klasse TGTablx, die dieses Programm nicht kennt)\n\n"))
      << shown[0].text.Utf8();
  const std::string asked = shown[1].text.Utf8();
  EXPECT_TRUE(asked.starts_with("Die Datenmenge PhoneLog (Klasse TGTablx) des Reports ")) << asked;
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
    std::ofstream(std::string(keep) + "/unknown_class_designer.txt") << shown[0].text.Utf8() << "\n---\n"
                                                                     << asked;
  EXPECT_TRUE(asked.ends_with("Trotzdem speichern?")) << asked;
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), definition);
  GrabPrintBox(*window_, "unknown_class_box.png");
}

// A report file of another version whose form holds an element of a class
// this program does not know and a property it does not know, under a
// name cp1252 cannot spell: Drucken says in a warning, naming the file as
// it is on the disk, what the print leaves out, and the PDF is made
// without it; Vorschau says the same and shows the preview.
TEST_F(ReportWindowTest, AReportWithElementsOfAnotherVersionPrintsSayingWhatItLeavesOut) {
  InstallDesignerUi();  // as the program does: messages are message boxes
  std::vector<gui::MessageBoxRequest> shown;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    shown.push_back(r);
    return gui::IDOK;
  });
  ExecuteReportWindow(window_.get());
  std::string definition = plugintest::ListReportDefinition(window_->DBReport(), false);
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"object CalledMSNText: TBRDesignDBText\r\n",
                                            "object CalledMSNText: TBRDesignDBBarcode\r\n"},
        {"object CalledMSNTitle: TBRDesignLabel\r\n", "object CalledMSNTitle: TBRDesignLabel\r\n Glow = True\r\n"}}) {
    const auto at = definition.find(from);
    ASSERT_NE(at, std::string::npos) << definition;
    definition.replace(at, from.size(), to);
  }
  const std::string name = "Neuer Bericht \u5831\u544A.2Tl";
  std::ofstream(data_ + name, std::ios::binary | std::ios::trunc) << definition;
  window_->ListReports();
  const auto found = window_->RepAuswahl()->findItems(text::Utf8ToQString(name), Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  window_->RepAuswahl()->setCurrentItem(found[0]);
  const std::string word =
      "Report " + name +
      " wird unvollständig gedruckt: Elemente und Eigenschaften der Reportdatei können nur zum Teil gelesen werden. "
      "Es fehlen:\nEigenschaft Glow von CalledMSNTitle (Klasse TBRDesignLabel), die dieses Programm nicht kennt\n"
      "CalledMSNText (Klasse TBRDesignDBBarcode, die dieses Programm nicht kennt)\n\nDer Ausdruck enthält diese "
      "Teile nicht. Stammt die Reportdatei aus einer neueren Programmversion, drucken Sie sie bitte dort; sonst "
      "stellen Sie die Reportdatei aus einer Sicherung wieder her.";
  // Drucken: the word, then the PDF without the MSN column's values.
  const std::string pdfDir = std::string(std::getenv("TELVANTO_PDF_DIR")) + "/";
  const std::set<std::string> before = EntryNames(pdfDir);
  window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].flags & 0xF0, unsigned(gui::MB_ICONWARNING));
  EXPECT_EQ(shown[0].ShownText().toStdString(), word);
  std::vector<std::string> pdfs;
  for (const std::string& entry : EntryNames(pdfDir))
    if (!before.count(entry) && entry.ends_with(".pdf")) pdfs.push_back(entry);
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_EQ(window_->StatusText().toStdString(), "Als PDF gespeichert: " + pdfDir + pdfs[0]);
  const std::string text = PdfText(pdfDir + pdfs[0]);
  for (const char* part : {"Anrufliste", "Anrufer", "MSN", "0891234567", "030998877", "0401112223"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  for (const char* part : {"4711", "4712"}) EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
    std::system(("pdftoppm -png -r 96 -f 1 -l 1 '" + pdfDir + pdfs[0] + "' '" + keep + "/unknown_element_print'").c_str());
  // Vorschau: the same word, and the preview.
  shown.clear();
  bool previewed = false;
  CloseModalsDuring([&] { window_->findChild<QPushButton*>(QStringLiteral("btnPreview"))->click(); },
                    [&](QWidget&) { previewed = true; });
  EXPECT_TRUE(previewed);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].ShownText().toStdString(), word);
  EXPECT_FALSE(window_->Busy());
  GrabPrintBox(*window_, "unknown_element_box.png");
}

// The entries of a folder (names as the system holds them).
std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().native());
  return names;
}

// A print whose script never ends, started with "Drucken": the window says
// that it prints and offers "Abbrechen", and the other operations
// wait. Stopping it, "Fertig", Escape and closing the window each end the
// run, and the line says then that the print was stopped; nothing of it is
// left in the PDF folder. The window let go of the
// report database only once the run is over (a hide in the middle keeps it
// for the run). A watchdog cancels after 15 s, so that a run nobody stops
// fails the test instead of hanging it.
TEST_F(ReportWindowTest, AnEndlessPrintShowsItselfAndEndsWhenStoppedOrTheWindowGoes) {
  struct Way {
    const char* name;
    std::function<void(TfPrintTelvanto&)> act;
    bool staysVisible;
  };
  const std::vector<Way> ways = {
      {"Abbrechen",
       [](TfPrintTelvanto& w) {
         auto* stop = w.findChild<QPushButton*>(QStringLiteral("btnStop"));
         ASSERT_NE(stop, nullptr);
         stop->click();
       },
       true},
      {"Fertig", [](TfPrintTelvanto& w) { w.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click(); }, false},
      {"Escape", [](TfPrintTelvanto& w) { QTest::keyClick(&w, Qt::Key_Escape); }, false},
      {"closed", [](TfPrintTelvanto& w) { w.close(); }, false},
  };
  const std::string pdfDir = std::getenv("TELVANTO_PDF_DIR");
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ExecuteReportWindow(window_.get());
    std::ofstream(data_ + "Endlos.2Tl", std::ios::binary | std::ios::trunc)
        << plugintest::ListReportDefinition(window_->DBReport(), false, "Endlosdruck", plugintest::kEndlessTitleScript);
    window_->ListReports();
    const auto found = window_->RepAuswahl()->findItems(QStringLiteral("Endlos.2Tl"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    window_->RepAuswahl()->setCurrentItem(found[0]);
    const std::set<std::string> before = FolderEntries(pdfDir);
    auto* print = window_->findChild<QPushButton*>(QStringLiteral("btnPrint"));
    DeleteScriptVariable("ROUNDS");  // counted anew by this run

    // Seen while the script loops, then the way out.
    struct Seen {
      bool looped = false, documentOpen = false, buttonsWaited = false, stopShown = false, heldDatabase = true;
      QString status;
    } seen;
    QTimer act;
    QObject::connect(&act, &QTimer::timeout, [&] {
      TBREvValue rounds;
      if (seen.looped || !FindScriptVariable("ROUNDS", &rounds) || rounds.AsInteger() < 100) return;
      seen.looped = true;
      TDesignBandReport* report = window_->ReportDesigner().Report();
      seen.documentOpen = report && report->PageSink() && report->PageSink()->State() == TBRPrinterState::PrinterBusy;
      seen.status = window_->StatusText();
      seen.buttonsWaited = !print->isEnabled() &&
                           !window_->findChild<QPushButton*>(QStringLiteral("btnPreview"))->isEnabled() &&
                           !window_->findChild<QPushButton*>(QStringLiteral("btnEdit"))->isEnabled();
      auto* stop = window_->findChild<QPushButton*>(QStringLiteral("btnStop"));
      seen.stopShown = stop && stop->isVisible() && stop->text() == QStringLiteral("&Abbrechen") &&
                       stop->toolTip() == QStringLiteral("Druck abbrechen");
      way.act(*window_);
      seen.heldDatabase = window_->DBReport().Connected();
    });
    act.start(20);
    testsupport::PrintWatchdog watchdog(std::chrono::seconds(15), [this] {
      if (TDesignBandReport* report = window_->ReportDesigner().Report()) report->CancelRun();
    });
    print->click();
    watchdog.Over();
    act.stop();
    EXPECT_FALSE(watchdog.Fired()) << "the print ran on until the watchdog stopped it";
    EXPECT_TRUE(seen.looped);
    EXPECT_TRUE(seen.documentOpen);
    EXPECT_EQ(seen.status.toStdString(), "Der Report Endlos.2Tl wird gedruckt \xE2\x80\xA6");
    EXPECT_TRUE(seen.buttonsWaited);
    EXPECT_TRUE(seen.stopShown);
    EXPECT_TRUE(seen.heldDatabase);
    // Over: nothing written, the line tells the stop, the window as before.
    EXPECT_EQ(FolderEntries(pdfDir), before);
    EXPECT_FALSE(window_->Busy());
    EXPECT_EQ(window_->StatusText().toStdString(), "Der Druck des Reports Endlos.2Tl wurde abgebrochen.");
    EXPECT_FALSE(window_->findChild<QPushButton*>(QStringLiteral("btnStop"))->isVisible());
    EXPECT_TRUE(print->isEnabled());
    EXPECT_EQ(window_->isVisible(), way.staysVisible);
    EXPECT_EQ(window_->DBReport().Connected(), way.staysVisible);
  }
  // A stopped print leaves the window able to print.
  ExecuteReportWindow(window_.get());
  WriteListReport("Anrufliste.2Tl");
  window_->ListReports();
  window_->RepAuswahl()->setCurrentItem(
      window_->RepAuswahl()->findItems(QStringLiteral("Anrufliste.2Tl"), Qt::MatchExactly).value(0));
  window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
  EXPECT_TRUE(window_->StatusText().startsWith(QStringLiteral("Als PDF gespeichert: "))) << window_->StatusText().toStdString();
}

// What the user sees while the endless print runs: the line that says so
// and, beside it, the stop button, both whole inside the window's 362 x 207
// pixels and clear of the list and the other buttons. The line is one line,
// whole in its label; a report name too long for it is shortened in its
// middle, its beginning and end kept, the whole text in the tool tip. After
// the stop the line, one line again, says that the print was stopped.
TEST_F(ReportWindowTest, ThePrintingWindowShowsTheStopButtonBesideItsOneLine) {
  ExecuteReportWindow(window_.get());
  const std::string definition =
      plugintest::ListReportDefinition(window_->DBReport(), false, "Endlosdruck", plugintest::kEndlessTitleScript);
  auto* status = window_->findChild<QLabel*>(QStringLiteral("StatusLine"));
  ASSERT_NE(status, nullptr);
  // The label's room for its text, and whether text fits it on one line.
  const auto fitsOneLine = [&](const QString& shown) {
    const QFontMetrics fm(status->font());
    const int room = status->contentsRect().width() - 2 * status->margin() - fm.horizontalAdvance(QLatin1Char('x')) / 2;
    return !shown.contains(QLatin1Char('\n')) && fm.horizontalAdvance(shown) <= room &&
           status->contentsRect().height() >= fm.height();
  };
  struct Row {
    const char* file;
    bool shortened;
  };
  const Row rows[] = {{"Endlos.2Tl", false},
                      {"Monatsabrechnung aller Nebenstellen des Hauptstandorts im Dezember.2Tl", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    std::ofstream(data_ + r.file, std::ios::binary | std::ios::trunc) << definition;
    window_->ListReports();
    const auto found = window_->RepAuswahl()->findItems(QString::fromUtf8(r.file), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    window_->RepAuswahl()->setCurrentItem(found[0]);
    const QString name = QString::fromUtf8(r.file);
    QImage shot;
    QRect line, stop, list, fertig;
    QString shown, tip, full;
    bool oneLine = false;
    const auto place = [&](const char* object) {
      auto* w = window_->findChild<QWidget*>(QString::fromLatin1(object));
      return w && w->isVisible() ? QRect(w->mapTo(window_.get(), QPoint(0, 0)), w->size()) : QRect();
    };
    QTimer act;
    QObject::connect(&act, &QTimer::timeout, [&] {
      if (!window_->Printing() || !shot.isNull()) return;
      shot = window_->grab().toImage();
      line = place("StatusLine");
      stop = place("btnStop");
      list = place("RepAuswahl");
      fertig = place("BitBtn1");
      shown = status->text();
      tip = status->toolTip();
      full = window_->StatusText();
      oneLine = fitsOneLine(shown);
      window_->CancelPrint();
    });
    act.start(200);
    window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
    act.stop();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(window_->size(), QSize(362, 207));
    const QRect all(QPoint(0, 0), window_->size());
    for (const QRect& rect : {line, stop, list, fertig}) {
      EXPECT_FALSE(rect.isEmpty());
      EXPECT_TRUE(all.contains(rect)) << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
    }
    EXPECT_LE(line.right(), stop.left());
    EXPECT_LT(stop.top(), line.bottom());
    EXPECT_LT(list.bottom(), line.top());
    EXPECT_FALSE(stop.intersects(fertig));
    EXPECT_EQ(full, QStringLiteral("Der Report ") + name + QStringLiteral(" wird gedruckt \u2026"));
    EXPECT_TRUE(oneLine) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Der Report "))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" wird gedruckt \u2026"))) << shown.toStdString();
    if (r.shortened) {
      // "Der Report Monatsab…Dezember.2Tl wird gedruckt …"
      const QString middle = shown.mid(11, shown.size() - 11 - 16);
      EXPECT_TRUE(middle.contains(QChar(0x2026))) << shown.toStdString();
      EXPECT_TRUE(middle.startsWith(QStringLiteral("Monat"))) << shown.toStdString();
      EXPECT_TRUE(middle.endsWith(QStringLiteral(".2Tl"))) << shown.toStdString();
      EXPECT_EQ(tip, full);
    } else {
      EXPECT_EQ(shown, full);
      EXPECT_TRUE(tip.isEmpty());
    }
    const std::string picture = program_ + "report_window_printing_" + std::to_string(&r - rows) + ".png";
    ASSERT_TRUE(shot.save(QString::fromStdString(picture)));
    if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
      shot.save(text::Utf8ToQString(keep) + "/report_window_printing_" + QString::number(&r - rows) + ".png");
    // Stopped: one line that says so, the stop button gone.
    EXPECT_EQ(window_->StatusText(), QStringLiteral("Der Druck des Reports ") + name + QStringLiteral(" wurde abgebrochen."));
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(fitsOneLine(status->text())) << status->text().toStdString();
    EXPECT_TRUE(status->text().endsWith(QStringLiteral(" wurde abgebrochen."))) << status->text().toStdString();
    if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
      window_->grab().save(text::Utf8ToQString(keep) + "/report_window_stopped_" + QString::number(&r - rows) + ".png");
    std::filesystem::remove(data_ + r.file);
  }
}

// The status line tells the latest print: a PDF the designer or the preview
// opened from the window wrote since replaces the window's own earlier one.
TEST_F(ReportWindowTest, APrintFromTheDesignerOrThePreviewIsTheStatusLinesLatestNews) {
  InstallDesignerUi();  // as the program does: messages are message boxes
  auto old = SetReportDesignerFormFactory(
      [](TComponent* owner) -> std::unique_ptr<IReportDesignerForm> { return std::make_unique<TReportDesignerForm>(owner); });
  std::vector<gui::MessageBoxRequest> told;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    told.push_back(r);
    return gui::IDOK;
  });
  ExecuteReportWindow(window_.get());
  WriteListReport("Anrufliste.2Tl");
  window_->ListReports();
  struct Way {
    const char* name;
    const char* button;
    // Prints from the window the button opened; the PDF's path, once written.
    std::function<std::string(QWidget*)> print;
  };
  const std::string prefix = "Als PDF gespeichert: ";
  const std::vector<Way> ways = {
      {"designer", "btnEdit",
       [&](QWidget* w) -> std::string {
         auto* designer = dynamic_cast<TReportDesignerForm*>(w);
         if (!designer) return {};
         told.clear();
         designer->BandReport()->ShowProgressWindow = false;
         designer->Action("FilePrint")->trigger();
         if (!QTest::qWaitFor([&] { return !told.empty(); }, 20000)) return {};
         return told.back().text.Utf8().substr(prefix.size());
       }},
      {"preview", "btnPreview",
       [&](QWidget* w) -> std::string {
         auto* preview = dynamic_cast<TBRStandardPreview*>(w);
         if (!preview) return {};
         if (!QTest::qWaitFor([&] { return preview->Button("Print")->isEnabled(); }, 20000)) return {};
         preview->Button("Print")->click();
         const auto panel = [&] { return preview->StatusPanel(2)->text().toStdString(); };
         if (!QTest::qWaitFor([&] { return panel().starts_with(prefix); }, 20000)) return {};
         return panel().substr(prefix.size());
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    window_->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
    const QString own = window_->StatusText();
    ASSERT_TRUE(own.startsWith(QString::fromStdString(prefix))) << own.toStdString();
    std::string written;
    bool opened = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || opened) return;
      opened = true;
      written = way.print(modal);
      modal->close();
    });
    closer.start(100);
    window_->findChild<QPushButton*>(QString::fromLatin1(way.button))->click();
    closer.stop();
    ASSERT_TRUE(opened);
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(std::filesystem::exists(written)) << written;
    EXPECT_NE(QString::fromStdString(prefix + written), own);
    EXPECT_EQ(window_->StatusText().toStdString(), prefix + written);
  }
  SetReportDesignerFormFactory(old);
}

// F1 in the report window does what it does in the designer: the help when
// one is installed, else the word that there is none.
TEST_F(ReportWindowTest, F1ShowsTheHelpOrSaysThatNoneIsInstalled) {
  ExecuteReportWindow(window_.get());
  QApplication::setActiveWindow(window_.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  window_->RepAuswahl()->setFocus();
  struct Case {
    const char* what;
    std::string helpFile;
  };
  const Case cases[] = {{"no help installed", ""}, {"a help file and a viewer", program_ + "TlkReport.hlp"}};
  const std::string oldFile = gui::ApplicationHelpFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<gui::MessageBoxRequest> shown;
    gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
      shown.push_back(r);
      return gui::IDOK;
    });
    std::vector<std::pair<std::string, int>> asked;
    gui::SetApplicationHelpFile(c.helpFile);
    auto oldViewer = gui::SetHelpRequestHook([&](const std::string& file, int context) {
      asked.emplace_back(file, context);
      return true;
    });
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : window_.get(), Qt::Key_F1);
    gui::SetHelpRequestHook(std::move(oldViewer));
    if (c.helpFile.empty()) {
      EXPECT_TRUE(asked.empty());
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text.Cp1252(), "Zu diesem Programm ist keine Hilfe installiert.");
      EXPECT_EQ(shown[0].caption, "Information");
      EXPECT_EQ(shown[0].flags & 0xF0, unsigned(gui::MB_ICONINFORMATION));
    } else {
      EXPECT_TRUE(shown.empty());
      EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>>{{c.helpFile, 0}}));
    }
  }
  gui::SetApplicationHelpFile(oldFile);
  EXPECT_TRUE(window_->isVisible());
}

}  // namespace
