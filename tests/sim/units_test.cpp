// The exchange's own building blocks: A-law, DTMF tones and detector, WAVE
// files, the test pattern, the control line protocol and the guarded use of
// libcapi20's message codec.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "sim/alaw.h"
#include "sim/capi_message.h"
#include "sim/control_protocol.h"
#include "sim/dtmf_tones.h"
#include "sim/exchange.h"
#include "sim/exchange_fixture.h"
#include "sim/test_pattern.h"
#include "sim/wave_file.h"
#include "tests/support/answer_in_child.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(SimALaw, KnownCodesAndEveryCodeSurvivesARoundTrip) {
  EXPECT_EQ(sim::EncodeALaw(int16_t{0}), 0xD5);
  // A-law has no code for zero: the two smallest codes stand for 8 and -8, so silence comes back
  // as 8.
  EXPECT_EQ(sim::DecodeALaw(0xD5), 8);
  EXPECT_EQ(sim::DecodeALaw(0x55), -8);
  EXPECT_EQ(sim::EncodeALaw(int16_t{32767}), 0xAA);
  EXPECT_EQ(sim::EncodeALaw(int16_t{-32768}), 0x2A);
  // The top step covers 31744 to 32767 and decodes to its middle, 32256, which is why full scale
  // does not come back as 32767.
  EXPECT_EQ(sim::DecodeALaw(0xAA), 32256);
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(sim::EncodeALaw(sim::DecodeALaw(static_cast<uint8_t>(code))), code) << code;
  // Monotonic over the positive range.
  int last = -1;
  for (int v = 0; v < 32768; v += 7) {
    const int decoded = sim::DecodeALaw(sim::EncodeALaw(static_cast<int16_t>(v)));
    // Equal values are allowed because neighbours share a code: the smallest step is 16 wide,
    // while v advances by 7.
    EXPECT_GE(decoded, last);
    // The allowed error grows with the level as the steps do: 16 for small values, 62 at 1000,
    // 2047 near full scale.
    EXPECT_LE(std::abs(decoded - v), std::max(16, v / 16)) << v;
    last = decoded;
  }
}

// Written out bit by bit, independent of the codec's own reversal.
uint8_t LsbFirst(uint8_t g711) {
  uint8_t r = 0;
  // Bit i moves to bit 7 - i: 0xD5 (11010101) becomes 0xAB (10101011).
  for (int i = 0; i < 8; ++i)
    if (g711 & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
  return r;
}

TEST(SimALaw, TheLineCarriesG711LeastSignificantBitFirst) {
  // The line codes are written as literals, so a mistake shared by the encoder and a reversal
  // helper would still show up here.
  struct {
    int16_t sample;
    uint8_t line;
  } known[] = {{0, 0xAB}, {-1, 0xAA}, {32767, 0x55}, {-32768, 0x54}, {1000, 0x5F}};
  for (const auto& k : known) {
    EXPECT_EQ(sim::EncodeLineALaw(k.sample), k.line) << k.sample;
    EXPECT_EQ(sim::EncodeLineALaw(k.sample), LsbFirst(sim::EncodeALaw(k.sample))) << k.sample;
  }
  EXPECT_EQ(sim::kLineALawSilence, 0xAB);
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<uint8_t>(code);
    EXPECT_EQ(sim::ReverseBits(c), LsbFirst(c));
    EXPECT_EQ(sim::DecodeLineALaw(c), sim::DecodeALaw(LsbFirst(c))) << code;
  }
  const std::vector<int16_t> samples = {0, 100, -100, 32767};
  // The sign is the top bit in G.711 and so the lowest bit on the line: 100 and -100 give 0xCB and
  // 0xCA, which differ in that bit alone.
  EXPECT_EQ(sim::EncodeLineALaw(samples), (Bytes{0xAB, 0xCB, 0xCA, 0x55}));
}

