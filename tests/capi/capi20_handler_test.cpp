/*
 * Drives a TCapi20Handler through whole calls by delivering CAPI messages from a fake library and
 * checking what the line puts back, which callbacks it raises and which state it ends in. Messages
 * are handled on the line's own thread, so a test delivers, waits for a certain put or for
 * idleness, and only then checks. Where a method of the line blocks, the test runs it on a second
 * thread, lets a Responder answer, or installs a manual clock. Further tests cover malformed
 * messages, missing libraries, profile queries and the small FIFO.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "capi/capi20_handler.h"
#include "dtmf_signal.h"
#include "fake_capi.h"
#include "platform/clock.h"

using capi::Bytes;
using namespace capi_test;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kPlci = 0x0101;
// In decimal this is 65793, the number in the expected event strings. The low 16 bits repeat
// kPlci, as CAPI builds an NCCI on its PLCI; the upper bits tell several connections of one call
// apart.
constexpr std::uint32_t kNcci = 0x10101;

// Gives each test a registered line whose callbacks record into errors and events. The callbacks
// run on the line's thread as well as on the caller's, so both lists are guarded by m and read
// through the copying accessors.
class HandlerTest : public ::testing::Test {
protected:
  FakeCapi capi;
  std::unique_ptr<TCapi20Handler> line;
  std::mutex m;
  std::vector<unsigned> errors;
  std::vector<std::string> events;

  void SetUp() override {
    line = std::make_unique<TCapi20Handler>(capi.Binding());
    line->OnError = [this](TCapi20Base*, std::uint8_t, std::uint8_t, unsigned e) {
      std::lock_guard l(m);
      errors.push_back(e);
    };
    line->OnDisconnect = [this](TCapi20Handler*, unsigned r) { Event("disconnect " + std::to_string(r)); };
    line->OnBDisconnect = [this](TCapi20Handler*, std::uint32_t n, unsigned r) {
      Event("bdisconnect " + std::to_string(n) + " " + std::to_string(r));
    };
    line->OnConnect = [this](TCapi20Handler*) { Event("connect"); };
    line->OnBConnect = [this](TCapi20Handler*, std::uint32_t n) { Event("bconnect " + std::to_string(n)); };
    // Has to be set before Loaded(), which registers only if this is on.
    line->SetAutoRegister(true);
    line->Loaded();
    ASSERT_TRUE(line->Registered());
  }

  // The line's thread uses the members below: stop it first.
  void TearDown() override { line.reset(); }

  void Event(const std::string& e) {
    std::lock_guard l(m);
    events.push_back(e);
  }
  std::vector<std::string> Events() {
    std::lock_guard l(m);
    return events;
  }
  std::vector<unsigned> Errors() {
    std::lock_guard l(m);
    return errors;
  }
  // Call it between Deliver() and a check of the line's state. A failed ASSERT leaves only this
  // function, so the calling test goes on after it.
  void Idle() { ASSERT_TRUE(capi.WaitIdle()); }

  // An incoming call accepted at once, connected and with B3 up.
  void IncomingCallWithB3(std::uint32_t ncci = kNcci) {
    line->OnRing = [](TCapi20Handler*, const TCallDaten&) { return RingAccept; };
    // The literals are split so that the hex escape does not swallow the digits behind it. The
    // explicit length 5 keeps the leading zero byte, at which a plain C string would end.
    capi.Deliver(CAPI_CONNECT, CAPI_IND, 1, ConnectInd(kPlci, 16, "\x80" "100", std::string("\x00\x80" "555", 5)));
    capi.Deliver(CAPI_CONNECT_ACTIVE, CAPI_IND, 2, Cat({U32(kPlci), Struct(""), Struct(""), Struct("")}));
    capi.Deliver(CAPI_CONNECT_B3, CAPI_IND, 3, Cat({U32(ncci), Struct("")}));
    capi.Deliver(CAPI_CONNECT_B3_ACTIVE, CAPI_IND, 4, Cat({U32(ncci), Struct("")}));
    Idle();
    ASSERT_EQ(line->GetCallState(), lsB3Connected);
  }
};

// Skips the 4-byte ident and reads the 16-bit reject value behind it. This fits the responses to
// CONNECT and to CONNECT_B3, which both start that way: 0 accepts, other values refuse.
std::uint16_t Reject(const PutMessage& p) {
  capi::ParamReader r(p.params);
  r.U32();
  return r.U16();
}

}  // namespace

TEST_F(HandlerTest, RingWithoutHandlerIsRefusedWithIgnore) {
  capi.Deliver(CAPI_CONNECT, CAPI_IND, 5, ConnectInd(kPlci, 16, "\x80" "1", ""));
  const auto resp = capi.WaitPut(CAPI_CONNECT, CAPI_RESP);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->number, 5);
  EXPECT_EQ(Reject(*resp), 1);
  EXPECT_EQ(line->GetCallState(), lsIdle);
}

TEST_F(HandlerTest, RingGetsTheCallDataAsReceived) {
  // Written on the line's thread, but before the response is put, because the response carries the
  // handler's return value. Once WaitPut() has returned it, got can be read here.
  TCallDaten got;
  line->OnRing = [&](TCapi20Handler*, const TCallDaten& d) {
    got = d;
    return 3u;  // user busy
  };
  // The leading bytes in front of the digits, one for the called and two for the calling number,
  // must reach the handler unstripped. CIP 4 gives service kind 2.
  capi.Deliver(CAPI_CONNECT, CAPI_IND, 5, ConnectInd(kPlci, 4, "\x81" "4711", std::string("\x01\x80" "0301", 6)));
  const auto resp = capi.WaitPut(CAPI_CONNECT, CAPI_RESP);
  ASSERT_TRUE(resp);
  EXPECT_EQ(Reject(*resp), 3);
  EXPECT_EQ(got.CIP, 4u);
  EXPECT_EQ(got.ServiceKind, 2);
  EXPECT_EQ(got.CalledPartyNumber, "\x81" "4711");
  EXPECT_EQ(got.CallingPartyNumber, std::string("\x01\x80" "0301", 6));
  EXPECT_EQ(line->GetCallState(), lsIdle) << "a refused call is not taken";
}

TEST_F(HandlerTest, ServiceKindsOfCipValues) {
  // Each pair is a CIP value and its expected kind. The values 0, 3, 5, 15 and 19 have no kind of
  // their own and fall to 9.
  const std::pair<std::uint32_t, int> cases[] = {{1, 1}, {4, 2}, {16, 3}, {17, 4}, {18, 5}, {2, 6}, {8, 7},
                                                 {7, 8}, {0, 9}, {3, 9}, {5, 9}, {15, 9}, {19, 9}};
  for (auto [cip, kind] : cases) EXPECT_EQ(CIPServiceKind(cip), kind) << cip;
}

TEST_F(HandlerTest, IncomingCallUpToB3AndRemoteHangUp) {
  IncomingCallWithB3();
  const auto resp = capi.Puts(CAPI_CONNECT, CAPI_RESP).at(0);
  EXPECT_EQ(Reject(resp), 0);
  EXPECT_EQ(capi.Puts(CAPI_CONNECT_ACTIVE, CAPI_RESP).size(), 1u);
  EXPECT_EQ(Reject(capi.Puts(CAPI_CONNECT_B3, CAPI_RESP).at(0)), 0);
  EXPECT_EQ(capi.Puts(CAPI_CONNECT_B3_ACTIVE, CAPI_RESP).size(), 1u);
  EXPECT_EQ(line->Direction(), cdIncoming);
  EXPECT_EQ(line->NCCI(), kNcci);
  EXPECT_EQ(line->B3Count(), 1);

  // The reason is little-endian: 0x90, 0x34 is 0x3490, or 13456. B3 is still up at this point, so
  // the line itself reports the end of B3, with reason 0, ahead of the end of the call.
  capi.Deliver(CAPI_DISCONNECT, CAPI_IND, 9, Cat({U32(kPlci), {0x90, 0x34}}));
  ASSERT_TRUE(capi.WaitPut(CAPI_DISCONNECT, CAPI_RESP));
  Idle();
  EXPECT_EQ(line->GetCallState(), lsIdle);
  EXPECT_EQ(line->PLCI(), -1);
  EXPECT_EQ(Events(), (std::vector<std::string>{"connect", "bconnect 65793", "bdisconnect 65793 0", "disconnect 13456"}));
}

TEST_F(HandlerTest, IgnoredCallKeepsRingingUntilDisconnect) {
  // Unlike a missing handler, RingIgnore sends no response at all. The line stays in lsSetup and
  // relies on DISCONNECT_IND to free it.
  line->OnRing = [](TCapi20Handler*, const TCallDaten&) { return RingIgnore; };
  capi.Deliver(CAPI_CONNECT, CAPI_IND, 1, ConnectInd(kPlci, 16, "", ""));
  Idle();
  EXPECT_EQ(line->GetCallState(), lsSetup);
  EXPECT_TRUE(capi.Puts(CAPI_CONNECT, CAPI_RESP).empty());
  capi.Deliver(CAPI_DISCONNECT, CAPI_IND, 2, Cat({U32(kPlci), {0, 0}}));
  Idle();
  EXPECT_EQ(line->GetCallState(), lsIdle);
  // The end is reported even though no connect event came before it.
  EXPECT_EQ(Events(), std::vector<std::string>{"disconnect 0"});
}

TEST_F(HandlerTest, HeldCallIsAlertedAndAnsweredLater) {
  line->OnRing = [](TCapi20Handler*, const TCallDaten&) { return RingHold; };
  // The message number 0x33 is what the line has to keep: the later response must carry it,
  // however many messages go out in between.
  capi.Deliver(CAPI_CONNECT, CAPI_IND, 0x33, ConnectInd(kPlci, 16, "", ""));
  ASSERT_TRUE(capi.WaitPut(CAPI_ALERT, CAPI_REQ));
  EXPECT_EQ(line->HeldMsgNumber(), 0x33);
  line->AnswerCall(0);
  const auto resp = capi.WaitPut(CAPI_CONNECT, CAPI_RESP);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->number, 0x33);
  EXPECT_EQ(Reject(*resp), 0);
  EXPECT_EQ(line->HeldMsgNumber(), -1);
  // The first answer used up the held number, so this one puts nothing to answer and reports
  // ceNoHeldCall.
  line->AnswerCall(0);
  EXPECT_EQ(Errors(), std::vector<unsigned>{ceNoHeldCall});
}

TEST_F(HandlerTest, AnswerAfterConnectIsRefusedAsBusy) {
  line->OnRing = [](TCapi20Handler*, const TCallDaten&) { return RingHold; };
  capi.Deliver(CAPI_CONNECT, CAPI_IND, 0x34, ConnectInd(kPlci, 16, "", ""));
  // The call becomes active while its CONNECT_IND is still unanswered, so a held call and a
  // connected one exist side by side.
  capi.Deliver(CAPI_CONNECT_ACTIVE, CAPI_IND, 0x35, Cat({U32(kPlci), Struct(""), Struct(""), Struct("")}));
  Idle();
  ASSERT_EQ(line->GetCallState(), lsConnected);
  line->AnswerCall(0);
  const auto resp = capi.WaitPut(CAPI_CONNECT, CAPI_RESP);
  ASSERT_TRUE(resp);
  // AnswerCall(0) asked to accept, yet the response carries 3, because the line is already in a
  // call.
  EXPECT_EQ(Reject(*resp), 3);
  EXPECT_EQ(Errors(), std::vector<unsigned>{ceLineBusy});
}

TEST_F(HandlerTest, AlertClaimedByAnotherApplicationEndsTheCall) {
  line->OnRing = [](TCapi20Handler*, const TCallDaten&) { return RingHold; };
  capi.Deliver(CAPI_CONNECT, CAPI_IND, 1, ConnectInd(kPlci, 16, "", ""));
  ASSERT_TRUE(capi.WaitPut(CAPI_ALERT, CAPI_REQ));
  // No DISCONNECT_IND follows here: the confirmation alone has to bring the line back to idle and
  // raise the disconnect event.
  capi.Deliver(CAPI_ALERT, CAPI_CONF, 0, Info(kPlci, 0x0003));
  Idle();
  EXPECT_EQ(line->GetCallState(), lsIdle);
  EXPECT_EQ(Events(), std::vector<std::string>{"disconnect 0"});
  EXPECT_TRUE(Errors().empty()) << "0x0003 counts as success";
}

TEST_F(HandlerTest, FacilityDtmfKeysInOrder) {
  IncomingCallWithB3();
  std::string keys;
  line->SetOnReceiveDTMF([&](TCapi20Handler*, char k) { keys.push_back(k); });
  // One indication carries all three keys; the handler is called once for each of them.
  capi.Deliver(CAPI_FACILITY, CAPI_IND, 7, Cat({U32(kNcci), {1, 0}, Struct("12#")}));
  const auto resp = capi.WaitPut(CAPI_FACILITY, CAPI_RESP);
  ASSERT_TRUE(resp);
  Idle();
  EXPECT_EQ(keys, "12#");
  // The response repeats the NCCI and the selector 1, followed by an empty struct, which is the
  // last zero byte.
  EXPECT_EQ(resp->params, Cat({U32(kNcci), {1, 0, 0}}));
}

TEST_F(HandlerTest, StartDtmfFacilityOnlyWithTheTransparentProtocolsAndTheControllerOption) {
  // Bit 3 of the global options in the profile. It must be set before SetCapiDTMF(true), which
  // accepts the setting only if the controller offers DTMF.
  capi.profile[4] = 0x08;  // DTMF
  line->SetB1Protokol(TProtokolB1::TRANS_64K);
  line->SetB2Protokol(TProtokolB2::BITTRANS);
  line->SetCapiDTMF(true);
  EXPECT_TRUE(line->CapiDTMF());
  IncomingCallWithB3();
  const auto req = capi.WaitPut(CAPI_FACILITY, CAPI_REQ);
  ASSERT_TRUE(req);
  // Behind the NCCI stand selector 1 and a struct of 7 bytes: function 1 for start, two 16-bit
  // times of 0 and an empty digit struct, so 2 + 2 + 2 + 1.
  EXPECT_EQ(req->params, Cat({U32(kNcci), {1, 0, 7, 1, 0, 0, 0, 0, 0, 0}}));
  line->SetCapiDTMF(false);
  // The last argument is an index from 0 among the matching puts, so 1 waits for the second
  // FACILITY_REQ.
  const auto stop = capi.WaitPut(CAPI_FACILITY, CAPI_REQ, 1);
  ASSERT_TRUE(stop);
  // The NCCI takes bytes 0 to 3, the selector 4 and 5, and the struct length 6, which puts the
  // function at 7.
  EXPECT_EQ(stop->params[7], 2) << "stop DTMF listen";
}

TEST_F(HandlerTest, CapiDtmfFallsBackWhenTheControllerHasNoDtmf) {
  // The setter is only a request; the getter tells what is in effect, so it stays false here
  // without an error being needed.
  line->SetCapiDTMF(true);  // profile without the DTMF option
  EXPECT_FALSE(line->CapiDTMF());
}

TEST_F(HandlerTest, SoftwareDtmfOnReceivedALaw) {
  line->SetB1Protokol(TProtokolB1::TRANS_64K);
  line->SetB2Protokol(TProtokolB2::BITTRANS);
  IncomingCallWithB3();
  std::string keys;
  line->SetOnReceiveDTMF([&](TCapi20Handler*, char k) { keys.push_back(k); });
  Signal s;
  for (char k : std::string("1234#")) s.Key(k, 80).Silence(80);
  const auto law = s.ALaw();
  std::uint16_t handle = 0;
  // At 8000 A-law bytes per second a block of 160 is 20 ms, so a key spans several blocks and the
  // detector has to carry its state across them. The last block may be shorter.
  for (std::size_t at = 0; at < law.size(); at += 160) {
    const Bytes block(law.begin() + static_cast<long>(at), law.begin() + static_cast<long>(std::min(at + 160, law.size())));
    capi.DeliverDataB3(kNcci, handle++, block);
    // Lets the line catch up after every fourth block, so that deliveries do not pile up faster
    // than its thread takes them.
    if (handle % 4 == 0) Idle();
  }
  Idle();
  EXPECT_EQ(keys, "1234#");
  // After the loop, handle equals the number of blocks delivered, since it was raised once per
  // block.
  EXPECT_EQ(capi.Puts(CAPI_DATA_B3, CAPI_RESP).size(), handle) << "every block is answered";
}

// Only what the library delivered is answered: it puts the block behind the
// message in a buffer of its own and answers for the handle, and a response
// for a buffer it never delivered makes libcapi20 abort the process. A block
// longer than the library's buffer is not read but its buffer is returned.
TEST_F(HandlerTest, DamagedDataIndicationsAreNotAnsweredWithAForeignHandle) {
  IncomingCallWithB3();
  std::vector<unsigned> rx;
  line->OnReceive = [&](TCapi20Handler*, std::uint32_t, unsigned bytes) { rx.push_back(bytes); };
  capi.ClearPuts();
  capi.DeliverForeignDataB3(kNcci, 0x1234, Bytes(10, 1), 10);  // not a buffer of the library
  capi.DeliverForeignDataB3(kNcci, 2, Bytes(10, 1), 11);       // the same with a plausible handle
  capi.DeliverDataB3(kNcci, 3, Bytes(3000, 2), 12);            // longer than BDataBlockSize (2048)
  capi.DeliverDataB3(kNcci, 15, Bytes(10, 3), 13);             // sound
  Idle();
  const auto resps = capi.Puts(CAPI_DATA_B3, CAPI_RESP);
  // Four indications give two responses: none for the two foreign blocks, one that returns the
  // buffer of the overlong block (12) and one for the sound block (13).
  ASSERT_EQ(resps.size(), 2u);
  EXPECT_EQ(resps[0].number, 12);
  EXPECT_EQ(resps[1].number, 13);
  capi::ParamReader r(resps[1].params);
  EXPECT_EQ(r.U32(), kNcci);
  EXPECT_EQ(r.U16(), 15);
  EXPECT_EQ(rx, (std::vector<unsigned>{10})) << "only the sound block was taken";
  EXPECT_EQ(Errors(), (std::vector<unsigned>{0x2007, 0x2007, 0x2007}));
}

TEST_F(HandlerTest, ReceiveRingKeepsBuffersBlocksAndReadsBlockByBlock) {
  struct Case {
    int buffers, blocks;
    // Of the delivered blocks the newest min(buffers, blocks) are kept, 10 bytes each. With 4
    // buffers and 5 blocks that is 40 bytes, and block 0 is lost.
    unsigned expectBytes;
  } cases[] = {{4, 5, 4 * 10}, {1, 1, 10}, {1, 3, 10}, {2, 2, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffers * 10 + c.blocks);
    line->SetBuffers(c.buffers);
    // Gives each case an NCCI of its own while the low 16 bits stay kPlci: 4 buffers and 5 blocks
    // yield 0x550101.
    const std::uint32_t ncci = kNcci + static_cast<std::uint32_t>(c.buffers * 0x10000 + c.blocks * 0x100000);
    IncomingCallWithB3(ncci);
    unsigned lastRx = 0;
    line->OnReceive = [&](TCapi20Handler*, std::uint32_t, unsigned rx) { lastRx = rx; };
    // Each block is filled with its own index, so the first byte of a read tells which block it
    // came from.
    for (int b = 0; b < c.blocks; ++b) capi.DeliverDataB3(ncci, static_cast<std::uint16_t>(b), Bytes(10, static_cast<std::uint8_t>(b)));
    Idle();
    // The callback gets the sum of all unread bytes of the connection, not the size of the newest
    // block.
    EXPECT_EQ(lastRx, c.expectBytes);
    // Oldest kept block first; a large read returns only that block.
    std::uint8_t buf[64];
    // For 4 buffers and 5 blocks this is 5 - 40 / 10 = 1, for 1 buffer and 3 blocks 3 - 1 = 2.
    const int firstKept = c.blocks - static_cast<int>(c.expectBytes / 10);
    int n = line->ReceiveData(ncci, buf, 64);
    ASSERT_EQ(n, 10);
    EXPECT_EQ(buf[0], firstKept);
    // A short read takes 4 of the block's 10 bytes and leaves the other 6 in place for the next
    // read.
    n = line->ReceiveData(ncci, buf, 4);
    if (c.expectBytes > 10) {
      EXPECT_EQ(n, 4);
      EXPECT_EQ(buf[0], firstKept + 1);
      EXPECT_EQ(line->ReceiveData(ncci, buf, 64), 6) << "the rest of that block";
    } else {
      EXPECT_EQ(n, 0);
    }
    // The handler refers to lastRx, which ends with this round, so it is taken off before more
    // messages arrive.
    line->OnReceive = nullptr;
    // Ends the call, because the next round delivers a new CONNECT_IND and needs an idle line.
    capi.Deliver(CAPI_DISCONNECT, CAPI_IND, 9, Cat({U32(kPlci), {0, 0}}));
    Idle();
    ASSERT_EQ(line->GetCallState(), lsIdle);
  }
}

TEST_F(HandlerTest, SendDataQueuesChunksWithAtMostThreeOutstanding) {
  line->SetBufferSize(256);
  IncomingCallWithB3();
  std::vector<std::uint8_t> data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
  // SendData() blocks while three chunks are unconfirmed, so it runs on a second thread and this
  // one plays the library.
  auto sent = std::async(std::launch::async, [&] { return line->SendData(kNcci, data.data(), 1000); });
  // Three requests go out; the fourth waits for a confirmation.
  ASSERT_TRUE(capi.WaitPut(CAPI_DATA_B3, CAPI_REQ, 2));
  // That something does not happen cannot be waited for; the pause gives a fourth request time to
  // show up wrongly.
  std::this_thread::sleep_for(50ms);
  auto reqs = capi.Puts(CAPI_DATA_B3, CAPI_REQ);
  ASSERT_EQ(reqs.size(), 3u);
  // Counts the chunk that is still held back as well: 3 * 256 = 768 bytes are out and 232 are
  // waiting.
  EXPECT_EQ(line->PendingSendBytes(kNcci), 1000u);
  capi::ParamReader r(reqs[0].params);
  // Skips the NCCI and the 32-bit data field; the length and the data handle come next.
  r.U32();
  r.U32();
  EXPECT_EQ(r.U16(), 256);
  EXPECT_EQ(r.U16(), 0) << "data handle = send index";
  // Confirm them one by one.
  for (int i = 0; i < 4; ++i) {
    // Rounds 0 to 2 find their requests already put. The request of round 3 appears only because
    // an earlier confirmation freed a place.
    ASSERT_TRUE(capi.WaitPut(CAPI_DATA_B3, CAPI_REQ, static_cast<std::size_t>(i)));
    const auto req = capi.Puts(CAPI_DATA_B3, CAPI_REQ)[static_cast<std::size_t>(i)];
    capi::ParamReader q(req.params);
    q.U32();
    q.U32();
    q.U16();
    const std::uint16_t handle = q.U16();
    // Writes the handle as one byte and a zero, which holds for the small send indexes used here.
    // The last two bytes are the info word, 0 for success.
    capi.Deliver(CAPI_DATA_B3, CAPI_CONF, req.number, Cat({U32(kNcci), {static_cast<std::uint8_t>(handle), 0, 0, 0}}));
    Idle();
  }
  EXPECT_EQ(sent.get(), 1000);
  reqs = capi.Puts(CAPI_DATA_B3, CAPI_REQ);
  ASSERT_EQ(reqs.size(), 4u);
  std::vector<std::uint8_t> joined;
  std::vector<std::size_t> sizes;
  for (auto& q : reqs) {
    sizes.push_back(q.data.size());
    joined.insert(joined.end(), q.data.begin(), q.data.end());
  }
  // 1000 bytes in chunks of 256 leave 1000 - 768 = 232 for the last one.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{256, 256, 256, 232}));
  EXPECT_EQ(joined, data);
  EXPECT_EQ(line->PendingSendBytes(kNcci), 0u);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(HandlerTest, BadDataB3ConfIsIgnoredAndCountersStayNonNegative) {
  line->SetBufferSize(100);
  IncomingCallWithB3();
  std::vector<std::uint8_t> data(100, 1);
  ASSERT_EQ(line->SendData(kNcci, data.data(), 100), 100);
  ASSERT_TRUE(capi.WaitPut(CAPI_DATA_B3, CAPI_REQ));
  // Out of range and never sent.
  capi.Deliver(CAPI_DATA_B3, CAPI_CONF, 0, Cat({U32(kNcci), {9, 0, 0, 0}}));
  capi.Deliver(CAPI_DATA_B3, CAPI_CONF, 0, Cat({U32(kNcci), {1, 0, 0, 0}}));
  Idle();
  // Only handle 0 is outstanding. Neither of the two wrong confirmations may take its 100 bytes
  // off the count, and each raises one error.
  EXPECT_EQ(line->PendingSendBytes(kNcci), 100u);
  EXPECT_EQ(Errors().size(), 2u);
  // A reset clears the counters; the late confirmation must not wrap them.
  capi.Deliver(CAPI_RESET_B3, CAPI_IND, 3, Cat({U32(kNcci), Struct("")}));
  ASSERT_TRUE(capi.WaitPut(CAPI_RESET_B3, CAPI_RESP));
  Idle();
  EXPECT_EQ(line->PendingSendBytes(kNcci), 0u);
  // Handle 0 was a valid one until the reset dropped it, so this confirmation matches a chunk that
  // is no longer counted.
  capi.Deliver(CAPI_DATA_B3, CAPI_CONF, 0, Cat({U32(kNcci), {0, 0, 0, 0}}));
  Idle();
  EXPECT_EQ(line->PendingSendBytes(kNcci), 0u);
  // And sending goes on.
  ASSERT_EQ(line->SendData(kNcci, data.data(), 100), 100);
  // Index 1, because the request from before the reset is still recorded as number 0.
  ASSERT_TRUE(capi.WaitPut(CAPI_DATA_B3, CAPI_REQ, 1));
  EXPECT_EQ(line->PendingSendBytes(kNcci), 100u);
}

TEST_F(HandlerTest, SendDataOnAConnectionThatEndsReturnsTheFullCount) {
  line->SetBufferSize(100);
  IncomingCallWithB3();
  std::vector<std::uint8_t> data(1000, 2);
  // Ten chunks of 100 bytes: three go out, and since no confirmation ever comes, the call is still
  // blocked when the connection ends.
  auto sent = std::async(std::launch::async, [&] { return line->SendData(kNcci, data.data(), 1000); });
  ASSERT_TRUE(capi.WaitPut(CAPI_DATA_B3, CAPI_REQ, 2));
  capi.Deliver(CAPI_DISCONNECT_B3, CAPI_IND, 4, Cat({U32(kNcci), {0, 0}, Struct("")}));
  // The end of B3 has to wake the blocked caller. The full 1000 is returned although seven chunks
  // never left, so the result is no proof of delivery.
  EXPECT_EQ(sent.get(), 1000);
  Idle();
  // Only the B3 layer is gone; the call itself stays up.
  EXPECT_EQ(line->GetCallState(), lsConnected);
  EXPECT_EQ(line->PendingSendBytes(kNcci), 0u);
}

TEST_F(HandlerTest, FifthB3ConnectionIsRefused) {
  IncomingCallWithB3();
  // With the connection from the helper these make five. The first three fill the four places, and
  // the last, resps[4], is refused with 1.
  for (std::uint32_t i = 1; i <= 4; ++i) capi.Deliver(CAPI_CONNECT_B3, CAPI_IND, static_cast<std::uint16_t>(10 + i), Cat({U32(kNcci + i * 0x10000), Struct("")}));
  Idle();
  const auto resps = capi.Puts(CAPI_CONNECT_B3, CAPI_RESP);
  ASSERT_EQ(resps.size(), 5u);
  EXPECT_EQ(Reject(resps[1]), 0);
  EXPECT_EQ(Reject(resps[3]), 0);
  EXPECT_EQ(Reject(resps[4]), 1);
}

TEST_F(HandlerTest, OutgoingCallConnectsB3AutomaticallyAndHangsUp) {
  // Plays library and far party. A confirmation repeats the number of its request, by which the
  // line matches the two; the indications carry numbers of their own from 100 on.
  capi.Responder = [&](const PutMessage& p) {
    // The line's responses pass through here too and must not be answered.
    if (p.sub != CAPI_REQ) return;
    if (p.command == CAPI_CONNECT) {
      capi.Deliver(CAPI_CONNECT, CAPI_CONF, p.number, Info(kPlci, 0));
      capi.Deliver(CAPI_CONNECT_ACTIVE, CAPI_IND, 100, Cat({U32(kPlci), Struct(""), Struct(""), Struct("")}));
    } else if (p.command == CAPI_CONNECT_B3) {
      capi.Deliver(CAPI_CONNECT_B3, CAPI_CONF, p.number, Info(kNcci, 0));
      capi.Deliver(CAPI_CONNECT_B3_ACTIVE, CAPI_IND, 101, Cat({U32(kNcci), Struct("")}));
    } else if (p.command == CAPI_DISCONNECT_B3) {
      capi.Deliver(CAPI_DISCONNECT_B3, CAPI_CONF, p.number, Info(kNcci, 0));
      capi.Deliver(CAPI_DISCONNECT_B3, CAPI_IND, 102, Cat({U32(kNcci), {0, 0}, Struct("")}));
    } else if (p.command == CAPI_DISCONNECT) {
      capi.Deliver(CAPI_DISCONNECT, CAPI_CONF, p.number, Info(kPlci, 0));
      capi.Deliver(CAPI_DISCONNECT, CAPI_IND, 103, Cat({U32(kPlci), {0, 0}}));
    }
  };
  // B3 is never asked for in this test: the line sends CONNECT_B3_REQ by itself once
  // CONNECT_ACTIVE_IND is in.
  ASSERT_TRUE(line->Dial("0301234", "", 3));
  // Polls for at most 500 * 5 ms = 2.5 s, since Dial() can return before the call is up.
  for (int i = 0; i < 500 && line->GetCallState() != lsB3Connected; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(line->GetCallState(), lsB3Connected);
  EXPECT_EQ(line->Direction(), cdOutgoing);
  EXPECT_EQ(line->SlotOfNcci(kNcci), 1);
  // Takes B3 down before the call and returns only after the call has ended, so the state can be
  // checked at once.
  EXPECT_TRUE(line->HangUp());
  EXPECT_EQ(line->GetCallState(), lsIdle);
  EXPECT_EQ(Events(), (std::vector<std::string>{"connect", "bconnect 65793", "bdisconnect 65793 0", "disconnect 0"}));
  EXPECT_EQ(line->Dial("1", "", 3), true) << "the line is free again";
}

TEST_F(HandlerTest, ConnectActiveDuringAHangUpNeitherRevivesTheCallNorConnectsB3) {
  capi.Responder = [&](const PutMessage& p) {
    if (p.command == CAPI_CONNECT && p.sub == CAPI_REQ) capi.Deliver(CAPI_CONNECT, CAPI_CONF, p.number, Info(kPlci, 0));
  };
  ASSERT_TRUE(line->Dial("42", "", 3));
  // HangUp() waits for DISCONNECT_IND, which this test holds back until the end, hence the second
  // thread.
  auto hungUp = std::async(std::launch::async, [&] { return line->HangUp(); });
  ASSERT_TRUE(capi.WaitPut(CAPI_DISCONNECT, CAPI_REQ));
  // The far party answered just before the hang-up went out.
  capi.Deliver(CAPI_CONNECT_ACTIVE, CAPI_IND, 1, Cat({U32(kPlci), Struct(""), Struct(""), Struct("")}));
  Idle();
  EXPECT_EQ(line->GetCallState(), lsDisconnecting);
  // The indication still gets its response, although the line does not act on it.
  EXPECT_EQ(capi.Puts(CAPI_CONNECT_ACTIVE, CAPI_RESP).size(), 1u);
  EXPECT_TRUE(capi.Puts(CAPI_CONNECT_B3, CAPI_REQ).empty());
  EXPECT_TRUE(Events().empty());
  // This is what HangUp() has been waiting for; it returns true now.
  capi.Deliver(CAPI_DISCONNECT, CAPI_IND, 2, Cat({U32(kPlci), {0, 0}}));
  EXPECT_TRUE(hungUp.get());
  EXPECT_EQ(line->GetCallState(), lsIdle);
}

TEST_F(HandlerTest, DialWhileBusyOrUnregistered) {
  IncomingCallWithB3();
  EXPECT_FALSE(line->Dial("1", "", 3));
  EXPECT_EQ(Errors(), std::vector<unsigned>{ceLineBusy});
  // A second line on the same fake that never registers. Its own error list shows that the refusal
  // comes from this line and not from the busy one.
  TCapi20Handler idle(capi.Binding());
  std::vector<unsigned> e;
  idle.OnError = [&](TCapi20Base*, std::uint8_t, std::uint8_t, unsigned n) { e.push_back(n); };
  EXPECT_FALSE(idle.Dial("1", "", 3));
  EXPECT_EQ(e, std::vector<unsigned>{ceNotRegistered});
}

TEST_F(HandlerTest, DialTimesOutOnTheInjectedClockAndALateConfirmationIsCleared) {
  auto clock = std::make_shared<ManualClock>();
  // Install() replaces the clock for the whole process and returns the previous one, which has to
  // be put back before the test ends.
  auto old = Clock::Install(clock);
  const auto t0 = clock->TickMs();
  EXPECT_FALSE(line->Dial("123", "", 3));
  // The wait inside Dial() moves the manual clock along, so at least 5 s pass on it without the
  // test taking that long.
  EXPECT_GE(clock->TickMs() - t0, 5000u);
  Clock::Install(old);
  EXPECT_EQ(line->GetCallState(), lsIdle);
  const auto req = capi.Puts(CAPI_CONNECT, CAPI_REQ).at(0);
  // Confirms the request that was given up, recognisable by its number. PLCI 0x201 now exists
  // without a call in the line, so the line has to clear it with a DISCONNECT_REQ of its own.
  capi.Deliver(CAPI_CONNECT, CAPI_CONF, req.number, Info(0x201, 0));
  const auto disc = capi.WaitPut(CAPI_DISCONNECT, CAPI_REQ);
  ASSERT_TRUE(disc);
  // The PLCI is little-endian, so 0x0201 shows up as 0x01, 0x02.
  EXPECT_EQ(disc->params[0], 0x01);
  EXPECT_EQ(disc->params[1], 0x02);
  Idle();
  EXPECT_EQ(line->GetCallState(), lsIdle);
  EXPECT_EQ(line->PLCI(), -1);
}

TEST_F(HandlerTest, DialWithAnErrorConfirmation) {
  capi.Responder = [&](const PutMessage& p) {
    // An info word other than 0 means that no call came into being. Dial() returns false, and the
    // code reaches OnError unchanged.
    if (p.command == CAPI_CONNECT && p.sub == CAPI_REQ) capi.Deliver(CAPI_CONNECT, CAPI_CONF, p.number, Info(0, 0x2002));
  };
  EXPECT_FALSE(line->Dial("1", "", 3));
  Idle();
  EXPECT_EQ(line->GetCallState(), lsIdle);
  EXPECT_EQ(Errors(), std::vector<unsigned>{0x2002});
}

TEST_F(HandlerTest, HangUpTimeoutReturnsTheLineToIdle) {
  IncomingCallWithB3();
  // The B3 disconnect is answered, the call disconnect is not.
  capi.Responder = [&](const PutMessage& p) {
    if (p.command == CAPI_DISCONNECT_B3 && p.sub == CAPI_REQ)
      capi.Deliver(CAPI_DISCONNECT_B3, CAPI_IND, 50, Cat({U32(kNcci), {0, 0}, Struct("")}));
  };
  auto clock = std::make_shared<ManualClock>();
  auto old = Clock::Install(clock);
  // Returns false because DISCONNECT_IND never comes, but the line drops the call all the same, so
  // that it does not stay busy for good.
  const bool ok = line->HangUp();
  Clock::Install(old);
  EXPECT_FALSE(ok);
  EXPECT_EQ(line->GetCallState(), lsIdle);
  EXPECT_EQ(line->PLCI(), -1);
  // A late DISCONNECT_IND for the old call is only answered.
  capi.Deliver(CAPI_DISCONNECT, CAPI_IND, 51, Cat({U32(kPlci), {0, 0}}));
  ASSERT_TRUE(capi.WaitPut(CAPI_DISCONNECT, CAPI_RESP));
}

TEST_F(HandlerTest, MalformedMessagesAreDroppedWithAnErrorAndStillAnswered) {
  // Each message breaks one struct or field; the response (where one is
  // due) still carries the message number and the ident.
  const Bytes empty7 = Cat({Struct(""), Struct(""), Struct(""), Struct(""), Struct(""), Struct(""), Struct("")});
  struct Case {
    const char* what;
    std::uint8_t command;
    Bytes params;
    // False where the ident cannot be read, or where no data block was delivered that a response
    // could give back.
    bool answered;
  } cases[] = {
      {"CONNECT_IND cut inside the calling number", CAPI_CONNECT, Cat({U32(kPlci), {16, 0}, {3, 0x80, '1'}}), true},
      {"CONNECT_IND whose additional info holds a struct past its end", CAPI_CONNECT,
       Cat({U32(kPlci), {16, 0}, empty7, {3, 5, 'a', 'b'}}), true},
      {"CONNECT_ACTIVE_IND with a connected number past the end", CAPI_CONNECT_ACTIVE, Cat({U32(kPlci), {6, '1'}}),
       true},
      {"DISCONNECT_IND without its reason", CAPI_DISCONNECT, Cat({U32(kPlci), {1}}), true},
      {"INFO_IND with an info element past the end", CAPI_INFO, Cat({U32(kPlci), {0x18, 0}, {4, 1}}), true},
      {"FACILITY_IND whose parameter runs past the message", CAPI_FACILITY, Cat({U32(kNcci), {1, 0}, {9, '1'}}), true},
      {"CONNECT_B3_IND with an NCPI escape cut short", CAPI_CONNECT_B3, Cat({U32(kNcci), {0xFF, 2}}), true},
      {"CONNECT_B3_ACTIVE_IND without its NCPI", CAPI_CONNECT_B3_ACTIVE, U32(kNcci), true},
      {"DISCONNECT_B3_IND with an NCPI past the end", CAPI_DISCONNECT_B3, Cat({U32(kNcci), {0, 0}, {2}}), true},
      // No block behind it: the library delivered no buffer to give back.
      {"DATA_B3_IND with a length but no data pointer", CAPI_DATA_B3, Cat({U32(kNcci), U32(0), {10, 0, 4, 0, 0, 0}}),
       false},
      {"RESET_B3_IND with an NCPI past the end", CAPI_RESET_B3, Cat({U32(kNcci), {3, 0}}), true},
      {"DISCONNECT_IND too short for its PLCI", CAPI_DISCONNECT, {1, 2}, false},
      {"DATA_B3_IND without its handle", CAPI_DATA_B3, Cat({U32(kNcci), U32(0), {0, 0}}), false},
  };
  std::uint16_t number = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    capi.ClearPuts();
    // The fixture keeps errors across the cases, so each case is measured by what it adds.
    const std::size_t before = Errors().size();
    capi.Deliver(c.command, CAPI_IND, ++number, c.params);
    Idle();
    const auto errs = Errors();
    ASSERT_EQ(errs.size(), before + 1);
    EXPECT_EQ(errs.back(), 0x2007u);
    const auto resp = capi.Puts(c.command, CAPI_RESP);
    ASSERT_EQ(resp.size(), c.answered ? 1u : 0u);
    EXPECT_EQ(capi.Puts().size(), resp.size()) << "nothing else is sent";
    if (!c.answered) continue;
    EXPECT_EQ(resp[0].number, number);
    capi::ParamReader r(resp[0].params);
    const std::uint32_t ident = r.U32();
    // The ident stands at the very front of the parameters, which is why it can be echoed although
    // what follows it is broken.
    capi::ParamReader sent(c.params);
    EXPECT_EQ(ident, sent.U32());
    if (c.command == CAPI_CONNECT || c.command == CAPI_CONNECT_B3) {
      EXPECT_EQ(r.U16(), 1) << "refused";
    }
    if (c.command == CAPI_DATA_B3) {
      EXPECT_EQ(r.U16(), 4) << "the indication's data handle";
    }
    EXPECT_EQ(line->GetCallState(), lsIdle);
  }

  // Confirmations: no response, only the error.
  capi.Deliver(CAPI_CONNECT, CAPI_CONF, 1, U32(kPlci));
  // The struct at the end claims 5 bytes and holds one.
  capi.Deliver(CAPI_FACILITY, CAPI_CONF, 2, Cat({Info(kNcci, 0), {1, 0}, {5, 1}}));
  // A header that claims fewer than 8 bytes.
  capi.DeliverRaw({4, 0, 7, 0, 2, 0x82, 0, 0});
  Idle();
  const auto errs = Errors();
  ASSERT_GE(errs.size(), 3u);
  EXPECT_EQ(std::vector<unsigned>(errs.end() - 3, errs.end()), (std::vector<unsigned>{0x2007, 0x2007, 0x2007}));
}

TEST_F(HandlerTest, OverlongMessageIsReadOnlyUpToTheLibrarysBufferAndStillAnswered) {
  // A header claiming 3000 bytes: an INFO_IND whose element fits, followed
  // by filler beyond the library's buffer size.
  Bytes msg = capi::BuildMessage(7, CAPI_INFO, CAPI_IND, 9, Cat({U32(kPlci), {0x18, 0}, Struct("x")}));
  // BuildMessage() wrote the true length, so the header is patched by hand after the resize: 3000
  // is 0x0BB8, low byte 0xB8 first.
  msg.resize(3000, 0xEE);
  msg[0] = static_cast<std::uint8_t>(3000 & 0xFF);
  msg[1] = static_cast<std::uint8_t>(3000 >> 8);
  std::size_t seen = 0;
  // Hands over the parameters as the line has read them, which shows where the reading stopped.
  line->MessageDump = [&](TCapi20Base*, std::uint8_t, std::uint8_t, ReceiveDatenType& d) { seen = d.Params.size(); };
  capi.DeliverRaw(msg);
  Idle();
  EXPECT_EQ(seen, capi::kMaxMessageSize - capi::kHeaderSize);
  EXPECT_EQ(Errors(), (std::vector<unsigned>{0x2007}));
  const auto resp = capi.WaitPut(CAPI_INFO, CAPI_RESP);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->number, 9);
}

TEST_F(HandlerTest, MalformedIndicationsChangeNothingButClearingOnesStillClear) {
  line->OnRing = [](TCapi20Handler*, const TCallDaten&) { return RingAccept; };
  capi.Deliver(CAPI_CONNECT, CAPI_IND, 1, ConnectInd(kPlci, 16, "", ""));
  // CONNECT_ACTIVE_IND with a broken struct: dropped.
  capi.Deliver(CAPI_CONNECT_ACTIVE, CAPI_IND, 2, Cat({U32(kPlci), {6, '1'}}));
  Idle();
  EXPECT_EQ(line->GetCallState(), lsSetup);
  EXPECT_TRUE(Events().empty());
  capi.Deliver(CAPI_CONNECT_ACTIVE, CAPI_IND, 3, Cat({U32(kPlci), Struct(""), Struct(""), Struct("")}));
  capi.Deliver(CAPI_CONNECT_B3, CAPI_IND, 4, Cat({U32(kNcci), Struct("")}));
  // CONNECT_B3_ACTIVE_IND without its NCPI: dropped.
  capi.Deliver(CAPI_CONNECT_B3_ACTIVE, CAPI_IND, 5, U32(kNcci));
  Idle();
  EXPECT_EQ(line->GetCallState(), lsConnected);
  // Accepting CONNECT_B3_IND is not enough to be counted: the number rises only once the
  // connection has become active.
  EXPECT_EQ(line->B3Count(), 0);
  capi.Deliver(CAPI_CONNECT_B3_ACTIVE, CAPI_IND, 6, Cat({U32(kNcci), Struct("")}));
  Idle();
  ASSERT_EQ(line->GetCallState(), lsB3Connected);
  // DISCONNECT_IND without its reason still ends the call.
  capi.Deliver(CAPI_DISCONNECT, CAPI_IND, 7, Cat({U32(kPlci), {1}}));
  Idle();
  EXPECT_EQ(line->GetCallState(), lsIdle);
  EXPECT_EQ(line->PLCI(), -1);
  EXPECT_EQ(Events(), (std::vector<std::string>{"connect", "bconnect 65793", "bdisconnect 65793 0", "disconnect 0"}));
  // One error for each of the three broken messages, numbers 2, 5 and 7.
  EXPECT_EQ(Errors(), (std::vector<unsigned>{0x2007, 0x2007, 0x2007}));
}

TEST_F(HandlerTest, FailedB3ConfirmationFreesItsSlot) {
  line->OnRing = [](TCapi20Handler*, const TCallDaten&) { return RingAccept; };
  capi.Deliver(CAPI_CONNECT, CAPI_IND, 1, ConnectInd(kPlci, 16, "", ""));
  capi.Deliver(CAPI_CONNECT_ACTIVE, CAPI_IND, 2, Cat({U32(kPlci), Struct(""), Struct(""), Struct("")}));
  Idle();
  // Six rounds are more than the four B3 connections a line can hold, so a slot that was not freed
  // would make ConnectB3() fail in the fifth round.
  for (int round = 0; round < 6; ++round) {
    ASSERT_TRUE(line->ConnectB3("")) << round;
    const auto req = capi.WaitPut(CAPI_CONNECT_B3, CAPI_REQ, static_cast<std::size_t>(round));
    ASSERT_TRUE(req);
    // A refused request has no NCCI yet, so the confirmation carries the PLCI. The line has to
    // find the slot without an NCCI.
    capi.Deliver(CAPI_CONNECT_B3, CAPI_CONF, req->number, Info(kPlci, 0x2001));
    Idle();
    EXPECT_EQ(line->GetCallState(), lsConnected);
  }
}

TEST_F(HandlerTest, PropertyRules) {
  line->SetBuffers(3);
  // 0 and 9 are out of range and are ignored, not clamped, so the 3 set before stays.
  line->SetBuffers(0);
  line->SetBuffers(9);
  EXPECT_EQ(line->Buffers(), 3);
  line->SetBDataBlockSize(256);
  // A size above the block size is cut down to it, here 4096 to 256; the own number below is
  // likewise cut to 32 characters.
  line->SetBufferSize(4096);
  EXPECT_EQ(line->BufferSize(), 256u);
  line->SetOwnNumber(std::string(40, '1'));
  EXPECT_EQ(line->OwnNumber().size(), 32u);
  EXPECT_EQ(line->Version(), "2.21");
  // The first registration is the one from SetUp().
  EXPECT_EQ(capi.registrations, 2u) << "a new block size registers again";
}

TEST_F(HandlerTest, ReleaseDropsTheCall) {
  IncomingCallWithB3();
  line->ReleaseApplication();
  EXPECT_FALSE(line->Registered());
  EXPECT_EQ(line->GetCallState(), lsIdle);
  // Releasing ends the call from the inside out, B3 first. The reason 32773 is 0x8005 and appears
  // in both events.
  EXPECT_EQ(Events(), (std::vector<std::string>{"connect", "bconnect 65793", "bdisconnect 65793 32773", "disconnect 32773"}));
  EXPECT_EQ(capi.releases, 1u);
}

TEST(HandlerBinding, MissingLibraryAndNoCapiAreReported) {
  // The library name is shared by the whole process, so it is kept here and put back once the
  // first line is gone.
  const std::string old = capi::CapiLibraryName();
  capi::SetCapiLibraryName("/nonexistent/libcapi20.so.3");
  {
    TCapi20Handler line;
    std::vector<unsigned> e;
    line.OnError = [&](TCapi20Base*, std::uint8_t, std::uint8_t, unsigned n) { e.push_back(n); };
    line.SetAutoRegister(true);
    line.Loaded();
    EXPECT_FALSE(line.Registered());
    EXPECT_FALSE(line.CapiInstalled());
    EXPECT_FALSE(line.Dial("1", "", 3));
    // Loaded() reports the missing library, Dial() only that the line is not registered.
    EXPECT_EQ(e, (std::vector<unsigned>{ceDllNotLoaded, ceNotRegistered}));
  }
  capi::SetCapiLibraryName(old);

  FakeCapi capi;
  capi.installed = 0x1009;
  TCapi20Handler line(capi.Binding());
  std::vector<unsigned> e;
  line.OnError = [&](TCapi20Base*, std::uint8_t, std::uint8_t, unsigned n) { e.push_back(n); };
  line.SetAutoRegister(true);
  line.Loaded();
  EXPECT_FALSE(line.Registered());
  EXPECT_FALSE(line.RegisterApplication());
  // One error from the automatic attempt in Loaded(), one from the explicit call.
  EXPECT_EQ(e, (std::vector<unsigned>{ceCapiNotInstalled, ceCapiNotInstalled}));

  FakeCapi refusing;
  refusing.registerResult = 0x1008;
  TCapi20Handler line2(refusing.Binding());
  std::vector<unsigned> e2;
  line2.OnError = [&](TCapi20Base*, std::uint8_t, std::uint8_t, unsigned n) { e2.push_back(n); };
  EXPECT_FALSE(line2.RegisterApplication());
  // The library's own code is passed on as it is.
  EXPECT_EQ(e2, std::vector<unsigned>{0x1008});
}

TEST(HandlerBinding, ProfileQueries) {
  FakeCapi capi;
  // Bytes 2 and 3 of a CAPI profile hold the number of B channels, byte 4 starts the global
  // options.
  capi.profile[2] = 30;
  capi.profile[4] = 0x08;
  TCapi20Handler line(capi.Binding());
  line.SetAutoRegister(true);
  line.Loaded();
  EXPECT_EQ(line.BChannelCount(), 30u);
  EXPECT_TRUE(line.ControllerSupportsDTMF());
  std::array<std::uint8_t, 64> p{};
  line.GetProfile(1, p);
  EXPECT_EQ(p[2], 30);
}

TEST(HandlerBinding, FailedProfileQueryClaimsNothing) {
  FakeCapi capi;
  capi.profile[4] = 0x08;
  // The DTMF bit above is set on purpose: when the query fails, the line must not trust what the
  // profile holds.
  capi.profileResult = 0x2002;
  TCapi20Handler line(capi.Binding());
  line.SetAutoRegister(true);
  line.Loaded();
  EXPECT_EQ(line.BChannelCount(), 0u);
  EXPECT_FALSE(line.ControllerSupportsDTMF());
  line.SetCapiDTMF(true);
  EXPECT_FALSE(line.CapiDTMF()) << "keys come from the software detector";
  // A later answer counts: the failure was not remembered.
  capi.profileResult = 0;
  EXPECT_TRUE(line.ControllerSupportsDTMF());

  // Without the entry point at all, every byte reads 9.
  auto bare = std::make_shared<capi::CapiFunctions>(*capi.Binding());
  bare->GetProfile = nullptr;
  TCapi20Handler old(bare);
  std::array<std::uint8_t, 64> p{};
  old.GetProfile(1, p);
  EXPECT_EQ(p[0], 9);
  EXPECT_EQ(p[63], 9);
}

TEST(FiFoBuffer, DropsTheOldestWhenFull) {
  TFiFoBuffer f(4);
  // An empty buffer answers -1, so -1 cannot be told apart as a stored value.
  EXPECT_EQ(f.Pop(), -1);
  // The fourth push finds the buffer full with 1, 2 and 3 and drops the 1, so the first value out
  // is 2.
  for (int i = 1; i <= 4; ++i) f.Push(i);
  EXPECT_EQ(f.Pop(), 2) << "capacity 4 holds 3";
  EXPECT_EQ(f.Pop(), 3);
  EXPECT_EQ(f.Pop(), 4);
  EXPECT_EQ(f.Pop(), -1);
  f.Push(5);
  f.Push(6);
  // Removes by value, not by position: 5 goes and 6 is next.
  f.Remove(5);
  EXPECT_EQ(f.Pop(), 6);
  f.Push(7);
  f.Clear();
  EXPECT_EQ(f.Pop(), -1);
}
