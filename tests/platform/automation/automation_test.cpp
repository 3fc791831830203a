/*
 * Drives the automation client against an echo server in a process of its own, over a session bus
 * that the fixture sets up once for the whole suite. Tests create objects by program id, call
 * methods by name and watch the server's bus name, which disappears after the last object is
 * released. A server may outlive the test that used it for a moment, so the test of its lifetime
 * first waits for the name to go. Some tests send D-Bus messages by hand to act as a second
 * client. The last part uses Qt hooks to delay a caller until its answer has already arrived.
 */
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/automation/auto_client.h"
#include "platform/automation/registration.h"
#include "platform/text.h"
#include "private_session_bus.h"
#include "tests/support/wait_scale.h"

using automation::TAutomationObject;

// Two hooks QtCore exports for tools: one called on every signal emission,
// and the table whose AddQObject entry is called on every object's
// construction.
struct QSignalSpyCallbackSet {
  using BeginCallback = void (*)(QObject* caller, int signalIndex, void** argv);
  using EndCallback = void (*)(QObject* caller, int signalIndex);
  // The members must stay in this order, because QtCore reads the struct by its own layout and the
  // compiler cannot compare the two declarations.
  BeginCallback signal_begin_callback, slot_begin_callback;
  EndCallback signal_end_callback, slot_end_callback;
};
Q_CORE_EXPORT void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callbackSet);
extern Q_CORE_EXPORT quintptr qtHookData[];

namespace {

const QString kProgId = QStringLiteral("TelvantoTest.Echo");

// A bound on a call that may start the server: starting it takes a while
// on a loaded machine, longer still in a slowed build.
int CallBoundMs() { return 5000 * testsupport::WaitScale(); }

// A second client's own connection to the test's bus, let go of however the
// test ends.
class OtherClient {
public:
  // QtDBus keeps connections by name, so each client alive at the same time needs a different one;
  // a name already in use would return the existing connection.
  OtherClient(const std::string& address, const QString& name)
      : name_(name), bus_(QDBusConnection::connectToBus(QString::fromStdString(address), name)) {}
  ~OtherClient() { QDBusConnection::disconnectFromBus(name_); }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;
  QDBusConnection& Bus() { return bus_; }

private:
  QString name_;
  QDBusConnection bus_;
};

class AutomationTest : public ::testing::Test {
protected:
  // Runs once before the first test of the suite. The bus comes before the application and the
  // registration, and TearDownTestSuite takes things down in reverse, removing the folder last.
  static void SetUpTestSuite() {
    home_ = testsupport::MakeTempDir("tv-automation-");
    bus_ = std::make_unique<testsupport::PrivateSessionBus>(home_);
    // QCoreApplication keeps references to argc and argv, so they are static and outlive this
    // function.
    static int argc = 1;
    static char name[] = "test_platform_automation";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
    automation::RegisterServer({"TelvantoTest.Echo"}, ECHO_SERVER_PATH);
  }
  static void TearDownTestSuite() {
    app_.reset();
    bus_.reset();
    testsupport::RemoveTree(home_);
  }

  static bool NameOwned() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kProgId).value();
  }
  // Waits (processing events) until the server's name is gone.
  static bool WaitNameGone(int ms) {
    // The name is polled every 10 ms. The check after the loop catches a name that went away
    // during the last sleep, and still gives an answer when ms is 0.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      if (!NameOwned()) return true;
      QCoreApplication::processEvents();
      QThread::msleep(10);
    }
    return !NameOwned();
  }

  static std::string home_;
  static std::unique_ptr<testsupport::PrivateSessionBus> bus_;
  static std::unique_ptr<QCoreApplication> app_;
};

std::string AutomationTest::home_;
std::unique_ptr<testsupport::PrivateSessionBus> AutomationTest::bus_;
std::unique_ptr<QCoreApplication> AutomationTest::app_;

TEST_F(AutomationTest, RegistrationWritesActivationFile) {
  std::ifstream in(automation::ServiceFilePath("TelvantoTest.Echo"));
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), std::string("[D-BUS Service]\nName=TelvantoTest.Echo\nExec=") + ECHO_SERVER_PATH +
                         " /AUTOMATION\n");
}