TEST(SimDtmf, EveryKeyIsHeardAndNothingElse) {
  const std::string keys = "123A456B789C*0#D";
  Bytes audio(800, sim::kLineALawSilence);
  for (char k : keys) {
    // At 8000 bytes a second, 60 ms of tone and 60 ms of gap make 960 bytes per key. The gap is
    // what separates one key from the next.
    const Bytes t = sim::DtmfKeyALaw(k, 60, 60);
    audio.insert(audio.end(), t.begin(), t.end());
  }
  // The detector keeps its state from one Feed to the next, so the independent cases below start
  // with a Reset.
  sim::DtmfToneDetector d;
  EXPECT_EQ(d.Feed(audio.data(), audio.size()), keys);
  // The same key twice with a gap counts twice; held long it counts once.
  d.Reset();
  // Joined, the two parts are 100 ms of tone, 100 ms of gap and the same again. A detector that
  // compared only key values would report a single 5.
  Bytes twice = sim::DtmfKeyALaw('5', 100, 100), held = sim::DtmfKeyALaw('5', 100, 100);
  twice.insert(twice.end(), held.begin(), held.end());
  EXPECT_EQ(d.Feed(twice.data(), twice.size()), "55");
  d.Reset();
  const Bytes longKey = sim::DtmfKeyALaw('8', 2000, 0);
  EXPECT_EQ(d.Feed(longKey.data(), longKey.size()), "8");
  // Silence, noise and a single tone are no keys.
  d.Reset();
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 rng(1);
  Bytes noise(16000);
  for (auto& b : noise) b = sim::EncodeLineALaw(static_cast<int16_t>(static_cast<int>(rng() % 8000) - 4000));
  Bytes tone(16000);
  // 697 Hz is the row tone shared by 1, 2, 3 and A. Without a column tone it must not count as any
  // of them, even after two seconds.
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = sim::EncodeLineALaw(static_cast<int16_t>(8000 * std::sin(2 * M_PI * 697 * i / 8000.0)));
  EXPECT_EQ(d.Feed(noise.data(), noise.size()), "");
  EXPECT_EQ(d.Feed(tone.data(), tone.size()), "");
  EXPECT_TRUE(sim::DtmfKeyALaw('x').empty());
  EXPECT_FALSE(sim::IsDtmfDigit('E'));
  // Keys read in the wrong bit order are no keys: the order matters.
  d.Reset();
  // The audio is sound but for its bit order: reversing each byte turns line order back into G.711
  // order, which the detector must not take for a key.
  Bytes misread = sim::DtmfKeyALaw('1');
  for (auto& b : misread) b = LsbFirst(b);
  EXPECT_EQ(d.Feed(misread.data(), misread.size()), "");
}

TEST(SimDtmf, ToneLevelsAreTheStandardOnes) {
  // -8 dBm0 and -6 dBm0: together about -3.9 dBm0, i.e. an RMS of 0.4 of full scale sine.
  const Bytes t = sim::DtmfKeyALaw('1', 1000, 0);
  double energy = 0;
  for (uint8_t b : t) energy += std::pow(sim::DecodeLineALaw(b), 2);
  const double rms = std::sqrt(energy / t.size());
  const double fullScaleSineRms = 32767 / std::sqrt(2.0);
  // A full-scale sine in A-law is +3.14 dBm0, so that is added to the level measured relative to
  // such a sine.
  const double dbm0 = 20 * std::log10(rms / fullScaleSineRms) + 3.14;
  // Two tones add by power, not by level: 0.158 + 0.251 = 0.410, which is -3.9 dBm0. The 0.3 dB
  // leaves room for quantisation.
  EXPECT_NEAR(dbm0, 10 * std::log10(std::pow(10, -0.8) + std::pow(10, -0.6)), 0.3);
  EXPECT_EQ(t.size(), 8000u);
  // 40 ms of tone and 60 ms of gap are 100 ms, at 8 bytes per millisecond.
  EXPECT_EQ(sim::DtmfKeyALaw('1', 40, 60).size(), 800u);
}

