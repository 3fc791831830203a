// The report window when its show step cannot make the report database
// anew: as a user who may not write in the data folder (a window in a
// process of its own, run as the user nobody), and beside a second report
// window (the program tlkreport, started by the bus) that holds the
// database. A call made after the last good rebuild never reaches a PDF
// through the file under the database's name: "Drucken", "Vorschau" and the
// designer's print are refused with the words why, and the next show that
// succeeds prints it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "database/transaction/gdf_system.h"
#include "designer/ui/designer_ui.h"
#include "platform/automation/auto_client.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "platform/text.h"
#include "plugin/plugin_ids.h"
#include "plugin/print_telvanto.h"
#include "plugin/report_import.h"
#include "plugin/tlk_report_application.h"
#include "plugin_environment.h"
#include "private_session_bus.h"
#include "report/ui/br_standard_preview.h"
#include "report_fixture.h"
#include "tests/support/signal_program.h"

namespace {

// The call server's phone log with its first call, and the call made later.
const std::string kPhoneLog =
    std::string(plugintest::kPhoneLog).substr(0, std::string(plugintest::kPhoneLog).find("0401112223"));
const char* const kLaterCall =
    "0309999999,2026-12-14 10:00:00,2026-12-14 10:01:00,0,4711,040,2026-12-14 10:00:05,2026-12-14 10:01:00,0,60,55,"
    "1,Anna,0,,,,\r\n";
const char* const kFirstCaller = "0891234567";
const char* const kLaterCaller = "0309999999";
const char* const kReport = "Anrufliste.2Tl";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The rows of a PDF, as pdftotext reads them.
std::string PdfText(const std::string& pdf) {
  const std::string txt = pdf + ".txt";
  if (std::system(("pdftotext -layout '" + pdf + "' '" + txt + "'").c_str()) != 0) return {};
  return ReadFile(txt);
}

std::vector<std::string> PdfFiles(const std::string& folder) {
  std::vector<std::string> pdfs;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ".pdf") pdfs.push_back(e.path().filename().string());
  std::sort(pdfs.begin(), pdfs.end());
  return pdfs;
}

// The words a user reads when the report database cannot be made anew, and
// when a report is refused afterwards (UTF-8).
std::string Explanation(const std::string& data, const std::string& cause, const std::string& advice) {
  return "Die Berichtsdatenbank " + data + kReportDatabaseFile + " kann nicht neu angelegt werden: " + cause + ". " +
         advice + " und \xC3\xB6" "ffnen Sie das Fenster \"Telvanto Report\" dann erneut. Bis dahin werden keine "
         "Reports gedruckt: sie zeigten nicht die aktuellen Daten.";
}
std::string Refusal(const std::string& explanation) {
  return "Report Anrufliste.2Tl:\n\nFehler beim \xC3\x96" "ffnen der Tabelle PhoneLog\nDatenmenge: PhoneLog\n"
         "Die Berichtsdatenbank ist nicht aufgebaut. " + explanation;
}

// A report window in a process of its own run by the user nobody, driven
// through its commands (report_window_child.cpp).
class TWindowAsNobody {
public:
  TWindowAsNobody(const std::string& home, const std::string& data, const std::string& pdf) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"})
      env.insert(QString::fromLatin1(name), QString::fromStdString(home + "home"));
    env.insert(QStringLiteral("TELVANTO_REGISTRY_DIR"), QString::fromStdString(home + "home/registry"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(REPORT_WINDOW_CHILD),
                   {QString::fromStdString(data), QString::fromStdString(pdf), QStringLiteral("--as-nobody")});
    started_ = process_.waitForStarted(10000);
  }
  ~TWindowAsNobody() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(20000)) process_.kill();
  }
  bool Started() const { return started_; }

  // The answer's lines, without its "END".
  std::vector<std::string> Ask(const std::string& command) {
    process_.write((command + "\n").c_str());
    std::vector<std::string> lines;
    for (;;) {
      while (!process_.canReadLine())
        if (!process_.waitForReadyRead(60000)) return {"(no answer to " + command + ")"};
      std::string line = process_.readLine().toStdString();
      while (!line.empty() && line.back() == '\n') line.pop_back();
      if (line == "END") return lines;
      // The child writes a line break in a text as "\n".
      for (std::size_t at = line.find("\\n"); at != std::string::npos; at = line.find("\\n", at + 1))
        line.replace(at, 2, "\n");
      lines.push_back(line);
    }
  }

private:
  QProcess process_;
  bool started_ = false;
};

class ReportWindowRebuildTest : public ::testing::Test {
protected:
  // The second window is the program tlkreport, started by the bus.
  static void SetUpTestSuite() {
    QProcess regserver;
    regserver.start(QStringLiteral(TLKREPORT_PATH), {QStringLiteral("-regserver")});
    ASSERT_TRUE(regserver.waitForFinished(20000));
    ASSERT_EQ(regserver.exitCode(), 0);
  }

