/*
 * Builds the process-wide surroundings of the tests and gives them helpers for folders, files,
 * child processes and timed waits. The environment object is registered during static
 * initialization, and its BeforeBus step prepares the runtime directory and the exchange. The path
 * helpers read that object, and NewProgramFolder places its numbered folders below the same root.
 */
#include "callserver_environment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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

#include "app_test_environment.h"
#include "private_session_bus.h"
#include "sim/exchange_fixture.h"

namespace cstest {

namespace {

int g_folderCount = 0;

class CallServerEnvironment : public testsupport::AppTestEnvironment {
public:
  CallServerEnvironment() : AppTestEnvironment("tv-callserver-", "test_callserver") {}

protected:
  void BeforeBus() override {
    std::filesystem::create_directories(Root() + "/runtime");
    std::filesystem::permissions(Root() + "/runtime", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (Root() + "/runtime").c_str(), 1);
    sim::ExchangeFixture::Instance();  // before anything touches libcapi20
  }
};

// GoogleTest takes ownership, so nothing here deletes the object. Root() and DataHome() must not
// be called from another file's static initializers, which may run before this pointer is set.
auto* const g_env =
    static_cast<CallServerEnvironment*>(::testing::AddGlobalTestEnvironment(new CallServerEnvironment));

}  // namespace

const std::string& Root() { return g_env->Root(); }
const std::string& DataHome() { return g_env->DataHome(); }

std::string NewProgramFolder(const std::string& name) {
  const std::string folder = Root() + "/" + name + std::to_string(++g_folderCount) + "/";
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

int Ms(int ms) {
  // Read once per process. An unset, non-numeric or smaller value counts as 1; with 3, Ms(200)
  // gives 600.
  static const int scale = [] {
    const char* v = std::getenv("TELVANTO_TEST_WAIT_SCALE");
    const int n = v ? std::atoi(v) : 1;
    return n >= 1 ? n : 1;
  }();
  return ms * scale;
}

bool WaitFor(const std::function<bool()>& pred, int ms) {
  const int bound = Ms(ms);
  QElapsedTimer t;
  t.start();
  // The condition is tested before the clock, so one that already holds succeeds even with a bound
  // of 0.
  while (!pred()) {
    if (t.elapsed() > bound) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

std::vector<std::string> Listens() {
  std::vector<std::string> out;
  std::istringstream lines(sim::ExchangeFixture::Instance().Control().Status());
  for (std::string line; std::getline(lines, line);) {
    // In "x listen 1:ff y" pos is 1, so the 4 characters from index 9 give "1:ff". At the end of a
    // line find returns npos, and substr cuts the oversized count to what is left.
    for (std::size_t pos = line.find(" listen "); pos != std::string::npos; pos = line.find(" listen ", pos + 1))
      out.push_back(line.substr(pos + 8, line.find(' ', pos + 8) - pos - 8));
  }
  return out;
}

}  // namespace cstest