TEST_F(AutomationTest, CreateActivatesServerAndCallsByName) {
  auto obj = TAutomationObject::Create(kProgId);
  ASSERT_TRUE(obj);
  // Text with cp1252 umlauts crosses the bus as UTF-8 and comes back.
  const std::string umlauts = "M\xFC" "nchen \x80";
  auto reply = obj->Call(QStringLiteral("Echo"), {text::Cp1252ToQString(umlauts)});
  // Stops the test here on an empty reply, since reply[0] must not be read then.
  ASSERT_EQ(reply.size(), 1);
  // The byte 0x80 is the euro sign in Windows-1252, U+20AC in Unicode, so the round trip also
  // covers a character outside Latin-1.
  EXPECT_EQ(text::QStringToCp1252(reply[0].toString()), umlauts);

  // A by-reference parameter comes back as an out argument.
  reply = obj->Call(QStringLiteral("AddInto"), {40, 2});
  ASSERT_EQ(reply.size(), 1);
  EXPECT_EQ(reply[0].toInt(), 42);
}

TEST_F(AutomationTest, FailureInsideServerReachesClientWithMessage) {
  auto obj = TAutomationObject::Create(kProgId);
  try {
    obj->Call(QStringLiteral("Fail"));
    FAIL() << "no exception";
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "absichtlich fehlgeschlagen");
  }
  // The server keeps running after a failing method.
  EXPECT_EQ(obj->Call(QStringLiteral("Echo"), {QStringLiteral("x")}).value(0).toString(), QStringLiteral("x"));
  // A method the server does not know is reported with the same exception type as a method that
  // fails.
  EXPECT_THROW(obj->Call(QStringLiteral("NoSuchMethod")), EOleException);
}

TEST_F(AutomationTest, TwoObjectsShareOneProcessAndLastReleaseEndsIt) {
  // A server left from an earlier test could still hold objects, which would upset the counts
  // below.
  ASSERT_TRUE(WaitNameGone(3000)) << "a server from an earlier test is still running";
  auto a = TAutomationObject::Create(kProgId);
  auto b = TAutomationObject::Create(kProgId);
  // Equal process ids show that the second creation reached the running server instead of starting
  // another.
  EXPECT_EQ(a->Call(QStringLiteral("Pid")).value(0).toLongLong(),
            b->Call(QStringLiteral("Pid")).value(0).toLongLong());
  EXPECT_EQ(a->Call(QStringLiteral("ObjectCount")).value(0).toInt(), 2);
  a.reset();
  // One release lowers the count but must not end the process while b still uses it.
  EXPECT_EQ(b->Call(QStringLiteral("ObjectCount")).value(0).toInt(), 1);
  EXPECT_TRUE(NameOwned());
  b.reset();
  EXPECT_TRUE(WaitNameGone(1000)) << "server did not end within a second after the last release";
  // A new creation activates a fresh process.
  auto c = TAutomationObject::Create(kProgId);
  // The count starts over at 1, as expected of a new process.
  EXPECT_EQ(c->Call(QStringLiteral("ObjectCount")).value(0).toInt(), 1);
}

// Only the client that created an object may release it.
TEST_F(AutomationTest, AnotherClientCannotReleaseAnObject) {
  // Despite its name, this connection creates and owns the object in this test; the fixture's
  // session-bus connection plays the client that must be refused.
  OtherClient intruder(bus_->Address(), QStringLiteral("intruder"));
  QDBusConnection& other = intruder.Bus();
  ASSERT_TRUE(other.isConnected());
  // The message is built by hand so that the test decides which connection, and so which bus
  // client, the call comes from.
  QDBusMessage create = QDBusMessage::createMethodCall(kProgId, automation::FactoryPath(kProgId),
                                                       automation::kAutomationInterface,
                                                       QStringLiteral("CreateInstance"));
  QDBusMessage created = other.call(create, QDBus::Block, CallBoundMs());
  ASSERT_EQ(created.type(), QDBusMessage::ReplyMessage);
  const QString path = created.arguments().value(0).value<QDBusObjectPath>().path();
  ASSERT_FALSE(path.isEmpty());
  // Sends the same Release message over whichever connection is passed, so the two attempts differ
  // only in the sender.
  auto release = [&](QDBusConnection& bus) {
    return bus.call(QDBusMessage::createMethodCall(kProgId, path, automation::kAutomationInterface,
                                                   QStringLiteral("Release")),
                    QDBus::Block, CallBoundMs());
  };
  // The session-bus connection of this test is another client.
  QDBusConnection mine = QDBusConnection::sessionBus();
  EXPECT_EQ(release(mine).type(), QDBusMessage::ErrorMessage);
  QDBusMessage echo = QDBusMessage::createMethodCall(kProgId, path, automation::kAutomationInterface,
                                                     QStringLiteral("Echo"));
  echo << QStringLiteral("still there");
  // The refused release must leave the object working for its owner, so a call is made before the
  // real release.
  EXPECT_EQ(other.call(echo, QDBus::Block, CallBoundMs()).arguments().value(0).toString(), QStringLiteral("still there"));
  EXPECT_EQ(release(other).type(), QDBusMessage::ReplyMessage);
}

