// The line against the simulated exchange, through the real libcapi20.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "capi/capi20_handler.h"
#include "dtmf_signal.h"
#include "platform/clock.h"
#include "exchange_log.h"
#include "line_fixture.h"
#include "sim/exchange_fixture.h"
#include "tests/support/wait_scale.h"

using namespace std::chrono_literals;

namespace {

// The exchange and $HOME/.capi20rc must exist before libcapi20 is first
// used in this process.
class ExchangeEnvironment : public ::testing::Environment {
public:
  void SetUp() override { sim::ExchangeFixture::Instance(); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ExchangeEnvironment);

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// Blocks the CAPI thread in the message dump when a chosen message comes,
// until released: lets a test hold back a confirmation or indication.
class Gate {
public:
  void Arm(std::uint8_t command, std::uint8_t sub) {
    std::lock_guard l(m_);
    command_ = command;
    sub_ = sub;
    armed_ = true;
    held_ = false;
  }
  void Pass(std::uint8_t command, std::uint8_t sub) {
    std::unique_lock l(m_);
    if (!armed_ || command != command_ || sub != sub_) return;
    held_ = true;
    cv_.notify_all();
    cv_.wait(l, [&] { return !armed_; });
  }
  bool WaitHeld(std::chrono::milliseconds timeout) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, timeout, [&] { return held_; });
  }
  void Release() {
    std::lock_guard l(m_);
    armed_ = false;
    cv_.notify_all();
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  std::uint8_t command_ = 0, sub_ = 0;
  bool armed_ = false, held_ = false;
};

class LineTest : public LineFixture {
protected:
  Gate gate;

  std::string keys;
  std::vector<unsigned> errors;
  std::vector<unsigned> disconnects;
  std::vector<std::uint8_t> received;
  std::vector<TCallDaten> rings;
  unsigned ringAnswer = RingAccept;
  bool listening = false;
  std::vector<unsigned> facilitySelectors;
  // Echo test: blocks sent back and confirmations.
  bool echo = false;
  std::size_t echoed = 0;
  int confirmed = 0;

  void SetUp() override {
    NewLine();
    line->OnError = [this](TCapi20Base*, std::uint8_t, std::uint8_t, unsigned e) { Note([&] { errors.push_back(e); }); };
    line->MessageDump = [this](TCapi20Base*, std::uint8_t c, std::uint8_t s, ReceiveDatenType&) { gate.Pass(c, s); };
    line->OnConfirm = [this](TCapi20Handler*, std::uint8_t c, const ReceiveDatenType&, unsigned&, bool&) {
      if (c == CAPI_LISTEN) Note([&] { listening = true; });
    };
    line->OnRing = [this](TCapi20Handler*, const TCallDaten& d) {
      std::lock_guard l(m);
      rings.push_back(d);
      cv.notify_all();
      return ringAnswer;
    };
    line->OnDisconnect = [this](TCapi20Handler*, unsigned r) { Note([&] { disconnects.push_back(r); }); };
    line->OnFacility = [this](TCapi20Handler*, std::uint32_t, unsigned sel, const std::string&) {
      Note([&] { facilitySelectors.push_back(sel); });
    };
    // Received audio is relayed on the CAPI thread as it arrives.
    line->OnReceive = [this](TCapi20Handler* sender, std::uint32_t ncci, unsigned) {
      std::uint8_t buf[512];
      for (int n; (n = sender->ReceiveData(ncci, buf, sizeof buf)) > 0;)
        Note([&] { received.insert(received.end(), buf, buf + n); });
    };
    line->SetOnReceiveDTMF([this](TCapi20Handler*, char k) { Note([&] { keys.push_back(k); }); });
    line->SetAutoRegister(true);
    line->Loaded();
    ASSERT_TRUE(line->Registered()) << "errors: " << errors.size();
    ASSERT_GE(line->BChannelCount(), 2u);
  }

  void TearDown() override {
    gate.Release();
    EndLineWithoutExchangeErrors();
  }

  void Listen() {
    ASSERT_TRUE(line->Listen(14));
    ASSERT_TRUE(WaitFor([&] { return listening; }));
  }

  // A call from outside, accepted, with B3 up; returns the call id.
  std::string IncomingCall(const std::string& from = "0301234567", const std::string& to = "100") {
    Listen();
    const std::string call = ctl.Call(from, to);
    ctl.Wait("b3up " + call);
    EXPECT_TRUE(WaitState(lsB3Connected));
    return call;
  }

  std::uint32_t Ncci() const { return static_cast<std::uint32_t>(line->NCCI()); }
};

}  // namespace