// Gives each test a scratch directory that is removed afterwards. The process id in its name keeps
// test processes running side by side apart.
class SimWave : public ::testing::Test {
protected:
  std::string Path(const std::string& name) {
    // dir_ is set here, so a test has to call Path before it uses dir_ directly.
    dir_ = std::filesystem::temp_directory_path() / ("tv-wave-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    return (dir_ / name).string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(SimWave, ALawRoundTripAndAValidHeaderWhileWriting) {
  Bytes audio(1001);
  // 7 and 256 share no factor, so i * 7 runs through all 256 byte values before it repeats.
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i * 7);
  const std::string p = Path("a.wav");
  {
    // The block destroys the writer before the finished file is checked; the read inside it needs
    // a header that already matches the first 500 bytes.
    sim::WaveWriter w(p);
    w.Append(audio.data(), 500);
    EXPECT_EQ(sim::ReadWaveAsALaw(p), Bytes(audio.begin(), audio.begin() + 500)) << "readable mid-way";
    w.Append(audio.data() + 500, 501);
  }
  EXPECT_EQ(sim::ReadWaveAsALaw(p), audio);
  EXPECT_EQ(std::filesystem::file_size(p), 44u + 1001u);
  // On disk the codes stand in G.711 order, as other programs read them.
  std::ifstream in(p, std::ios::binary);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a vector.
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), 44u + 1001u);
  for (std::size_t i = 0; i < audio.size(); ++i) ASSERT_EQ(file[44 + i], LsbFirst(audio[i])) << i;
}

TEST_F(SimWave, PcmFilesArriveAsLineOrderALaw) {
  // 8 kHz 16-bit PCM: each sample becomes its A-law code, least significant bit first.
  const std::vector<int16_t> pcm = {0, 1000, -1000, 32767, -32768, 8, -8, 20000};
  const std::string p = Path("pcm.wav");
  {
    std::ofstream f(p, std::ios::binary);
    auto put = [&](uint32_t v, int n) {
      // Writes the low n bytes, lowest first, as RIFF wants them: 8000 in four bytes is 40 1F 00
      // 00.
      for (int i = 0; i < n; ++i) f.put(static_cast<char>(v >> (8 * i)));
    };
    f << "RIFF";
    // The RIFF size leaves out the first 8 bytes of the file: 36 bytes of header plus 2 * 8 of
    // samples make 52.
    put(36 + 2 * pcm.size(), 4);
    f << "WAVEfmt ";
    // The fmt chunk in order: 16 bytes long, PCM, one channel, 8000 samples and 16000 bytes a
    // second, 2 bytes per frame, 16 bits per sample.
    put(16, 4), put(1, 2), put(1, 2), put(8000, 4), put(16000, 4), put(2, 2), put(16, 2);
    f << "data";
    put(2 * pcm.size(), 4);
    for (int16_t v : pcm) put(static_cast<uint16_t>(v), 2);
  }
  const Bytes line = sim::ReadWaveAsALaw(p);
  ASSERT_EQ(line.size(), pcm.size());
  for (std::size_t i = 0; i < pcm.size(); ++i) EXPECT_EQ(line[i], LsbFirst(sim::EncodeALaw(pcm[i]))) << i;
}

TEST_F(SimWave, BadFilesAreRefusedWithAReason) {
  const std::string p = Path("bad.wav");
  // From an empty file to headers cut off at various places; the last one is complete but declares
  // format 3 (floating point) with 32 bits. The explicit lengths are needed because the text
  // contains zero bytes, at which a plain literal would end.
  const std::vector<std::string> contents = {
      "", "RIFF", std::string("RIFF\0\0\0\0WAVE", 12), std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20),
      std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x03\0\x01\0\x40\x1f\0\0\0\0\0\0\x04\0\x20\0data\0\0\0\0", 44),
  };
  for (const auto& c : contents) {
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the read.
    std::ofstream(p, std::ios::binary) << c;
    EXPECT_THROW(sim::ReadWaveAsALaw(p), sim::EWaveError) << c.size();
  }
  EXPECT_THROW(sim::ReadWaveAsALaw(Path("none.wav")), sim::EWaveError);
  // Neither a device that never ends nor a folder is read.
  EXPECT_THROW(sim::ReadWaveAsALaw("/dev/zero"), sim::EWaveError);
  EXPECT_THROW(sim::ReadWaveAsALaw(dir_.string()), sim::EWaveError);
  EXPECT_THROW(sim::WaveWriter("/nonexistent/dir/x.wav"), sim::EWaveError);
}

