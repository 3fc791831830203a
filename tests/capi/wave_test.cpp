/*
 * Checks TWave through real files. Some are written by TWave and read back as bytes or by a second
 * TWave; others are put together by hand, so that their layout can be bent before they are opened.
 * The fixture gives each test a temporary folder and the helpers that build little-endian files in
 * a byte vector. Reads and writes return a wr code and hand back their frame or byte count through
 * the last argument.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "capi/wave.h"

namespace fs = std::filesystem;

namespace {

class WaveTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart. Tests within one process
    // share the name, as TearDown removes the folder between them.
    dir_ = fs::temp_directory_path() / ("tv_wave_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  static std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  static void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The top byte is cast before its shift: a byte promotes to signed int, and 0x80 or more shifted
  // by 24 would reach the sign bit.
  static std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
  }
  static void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  static void Put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  static void Tag(std::vector<std::uint8_t>& b, const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
  }

  // A mono 16-bit file with extra chunks between the format and the data.
  static std::vector<std::uint8_t> FileWithChunks(const std::vector<std::int16_t>& samples,
                                                  const std::vector<std::pair<const char*, std::uint32_t>>& chunks) {
    // Without extra chunks the format size is at 16, its body at 20, the data tag at 36, the data
    // size at 40 and the samples at 44. Tests patch bytes by these offsets, so they move with any
    // change here. The RIFF size stays 0, and the reader must accept that.
    std::vector<std::uint8_t> b;
    Tag(b, "RIFF");
    Put32(b, 0);
    Tag(b, "WAVE");
    Tag(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, 1);
    Put32(b, 8000);
    Put32(b, 16000);
    Put16(b, 2);
    Put16(b, 16);
    for (auto& [tag, size] : chunks) {
      Tag(b, tag);
      Put32(b, size);
      b.insert(b.end(), size, 0x5A);
    }
    Tag(b, "data");
    Put32(b, static_cast<std::uint32_t>(samples.size() * 2));
    for (auto s : samples) Put16(b, static_cast<std::uint16_t>(s));
    return b;
  }

  fs::path dir_;
};

std::vector<std::int16_t> Ramp(int n) {
  std::vector<std::int16_t> v;
  // Fits 16 bits up to n = 160, where the last value is 159 * 300 - 15000 = 32700.
  for (int i = 0; i < n; ++i) v.push_back(static_cast<std::int16_t>(i * 300 - 15000));
  return v;
}

}  // namespace

TEST_F(WaveTest, WrittenFileHasTheHeaderSizesAfterClose) {
  const auto samples = Ramp(100);
  TWave w;
  w.SetFormat(1, 8000, true);
  ASSERT_EQ(w.OpenForWrite(Path("a.wav")), wrOk);
  int bytes = -1;
  ASSERT_EQ(w.WriteSamples(samples.data(), 100, bytes), wrOk);
  EXPECT_EQ(bytes, 200);
  ASSERT_EQ(w.Close(), wrOk);
  EXPECT_FALSE(w.IsOpen());
  EXPECT_TRUE(w.FileName().empty());

  const auto b = ReadFile(Path("a.wav"));
  // 44 header bytes and 100 samples of 2 bytes make 244. The RIFF size leaves out its own tag and
  // size field, hence 236; the data size counts the samples alone.
  ASSERT_EQ(b.size(), 244u);
  EXPECT_EQ(std::memcmp(&b[0], "RIFF", 4), 0);
  EXPECT_EQ(U32(b, 4), 236u);
  EXPECT_EQ(std::memcmp(&b[8], "WAVEfmt ", 8), 0);
  EXPECT_EQ(U32(b, 16), 16u);
  EXPECT_EQ(b[20] | b[21] << 8, 1);      // PCM
  EXPECT_EQ(b[22] | b[23] << 8, 1);      // channels
  EXPECT_EQ(U32(b, 24), 8000u);
  EXPECT_EQ(U32(b, 28), 16000u);         // byte rate
  EXPECT_EQ(b[32] | b[33] << 8, 2);      // block align
  EXPECT_EQ(b[34] | b[35] << 8, 16);
  EXPECT_EQ(std::memcmp(&b[36], "data", 4), 0);
  EXPECT_EQ(U32(b, 40), 200u);
  EXPECT_EQ(std::memcmp(&b[44], samples.data(), 200), 0);
}

TEST_F(WaveTest, FormatsRoundTrip) {
  struct Case {
    int channels, rate;
    bool bits16;
    int frameBytes;
  } cases[] = {{1, 8000, true, 2}, {2, 44100, true, 4}, {1, 8000, false, 1}, {2, 22050, false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels * 100 + c.frameBytes);
    // WriteSamples counts frames, not bytes: 37 frames of 16-bit stereo are 37 * 4 = 148 bytes,
    // those of 8-bit mono an odd 37.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(37 * c.frameBytes));
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    TWave w;
    w.SetFormat(c.channels, c.rate, c.bits16);
    ASSERT_EQ(w.OpenForWrite(Path("f.wav")), wrOk);
    int bytes = 0;
    ASSERT_EQ(w.WriteSamples(data.data(), 37, bytes), wrOk);
    ASSERT_EQ(w.Close(), wrOk);

    TWave r;
    ASSERT_EQ(r.OpenForRead(Path("f.wav")), wrOk);
    EXPECT_EQ(r.Channels(), c.channels);
    EXPECT_EQ(r.SampleRate(), c.rate);
    EXPECT_EQ(r.BitsPerSample(), c.bits16 ? 16 : 8);
    EXPECT_EQ(r.SampleCount(), 37u);
    std::vector<std::uint8_t> back(data.size());
    int frames = 0;
    // Asks for 100 frames with room for 37, so the read has to stop where the data ends.
    ASSERT_EQ(r.ReadSamples(back.data(), 100, frames), wrOk);
    EXPECT_EQ(frames, 37);
    EXPECT_EQ(back, data);
    EXPECT_EQ(r.ReadSamples(back.data(), 100, frames), wrOk);
    EXPECT_EQ(frames, 0) << "nothing is left";
  }
}

TEST_F(WaveTest, ChunksBeforeDataAreSkipped) {
  const auto samples = Ramp(50);
  // Each chunk costs an 8-byte header and its body, so the data tag moves from 36 to 36 + 34 + 12
  // = 82.
  WriteFile(Path("list.wav"), FileWithChunks(samples, {{"LIST", 26}, {"fact", 4}}));
  TWave r;
  ASSERT_EQ(r.OpenForRead(Path("list.wav")), wrOk);
  EXPECT_EQ(r.DataSize(), 100u);
  std::vector<std::int16_t> back(50);
  int frames = 0;
  ASSERT_EQ(r.ReadSamples(back.data(), 50, frames), wrOk);
  EXPECT_EQ(frames, 50);
  EXPECT_EQ(back, samples);
}

TEST_F(WaveTest, ExtendedFormatChunkIsSkippedByItsSize) {
  // fmt chunk of 18 bytes (cbSize), as some tools write it.
  auto b = FileWithChunks(Ramp(4), {});
  // The two extra bytes go in at 36, right behind the 16-byte body. A reader that always skipped
  // 16 would look for the next tag two bytes too early.
  b[16] = 18;
  b.insert(b.begin() + 36, {0, 0});
  WriteFile(Path("fmt18.wav"), b);
  TWave r;
  ASSERT_EQ(r.OpenForRead(Path("fmt18.wav")), wrOk);
  EXPECT_EQ(r.SampleCount(), 4u);
}

TEST_F(WaveTest, ShortReadsOfFiveAndSevenFramesAreNotErrors) {
  for (int n : {5, 7}) {
    const auto samples = Ramp(n);
    WriteFile(Path("short.wav"), FileWithChunks(samples, {}));
    TWave r;
    ASSERT_EQ(r.OpenForRead(Path("short.wav")), wrOk);
    std::vector<std::int16_t> back(64);
    int frames = -1;
    EXPECT_EQ(r.ReadSamples(back.data(), 64, frames), wrOk);
    EXPECT_EQ(frames, n);
    back.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(back, samples);
  }
}

TEST_F(WaveTest, TwoFramesWrittenAreFourBytesNotAnError) {
  TWave w;
  w.SetFormat(1, 8000, true);
  ASSERT_EQ(w.OpenForWrite(Path("two.wav")), wrOk);
  const std::int16_t s[2] = {1, 2};
  int bytes = 0;
  EXPECT_EQ(w.WriteSamples(s, 2, bytes), wrOk);
  EXPECT_EQ(bytes, 4);
  EXPECT_EQ(w.Close(), wrOk);
}

TEST_F(WaveTest, ErrorCodes) {
  std::int16_t buf[16] = {};
  int n = 0;
  TWave w;
  EXPECT_EQ(w.WriteSamples(buf, 1, n), wrNotOpen);
  EXPECT_EQ(w.ReadSamples(buf, 1, n), wrNotOpen);
  EXPECT_EQ(w.Close(), wrOk) << "nothing open";
  EXPECT_EQ(w.OpenForRead(Path("missing.wav")), wrOpenReadError);
  w.Close();
  EXPECT_EQ(w.OpenForWrite(Path("no/such/folder/x.wav")), wrCreateError);

  // 60 bytes are enough for a header, so the missing tag decides. The six bytes of tiny.wav begin
  // with the right tag but end too soon: a read error.
  WriteFile(Path("junk.wav"), std::vector<std::uint8_t>(60, 'x'));
  EXPECT_EQ(w.OpenForRead(Path("junk.wav")), wrNoRiff);
  w.Close();
  WriteFile(Path("tiny.wav"), {'R', 'I', 'F', 'F', 0, 0});
  EXPECT_EQ(w.OpenForRead(Path("tiny.wav")), wrReadError);
  w.Close();

  WriteFile(Path("ok.wav"), FileWithChunks(Ramp(3), {}));
  ASSERT_EQ(w.OpenForRead(Path("ok.wav")), wrOk);
  EXPECT_EQ(w.WriteSamples(buf, 1, n), wrNotWriting);
  w.Close();

  // A chunk whose size would run the search past any sane position.
  auto bad = FileWithChunks(Ramp(3), {{"JUNK", 0}});
  // The size becomes 0xFFFFFFF8. In 32-bit arithmetic 36 + 8 + 0xFFFFFFF8 wraps round to 36, the
  // same chunk again, and a search without a limit would never end.
  bad[40] = 0xF8;
  bad[41] = bad[42] = bad[43] = 0xFF;
  WriteFile(Path("loop.wav"), bad);
  EXPECT_EQ(w.OpenForRead(Path("loop.wav")), wrReadError);
  w.Close();
}

TEST_F(WaveTest, FileWithoutDataChunkHasNoSamples) {
  auto b = FileWithChunks({}, {{"LIST", 4}});
  // The file now ends right behind the LIST body, at byte 48. Opening it still succeeds, with
  // nothing to read.
  b.resize(b.size() - 8);  // drop the data chunk header
  WriteFile(Path("nodata.wav"), b);
  TWave r;
  ASSERT_EQ(r.OpenForRead(Path("nodata.wav")), wrOk);
  EXPECT_EQ(r.SampleCount(), 0u);
  std::int16_t buf[4];
  int frames = -1;
  EXPECT_EQ(r.ReadSamples(buf, 4, frames), wrOk);
  EXPECT_EQ(frames, 0);
}

TEST_F(WaveTest, ReadingFromAFileOpenedForWritingReadsNothing) {
  TWave w;
  w.SetFormat(1, 8000, true);
  ASSERT_EQ(w.OpenForWrite(Path("w.wav")), wrOk);
  int bytes = 0;
  const auto s = Ramp(10);
  ASSERT_EQ(w.WriteSamples(s.data(), 10, bytes), wrOk);
  std::int16_t buf[10];
  int frames = -1;
  w.ReadSamples(buf, 10, frames);
  EXPECT_EQ(frames, 0);
  w.SetFormat(2, 44100, false);  // ignored while open
  EXPECT_EQ(w.Channels(), 1);
  ASSERT_EQ(w.Close(), wrOk);
  // 44 + 10 * 2: neither the attempt to read nor the ignored format changes what ends up in the
  // file.
  EXPECT_EQ(fs::file_size(Path("w.wav")), 64u);
}
