// Multi-instance mode (/P) against the stand-in instance server of sim/:
// the remote interface in this process, and `telvanto /P` as processes.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QProcessEnvironment>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "callserver/call_engine.h"
#include "callserver/dm_call_center.h"
#include "callserver/local_class.h"
#include "callserver/ole_pluggin.h"
#include "callserver/program.h"
#include "callserver/program_globals.h"
#include "callserver/remote_class.h"
#include "callserver/settings_file.h"
#include "callserver/shared_mem.h"
#include "callserver_environment.h"
#include "platform/automation/auto_client.h"
#include "platform/text.h"
#include "sim/exchange_fixture.h"
#include "texttable/txt_dataset.h"

namespace {

using namespace callserver;

class MultiInstanceTest : public ::testing::Test {
protected:
  void SetUp() override {
    sim::ExchangeFixture::Instance().Reset();
    // A folder "Büro": the settings file's path travels between the
    // programs as the system names it.
    folder_ = cstest::NewProgramFolder("B\xC3\xBCro");
    std::filesystem::create_directories(folder_ + "DATA");
    cstest::WriteFile(folder_ + "DATA/Routing.tlk",
                      "Adapter:I:0::\r\nMSN_extern:I:0::\r\nMSN_intern:I:0::\r\n~\r\n"
                      "2,4711,21,\r\n1,4712,12,\r\n1,4711,11,\r\n");
    InitProgramGlobals({"telvanto", "/P"});
    {
      auto local = std::make_shared<TTelvantoLocalClass>(SettingsPath);
      TTlkIniFile plain(local);
      key_ = LoadOrCreateSettingsKey(plain);
      TSecIniFile sec(local, key_);
      sec.WriteString("INIT", "MSN", "4710");
      sec.WriteString("INIT", "MSN1", "4711");
      sec.WriteString("INIT", "MSN2", "4712");
      sec.WriteBool("INIT", "ACTIVATE_ON_START", true);
      sec.UpdateFile();
    }
    StartServer(2);
  }
  void TearDown() override {
    control_.reset();
    for (auto& p : processes_) {
      if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(cstest::Ms(5000))) {
          p->kill();
          p->waitForFinished(cstest::Ms(5000));
        }
      }
    }
  }
  QProcess& Spawn(const QString& program, const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TELVANTO_HEADLESS"), QStringLiteral("1"));
    env.insert(QStringLiteral("TELVANTO_PROGRAM_DIR"), QString::fromStdString(folder_));
    p->setProcessEnvironment(env);
    cstest::EndWithThisProcess(*p);
    p->start(program, args);
    EXPECT_TRUE(p->waitForStarted(cstest::Ms(5000)));
    processes_.push_back(std::move(p));
    return *processes_.back();
  }
  void StartServer(int instances) {
    QProcess& server = Spawn(QStringLiteral(INSTANCE_SERVER_PATH),
                             {QStringLiteral("--settings"), QString::fromStdString(SettingsPath),
                              QStringLiteral("--instances"), QString::number(instances)});
    ASSERT_TRUE(cstest::WaitFor(
        [&] {
          server.waitForReadyRead(20);
          return server.canReadLine() || server.state() == QProcess::NotRunning;
        },
        10000));
    ASSERT_EQ(server.readLine().trimmed(), QByteArray("ready"));
    control_ = automation::TAutomationObject::Create(QString::fromLatin1(kInstanceServerProgId), 5000);
  }
  QString Hook(const char* method, const QVariantList& args = {}) {
    return control_->Call(QString::fromLatin1(method), args, 10000).value(0).toString();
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
  static bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }

  std::string folder_;
  TSettingsKey key_;
  std::vector<std::unique_ptr<QProcess>> processes_;
  std::unique_ptr<automation::TAutomationObject> control_;
};

