// The call model through the real libcapi20: listening, offering a call to
// every matching application, the claim, accepting, refusing, dialling out
// to scripted numbers, and hanging up from either side.
#include <gtest/gtest.h>

#include "capi_test_app.h"
#include "sim/exchange_fixture.h"

namespace {

using namespace simtest;
using sim::ExchangeFixture;

constexpr uint8_t IND = 0x82, CONF = 0x81;

// "outgoing c7 100 42 1" -> "c7"
std::string CallOf(const std::string& event) {
  const auto from = event.find(' ') + 1;
  return event.substr(from, event.find(' ', from) - from);
}

class SimCallModel : public ::testing::Test {
protected:
  void SetUp() override {
    fixture_ = &ExchangeFixture::Instance();
    fixture_->Reset();
  }
  sim::ControlClient& Control() { return fixture_->Control(); }
  static void Listen(CapiTestApp& app, unsigned controller, uint32_t cipMask = 0x1FFF03FF) {
    app.Listen(controller, cipMask);
    EXPECT_EQ(app.Expect(0x05, CONF).info, 0);
  }
  ExchangeFixture* fixture_ = nullptr;
};

TEST_F(SimCallModel, FirstAlertWinsTheClaimAndTheOtherApplicationLosesTheCall) {
  CapiTestApp a, b;
  Listen(a, 1);
  Listen(b, 1);
  const std::string call = Control().Call("0301234567", "100");
  const Msg indA = a.Expect(0x02, IND), indB = b.Expect(0x02, IND);
  EXPECT_EQ(indA.adr, 0x101u) << "first PLCI of controller 1";
  EXPECT_EQ(indB.adr, indA.adr) << "one PLCI for the one call";
  EXPECT_EQ(indA.cipValue, 16);
  EXPECT_EQ(indA.calledNumber, (Bytes{0x81, '1', '0', '0'}));
  EXPECT_EQ(indA.callingNumber, (Bytes{0x01, 0x80, '0', '3', '0', '1', '2', '3', '4', '5', '6', '7'}));

  a.Alert(indA.adr);
  EXPECT_EQ(a.Expect(0x01, CONF).info, 0);
  b.Alert(indB.adr);
  EXPECT_EQ(b.Expect(0x01, CONF).info, 0x0003) << "alert already sent by another application";
  Control().Wait("alerting " + call);

  const uint32_t ncci = AcceptIncoming(a, indA);
  EXPECT_EQ(ncci, 0x10101u);
  const Msg lost = b.Expect(0x04, IND);
  EXPECT_EQ(lost.reason, 0x3304) << "another application got that call";
  b.Respond(lost);
  Control().Wait("connected " + call);
  Control().Wait("b3up " + call);

  // The far party hangs up: B3 goes first, then the call.
  Control().Hangup(call);
  const Msg b3 = a.Expect(0x84, IND);
  EXPECT_EQ(b3.adr, ncci);
  a.Respond(b3);
  const Msg d = a.Expect(0x04, IND);
  EXPECT_EQ(d.reason, 0x3490);
  a.Respond(d);
  Control().Wait("disconnected " + call + " 0x3490");
  EXPECT_TRUE(a.Quiet(std::chrono::milliseconds(50)));
  EXPECT_EQ(fixture_->Log().find("ERROR"), std::string::npos) << fixture_->Log();
}

TEST_F(SimCallModel, AcceptingAfterAnotherApplicationAlertedLosesTheCall) {
  CapiTestApp a, b;
  Listen(a, 1);
  Listen(b, 1);
  const std::string call = Control().Call("555", "100");
  const Msg indA = a.Expect(0x02, IND), indB = b.Expect(0x02, IND);
  a.Alert(indA.adr);
  EXPECT_EQ(a.Expect(0x01, CONF).info, 0);
  b.ConnectResp(indB, 0);
  EXPECT_EQ(b.Expect(0x04, IND).reason, 0x3304);
  AcceptIncoming(a, indA);
  Control().Wait("connected " + call);
}

struct RejectCase {
  uint16_t reject;
  const char* farPartyHears;
};
void PrintTo(const RejectCase& c, std::ostream* os) { *os << "reject " << c.reject << " -> " << c.farPartyHears; }

class SimRefusal : public SimCallModel, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(SimRefusal, TheFarPartyHearsTheCauseOnceEveryApplicationRefused) {
  CapiTestApp a, b;
  Listen(a, 1);
  Listen(b, 1);
  const std::string call = Control().Call("555", "100");
  const Msg indA = a.Expect(0x02, IND), indB = b.Expect(0x02, IND);
  a.ConnectResp(indA, 1);  // ignore
  const Msg da = a.Expect(0x04, IND);
  EXPECT_EQ(da.reason, 0);
  a.Respond(da);
  EXPECT_EQ(Control().Status().find("offering") != std::string::npos, true) << "b still decides";
  b.ConnectResp(indB, GetParam().reject);
  b.Respond(b.Expect(0x04, IND));
  Control().Wait("disconnected " + call + " " + GetParam().farPartyHears);
}

INSTANTIATE_TEST_SUITE_P(SimRejects, SimRefusal,
                         ::testing::Values(RejectCase{1, "0x3492"}, RejectCase{2, "0x3490"}, RejectCase{3, "0x3491"},
                                           RejectCase{8, "0x349B"}));

TEST_F(SimCallModel, ListenMasksChooseTheApplicationsAndControllers) {
  CapiTestApp speech, telephony, other;
  Listen(speech, 1, 1u << 1);     // CIP 1 only
  Listen(telephony, 1, 1u << 16);  // CIP 16 only
  Listen(other, 2);                // everything, but on controller 2
  sim::CallOptions options;
  options.cip = 16;
  const std::string call = Control().Call("555", "100", options);
  const Msg ind = telephony.Expect(0x02, IND);
  EXPECT_TRUE(speech.Quiet(std::chrono::milliseconds(50)));
  EXPECT_TRUE(other.Quiet(std::chrono::milliseconds(1)));
  telephony.ConnectResp(ind, 3);
  telephony.Respond(telephony.Expect(0x04, IND));
  Control().Wait("disconnected " + call + " 0x3491");

  // Listening with mask 0 stops listening.
  Listen(telephony, 1, 0);
  options.controller = 1;
  const std::string none = Control().Call("555", "100", options);
  Control().Wait("nolistener " + none);
  Control().Wait("disconnected " + none + " 0x3492");

  options.controller = 2;
  const std::string two = Control().Call("555", "200", options);
  const Msg ind2 = other.Expect(0x02, IND);
  EXPECT_EQ(ind2.adr & 0x7F, 2u);
  Control().Hangup(two);
  EXPECT_EQ(other.Expect(0x04, IND).reason, 0x3490) << "the caller gave up while it rang";
}

TEST_F(SimCallModel, TwoBChannelsPerController) {
  CapiTestApp a;
  Listen(a, 1);
  sim::CallOptions on1;
  on1.controller = 1;
  std::vector<uint32_t> plcis;
  for (int i = 0; i < 2; ++i) {
    Control().Call("55" + std::to_string(i), "100", on1);
    const Msg ind = a.Expect(0x02, IND);
    plcis.push_back(ind.adr);
    AcceptIncoming(a, ind);
  }
  EXPECT_EQ(plcis, (std::vector<uint32_t>{0x101, 0x201}));
  const std::string third = Control().Call("559", "100", on1);
  Control().Wait("disconnected " + third + " 0x3491");
  // Dialling out finds no channel either.
  a.ConnectReq(1, "777");
  const Msg conf = a.Expect(0x02, CONF);
  EXPECT_EQ(conf.info, 0);
  const Msg d = a.Expect(0x04, IND);
  EXPECT_EQ(d.adr, conf.adr);
  EXPECT_EQ(d.reason, 0x34A2) << "no circuit/channel available";
}

struct DialCase {
  const char* script;  // control command, %s = number
  uint16_t reason;     // 0: answered
};
void PrintTo(const DialCase& c, std::ostream* os) { *os << '"' << c.script << "\" -> 0x" << std::hex << c.reason; }

class SimDialling : public SimCallModel, public ::testing::WithParamInterface<DialCase> {};

TEST_P(SimDialling, ScriptedPartiesAnswerRefuseOrRing) {
  CapiTestApp a;
  char line[64];
  std::snprintf(line, sizeof line, GetParam().script, "0301111");
  Control().Command(line);
  a.ConnectReq(1, "0301111");
  const Msg conf = a.Expect(0x02, CONF);
  ASSERT_EQ(conf.info, 0);
  EXPECT_EQ(conf.adr & 0xFF, 1u);
  const std::string event = Control().Wait("outgoing");
  EXPECT_NE(event.find(" 100 0301111 1"), std::string::npos) << event;
  const std::string call = CallOf(event);
  if (GetParam().reason == 0) {
    const Msg active = a.Expect(0x03, IND);
    EXPECT_EQ(active.connectedNumber, (Bytes{0x01, 0x80, '0', '3', '0', '1', '1', '1', '1'}));
    a.Respond(active);
    a.ConnectB3(conf.adr);
    const Msg b3conf = a.Expect(0x82, CONF);
    EXPECT_EQ(b3conf.info, 0);
    EXPECT_EQ(b3conf.adr, conf.adr | 0x10000);
    a.Respond(a.Expect(0x83, IND));
    // The application hangs up: B3 first, then the call.
    a.Disconnect(conf.adr);
    EXPECT_EQ(a.Expect(0x04, CONF).info, 0);
    a.Respond(a.Expect(0x84, IND));
    const Msg d = a.Expect(0x04, IND);
    EXPECT_EQ(d.reason, 0);
    a.Respond(d);
    Control().Wait("disconnected " + call + " 0x0000");
  } else {
    const Msg d = a.Expect(0x04, IND, std::chrono::seconds(3));
    EXPECT_EQ(d.reason, GetParam().reason);
    a.Respond(d);
  }
}

INSTANTIATE_TEST_SUITE_P(SimScripts, SimDialling,
                         ::testing::Values(DialCase{"answer %s 20", 0}, DialCase{"busy %s", 0x3491},
                                           DialCase{"invalid %s", 0x3481}, DialCase{"noanswer %s 100", 0x3493}));

TEST_F(SimCallModel, DiallingRequestsThatCannotBeServed) {
  CapiTestApp a;
  struct Case {
    unsigned controller;
    uint16_t b1, b2, b3;
    uint16_t info;
  } cases[] = {
      {3, 1, 1, 0, 0x2002},  // no controller 3
      {1, 0, 1, 0, 0x3001},  // HDLC is not offered
      {1, 1, 0, 0, 0x3002},  // X.75 neither
      {1, 1, 1, 4, 0x3003},  // nor T.30
  };
  for (const Case& c : cases) {
    a.ConnectReq(c.controller, "123", c.b1, c.b2, c.b3);
    EXPECT_EQ(a.Expect(0x02, CONF).info, c.info) << c.controller << " " << c.b1 << c.b2 << c.b3;
  }
}

TEST_F(SimCallModel, FarPartyHangsUpAtAGivenMoment) {
  CapiTestApp a;
  Listen(a, 1);
  const std::string call = Control().Call("555", "100");
  const uint32_t ncci = AcceptIncoming(a, a.Expect(0x02, IND));
  const auto start = std::chrono::steady_clock::now();
  Control().Hangup(call, std::chrono::milliseconds(300));
  const Msg b3 = a.Expect(0x84, IND);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(b3.adr, ncci);
  a.Respond(b3);
  a.Respond(a.Expect(0x04, IND));
  Control().Wait("disconnected " + call + " 0x3490");
}

TEST_F(SimCallModel, NoAnswerRingsUntilTheApplicationGivesUp) {
  CapiTestApp a;
  Control().NoAnswer("999");
  a.ConnectReq(1, "999");
  const Msg conf = a.Expect(0x02, CONF);
  EXPECT_TRUE(a.Quiet(std::chrono::milliseconds(200)));
  a.Disconnect(conf.adr);
  EXPECT_EQ(a.Expect(0x04, CONF).info, 0);
  EXPECT_EQ(a.Expect(0x04, IND).reason, 0);
}

TEST_F(SimCallModel, ReleasingTheApplicationEndsItsCall) {
  const std::string call = [&] {
    CapiTestApp a;
    Listen(a, 1);
    const std::string c = Control().Call("555", "100");
    AcceptIncoming(a, a.Expect(0x02, IND));
    Control().Wait("b3up " + c);
    return c;
  }();
  Control().Wait("disconnected " + call);
  EXPECT_NE(Control().Status().find("busy 0"), std::string::npos);
}

TEST_F(SimCallModel, SelectBProtocolAndResetB3) {
  CapiTestApp a;
  Control().Answer("42");
  a.ConnectReq(1, "42");
  const Msg conf = a.Expect(0x02, CONF);
  a.Respond(a.Expect(0x03, IND));
  _cmsg m;
  capi_fill_SELECT_B_PROTOCOL_REQ(&m, a.Id(), a.NextMsgNum(), conf.adr, 1, 1, 4, nullptr, nullptr, nullptr, nullptr);
  m.BProtocol = CAPI_COMPOSE;
  a.Put(m);
  EXPECT_EQ(a.Expect(0x41, CONF).info, 0x3003);
  capi_fill_SELECT_B_PROTOCOL_REQ(&m, a.Id(), a.NextMsgNum(), conf.adr, 1, 1, 0, nullptr, nullptr, nullptr, nullptr);
  m.BProtocol = CAPI_COMPOSE;
  a.Put(m);
  EXPECT_EQ(a.Expect(0x41, CONF).info, 0);
  a.ConnectB3(conf.adr);
  const uint32_t ncci = a.Expect(0x82, CONF).adr;
  a.Respond(a.Expect(0x83, IND));
  // Not while B3 is up.
  a.Put(m);
  EXPECT_EQ(a.Expect(0x41, CONF).info, 0x2001);
  const std::string call = CallOf(Control().Wait("outgoing"));
  Control().ResetB3(call);
  const Msg reset = a.Expect(0x87, IND);
  EXPECT_EQ(reset.adr, ncci);
  a.Respond(reset);
  // A second B3 connection on the same channel is refused.
  a.ConnectB3(conf.adr);
  EXPECT_EQ(a.Expect(0x82, CONF).info, 0x2001);
  a.DisconnectB3(ncci);
  EXPECT_EQ(a.Expect(0x84, CONF).info, 0);
  a.Respond(a.Expect(0x84, IND));
  Control().Wait("b3down " + call);
  // The call stays; B3 can come again with the next NCCI.
  a.ConnectB3(conf.adr);
  EXPECT_EQ(a.Expect(0x82, CONF).adr, conf.adr | 0x20000);
}

TEST_F(SimCallModel, ProfileReportsControllersChannelsAndTheDtmfOption) {
  unsigned char profile[64];
  ASSERT_EQ(capi20_get_profile(0, profile), 0u);
  EXPECT_EQ(profile[0] | profile[1] << 8, 2);
  ASSERT_EQ(capi20_get_profile(1, profile), 0u);
  EXPECT_EQ(profile[2] | profile[3] << 8, 2) << "B channels";
  EXPECT_EQ(profile[4] & 0x08, 0x08) << "DTMF";
  EXPECT_EQ(profile[8] & 0x02, 0x02) << "B1 64 kbit/s transparent";
  EXPECT_EQ(profile[12] & 0x02, 0x02) << "B2 transparent";
  EXPECT_EQ(profile[16] & 0x01, 0x01) << "B3 transparent";
  Control().SetDtmf(false, 1);
  ASSERT_EQ(capi20_get_profile(1, profile), 0u);
  EXPECT_EQ(profile[4] & 0x08, 0);
  ASSERT_EQ(capi20_get_profile(2, profile), 0u);
  EXPECT_EQ(profile[4] & 0x08, 0x08) << "controller 2 keeps it";
  EXPECT_EQ(capi20_get_profile(9, profile), 0x2002u);
}

}  // namespace