  void SetUp() override {
    // The user nobody must reach the data folder: the test run's own
    // temporary folder lets everyone pass.
    std::string pattern = std::filesystem::temp_directory_path().string() + "/tv-report-rebuild-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern + "/";
    data_ = base_ + "program/DATA/";
    pdf_ = base_ + "pdf/";
    std::filesystem::create_directories(data_);
    std::filesystem::create_directories(pdf_);
    std::filesystem::create_directories(base_ + "home/registry");
    std::ofstream(data_ + "PhoneLog.tlk", std::ios::binary) << kPhoneLog;
    std::ofstream(data_ + kReport, std::ios::binary) << plugintest::StandaloneListReportDefinition(kPhoneLog, "Anrufliste");
  }
  void TearDown() override { testsupport::RemoveTree(base_); }

  // Every folder the user nobody passes through or works in.
  void LetNobodyIn(mode_t dataMode) {
    for (const std::string& folder : {base_, base_ + "program"}) ::chmod(folder.c_str(), 0755);
    for (const std::string& folder : {pdf_, base_ + "home", base_ + "home/registry"}) ::chmod(folder.c_str(), 0777);
    ::chmod(data_.c_str(), dataMode);
  }

  std::string base_, data_, pdf_;
};

// A user who may not write in the data folder: the show step cannot throw
// the database of the last show away. The user reads why, "Drucken",
// "Vorschau" and the designer's print write no PDF (the database of the
// last show lacks the call made since), and once the folder is writable
// again the next show prints that call.
TEST_F(ReportWindowRebuildTest, AUserWithoutTheRightToWriteGetsNoReportFromTheLastShowsDatabase) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs the window as the user nobody, which needs root";
  LetNobodyIn(0777);
  TWindowAsNobody window(base_, data_, pdf_);
  ASSERT_TRUE(window.Started());
  // The last good show, and its print.
  ASSERT_EQ(window.Ask("execute"), std::vector<std::string>{"OK"});
  EXPECT_EQ(window.Ask("print " + std::string(kReport)),
            std::vector<std::string>{"STATUS Als PDF gespeichert: " + pdf_ + "Anrufliste.pdf"});
  EXPECT_NE(PdfText(pdf_ + "Anrufliste.pdf").find(kFirstCaller), std::string::npos);
  EXPECT_TRUE(window.Ask("done").empty());

  // A call is made; the folder is no longer the user's to write.
  std::ofstream(data_ + "PhoneLog.tlk", std::ios::binary | std::ios::app) << kLaterCall;
  LetNobodyIn(0755);
  std::string reason = text::Cp1252ToUtf8(platform::SystemErrorReason(EACCES));
  if (reason.ends_with('.')) reason.pop_back();
  const std::string explanation =
      Explanation(data_, "Ihnen fehlt das Recht, im Datenordner " + data_ + " zu schreiben (" + reason + ")",
                  "Lassen Sie sich das Schreibrecht f\xC3\xBCr diesen Ordner geben");
  // The caller of Execute hears the database's words first, the user reads
  // which folder, why and what to do.
  EXPECT_EQ(window.Ask("execute"),
            (std::vector<std::string>{"FAILED cannot create new database: " + data_ + kReportDatabaseFile + "\n" +
                                          explanation,
                                      "BOX " + explanation}));
  const std::vector<std::string> refused = {"BOX " + Refusal(explanation)};
  std::vector<std::string> printRefused = refused;
  printRefused.push_back("STATUS ");
  EXPECT_EQ(window.Ask("print " + std::string(kReport)), printRefused);
  EXPECT_EQ(window.Ask("preview " + std::string(kReport)), refused);
  // The designer opens the report all the same (to mend it); its print
  // says why it prints nothing.
  EXPECT_EQ(window.Ask("designer-print " + std::string(kReport)),
            (std::vector<std::string>{"BOX " + Refusal(explanation),
                                      "BOX Die Berichtsdatenbank ist nicht aufgebaut. " + explanation, "DESIGNER"}));
  EXPECT_EQ(PdfFiles(pdf_), std::vector<std::string>{"Anrufliste.pdf"});

  // Writable again: the next show makes the database anew and prints the call.
  LetNobodyIn(0777);
  ASSERT_EQ(window.Ask("execute"), std::vector<std::string>{"OK"});
  EXPECT_EQ(window.Ask("print " + std::string(kReport)),
            std::vector<std::string>{"STATUS Als PDF gespeichert: " + pdf_ + "Anrufliste (2).pdf"});
  const std::string rows = PdfText(pdf_ + "Anrufliste (2).pdf");
  for (const char* caller : {kFirstCaller, kLaterCaller}) EXPECT_NE(rows.find(caller), std::string::npos) << rows;
}

