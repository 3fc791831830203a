// Malformed indications reaching the line through the real libcapi20: a
// relay between the library and the simulated exchange slips them into a
// live call and keeps back the line's responses to them. The same relay
// plays a peer that takes the connection and does not answer.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "capi/capi20_handler.h"
#include "capi_proxy.h"
#include "fake_capi.h"
#include "exchange_log.h"
#include "line_fixture.h"
#include "sim/exchange_fixture.h"

using namespace std::chrono_literals;
using capi::Bytes;
using capi_test::Cat;
using capi_test::CapiProxy;
using capi_test::U32;

namespace {

// The relay and $HOME/.capi20rc pointing at it must exist before libcapi20
// is first used in this process; both live as long as the process.
CapiProxy* g_proxy = nullptr;

class RelayEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    auto& exchange = sim::ExchangeFixture::Instance();
    g_proxy = new CapiProxy(exchange.Port());
    const std::string home = exchange.TempDir() + "/relay-home";
    std::filesystem::create_directories(home);
    std::ofstream rc(home + "/.capi20rc");
    rc << "REMOTE rcapi 127.0.0.1 " << g_proxy->Port() << "\n";
    rc.close();
    ASSERT_TRUE(rc);
    setenv("HOME", home.c_str(), 1);
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RelayEnvironment);

Bytes Message(std::uint8_t command, std::uint16_t number, const Bytes& params) {
  return capi::BuildMessage(0, command, CAPI_IND, number, params);
}

class MalformedLineTest : public LineFixture {
protected:
  std::vector<unsigned> errors;
  std::string keys;
  std::vector<unsigned> infos;
  std::vector<std::uint8_t> received;
  bool listening = false;

  void SetUp() override {
    g_proxy->Clear();
    NewLine();
    line->OnError = [this](TCapi20Base*, std::uint8_t, std::uint8_t, unsigned e) { Note([&] { errors.push_back(e); }); };
    line->OnConfirm = [this](TCapi20Handler*, std::uint8_t c, const ReceiveDatenType&, unsigned&, bool&) {
      if (c == CAPI_LISTEN) Note([&] { listening = true; });
    };
    line->OnRing = [](TCapi20Handler*, const TCallDaten&) { return RingAccept; };
    line->OnInfo = [this](TCapi20Handler*, unsigned info, std::string&) { Note([&] { infos.push_back(info); }); };
    line->OnReceive = [this](TCapi20Handler* sender, std::uint32_t ncci, unsigned) {
      std::uint8_t buf[512];
      for (int n; (n = sender->ReceiveData(ncci, buf, sizeof buf)) > 0;)
        Note([&] { received.insert(received.end(), buf, buf + n); });
    };
    line->SetOnReceiveDTMF([this](TCapi20Handler*, char k) { Note([&] { keys.push_back(k); }); });
    line->SetAutoRegister(true);
    line->Loaded();
    ASSERT_TRUE(line->Registered());
  }

  // The exchange never saw the responses to what it did not send.
  void TearDown() override { EndLineWithoutExchangeErrors(); }
};

}  // namespace

