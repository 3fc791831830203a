// The program `telvanto` as a process: headless start from an empty program
// folder, registration with the simulated exchange, the single-instance
// guard and recovery after a crash.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "callserver/local_class.h"
#include "callserver/program.h"
#include "callserver/program_globals.h"
#include "callserver/settings_file.h"
#include "callserver_environment.h"
#include "platform/text.h"
#include "sim/exchange_fixture.h"

namespace {

using namespace callserver;
const char* const kListenTrace = "LISTEN_REQ";

// A line peer that takes every connection and never answers as CAPI
// should: silent, or one byte every two seconds.
class SilentLinePeer {
public:
  explicit SilentLinePeer(bool trickle) : trickle_(trickle) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("the peer cannot listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~SilentLinePeer() {
    stop_ = true;
    thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(listen_);
  }
  // A HOME whose .capi20rc sends libcapi20 here.
  std::string Home(const std::string& folder) const {
    const std::string home = folder + "peer-home";
    std::filesystem::create_directories(home);
    std::ofstream(home + "/.capi20rc") << "REMOTE rcapi 127.0.0.1 " << port_ << "\n";
    return home;
  }
  int Accepted() const { return accepted_.load(); }

private:
  void Run() {
    auto next = std::chrono::steady_clock::now();
    // The start of a long frame, then anything: never a whole answer.
    const unsigned char bytes[] = {0x00, 0x40, 0x01, 0x00, 0x00, 0x01};
    std::size_t sent = 0;
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          held_.push_back(fd);
          ++accepted_;
        }
      }
      if (trickle_ && std::chrono::steady_clock::now() >= next) {
        const unsigned char b = bytes[std::min(sent++, sizeof bytes - 1)];
        for (int fd : held_) [[maybe_unused]] auto n = ::send(fd, &b, 1, MSG_NOSIGNAL);
        next += std::chrono::seconds(2);
      }
    }
  }
  const bool trickle_;
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> held_;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    sim::ExchangeFixture::Instance().Reset();
    UseFolder("program");
  }
  // A new program folder, its name starting with the UTF-8 text, with the
  // settings of a first call.
  void UseFolder(const std::string& name) {
    folder_ = cstest::NewProgramFolder(name);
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
        p->waitForFinished(cstest::Ms(5000));
      }
    }
  }
  QProcess& Start(const QStringList& args = {}, const QString& display = {}, const std::string& home = {},
                  const std::function<void()>& inChild = {}) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!home.empty()) env.insert(QStringLiteral("HOME"), QString::fromStdString(home));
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
    if (inChild)
      p->setChildProcessModifier([inChild] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        inChild();
      });
    p->start(QStringLiteral(TELVANTO_PATH), args);
    EXPECT_TRUE(p->waitForStarted(cstest::Ms(5000)));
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
  // Registered once, with the settings' block layout: no second
  // registration, and so no "Already initialized" from libcapi20.
  EXPECT_FALSE(out.contains(QStringLiteral("Already initialized"))) << out.toStdString();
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
  ASSERT_TRUE(second.waitForFinished(cstest::Ms(15000)));
  EXPECT_EQ(second.exitCode(), kExitSecondInstance);
  const QString secondErr = QString::fromUtf8(second.readAllStandardError());
  EXPECT_TRUE(secondErr.contains(QStringLiteral("Telvanto kann auf Ihrem PC nur einmal gestartet werden.")))
      << secondErr.toStdString();
  // Headless: it names the process to end, and sends nobody to a tray icon.
  EXPECT_TRUE(secondErr.contains(QStringLiteral("Telvanto läuft bereits als Prozess %1; beenden Sie diesen Prozess")
                                     .arg(first.processId())))
      << secondErr.toStdString();
  EXPECT_FALSE(secondErr.contains(QStringLiteral("Tray"))) << secondErr.toStdString();
  EXPECT_EQ(first.state(), QProcess::Running);

  // A crash of the first does not block the next start.
  ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
  ASSERT_TRUE(first.waitForFinished(cstest::Ms(5000)));
  QProcess& third = Start();
  QString thirdOut;
  ASSERT_TRUE(WaitForOutput(third, QStringLiteral("bereit (Instanz 1, aktiv)"), 15000, thirdOut))
      << thirdOut.toStdString();
  // SIGTERM ends it in order.
  third.terminate();
  ASSERT_TRUE(third.waitForFinished(cstest::Ms(15000)));
  EXPECT_EQ(third.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(third.exitCode(), kExitOk);
}