TEST_F(LineTest, IncomingCallInBandKeysAndRemoteHangUp) {
  ctl.SetDtmf(false);
  const std::string call = IncomingCall();
  ASSERT_EQ(rings.size(), 1u);
  const TCallDaten& ring = rings[0];
  EXPECT_EQ(ring.CIP, 16u);
  EXPECT_EQ(ring.ServiceKind, 3);
  ASSERT_GE(ring.CallingPartyNumber.size(), 2u);
  EXPECT_EQ(ring.CallingPartyNumber.substr(2), "0301234567") << "type and presentation octets first";
  EXPECT_NE(ring.CalledPartyNumber.find("100"), std::string::npos);
  EXPECT_EQ(line->Direction(), cdIncoming);

  ctl.Keys(call, "1234#", sim::KeyMode::InBand);
  ctl.Wait("keyed " + call);
  EXPECT_TRUE(WaitFor([&] { return keys.size() >= 5; }, 5s)) << keys;
  EXPECT_EQ(keys, "1234#");
  if (keys != "1234#") {
    // Tell a bit-order mismatch from a detector fault: the B channel
    // carries A-law least significant bit first.
    std::vector<std::uint8_t> reversed;
    {
      std::lock_guard l(m);
      for (auto b : received) {
        std::uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
          if (b & (1 << i)) r |= static_cast<std::uint8_t>(0x80 >> i);
        reversed.push_back(r);
      }
    }
    ADD_FAILURE() << "keys in the received audio read with the bits reversed: '" << capi_test::DetectALaw(reversed)
                  << "' (the exchange must send A-law in line bit order)";
  }
  EXPECT_TRUE(facilitySelectors.empty());

  EXPECT_TRUE(capi_test::EveryDataBlockAnswered(exchange));
  ctl.Hangup(call);
  ASSERT_TRUE(WaitState(lsIdle));
  EXPECT_TRUE(WaitFor([&] { return !disconnects.empty(); }));
  EXPECT_EQ(line->PLCI(), -1);
  EXPECT_TRUE(errors.empty());
}

TEST_F(LineTest, KeysThroughTheDtmfFacility) {
  ctl.SetDtmf(true);
  ASSERT_TRUE(line->ControllerSupportsDTMF());
  line->SetCapiDTMF(true);
  ASSERT_TRUE(line->CapiDTMF());
  const std::string call = IncomingCall();
  ctl.Keys(call, "1234#", sim::KeyMode::Facility);
  ctl.Wait("keyed " + call);
  EXPECT_TRUE(WaitFor([&] { return keys.size() >= 5; }, 5s)) << keys;
  EXPECT_EQ(keys, "1234#");
  EXPECT_FALSE(facilitySelectors.empty());
  for (unsigned s : facilitySelectors) EXPECT_EQ(s, 1u);
  line->HangUp();
  EXPECT_EQ(line->GetCallState(), lsIdle);
  EXPECT_TRUE(errors.empty());
}