TEST_F(MalformedLineTest, MalformedIndicationsAreAnsweredDroppedAndTheCallGoesOn) {
  ASSERT_TRUE(line->Listen(14));
  ASSERT_TRUE(WaitFor([&] { return listening; }));
  const std::string call = ctl.Call("0301234567", "100");
  ctl.Wait("b3up " + call);
  ASSERT_TRUE(WaitState(lsB3Connected));
  const auto plci = static_cast<std::uint32_t>(line->PLCI());
  const auto ncci = static_cast<std::uint32_t>(line->NCCI());

  constexpr std::uint16_t n0 = CapiProxy::kInjectedNumbers;
  // DTMF facility whose parameter claims 9 bytes and has 1.
  g_proxy->Inject(Message(CAPI_FACILITY, n0 + 1, Cat({U32(ncci), {1, 0}, {9, '5'}})));
  // INFO_IND whose info element runs past the message.
  g_proxy->Inject(Message(CAPI_INFO, n0 + 2, Cat({U32(plci), {0x18, 0}, {4, 1}})));
  // CONNECT_B3_ACTIVE_IND without its NCPI.
  g_proxy->Inject(Message(CAPI_CONNECT_B3_ACTIVE, n0 + 3, U32(ncci)));
  // DISCONNECT_IND too short for its PLCI: nothing to answer.
  g_proxy->Inject(Message(CAPI_DISCONNECT, n0 + 4, {1, 2}));

  ASSERT_TRUE(WaitFor([&] { return errors.size() >= 4; })) << errors.size();
  for (int i = 0; i < 500 && g_proxy->Intercepted().size() < 3; ++i) std::this_thread::sleep_for(2ms);
  const auto responses = g_proxy->Intercepted();
  ASSERT_EQ(responses.size(), 3u);
  struct Expected {
    std::uint8_t command;
    std::uint16_t number;
    std::uint32_t ident;
  } expected[] = {{CAPI_FACILITY, n0 + 1, ncci}, {CAPI_INFO, n0 + 2, plci}, {CAPI_CONNECT_B3_ACTIVE, n0 + 3, ncci}};
  for (std::size_t i = 0; i < responses.size(); ++i) {
    SCOPED_TRACE(i);
    const auto header = capi::ReadHeader(responses[i].data());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->Command, expected[i].command);
    EXPECT_EQ(header->SubCommand, CAPI_RESP);
    EXPECT_EQ(header->MsgNumber, expected[i].number);
    capi::ParamReader r(responses[i].data() + capi::kHeaderSize, header->Length - capi::kHeaderSize);
    EXPECT_EQ(r.U32(), expected[i].ident);
  }
  {
    std::lock_guard l(m);
    EXPECT_EQ(errors, (std::vector<unsigned>{0x2007, 0x2007, 0x2007, 0x2007}));
    EXPECT_TRUE(keys.empty()) << "the broken facility raised no key";
    EXPECT_TRUE(infos.empty());
  }
  EXPECT_EQ(line->GetCallState(), lsB3Connected);
  EXPECT_EQ(line->B3Count(), 1) << "the broken CONNECT_B3_ACTIVE_IND counted no second connection";

  // The call goes on: audio arrives, the far party hangs up.
  const std::vector<std::uint8_t> audio(800, 0x5A);
  ctl.Send(call, audio);
  EXPECT_TRUE(WaitFor([&] { return received.size() >= audio.size(); })) << received.size();
  EXPECT_TRUE(capi_test::EveryDataBlockAnswered(exchange));
  ctl.Hangup(call);
  EXPECT_TRUE(WaitState(lsIdle));
  std::lock_guard l(m);
  EXPECT_EQ(errors.size(), 4u);
}

