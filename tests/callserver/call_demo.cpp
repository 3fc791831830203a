// `./run demo`: one call end to end on the simulated exchange. The real
// engine answers a caller, who keys the PIN and a number; the two legs talk
// (the exchange's test pattern crosses the bridge both ways); the caller hangs
// up. Prints the exchange's trace summary and the phone-log line.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

#include "callserver/call_engine.h"
#include "callserver/dialog_state.h"
#include "callserver/dm_call_center.h"
#include "callserver/local_class.h"
#include "callserver/program_globals.h"
#include "callserver/prompt_player.h"
#include "callserver/settings_file.h"
#include "callserver/ui_services.h"
#include "sim/exchange_fixture.h"
#include "settings_writer.h"

namespace {

// A file that cannot be opened reads as an empty string rather than an error, which lets main poll
// the phone log before it exists.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls the condition while running Qt events on the calling thread, so the engine can advance
// between checks. The condition is tested before the clock, and a timeout gives false rather than
// an exception.
bool Until(const std::function<bool()>& pred, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

// The blocking wait runs on a second thread while this one keeps delivering Qt events; blocking
// here would stall the engine the event depends on. An exception from the waiter is rethrown by
// get() and reaches the catch in main.
std::string Wait(sim::ControlClient& waiter, const std::string& event) {
  auto r = std::async(std::launch::async, [&] { return waiter.Wait(event, std::chrono::seconds(10)); });
  while (r.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return r.get();
}

// Takes the second word: "outgoing 7 100 0891234" gives "7". An event of one word gives an empty
// id.
std::string CallId(const std::string& event) {
  std::istringstream w(event);
  std::string ev, id;
  w >> ev >> id;
  return id;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace callserver;
  namespace fs = std::filesystem;
  // The process id keeps simultaneous runs apart. The trailing slash matters, since the paths
  // below are made by plain appending.
  const std::string folder = (fs::temp_directory_path() / ("telvanto-demo-" + std::to_string(::getpid()))).string() + "/";
  fs::create_directories(folder + "runtime");
  fs::copy(DATA_DIR "/INITDATA", folder + "INITDATA", fs::copy_options::recursive);
  fs::copy(DATA_DIR "/WAVE", folder + "WAVE", fs::copy_options::recursive);
  setenv("TELVANTO_PROGRAM_DIR", folder.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (folder + "runtime").c_str(), 1);
  setenv("TELVANTO_REGISTRY_DIR", (folder + "runtime").c_str(), 1);
  sim::ExchangeFixture& exchange = sim::ExchangeFixture::Instance();  // before libcapi20 is touched
  QCoreApplication app(argc, argv);
  // Stays 1 until the last step has printed, so an exception on the way makes the program exit
  // with failure.
  int rc = 1;
  {
    InitProgramGlobals({"telvanto", "/H"});
    THeadlessUi ui;
    SetUi(&ui);
    cstest::WriteScrambledSettings({{"INIT", "MSN", "100"},
                                    {"INIT", "ACTIVATE_ON_START", "1"},
                                    {"INIT", "PASSWORD", "1234"},
                                    {"INIT", "PRIVATE_LOG", "0"},
                                    {"CallBack1", "CallBack", "0171555"},
                                    {"CallBack1", "NAME", "Demo"},
                                    {"CallBack1", "CallThrough", "1"}});
    TPlayWaveThread::SetPlaybackRate(8000 * 8);
    TDMCallCenter dm;
    TfMain engine(dm);
    sim::ControlClient& ctl = exchange.Control();
    auto waiter = exchange.NewControl();
    auto keyWaiter = exchange.NewControl();
    // Returns only after the exchange has reported the keys as sent, so the next step cannot
    // overtake them.
    auto keys = [&](const std::string& call, const std::string& k) {
      ctl.Keys(call, k, sim::KeyMode::InBand);
      Wait(*keyWaiter, "keyed " + call);
    };
    try {
      if (!engine.Active()) throw std::runtime_error("the engine is not listening");
      std::printf("caller 0171555 calls 100\n");
      const std::string c1 = ctl.Call("0171555", "100");
      Wait(*waiter, "b3up " + c1);
      Until([&] { return engine.DialogState == dsPin; });
      // Adds up the bytes of the three prompts, the least the caller must have received before the
      // PIN is keyed.
      std::size_t greeting = 0;
      for (const char* name : {"PAUSE", "JINGLE", "PASSWORD"})
        for (const auto& chunk : ReadPromptChunks(folder + "WAVE/" + name + ".Wav")) greeting += chunk.size();
      Until([&] { return ctl.Received(c1).size() >= greeting; });
      std::printf("greeting and PIN request heard: %zu bytes of A-law\n", ctl.Received(c1).size());
      keys(c1, "1234#");
      Until([&] { return engine.DialogState == dsMainMenu; });
      std::printf("PIN accepted, main menu; dialling 0891234\n");
      keys(c1, "0891234#");
      // The outgoing leg's id is unknown until the engine dials, so wildcards match it and it is
      // read from the event.
      const std::string c2 = CallId(Wait(*waiter, "outgoing * * 0891234"));
      Wait(*waiter, "b3up " + c2);
      // The event names the receiving leg first and the sending leg second. One direction is
      // stopped before the other starts.
      ctl.Pattern(c1);
      Wait(*waiter, "pattern " + c2 + " " + c1);
      ctl.Pattern(c1, false);
      ctl.Pattern(c2);
      Wait(*waiter, "pattern " + c1 + " " + c2);
      ctl.Pattern(c2, false);
      std::printf("bridged: audio crossed both ways\n");
      // The condition is never true, so this is a pause of 1.5 seconds with events still running.
      Until([] { return false; }, 1500);
      // Only the caller hangs up; the wait for the second leg's disconnect shows that the engine
      // dropped it.
      ctl.Hangup(c1);
      Wait(*waiter, "disconnected " + c2);
      // The template in INITDATA is what the log starts with, so a log longer than it holds a
      // record.
      const std::string header = ReadAll(folder + "INITDATA/PhoneLog.tlk");
      Until([&] { return ReadAll(folder + "DATA/PhoneLog.tlk").size() > header.size(); });
      // Trace summary: messages by name, audio blocks counted.
      std::map<std::string, int> counts;
      std::istringstream trace(exchange.Log());
      std::string line;
      while (std::getline(trace, line)) {
        const bool out = line.find(" -> ") != std::string::npos;
        const auto arrow = out ? line.find(" -> ") : line.find(" <- ");
        // Keeps only lines with a direction arrow and " appl ". Both arrows are four characters
        // long, so arrow + 4 is the message name: "appl 1 -> NAME x" counts under "-> NAME".
        if (arrow == std::string::npos || line.find(" appl ") == std::string::npos) continue;
        std::istringstream w(line.substr(arrow + 4));
        std::string name;
        w >> name;
        ++counts[std::string(out ? "-> " : "<- ") + name];
      }
      std::printf("\nexchange trace summary (messages by name):\n");
      for (const auto& [name, n] : counts) std::printf("  %-28s %d\n", name.c_str(), n);
      const std::string log = ReadAll(folder + "DATA/PhoneLog.tlk");
      std::printf("\nphone log line:\n  %s", log.substr(header.size()).c_str());
      rc = 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "demo failed: %s\n", e.what());
    }
    SetUi(nullptr);
  }
  // Runs after the inner scope has destroyed the engine and data module, which work in this
  // folder.
  fs::remove_all(folder);
  return rc;
}
