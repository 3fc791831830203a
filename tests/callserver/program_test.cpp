// The program `telvanto` as a process: headless start from an empty program
// folder, registration with the simulated exchange, the single-instance
// guard and recovery after a crash.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "callserver/local_class.h"
#include "callserver/program.h"
#include "callserver/program_globals.h"
#include "callserver/settings_file.h"
#include "callserver_environment.h"
#include "sim/exchange_fixture.h"

namespace {

using namespace callserver;
const char* const kListenTrace = "LISTEN_REQ";

class ProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    sim::ExchangeFixture::Instance().Reset();
    folder_ = cstest::NewProgramFolder();
    InitProgramGlobals({"telvanto"});
    auto local = std::make_shared<TTelvantoLocalClass>(SettingsPath);
    TTlkIniFile plain(local);
    TSecIniFile sec(local, LoadOrCreateSettingsKey(plain));
    sec.WriteString("INIT", "MSN", "4711");
    sec.WriteBool("INIT", "ACTIVATE_ON_START", true);
    sec.WriteString("CallBack1", "CallBack", "0171555;0891234");
    sec.WriteString("CallBack1", "NAME", "Anna");
    sec.UpdateFile();
  }
  void TearDown() override {
    for (auto& p : processes_) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }
  QProcess& Start(const QStringList& args = {}, const QString& display = {}) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (display.isEmpty()) {
      env.insert(QStringLiteral("TELVANTO_HEADLESS"), QStringLiteral("1"));
    } else {
      // As an unattended machine has it: a display named, nobody there.
      env.remove(QStringLiteral("TELVANTO_HEADLESS"));
      env.remove(QStringLiteral("QT_QPA_PLATFORM"));
      env.remove(QStringLiteral("WAYLAND_DISPLAY"));
      env.insert(QStringLiteral("DISPLAY"), display);
    }
    env.insert(QStringLiteral("TELVANTO_PROGRAM_DIR"), QString::fromStdString(folder_));
    p->setProcessEnvironment(env);
    cstest::EndWithThisProcess(*p);
    p->start(QStringLiteral(TELVANTO_PATH), args);
    EXPECT_TRUE(p->waitForStarted(5000));
    processes_.push_back(std::move(p));
    return *processes_.back();
  }
  static bool WaitForOutput(QProcess& p, const QString& text, int ms, QString& all) {
    return cstest::WaitFor(
        [&] {
          p.waitForReadyRead(20);
          all += QString::fromUtf8(p.readAllStandardError());
          return all.contains(text) || p.state() == QProcess::NotRunning;
        },
        ms) &&
           all.contains(text);
  }
  std::string folder_;
  std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(ProgramTest, StartsHeadlessRegistersAndListensThenRefusesASecondStart) {
  auto& exchange = sim::ExchangeFixture::Instance();
  QProcess& first = Start();
  QString out;
  ASSERT_TRUE(WaitForOutput(first, QStringLiteral("bereit (Instanz 1, aktiv)"), 15000, out))
      << out.toStdString() << "\n" << exchange.Log();
  // The first start built the data folder from the templates.
  for (const char* name : {"FieldInfo.tlk", "PhoneLog.tlk", "Phonebook.tlk", "ErrorLog.tlk"})
    EXPECT_TRUE(std::filesystem::exists(folder_ + "DATA/" + name)) << name;
  // Both lines registered with the exchange; only the caller line listens,
  // for speech, 3.1 kHz audio and telephony: CIP mask bits 1, 4 and 16.
  // "bereit" follows the listen request; the exchange takes it in its own time.
  std::string log;
  ASSERT_TRUE(cstest::WaitFor([&] { return (log = exchange.Log()).find(kListenTrace) != std::string::npos; }, 5000))
      << log;
  const std::size_t listen = log.find(kListenTrace);
  const std::string listenLine = log.substr(listen, log.find('\n', listen) - listen);
  EXPECT_NE(listenLine.find("Controller/PLCI/NCCI=0x1 "), std::string::npos) << listenLine;
  EXPECT_NE(listenLine.find("CIPmask=0x10012 "), std::string::npos) << listenLine;
  const std::string status = exchange.Control().Status();
  int registered = 0, listening = 0;
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("appl ", 0) != 0 || line.find(" registered") == std::string::npos) continue;
    ++registered;
    if (line.find("listen 1:0x00010012") != std::string::npos) ++listening;
  }
  EXPECT_EQ(registered, 2) << status;
  EXPECT_EQ(listening, 1) << status;

  // A second start ends with the message and leaves the first alone.
  QProcess& second = Start();
  ASSERT_TRUE(second.waitForFinished(15000));
  EXPECT_EQ(second.exitCode(), kExitSecondInstance);
  const QString secondErr = QString::fromUtf8(second.readAllStandardError());
  EXPECT_TRUE(secondErr.contains(QStringLiteral("Telvanto kann auf Ihrem PC nur einmal gestartet werden.")))
      << secondErr.toStdString();
  EXPECT_EQ(first.state(), QProcess::Running);

  // A crash of the first does not block the next start.
  ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
  ASSERT_TRUE(first.waitForFinished(5000));
  QProcess& third = Start();
  QString thirdOut;
  ASSERT_TRUE(WaitForOutput(third, QStringLiteral("bereit (Instanz 1, aktiv)"), 15000, thirdOut))
      << thirdOut.toStdString();
  // SIGTERM ends it in order.
  third.terminate();
  ASSERT_TRUE(third.waitForFinished(15000));
  EXPECT_EQ(third.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(third.exitCode(), kExitOk);
}

TEST_F(ProgramTest, UnreachableDisplayStartsWithoutWindows) {
  QProcess& p = Start({}, QStringLiteral(":97"));
  QString out;
  ASSERT_TRUE(WaitForOutput(p, QStringLiteral("bereit (Instanz 1, aktiv)"), 15000, out)) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("Anzeige :97 nicht erreichbar"))) << out.toStdString();
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(15000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
}

TEST_F(ProgramTest, IncompleteInstallationEndsWithItsMessage) {
  std::filesystem::remove_all(folder_ + "INITDATA");
  QProcess& p = Start();
  ASSERT_TRUE(p.waitForFinished(15000));
  EXPECT_EQ(p.exitCode(), kExitIncomplete);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_TRUE(err.contains(QStringLiteral("Unvollständige Installation")));
  // It says what is missing, and creates nothing without the templates.
  EXPECT_TRUE(err.contains(QStringLiteral("Vorlagen fehlen in"))) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("FieldInfo.tlk"))) << err.toStdString();
  EXPECT_FALSE(std::filesystem::exists(folder_ + "DATA"));
}

}  // namespace
