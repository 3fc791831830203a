// The plug-ins of the call server: the router and report objects of the
// real plug-in program, activated by the private session bus of this test.

#include <gtest/gtest.h>

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <filesystem>

#include "callserver/call_engine.h"
#include "callserver/dm_call_center.h"
#include "callserver/gui_ui.h"
#include "callserver/main_window.h"
#include "callserver/local_class.h"
#include "callserver/ole_pluggin.h"
#include "callserver/program.h"
#include "callserver/program_globals.h"
#include "callserver/settings_file.h"
#include "callserver/ui_services.h"
#include "callserver_environment.h"
#include "plugin/plugin_ids.h"
#include "sim/exchange_fixture.h"
#include "tests/support/signal_program.h"

namespace {

using namespace callserver;

// Column lines come first, up to the "~" line, then one record per line with its values in column
// order. The first record thus reads: numbers starting with 0049 go out through 01070, are not
// locked, cost 0.02 and count in units of 60. The second locks 0190. The expected values in the
// routing tests come from here.
const char* const kRouterTable =
    "Nummer:C:20:Sort:\r\n"
    "Information:C:40::\r\n"
    "CallByCall:C:20::\r\n"
    "Sperren:I:0::\r\n"
    "PreisProMin:N:0::\r\n"
    "EinheitInSec:I:0::\r\n"
    "~\r\n"
    "0049,Inland,01070,0,0.02,60,\r\n"
    "0190,Mehrwert,01099,1,1.5,10,\r\n";

QString Router() { return QString::fromLatin1(kRouterProgId); }

// Returns 0 while nobody owns the router's bus name. Asking does not start the program, so the
// wait loops below can poll it without bringing back a server that has just ended.
uint ServerPid() {
  auto* bus = QDBusConnection::sessionBus().interface();
  if (!bus->isServiceRegistered(Router()).value()) return 0;
  return bus->servicePid(Router()).value();
}

// Programs the bus starts from now on see this program folder.
void SetActivationProgramFolder(const std::string& folder) {
  // Qt can marshal this map as a D-Bus argument only after its type is registered, so this
  // precedes the call.
  qDBusRegisterMetaType<QMap<QString, QString>>();
  QMap<QString, QString> env;
  env.insert(QStringLiteral("TELVANTO_PROGRAM_DIR"), QString::fromStdString(folder));
  QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                  QStringLiteral("/org/freedesktop/DBus"),
                                                  QStringLiteral("org.freedesktop.DBus"),
                                                  QStringLiteral("UpdateActivationEnvironment"));
  m << QVariant::fromValue(env);
  const QDBusMessage reply = QDBusConnection::sessionBus().call(m);
  ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
}

// Ends a plug-in program this test started (it would end with the bus).
void EndServer() {
  // Waiting until the name is free matters as much as the signal: a server still running would
  // keep the environment, and so the program folder, of the test that started it.
  if (const uint pid = ServerPid()) {
    testsupport::SignalProgram(pid, "tlkreport", SIGTERM);
    cstest::WaitFor([] { return ServerPid() == 0; }, 5000);
  }
}

