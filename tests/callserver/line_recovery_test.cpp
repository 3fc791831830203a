// The call server when its CAPI goes away: the exchange is down at start or
// restarts under the running server. The server shows the line inactive
// with the reason, writes one error-log record, registers again with a
// growing pause and answers calls once the exchange is back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "call_scenario_fixture.h"
#include "callserver/dialog_state.h"
#include "callserver_environment.h"
#include "capi/capi20_handler.h"
#include "platform/text.h"
#include "sim/exchange_fixture.h"

namespace {

using namespace callserver;
using cstest::CallScenario;

const cstest::SettingList kUser = {{"INIT", "PRIVATE_LOG", "0"},
                                   {"CallBack1", "CallBack", "0171555"},
                                   {"CallBack1", "NAME", "Anna"},
                                   {"CallBack1", "CallThrough", "1"}};

class LineRecovery : public CallScenario {
protected:
  void TearDown() override {
    // Whatever happened, the next test finds the exchange up and answering.
    auto& exchange = sim::ExchangeFixture::Instance();
    if (!exchange.ExchangeRunning()) exchange.StartExchange();
    exchange.FreezeAt({}, 0);
    exchange.Thaw();
    CallScenario::TearDown();
    EXPECT_TRUE(cstest::WaitFor([] { return TCapi20Base::UnansweredCalls() == 0; }, 20000));
    TCapi20Base::SetQueryTimeout(std::chrono::seconds(3));
    TCapi20Base::SetRegistrationTimeout(std::chrono::seconds(10));
    TCapi20Base::SetReconnectPauses(std::chrono::seconds(1), std::chrono::seconds(60));
  }
  // Both lines registered and the server active.
  bool BackInService(int ms = 10000) {
    return Until(
        [&] {
          return engine_->Active() && engine_->CapiVerbindung1().Registered() &&
                 engine_->CapiVerbindung2().Registered();
        },
        ms);
  }

  // The error log's data lines.
  std::vector<std::string> ErrorLines() {
    const std::string header = cstest::ReadFile(folder_ + "INITDATA/ErrorLog.tlk");
    const std::string log = cstest::ReadFile(folder_ + "DATA/ErrorLog.tlk");
    std::vector<std::string> lines;
    std::size_t pos = header.size() <= log.size() ? header.size() : log.size();
    while (pos < log.size()) {
      std::size_t end = log.find("\r\n", pos);
      if (end == std::string::npos) end = log.size();
      if (end > pos) lines.push_back(log.substr(pos, end - pos));
      pos = end + 2;
    }
    return lines;
  }
  std::size_t Count(const std::vector<std::string>& lines, const std::string& part) {
    std::size_t n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }

  // The exchange is back: new waiters, then a call from the known user is
  // answered, greeted and logged.
  void CallIsAnswered() {
    waiter_ = sim::ExchangeFixture::Instance().NewControl();
    keyWaiter_ = sim::ExchangeFixture::Instance().NewControl();
    const std::string c1 = CallIn("0171555");
    ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; }));
    Ctl().Hangup(c1);
    ASSERT_TRUE(Until([&] { return engine_->DialogState == dsIdle && LogLines().size() == 1; }));
  }
};