// A program folder "Büro": the server starts, builds and finds its tables
// there, and says what is missing (no WAVE folder) on standard error in
// UTF-8 and in its error log in the table's code page.
TEST_F(ProgramTest, ProgramFolderWithAnUmlautStartsFindsItsTablesAndWritesItsLogs) {
  UseFolder("B\xC3\xBCro");
  std::string shown = folder_;
  shown.replace(shown.find("B\xC3\xBCro"), 5, "B\xFCro");
  QProcess& p = Start();
  // Standard error as bytes: a decoding would hide what is not UTF-8.
  QByteArray err;
  const auto ready = [&] { return err.contains("bereit (Instanz 1, aktiv)"); };
  cstest::WaitFor(
      [&] {
        p.waitForReadyRead(20);
        err += p.readAllStandardError();
        return ready() || p.state() == QProcess::NotRunning;
      },
      15000);
  ASSERT_TRUE(ready()) << err.toStdString();
  for (const char* name : {"FieldInfo.tlk", "PhoneLog.tlk", "Phonebook.tlk", "ErrorLog.tlk"})
    EXPECT_TRUE(std::filesystem::exists(folder_ + "DATA/" + name)) << name;
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(cstest::Ms(15000)));
  EXPECT_EQ(p.exitCode(), kExitOk);
  err += p.readAllStandardError();
  const std::string bytes = err.toStdString();
  EXPECT_TRUE(text::IsValidUtf8(bytes)) << bytes;
  // The test's working folder has no WAVE folder either.
  EXPECT_NE(bytes.find("telvanto: Ordner WAVE mit den Ansagen fehlt in " + folder_ + "\n"), std::string::npos)
      << bytes;
  const std::string log = cstest::ReadFile(folder_ + "DATA/ErrorLog.tlk");
  EXPECT_NE(log.find(",EWaveError,Ordner WAVE mit den Ansagen fehlt in " + shown + ",\r\n"), std::string::npos)
      << log;
}

TEST_F(ProgramTest, UnreachableDisplayStartsWithoutWindows) {
  QProcess& p = Start({}, QStringLiteral(":97"));
  QString out;
  ASSERT_TRUE(WaitForOutput(p, QStringLiteral("bereit (Instanz 1, aktiv)"), 15000, out)) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("Anzeige :97 nicht erreichbar"))) << out.toStdString();
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(cstest::Ms(15000)));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
}

TEST_F(ProgramTest, IncompleteInstallationEndsWithItsMessage) {
  std::filesystem::remove_all(folder_ + "INITDATA");
  QProcess& p = Start();
  ASSERT_TRUE(p.waitForFinished(cstest::Ms(15000)));
  EXPECT_EQ(p.exitCode(), kExitIncomplete);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_TRUE(err.contains(QStringLiteral("Unvollständige Installation")));
  // It says what is missing, and creates nothing without the templates.
  EXPECT_TRUE(err.contains(QStringLiteral("Vorlagen fehlen in"))) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("FieldInfo.tlk"))) << err.toStdString();
  EXPECT_FALSE(std::filesystem::exists(folder_ + "DATA"));
}

// A line peer that takes the registration and never answers: SIGTERM while
// the server waits for it ends the program within 2 s.
TEST_F(ProgramTest, SilentLinePeerAtStartSigtermEndsItWithinTwoSeconds) {
  SilentLinePeer peer(false);
  QProcess& p = Start({}, {}, peer.Home(folder_));
  // The library's first connection asks whether CAPI is there, the second
  // registers.
  ASSERT_TRUE(cstest::WaitFor([&] { return peer.Accepted() >= 2 || p.state() == QProcess::NotRunning; }, 15000));
  ASSERT_EQ(p.state(), QProcess::Running) << QString::fromUtf8(p.readAllStandardError()).toStdString();
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  EXPECT_TRUE(p.waitForFinished(cstest::Ms(2000))) << "still running 2 s after SIGTERM";
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), kExitOk);
}

// Error-log records that hold a text.
std::size_t Records(const std::string& folder, const std::string& text) {
  const std::string log = cstest::ReadFile(folder + "DATA/ErrorLog.tlk");
  std::size_t n = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// A peer that never answers the registration: after its bound the server is
// ready, shows the line inactive with the reason, logs it once per line,
// queues no registration behind the one hanging in the library, and still
// ends within 2 s of SIGTERM.
TEST_F(ProgramTest, SilentLinePeerShowsTheLineDownAndEndsOnSigterm) {
  SilentLinePeer peer(false);
  QProcess& p = Start({}, {}, peer.Home(folder_));
  QString out;
  ASSERT_TRUE(WaitForOutput(p, QStringLiteral("bereit (Instanz 1, inaktiv)"), 30000, out)) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("Telvanto ist inaktiv: CAPI antwortet nicht"))) << out.toStdString();
  EXPECT_TRUE(cstest::WaitFor([&] { return Records(folder_, "Leitung 2: CAPI antwortet nicht") == 1; }, 10000))
      << cstest::ReadFile(folder_ + "DATA/ErrorLog.tlk");
  EXPECT_EQ(Records(folder_, "Leitung 1: CAPI antwortet nicht; neue Anmeldung l"), 1u);
  // Retries meanwhile add no record and no connection.
  const int accepted = peer.Accepted();
  cstest::WaitFor([] { return false; }, 2500);
  EXPECT_EQ(Records(folder_, "Leitung 1: CAPI antwortet nicht"), 1u);
  EXPECT_EQ(peer.Accepted(), accepted);
  ASSERT_EQ(p.state(), QProcess::Running);
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  EXPECT_TRUE(p.waitForFinished(cstest::Ms(2000))) << "still running 2 s after SIGTERM";
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
}

