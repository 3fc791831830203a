// TlkReport as the call server meets it: registered, activated by the bus,
// called by name, ended when the last object is released.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <random>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "platform/automation/auto_client.h"
#include "platform/automation/registration.h"
#include "platform/exception.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "file_holder.h"
#include "plugin/plugin_ids.h"
#include "plugin/tlk_report_program.h"
#include "plugin_environment.h"
#include "private_session_bus.h"
#include "report_fixture.h"
#include "tests/support/signal_program.h"

using automation::TAutomationObject;

namespace {

const QString kRouter = QString::fromLatin1(kRouterProgId);
const QString kReport = QString::fromLatin1(kReportProgId);

bool NameOwned(const QString& name) {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

bool WaitUntil(const std::function<bool()>& cond, int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    if (cond()) return true;
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  return cond();
}

int RunTlkReport(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(TLKREPORT_PATH), args);
  if (!p.waitForFinished(20000)) return -1;
  return p.exitCode();
}

std::vector<std::string> ValueNames(const char* key) {
  platform::TRegistry reg(platform::HKEY_LOCAL_MACHINE);
  if (!reg.OpenKeyReadOnly(std::string("\\") + key)) return {};
  return reg.GetValueNames();
}

class TlkReportServerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RunTlkReport({QStringLiteral("-regserver")}), 0);
  }
};

TEST_F(TlkReportServerTest, RegServerWritesActivationFilesAndRegistryValues) {
  for (const char* id : {kRouterProgId, kReportProgId}) {
    std::ifstream in(automation::ServiceFilePath(id));
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find(std::string("Name=") + id + "\n"), std::string::npos) << s.str();
    // The program folder of the registration travels in the Exec line.
    const char* dir = std::getenv("TELVANTO_PROGRAM_DIR");
    const std::string exec = dir && *dir ? std::string("Exec=/usr/bin/env TELVANTO_REGISTERED_PROGRAM_DIR=") + dir + " " +
                                               TLKREPORT_PATH + " /AUTOMATION\n"
                                         : std::string("Exec=") + TLKREPORT_PATH + " /AUTOMATION\n";
    EXPECT_NE(s.str().find(exec), std::string::npos) << s.str();
  }
  EXPECT_EQ(ValueNames(kLcrPlugginKey), std::vector<std::string>{kRouterProgId});
  EXPECT_EQ(ValueNames(kReportPlugginKey), std::vector<std::string>{kReportProgId});
  // Registration ends the program without serving anything.
  EXPECT_FALSE(NameOwned(kRouter));
}

TEST_F(TlkReportServerTest, FirstCallActivatesAndAnswersFromTheTable) {
  auto router = TAutomationObject::Create(kRouter);
  struct Case {
    const char* number;
    const char* result;
    bool locked;
    double price;
    int unit;
  } cases[] = {
      {"0049 89 1234", "010700049891234", false, 0.02, 60},
      {"0190 1", "01901", true, 0.0, 1},
      {"0171@x y", "010880171@x y", false, 0.19, 1},
      {"112", "112", false, 0.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const QVariantList r = router->Call(QStringLiteral("GetBestNumber"),
                                        {QString::fromLatin1(c.number), false, 0.0, 1});
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0].toString().toStdString(), c.result);
    EXPECT_EQ(r[1].toBool(), c.locked);
    EXPECT_DOUBLE_EQ(r[2].toDouble(), c.price);
    EXPECT_EQ(r[3].toInt(), c.unit);
  }
}

// A call with arguments of other types is refused with the bus's error,
// not coerced (a text where the lock flag belongs used to read as false);
// the objects tell the bus their methods, as every service does.
TEST_F(TlkReportServerTest, WrongArgumentTypesAreRefusedAndIntrospectionListsTheMethods) {
  auto router = TAutomationObject::Create(kRouter);
  const std::vector<std::pair<QString, QVariantList>> wrong = {
      {QStringLiteral("GetBestNumber"), {QStringLiteral("0123"), QStringLiteral("nein"), 0.0, 1}},
      {QStringLiteral("GetBestNumber"), {QStringLiteral("0123"), false, 0.0}},
      {QStringLiteral("GetBestNumber"), {1234, false, 0.0, 1}},
      {QStringLiteral("Execute"), {1}},
  };
  for (const auto& [method, args] : wrong) {
    SCOPED_TRACE(method.toStdString() + " with " + std::to_string(args.size()) + " arguments");
    try {
      router->Call(method, args);
      ADD_FAILURE() << "accepted";
    } catch (const EOleError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("org.freedesktop.DBus.Error.InvalidArgs: " + method.toStdString() +
                                                " erwartet Argumente vom Typ",
                                            0),
                0u)
          << e.what();
    }
  }
  EXPECT_EQ(router->Call(QStringLiteral("GetBestNumber"), {QStringLiteral("112"), false, 0.0, 1}).size(), 4);

  const auto introspect = [](const QString& path) {
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"), {QStringLiteral("introspect"), QStringLiteral("--session"),
                                          QStringLiteral("--dest"), kRouter, QStringLiteral("--object-path"), path});
    EXPECT_TRUE(gdbus.waitForFinished(10000));
    EXPECT_EQ(gdbus.exitCode(), 0) << gdbus.readAllStandardError().toStdString();
    return QString::fromUtf8(gdbus.readAllStandardOutput()).simplified().toStdString();
  };
  const std::string object = introspect(router->Path());
  for (const char* part : {"interface org.telvanto.Automation", "GetBestNumber(in s arg_0, in b arg_1, in d arg_2, "
                                                                "in i arg_3, out s arg_4, out b arg_5, out d arg_6, "
                                                                "out i arg_7);",
                           "Execute();", "Release();", "interface org.freedesktop.DBus.Introspectable"})
    EXPECT_NE(object.find(part), std::string::npos) << part << "\n" << object;
  const std::string factory = introspect(QStringLiteral("/TlkReport/TlkSimpleRouter"));
  EXPECT_NE(factory.find("CreateInstance(out o arg_0);"), std::string::npos) << factory;
  const std::string id = router->Path().section(QLatin1Char('/'), -1).toStdString();
  EXPECT_NE(factory.find("node " + id + " {"), std::string::npos) << factory;
  const std::string root = introspect(QStringLiteral("/"));
  EXPECT_NE(root.find("node TlkReport {"), std::string::npos) << root;

  // The activated program ignores the file-size signal: a write beyond the
  // limit fails instead of ending it.
  const uint pid = QDBusConnection::sessionBus().interface()->servicePid(kRouter).value();
  ASSERT_GT(pid, 0u);
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line, ignored;
  while (std::getline(status, line))
    if (line.rfind("SigIgn:", 0) == 0) ignored = line.substr(7);
  EXPECT_TRUE(std::stoull(ignored, nullptr, 16) & (1ull << (SIGXFSZ - 1))) << ignored;
}