TEST_F(LineRecovery, ExchangeRestartedUnderTheRunningServer) {
  WriteSettings(kUser);
  Start();
  auto& exchange = sim::ExchangeFixture::Instance();
  waiter_.reset();
  keyWaiter_.reset();
  exchange.StopExchange();
  ASSERT_TRUE(Until([&] { return !engine_->Active(); }, 5000)) << "the lost line still shows active";
  // Whichever notices first names the reason: a line losing its connection,
  // or the engine's re-registration finding no CAPI at all.
  const std::string reason = engine_->InactiveReason();
  EXPECT_TRUE(reason.find("Verbindung zu CAPI verloren") != std::string::npos ||
              reason.find("keine CAPI") != std::string::npos)
      << reason;
  EXPECT_TRUE(Until([&] { return engine_->CapiVerbindung1().ConnectionLost(); }, 5000));
  // Several failed attempts, still one record per line.
  Until([] { return false; }, 2500);
  {
    const auto lines = ErrorLines();
    EXPECT_EQ(Count(lines, "Leitung 1: Verbindung zu CAPI verloren"), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(Count(lines, "Leitung 2: Verbindung zu CAPI verloren"), 1u);
  }
  exchange.StartExchange();
  // The pause is at most 4 s by now.
  ASSERT_TRUE(Until([&] { return engine_->Active(); }, 8000)) << engine_->InactiveReason();
  EXPECT_EQ(engine_->InactiveReason(), "");
  EXPECT_TRUE(engine_->CapiVerbindung2().Registered() ||
              Until([&] { return engine_->CapiVerbindung2().Registered(); }, 8000));
  EXPECT_EQ(Count(ErrorLines(), "Leitung 1: Verbindung zu CAPI wieder hergestellt"), 1u);
  CallIsAnswered();
}

TEST_F(LineRecovery, ExchangeDownAtStartThenUp) {
  auto& exchange = sim::ExchangeFixture::Instance();
  waiter_.reset();
  keyWaiter_.reset();
  exchange.StopExchange();
  WriteSettings(kUser);
  dm_ = std::make_unique<TDMCallCenter>();
  engine_ = std::make_unique<TfMain>(*dm_);
  EXPECT_FALSE(engine_->Active());
  // "keine CAPI" in a fresh process; here libcapi20 has known the exchange
  // before and the registration fails.
  EXPECT_FALSE(engine_->InactiveReason().empty());
  ASSERT_TRUE(Until([&] { return Count(ErrorLines(), "Leitung 1: ") == 1; }, 3000))
      << ::testing::PrintToString(ErrorLines());
  exchange.StartExchange();
  ASSERT_TRUE(Until([&] { return engine_->Active(); }, 8000)) << engine_->InactiveReason();
  ASSERT_TRUE(Until([&] { return engine_->CapiVerbindung2().Registered(); }, 8000));
  CallIsAnswered();
}

// The line's peer stops answering under the running server (a router that
// hangs; here the exchange is held as a stopped process is). Switching the
// server on ("Telvanto aktivieren", the multi-instance client's SetActive
// and a settings reload all come here) is back within the query's bound
// and shows it inactive with the reason, logged once; asked again
// meanwhile, it answers at once. Once the peer answers again the line
// registers and the server is active again.
TEST_F(LineRecovery, PeerThatStopsAnsweringLeavesTheActivationWithinItsBound) {
  TCapi20Base::SetQueryTimeout(std::chrono::milliseconds(500));
  WriteSettings(kUser);
  Start();
  auto& exchange = sim::ExchangeFixture::Instance();
  exchange.Freeze();
  auto timed = [](const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::steady_clock::now() - start;
  };
  const auto took = timed([&] { engine_->SetCallCenterActive(true); });
  EXPECT_GE(took, std::chrono::milliseconds(500));
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_FALSE(engine_->Active());
  EXPECT_EQ(engine_->InactiveReason(), "CAPI antwortet nicht");
  ASSERT_EQ(TCapi20Base::UnansweredCalls(), 1);
  ASSERT_TRUE(Until([&] { return Count(ErrorLines(), "Leitung 1: ") == 1; }, 5000))
      << ::testing::PrintToString(ErrorLines());
  EXPECT_EQ(Count(ErrorLines(), text::Utf8ToCp1252("Leitung 1: CAPI antwortet nicht; neue Anmeldung läuft")), 1u);
  EXPECT_LT(timed([&] { engine_->EnableCallCenter(); }), std::chrono::milliseconds(200));
  EXPECT_FALSE(engine_->Active());
  EXPECT_EQ(engine_->InactiveReason(), "CAPI antwortet nicht");
  exchange.Thaw();
  // The retry pause is at most 4 s by now.
  ASSERT_TRUE(Until([&] { return engine_->Active(); }, 10000)) << engine_->InactiveReason();
  EXPECT_EQ(Count(ErrorLines(), "Leitung 1: Verbindung zu CAPI wieder hergestellt"), 1u);
  EXPECT_EQ(Count(ErrorLines(), "Leitung 1: "), 2u) << ::testing::PrintToString(ErrorLines());
  CallIsAnswered();
}

// The exchange stops answering at one step of the server's start (a line's
// registration, the activation's profile query, the caller line's listen)
// and answers again once the start is over: the server is active as soon
// as its lines are registered again, and takes calls.
struct StartStep {
  const char* message;  // as the exchange's trace names it
  unsigned nth;
  const char* name;
};

void PrintTo(const StartStep& step, std::ostream* os) { *os << step.name; }

class FrozenAtStart : public LineRecovery, public ::testing::WithParamInterface<StartStep> {};

TEST_P(FrozenAtStart, ServerIsActiveOnceThePeerAnswersAgain) {
  using namespace std::chrono_literals;
  TCapi20Base::SetQueryTimeout(300ms);
  TCapi20Base::SetRegistrationTimeout(300ms);
  TCapi20Base::SetReconnectPauses(20ms, 100ms);
  WriteSettings(kUser);
  auto& exchange = sim::ExchangeFixture::Instance();
  waiter_.reset();
  keyWaiter_.reset();
  exchange.FreezeAt(GetParam().message, GetParam().nth);
  dm_ = std::make_unique<TDMCallCenter>();
  engine_ = std::make_unique<TfMain>(*dm_);
  ASSERT_TRUE(Until([&] { return exchange.Held(); })) << "the start sent no " << GetParam().name;
  exchange.Thaw();
  ASSERT_TRUE(BackInService()) << engine_->InactiveReason();
  EXPECT_EQ(engine_->InactiveReason(), "");
  ASSERT_TRUE(Until([] { return TCapi20Base::UnansweredCalls() == 0; }));
  ASSERT_TRUE(Until([&] {
    const auto listens = cstest::Listens();
    return std::any_of(listens.begin(), listens.end(), [](const std::string& l) { return !l.ends_with(":0x00000000"); });
  })) << exchange.Control().Status();
  CallIsAnswered();
}

INSTANTIATE_TEST_SUITE_P(Steps, FrozenAtStart,
                         ::testing::Values(StartStep{"REGISTER", 1, "Line1Registration"},
                                           StartStep{"REGISTER", 2, "Line2Registration"},
                                           StartStep{"GET_PROFILE", 1, "ActivationQuery"},
                                           StartStep{"LISTEN_REQ", 1, "Listen"}),
                         [](const ::testing::TestParamInfo<StartStep>& info) { return std::string(info.param.name); });

// The server ends at once while the query still hangs in the library: the
// caller line went down, the other line is still registered.
TEST_F(LineRecovery, ServerEndsAtOnceWhileAQueryHangsForAPeerThatStoppedAnswering) {
  TCapi20Base::SetQueryTimeout(std::chrono::milliseconds(500));
  WriteSettings(kUser);
  Start();
  auto& exchange = sim::ExchangeFixture::Instance();
  exchange.Freeze();
  engine_->SetCallCenterActive(true);
  ASSERT_EQ(engine_->InactiveReason(), "CAPI antwortet nicht");
  ASSERT_TRUE(engine_->CapiVerbindung2().Registered());
  const auto start = std::chrono::steady_clock::now();
  engine_.reset();
  dm_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(TCapi20Base::UnansweredCalls(), 1) << "the query still hangs";
}

}  // namespace
