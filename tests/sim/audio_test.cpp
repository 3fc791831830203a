// B-channel data through the real libcapi20: audio both ways byte for byte,
// DTMF both ways, WAVE play and record, and the test pattern across two
// calls that an application bridges.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "capi_test_app.h"
#include "sim/alaw.h"
#include "sim/dtmf_tones.h"
#include "sim/exchange_fixture.h"
#include "sim/wave_file.h"

namespace {

using namespace simtest;
using sim::ExchangeFixture;

// Runs calls through the simulated exchange and compares the audio and tones arriving at one end
// with what the other end sent. CapiTestApp plays the application and exchanges CAPI messages,
// while the control client plays the far party and waits for the exchange's events. The usual path
// is listen, incoming call, accept, wait for "b3up", then data blocks. Data indications have to be
// answered, or the exchange stops sending once the registered number of blocks is outstanding. The
// tests share one exchange, which is reset before each of them.
constexpr uint8_t IND = 0x82, CONF = 0x81;

// Tests that change the clock mode or speed do not set it back; they rely on the reset in SetUp.
class SimAudio : public ::testing::Test {
protected:
  void SetUp() override {
    fixture_ = &ExchangeFixture::Instance();
    fixture_->Reset();
  }
  sim::ControlClient& Control() { return fixture_->Control(); }
  std::string File(const std::string& name) const { return fixture_->TempDir() + "/" + name; }