// A pipe without a writer, which would stall the exchange's only thread,
// and a file beyond 256 MB are refused at once, naming the file and why.
TEST_F(SimWave, APipeOrAnOversizeFileIsRefusedWithoutWaiting) {
  const std::string pipe = Path("pipe.wav");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string big = Path("big.wav");
  // Starting from a valid WAVE file makes the size the reason for refusal, not the header. The
  // limit is 256 << 20 = 268435456 bytes, and the file is one byte longer.
  sim::WriteWaveALaw(big, std::vector<uint8_t>(100, 0x55));
  std::filesystem::resize_file(big, (std::uintmax_t{256} << 20) + 1);  // sparse
  // The texts are Latin-1. The second literal is split after \xDF because a hex escape swallows
  // every hex digit that follows, and the 'e' would be one.
  const std::pair<std::string, std::string> cases[] = {
      {pipe, "Der Pfad bezeichnet eine Pipe, keine gew\xF6hnliche Datei."},
      {big, "Die Datei ist mit 268435457 Bytes gr\xF6\xDF" "er als die erlaubten 268435456 Bytes."},
  };
  for (const auto& [path, reason] : cases) {
    // The read runs in a child process, so one that blocks on the pipe shows up as a missing
    // answer instead of hanging the test.
    const std::optional<std::string> answer = testsupport::AnswerInChild(20, [&] {
      try {
        // A read that wrongly succeeds also yields text, so the comparison below fails and shows
        // how much was read.
        return "read " + std::to_string(sim::ReadWaveAsALaw(path).size());
      } catch (const sim::EWaveError& e) {
        return std::string(e.what());
      }
    });
    ASSERT_TRUE(answer.has_value()) << path << ": the read did not end";
    EXPECT_EQ(*answer, "Datei " + path + " kann nicht gelesen werden. " + reason);
  }
}

TEST(SimTestPattern, RecognisedAfterAnUnalteredRunOnly) {
  sim::PatternSource src(7);
  // One byte short of the needed run, so the first Feed must report nothing. The ten bytes that
  // follow complete it, which works only if the detector carries its run over between calls.
  Bytes stream(sim::PatternDetector::kRunNeeded - 1);
  src.Fill(stream.data(), stream.size());
  sim::PatternDetector d;
  d.Watch(7);
  d.Watch(8);
  EXPECT_TRUE(d.Feed(stream.data(), stream.size()).empty());
  Bytes more(10);
  src.Fill(more.data(), more.size());
  EXPECT_EQ(d.Feed(more.data(), more.size()), std::vector<unsigned>{7});
  EXPECT_TRUE(d.Seen(7));
  EXPECT_FALSE(d.Seen(8));
  // A byte changed every 100 bytes keeps any run short.
  sim::PatternSource other(8);
  Bytes damaged(5000);
  other.Fill(damaged.data(), damaged.size());
  // The longest intact stretch is 99 bytes, so this case relies on kRunNeeded being larger than
  // that. The XOR flips a bit and thus changes each chosen byte whatever its value.
  for (std::size_t i = 50; i < damaged.size(); i += 100) damaged[i] ^= 0x40;
  EXPECT_TRUE(d.Feed(damaged.data(), damaged.size()).empty());
  EXPECT_NE(sim::PatternOf(1), sim::PatternOf(2));
}