// Nobody at the configured address: that is "keine CAPI", and only that; a
// peer that is there and does not answer is "CAPI antwortet nicht" (above).
TEST_F(ProgramTest, UnreachableLinePeerIsNoCapi) {
  std::uint16_t port = 0;
  {
    // A loopback port that was free a moment ago refuses the connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_TRUE(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0);
    port = ntohs(a.sin_port);
    ::close(fd);
  }
  const std::string home = folder_ + "nobody-home";
  std::filesystem::create_directories(home);
  std::ofstream(home + "/.capi20rc") << "REMOTE rcapi 127.0.0.1 " << port << "\n";
  QProcess& p = Start({}, {}, home);
  QString out;
  ASSERT_TRUE(WaitForOutput(p, QStringLiteral("bereit (Instanz 1, inaktiv)"), 30000, out)) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("Telvanto ist inaktiv: keine CAPI (nicht installiert oder nicht erreichbar)")))
      << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("antwortet nicht"))) << out.toStdString();
  EXPECT_TRUE(cstest::WaitFor(
      [&] { return Records(folder_, "Leitung 1: keine CAPI (nicht installiert oder nicht erreichbar); neue Anmeldung l") == 1; },
      10000))
      << cstest::ReadFile(folder_ + "DATA/ErrorLog.tlk");
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  EXPECT_TRUE(p.waitForFinished(cstest::Ms(2000))) << "still running 2 s after SIGTERM";
}

// One byte every two seconds never makes an answer. libcapi20 gives a
// registration up at the first stray byte, or the bound ends the wait
// first; whichever: the line is shown down
// with the reason, logged once per line, and SIGTERM ends the server within
// 2 s.
TEST_F(ProgramTest, TricklingLinePeerShowsTheLineDownAndEndsOnSigterm) {
  SilentLinePeer peer(true);
  QProcess& p = Start({}, {}, peer.Home(folder_));
  QString out;
  ASSERT_TRUE(WaitForOutput(p, QStringLiteral("bereit (Instanz 1, inaktiv)"), 30000, out)) << out.toStdString();
  // The peer is there: never "keine CAPI".
  EXPECT_TRUE(out.contains(QStringLiteral("Telvanto ist inaktiv: CAPI antwortet nicht")) ||
              out.contains(QStringLiteral("Telvanto ist inaktiv: CAPI-Anmeldung fehlgeschlagen")))
      << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("keine CAPI"))) << out.toStdString();
  EXPECT_TRUE(cstest::WaitFor([&] { return Records(folder_, "Leitung 1: ") == 1; }, 10000))
      << cstest::ReadFile(folder_ + "DATA/ErrorLog.tlk");
  cstest::WaitFor([] { return false; }, 2500);
  EXPECT_EQ(Records(folder_, "Leitung 1: "), 1u) << "one record, however often the registration fails";
  ASSERT_EQ(p.state(), QProcess::Running);
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  EXPECT_TRUE(p.waitForFinished(cstest::Ms(2000))) << "still running 2 s after SIGTERM";
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
}

// Beyond the file-size limit an append fails whole: the server goes on,
// says so, and leaves no fragment of a line in the table (SIGXFSZ used to
// end it in the middle of the line).
TEST_F(ProgramTest, FileSizeLimitFailsAnAppendWholeInsteadOfEndingTheServer) {
  // A first start makes the data folder; each start logs the missing
  // prompts.
  {
    QProcess& first = Start();
    QString out;
    ASSERT_TRUE(WaitForOutput(first, QStringLiteral("bereit (Instanz 1, aktiv)"), 15000, out)) << out.toStdString();
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(cstest::Ms(15000)));
  }
  const std::string log = folder_ + "DATA/ErrorLog.tlk";
  const std::string before = cstest::ReadFile(log);
  ASSERT_FALSE(before.empty());
  const rlim_t limit = before.size() + 10;  // room for a fragment, not a line
  QProcess& p = Start({}, {}, {}, [limit] {
    rlimit l{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &l);
  });
  QString out;
  ASSERT_TRUE(WaitForOutput(p, QStringLiteral("bereit (Instanz 1, aktiv)"), 15000, out)) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("Datensatz nicht in ErrorLog.tlk geschrieben"))) << out.toStdString();
  EXPECT_EQ(cstest::ReadFile(log), before);
  // The signal stays ignored for the whole run.
  std::ifstream status("/proc/" + std::to_string(p.processId()) + "/status");
  std::string line, ignored;
  while (std::getline(status, line))
    if (line.rfind("SigIgn:", 0) == 0) ignored = line.substr(7);
  EXPECT_TRUE(std::stoull(ignored, nullptr, 16) & (1ull << (SIGXFSZ - 1))) << ignored;
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(cstest::Ms(15000)));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
}

}  // namespace