  // An incoming call accepted by `app`; returns the NCCI.
  uint32_t IncomingCall(CapiTestApp& app, std::string& call, const std::string& from = "0301234567") {
    app.Listen(1);
    // The listen confirmation is taken before the call is placed, so the exchange already knows a
    // listener when it offers the call.
    app.Expect(0x05, CONF);
    call = Control().Call(from, "100");
    const uint32_t ncci = AcceptIncoming(app, app.Expect(0x02, IND));
    // Accepting is only the application's half; this waits until the exchange reports the data
    // connection as up, so audio can follow at once.
    Control().Wait("b3up " + call);
    return ncci;
  }
  ExchangeFixture* fixture_ = nullptr;
};

// The same seed gives the same bytes on every run. Different seeds for the two directions make
// sure that audio merely echoed back does not pass.
Bytes RandomAudio(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

TEST_F(SimAudio, ThirtySecondsBothWaysByteForByteWithDtmfAndHangUpByTheApplication) {
  // Two applications listen; the one that accepts takes the call, the other loses its claim.
  CapiTestApp app(2, 7, 2048), other;
  app.Listen(1);
  app.Expect(0x05, CONF);
  other.Listen(1);
  other.Expect(0x05, CONF);
  const std::string call = Control().Call("0301234567", "100");
  const Msg offered = app.Expect(0x02, IND), offeredToOther = other.Expect(0x02, IND);
  EXPECT_EQ(offeredToOther.adr, offered.adr);
  const uint32_t ncci = AcceptIncoming(app, offered);
  const Msg lost = other.Expect(0x04, IND);
  EXPECT_EQ(lost.reason, 0x3304) << "another application took the call";
  other.Respond(lost);
  Control().Wait("b3up " + call);

  // 30 seconds at 8000 bytes per second are 240000 bytes each way.
  constexpr std::size_t kBytes = 30 * 8000;
  const Bytes toApp = RandomAudio(kBytes, 1), fromApp = RandomAudio(kBytes, 2);
  sim::WriteWaveALaw(File("in.wav"), toApp);
  // Recording starts before the application sends anything, so the file can be compared with the
  // sent audio from its first byte.
  Control().Record(call, File("out.wav"));
  Control().Play(call, File("in.wav"));

  // Send in blocks of 2048 with at most 6 unconfirmed while receiving.
  Bytes received;
  std::size_t sent = 0, confirmed = 0;
  uint16_t handle = 0;
  std::map<uint16_t, std::size_t> inFlight;  // handle -> bytes
  unsigned requests = 0, indications = 0;
  // Bounds the whole transfer; if time runs out, the size check after the loop reports it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((received.size() < kBytes || confirmed < kBytes) && std::chrono::steady_clock::now() < until) {
    // Six stays one below the seven blocks registered. The 240000 bytes go out as 117 blocks of
    // 2048 and a last one of 384, so 118 requests.
    while (sent < kBytes && inFlight.size() < 6) {
      const auto n = static_cast<uint16_t>(std::min<std::size_t>(2048, kBytes - sent));
      app.DataReq(ncci, fromApp.data() + sent, n, handle);
      inFlight[handle++] = n;
      sent += n;
      ++requests;
    }
    Msg m;
    ASSERT_TRUE(app.Get(m, std::chrono::seconds(5))) << "received " << received.size() << " confirmed " << confirmed;
    if (m.Is(0x86, IND)) {
      ASSERT_EQ(m.adr, ncci);
      ASSERT_LE(m.data.size(), 2048u);
      received.insert(received.end(), m.data.begin(), m.data.end());
      app.DataResp(m);
      ++indications;
    } else if (m.Is(0x86, CONF)) {
      ASSERT_EQ(m.info, 0);
      auto it = inFlight.find(m.dataHandle);
      ASSERT_NE(it, inFlight.end()) << "a confirmation only for a handle that was sent";
      // Progress is counted in bytes that were confirmed, not merely sent. Erasing the handle
      // frees a place in the window and makes a second confirmation of the same block fail the
      // lookup above.
      confirmed += it->second;
      inFlight.erase(it);
    } else {
      FAIL() << "unexpected " << m.Name();
    }
  }
  ASSERT_EQ(received.size(), kBytes);
  EXPECT_TRUE(received == toApp) << "far party to application";
  // The queue is checked only after the exchange reports the end of playing.
  Control().Wait("played " + call);
  EXPECT_EQ(Control().Queued(call), 0u);
  const Bytes atParty = Control().Received(call);
  ASSERT_EQ(atParty.size(), kBytes);
  EXPECT_TRUE(atParty == fromApp) << "application to far party";
  EXPECT_TRUE(sim::ReadWaveAsALaw(File("out.wav")) == fromApp) << "the recording";

  // DTMF from the far party: facility indications while the application listens.
  app.Facility(ncci, 1, {1, 0, 0, 0, 0, 0, 0});
  const Msg fconf = app.Expect(0x80, CONF);
  EXPECT_EQ(fconf.info, 0);
  EXPECT_EQ(fconf.facilityParameter, (Bytes{0, 0}));
  Control().Keys(call, "1234#", sim::KeyMode::Facility);
  std::string keys;
  // Keys may come singly or several to an indication, so they are gathered until all five are
  // there.
  while (keys.size() < 5) {
    const Msg f = app.Expect(0x80, IND);
    EXPECT_EQ(f.facilitySelector, 1);
    for (uint8_t k : f.facilityParameter) keys.push_back(static_cast<char>(k));
    app.Respond(f);
  }
  EXPECT_EQ(keys, "1234#");
  Control().Wait("keyed " + call);

  // DTMF from the application: the facility's send function and in-band tones.
  app.Facility(ncci, 1, {3, 0, 100, 0, 100, 0, 2, '9', '*'});
  EXPECT_EQ(app.Expect(0x80, CONF).facilityParameter, (Bytes{0, 0}));
  Control().Wait("dtmf " + call + " 9");
  Control().Wait("dtmf " + call + " *");
  Bytes tones;
  for (char k : std::string("5#")) {
    const Bytes t = sim::DtmfKeyALaw(k);
    tones.insert(tones.end(), t.begin(), t.end());
  }
  unsigned toneRequests = 0;
  // Blocks of 800 bytes carry 100 ms each. Every one is confirmed before the next is sent, so only
  // one is ever outstanding.
  for (std::size_t at = 0; at < tones.size(); at += 800) {
    const auto n = static_cast<uint16_t>(std::min<std::size_t>(800, tones.size() - at));
    app.DataReq(ncci, tones.data() + at, n, handle++);
    app.Expect(0x86, CONF);
    ++toneRequests;
  }
  Control().Wait("dtmf " + call + " 5");
  Control().Wait("dtmf " + call + " #");

  // The application hangs up.
  app.Disconnect(ncci & 0xFFFF);
  EXPECT_EQ(app.Expect(0x04, CONF).info, 0);
  // The data connection goes down first, then the call itself, and each indication gets its
  // response.
  app.Respond(app.Expect(0x84, IND));
  app.Respond(app.Expect(0x04, IND));
  Control().Wait("disconnected " + call + " 0x0000");

  // The trace shows every message (the last response may still be on its way).
  std::string log = fixture_->Log();
  // Looks up to 100 times at 10 ms intervals, about a second, and then goes on with whatever the
  // log holds.
  for (int i = 0; i < 100 && log.find("-> DISCONNECT_RESP") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = fixture_->Log();
  }
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  // These counts must match exactly: the blocks of the transfer loop plus those of the two tones.
  // The names further down only have to appear, as their number is not tracked.
  EXPECT_EQ(count("-> DATA_B3_REQ"), requests + toneRequests);
  EXPECT_EQ(count("<- DATA_B3_CONF"), requests + toneRequests);
  EXPECT_EQ(count("<- DATA_B3_IND"), indications);
  EXPECT_EQ(count("-> DATA_B3_RESP"), indications);
  for (const char* name : {"-> LISTEN_REQ", "<- CONNECT_IND", "-> CONNECT_RESP", "<- CONNECT_ACTIVE_IND",
                           "-> CONNECT_ACTIVE_RESP", "<- CONNECT_B3_IND", "-> CONNECT_B3_RESP",
                           "<- CONNECT_B3_ACTIVE_IND", "-> FACILITY_REQ", "<- FACILITY_IND", "-> FACILITY_RESP",
                           "-> DISCONNECT_REQ", "<- DISCONNECT_B3_IND", "-> DISCONNECT_B3_RESP", "<- DISCONNECT_IND",
                           "-> DISCONNECT_RESP"})
    EXPECT_GE(count(name), 1u) << name;
  EXPECT_EQ(count("ERROR"), 0u) << log.substr(0, 2000);
}

TEST_F(SimAudio, InBandKeysReachTheApplicationAsTones) {
  CapiTestApp app;
  std::string call;
  const uint32_t ncci = IncomingCall(app, call);
  Control().Keys(call, "07*", sim::KeyMode::Auto);  // the application does not listen: tones only
  Bytes audio;
  // Collects 1600 bytes for each of the three keys, 4800 bytes or 600 ms in all, before the
  // detector sees them.
  while (audio.size() < 3 * 1600) {
    const Msg m = app.Expect(0x86, IND);
    audio.insert(audio.end(), m.data.begin(), m.data.end());
    app.DataResp(m);
  }
  sim::DtmfToneDetector detector;
  EXPECT_EQ(detector.Feed(audio.data(), audio.size()), "07*");
  Control().Wait("keyed " + call);
  (void)ncci;
}

TEST_F(SimAudio, RealTimeClockPacesAtEightThousandBytesPerSecond) {
  Control().SetFastMode(false);
  CapiTestApp app;
  std::string call;
  const uint32_t ncci = IncomingCall(app, call);
  // Silence flows on its own; measure 0.5 s of it.
  const auto start = std::chrono::steady_clock::now();
  std::size_t bytes = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
    const Msg m = app.Expect(0x86, IND);
    EXPECT_EQ(m.adr, ncci);
    bytes += m.data.size();
    app.DataResp(m);
  }
  // The time is taken again because the last wait may run past the 500 ms; the bytes are divided
  // by what really elapsed.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Passes between 5000 and 11000 bytes per second, which leaves room for whole blocks falling
  // just inside or outside the measured time.
  EXPECT_NEAR(bytes / seconds, 8000.0, 3000.0) << "neither unlimited nor stalled";
  // A block from the application is confirmed once it has been played out.
  Bytes block(1600, 0xD5);
  const auto sentAt = std::chrono::steady_clock::now();
  app.DataReq(ncci, block.data(), 1600, 77);
  for (;;) {
    Msg m;
    ASSERT_TRUE(app.Get(m));
    // Silence keeps arriving while the confirmation is awaited. It is answered, as unanswered
    // blocks would use up the window.
    if (m.Is(0x86, IND)) {
      app.DataResp(m);
      continue;
    }
    ASSERT_TRUE(m.Is(0x86, CONF));
    EXPECT_EQ(m.dataHandle, 77);
    break;
  }
  // The floor of 120 ms leaves 80 ms of slack below the nominal time, for a clock tick that was
  // already under way.
  EXPECT_GE(std::chrono::steady_clock::now() - sentAt, std::chrono::milliseconds(120)) << "1600 bytes are 200 ms";
}