// Each test gets a fresh program folder and, through the bus, a plug-in process that sees it. A
// test first writes its settings, then builds the data module, which reads them and binds the
// plug-ins.
class PluginTest : public ::testing::Test {
protected:
  // Runs once, before the first test, and waits for the program to exit so that no test activates
  // an object while registration is still going on.
  static void SetUpTestSuite() {
    QProcess reg;
    reg.start(QStringLiteral(TLKREPORT_PATH), {QStringLiteral("/REGSERVER")});
    ASSERT_TRUE(reg.waitForFinished(cstest::Ms(20000)));
    ASSERT_EQ(reg.exitCode(), 0);
  }
  void SetUp() override {
    sim::ExchangeFixture::Instance().Reset();
    folder_ = cstest::NewProgramFolder();
    std::filesystem::create_directories(folder_ + "DATA");
    cstest::WriteFile(folder_ + "DATA/SimpleRouter.tlk", kRouterTable);
    // Must come before anything binds a plug-in, because a process keeps the environment it was
    // started with.
    SetActivationProgramFolder(folder_);
    InitProgramGlobals({"telvanto", "/H"});
    SetUi(&ui_);
  }
  void TearDown() override {
    // The engine was built on *dm_, so it goes first. Both go before the user interface is unset,
    // and the server is ended last, when no plug-in object of this test is left to use it.
    engine_.reset();
    dm_.reset();
    SetUi(nullptr);
    EndServer();
  }
  // Call this before the data module is built. An empty identifier or "NONE" leaves that plug-in
  // unbound. The callback number 0171555 is the one the report test later looks for in the user
  // table.
  void WritePlugins(const std::string& lcr, const std::string& report) {
    auto local = std::make_shared<TTelvantoLocalClass>(SettingsPath);
    TTlkIniFile plain(local);
    TSecIniFile sec(local, LoadOrCreateSettingsKey(plain));
    sec.WriteString("INIT", "MSN", "4711");
    sec.WriteString("CallBack1", "CallBack", "0171555;0891234");
    sec.WriteString("INIT", "LCRPluggin", lcr);
    sec.WriteString("INIT", "ReportPluggin", report);
    sec.UpdateFile();
  }
  // Termination is checked twice because construction alone can already request it, and then
  // StartUp must not run. Tests with a TfMain build the data module themselves.
  void StartDataModule() {
    dm_ = std::make_unique<TDMCallCenter>();
    ASSERT_FALSE(dm_->TerminateRequested());
    dm_->StartUp();
    ASSERT_FALSE(dm_->TerminateRequested());
  }
  // The defaults for price and unit are values no test expects, so a call that leaves its outputs
  // untouched is noticed.
  struct Routed {
    std::string number;
    bool locked = true;
    double price = -1.0;
    int unit = -1;
  };
  Routed Route(const std::string& callTo) {
    Routed r;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(dm_->GetLocalClass()->GetBestNumber(callTo, r.locked, r.price, r.unit, r.number), kStatusOk);
    return r;
  }

  THeadlessUi ui_;
  std::string folder_;
  std::unique_ptr<TDMCallCenter> dm_;
  std::unique_ptr<TfMain> engine_;
};

TEST_F(PluginTest, BindingTable) {
  struct Case {
    const char* progId;
    bool bound;
  };
  // Names that are no bus names must not reach the bus library (it aborts).
  const Case cases[] = {{"", false},          {"NONE", false},          {"Tlk-Report.Router", false},
                        {"TlkReport.", false}, {"9Tlk.Router", false},    {"TlkReport.NoSuchObject", false},
                        {kRouterProgId, true}, {kReportProgId, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progId);
    TOlePluggin plugin(c.progId);
    EXPECT_EQ(plugin.IsBound(), c.bound);
    // A refused identifier is not kept: an unbound plug-in reports an empty one.
    EXPECT_EQ(plugin.ProgId(), c.bound ? std::string(c.progId) : std::string());
  }
  // A bound object that is asked to bind to another identifier that cannot
  // be created ends unbound.
  TOlePluggin plugin(kRouterProgId);
  ASSERT_TRUE(plugin.IsBound());
  // The failed bind does not fall back to the router that was bound before, and a later call
  // throws instead of binding again.
  plugin.Bind("TlkReport.NoSuchObject");
  EXPECT_FALSE(plugin.IsBound());
  EXPECT_EQ(plugin.ProgId(), "");
  EXPECT_THROW(plugin.CallWithRetry(QStringLiteral("Execute")), EOleError);
}