TEST_F(AutomationTest, ClientLeavingTheBusReleasesItsObjects) {
  // This object keeps the server running after the second client has gone, so that its object
  // count can still be asked for.
  auto keepAlive = TAutomationObject::Create(kProgId);
  {
    OtherClient second(bus_->Address(), QStringLiteral("second-client"));
    QDBusConnection& other = second.Bus();
    ASSERT_TRUE(other.isConnected());
    QDBusMessage m = QDBusMessage::createMethodCall(kProgId, automation::FactoryPath(kProgId),
                                                    automation::kAutomationInterface,
                                                    QStringLiteral("CreateInstance"));
    QDBusMessage reply = other.call(m, QDBus::Block, CallBoundMs());
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    // At the end of this block the second client disconnects without sending Release, so its
    // object can only go through the server noticing the departure.
    EXPECT_EQ(keepAlive->Call(QStringLiteral("ObjectCount")).value(0).toInt(), 2);
  }
  QElapsedTimer t;
  t.start();
  int count = 2;
  // The server learns of the departure at some later moment, so the count is polled for up to two
  // seconds. Starting from 2 makes the loop ask at least once.
  while (t.elapsed() < 2000 && count != 1) {
    QThread::msleep(20);
    count = keepAlive->Call(QStringLiteral("ObjectCount")).value(0).toInt();
  }
  EXPECT_EQ(count, 1);
  keepAlive.reset();
  EXPECT_TRUE(WaitNameGone(1000));
}

TEST_F(AutomationTest, UnknownProgramIdIsAFailure) {
  EXPECT_THROW(TAutomationObject::Create(QStringLiteral("TelvantoTest.Missing"), 3000), EOleError);
}

