// A registered line whose peer stops answering (the exchange held as a
// stopped process is), through the real libcapi20: its queries come back
// within their bound, the line goes down with the reason and registers
// again once the peer answers, and it ends at once meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "line_fixture.h"
#include "sim/exchange_fixture.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kQueryTimeout = 300ms;

template <class F>
std::chrono::milliseconds Timed(F f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// Until what other threads change holds (looked at every 5 ms).
template <class P>
bool Until(P holds, std::chrono::milliseconds timeout = 20s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Lines the exchange holds registered.
int RegisteredAtTheExchange(sim::ControlClient& ctl) {
  std::istringstream status(ctl.Status());
  int n = 0;
  for (std::string l; std::getline(status, l);)
    n += l.rfind("appl ", 0) == 0 && l.find(" registered") != std::string::npos;
  return n;
}

class FrozenPeerTest : public LineFixture {
protected:
  std::vector<std::pair<bool, std::string>> changes;

  void SetUp() override {
    TCapi20Base::SetQueryTimeout(kQueryTimeout);
    TCapi20Base::SetReconnectPauses(50ms, 200ms);
    NewLine();
    line->SetAutoRegister(true);
    line->SetAutoReconnect(true);
    line->OnConnectionChanged = [this](TCapi20Base*, bool up, const std::string& reason) {
      Note([&] { changes.emplace_back(up, reason); });
    };
    line->Loaded();
    ASSERT_TRUE(line->Registered());
    ASSERT_EQ(line->BChannelCount(), 2u);
  }
  void TearDown() override {
    exchange.Thaw();
    EXPECT_TRUE(Until([] { return TCapi20Base::UnansweredCalls() == 0; }));
    TCapi20Base::SetQueryTimeout(3s);
    TCapi20Base::SetReconnectPauses(1s, 60s);
    EndLineWithoutExchangeErrors();
  }
};

}  // namespace

TEST_F(FrozenPeerTest, ProfileQueryEndsWithinItsBoundAndTheLineRegistersAgainOnceThePeerAnswers) {
  exchange.Freeze();
  // Asking whether CAPI is there needs no answer from the peer.
  EXPECT_EQ(line->InstalledStatus(), 0u);
  unsigned channels = 99, status = 0;
  const auto took = Timed([&] { status = line->QueryBChannelCount(channels); });
  EXPECT_EQ(status, unsigned{ceNoAnswer});
  EXPECT_EQ(channels, 0u);
  EXPECT_GE(took, kQueryTimeout);
  EXPECT_LT(took, 2s);
  EXPECT_EQ(TCapi20Base::UnansweredCalls(), 1);
  // While it hangs in the library nothing queues behind it: CAPI does not
  // answer, at once.
  EXPECT_LT(Timed([&] {
              EXPECT_EQ(line->BChannelCount(), 0u);
              EXPECT_EQ(line->InstalledStatus(), unsigned{ceNoAnswer});
              EXPECT_EQ(line->Manufacturer(1), "");
              EXPECT_FALSE(line->ControllerSupportsDTMF());
            }),
            100ms);
  EXPECT_EQ(TCapi20Base::UnansweredCalls(), 1);
  // The line goes down with the reason, once, however often it retries.
  ASSERT_TRUE(WaitFor([&] { return !changes.empty(); }));
  EXPECT_TRUE(line->ConnectionLost());
  EXPECT_FALSE(line->Registered());
  EXPECT_EQ(line->LostReason(), "CAPI antwortet nicht");
  std::this_thread::sleep_for(500ms);
  {
    std::lock_guard l(m);
    EXPECT_EQ(changes, (std::vector<std::pair<bool, std::string>>{{false, "CAPI antwortet nicht"}}));
  }
  exchange.Thaw();
  ASSERT_TRUE(WaitFor([&] { return changes.size() == 2; }, 20s)) << line->LostReason();
  EXPECT_EQ(changes.back(), std::make_pair(true, std::string()));
  EXPECT_EQ(TCapi20Base::UnansweredCalls(), 0);
  EXPECT_TRUE(line->Registered());
  EXPECT_EQ(line->BChannelCount(), 2u);
  EXPECT_TRUE(line->ControllerSupportsDTMF());
}

// The lines end at once while the query still hangs in the library, a
// second one that is still registered too; their releases reach the
// exchange once it answers again.
TEST_F(FrozenPeerTest, LinesEndAtOnceWhileTheQueryStillHangs) {
  auto other = std::make_unique<TCapi20Handler>();
  other->SetAutoRegister(true);
  other->Loaded();
  ASSERT_TRUE(other->Registered());
  exchange.Freeze();
  EXPECT_EQ(line->BChannelCount(), 0u);
  ASSERT_EQ(TCapi20Base::UnansweredCalls(), 1);
  const auto took = Timed([&] {
    line.reset();
    other.reset();
  });
  EXPECT_LT(took, 1s);
  EXPECT_EQ(TCapi20Base::UnansweredCalls(), 1) << "the query still hangs";
  exchange.Thaw();
  EXPECT_TRUE(Until([] { return TCapi20Base::UnansweredCalls() == 0; }));
  EXPECT_TRUE(Until([&] { return RegisteredAtTheExchange(ctl) == 0; })) << ctl.Status();
}
