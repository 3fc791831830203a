#include "call_scenario_fixture.h"

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>

#include "callserver/local_class.h"
#include "callserver/program_globals.h"
#include "callserver/prompt_player.h"
#include "callserver/settings_file.h"
#include "callserver_environment.h"
#include "platform/clock.h"

namespace cstest {

using namespace callserver;

void CallScenario::SetUp() {
  sim::ExchangeFixture::Instance().Reset();
  waiter_ = sim::ExchangeFixture::Instance().NewControl();
  keyWaiter_ = sim::ExchangeFixture::Instance().NewControl();
  folder_ = NewProgramFolder(folderName_);
  std::filesystem::copy(std::string(INITDATA_DIR) + "/../WAVE", folder_ + "WAVE",
                        std::filesystem::copy_options::recursive);
  InitProgramGlobals({"telvanto", "/H"});
  SetUi(&ui_);
  // The exchange takes data as fast as it comes: the prompts need not
  // play in real time.
  TPlayWaveThread::SetPlaybackRate(8000 * 16);
}

void CallScenario::TearDown() {
  engine_.reset();
  dm_.reset();
  SetUi(nullptr);
  TPlayWaveThread::SetPlaybackRate(8000);
  Clock::Install(nullptr);
  waiter_.reset();
  keyWaiter_.reset();
  sim::ExchangeFixture::Instance().Reset();
}

void CallScenario::WriteSettings(const SettingList& values) {
  SettingList all = {{"INIT", "MSN", "100"}, {"INIT", "ACTIVATE_ON_START", "1"}, {"INIT", "PASSWORD", "1234"}};
  all.insert(all.end(), values.begin(), values.end());
  WriteScrambledSettings(all);
}

void CallScenario::Start() {
  dm_ = std::make_unique<TDMCallCenter>();
  ASSERT_FALSE(dm_->TerminateRequested());
  engine_ = std::make_unique<TfMain>(*dm_);
  ASSERT_TRUE(engine_->Active());
  ASSERT_NE(engine_->Dialogue(), nullptr);
  // The listen request is put at start and taken by the exchange in its own
  // time; a call placed before that finds no listener.
  ASSERT_TRUE(Until([&] {
    const auto listens = Listens();
    return std::any_of(listens.begin(), listens.end(), [](const std::string& l) { return !l.ends_with(":0x00000000"); });
  })) << Ctl().Status();
}

std::string CallScenario::WaitEvent(const std::string& event, int ms) { return WaitEvent(*waiter_, event, ms); }

std::string CallScenario::WaitEvent(sim::ControlClient& on, const std::string& event, int ms) {
  auto result = std::async(std::launch::async, [&] { return on.Wait(event, std::chrono::milliseconds(ms)); });
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  try {
    return result.get();
  } catch (const std::exception&) {
    // The trace without the audio, for the failure report.
    std::istringstream log(sim::ExchangeFixture::Instance().Log());
    std::string line, trace;
    while (std::getline(log, line))
      if (line.find("DATA_B3") == std::string::npos) trace += line + "\n";
    ADD_FAILURE() << "waiting for \"" << event << "\", dialogue state " << int(engine_ ? engine_->DialogState : 0)
                  << "\n" << trace;
    throw;
  }
}

// The engine's dialogue fields and deadlines are the line threads' under
// the engine's lock: the test reads them under it too.
bool CallScenario::Until(const std::function<bool()>& pred, int ms) {
  return WaitFor(
      [&] {
        if (!engine_) return pred();
        std::lock_guard lock(engine_->EngineLock());
        return pred();
      },
      ms);
}

std::vector<std::uint8_t> CallScenario::PromptBytes(const std::string& name) {
  std::vector<std::uint8_t> bytes;
  for (const auto& c : ReadPromptChunks(std::string(INITDATA_DIR) + "/../WAVE/" + name + ".Wav"))
    bytes.insert(bytes.end(), c.begin(), c.end());
  return bytes;
}

std::size_t CallScenario::Find(const std::vector<std::uint8_t>& hay, const std::vector<std::uint8_t>& needle,
                               std::size_t from) {
  if (needle.empty() || from > hay.size()) return std::string::npos;
  auto it = std::search(hay.begin() + static_cast<std::ptrdiff_t>(from), hay.end(), needle.begin(), needle.end());
  return it == hay.end() ? std::string::npos : static_cast<std::size_t>(it - hay.begin());
}

std::vector<std::vector<std::string>> CallScenario::LogLines() {
  const std::string header = ReadFile(folder_ + "INITDATA/PhoneLog.tlk");
  const std::string log = ReadFile(folder_ + "DATA/PhoneLog.tlk");
  std::vector<std::vector<std::string>> lines;
  if (log.size() <= header.size()) return lines;
  std::istringstream in(log.substr(header.size()));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::string f;
    std::istringstream ls(line);
    while (std::getline(ls, f, ',')) fields.push_back(f);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    lines.push_back(fields);
  }
  return lines;
}

std::string CallScenario::CallIn(const std::string& from, const std::string& to) {
  const std::string call = Ctl().Call(from, to);
  WaitEvent("b3up " + call);
  return call;
}

void CallScenario::Keys(const std::string& call, const std::string& keys) {
  Ctl().Keys(call, keys, facilityKeys_ ? sim::KeyMode::Facility : sim::KeyMode::InBand);
  // On a connection of its own: the keys' effects (a dial, say) may come
  // before the far party has finished keying, and the main waiter must not
  // skip past them.
  auto done = std::async(std::launch::async,
                         [&] { return keyWaiter_->Wait("keyed " + call, std::chrono::milliseconds(10000)); });
  while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  done.get();
}

}  // namespace cstest