TEST_F(MultiInstanceTest, RemoteInterfaceRegistersLocksAndServesTheSettings) {
  auto first = std::make_shared<TTelvantoRemoteClass>();
  auto second = std::make_shared<TTelvantoRemoteClass>();
  int n1 = 0, n2 = 0, n3 = 0;
  ASSERT_EQ(first->RegisterInstance(nullptr, 101, n1), kStatusOk);
  ASSERT_EQ(second->RegisterInstance(nullptr, 102, n2), kStatusOk);
  EXPECT_EQ(n1, 1);
  EXPECT_EQ(n2, 2);
  EXPECT_EQ(first->OwnRecord(), 1);
  {
    // Both numbers taken: the server refuses with a negative number.
    TTelvantoRemoteClass third;
    ASSERT_EQ(third.RegisterInstance(nullptr, 103, n3), kStatusOk);
    EXPECT_LT(n3, 0);
  }
  // The record of the own number is written in the instance block.
  TSharedMem block("TELVANTO", 1024);
  EXPECT_EQ(block.ReadRecord(1).AppHandle, 101u);
  EXPECT_EQ(block.ReadRecord(1).Alive, 1u);
  EXPECT_EQ(first->MarkAlive(), kStatusOk);

  // The settings are the server's, read and written scrambled as at home.
  TSecIniFile sec(first, key_);
  EXPECT_EQ(sec.ReadString("INIT", "MSN1", ""), "4711");
  EXPECT_EQ(sec.ReadString("INIT", "NAME", "dflt"), "dflt");
  sec.WriteString("CallBack1", "NAME", text::Utf8ToCp1252("Müller"));
  EXPECT_EQ(TSecIniFile(second, key_).ReadString("CallBack1", "NAME", ""), text::Utf8ToCp1252("Müller"));
  std::string sections, name;
  ASSERT_EQ(first->ListSections(sections), kStatusOk);
  EXPECT_NE(sections.find("CallBack1\r\n"), std::string::npos) << sections;
  ASSERT_EQ(first->GetFileName(name), kStatusOk);
  EXPECT_EQ(name, SettingsPath);
  ASSERT_NE(name.find("B\xC3\xBCro"), std::string::npos);
  // Any client of the bus reads the path as the system names it.
  EXPECT_EQ(control_->Call(QStringLiteral("GetFileName"), {}, 10000).value(0).toString(),
            QString::fromStdString(SettingsPath));
  ASSERT_EQ(first->Flush(), kStatusOk);
  {
    auto onDisk = std::make_shared<TTelvantoLocalClass>(SettingsPath);
    EXPECT_EQ(TSecIniFile(onDisk, key_).ReadString("CallBack1", "NAME", ""), text::Utf8ToCp1252("Müller"));
  }

  // One lock holder among all instances.
  bool granted = false;
  ASSERT_EQ(first->TryLock(granted), kStatusOk);
  EXPECT_TRUE(granted);
  ASSERT_EQ(second->TryLock(granted), kStatusOk);
  EXPECT_FALSE(granted);
  ASSERT_EQ(first->Unlock(), kStatusOk);
  ASSERT_EQ(second->TryLock(granted), kStatusOk);
  EXPECT_TRUE(granted);

  // Routing by the server (the stand-in dials the number as given).
  bool locked = true;
  double price = -1;
  int unit = -1;
  std::string routed;
  ASSERT_EQ(first->GetBestNumber("0891234", locked, price, unit, routed), kStatusOk);
  EXPECT_EQ(routed, "0891234");

  // A released instance frees its number and its lock.
  second.reset();
  EXPECT_EQ(Hook("Instances"), QStringLiteral("1\n"));
  ASSERT_EQ(first->TryLock(granted), kStatusOk);
  EXPECT_TRUE(granted);
  ASSERT_EQ(first->UnregisterInstance(), kStatusOk);
  // After unregistering, the server is released: further calls fail.
  EXPECT_NE(first->TryLock(granted), kStatusOk);
}

