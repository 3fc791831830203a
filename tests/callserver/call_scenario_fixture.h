#pragma once
// Call scenarios: the real engine (TfMain with its dialogue) over libcapi20
// against the simulated exchange. The test thread runs the engine's event
// loop; waits for exchange events run on a second control connection while
// the loop keeps turning.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "callserver/call_engine.h"
#include "callserver/dm_call_center.h"
#include "callserver/ui_services.h"
#include "settings_writer.h"
#include "sim/exchange_fixture.h"

namespace cstest {

class CallScenario : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // [INIT] MSN 100, activation, PIN 1234 and the given values.
  void WriteSettings(const SettingList& values);
  void Start();

  sim::ControlClient& Ctl() { return sim::ExchangeFixture::Instance().Control(); }
  // Waits for an exchange event while the engine's event loop runs.
  std::string WaitEvent(const std::string& event, int ms = 10000);
  // The same on another control connection, which reads the events from the
  // start on its own (for events whose order is not fixed).
  std::string WaitEvent(sim::ControlClient& on, const std::string& event, int ms = 10000);
  // Runs the engine's event loop until pred holds; false after ms.
  bool Until(const std::function<bool()>& pred, int ms = 10000);
  // Bytes the far party of call has received.
  std::vector<std::uint8_t> Heard(const std::string& call) { return Ctl().Received(call); }
  // The A-law bytes of a prompt file as the engine sends them.
  static std::vector<std::uint8_t> PromptBytes(const std::string& name);
  // Position of needle in hay at or after from; npos when absent.
  static std::size_t Find(const std::vector<std::uint8_t>& hay, const std::vector<std::uint8_t>& needle,
                          std::size_t from = 0);
  // The data lines appended to the phone log since the start, split at ",".
  std::vector<std::vector<std::string>> LogLines();
  // Places a call from the number and waits until the engine's B channel is up.
  std::string CallIn(const std::string& from, const std::string& to = "100");
  void Keys(const std::string& call, const std::string& keys);

  callserver::THeadlessUi ui_;
  // The start of the program folder's name (UTF-8), set before SetUp.
  std::string folderName_ = "program";
  std::string folder_;
  std::unique_ptr<TDMCallCenter> dm_;
  std::unique_ptr<TfMain> engine_;
  std::unique_ptr<sim::ControlClient> waiter_, keyWaiter_;
  bool facilityKeys_ = false;
};

}  // namespace cstest
