// Reading prompt files of every format the player meets: each read fills
// a buffer sized from the file's real frame size, wide files are mixed down
// and unplayable formats are refused. Also built with AddressSanitizer
// (test_callserver_prompt_asan), where a write past the read buffer fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "callserver/prompt_player.h"
#include "capi/alaw.h"

namespace {

using namespace callserver;

const std::string& Folder() {
  static const std::string folder = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("tv-prompt-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
  }();
  return folder;
}

// A WAVE file of any header (format tag, channels, bits) holding frames
// made by sample(frame, channel) as raw little-endian bytes of the width.
std::string WriteRawWave(const std::string& name, int tag, int channels, int bits, int frames,
                         const std::function<std::uint32_t(int, int)>& sample) {
  const std::string path = Folder() + "/" + name + ".Wav";
  const int bytes = (bits + 7) / 8;
  std::vector<std::uint8_t> data;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      for (int b = 0; b < bytes; ++b) data.push_back(static_cast<std::uint8_t>(sample(f, c) >> (8 * b)));
  auto u16 = [](std::vector<std::uint8_t>& v, unsigned x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
  };
  auto u32 = [&](std::vector<std::uint8_t>& v, unsigned x) {
    u16(v, x & 0xFFFF);
    u16(v, x >> 16);
  };
  std::vector<std::uint8_t> h;
  for (char ch : std::string("RIFF")) h.push_back(static_cast<std::uint8_t>(ch));
  u32(h, static_cast<unsigned>(36 + data.size()));
  for (char ch : std::string("WAVEfmt ")) h.push_back(static_cast<std::uint8_t>(ch));
  u32(h, 16);
  u16(h, static_cast<unsigned>(tag));
  u16(h, static_cast<unsigned>(channels));
  u32(h, 8000);
  u32(h, static_cast<unsigned>(8000 * channels * bytes));
  u16(h, static_cast<unsigned>(channels * bytes));
  u16(h, static_cast<unsigned>(bits));
  for (char ch : std::string("data")) h.push_back(static_cast<std::uint8_t>(ch));
  u32(h, static_cast<unsigned>(data.size()));
  h.insert(h.end(), data.begin(), data.end());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  std::fwrite(h.data(), 1, h.size(), f);
  std::fclose(f);
  return path;
}

std::int16_t Tone(int frame) { return static_cast<std::int16_t>((frame % 100) * 300 - 15000); }

std::vector<std::uint8_t> Joined(const std::vector<std::vector<std::uint8_t>>& chunks) {
  std::vector<std::uint8_t> all;
  for (const auto& c : chunks) all.insert(all.end(), c.begin(), c.end());
  return all;
}

// Wide frames fill the read buffer channel by channel: a prompt of up to
// eight channels is mixed down to one and plays frame by frame.
TEST(PromptFiles, MultiChannelPromptsAreMixedDownFrameByFrame) {
  const std::string mono = WriteRawWave("mono5000", 1, 1, 16, 5000,
                                        [](int f, int) { return static_cast<std::uint16_t>(Tone(f)); });
  const auto expected = Joined(ReadPromptChunks(mono));
  ASSERT_EQ(expected.size(), 5000u);
  for (int channels : {2, 5, 6, 8}) {
    SCOPED_TRACE(channels);
    const std::string path = WriteRawWave("wide" + std::to_string(channels), 1, channels, 16, 5000,
                                          [](int f, int) { return static_cast<std::uint16_t>(Tone(f)); });
    std::string error = "stale";
    const auto chunks = ReadPromptChunks(path, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 2048u);
    EXPECT_EQ(chunks[2].size(), 904u);
    EXPECT_EQ(Joined(chunks), expected);
  }
  // Opposite channels cancel out.
  const std::string opposite = WriteRawWave("opposite", 1, 2, 16, 100, [](int, int c) {
    return static_cast<std::uint16_t>(c == 0 ? 8000 : -8000);
  });
  const auto silent = Joined(ReadPromptChunks(opposite));
  ASSERT_EQ(silent.size(), 100u);
  for (auto b : silent) EXPECT_EQ(b, LinearToIsdnALaw(std::int16_t{0}));
}

TEST(PromptFiles, EightBitAndALawPromptsPlay) {
  // 8-bit PCM is unsigned around 128.
  const auto eight = Joined(ReadPromptChunks(
      WriteRawWave("pcm8", 1, 1, 8, 300, [](int f, int) { return static_cast<std::uint32_t>(f % 2 ? 192 : 64); })));
  ASSERT_EQ(eight.size(), 300u);
  EXPECT_EQ(eight[0], LinearToIsdnALaw(static_cast<std::int16_t>(-64 * 256)));
  EXPECT_EQ(eight[1], LinearToIsdnALaw(static_cast<std::int16_t>(64 * 256)));
  // A-law in the file's G.711 bit order plays as the same code in line order
  // (through its sample: the encoder maps a few codes of each sign onto a
  // neighbour).
  auto reverse = [](std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) r = static_cast<std::uint8_t>(r | (0x80 >> i));
    return r;
  };
  const auto alaw = Joined(ReadPromptChunks(WriteRawWave("alaw", 6, 2, 8, 256, [&](int f, int) {
    return static_cast<std::uint32_t>(reverse(static_cast<std::uint8_t>(f)));
  })));
  ASSERT_EQ(alaw.size(), 256u);
  for (int f = 0; f < 256; ++f)
    EXPECT_EQ(alaw[static_cast<std::size_t>(f)], LinearToIsdnALaw(IsdnALawToLinear(static_cast<std::uint8_t>(f)))) << f;
}

TEST(PromptFiles, UnplayableFormatsAreRefusedWithTheReason) {
  struct Case {
    const char* name;
    int tag, channels, bits;
  } cases[] = {{"pcm24", 1, 1, 24}, {"float32", 3, 1, 32}, {"nine", 1, 9, 16}, {"many", 1, 200, 16},
               {"nochannel", 1, 0, 16}, {"adpcm", 2, 1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        WriteRawWave(c.name, c.tag, c.channels, c.bits, 4000, [](int f, int) { return static_cast<std::uint32_t>(f); });
    std::string error;
    EXPECT_TRUE(ReadPromptChunks(path, &error).empty());
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
