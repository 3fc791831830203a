#include "callserver_environment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <csignal>
#include <sys/prctl.h>

#include "private_session_bus.h"
#include "sim/exchange_fixture.h"

namespace cstest {

namespace {

std::string g_root, g_dataHome;
int g_folderCount = 0;

class CallServerEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    g_root = testsupport::MakeTempDir("tv-callserver-");
    g_dataHome = g_root + "/xdg";
    std::filesystem::create_directories(g_root + "/runtime");
    std::filesystem::create_directories(g_root + "/registry");
    setenv("XDG_RUNTIME_DIR", (g_root + "/runtime").c_str(), 1);
    setenv("TELVANTO_REGISTRY_DIR", (g_root + "/registry").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    sim::ExchangeFixture::Instance();  // before anything touches libcapi20
    bus_ = std::make_unique<testsupport::PrivateSessionBus>(g_dataHome);
    static int argc = 1;
    static char name[] = "test_callserver";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override {
    app_.reset();
    bus_.reset();
    testsupport::RemoveTree(g_root);
  }

private:
  std::unique_ptr<testsupport::PrivateSessionBus> bus_;
  std::unique_ptr<QApplication> app_;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new CallServerEnvironment);

}  // namespace

const std::string& Root() { return g_root; }
const std::string& DataHome() { return g_dataHome; }

std::string NewProgramFolder() {
  const std::string folder = g_root + "/program" + std::to_string(++g_folderCount) + "/";
  std::filesystem::create_directories(folder + "INITDATA");
  for (const auto& e : std::filesystem::directory_iterator(INITDATA_DIR))
    std::filesystem::copy_file(e.path(), folder + "INITDATA/" + e.path().filename().string());
  setenv("TELVANTO_PROGRAM_DIR", folder.c_str(), 1);
  return folder;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void EndWithThisProcess(QProcess& p) {
  p.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

bool WaitFor(const std::function<bool()>& pred, int ms) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace cstest
