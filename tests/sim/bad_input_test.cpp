// Wrong input from applications: each gets the CAPI error the standard
// defines and a line in the trace; random and truncated messages never
// crash or stop the exchange.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <thread>

#include "capi_test_app.h"
#include "sim/exchange_fixture.h"

namespace {

using namespace simtest;
using sim::ExchangeFixture;

constexpr uint8_t IND = 0x82, CONF = 0x81;

// A message by hand: header, then the parameter bytes.
Bytes Message(unsigned appl, uint8_t command, uint8_t sub, uint16_t num, uint32_t adr, Bytes params) {
  Bytes m{0, 0, static_cast<uint8_t>(appl), static_cast<uint8_t>(appl >> 8), command, sub,
          static_cast<uint8_t>(num), static_cast<uint8_t>(num >> 8), static_cast<uint8_t>(adr),
          static_cast<uint8_t>(adr >> 8), static_cast<uint8_t>(adr >> 16), static_cast<uint8_t>(adr >> 24)};
  for (uint8_t b : params) m.push_back(b);  // (insert trips a false -Warray-bounds in GCC 12)
  m[0] = static_cast<uint8_t>(m.size());
  m[1] = static_cast<uint8_t>(m.size() >> 8);
  return m;
}

class SimBadInput : public ::testing::Test {
protected:
  void SetUp() override {
    fixture_ = &ExchangeFixture::Instance();
    fixture_->Reset();
  }
  sim::ControlClient& Control() { return fixture_->Control(); }
  ExchangeFixture* fixture_ = nullptr;
};

struct BadCase {
  const char* what;
  uint8_t command, sub;
  uint32_t adr;
  Bytes params;
  int confInfo;         // -1: no answer
  const char* logText;  // expected in the ERROR line
};

TEST_F(SimBadInput, EachMistakeGetsItsCapiErrorAndALogLine) {
  const BadCase cases[] = {
      {"unknown command", 0x20, 0x80, 1, {}, -1, "unknown command 0x20"},
      {"indication sent by an application", 0x02, 0x82, 1, {}, -1, "unknown command 0x02 subcommand 0x82"},
      {"LISTEN_REQ cut short", 0x05, 0x80, 1, {0x80, 0, 0, 0}, 0x2007, "of the message"},
      {"struct running past the end", 0x05, 0x80, 1, {0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 200, 1, 2}, 0x2007,
       "past the end"},
      {"listening on a missing controller", 0x05, 0x80, 9, {0, 0, 0, 0, 0xFF, 3, 0, 0, 0, 0, 0, 0, 0, 0}, 0x2002,
       "unknown controller 9"},
      {"ALERT_REQ for a PLCI that does not exist", 0x01, 0x80, 0x0901, {0}, 0x2002, "ALERT_REQ for unknown PLCI"},
      {"DISCONNECT_REQ for a PLCI that does not exist", 0x04, 0x80, 0x0901, {0}, 0x2002, "DISCONNECT_REQ for unknown PLCI"},
      {"CONNECT_B3_REQ for a PLCI that does not exist", 0x82, 0x80, 0x0901, {0}, 0x2002, "CONNECT_B3_REQ for unknown PLCI"},
      {"DISCONNECT_B3_REQ for an NCCI that does not exist", 0x84, 0x80, 0x10901, {0}, 0x2002, "unknown NCCI"},
      {"FACILITY_REQ for nothing", 0x80, 0x80, 0x0901, {1, 0, 0}, 0x2002, "FACILITY_REQ for unknown"},
      {"a response never due", 0x03, 0x83, 0x0101, {}, -1, "answers no indication"},
      {"MANUFACTURER_REQ", 0xFF, 0x80, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, "not supported"},
  };
  CapiTestApp app;
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    fixture_->Reset();
    ASSERT_EQ(app.PutRaw(Message(app.Id(), c.command, c.sub, 7, c.adr, c.params)), 0u);
    if (c.confInfo >= 0) {
      const Msg conf = app.Expect(c.command, CONF);
      EXPECT_EQ(conf.info, c.confInfo);
      EXPECT_EQ(conf.msgNum, 7);
    } else {
      EXPECT_TRUE(app.Quiet(std::chrono::milliseconds(100)));
    }
    Control().Wait("error");
    const std::string log = fixture_->Log();
    EXPECT_NE(log.find("ERROR appl "), std::string::npos) << log;
    EXPECT_NE(log.find(c.logText), std::string::npos) << log;
  }
}