namespace {

// A damaged DATA_B3_IND: the message as libcapi20's remote transport gets
// it from the relay (header length, layout, data length and the bytes that
// follow), built per case.
struct DamagedData {
  const char* name;
  std::uint16_t messageLength;  // the header's length field
  std::size_t paramBytes;       // parameter bytes actually sent behind the header
  std::uint16_t dataLength;     // the length field
  std::size_t dataBytes;        // data bytes actually following the message
};

class DamagedDataB3 : public MalformedLineTest, public ::testing::WithParamInterface<DamagedData> {};

TEST_P(DamagedDataB3, IsNeverAnsweredWithAHandleTheLibraryDidNotDeliver) {
  const DamagedData c = GetParam();
  ASSERT_TRUE(line->Listen(14));
  ASSERT_TRUE(WaitFor([&] { return listening; }));
  const std::string call = ctl.Call("0301234567", "100");
  ctl.Wait("b3up " + call);
  ASSERT_TRUE(WaitState(lsB3Connected));
  const auto ncci = static_cast<std::uint32_t>(line->NCCI());
  constexpr std::uint16_t n0 = CapiProxy::kInjectedNumbers;
  // NCCI, 32-bit pointer, length, handle 0x77, flags, 64-bit pointer.
  Bytes params = Cat({U32(ncci), U32(0), {static_cast<std::uint8_t>(c.dataLength), static_cast<std::uint8_t>(c.dataLength >> 8)},
                      {0x77, 0}, {0, 0}, Bytes(8, 0)});
  params.resize(c.paramBytes);
  Bytes msg = Message(CAPI_DATA_B3, n0 + 7, params);
  msg[0] = static_cast<std::uint8_t>(c.messageLength);
  msg[1] = static_cast<std::uint8_t>(c.messageLength >> 8);
  msg.insert(msg.end(), c.dataBytes, 0x55);
  g_proxy->Inject(msg);
  std::this_thread::sleep_for(300ms);
  // Answered at most once, with the handle the relay sent (the library
  // maps its buffer index back).
  const auto responses = g_proxy->Intercepted();
  ASSERT_LE(responses.size(), 1u);
  for (const auto& resp : responses) {
    const auto header = capi::ReadHeader(resp.data());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->Command, CAPI_DATA_B3);
    EXPECT_EQ(header->SubCommand, CAPI_RESP);
  }
  // The line lives on; whatever was answered carries a handle the library
  // delivered (libcapi20 aborts the process otherwise).
  const std::vector<std::uint8_t> audio(400, 0x5A);
  ctl.Send(call, audio);
  EXPECT_TRUE(WaitFor([&] { return received.size() >= audio.size(); })) << received.size();
  ctl.Hangup(call);
  EXPECT_TRUE(WaitState(lsIdle));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDataB3,
    ::testing::Values(DamagedData{"layout32", 22, 14, 10, 10}, DamagedData{"dataShorterThanLength", 30, 22, 100, 10},
                      DamagedData{"headerLongerThanMessage", 40, 22, 10, 10},
                      DamagedData{"headerShort", 16, 8, 10, 10}, DamagedData{"noData", 30, 22, 10, 0},
                      DamagedData{"bigBlock", 30, 22, 3000, 3000}, DamagedData{"biggerThanRegistered", 30, 22, 2100, 2100},
                      DamagedData{"paramsCut", 30, 10, 10, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A peer that takes the registration's connection and does not answer as it
// should: the line gives up on the registration after its bound, says why,
// opens no second connection while the first hangs in the library, and
// registers by itself once the peer answers. (The library fails a
// registration at the first stray byte: the trickling peer's first comes
// after the bound.)
class SilentPeerTest : public LineFixture {
protected:
  std::vector<std::pair<bool, std::string>> changes;
  bool listening = false;

  void SetUp() override {
    TCapi20Base::SetRegistrationTimeout(500ms);
    TCapi20Base::SetReconnectPauses(100ms, 400ms);
  }
  void TearDown() override {
    g_proxy->SetPeer(CapiProxy::Peer::Relay);
    EXPECT_TRUE(WaitFor([] { return TCapi20Base::AbandonedRegistrations() == 0; }, 30s));
    TCapi20Base::SetRegistrationTimeout(10s);
    TCapi20Base::SetReconnectPauses(1s, 60s);
    EndLineWithoutExchangeErrors();
  }

  void StartLineAgainst(CapiProxy::Peer peer) {
    NewLine();
    line->SetAutoRegister(true);
    line->SetAutoReconnect(true);
    line->OnConnectionChanged = [this](TCapi20Base*, bool up, const std::string& reason) {
      Note([&] { changes.emplace_back(up, reason); });
    };
    g_proxy->SetPeer(peer);
    line->Loaded();
    EXPECT_FALSE(line->Registered());
    EXPECT_EQ(line->LostReason(), "CAPI antwortet nicht");
    // Some retry pauses: the registration hanging in the library is not
    // joined by others.
    const int accepted = g_proxy->Accepted();
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(g_proxy->Accepted(), accepted);
    {
      std::lock_guard l(m);
      EXPECT_EQ(changes, (std::vector<std::pair<bool, std::string>>{{false, "CAPI antwortet nicht"}}));
    }
    g_proxy->SetPeer(CapiProxy::Peer::Relay);
    ASSERT_TRUE(WaitFor([&] { return changes.size() == 2; }, 20s)) << line->LostReason();
    EXPECT_EQ(changes.back(), std::make_pair(true, std::string()));
    EXPECT_TRUE(line->Registered());
    EXPECT_EQ(line->LostReason(), "");
    // The line works: its listen is confirmed.
    line->OnConfirm = [this](TCapi20Handler*, std::uint8_t c, const ReceiveDatenType&, unsigned&, bool&) {
      if (c == CAPI_LISTEN) Note([&] { listening = true; });
    };
    ASSERT_TRUE(line->Listen(14));
    EXPECT_TRUE(WaitFor([&] { return listening; }));
  }
};

}  // namespace

TEST_F(SilentPeerTest, PeerThatAcceptsAndStaysSilent) { StartLineAgainst(CapiProxy::Peer::Silent); }

TEST_F(SilentPeerTest, PeerThatSendsOneByteEveryTwoSeconds) { StartLineAgainst(CapiProxy::Peer::Trickle); }

// While a registration hangs in the library, another line that asks whether
// CAPI is there hears that CAPI does not answer, at once; it used to wait
// behind the hanging registration and then report that there was no CAPI.
TEST_F(SilentPeerTest, AnotherLineAskingMeanwhileHearsThatCapiDoesNotAnswer) {
  NewLine();
  line->SetAutoRegister(true);
  line->SetAutoReconnect(true);
  g_proxy->SetPeer(CapiProxy::Peer::Silent);
  line->Loaded();
  ASSERT_EQ(line->LostReason(), "CAPI antwortet nicht");
  {
    TCapi20Handler other;
    std::vector<unsigned> errors;
    other.OnError = [&](TCapi20Base*, std::uint8_t, std::uint8_t, unsigned e) { errors.push_back(e); };
    other.Loaded();
    EXPECT_EQ(errors, std::vector<unsigned>{ceNoAnswer});
    EXPECT_FALSE(other.CapiInstalled());
    EXPECT_EQ(other.InstalledStatus(), unsigned{ceNoAnswer});
    EXPECT_EQ(TCapi20Base::RegisterFailure(other.InstalledStatus()), "CAPI antwortet nicht");
  }
  g_proxy->SetPeer(CapiProxy::Peer::Relay);
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!line->Registered() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(line->Registered()) << line->LostReason();
  EXPECT_EQ(line->InstalledStatus(), 0u);
}