TEST_F(TlkReportServerTest, ExecuteShowsWindowsAndAVisibleWindowKeepsTheProgram) {
  auto router = TAutomationObject::Create(kRouter);
  auto report = TAutomationObject::Create(kReport);
  EXPECT_NO_THROW(router->Call(QStringLiteral("Execute")));
  EXPECT_NO_THROW(report->Call(QStringLiteral("Execute")));
  const uint pid = QDBusConnection::sessionBus().interface()->servicePid(kRouter).value();
  ASSERT_GT(pid, 0u);
  router.reset();
  report.reset();
  // The router window is open: ending now could lose the user's edits.
  QThread::msleep(1500);
  EXPECT_TRUE(NameOwned(kRouter));
  testsupport::SignalProgram(pid, "tlkreport", SIGTERM);
  EXPECT_TRUE(WaitUntil([] { return !NameOwned(kRouter); }, 5000));
}

TEST_F(TlkReportServerTest, ReleasingTheLastObjectEndsTheActivatedProgram) {
  ASSERT_TRUE(WaitUntil([] { return !NameOwned(kRouter); }, 5000));
  auto a = TAutomationObject::Create(kRouter);
  auto b = TAutomationObject::Create(kReport);
  ASSERT_TRUE(NameOwned(kRouter));
  a.reset();
  EXPECT_TRUE(NameOwned(kRouter));
  b.reset();
  EXPECT_TRUE(WaitUntil([] { return !NameOwned(kRouter) && !NameOwned(kReport); }, 1000));
}

// tlkreport started by hand over a program folder (a path, UTF-8): whether
// it serves the router within 10 s.
bool StartByHand(QProcess& server, const std::string& programFolder) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TELVANTO_PROGRAM_DIR"), text::Utf8ToQString(programFolder));
  server.setProcessEnvironment(env);
  server.start(QStringLiteral(TLKREPORT_PATH), {});
  return WaitUntil([] { return NameOwned(kRouter); }, 10000);
}

// The router's failure on a number that needs its table, as the caller
// reads it (UTF-8).
std::string LookupFailure(TAutomationObject& router) {
  try {
    router.Call(QStringLiteral("GetBestNumber"), {QStringLiteral("0123"), false, 0.0, 1});
  } catch (const EOleException& e) {
    return e.Utf8Message();
  }
  ADD_FAILURE() << "no failure";
  return {};
}

TEST_F(TlkReportServerTest, FailureInsideTheServerReachesTheClient) {
  ASSERT_TRUE(WaitUntil([] { return !NameOwned(kRouter); }, 5000));
  // Started by hand over a program folder without a router table.
  const std::string empty = testsupport::MakeTempDir("tv-plugin-empty-") + "/";
  QProcess server;
  ASSERT_TRUE(StartByHand(server, empty));
  {
    auto router = TAutomationObject::Create(kRouter);
    // The table is named.
    const std::string failure = LookupFailure(*router);
    EXPECT_NE(failure.find("Routertabelle " + empty + "DATA/SimpleRouter.tlk"), std::string::npos) << failure;
    // An empty number needs no table and still succeeds.
    const QVariantList r = router->Call(QStringLiteral("GetBestNumber"), {QString(), false, 0.0, 1});
    EXPECT_EQ(r.value(0).toString(), QString());
  }
  // Started by hand: releasing the objects does not end it.
  QThread::msleep(300);
  EXPECT_EQ(server.state(), QProcess::Running);
  server.terminate();
  EXPECT_TRUE(server.waitForFinished(5000));
  testsupport::RemoveTree(empty);
}