TEST_F(PluginTest, RouterFromTheSettingsRoutesAndNoneLeavesTheNumber) {
  WritePlugins(kRouterProgId, kReportProgId);
  StartDataModule();
  ASSERT_TRUE(dm_->LcrPlugin().IsBound());
  ASSERT_TRUE(dm_->ReportPlugin().IsBound());
  const Routed inland = Route("0049 89 1234");
  // The spaces are dropped, giving 0049891234, and the prefix 01070 of the matching record is put
  // in front.
  EXPECT_EQ(inland.number, "010700049891234");
  EXPECT_FALSE(inland.locked);
  EXPECT_DOUBLE_EQ(inland.price, 0.02);
  EXPECT_EQ(inland.unit, 60);
  EXPECT_TRUE(Route("0190 1").locked);

  // The settings dialog chooses "NONE": unbound at once, numbers unchanged.
  auto sec = dm_->NewSecIniFile();
  sec->WriteString("INIT", "LCRPluggin", "NONE");
  ASSERT_EQ(dm_->GetLocalClass()->SettingsChanged(), kStatusOk);
  EXPECT_FALSE(dm_->LcrPlugin().IsBound());
  EXPECT_TRUE(dm_->ReportPlugin().IsBound());  // same identifier: kept
  // With no router the number comes back exactly as given, spaces included, with neutral values:
  // unlocked, price 0, unit 1.
  const Routed plain = Route("0049 89 1234");
  EXPECT_EQ(plain.number, "0049 89 1234");
  EXPECT_FALSE(plain.locked);
  EXPECT_DOUBLE_EQ(plain.price, 0.0);
  EXPECT_EQ(plain.unit, 1);
}

TEST_F(PluginTest, ProgramEndedBehindOurBackIsStartedAgainOnce) {
  WritePlugins(kRouterProgId, "");
  StartDataModule();
  ASSERT_TRUE(dm_->LcrPlugin().IsBound());
  EXPECT_EQ(Route("0049 1").number, "0107000491");
  const uint first = ServerPid();
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(testsupport::SignalProgram(first, "tlkreport", SIGKILL));
  // Only once the bus has dropped the name is it certain that the next call meets a dead object
  // and that a later process id belongs to a new server.
  ASSERT_TRUE(cstest::WaitFor([] { return ServerPid() == 0; }, 5000));
  // The call on the dead object fails; a fresh object in a new process answers.
  EXPECT_EQ(Route("0049 1").number, "0107000491");
  const uint second = ServerPid();
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
  EXPECT_TRUE(dm_->LcrPlugin().IsBound());
}

TEST_F(PluginTest, MenusAppearOnlyForBoundPluginsAndReportWritesTheUsers) {
  WritePlugins("", kReportProgId);
  dm_ = std::make_unique<TDMCallCenter>();
  engine_ = std::make_unique<TfMain>(*dm_);
  ASSERT_FALSE(dm_->TerminateRequested());
  EXPECT_TRUE(ui_.ReportMenu());
  EXPECT_FALSE(ui_.LcrMenu());
  engine_->MenReportClick();
  const std::string users = cstest::ReadFile(folder_ + "DATA/UserData.tlk");
  EXPECT_NE(users.find("0171555"), std::string::npos) << users;
  // Without any plug-in both menus are hidden after the next settings load.
  auto sec = dm_->NewSecIniFile();
  sec->WriteString("INIT", "ReportPluggin", "NONE");
  ASSERT_EQ(dm_->GetLocalClass()->SettingsChanged(), kStatusOk);
  // The menu may follow the settings change with a delay, so its state is polled instead of read
  // once.
  ASSERT_TRUE(cstest::WaitFor([&] { return !ui_.ReportMenu(); }, 5000));
  EXPECT_FALSE(ui_.LcrMenu());
}