TEST_F(LineTest, AudioFlowsBothWaysByteForByte) {
  const std::string call = IncomingCall();
  std::vector<std::uint8_t> in(8000), out(6000);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((i * 13 + 5) & 0xFF);

  ctl.Send(call, in);
  EXPECT_TRUE(WaitFor([&] { return received.size() >= in.size(); })) << received.size();
  {
    std::lock_guard l(m);
    EXPECT_EQ(received, in);
  }

  EXPECT_EQ(line->SendData(Ncci(), out.data(), static_cast<int>(out.size())), static_cast<int>(out.size()));
  std::vector<std::uint8_t> heard;
  for (int i = 0; i < 500 && heard.size() < out.size(); ++i) {
    heard = ctl.Received(call);
    if (heard.size() < out.size()) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(heard, out);
  for (int i = 0; i < 500 && line->PendingSendBytes(Ncci()) > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(line->PendingSendBytes(Ncci()), 0u);

  EXPECT_TRUE(line->HangUp());
  EXPECT_EQ(line->GetCallState(), lsIdle);
  ctl.Wait("disconnected " + call);
  EXPECT_TRUE(errors.empty());
}

TEST_F(LineTest, AudioAtTheLinesRealPace) {
  // 8000 bytes per second, confirmations only once a block has played out:
  // at most BDataBlocks - 1 blocks wait at the exchange.
  ctl.SetFastMode(false);
  const std::string call = IncomingCall();
  std::vector<std::uint8_t> in(1600), out(2000);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 31 + 7);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 17 + 3);
  ctl.Send(call, in);
  EXPECT_EQ(line->SendData(Ncci(), out.data(), static_cast<int>(out.size())), static_cast<int>(out.size()));
  EXPECT_LE(line->PendingSendBytes(Ncci()), 4u * 160u) << "SendData returns once the rest fits its four entries";
  EXPECT_TRUE(WaitFor([&] { return received.size() >= in.size(); })) << received.size();
  std::vector<std::uint8_t> heard;
  for (int i = 0; i < 300 && heard.size() < out.size(); ++i) {
    heard = ctl.Received(call);
    if (heard.size() < out.size()) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(heard, out);
  EXPECT_EQ(capi_test::MaxDataBlocksInFlight(exchange.Log()), 3) << "BDataBlocks 4: three in flight, never more";
  {
    std::lock_guard l(m);
    // The far party fills pauses with silence at the real pace: what was sent
    // comes in order somewhere in the received stream.
    EXPECT_NE(std::search(received.begin(), received.end(), in.begin(), in.end()), received.end());
  }
  // The far party stops filling with silence, so that no block crosses the
  // hang-up (see exchange_log.h).
  ctl.SetFastMode(true);
  EXPECT_TRUE(capi_test::EveryDataBlockAnswered(exchange));
  EXPECT_TRUE(line->HangUp());
  EXPECT_EQ(line->GetCallState(), lsIdle);
  EXPECT_TRUE(errors.empty());
}

// While blocks arrive at the real pace, the confirmation of a block the line
// sent is read together with the next received block rather than in a wake
// of its own; once the far party falls silent, the last confirmations still
// come in, and nothing stays unconfirmed.
TEST_F(LineTest, ConfirmationsWaitForTheNextBlockAndNoneIsLeftWhenBlocksStop) {
  ctl.SetFastMode(false);
  // Set before the call: the CAPI thread calls them from then on.
  line->OnSend = [this](TCapi20Handler*, std::uint32_t) { Note([&] { ++confirmed; }); };
  // Every received block goes straight back, from the CAPI thread.
  line->OnReceive = [this](TCapi20Handler* sender, std::uint32_t n, unsigned) {
    std::uint8_t buf[512];
    for (int got; (got = sender->ReceiveData(n, buf, sizeof buf)) > 0;) {
      bool send = false;
      Note([&] {
        send = echo;
        if (send) echoed += static_cast<std::size_t>(got);
      });
      if (send) sender->SendData(n, buf, got);
    }
  };
  const std::string call = IncomingCall();
  const std::uint32_t ncci = Ncci();
  const std::uint64_t rounds0 = line->CapiThreadRounds(), blocks0 = line->DataIndications();
  Note([&] { echo = true; });
  ASSERT_TRUE(WaitFor([&] { return confirmed >= 25; }));
  const std::uint64_t rounds = line->CapiThreadRounds() - rounds0;
  std::uint64_t messages = line->DataIndications() - blocks0;
  {
    std::lock_guard l(m);
    messages += static_cast<std::uint64_t>(confirmed);
  }
  // One round per message would mean every confirmation woke the thread.
  EXPECT_LT(rounds, messages) << rounds << " rounds for " << messages << " messages";

  Note([&] { echo = false; });
  ctl.SetFastMode(true);  // no more silence: the last confirmations come alone
  std::size_t sent = 0;
  {
    std::lock_guard l(m);
    sent = echoed;
  }
  EXPECT_TRUE(WaitFor([&] { return line->PendingSendBytes(ncci) == 0; }, std::chrono::seconds(5)))
      << line->PendingSendBytes(ncci) << " bytes unconfirmed";
  EXPECT_TRUE(capi_test::EveryDataBlockAnswered(exchange));
  EXPECT_GE(ctl.Received(call).size(), sent);
  EXPECT_TRUE(line->HangUp());
  EXPECT_TRUE(errors.empty());
}

// Two lines bridged on their CAPI threads, as the call server bridges a
// caller and a target: each received block goes out on the other line.
class BridgeTest : public LineTest {
protected:
  std::unique_ptr<TCapi20Handler> other;
  std::vector<unsigned> otherErrors;
  std::string c1, c2;
  // Bytes line 1 is to hold unconfirmed or waiting: after each block the
  // relay hands it, it adds one block of silence while the line holds fewer.
  std::atomic<unsigned> padTo1{0};
  // One way of the bridge: where a line's audio goes (none once the relay is
  // cut), and what finds no free send entry there. As the call server's
  // gateway does, the relay keeps that and hands it over when a confirmation
  // makes room: it never waits in SendData on a line's CAPI thread, whose
  // wait dispatches the next block into a relay nested in this one, which
  // would send it ahead of the block in hand.
  struct Way {
    std::atomic<TCapi20Handler*> to{nullptr};
    std::atomic<std::int64_t> ncci{-1};
    std::mutex lock;
    std::deque<std::vector<std::uint8_t>> queue;
  };
  Way toTarget, toCaller;  // line 1's audio to line 2, and back
  std::atomic<std::int64_t>& ncci1 = toCaller.ncci;
  std::atomic<std::int64_t>& ncci2 = toTarget.ncci;

  void Relay(TCapi20Handler* from, std::uint32_t ncci, Way& way, bool pad) {
    std::uint8_t buf[512];
    for (int n; (n = from->ReceiveData(ncci, buf, sizeof buf)) > 0;) {
      std::lock_guard lock(way.lock);
      way.queue.emplace_back(buf, buf + n);
      if (TCapi20Handler* target = way.to;
          pad && target && target->PendingSendBytes(static_cast<std::uint32_t>(way.ncci.load())) < padTo1)
        way.queue.emplace_back(static_cast<std::size_t>(n), 0xD5);
    }
    Send(way);
  }
  static void Send(Way& way) {
    std::lock_guard lock(way.lock);
    TCapi20Handler* target = way.to;
    const std::int64_t targetNcci = way.ncci;
    if (!target || targetNcci < 0) return way.queue.clear();
    const auto n = static_cast<std::uint32_t>(targetNcci);
    for (; !way.queue.empty() && target->SendEntryFree(n); way.queue.pop_front())
      target->SendData(n, way.queue.front().data(), static_cast<int>(way.queue.front().size()));
  }
  // Cuts the relay and waits until what it sent is confirmed: a far party
  // hanging up must not cross a block still on its way.
  void CutRelay() {
    const std::int64_t n1 = ncci1, n2 = ncci2;
    toTarget.to = toCaller.to = nullptr;
    ncci1 = ncci2 = -1;
    auto drained = [](const TCapi20Handler* l, std::int64_t n) {
      const auto end = std::chrono::steady_clock::now() + 5s;
      while (l && n >= 0 && l->PendingSendBytes(static_cast<std::uint32_t>(n)) > 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
      }
      return true;
    };
    EXPECT_TRUE(drained(line.get(), n1));
    EXPECT_TRUE(drained(other.get(), n2));
  }

  // Line 1 takes a call, line 2 dials out; both B3 up at the real pace.
  void Bridge() {
    ctl.SetFastMode(false);
    other = std::make_unique<TCapi20Handler>();
    other->SetB1Protokol(TProtokolB1::TRANS_64K);
    other->SetB2Protokol(TProtokolB2::BITTRANS);
    other->SetB3Protokol(TProtokolB3::B3_TRANSPARENT);
    other->SetBufferSize(160);
    other->OnError = [this](TCapi20Base*, std::uint8_t, std::uint8_t, unsigned e) { Note([&] { otherErrors.push_back(e); }); };
    line->OnReceive = [this](TCapi20Handler* s, std::uint32_t n, unsigned) { Relay(s, n, toTarget, false); };
    other->OnReceive = [this](TCapi20Handler* s, std::uint32_t n, unsigned) { Relay(s, n, toCaller, true); };
    line->OnSend = [this](TCapi20Handler*, std::uint32_t) { Send(toCaller); };
    other->OnSend = [this](TCapi20Handler*, std::uint32_t) { Send(toTarget); };
    other->SetAutoRegister(true);
    other->Loaded();
    ASSERT_TRUE(other->Registered());
    c1 = IncomingCall();
    ncci1 = line->NCCI();
    ctl.Answer("4711");
    ASSERT_TRUE(other->Dial("4711", "", 1));
    const auto out = Words(ctl.Wait("outgoing"));
    ASSERT_GE(out.size(), 2u);
    c2 = out[1];
    ctl.Wait("b3up " + c2);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (other->GetCallState() != lsB3Connected && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
    ASSERT_EQ(other->GetCallState(), lsB3Connected);
    ncci2 = other->NCCI();
    toTarget.to = other.get();
    toCaller.to = line.get();
  }

  // Until one of the lines is served by the other's thread (or not).
  bool WaitShared(bool shared, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    auto now = [&] { return line->CapiThreadLent() || (other && other->CapiThreadLent()); };
    while (now() != shared) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  // Until what the lines' threads change holds (looked at every 2 ms).
  template <class P>
  static bool WaitUntil(P holds, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!holds()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  // Until the line has received `count` more blocks.
  static bool WaitBlocks(const TCapi20Handler& l, std::uint64_t count, std::chrono::milliseconds timeout = 5s) {
    const std::uint64_t target = l.DataIndications() + count;
    return WaitUntil([&] { return l.DataIndications() >= target; }, timeout);
  }

  // Each far party sends a distinct pattern of `bytes` bytes.
  std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> SendPatterns(std::size_t bytes) {
    std::vector<std::uint8_t> in1(bytes), in2(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
      in1[i] = static_cast<std::uint8_t>(i * 31 + 7);
      in2[i] = static_cast<std::uint8_t>(i * 17 + 3);
    }
    ctl.Send(c1, in1);
    ctl.Send(c2, in2);
    return {in1, in2};
  }

  // Each pattern reaches the other far party whole and in order, within a
  // bound. What the far party heard grows for as long as the call lasts:
  // only what came since the last look is searched anew.
  void ExpectHeardBothWays(const std::vector<std::uint8_t>& in1, const std::vector<std::uint8_t>& in2) {
    const auto bound = testsupport::ScaledWait(std::chrono::milliseconds(5s));
    // Nothing when heard, else how many bytes the far party heard.
    auto missed = [&](const std::string& call, const std::vector<std::uint8_t>& what) -> std::optional<std::size_t> {
      const auto end = std::chrono::steady_clock::now() + bound;
      std::size_t searched = 0;
      for (;;) {
        const auto got = ctl.Received(call);
        const std::size_t from = searched >= what.size() ? searched - what.size() + 1 : 0;
        if (got.size() > from && std::search(got.begin() + static_cast<std::ptrdiff_t>(from), got.end(), what.begin(),
                                             what.end()) != got.end())
          return std::nullopt;
        searched = got.size();
        if (std::chrono::steady_clock::now() > end) return searched;
        std::this_thread::sleep_for(20ms);
      }
    };
    if (const auto bytes = missed(c2, in1))
      ADD_FAILURE() << "the caller's audio did not reach the target whole within " << bound.count()
                    << " ms; the target heard " << *bytes << " bytes";
    if (const auto bytes = missed(c1, in2))
      ADD_FAILURE() << "the target's audio did not reach the caller whole within " << bound.count()
                    << " ms; the caller heard " << *bytes << " bytes";
  }

  void TearDown() override {
    // No block may cross a hang-up (see exchange_log.h).
    CutRelay();
    ctl.SetFastMode(true);
    EXPECT_TRUE(capi_test::EveryDataBlockAnswered(exchange));
    CutRelay();
    other.reset();
    EXPECT_TRUE(otherErrors.empty());
    LineTest::TearDown();
  }
};

// While blocks flow on both lines, one thread serves both: the line lent to
// it receives its blocks without its own thread waking. The audio crosses
// the bridge whole and in order both ways; once a call ends, each line is
// served by its own thread again.
TEST_F(BridgeTest, BlocksOnBothLinesAreServedByOneThread) {
  ASSERT_NO_FATAL_FAILURE(Bridge());
  ASSERT_TRUE(WaitShared(true)) << "blocks flow on both lines, yet each keeps its own thread";
  TCapi20Handler& lent = line->CapiThreadLent() ? *line : *other;
  const std::uint64_t lentRounds = lent.CapiThreadRounds();
  const auto [in1, in2] = SendPatterns(1600);
  EXPECT_TRUE(WaitBlocks(lent, 25)) << "the lent line receives no blocks";
  ExpectHeardBothWays(in1, in2);
  ASSERT_TRUE(lent.CapiThreadLent());
  EXPECT_EQ(lent.CapiThreadRounds(), lentRounds) << "the lent line's own thread woke";

  // The caller hangs up: the target's line goes on alone on its own thread.
  CutRelay();
  ctl.SetFastMode(true);
  ASSERT_TRUE(capi_test::EveryDataBlockAnswered(exchange));
  ctl.Hangup(c1);
  EXPECT_TRUE(WaitState(lsIdle));
  ctl.SetFastMode(false);
  EXPECT_TRUE(WaitShared(false)) << "the lines still share a thread after the call ended";
  const std::uint64_t rounds = other->CapiThreadRounds();
  EXPECT_TRUE(WaitBlocks(*other, 10));
  EXPECT_GT(other->CapiThreadRounds(), rounds);
  ctl.SetFastMode(true);
  ASSERT_TRUE(capi_test::EveryDataBlockAnswered(exchange));
  EXPECT_TRUE(other->HangUp());
  EXPECT_EQ(other->GetCallState(), lsIdle);
  ctl.Wait("disconnected " + c2);
  EXPECT_TRUE(errors.empty());
}

// The exchange sends both lines' blocks on the same tick: the serving
// thread learns which comes later, waits for that one only and takes the
// other's with it. The audio still crosses whole and in order both ways.
TEST_F(BridgeTest, BlocksThatComeInStepAreTakenOnOneWakeUp) {
  ASSERT_NO_FATAL_FAILURE(Bridge());
  ASSERT_TRUE(WaitShared(true));
  TCapi20Handler& host = line->CapiThreadLent() ? *other : *line;
  const std::uint64_t paired0 = host.CapiThreadPairedRounds();
  const auto [in1, in2] = SendPatterns(4800);
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (host.CapiThreadPairedRounds() - paired0 < 20 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(5ms);
  EXPECT_GE(host.CapiThreadPairedRounds() - paired0, 20u) << "no tick's two blocks were taken on one wake-up";
  ExpectHeardBothWays(in1, in2);
  EXPECT_TRUE(errors.empty());
}

// An exchange that plays one line a few blocks behind keeps a block waiting
// for room on it for the rest of the call. The confirmation that makes the
// room comes on the tick that brings the next blocks and is taken with them:
// the thread serving both lines still wakes once a tick.
TEST_F(BridgeTest, ALineHeldBehindStillCostsOneWakeUpATick) {
  ASSERT_NO_FATAL_FAILURE(Bridge());
  ASSERT_TRUE(WaitShared(true));
  TCapi20Handler& host = line->CapiThreadLent() ? *other : *line;
  const auto toCallerNcci = static_cast<std::uint32_t>(ncci1.load());
  // Four blocks of 160 bytes on the caller's line: as many as it may
  // hand CAPI unconfirmed (three), and one waiting for room.
  padTo1 = 4 * 160;
  ASSERT_TRUE(WaitUntil([&] { return line->PendingSendBytes(toCallerNcci) >= 4 * 160; }));
  const std::uint64_t rounds0 = host.CapiThreadRounds();
  const std::uint64_t blocks0 = line->DataIndications();
  ASSERT_TRUE(WaitBlocks(*line, 50));
  const std::uint64_t rounds = host.CapiThreadRounds() - rounds0;
  const std::uint64_t blocks = line->DataIndications() - blocks0;
  EXPECT_GE(line->PendingSendBytes(toCallerNcci), 3u * 160) << "the exchange caught up: no block was left waiting";
  // One a tick, a few more on a busy machine; reading each confirmation as it
  // comes costs two or more a tick. A slowed build (its waits scaled) on a
  // loaded machine misses the pairing of a tick's two blocks more often, each
  // miss one wake-up more: fewer than two a tick still tells the fault.
  const std::uint64_t bound = testsupport::WaitScale() > 1 ? 2 * blocks - 1 : blocks + blocks / 2;
  EXPECT_LE(rounds, bound) << rounds << " wake-ups for " << blocks << " ticks";
  padTo1 = 0;
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(otherErrors.empty());
}

// Whichever far party hangs up, the one whose block the thread waited for
// or the other: the line left keeps receiving its blocks, without the
// thread spinning on a wait that ran out, and hangs up as usual. When both
// hang up at once, no block comes on either line and both lines clear.
TEST_F(BridgeTest, AfterEitherOrBothFarPartiesHangUpTheLinesGoOnWithoutSpinning) {
  for (const std::string hangingUp : {"caller", "target", "both"}) {
    SCOPED_TRACE(hangingUp + " hanging up");
    ASSERT_NO_FATAL_FAILURE(Bridge());
    ASSERT_TRUE(WaitShared(true));
    TCapi20Handler& host = line->CapiThreadLent() ? *other : *line;
    const std::uint64_t paired0 = host.CapiThreadPairedRounds();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (host.CapiThreadPairedRounds() == paired0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(5ms);
    ASSERT_GT(host.CapiThreadPairedRounds(), paired0);
    CutRelay();
    const std::uint64_t rounds0 = line->CapiThreadRounds() + other->CapiThreadRounds();
    auto rounds = [&] { return line->CapiThreadRounds() + other->CapiThreadRounds() - rounds0; };
    if (hangingUp != "target") ctl.Hangup(c1);
    if (hangingUp != "caller") ctl.Hangup(c2);
    if (hangingUp == "both") {
      const auto cleared = std::chrono::steady_clock::now() + 10s;
      while ((line->GetCallState() != lsIdle || other->GetCallState() != lsIdle) &&
             std::chrono::steady_clock::now() < cleared)
        std::this_thread::sleep_for(2ms);
      EXPECT_EQ(line->GetCallState(), lsIdle);
      EXPECT_EQ(other->GetCallState(), lsIdle);
      std::this_thread::sleep_for(200ms);  // the flows' end passes
      // A handful of rounds for the clearing messages of two lines.
      EXPECT_LT(rounds(), 60u) << rounds() << " rounds";
    } else {
      TCapi20Handler& left = hangingUp == "caller" ? *other : *line;
      const std::uint64_t blocks0 = left.DataIndications();
      EXPECT_TRUE(WaitBlocks(left, 40)) << "the line left receives no blocks";
      const std::uint64_t blocks = left.DataIndications() - blocks0;
      // A few rounds a block at most (the other line's clearing, the lines
      // parting).
      EXPECT_LT(rounds(), 4 * blocks + 20) << rounds() << " rounds for " << blocks << " blocks";
      ctl.SetFastMode(true);
      ASSERT_TRUE(capi_test::EveryDataBlockAnswered(exchange));
      EXPECT_TRUE(left.HangUp());
      EXPECT_EQ(left.GetCallState(), lsIdle);
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(otherErrors.empty());
    other.reset();
    line.reset();
    listening = false;
    ASSERT_NO_FATAL_FAILURE(LineTest::SetUp());
  }
}

// A line released while the lines share a thread, be it the lent one or the
// one whose thread serves both: the line left keeps its blocks, on its own
// thread, and hangs up as usual.
TEST_F(BridgeTest, ReleasingEitherLineWhileSharedLeavesTheOtherServed) {
  for (const bool releaseLent : {true, false}) {
    SCOPED_TRACE(releaseLent ? "the lent line released" : "the serving line released");
    ASSERT_NO_FATAL_FAILURE(Bridge());
    ASSERT_TRUE(WaitShared(true));
    const bool lineLent = line->CapiThreadLent();
    std::unique_ptr<TCapi20Handler>& released = lineLent == releaseLent ? line : other;
    TCapi20Handler& left = lineLent == releaseLent ? *other : *line;
    const std::string releasedCall = &released == &line ? c1 : c2;
    CutRelay();
    ctl.SetFastMode(true);
    ASSERT_TRUE(capi_test::EveryDataBlockAnswered(exchange));
    released.reset();  // releases the application: the exchange clears its call
    ctl.Wait("disconnected " + releasedCall);
    ctl.SetFastMode(false);
    EXPECT_FALSE(left.CapiThreadLent());
    const std::uint64_t rounds = left.CapiThreadRounds();
    EXPECT_TRUE(WaitBlocks(left, 10)) << "the line left receives no blocks";
    EXPECT_GT(left.CapiThreadRounds(), rounds) << "the line left is not served by its own thread";
    ctl.SetFastMode(true);
    ASSERT_TRUE(capi_test::EveryDataBlockAnswered(exchange));
    EXPECT_TRUE(left.HangUp());
    EXPECT_EQ(left.GetCallState(), lsIdle);
    EXPECT_TRUE(errors.empty());
    other.reset();
    // A fresh line for the next case.
    line.reset();
    listening = false;
    ASSERT_NO_FATAL_FAILURE(LineTest::SetUp());
  }
}

TEST_F(LineTest, DialWithAndWithoutBranchExchangePrefix) {
  struct Case {
    bool pbx;
    const char* dialled;
    const char* reached;
  } cases[] = {{true, "301234", "0301234"}, {true, "12", "12"}, {false, "301234", "301234"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialled);
    exchange.Reset();
    line->SetNebenStelle(c.pbx);
    line->SetAmtNr("0");
    line->SetExternLen(3);
    line->SetOwnNumber("555");
    ctl.Answer(c.reached);
    ASSERT_TRUE(line->Dial(c.dialled, "", 3));
    const auto out = Words(ctl.Wait("outgoing"));
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[2], "555");
    EXPECT_EQ(out[3], c.reached);
    ctl.Wait("b3up " + out[1]);
    EXPECT_TRUE(WaitState(lsB3Connected)) << "B3 connects by itself";
    EXPECT_EQ(line->Direction(), cdOutgoing);
    EXPECT_TRUE(line->HangUp());
    EXPECT_EQ(line->GetCallState(), lsIdle);
    ctl.Wait("disconnected " + out[1]);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(LineTest, DialWithoutOwnNumberIsPresentationRestricted) {
  ctl.Answer("4711");
  ASSERT_TRUE(line->Dial("4711", "", 3));
  const auto out = Words(ctl.Wait("outgoing"));
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out[2], "-");
  EXPECT_TRUE(line->HangUp());
}

TEST_F(LineTest, BusyNumberEndsIdle) {
  ctl.Busy("222");
  // The exchange confirms with a PLCI and clears at once: the dial worked,
  // although the clearing has reset the PLCI before Dial looks.
  EXPECT_TRUE(line->Dial("222", "", 3));
  ASSERT_TRUE(WaitFor([&] { return !disconnects.empty(); }));
  EXPECT_TRUE(WaitState(lsIdle));
  EXPECT_EQ(disconnects[0], 0x3491u) << "user busy (cause 17)";
}

TEST_F(LineTest, HeldCallAnsweredLater) {
  ringAnswer = RingHold;
  Listen();
  const std::string call = ctl.Call("0891", "100");
  ctl.Wait("alerting " + call);
  EXPECT_EQ(line->GetCallState(), lsSetup);
  line->AnswerCall(0);
  ctl.Wait("b3up " + call);
  EXPECT_TRUE(WaitState(lsB3Connected));
  ctl.Hangup(call);
  EXPECT_TRUE(WaitState(lsIdle));
}

TEST_F(LineTest, HeldCallRefusedAndHungUpAtOnceKeepsTheirOrder) {
  // The refusal goes out from the CAPI thread; the clearing that follows at
  // once from this thread must not overtake it.
  ringAnswer = RingHold;
  Listen();
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const std::string call = ctl.Call("0891", "100");
    ctl.Wait("alerting " + call);
    line->AnswerCall(3);
    line->HangUp();
    EXPECT_TRUE(WaitState(lsIdle));
    const std::string ended = ctl.Wait("disconnected " + call);
    EXPECT_NE(ended.find("3491"), std::string::npos) << ended << ": the caller hears the refusal (busy), not a clearing";
    EXPECT_THROW(ctl.Wait("error", 200ms), sim::EExchangeError) << exchange.Log();
    ASSERT_TRUE(line->Listen(14));
  }
}

TEST_F(LineTest, DialGivesUpOnTheInjectedClockAndTheLateCallIsCleared) {
  ctl.Answer("777");
  gate.Arm(CAPI_CONNECT, CAPI_CONF);
  auto clock = std::make_shared<ManualClock>();
  auto old = Clock::Install(clock);
  const auto t0 = clock->TickMs();
  std::atomic<bool> result{true};
  std::thread dialler([&] { result = line->Dial("777", "", 3); });
  ASSERT_TRUE(gate.WaitHeld(10s)) << "the confirmation is held back";
  dialler.join();
  Clock::Install(old);
  EXPECT_FALSE(result);
  EXPECT_GE(clock->TickMs() - t0, 5000u);
  EXPECT_EQ(line->GetCallState(), lsIdle);
  const auto out = Words(ctl.Wait("outgoing"));
  gate.Release();
  // The confirmation comes now; the call it set up is cleared.
  ctl.Wait("disconnected " + out.at(1));
  EXPECT_EQ(line->GetCallState(), lsIdle);
  ctl.Answer("778");
  EXPECT_TRUE(line->Dial("778", "", 3)) << "the line is usable again";
  EXPECT_TRUE(line->HangUp());
}

TEST_F(LineTest, HangUpTimeoutOnTheInjectedClockLeavesTheLineIdle) {
  const std::string call = IncomingCall();
  gate.Arm(CAPI_DISCONNECT, CAPI_IND);
  auto clock = std::make_shared<ManualClock>();
  auto old = Clock::Install(clock);
  const bool ok = line->HangUp();
  Clock::Install(old);
  EXPECT_FALSE(ok);
  EXPECT_EQ(line->GetCallState(), lsIdle);
  EXPECT_TRUE(gate.WaitHeld(10s));
  gate.Release();
  ctl.Wait("disconnected " + call);
  // The late indication is answered and changes nothing.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(line->GetCallState(), lsIdle);
  const std::string next = IncomingCall("0302", "100");
  ctl.Hangup(next);
  EXPECT_TRUE(WaitState(lsIdle));
}

TEST_F(LineTest, RefusedCallIsNotTaken) {
  ringAnswer = 3;
  Listen();
  const std::string call = ctl.Call("0891", "100");
  const auto rejected = Words(ctl.Wait("rejected " + call));
  ASSERT_GE(rejected.size(), 4u);
  EXPECT_EQ(rejected[3], "3");
  EXPECT_EQ(line->GetCallState(), lsIdle);
}

// The call server's caller line stops listening while a call is connected
// and listens again when it is cleared. The listen request goes out within
// the clearing, ahead of our clearing request: a call placed the moment the
// exchange reports the last one gone finds the line listening, every time.
TEST_F(LineTest, CallRightAfterOurClearingFindsTheLineListening) {
  int connected = 0;
  line->OnBConnect = [&](TCapi20Handler* sender, std::uint32_t) {
    sender->Listen(0);
    Note([&] { ++connected; });
  };
  line->SetListenAfterClearing(14);
  Listen();
  constexpr int kCalls = 50;
  int deaf = 0;
  std::string call = ctl.Call("0301234567", "100");
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(WaitFor([&] { return connected == i + 1; })) << i;
    // The line clears on one thread; the next caller dials the moment the
    // exchange has the last call gone.
    auto hangUp = std::async(std::launch::async, [&] { return line->HangUp(); });
    ctl.Wait("disconnected " + call);
    call = ctl.Call("0301234567", "100");
    while (Words(ctl.Wait("* " + call))[0] != "incoming") {
      ++deaf;
      call = ctl.Call("0301234567", "100");
    }
    ASSERT_TRUE(hangUp.get());
  }
  EXPECT_EQ(deaf, 0) << "of " << kCalls << " calls right after a clearing";
  ctl.Hangup(call);
  ASSERT_TRUE(WaitState(lsIdle));
}