TEST_F(AutomationTest, InvalidProgramIdIsAFailureNotAnAbort) {
  // Each id breaks a rule: no dot, empty, an empty part between dots, a leading digit, a hyphen, a
  // space, and an empty first part.
  for (const char* id : {"NONE", "", "Tlk..Router", "1Tlk.Router", "Tlk.Router-2", "Tlk.Rou ter", ".Tlk.Router"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(automation::IsValidProgId(id));
    EXPECT_THROW(TAutomationObject::Create(QString::fromLatin1(id), 3000), EOleError);
  }
  // The message is engine text (Windows-1252).
  try {
    TAutomationObject::Create(QStringLiteral("1Tlk.Router"), 3000);
    ADD_FAILURE() << "no error";
  } catch (const EOleError& e) {
    EXPECT_EQ(e.Message(), "Ung\xFCltiger Programmbezeichner \"1Tlk.Router\"");
  }
  for (const char* id : {"TlkReport.TlkSimpleRouter", "a.b", "Tlk_1.x_2.y"}) EXPECT_TRUE(automation::IsValidProgId(id)) << id;
}

TEST_F(AutomationTest, NoSessionBusIsAQuickFailure) {
  QElapsedTimer t;
  t.start();
  // A separate program is used because this process already has a session bus to connect to. Its
  // standard output is read through the pipe.
  FILE* p = popen(NO_BUS_CLIENT_PATH, "r");
  ASSERT_NE(p, nullptr);
  // One byte is held back in the read below, so the zero-filled buffer stays terminated even with
  // 255 bytes of output.
  char buf[256] = {};
  const size_t n = fread(buf, 1, sizeof buf - 1, p);
  const int rc = pclose(p);
  EXPECT_EQ(rc, 0) << std::string(buf, n);
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(std::string(buf, n).rfind("EOleError", 0), 0u) << std::string(buf, n);
  EXPECT_LT(t.elapsed(), 10000);
}

// Holds the calling thread up right after a call went out to the bus, at
// the first object it then creates, until the answer has surely come and
// been handled: the answer then arrives before the caller begins to wait.
class AnswerBeforeTheWait {
public:
  AnswerBeforeTheWait() {
    // Set before the hooks are installed, because both callbacks compare the running thread with
    // it.
    main_ = QThread::currentThread();
    previous_ = qtHookData[kAddQObject];
    qtHookData[kAddQObject] = reinterpret_cast<quintptr>(&OnObjectCreated);
    qt_register_signal_spy_callbacks(&callbacks_);
  }
  ~AnswerBeforeTheWait() {
    // The signal hook goes first, so no new send is recorded while the object hook is being put
    // back.
    qt_register_signal_spy_callbacks(nullptr);
    qtHookData[kAddQObject] = previous_;
  }
  AnswerBeforeTheWait(const AnswerBeforeTheWait&) = delete;
  AnswerBeforeTheWait& operator=(const AnswerBeforeTheWait&) = delete;
  static int HeldUp() { return heldUp_; }

private:
  static constexpr int kAddQObject = 3;
  // Finds a signal's name from its index. The hook counts signals only, while method() also lists
  // slots and other methods, so the loop counts the signals itself. Inherited methods come first:
  // index 0 is QObject's destroyed, in derived classes too. An unknown index gives an empty name.
  static QByteArray SignalName(const QObject* o, int signalIndex) {
    const QMetaObject* mo = o->metaObject();
    for (int i = 0, n = 0; i < mo->methodCount(); ++i) {
      const QMetaMethod m = mo->method(i);
      if (m.methodType() != QMetaMethod::Signal) continue;
      if (n++ == signalIndex) return m.name();
    }
    return {};
  }
  static void OnSignalEmitted(QObject* caller, int signalIndex) {
    // The hook sees emissions from every thread, and only those of the thread under test matter.
    if (QThread::currentThread() != main_ || !caller) return;
    // The class is private to QtDBus and has no public header, so it is recognised by its name.
    if (qstrcmp(caller->metaObject()->className(), "QDBusConnectionPrivate") != 0) return;
    if (SignalName(caller, signalIndex) == "messageNeedsSending") sent_ = true;
  }
  static void OnObjectCreated(QObject*) {
    if (!sent_ || QThread::currentThread() != main_) return;
    // Cleared before the sleep, so one sent message delays only one object creation and not each
    // one that follows.
    sent_ = false;
    ++heldUp_;
    QThread::msleep(500);
  }

  // The hooks are plain function pointers without a context argument, so this state has to be
  // static. It is atomic because other threads read it inside the callbacks.
  inline static std::atomic<QThread*> main_{nullptr};
  inline static std::atomic<bool> sent_{false};
  inline static std::atomic<int> heldUp_{0};
  quintptr previous_ = 0;
  // The third entry is the signal-end callback, which runs after the connected slots were called
  // or their calls queued. The set is a member because Qt keeps the pointer to it while it is
  // registered.
  QSignalSpyCallbackSet callbacks_{nullptr, nullptr, &OnSignalEmitted, nullptr};
};

// Run in a process of its own by the next test: should the wait never end,
// that process is killed instead of the suite hanging.
TEST_F(AutomationTest, DISABLED_AnswerHandledBeforeTheWaitBegins) {
  // The object is created before the hold begins, so only the Echo call is delayed.
  auto obj = TAutomationObject::Create(kProgId);
  AnswerBeforeTheWait hold;
  EXPECT_EQ(obj->Call(QStringLiteral("Echo"), {QStringLiteral("früh")}, 5000).value(0).toString(),
            QStringLiteral("früh"));
  EXPECT_GE(AnswerBeforeTheWait::HeldUp(), 1) << "the call was not held up: the test proves nothing";
}

TEST_F(AutomationTest, AnAnswerHandledBeforeTheWaitBeginsEndsTheWait) {
  QProcess child;
  // With standard error merged in, a failure message can show everything the child printed.
  child.setProcessChannelMode(QProcess::MergedChannels);
  // Starts this same test program with only the disabled test selected; the second flag is needed
  // to make it run at all.
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=AutomationTest.DISABLED_AnswerHandledBeforeTheWaitBegins"),
               QStringLiteral("--gtest_also_run_disabled_tests")});
  ASSERT_TRUE(child.waitForStarted(10000));
  const bool ended = child.waitForFinished(60000);
  if (!ended) {
    child.kill();
    // Waits for the killed process to end, so that its output is complete and it is not left
    // running.
    child.waitForFinished(10000);
  }
  const std::string out = child.readAll().toStdString();
  ASSERT_TRUE(ended) << "the call waits for ever\n" << out;
  EXPECT_EQ(child.exitCode(), 0) << out;
  // An exit code of 0 is not enough, because a filter that matches no test can also give it. This
  // line proves that one test ran and passed.
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST_F(AutomationTest, UnregisterRemovesActivationFile) {
  const std::string path = automation::ServiceFilePath("TelvantoTest.Other");
  // Uses an id of its own, so the activation file that the other tests need stays in place. The
  // program is never started here; only the file matters.
  automation::RegisterServer({"TelvantoTest.Other"}, "/bin/false");
  EXPECT_TRUE(std::ifstream(path).good());
  automation::UnregisterServer({"TelvantoTest.Other"});
  EXPECT_FALSE(std::ifstream(path).good());
}

}  // namespace