TEST_F(MultiInstanceTest, TwoProgramsShareTheServerAndObeyItsCallbacks) {
  QString out1, out2;
  QProcess& one = Spawn(QStringLiteral(TELVANTO_PATH), {QStringLiteral("/P")});
  ASSERT_TRUE(WaitForOutput(one, QStringLiteral("bereit (Instanz 1, aktiv)"), 15000, out1)) << out1.toStdString();
  QProcess& two = Spawn(QStringLiteral(TELVANTO_PATH), {QStringLiteral("/p2")});
  ASSERT_TRUE(WaitForOutput(two, QStringLiteral("bereit (Instanz 2, aktiv)"), 15000, out2)) << out2.toStdString();
  // Each instance arms the controller of its number (ADAPTER<n> defaults to n).
  // A listen request is put and answered by the exchange in its own time.
  std::vector<std::string> listens;
  EXPECT_TRUE(cstest::WaitFor(
      [&] {
        listens = cstest::Listens();
        return Has(listens, "1:0x00010012") && Has(listens, "2:0x00010012");
      },
      5000))
      << ::testing::PrintToString(listens) << "\n"
      << sim::ExchangeFixture::Instance().Control().Status() << "\n"
      << sim::ExchangeFixture::Instance().Log() << "\n"
      << out1.toStdString() << out2.toStdString();
  EXPECT_EQ(Hook("Instances"), QStringLiteral("1\n2\n"));
  EXPECT_NE(Hook("Journal").indexOf(QStringLiteral("1 LineFree 0")), -1) << Hook("Journal").toStdString();

  // The server switches instance 1 off and asks for its state.
  EXPECT_EQ(control_->Call(QStringLiteral("ClientIsActive"), {1}, 10000).value(0).toBool(), true);
  control_->Call(QStringLiteral("ClientSetActive"), {1, false}, 10000);
  EXPECT_EQ(control_->Call(QStringLiteral("ClientIsActive"), {1}, 10000).value(0).toBool(), false);
  EXPECT_EQ(control_->Call(QStringLiteral("ClientIsActive"), {2}, 10000).value(0).toBool(), true);
  EXPECT_TRUE(cstest::WaitFor(
      [&] {
        listens = cstest::Listens();
        return !Has(listens, "1:0x00010012");
      },
      5000))
      << ::testing::PrintToString(listens);
  EXPECT_TRUE(Has(listens, "2:0x00010012"));

  // No number left: a third start is refused with the message and ends.
  QProcess& three = Spawn(QStringLiteral(TELVANTO_PATH), {QStringLiteral("/P")});
  ASSERT_TRUE(three.waitForFinished(cstest::Ms(15000)));
  EXPECT_EQ(three.exitCode(), kExitSecondInstance);
  EXPECT_TRUE(QString::fromUtf8(three.readAllStandardError())
                  .contains(QStringLiteral("Kann diese Instanz von Telvanto nicht registrieren.")));

  // A crashed instance leaves the bus: its number is free for the next start.
  ::kill(static_cast<pid_t>(two.processId()), SIGKILL);
  ASSERT_TRUE(two.waitForFinished(cstest::Ms(5000)));
  ASSERT_TRUE(cstest::WaitFor([&] { return Hook("Instances") == QStringLiteral("1\n"); }, 5000));
  QString out4;
  QProcess& four = Spawn(QStringLiteral(TELVANTO_PATH), {QStringLiteral("/P")});
  EXPECT_TRUE(WaitForOutput(four, QStringLiteral("bereit (Instanz 2, aktiv)"), 15000, out4)) << out4.toStdString();
  one.terminate();
  ASSERT_TRUE(one.waitForFinished(cstest::Ms(15000)));
  EXPECT_EQ(one.exitCode(), kExitOk);
}

// The line's peer stops answering under a running instance (a router that
// hangs; here the exchange is held as a stopped process is). The server's
// SetActive is answered within the profile query's bound, not after the
// server has given up on its client; the instance says why it is inactive,
// stays responsive, and ends in order on SIGTERM while the query still
// hangs in the library.
TEST_F(MultiInstanceTest, PeerThatStopsAnsweringLeavesSetActiveWithinItsBoundAndTheProgramEnds) {
  QString out;
  QProcess& one = Spawn(QStringLiteral(TELVANTO_PATH), {QStringLiteral("/P")});
  ASSERT_TRUE(WaitForOutput(one, QStringLiteral("bereit (Instanz 1, aktiv)"), 15000, out)) << out.toStdString();
  auto& exchange = sim::ExchangeFixture::Instance();
  exchange.Freeze();
  struct Thaw {
    ~Thaw() { sim::ExchangeFixture::Instance().Thaw(); }
  } thaw;
  QElapsedTimer t;
  t.start();
  // The server waits 5 s for its client, and fails the call when it gives
  // up. The query's bound is 3 s; the time around it (the bus, the
  // program's own work) is slack that a slower build scales.
  EXPECT_NO_THROW(control_->Call(QStringLiteral("ClientSetActive"), {1, true}, 10000))
      << "the server gave up on its client";
  EXPECT_LT(t.elapsed(), 3000 + cstest::Ms(1500));
  t.restart();
  EXPECT_FALSE(control_->Call(QStringLiteral("ClientIsActive"), {1}, 10000).value(0).toBool());
  EXPECT_LT(t.elapsed(), cstest::Ms(1000));
  EXPECT_TRUE(WaitForOutput(one, QStringLiteral("Telvanto ist inaktiv: CAPI antwortet nicht"), 5000, out))
      << out.toStdString();
  const std::string record = "Leitung 1: CAPI antwortet nicht; neue Anmeldung l\xE4uft";
  EXPECT_TRUE(cstest::WaitFor(
      [&] { return cstest::ReadFile(folder_ + "DATA/ErrorLog.tlk").find(record) != std::string::npos; }, 5000))
      << cstest::ReadFile(folder_ + "DATA/ErrorLog.tlk");
  one.terminate();
  ASSERT_TRUE(one.waitForFinished(cstest::Ms(5000)));
  EXPECT_EQ(one.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(one.exitCode(), kExitOk);
  out += QString::fromUtf8(one.readAllStandardError());
  EXPECT_FALSE(out.contains(QStringLiteral("Beenden dauert zu lange"))) << out.toStdString();
}

TEST_F(MultiInstanceTest, WithoutTheServerTheProgramEndsWithoutAMessage) {
  control_.reset();
  processes_.front()->terminate();
  ASSERT_TRUE(processes_.front()->waitForFinished(cstest::Ms(5000)));
  QProcess& p = Spawn(QStringLiteral(TELVANTO_PATH), {QStringLiteral("/P")});
  ASSERT_TRUE(p.waitForFinished(cstest::Ms(20000)));
  EXPECT_EQ(p.exitCode(), kExitNotRegistered);
  EXPECT_FALSE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("Telvanto Startup")));
}