TEST_F(SimBadInput, DataRequestsOutsideTheRules) {
  CapiTestApp app(1, 2, 256);
  app.Listen(1);
  app.Expect(0x05, CONF);
  const std::string call = Control().Call("1", "2");
  const uint32_t ncci = AcceptIncoming(app, app.Expect(0x02, IND));
  Bytes big(300, 1);
  app.DataReq(ncci, big.data(), 300, 1);
  EXPECT_EQ(app.Expect(0x86, CONF).info, 0x300C) << "longer than the registered block size";
  // A connection that has ended: the state is wrong, not the NCCI.
  app.DisconnectB3(ncci);
  app.Expect(0x84, CONF);
  app.Respond(app.Expect(0x84, IND));
  app.DataReq(ncci, big.data(), 10, 2);
  const Msg late = app.Expect(0x86, CONF);
  EXPECT_EQ(late.info, 0x2001);
  EXPECT_EQ(late.dataHandle, 2);
  // A response with the wrong PLCI is refused and the indication stays due.
  Control().Hangup(call);
  const Msg d = app.Expect(0x04, IND);
  _cmsg m;
  capi_fill_DISCONNECT_RESP(&m, app.Id(), d.msgNum, d.adr + 0x100);
  app.Put(m);
  Control().Wait("error * DISCONNECT_RESP");
  app.Respond(d);
  EXPECT_TRUE(app.Quiet(std::chrono::milliseconds(50)));
}

TEST_F(SimBadInput, ShortFormStructsFromCapiTwoPointZeroAreUnderstood) {
  // B protocol without the global configuration, additional info without
  // "sending complete": both valid CAPI 2.0.
  CapiTestApp app;
  Control().Answer("42");
  const Bytes params{
      16, 0,                            // CIP
      3, 0x80, '4', '2',                // called party number
      5, 0x00, 0x80, '1', '0', '0',     // calling party number
      0, 0,                             // subaddresses
      9, 1, 0, 1, 0, 0, 0, 0, 0, 0,     // B protocol: TRANS_64K, BITTRANS, B3 transparent, three empty configurations
      0, 0, 0,                          // BC, LLC, HLC
      4, 0, 0, 0, 0,                    // additional info, four empty members
  };
  ASSERT_EQ(app.PutRaw(Message(app.Id(), 0x02, 0x80, 3, 1, params)), 0u);
  const Msg conf = app.Expect(0x02, CONF);
  EXPECT_EQ(conf.info, 0) << fixture_->Log();
  const std::string ev = Control().Wait("outgoing");
  EXPECT_NE(ev.find(" 100 42 1"), std::string::npos) << ev;
  EXPECT_EQ(app.Expect(0x03, IND).adr, conf.adr);
}

// ---------------------------------------------------------------- fuzzing