// Runs action and closes each modal window that comes up; true when a
// preview window was among them.
bool PreviewedDuring(const std::function<void()>& action) {
  bool previewed = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      previewed = previewed || dynamic_cast<TBRStandardPreview*>(modal);
      modal->close();
    }
  });
  closer.start(50);
  action();
  return previewed;
}

// A second report window on the same data folder (the program tlkreport,
// as a second call server's report menu brings it up) holds the report
// database: this window's show names it and fails. Its database, made
// before the call this window's user wants printed, is never printed from
// here, also once that program has ended; the next show prints the call.
TEST_F(ReportWindowRebuildTest, ASecondReportWindowHoldingTheDatabaseIsNamedAndItsCopyNeverPrints) {
  const QString report = QString::fromLatin1(kReportProgId);
  const auto registered = [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(report).value(); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !registered(); }, 5000));
  // The folder tlkreport works on.
  const std::string data = plugintest::ProgramFolder() + "DATA/";
  const std::string pdf = std::string(std::getenv("TELVANTO_PDF_DIR")) + "/";
  std::ofstream(data + "PhoneLog.tlk", std::ios::binary | std::ios::trunc) << kPhoneLog;
  std::ofstream(data + kReport, std::ios::binary) << plugintest::StandaloneListReportDefinition(kPhoneLog, "Anrufliste");
  std::filesystem::remove(data + kReportDatabaseFile);
  for (const std::string& f : PdfFiles(pdf)) std::filesystem::remove(pdf + f);
  InstallDesignerUi();  // as the program does: messages are message boxes
  std::vector<std::string> shown;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    shown.push_back(text::QStringToUtf8(r.ShownText()));
    return gui::IDOK;
  });
  {
    TfPrintTelvanto window(data);
    const auto press = [&](const char* button) { window.findChild<QPushButton*>(QString::fromLatin1(button))->click(); };
    // This window's last good show and print; then it is closed.
    ExecuteReportWindow(&window);
    ASSERT_EQ(window.RepAuswahl()->currentItem()->text(0).toStdString(), kReport);
    press("btnPrint");
    EXPECT_NE(PdfText(pdf + "Anrufliste.pdf").find(kFirstCaller), std::string::npos);
    press("BitBtn1");

    // The other window comes up and keeps the database; a call is made.
    auto other = automation::TAutomationObject::Create(report);
    other->Call(QStringLiteral("Execute"), {}, 20000);
    const uint pid = QDBusConnection::sessionBus().interface()->servicePid(report).value();
    ASSERT_GT(pid, 0u);
    std::ofstream(data + "PhoneLog.tlk", std::ios::binary | std::ios::app) << kLaterCall;
    const std::string explanation =
        Explanation(data, "sie ist von einem anderen Programm ge\xC3\xB6" "ffnet: tlkreport (Prozess " +
                              std::to_string(pid) + ")",
                    "Schlie\xC3\x9F" "en Sie das andere Fenster \"Telvanto Report\" \xC3\xBC" "ber diesem "
                    "Datenordner (oder beenden Sie jenes Programm)");
    shown.clear();
    try {
      ExecuteReportWindow(&window);
      ADD_FAILURE() << "shown over the other window's database";
    } catch (const std::exception& e) {
      EXPECT_EQ(ExceptionTextUtf8(e), "cannot create new database: " + data + kReportDatabaseFile + "\n" + explanation);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, std::vector<std::string>{explanation});

    // The other program ends: its database stays behind, without the call.
    other.reset();
    ASSERT_TRUE(testsupport::SignalProgram(pid, "tlkreport", SIGTERM));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !registered(); }, 10000));
    for (const char* button : {"btnPrint", "btnPreview"}) {
      SCOPED_TRACE(button);
      shown.clear();
      EXPECT_FALSE(PreviewedDuring([&] { press(button); }));
      EXPECT_EQ(shown, std::vector<std::string>{Refusal(explanation)});
      EXPECT_FALSE(window.StatusText().startsWith(QStringLiteral("Als PDF gespeichert"))) << window.StatusText().toStdString();
    }
    EXPECT_EQ(PdfFiles(pdf), std::vector<std::string>{"Anrufliste.pdf"});

    // The next show makes the database anew: the call prints.
    shown.clear();
    ExecuteReportWindow(&window);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.empty()) << shown.front();
    press("btnPrint");
    EXPECT_EQ(window.StatusText().toStdString(), "Als PDF gespeichert: " + pdf + "Anrufliste (2).pdf");
    const std::string rows = PdfText(pdf + "Anrufliste (2).pdf");
    for (const char* caller : {kFirstCaller, kLaterCaller}) EXPECT_NE(rows.find(caller), std::string::npos) << rows;
  }
  ShutdownSystem();
  for (const char* name : {"PhoneLog.tlk", kReport, kReportDatabaseFile}) std::filesystem::remove(data + name);
}

}  // namespace