TEST_F(MultiInstanceTest, DataModuleMapsNumbersAndWaitsForTheSharedLock) {
  auto dm = std::make_unique<TDMCallCenter>();
  ASSERT_EQ(dm->CreateResult(), TDMCallCenter::TCreateResult::Registered);
  EXPECT_EQ(InstanceNumber, 1);
  dm->StartUp();
  ASSERT_FALSE(dm->TerminateRequested());
  EXPECT_TRUE(dm->Routing().Active());
  EXPECT_FALSE(dm->LcrPlugin().IsBound());  // with /P routing is the server's
  const std::vector<std::tuple<int, std::string, std::string>> toInternal = {
      {1, "4711", "11"}, {1, "4712", "12"}, {2, "4711", "21"}, {1, "4799", "4799"}, {3, "4711", "4711"},
      {1, "abc", "abc"}};
  for (const auto& [controller, external, internal] : toInternal)
    EXPECT_EQ(dm->ExternalToInternalMsn(controller, external), internal) << controller << "/" << external;
  const std::vector<std::tuple<int, std::string, std::string>> toExternal = {
      {1, "11", "4711"}, {1, "12", "4712"}, {2, "21", "4711"}, {2, "11", "11"}, {1, "x", "x"}};
  for (const auto& [controller, internal, external] : toExternal)
    EXPECT_EQ(dm->InternalToExternalMsn(controller, internal), external) << controller << "/" << internal;

  // Another instance holds the lock: the wait keeps the event loop running
  // (here the other side lets go from a timer) and then gets it.
  auto other = std::make_shared<TTelvantoRemoteClass>();
  bool granted = false;
  ASSERT_EQ(other->TryLock(granted), kStatusOk);
  ASSERT_TRUE(granted);
  QTimer::singleShot(200, [&] { other->Unlock(); });
  QElapsedTimer t;
  t.start();
  dm->LockShared();
  EXPECT_GE(t.elapsed(), 150);
  ASSERT_EQ(other->TryLock(granted), kStatusOk);
  EXPECT_FALSE(granted);
  dm->UnlockShared();
  dm.reset();  // unregisters
  EXPECT_EQ(Hook("Instances"), QString());
}

// The server goes while this instance holds the shared lock: the release at
// the end of a scope cannot raise, and says on the error output what it
// could not do.
TEST_F(MultiInstanceTest, AReleaseOfTheSharedLockThatFailsIsSaid) {
  auto dm = std::make_unique<TDMCallCenter>();
  ASSERT_EQ(dm->CreateResult(), TDMCallCenter::TCreateResult::Registered);
  dm->LockShared();
  control_.reset();
  processes_.front()->kill();
  ASSERT_TRUE(processes_.front()->waitForFinished(cstest::Ms(5000)));
  ::testing::internal::CaptureStderr();
  dm->UnlockSharedOrSay();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("telvanto: Die gemeinsame Sperre der Instanzen wurde nicht freigegeben ("), std::string::npos)
      << err;
}

TEST_F(MultiInstanceTest, ReloadFromTheServerWhileWaitingForItsAnswer) {
  // SettingsChanged goes to the server, which calls every instance back
  // before it answers: the reload runs while this thread still waits.
  auto dm = std::make_unique<TDMCallCenter>();
  ASSERT_EQ(dm->CreateResult(), TDMCallCenter::TCreateResult::Registered);
  auto engine = std::make_unique<TfMain>(*dm);
  ASSERT_FALSE(dm->TerminateRequested());
  EXPECT_EQ(engine->Msn, "4711");  // MSN<n> of the instance
  EXPECT_EQ(engine->UserInfo().RecordCount(), 0);
  TSecIniFile(dm->GetLocalClass(), dm->SettingsKey()).WriteString("CallBack2", "CallBack", "0171;089");
  for (int i = 0; i < 5; ++i) ASSERT_EQ(dm->GetLocalClass()->SettingsChanged(), kStatusOk);
  EXPECT_TRUE(cstest::WaitFor([&] { return engine->UserInfo().RecordCount() == 1; }, 5000));
  engine.reset();
  dm.reset();
}

}  // namespace