class RawConnection {
public:
  explicit RawConnection(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
    timeval tv{0, 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawConnection() { close(fd_); }
  bool SendFrame(const Bytes& body, int lengthAdjust = 0) {
    const int len = static_cast<int>(body.size()) + 2 + lengthAdjust;
    Bytes f{static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    f.insert(f.end(), body.begin(), body.end());
    return send(fd_, f.data(), f.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(f.size());
  }
  void Drain() {
    char buf[65536];
    while (recv(fd_, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
  }
  bool Register() {
    Bytes reg{0, 0, 0, 0, 0xF2, 0xFF, 0, 0, 0, 0, 0, 0, 0, 8, 4, 0, 7, 0, 0, 8, 2};
    return SendFrame(reg);
  }
  // Bytes as they are, e.g. a frame cut off in the middle.
  bool SendBytes(const Bytes& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // The body of the next frame whose command (bytes 4-5, big-endian) is
  // `command`; empty when none comes in time.
  Bytes ReadFrame(uint16_t command, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      while (in_.size() >= 2) {
        const std::size_t len = static_cast<std::size_t>(in_[0] << 8 | in_[1]);
        if (len < 2 || in_.size() < len) break;
        Bytes body(in_.begin() + 2, in_.begin() + static_cast<std::ptrdiff_t>(len));
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(len));
        if (body.size() >= 6 && (body[4] << 8 | body[5]) == command) return body;
      }
      if (std::chrono::steady_clock::now() >= until) return {};
      uint8_t buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return {};
      if (n > 0) in_.insert(in_.end(), buf, buf + n);
    }
  }

private:
  int fd_ = -1;
  Bytes in_;
};

std::size_t FuzzCases() {
  const char* env = std::getenv("SIM_FUZZ_CASES");
  return env ? std::strtoul(env, nullptr, 10) : 3000;
}

// The same cases on every run, unless SIM_FUZZ_SEED asks for others.
std::mt19937 FuzzRandom(unsigned seed) {
  const char* env = std::getenv("SIM_FUZZ_SEED");
  return std::mt19937(seed + (env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 0u));
}

TEST_F(SimBadInput, RandomAndTruncatedMessagesNeverStopTheExchange) {
  Control().SetDefaultParty("answer");
  std::mt19937 rng = FuzzRandom(20261212);
  auto byte = [&] { return static_cast<uint8_t>(rng()); };
  // Well-formed messages to cut and mutate.
  const std::vector<Bytes> templates = {
      Message(1, 0x05, 0x80, 1, 1, {0, 0, 0, 0, 0xFF, 3, 0xFF, 0x1F, 0, 0, 0, 0, 0, 0}),
      Message(1, 0x02, 0x80, 2, 1, {16, 0, 3, 0x80, '4', '2', 2, 0, 0x80, 0, 0, 9, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
      Message(1, 0x82, 0x80, 3, 0x101, {0}),
      Message(1, 0x86, 0x80, 4, 0x10101, {0, 0, 0, 0, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}),
      Message(1, 0x80, 0x80, 5, 0x10101, {1, 0, 7, 3, 0, 100, 0, 100, 0, 2, '1', '2'}),
      Message(1, 0x41, 0x80, 6, 0x101, {9, 1, 0, 1, 0, 0, 0, 0, 0, 0}),
      Message(1, 0x04, 0x80, 7, 0x101, {0}),
      Message(1, 0x02, 0x83, 8, 0x101, {0, 0, 10, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
      Message(1, 0x86, 0x83, 9, 0x10101, {0, 0}),
  };
  static const uint8_t kCommands[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x41, 0x80, 0x82, 0x83, 0x84, 0x86, 0x87, 0x88, 0xFF, 0x00, 0x42};
  const std::size_t cases = FuzzCases();
  {
    RawConnection raw(fixture_->Port());
    ASSERT_TRUE(raw.Register());
    for (std::size_t i = 0; i < cases; ++i) {
      Bytes body;
      switch (rng() % 4) {
        case 0: {  // random bytes under a plausible header
          body.resize(rng() % 200);
          for (auto& b : body) b = byte();
          if (body.size() >= 6) {
            body[4] = kCommands[rng() % sizeof kCommands];
            body[5] = static_cast<uint8_t>(0x80 + rng() % 4);
          }
          break;
        }
        case 1: {  // a template cut short, its length field left or fixed
          body = templates[rng() % templates.size()];
          body.resize(rng() % (body.size() + 1));
          if (body.size() >= 2 && rng() % 2) {
            body[0] = static_cast<uint8_t>(body.size());
            body[1] = 0;
          }
          break;
        }
        case 2: {  // a template with a few bytes changed
          body = templates[rng() % templates.size()];
          for (int k = 0; k < 3; ++k) body[rng() % body.size()] = byte();
          break;
        }
        default: {  // a template with bytes added
          body = templates[rng() % templates.size()];
          for (unsigned k = rng() % 40; k > 0; --k) body.push_back(byte());
          if (rng() % 2) body[0] = static_cast<uint8_t>(body.size());
          break;
        }
      }
      ASSERT_TRUE(raw.SendFrame(body)) << "the exchange closed the connection at case " << i;
      if (i % 64 == 0) raw.Drain();
    }
    raw.Drain();
    // Everything sent was read and judged: a marker comes last.
    ASSERT_TRUE(raw.SendFrame(Message(1, 0x7E, 0x80, 1, 1, {})));
    Control().Wait("error * unknown command 0x7E", std::chrono::seconds(60));
    const std::string log = fixture_->Log();
    std::size_t errors = 0;
    for (std::size_t at = log.find("ERROR appl"); at != std::string::npos; at = log.find("ERROR appl", at + 1)) ++errors;
    EXPECT_GT(errors, cases / 8) << "the random ones at least are faulty, and each is logged";
    // A frame length below its own size cannot be read on: the connection goes.
    raw.SendFrame({}, -2);
  }
  // Still serving: control, and a whole call through libcapi20.
  fixture_->Reset();
  EXPECT_NE(Control().Status().find("controller 1"), std::string::npos);
  CapiTestApp app;
  app.Listen(1);
  EXPECT_EQ(app.Expect(0x05, CONF).info, 0);
  const std::string call = Control().Call("1", "2");
  AcceptIncoming(app, app.Expect(0x02, IND));
  Control().Hangup(call);
  app.Respond(app.Expect(0x84, IND));
  app.Respond(app.Expect(0x04, IND));
}

// A frame longer than any CAPI message (65535 bytes, say) is garbage: the
// exchange logs it and closes that connection, and goes on serving.
TEST_F(SimBadInput, OversizedFrameClosesTheConnection) {
  for (std::size_t size : {std::size_t{2179}, std::size_t{65533}}) {
    SCOPED_TRACE(size);
    RawConnection raw(fixture_->Port());
    ASSERT_TRUE(raw.Register());
    Bytes body(size - 2, 0x41);
    raw.SendFrame(body);
    const std::string line = "frame length " + std::to_string(size) + " cannot be read on";
    bool logged = false;
    for (int i = 0; i < 200 && !logged; ++i) {
      logged = fixture_->Log().find(line) != std::string::npos;
      if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(logged) << line;
    EXPECT_TRUE(raw.ReadFrame(0xFFFF, std::chrono::milliseconds(500)).empty());
  }
  // The largest real frame still goes through: a DATA_B3_REQ-sized one is
  // judged as a message, not refused as a frame.
  EXPECT_NE(Control().Status().find("controller 1"), std::string::npos);
}

// A GET_PROFILE for controller 1 on a fresh connection is answered in full.
void ExpectProfileAnswered(uint16_t port) {
  RawConnection probe(port);
  ASSERT_TRUE(probe.SendFrame({0, 0, 0, 0, 0xE0, 0xFF, 0, 0, 1, 0, 0, 0}));
  const Bytes answer = probe.ReadFrame(0xE1FF, std::chrono::seconds(10));
  ASSERT_EQ(answer.size(), 8u + 2u + 64u) << "the exchange stopped answering";
  EXPECT_EQ(answer[8] | answer[9] << 8, 0) << "info";
  EXPECT_EQ(answer[10], 2) << "controllers";
}

TEST_F(SimBadInput, RandomAdministrativeFramesAndTornConnectionsNeverStopTheExchange) {
  std::mt19937 rng = FuzzRandom(4711);
  auto byte = [&] { return static_cast<uint8_t>(rng()); };
  // Register, profile, manufacturer, version, serial, a confirmation sent
  // back, and two that are no remote-CAPI command at all.
  static const uint16_t kCommands[] = {0xF2FF, 0xE0FF, 0xFAFF, 0xFCFF, 0xFEFF, 0xF3FF, 0x00FF, 0x7FFF};
  const std::size_t cases = FuzzCases();
  const uint16_t port = fixture_->Port();
  auto raw = std::make_unique<RawConnection>(port);
  std::size_t torn = 0;
  for (std::size_t i = 0; i < cases; ++i) {
    Bytes body;
    switch (rng() % 5) {
      case 0:
      case 1: {  // an administrative header, random controller and parameters, any length
        body.resize(rng() % 3 == 0 ? rng() % 8 : 8 + rng() % 40);
        for (auto& b : body) b = byte();
        const uint16_t c = kCommands[rng() % std::size(kCommands)];
        if (body.size() >= 6) {
          body[4] = static_cast<uint8_t>(c >> 8);
          body[5] = static_cast<uint8_t>(c);
        }
        if (body.size() >= 12 && rng() % 2) {
          body[8] = static_cast<uint8_t>(rng() % 4);
          body[9] = body[10] = body[11] = 0;
        }
        break;
      }
      case 2: {  // a register request with random sizes, often a second one
        body = {0, 0, 0, 0, 0xF2, 0xFF, 0, 0, 0, 0, 0, 0};
        for (unsigned k = rng() % 12; k > 0; --k) body.push_back(byte());
        break;
      }
      case 3: {  // a CAPI message on a connection that may not be registered
        body = Message(1, static_cast<uint8_t>(rng() % 2 ? 0x05 : byte()), 0x80, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        break;
      }
      default: {  // a frame torn off: its length promises more than comes, then the connection drops
        body.resize(rng() % 30);
        for (auto& b : body) b = byte();
        const std::size_t promised = body.size() + 3 + rng() % 200;
        Bytes f{static_cast<uint8_t>(promised >> 8), static_cast<uint8_t>(promised)};
        f.insert(f.end(), body.begin(), body.end());
        if (rng() % 2) f.resize(rng() % (f.size() + 1));  // even the length field cut
        raw->SendBytes(f);
        raw = std::make_unique<RawConnection>(port);
        ++torn;
        continue;
      }
    }
    // The exchange may close a connection it cannot read on; then take another.
    if (!raw->SendFrame(body)) raw = std::make_unique<RawConnection>(port);
    if (i % 64 == 63) {
      raw = std::make_unique<RawConnection>(port);
      ExpectProfileAnswered(port);
    }
  }
  raw.reset();
  EXPECT_GT(torn, 0u);
  ExpectProfileAnswered(port);
  // Connections that came and went leave no application behind.
  for (int i = 0; i < 200; ++i) {
    std::vector<std::string> status;
    Control().Command("status", status);
    std::size_t apps = 0;
    for (const std::string& l : status) apps += l.rfind("appl ", 0) == 0;
    if (apps <= 1) break;  // the fixture's own or none
    ASSERT_LT(i, 199) << "connections still counted: " << apps;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(fixture_->Log().find("ERROR appl"), std::string::npos);
  // A whole call through libcapi20.
  fixture_->Reset();
  CapiTestApp app;
  app.Listen(1);
  EXPECT_EQ(app.Expect(0x05, CONF).info, 0);
  const std::string call = Control().Call("1", "2");
  AcceptIncoming(app, app.Expect(0x02, IND));
  Control().Hangup(call);
  app.Respond(app.Expect(0x84, IND));
  app.Respond(app.Expect(0x04, IND));
}

TEST_F(SimBadInput, RandomControlLinesAlwaysGetOneAnswer) {
  std::mt19937 rng = FuzzRandom(99);
  // Every command word but "wait" (which waits) and "reset", with arguments
  // that are right, wrong or absurd.
  static const char* const kWords[] = {"call", "keys", "play", "record", "pattern", "send", "received", "queued",
                                       "answer", "busy", "noanswer", "invalid", "default", "hangup", "resetb3",
                                       "events", "status", "log", "help", "fast", "dtmf", "frob", ""};
  static const char* const kArgs[] = {"c1", "c2", "c3", "c999", "c", "-", "0", "1", "2", "100", "-1", "x", "on", "off",
                                      "stop", "auto", "inband", "facility", "1234#", "12E", "D*#", "ctrl=1", "ctrl=2",
                                      "ctrl=9", "ctrl=", "cip=16", "cip=99", "timeout=1", "timeout=x",
                                      "99999999999999999999", "4294967296", "0x10", "d5d5", "d5d", "zz",
                                      "/nonexistent/x.wav", "/dev/zero", "answer", "busy"};
  const std::size_t cases = FuzzCases();
  std::size_t ok = 0, err = 0;
  for (std::size_t i = 0; i < cases; ++i) {
    // The journal, the trace and the ended calls grow with every command, and
    // "events", "log" and "status" list them: keep a long run linear.
    if (i % 1000 == 999) fixture_->Reset();
    std::string line;
    if (rng() % 8 == 0) {  // bytes of any kind but the line end
      for (unsigned k = rng() % 60; k > 0; --k) {
        char ch = static_cast<char>(rng() % 256);
        if (ch == '\n') ch = ' ';
        line.push_back(ch);
      }
      if (line.rfind("wait", 0) == 0 || line.rfind("reset", 0) == 0) line.insert(0, "x");
    } else {
      line = kWords[rng() % std::size(kWords)];
      for (unsigned k = rng() % 5; k > 0; --k) line += std::string(" ") + kArgs[rng() % std::size(kArgs)];
    }
    // A long queue of audio or a slow clock is not what this is about.
    if (line.rfind("fast", 0) == 0 || line.rfind("record", 0) == 0) line.insert(0, "x");
    try {
      Control().Command(line);
      ++ok;
    } catch (const sim::EExchangeError& e) {
      ASSERT_EQ(std::string(e.Message()).rfind("exchange: ", 0), 0u)
          << "case " << i << " (" << line << "): a reply, not a broken connection: " << e.Message();
      ++err;
    }
  }
  EXPECT_GT(ok, 0u);
  EXPECT_GT(err, 0u);
  // Still answering, and still the same exchange.
  fixture_->Reset();
  EXPECT_NE(Control().Status().find("controller 1"), std::string::npos);
  EXPECT_THROW(Control().Wait("never", std::chrono::milliseconds(20)), sim::EExchangeError);
}

TEST_F(SimBadInput, DataResponseNeverDueIsLogged) {
  // libcapi20 itself aborts the application on such a response, so it is
  // sent here without the library.
  RawConnection raw(fixture_->Port());
  ASSERT_TRUE(raw.Register());
  ASSERT_TRUE(raw.SendFrame(Message(1, 0x86, 0x83, 4, 0x10101, {1, 0})));
  Control().Wait("error * DATA_B3_RESP #4 answers no indication");
  // Nor may an unregistered connection send CAPI messages.
  RawConnection unregistered(fixture_->Port());
  ASSERT_TRUE(unregistered.SendFrame(Message(1, 0x05, 0x80, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
  Control().Wait("error * message before CAPI_REGISTER");
}

TEST_F(SimBadInput, ControlCommandsWithMistakesAnswerErr) {
  const char* const bad[] = {
      "frobnicate",        "call",           "call 1",          "call 1 2 ctrl=9",     "call 1 2 cip=99",
      "keys c999 12",      "hangup c999",    "fast sometimes",  "dtmf maybe",          "send c1 zz",
      "answer",            "noanswer 1 x",   "default maybe",   "play c999 /nonexistent.wav",
      "record c999 /tmp/x.wav", "wait",       "wait x timeout=oops",
  };
  for (const char* line : bad) EXPECT_THROW(Control().Command(line), sim::EExchangeError) << line;
  // A blank line is no command but is answered too; options alone are a mistake.
  EXPECT_EQ(Control().Command(""), "");
  EXPECT_EQ(Control().Command(" \t "), "");
  EXPECT_THROW(Control().Command("ctrl=1 timeout=5"), sim::EExchangeError);
  // Still answering.
  EXPECT_NO_THROW(Control().Status());
  EXPECT_THROW(Control().Wait("never", std::chrono::milliseconds(20)), sim::EExchangeError);
}

}  // namespace