// The same over a program folder named beyond the code page: the caller's
// error and the program's error output name the table as the system
// spells it.
TEST_F(TlkReportServerTest, AFolderNamedBeyondTheCodePageReachesTheClientAndTheErrorOutputWhole) {
  ASSERT_TRUE(WaitUntil([] { return !NameOwned(kRouter); }, 5000));
  const std::string base = testsupport::MakeTempDir("tv-plugin-named-");
  const std::string folder = base + "/\xC5\x81\xC3\xB3" "d\xC5\xBA/";
  std::filesystem::create_directories(folder + "DATA");
  const std::string table = folder + "DATA/SimpleRouter.tlk";
  QProcess server;
  ASSERT_TRUE(StartByHand(server, folder));
  {
    auto router = TAutomationObject::Create(kRouter);
    const std::string failure = LookupFailure(*router);
    EXPECT_NE(failure.find("Routertabelle " + table + ": Cannot Open " + table), std::string::npos) << failure;
  }
  server.terminate();
  EXPECT_TRUE(server.waitForFinished(5000));
  const std::string err = server.readAllStandardError().toStdString();
  EXPECT_NE(err.find("TlkReport: Cannot Open " + table + "\n"), std::string::npos) << err;
  testsupport::RemoveTree(base);
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A phone log of one record in the program's data folder and no report
// database; both are gone afterwards.
struct TReportData {
  TReportData() {
    std::ofstream(log, std::ios::binary) << "Wer:C:10::\r\n~\r\nAnna\r\n";
    std::filesystem::remove(database);
  }
  ~TReportData() {
    std::filesystem::remove(log);
    std::filesystem::remove(database);
  }
  const std::string data = plugintest::ProgramFolder() + "DATA/";
  const std::string log = data + "PhoneLog.tlk";
  const std::string database = data + "PrivateTlkReport.gdf";
};

// Ends a program that keeps running for its open report window.
void EndReportProgram(uint pid) {
  testsupport::SignalProgram(pid, "tlkreport", SIGTERM);
  EXPECT_TRUE(WaitUntil([] { return !NameOwned(kReport); }, 5000));
}

// Execute from the call server's side: a hidden window rebuilds the report
// database, a visible one only comes to the front (a record appended
// meanwhile stays out); two clients share the one window, which keeps the
// program when they let go.
TEST_F(TlkReportServerTest, ReportExecuteRebuildsOnlyAHiddenWindowForEveryClient) {
  ASSERT_TRUE(WaitUntil([] { return !NameOwned(kRouter) && !NameOwned(kReport); }, 5000));
  const TReportData files;
  const std::string& log = files.log;
  const std::string& database = files.database;
  auto first = TAutomationObject::Create(kReport);
  auto second = TAutomationObject::Create(kReport);
  first->Call(QStringLiteral("Execute"), {}, 20000);
  const ino_t built = Inode(database);
  ASSERT_NE(built, 0u) << "no report database";
  std::ofstream(log, std::ios::binary | std::ios::app) << "Berta\r\n";
  second->Call(QStringLiteral("Execute"), {}, 20000);
  EXPECT_EQ(Inode(database), built) << "rebuilt while visible";
  const uint pid = QDBusConnection::sessionBus().interface()->servicePid(kReport).value();
  ASSERT_GT(pid, 0u);
  first.reset();
  second.reset();
  QThread::msleep(1000);
  EXPECT_TRUE(NameOwned(kReport));
  EndReportProgram(pid);
}

// The rebuild serves nothing meanwhile: a second Execute that arrives while
// the first waits for a table another program holds is answered after it
// (had it been served during the rebuild, it would have answered first).
TEST_F(TlkReportServerTest, ASecondExecuteWaitsInTheQueueWhileARebuildRuns) {
  ASSERT_TRUE(WaitUntil([] { return !NameOwned(kRouter) && !NameOwned(kReport); }, 5000));
  const TReportData files;
  const std::string& log = files.log;
  const std::string& database = files.database;
  auto first = TAutomationObject::Create(kReport);
  auto second = TAutomationObject::Create(kReport);
  const uint pid = QDBusConnection::sessionBus().interface()->servicePid(kReport).value();
  ASSERT_GT(pid, 0u);
  const auto execute = [](const TAutomationObject& object) {
    return QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall(kReport, object.Path(), QStringLiteral("org.telvanto.Automation"),
                                       QStringLiteral("Execute")),
        20000);
  };
  std::vector<int> answered;
  {
    // The rebuild tries a held table again for up to 2 s.
    plugintest::THolder holder(log, true);
    QDBusPendingCall a = execute(*first);
    QDBusPendingCall b = execute(*second);
    const auto note = [&answered](const QDBusPendingCall& call, int which) {
      auto* watcher = new QDBusPendingCallWatcher(call);
      QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [&answered, which, watcher] {
        EXPECT_FALSE(watcher->isError()) << watcher->error().message().toStdString();
        answered.push_back(which);
        watcher->deleteLater();
      });
    };
    note(a, 1);
    note(b, 2);
    EXPECT_FALSE(WaitUntil([&answered] { return !answered.empty(); }, 600)) << "answered while the table was held";
    holder.Release();
    EXPECT_TRUE(WaitUntil([&answered] { return answered.size() == 2; }, 20000));
  }
  EXPECT_EQ(answered, (std::vector<int>{1, 2}));
  EXPECT_TRUE(std::filesystem::exists(database));
  first.reset();
  second.reset();
  EndReportProgram(pid);
}