// The report menu with a user table that cannot be written: the reports
// still open, and the error log says why the users are missing.
TEST_F(PluginTest, AUserTableThatCannotBeWrittenIsLogged) {
  WritePlugins("", kReportProgId);
  dm_ = std::make_unique<TDMCallCenter>();
  engine_ = std::make_unique<TfMain>(*dm_);
  ASSERT_FALSE(dm_->TerminateRequested());
  // A folder at the file's path makes the write fail whatever rights the test runs with.
  std::filesystem::create_directories(folder_ + "DATA/UserData.tlk");
  engine_->MenReportClick();
  const std::string log = cstest::ReadFile(folder_ + "DATA/ErrorLog.tlk");
  // The log is in the Windows code page, where \xFC is the single byte for ü.
  EXPECT_NE(log.find("Benutzertabelle f\xFCr die Auswertungen nicht geschrieben: "), std::string::npos) << log;
  EXPECT_NE(log.find("UserData.tlk"), std::string::npos) << log;
}

TEST_F(PluginTest, WindowShowsTheMenuOfTheBoundRouterOnly) {
  WritePlugins(kRouterProgId, "NONE");
  TGuiUi gui;
  // Set before the data module and engine are built, so that they work with this window from the
  // start.
  SetUi(&gui);
  dm_ = std::make_unique<TDMCallCenter>();
  engine_ = std::make_unique<TfMain>(*dm_);
  ASSERT_FALSE(dm_->TerminateRequested());
  gui.AttachEngine(*engine_);
  ASSERT_NE(gui.Window(), nullptr);
  EXPECT_TRUE(gui.Window()->findChild<QAction*>(QStringLiteral("MenLCR"))->isVisible());
  EXPECT_FALSE(gui.Window()->findChild<QAction*>(QStringLiteral("MenReport"))->isVisible());
  // gui is a local object and is gone before TearDown runs. The engine and data module are
  // therefore released here, and the fixture's own interface is put back while gui still exists.
  gui.DetachEngine();
  engine_.reset();
  dm_.reset();
  SetUi(&ui_);
}

// Without a session bus the program starts as usual, the plug-ins unbound.
TEST(PluginWithoutBus, StartsWithoutPlugins) {
  sim::ExchangeFixture::Instance().Reset();
  const std::string folder = cstest::NewProgramFolder();
  InitProgramGlobals({"telvanto"});
  {
    // The inner block closes the settings objects before the other process opens the same folder.
    auto local = std::make_shared<TTelvantoLocalClass>(SettingsPath);
    TTlkIniFile plain(local);
    TSecIniFile sec(local, LoadOrCreateSettingsKey(plain));
    sec.WriteString("INIT", "MSN", "4711");
    sec.WriteString("INIT", "LCRPluggin", kRouterProgId);
    sec.WriteString("INIT", "ReportPluggin", kReportProgId);
    sec.UpdateFile();
  }
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TELVANTO_HEADLESS"), QStringLiteral("1"));
  env.insert(QStringLiteral("TELVANTO_PROGRAM_DIR"), QString::fromStdString(folder));
  // The address names a socket that does not exist in the fresh folder. It is set for the child
  // process only, so this test program keeps its own bus connection.
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             QString::fromStdString("unix:path=" + folder + "no-bus-here"));
  p.setProcessEnvironment(env);
  cstest::EndWithThisProcess(p);
  p.start(QStringLiteral(TELVANTO_PATH), {});
  ASSERT_TRUE(p.waitForStarted(cstest::Ms(5000)));
  QString err;
  const bool ready = cstest::WaitFor(
      [&] {
        p.waitForReadyRead(20);
        err += QString::fromUtf8(p.readAllStandardError());
        // An early exit also ends the wait, which saves the full 10 s on failure. The text is
        // therefore checked again below.
        return err.contains(QStringLiteral("bereit")) || p.state() == QProcess::NotRunning;
      },
      10000);
  EXPECT_TRUE(ready && err.contains(QStringLiteral("bereit (Instanz 1"))) << err.toStdString();
  p.terminate();
  EXPECT_TRUE(p.waitForFinished(cstest::Ms(10000)));
  EXPECT_EQ(p.exitCode(), kExitOk);
}

}  // namespace