TEST_F(SimAudio, SpeedFactorRunsTheClockFaster) {
  Control().SetSpeed(10);
  CapiTestApp app;
  std::string call;
  IncomingCall(app, call);
  Control().Send(call, Bytes(8000, 0x42));  // one second of audio
  const auto start = std::chrono::steady_clock::now();
  std::size_t bytes = 0;
  while (bytes < 8000) {
    const Msg m = app.Expect(0x86, IND);
    // Only the marker bytes count, so silence before or between them does not end the loop early.
    for (uint8_t b : m.data) bytes += b == 0x42;
    app.DataResp(m);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  // Ten times real time makes one second of audio last about 100 ms. The limits are wide for a
  // loaded machine but still below real time.
  EXPECT_GE(took, std::chrono::milliseconds(60));
  EXPECT_LE(took, std::chrono::milliseconds(700)) << "real time would take 1000 ms";
}

TEST_F(SimAudio, WindowNeverExceedsTheRegisteredBlocks) {
  CapiTestApp app(1, 3, 512);
  std::string call;
  IncomingCall(app, call);
  // 3200 bytes are far more than the window lets through, so the exchange has audio left when it
  // must stop.
  Control().Send(call, Bytes(20 * 160, 0x11));
  // Without responses, only three indications come.
  std::vector<Msg> held;
  Msg m;
  // The loop ends by timeout: 200 ms without a message show that the exchange is holding back.
  while (app.Get(m, std::chrono::milliseconds(200))) {
    ASSERT_TRUE(m.Is(0x86, IND));
    EXPECT_LE(m.data.size(), 512u);
    held.push_back(m);
  }
  EXPECT_EQ(held.size(), 3u);
  for (const Msg& h : held) app.DataResp(h);
  // Counts the three held blocks as 160 bytes each. Blocks of another size would make the final
  // total differ from 3200.
  std::size_t total = 3 * 160;
  while (total < 20 * 160) {
    const Msg d = app.Expect(0x86, IND);
    total += d.data.size();
    app.DataResp(d);
  }
  EXPECT_EQ(total, 20u * 160u);
  EXPECT_EQ(Control().Queued(call), 0u);
}

TEST_F(SimAudio, DataResponsesCrossingTheDisconnectAreNoError) {
  // CAPI owes a DATA_B3_RESP for every DATA_B3_IND, also for those that
  // arrive just before the B3 connection goes down.
  CapiTestApp app(1, 3, 512);
  std::string call;
  IncomingCall(app, call);
  Control().Send(call, Bytes(10 * 160, 0x22));
  std::vector<Msg> held;
  Msg m;
  // The blocks are kept unanswered so that three responses are still due when the far party hangs
  // up.
  while (held.size() < 3 && app.Get(m, std::chrono::seconds(2)))
    if (m.Is(0x86, IND)) held.push_back(m);
  ASSERT_EQ(held.size(), 3u);
  Control().Hangup(call);
  app.Expect(0x84, IND);  // DISCONNECT_B3_IND
  // Sent only after the disconnect indication has been taken, so the responses certainly refer to
  // a connection that is already down.
  for (const Msg& h : held) app.DataResp(h);
  const Msg d = app.Expect(0x04, IND);  // DISCONNECT_IND
  app.Respond(d);
  // The timeout is the success here: the wait throws when no such error event turns up within 500
  // ms.
  EXPECT_THROW(Control().Wait("error * DATA_B3_RESP", std::chrono::milliseconds(500)), sim::EExchangeError)
      << fixture_->Log();
}

TEST_F(SimAudio, TestPatternProvesBridgingBetweenTwoCalls) {
  CapiTestApp app(4, 7, 2048);
  std::string caller;
  const uint32_t in = IncomingCall(app, caller);
  // Set before the application dials, so the called number is ready to answer.
  Control().Answer("0309999");
  app.ConnectReq(2, "0309999");
  const Msg conf = app.Expect(0x02, CONF);
  app.Respond(app.Expect(0x03, IND));
  app.ConnectB3(conf.adr);
  // The confirmation carries the address of the new data connection, which the copy loop needs to
  // tell the two legs apart.
  const uint32_t out = app.Expect(0x82, CONF).adr;
  app.Respond(app.Expect(0x83, IND));
  const std::string ev = Control().Wait("outgoing");
  // "outgoing" and its space take 9 characters, and the call's name runs to the next space. In
  // "outgoing c2 100" that space is at 11, so two characters, "c2", are taken.
  const std::string callee = ev.substr(9, ev.find(' ', 9) - 9);
  Control().Pattern(caller, true);
  Control().Pattern(callee, true);
  // The application copies each leg's data to the other; two watchers (each
  // with its own event cursor) look for the patterns.
  auto calleeHeard = fixture_->NewControl(), callerHeard = fixture_->NewControl();
  // Turns the exception of a timed-out wait into false. The wait lasts only 1 ms so that copying
  // between the legs is hardly held up.
  auto seen = [](sim::ControlClient& c, const std::string& event) {
    try {
      c.Wait(event, std::chrono::milliseconds(1));
      return true;
    } catch (const sim::EExchangeError&) {
      return false;
    }
  };
  uint16_t handle = 0;
  bool one = false, two = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (unsigned round = 0; !(one && two) && std::chrono::steady_clock::now() < until; ++round) {
    Msg m;
    if (app.Get(m, std::chrono::milliseconds(100)) && m.Is(0x86, IND)) {
      // Data from one leg goes out on the other. Other messages, such as the confirmations of
      // these blocks, are taken from the queue and dropped.
      app.DataReq(m.adr == in ? out : in, m.data.data(), static_cast<uint16_t>(m.data.size()), handle++);
      app.DataResp(m);
    }
    if (round % 10 == 0) {
      // Once a pattern has been seen the result sticks and its watcher is not asked again, as its
      // cursor may have moved past the event.
      one = one || seen(*calleeHeard, "pattern " + callee + " " + caller);
      two = two || seen(*callerHeard, "pattern " + caller + " " + callee);
    }
  }
  EXPECT_TRUE(one) << "the callee heard the caller";
  EXPECT_TRUE(two) << "the caller heard the callee";
}

TEST_F(SimAudio, PlayingConvertsPcmWaveFiles) {
  // A 16-bit PCM file at 16 kHz: the party plays it as 8 kHz A-law.
  const std::string path = File("pcm.wav");
  {
    // 16000 samples at 16 kHz are one second of a 440 Hz tone with a peak of 8000.
    std::vector<int16_t> pcm(16000);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
    FILE* f = std::fopen(path.c_str(), "wb");
    // Writes integers as they lie in memory, which gives a valid WAVE header only on a
    // little-endian machine.
    auto put32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto put16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    // 16000 samples of 2 bytes make 32000 data bytes; 36 more header bytes follow this size field.
    put32(36 + 32000);
    std::fwrite("WAVEfmt ", 1, 8, f);
    // The format block: 16 bytes long, PCM, one channel, 16000 samples and 32000 bytes per second,
    // 2 bytes per sample, 16 bits.
    put32(16);
    put16(1);
    put16(1);
    put32(16000);
    put32(32000);
    put16(2);
    put16(16);
    std::fwrite("data", 1, 4, f);
    put32(32000);
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    std::fclose(f);
  }
  CapiTestApp app;
  std::string call;
  IncomingCall(app, call);
  Control().Play(call, path);
  Bytes heard;
  while (heard.size() < 8000) {
    const Msg m = app.Expect(0x86, IND);
    heard.insert(heard.end(), m.data.begin(), m.data.end());
    app.DataResp(m);
  }
  EXPECT_EQ(heard.size(), 8000u) << "one second at 8 kHz";
  // Every second sample, as A-law with the least significant bit first.
  for (std::size_t i = 0; i < heard.size(); ++i) {
    // Built by mirroring the bits, since the decoder takes the most significant bit first: a
    // received 0x03 becomes 0xC0.
    uint8_t g711 = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (heard[i] & (1 << bit)) g711 |= static_cast<uint8_t>(0x80 >> bit);
    const double want = 8000 * std::sin(2 * M_PI * 440 * (2 * i) / 16000.0);
    // Near the peak of 8000 A-law steps are 256 apart, so rounding alone can be off by 128; the
    // limit of 140 lies just above that.
    ASSERT_NEAR(sim::DecodeALaw(g711), want, 140.0) << i;
  }
  Control().Wait("played " + call);
  // A file that cannot be opened comes back to the caller as an error reply.
  EXPECT_THROW(Control().Play(call, File("missing.wav")), sim::EExchangeError);
}

}  // namespace