// An Xvfb screen of its own, and the environment of a program that uses it;
// with a window manager (openbox) where modality, focus and closing are
// the window system's business.
class TVirtualDisplay {
public:
  enum class TManager { None, WindowManager };
  explicit TVirtualDisplay(TManager manager = TManager::None)
      : work_(testsupport::MakeTempDir("tv-plugin-display-") + "/") {
    // A number picked at random far from the low ones: a server ending on
    // a number another has just taken unlinks that one's socket, and
    // servers started with -displayfd all take the lowest free number.
    std::random_device random;
    std::string number;
    for (int attempt = 0; attempt < 10 && !started_; ++attempt) {
      const std::string n = std::to_string(200 + random() % 30000);
      std::error_code error;
      if (std::filesystem::exists("/tmp/.X11-unix/X" + n, error) || std::filesystem::exists("/tmp/.X" + n + "-lock", error))
        continue;
      // No reset when the last client leaves: a client connecting in that
      // moment is turned away (as tools/xvfb_start.sh says).
      xvfb_.start(QStringLiteral("Xvfb"), {QString::fromStdString(":" + n), QStringLiteral("-noreset"), QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
      started_ = xvfb_.waitForStarted(5000) && WaitUntil(
                                                    [this, &n] {
                                                      std::error_code e;
                                                      return xvfb_.state() == QProcess::Running &&
                                                             std::filesystem::is_socket("/tmp/.X11-unix/X" + n, e);
                                                    },
                                                    10000);
      if (started_) {
        number = n;
      } else if (xvfb_.state() != QProcess::NotRunning) {
        xvfb_.kill();
        xvfb_.waitForFinished(5000);
      }
    }
    env_ = QProcessEnvironment::systemEnvironment();
    env_.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env_.insert(QStringLiteral("DISPLAY"), QString::fromStdString(":" + number));
    if (started_ && manager == TManager::WindowManager) {
      QProcessEnvironment wmEnv = env_;
      wmEnv.insert(QStringLiteral("HOME"), QString::fromStdString(work_));
      wm_.setProcessEnvironment(wmEnv);
      // A server just started may still turn a first client away: the
      // manager is started again until it has taken the screen.
      const bool managed = WaitUntil(
          [this] {
            if (wm_.state() == QProcess::NotRunning) {
              wm_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
              if (!wm_.waitForStarted(5000)) return false;
            }
            return ManagerRunning();
          },
          15000);
      if (!managed) {
        ADD_FAILURE() << "openbox did not take the screen " << env_.value(QStringLiteral("DISPLAY")).toStdString()
                      << ": " << wm_.readAllStandardError().toStdString();
        started_ = false;
      }
    }
  }
  ~TVirtualDisplay() {
    if (wm_.state() != QProcess::NotRunning) {
      wm_.terminate();
      wm_.waitForFinished(5000);
    }
    xvfb_.terminate();
    xvfb_.waitForFinished(5000);
    testsupport::RemoveTree(work_);
  }
  bool Started() const { return started_; }
  const QProcessEnvironment& Environment() const { return env_; }
  // Asks a window to close, as a window manager's close button does
  // (WM_DELETE_WINDOW); whether the server took the request.
  bool CloseWindow(const QString& window) const {
    struct Disconnect {
      void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    const std::unique_ptr<xcb_connection_t, Disconnect> c(
        xcb_connect(env_.value(QStringLiteral("DISPLAY")).toLocal8Bit().constData(), nullptr));
    if (xcb_connection_has_error(c.get())) return false;
    const auto atom = [&c](std::string_view name) -> xcb_atom_t {
      struct Free {
        void operator()(void* p) const { std::free(p); }
      };
      const std::unique_ptr<xcb_intern_atom_reply_t, Free> reply(xcb_intern_atom_reply(
          c.get(), xcb_intern_atom(c.get(), 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
      return reply ? reply->atom : XCB_ATOM_NONE;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window.toUInt();
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    if (event.window == 0 || event.type == XCB_ATOM_NONE || event.data.data32[0] == XCB_ATOM_NONE) return false;
    // Checked, so that the server has taken the request before this
    // connection closes: a busy server that sees the data and the hang-up
    // in one poll drops the client with what it has not read yet.
    const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(c.get(), xcb_send_event_checked(c.get(), 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char*>(&event))),
        &std::free);
    return !error && !xcb_connection_has_error(c.get());
  }
  // Whether a window manager has taken the screen (it names its check
  // window on the root window).
  bool ManagerRunning() const {
    struct Disconnect {
      void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    struct Free {
      void operator()(void* p) const { std::free(p); }
    };
    const std::unique_ptr<xcb_connection_t, Disconnect> c(
        xcb_connect(env_.value(QStringLiteral("DISPLAY")).toLocal8Bit().constData(), nullptr));
    if (xcb_connection_has_error(c.get())) return false;
    const std::string_view name = "_NET_SUPPORTING_WM_CHECK";
    const std::unique_ptr<xcb_intern_atom_reply_t, Free> atom(xcb_intern_atom_reply(
        c.get(), xcb_intern_atom(c.get(), 1, static_cast<uint16_t>(name.size()), name.data()), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    const std::unique_ptr<xcb_get_property_reply_t, Free> reply(xcb_get_property_reply(
        c.get(), xcb_get_property(c.get(), 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    return reply && xcb_get_property_value_length(reply.get()) == 4;
  }
  // xdotool on this display: its output, trimmed.
  // A search walks the window tree: a window that goes away during the walk
  // (a progress window closing) fails it with BadWindow, and it is asked again.
  QString Xdotool(const QStringList& args, bool mustSucceed = true) const {
    for (int attempt = 1;; ++attempt) {
      QProcess p;
      p.setProcessEnvironment(env_);
      p.start(QStringLiteral("xdotool"), args);
      EXPECT_TRUE(p.waitForFinished(15000)) << "xdotool is missing (./run setup)";
      const QString err = QString::fromUtf8(p.readAllStandardError());
      if (p.exitCode() != 0 && args.value(0) == QStringLiteral("search") && err.contains(QStringLiteral("BadWindow")) &&
          attempt < 10)
        continue;
      if (mustSucceed) EXPECT_EQ(p.exitCode(), 0) << args.join(' ').toStdString() << ": " << err.toStdString();
      return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
  }

private:
  std::string work_;
  QProcess xvfb_;
  QProcess wm_;
  QProcessEnvironment env_;
  bool started_ = false;
};

// Starts tlkreport as the bus does, shows its report window through
// automation and gives the window's id (empty when it did not come up).
QString ShowReportWindow(QProcess& server, const QProcessEnvironment& env, const TVirtualDisplay& display) {
  server.setProcessEnvironment(env);
  server.start(QStringLiteral(TLKREPORT_PATH), {QStringLiteral("/AUTOMATION")});
  if (!WaitUntil([] { return NameOwned(kReport); }, 15000)) return {};
  {
    auto report = TAutomationObject::Create(kReport);
    report->Call(QStringLiteral("Execute"), {}, 20000);
  }
  return display
      .Xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                QStringLiteral("^Telvanto Report$")})
      .section(QLatin1Char('\n'), 0, 0);
}

// Started by the bus, with its report window open on a (virtual) screen and
// no client left: "Fertig" (Alt+F) ends the program within 2 s.
TEST_F(TlkReportServerTest, FertigEndsTheActivatedProgramOnceNoClientIsLeft) {
  ASSERT_TRUE(WaitUntil([] { return !NameOwned(kRouter) && !NameOwned(kReport); }, 5000));
  const TVirtualDisplay display;
  ASSERT_TRUE(display.Started()) << "Xvfb is missing (./run setup)";
  // As the bus starts it.
  QProcess server;
  const QString window = ShowReportWindow(server, display.Environment(), display);
  ASSERT_FALSE(window.isEmpty());
  // The open window keeps the program although no client holds an object.
  EXPECT_FALSE(server.waitForFinished(300));
  display.Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
  display.Xdotool({QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("alt+f")});
  EXPECT_TRUE(server.waitForFinished(2000)) << "still running 2 s after Fertig";
  EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
  if (server.state() != QProcess::NotRunning) {
    server.kill();
    server.waitForFinished(5000);
  }
}

// The processor time a process has used so far, in seconds (0 when it is gone).
double CpuSeconds(qint64 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  // After the name: state (3) ... utime (14), stime (15).
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Started by the bus on a screen, its report window printing a report whose
// script never ends ("Drucken", Alt+D): closing the window as a window
// manager does ends the print and, with no client left, the program, as
// after a finished print; the print leaves nothing in the PDF folder.
TEST_F(TlkReportServerTest, ClosingTheWindowDuringAnEndlessPrintEndsThePrintAndTheProgram) {
  ASSERT_TRUE(WaitUntil([] { return !NameOwned(kRouter) && !NameOwned(kReport); }, 5000));
  const TVirtualDisplay display;
  ASSERT_TRUE(display.Started()) << "Xvfb is missing (./run setup)";
  const std::string program = testsupport::MakeTempDir("tv-plugin-endless-") + "/";
  const std::string pdf = testsupport::MakeTempDir("tv-plugin-endless-pdf-") + "/";
  plugintest::WriteRouterFixture(program);
  const std::string phoneLog =
      "CallFrom:C:40::\r\nCalledMSN:C:32::\r\nCalledTo:C:40::\r\nCallFromStart:D:0::\r\nCallFromTime:I:0::\r\n~\r\n"
      "0891234567,4711,030998877,2026-12-13 09:15:30,75\r\n";
  std::ofstream(program + "DATA/PhoneLog.tlk", std::ios::binary) << phoneLog;
  std::ofstream(program + "DATA/Endlos.2Tl", std::ios::binary)
      << plugintest::StandaloneListReportDefinition(phoneLog, "Endlosdruck", plugintest::kEndlessTitleScript);
  QProcessEnvironment env = display.Environment();
  env.insert(QStringLiteral("TELVANTO_PROGRAM_DIR"), QString::fromStdString(program));
  env.insert(QStringLiteral("TELVANTO_PDF_DIR"), QString::fromStdString(pdf));
  QProcess server;
  const QString window = ShowReportWindow(server, env, display);
  ASSERT_FALSE(window.isEmpty());
  display.Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
  // The only report is selected: Drucken starts the endless print, which
  // keeps the processor busy.
  const double before = CpuSeconds(server.processId());
  display.Xdotool({QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("alt+d")});
  EXPECT_TRUE(WaitUntil([&] { return CpuSeconds(server.processId()) - before >= 1.0; }, 20000))
      << "the print did not start";
  EXPECT_EQ(server.state(), QProcess::Running);
  ASSERT_TRUE(display.CloseWindow(window));
  // A hang guard, far above the second it takes: a loaded machine may hold
  // the program's unwinding back for a while, and a sanitizer build, which
  // runs several times slower, sets TELVANTO_TEST_WAIT_SCALE.
  const char* scaleText = std::getenv("TELVANTO_TEST_WAIT_SCALE");
  const int scale = std::max(1, scaleText ? std::atoi(scaleText) : 1);
  EXPECT_TRUE(server.waitForFinished(30000 * scale))
      << "still running " << 30 * scale << " s after the window was closed during the print";
  EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(server.exitCode(), 0);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(pdf)) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();
  if (server.state() != QProcess::NotRunning) {
    server.kill();
    server.waitForFinished(5000);
  }
  testsupport::RemoveTree(program);
  testsupport::RemoveTree(pdf);
}

// The designer opened from the report window on a screen with a window
// manager, printing a report whose script never ends: its progress window
// takes clicks and keys although the designer is modal, and the print stops
// by Cancel, by Escape, by closing the designer, and from the designer's
// preview by Cancel. The processor rests then, no PDF of the print remains,
// and the program goes on as after a finished print.
class TDesignerPrint {
public:
  explicit TDesignerPrint(const char* script)
      : display_(TVirtualDisplay::TManager::WindowManager),
        program_(testsupport::MakeTempDir("tv-plugin-designer-print-") + "/"),
        pdf_(testsupport::MakeTempDir("tv-plugin-designer-print-pdf-") + "/") {
    plugintest::WriteRouterFixture(program_);
    const std::string phoneLog =
        "CallFrom:C:40::\r\nCalledMSN:C:32::\r\nCalledTo:C:40::\r\nCallFromStart:D:0::\r\nCallFromTime:I:0::\r\n~\r\n"
        "0891234567,4711,030998877,2026-12-13 09:15:30,75\r\n";
    std::ofstream(program_ + "DATA/PhoneLog.tlk", std::ios::binary) << phoneLog;
    std::ofstream(program_ + "DATA/Endlos.2Tl", std::ios::binary)
        << plugintest::StandaloneListReportDefinition(phoneLog, "Endlosdruck", script, true);
    env_ = display_.Environment();
    env_.insert(QStringLiteral("TELVANTO_PROGRAM_DIR"), QString::fromStdString(program_));
    env_.insert(QStringLiteral("TELVANTO_PDF_DIR"), QString::fromStdString(pdf_));
  }
  ~TDesignerPrint() {
    if (server_.state() != QProcess::NotRunning) {
      server_.kill();
      server_.waitForFinished(5000);
    }
    testsupport::RemoveTree(program_);
    testsupport::RemoveTree(pdf_);
  }
  TDesignerPrint(const TDesignerPrint&) = delete;
  TDesignerPrint& operator=(const TDesignerPrint&) = delete;


  // The report window, then "Bearbeiten" (Alt+B) on its only report: the
  // designer's window id, the designer active (empty when it did not come up).
  QString OpenDesigner() {
    if (!display_.Started()) {
      ADD_FAILURE() << "Xvfb or openbox is missing (./run setup)";
      return {};
    }
    if (!WaitUntil([] { return !NameOwned(kRouter) && !NameOwned(kReport); }, 5000)) {
      ADD_FAILURE() << "an earlier program still serves";
      return {};
    }
    reportWindow_ = ShowReportWindow(server_, env_, display_);
    if (reportWindow_.isEmpty()) return {};
    Activate(reportWindow_);
    display_.Xdotool({QStringLiteral("key"), QStringLiteral("alt+b")});
    const QString designer = Find(QStringLiteral("Endlos\\.2Tl"));
    if (!designer.isEmpty()) Activate(designer);
    return designer;
  }
  // The first visible window whose name matches pattern, waited for.
  QString Find(const QString& pattern) const {
    return display_
        .Xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--name"), pattern})
        .section(QLatin1Char('\n'), 0, 0);
  }
  // Whether a window of that name is still shown.
  bool Shown(const QString& pattern) const {
    return !display_
                .Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern},
                         false)
                .isEmpty();
  }
  // Keys to the window that has the focus, as typed.
  void Key(const QString& keys) const { display_.Xdotool({QStringLiteral("key"), keys}); }
  void Activate(const QString& window) const {
    display_.Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
  }
  bool Active(const QString& window) const {
    return display_.Xdotool({QStringLiteral("getactivewindow")}, false) == window;
  }
  // A click at (x, y) of the window, counted from its bottom when y < 0.
  void Click(const QString& window, int x, int y) const {
    int height = 0;
    for (const QString& line :
         display_.Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).split('\n'))
      if (line.startsWith(QStringLiteral("HEIGHT="))) height = line.mid(7).toInt();
    display_.Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                      QString::number(y < 0 ? height + y : y), QStringLiteral("click"), QStringLiteral("1")});
  }
  // The print keeps a processor busy.
  bool Busy() const {
    const double before = CpuSeconds(server_.processId());
    return WaitUntil([&] { return CpuSeconds(server_.processId()) - before >= 1.0; }, 20000);
  }
  // The program has come to rest: half a second in which it used less than
  // a fifth of it.
  bool Resting() const {
    QElapsedTimer span;
    span.start();
    double start = CpuSeconds(server_.processId());
    return WaitUntil(
        [&] {
          if (span.elapsed() < 500) return false;
          const double now = CpuSeconds(server_.processId());
          const bool rested = now - start < 0.1;
          start = now;
          span.restart();
          return rested;
        },
        20000);
  }
  // The print just asked for: its progress window's id once it shows and
  // the print keeps the processor busy (empty otherwise).
  QString AwaitPrint() const {
    const QString progress = Find(QStringLiteral("^Printing progress$"));
    if (progress.isEmpty() || !Busy()) return {};
    return progress;
  }
  // The print has stopped: its progress window gone, the program at rest,
  // no PDF written.
  void ExpectStopped() const {
    EXPECT_TRUE(WaitUntil([&] { return !Shown(QStringLiteral("^Printing progress$")); }, 20000))
        << "the progress window stayed";
    EXPECT_TRUE(Resting()) << "the print runs on";
    EXPECT_EQ(PdfFiles(), std::vector<std::string>{});
  }
  std::vector<std::string> PdfFiles() const {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(pdf_)) files.push_back(e.path().filename().string());
    return files;
  }
  // Closes the designer and the report window as the window manager does;
  // with no client left the program ends: its exit code (-1 when it did not).
  int CloseAll(const QString& designer) {
    if (Shown(QStringLiteral("Endlos\\.2Tl"))) {
      EXPECT_TRUE(display_.CloseWindow(designer));
      EXPECT_TRUE(WaitUntil([&] { return !Shown(QStringLiteral("Endlos\\.2Tl")); }, 20000));
    }
    EXPECT_TRUE(display_.CloseWindow(reportWindow_));
    if (!server_.waitForFinished(30000) || server_.exitStatus() != QProcess::NormalExit) return -1;
    return server_.exitCode();
  }

private:
  const TVirtualDisplay display_;
  std::string program_;
  std::string pdf_;
  QProcessEnvironment env_;
  QProcess server_;
  QString reportWindow_;
};

const QString kDesignerWindow = QStringLiteral("Endlos\\.2Tl");
// The preview's Print button, the twelfth of its tool bar, from the
// window's top left.
constexpr int kPreviewPrintX = 363, kPreviewPrintY = 19;

TEST_F(TlkReportServerTest, AnEndlessPrintFromTheModalDesignerStopsEveryWay) {
  struct Way {
    const char* name;
    bool designerStays;
    std::function<void(TDesignerPrint&, const QString& designer, const QString& progress)> stop;
  };
  const Way ways[] = {
      {"a click on Cancel", true,
       [](TDesignerPrint& p, const QString&, const QString& progress) { p.Click(progress, 160, -26); }},
      {"Escape", true,
       [](TDesignerPrint& p, const QString&, const QString& progress) {
         // It comes up active: the key needs no click first.
         EXPECT_TRUE(WaitUntil([&] { return p.Active(progress); }, 10000));
         p.Key(QStringLiteral("Escape"));
       }},
      {"Alt+F4 on the designer", false,
       [](TDesignerPrint& p, const QString& designer, const QString&) {
         p.Activate(designer);
         p.Key(QStringLiteral("alt+F4"));
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    TDesignerPrint print(plugintest::kEndlessTitleScript);
    const QString designer = print.OpenDesigner();
    ASSERT_FALSE(designer.isEmpty());
    print.Key(QStringLiteral("ctrl+p"));
    const QString progress = print.AwaitPrint();
    ASSERT_FALSE(progress.isEmpty()) << "the print did not start";
    way.stop(print, designer, progress);
    print.ExpectStopped();
    EXPECT_EQ(print.Shown(kDesignerWindow), way.designerStays);
    EXPECT_TRUE(print.Shown(QStringLiteral("^Telvanto Report$")));
    EXPECT_EQ(print.CloseAll(designer), 0);
  }
}

// The designer's preview of a report whose script loops from its second
// run on: the preview comes up, its Print runs the report again and never
// ends; Cancel in the progress window stops it while the preview (modal)
// stays, and closing the preview during such a print stops it as well.
TEST_F(TlkReportServerTest, AnEndlessPrintFromTheDesignersPreviewStops) {
  struct Way {
    const char* name;
    bool previewStays;
    std::function<void(TDesignerPrint&, const QString& preview, const QString& progress)> stop;
  };
  const Way ways[] = {
      {"a click on Cancel", true,
       [](TDesignerPrint& p, const QString&, const QString& progress) { p.Click(progress, 160, -26); }},
      {"closing the preview", false,
       [](TDesignerPrint& p, const QString& preview, const QString&) {
         p.Activate(preview);
         p.Key(QStringLiteral("alt+F4"));
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    TDesignerPrint print(plugintest::kEndlessSecondRunScript);
    const QString designer = print.OpenDesigner();
    ASSERT_FALSE(designer.isEmpty());
    print.Key(QStringLiteral("alt+d"));
    print.Key(QStringLiteral("v"));
    const QString preview = print.Find(QStringLiteral("^Report Preview : "));
    ASSERT_FALSE(preview.isEmpty());
    print.Activate(preview);
    print.Click(preview, kPreviewPrintX, kPreviewPrintY);
    const QString progress = print.AwaitPrint();
    ASSERT_FALSE(progress.isEmpty()) << "the print did not start";
    way.stop(print, preview, progress);
    print.ExpectStopped();
    EXPECT_EQ(print.Shown(QStringLiteral("^Report Preview : ")), way.previewStays);
    EXPECT_TRUE(print.Shown(kDesignerWindow));
    if (way.previewStays) {
      print.Activate(preview);
      print.Key(QStringLiteral("Escape"));
      EXPECT_TRUE(WaitUntil([&] { return !print.Shown(QStringLiteral("^Report Preview : ")); }, 20000));
    }
    EXPECT_EQ(print.CloseAll(designer), 0);
  }
}

// Started by the bus on a screen, over a program folder without a router
// table: nothing asks the user before the objects are served (a message box
// used to hold the start, and the caller's Execute ran into its time-out).
// The caller gets the table's error; the router window, once shown, says it.
TEST_F(TlkReportServerTest, MissingRouterTableOnAScreenDoesNotHoldTheStart) {
  ASSERT_TRUE(WaitUntil([] { return !NameOwned(kRouter) && !NameOwned(kReport); }, 5000));
  const TVirtualDisplay display;
  ASSERT_TRUE(display.Started()) << "Xvfb is missing (./run setup)";
  const std::string empty = testsupport::MakeTempDir("tv-plugin-norouter-") + "/";
  std::filesystem::create_directories(empty + "DATA");  // a data folder without the router table
  QProcessEnvironment env = display.Environment();
  env.insert(QStringLiteral("TELVANTO_PROGRAM_DIR"), QString::fromStdString(empty));
  QProcess server;
  server.setProcessEnvironment(env);
  server.start(QStringLiteral(TLKREPORT_PATH), {QStringLiteral("/AUTOMATION")});
  const bool served = WaitUntil([] { return NameOwned(kReport) && NameOwned(kRouter); }, 15000);
  EXPECT_TRUE(served) << "not served 15 s after the start";
  if (served) {
    auto report = TAutomationObject::Create(kReport);
    EXPECT_NO_THROW(report->Call(QStringLiteral("Execute"), {}, 20000));
    auto router = TAutomationObject::Create(kRouter);
    const std::string table = empty + "DATA/SimpleRouter.tlk";
    try {
      router->Call(QStringLiteral("GetBestNumber"), {QStringLiteral("0123"), false, 0.0, 1});
      ADD_FAILURE() << "no failure";
    } catch (const EOleException& e) {
      EXPECT_NE(std::string(e.what()).find("Routertabelle " + table + ": Cannot Open " + table), std::string::npos)
          << e.what();
    }
    EXPECT_NO_THROW(router->Call(QStringLiteral("Execute")));
    EXPECT_FALSE(display
                     .Xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--name"), QStringLiteral("^Telvanto's Simple Least Cost Router$")})
                     .isEmpty());
  }
  // No other window came up: no message box waits anywhere.
  EXPECT_EQ(display.Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                             QStringLiteral("^(tlkreport|TlkReport)$")},
                            false),
            QString());
  server.terminate();
  if (!server.waitForFinished(5000)) {
    server.kill();
    server.waitForFinished(5000);
  }
  const QString err = QString::fromUtf8(server.readAllStandardError());
  EXPECT_TRUE(err.contains(QString::fromStdString("TlkReport: Cannot Open " + empty + "DATA/SimpleRouter.tlk")))
      << err.toStdString();
  testsupport::RemoveTree(empty);
}

TEST_F(TlkReportServerTest, UnregServerRemovesEverything) {
  ASSERT_EQ(RunTlkReport({QStringLiteral("/UNREGSERVER")}), 0);
  EXPECT_FALSE(std::filesystem::exists(automation::ServiceFilePath(kRouterProgId)));
  EXPECT_FALSE(std::filesystem::exists(automation::ServiceFilePath(kReportProgId)));
  EXPECT_TRUE(ValueNames(kLcrPlugginKey).empty());
  EXPECT_TRUE(ValueNames(kReportPlugginKey).empty());
  // Registered again for the tests that may run after this one.
  ASSERT_EQ(RunTlkReport({QStringLiteral("/REGSERVER")}), 0);
}


// A registration that cannot make its registry key fails with a text the
// user reads as written: in the error and on the program's error output.
TEST(TlkReportRegistration, AKeyThatCannotBeMadeIsSaidReadably) {
  const std::string dir = testsupport::MakeTempDir("tv-reg-");
  // A registry folder where no file can be made, even by root.
  const std::string registry = "/proc/self/";
  std::filesystem::create_directories(dir + "/share");
  const QString expected = QString::fromUtf8("Registrierungsschlüssel SOFTWARE\\Telvanto\\LCRPluggin kann nicht angelegt werden");
  {
    struct Env {
      std::string name, old;
      bool had;
      Env(const char* n, const std::string& value) : name(n), had(std::getenv(n) != nullptr) {
        if (had) old = std::getenv(n);
        ::setenv(n, value.c_str(), 1);
      }
      ~Env() { had ? (void)::setenv(name.c_str(), old.c_str(), 1) : (void)::unsetenv(name.c_str()); }
    } registryEnv("TELVANTO_REGISTRY_DIR", registry), servicesEnv("XDG_DATA_HOME", dir + "/share");
    try {
      WriteRegistration(TLKREPORT_PATH);
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_EQ(text::Cp1252ToQString(e.Message()).toStdString(), expected.toStdString());
    }
  }
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TELVANTO_REGISTRY_DIR"), QString::fromStdString(registry));
  env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dir + "/share"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(TLKREPORT_PATH), {QStringLiteral("-regserver")});
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitCode(), 1);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_TRUE(err.contains(QStringLiteral("TlkReport: ") + expected)) << err.toStdString();
  testsupport::RemoveTree(dir);
}

// Without a session bus to serve on, the program says so on its error
// output, in German as all its words there, and ends with a failure that a
// service manager or a script sees.
TEST(TlkReportStart, WithoutASessionBusItSaysWhyAndEndsWithAFailure) {
  const std::string program = testsupport::MakeTempDir("tv-nobus-") + "/";
  std::filesystem::create_directories(program + "DATA");
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString("unix:path=" + program + "no-bus"));
  env.insert(QStringLiteral("TELVANTO_PROGRAM_DIR"), QString::fromStdString(program));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(TLKREPORT_PATH), {QStringLiteral("/AUTOMATION")});
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_TRUE(err.contains(QString::fromUtf8("TlkReport: es läuft kein Session-Bus ("))) << err.toStdString();
  EXPECT_TRUE(err.contains(QString::fromUtf8("); TlkReport endet. Bitte starten Sie TlkReport in einer Sitzung mit "
                                             "Session-Bus (DBUS_SESSION_BUS_ADDRESS).\n")))
      << err.toStdString();
  testsupport::RemoveTree(program);
}

// A session bus of the test's own, started beside the suite's; the
// suite's environment stays as it was.
class OwnSessionBus {
public:
  explicit OwnSessionBus(const std::string& folder)
      : oldAddress_(std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : ""),
        oldDataHome_(std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : ""),
        bus_(std::make_unique<testsupport::PrivateSessionBus>(folder)) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", oldAddress_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", oldDataHome_.c_str(), 1);
  }
  const std::string& Address() const { return bus_->Address(); }
  // Ends the bus daemon (and waits for it).
  void End() { bus_.reset(); }

private:
  std::string oldAddress_, oldDataHome_;
  std::unique_ptr<testsupport::PrivateSessionBus> bus_;
};

// The automation names held by another program on the bus: the program
// says which names and what to do, and ends with a failure; with the names
// free it serves on the same bus until it is told to end (status 0), and a
// bus that goes away under it ends it with a failure too.
TEST(TlkReportStart, NamesHeldByAnotherProgramOrALostBusEndItWithAFailure) {
  const std::string folder = testsupport::MakeTempDir("tv-ownbus-");
  OwnSessionBus bus(folder + "/share");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(bus.Address()));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QDBusConnection other = QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), QStringLiteral("holder"));
  ASSERT_TRUE(other.isConnected()) << other.lastError().message().toStdString();
  const auto ownedOnOwnBus = [&](const QString& name) { return other.interface()->isServiceRegistered(name).value(); };
  const auto start = [&](QProcess& p) {
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TLKREPORT_PATH), {QStringLiteral("/AUTOMATION")});
    return p.waitForStarted(10000);
  };
  // Either name, or both, taken by the other connection.
  const std::vector<std::vector<QString>> held = {{kReport}, {kRouter}, {kReport, kRouter}};
  for (const std::vector<QString>& names : held) {
    SCOPED_TRACE(names.size() == 2 ? "both" : names[0].toStdString());
    for (const QString& name : names) ASSERT_TRUE(other.registerService(name)) << name.toStdString();
    QProcess p;
    ASSERT_TRUE(start(p));
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QString which = names.size() == 1 ? QStringLiteral("den Automatisierungsnamen ") + names[0]
                                            : QStringLiteral("die Automatisierungsnamen ") + names[0] +
                                                  QStringLiteral(" und ") + names[1];
    EXPECT_TRUE(err.contains(QString::fromUtf8("TlkReport: auf dem Session-Bus hält schon ein anderes Programm (ein "
                                               "anderer TlkReport?) ") +
                             which +
                             QStringLiteral("; TlkReport endet. Bitte beenden Sie das andere Programm oder nutzen "
                                            "Sie es.\n")))
        << err.toStdString();
    // The other program keeps its names; the one that ended left none behind.
    for (const QString& name : names) EXPECT_TRUE(ownedOnOwnBus(name)) << name.toStdString();
    for (const QString& name : {kReport, kRouter})
      if (std::find(names.begin(), names.end(), name) == names.end()) EXPECT_FALSE(ownedOnOwnBus(name));
    for (const QString& name : names) ASSERT_TRUE(other.unregisterService(name));
  }
  // The names free: it serves, and SIGTERM ends it in order.
  {
    QProcess p;
    ASSERT_TRUE(start(p));
    ASSERT_TRUE(WaitUntil([&] { return ownedOnOwnBus(kReport) && ownedOnOwnBus(kRouter); }, 20000))
        << p.readAllStandardError().toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  }
  // Serving, and then the bus goes away.
  QProcess p;
  ASSERT_TRUE(start(p));
  ASSERT_TRUE(WaitUntil([&] { return ownedOnOwnBus(kReport) && ownedOnOwnBus(kRouter); }, 20000))
      << p.readAllStandardError().toStdString();
  QDBusConnection::disconnectFromBus(QStringLiteral("holder"));
  bus.End();
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_TRUE(err.contains(QString::fromUtf8("TlkReport: die Verbindung zum Session-Bus ist verloren; TlkReport endet\n")))
      << err.toStdString();
  testsupport::RemoveTree(folder);
}

}  // namespace