TEST(SimControlLine, WordsOptionsAndTheRestOfTheLine) {
  const sim::ControlRequest r = sim::ParseControlLine("call 0301 100 ctrl=2 cip=1 timeout=50");
  EXPECT_EQ(r.words, (std::vector<std::string>{"call", "0301", "100"}));
  EXPECT_EQ(r.controller, 2u);
  EXPECT_EQ(r.cip, 1u);
  EXPECT_EQ(r.timeoutMs, 50u);
  // Blanks around the rest are trimmed but those inside are kept, so a path may contain spaces.
  EXPECT_EQ(sim::ParseControlLine("play c1  /tmp/my file.wav  ").rest, "/tmp/my file.wav");
  EXPECT_THROW(sim::ParseControlLine("wait x timeout=soon"), sim::EExchangeError);
  // A pattern matches the leading words of an event, and "*" stands for one word. Words are
  // compared whole, so c1 does not match c11, and a pattern longer than the event fails.
  struct {
    const char* event;
    std::vector<std::string> pattern;
    bool match;
  } cases[] = {
      {"dtmf c1 5", {"dtmf", "c1", "5"}, true},   {"dtmf c1 5", {"dtmf", "*", "5"}, true},
      {"dtmf c1 5", {"dtmf"}, true},              {"dtmf c1 5", {"dtmf", "c2"}, false},
      {"dtmf c1 5", {"dtmf", "c1", "5", "x"}, false}, {"dtmf c11 5", {"dtmf", "c1"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(sim::EventMatches(c.event, c.pattern), c.match) << c.event;
}

// Builds a frame as an application sends it: length, application number 1, command, subcommand,
// message number 5, then the address with its low byte first (0x101 gives 01 01 00 00).
Bytes Msg(uint8_t command, uint8_t sub, uint32_t adr, Bytes params) {
  Bytes m{0, 0, 1, 0, command, sub, 5, 0, static_cast<uint8_t>(adr), static_cast<uint8_t>(adr >> 8),
          static_cast<uint8_t>(adr >> 16), static_cast<uint8_t>(adr >> 24)};
  for (uint8_t b : params) m.push_back(b);  // (insert trips a false -Warray-bounds in GCC 12)
  // Only the low length byte is filled in, so a frame has to stay below 256 bytes.
  m[0] = static_cast<uint8_t>(m.size());
  return m;
}

TEST(SimMessageCodec, ShortFormBProtocolAndAdditionalInfoAreReadRight) {
  // CONNECT_RESP: reject, B protocol of six members, connected number, subaddress, LLC, additional info of four.
  const Bytes m = Msg(0x02, 0x83, 0x101, {0, 0, 9, 1, 0, 1, 0, 0, 0, 0, 0, 0, 4, 0x00, 0x80, '1', '2', 0, 0, 4, 0, 0, 0, 0});
  const sim::DecodeResult r = sim::DecodeCapiMessage(m.data(), m.size());
  ASSERT_EQ(r.status, sim::DecodeStatus::Ok) << r.problem;
  EXPECT_TRUE(r.message.bProtocolGiven);
  EXPECT_EQ(r.message.b1, 1);
  EXPECT_EQ(r.message.b2, 1);
  EXPECT_EQ(r.message.b3, 0);
  // This catches a decoder that assumes a B protocol of ten bytes: it would swallow the 04, take
  // the 00 after it as the length and find an empty number.
  EXPECT_EQ(r.message.connectedNumber, (Bytes{0x00, 0x80, '1', '2'}));
  // The long forms as libcapi20 writes them read the same.
  const Bytes full = Msg(0x02, 0x83, 0x101, {0, 0, 10, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 0x00, 0x80, '1', '2', 0, 0, 5, 0, 0, 0, 0, 0});
  const sim::DecodeResult f = sim::DecodeCapiMessage(full.data(), full.size());
  ASSERT_EQ(f.status, sim::DecodeStatus::Ok) << f.problem;
  // Here the B protocol has ten bytes and the additional info five, one empty struct more in each;
  // the number between them must not move.
  EXPECT_EQ(f.message.connectedNumber, r.message.connectedNumber);
}

TEST(SimMessageCodec, MalformedMessagesAreClassified) {
  struct Case {
    Bytes frame;
    sim::DecodeStatus status;
  };
  Bytes lengthLies = Msg(0x05, 0x80, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The frame has 12 + 14 = 26 bytes but claims 40.
  lengthLies[0] = 40;
  Bytes trailing = Msg(0x04, 0x83, 0x101, {});
  // The opposite case: 13 bytes arrive where the length says 12. The status is the same, as the
  // frame and its length field have to agree.
  trailing.push_back(0);
  // Declares 5 bytes of data, but the frame ends after the flags.
  Bytes dataShort = Msg(0x86, 0x80, 0x10101, {0, 0, 0, 0, 5, 0, 1, 0, 0, 0});
  // The LISTEN_REQ cases (05 80) need three 32-bit masks and two structs, 14 bytes when the
  // structs are empty. Four bytes end inside the masks, and FF FF FF claims a struct of 65535
  // bytes that is not there.
  const Case cases[] = {
      {{1, 2, 3}, sim::DecodeStatus::TooShort},
      {lengthLies, sim::DecodeStatus::TooShort},
      {trailing, sim::DecodeStatus::TooShort},
      {Msg(0x99, 0x80, 1, {}), sim::DecodeStatus::UnknownCommand},
      {Msg(0x05, 0x81, 1, {0, 0}), sim::DecodeStatus::UnknownCommand},
      {Msg(0x05, 0x80, 1, {0, 0, 0, 0}), sim::DecodeStatus::BadParameters},
      {Msg(0x05, 0x80, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}), sim::DecodeStatus::BadParameters},
      {dataShort, sim::DecodeStatus::BadParameters},
      {Msg(0x05, 0x80, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), sim::DecodeStatus::Ok},
  };
  for (const Case& c : cases) {
    const sim::DecodeResult r = sim::DecodeCapiMessage(c.frame.data(), c.frame.size());
    EXPECT_EQ(r.status, c.status) << r.problem << " / " << r.message.trace;
  }
}

TEST(SimMessageCodec, EncodedIndicationsCarryTheirParameters) {
  sim::OutMessage o;
  o.command = 0x86;
  o.subcommand = 0x82;
  o.msgNum = 9;
  o.adr = 0x10101;
  o.dataHandle = 4;
  o.data = {1, 2, 3};
  std::string trace;
  const Bytes wire = sim::EncodeCapiMessage(o, 3, &trace);
  // 12 bytes of header, 4 of 32-bit pointer, 2 each for length, handle and flags and 8 of 64-bit
  // pointer make 30. Length and handle therefore start at bytes 16 and 18.
  ASSERT_EQ(wire.size(), 30u + 3u) << "the 64-bit DATA_B3_IND, then the data";
  EXPECT_EQ(wire[16], 3);
  EXPECT_EQ(wire[18], 4);
  EXPECT_EQ(Bytes(wire.end() - 3, wire.end()), (Bytes{1, 2, 3}));
  // rfind with position 0 can match at the start only, so this checks a prefix.
  EXPECT_EQ(trace.rfind("DATA_B3_IND", 0), 0u) << trace;
  EXPECT_EQ(trace.find('\n'), std::string::npos);
}

}  // namespace

namespace {

// "reset" keeps the clock the exchange was started with.
TEST(SimControl, ResetKeepsTheConfiguredClock) {
  const auto dir = std::filesystem::temp_directory_path() / ("tv-sim-clock-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  sim::ExchangeOptions options;
  options.port = 0;
  options.controlPath = (dir / "control.sock").string();
  options.speed = 3;
  {
    sim::Exchange exchange(options);
    exchange.Start();
    sim::ControlClient control(options.controlPath);
    EXPECT_NE(control.Status().find("clock 3x real time"), std::string::npos) << control.Status();
    control.SetSpeed(0);
    // Shows that the speed really changed; otherwise the last check would pass even if Reset did
    // nothing.
    EXPECT_NE(control.Status().find("clock unlimited"), std::string::npos);
    control.Reset();
    EXPECT_NE(control.Status().find("clock 3x real time"), std::string::npos) << control.Status();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
