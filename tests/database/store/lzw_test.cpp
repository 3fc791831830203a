#include "database/store/lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "database/store/byte_order.h"

using database::GetU16;
using database::PutU16;

namespace {

std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& plain, std::int32_t& result) {
  std::vector<std::uint8_t> block(plain.size());
  result = LzwCompress(block.data(), plain.data(), static_cast<std::int32_t>(plain.size()));
  if (result < 0) return {};
  block.resize(static_cast<std::size_t>(result));
  return block;
}

std::vector<std::uint8_t> Expand(const std::vector<std::uint8_t>& block, std::size_t plainSize, int& code) {
  std::vector<std::uint8_t> out(plainSize);
  code = LzwExpand(out.data(), out.size(), block.data(), block.size());
  return out;
}

std::vector<std::uint8_t> Make(const std::string& kind, std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> v(size, 0);
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < size; ++i) {
    if (kind == "zero") v[i] = 0;
    else if (kind == "abab") v[i] = static_cast<std::uint8_t>('a' + i % 2);
    else if (kind == "text") v[i] = static_cast<std::uint8_t>("the quick brown fox jumps "[rng() % 26]);
    else if (kind == "runs") v[i] = static_cast<std::uint8_t>((i / 37) & 0xFF);
    else if (kind == "fourletters") v[i] = static_cast<std::uint8_t>('a' + rng() % 4);
  }
  return v;
}

struct RoundTripCase {
  const char* kind;
  std::size_t size;
};

class LzwRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LzwRoundTrip, ExpandsToTheInput) {
  const auto plain = Make(GetParam().kind, GetParam().size, 42);
  std::int32_t result = 0;
  const auto block = Compress(plain, result);
  ASSERT_GT(result, 0);
  EXPECT_EQ(result % 2, 0);
  EXPECT_LE(result, static_cast<std::int32_t>(plain.size()) - 512);
  EXPECT_EQ(GetU16(block.data() + 2), plain.size() & 0xFFFF);
  EXPECT_EQ((GetU16(block.data()) + 1) & ~1, result);
  int code = -1;
  EXPECT_EQ(Expand(block, plain.size(), code), plain);
  EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LzwRoundTrip,
                         ::testing::Values(RoundTripCase{"zero", 8192}, RoundTripCase{"zero", 65535},
                                           RoundTripCase{"abab", 8192}, RoundTripCase{"text", 8192},
                                           RoundTripCase{"runs", 8192}, RoundTripCase{"fourletters", 8192},
                                           // Long enough to fill and freeze the dictionary.
                                           RoundTripCase{"fourletters", 65535}, RoundTripCase{"text", 40000},
                                           RoundTripCase{"zero", 600}));

namespace {

// The block a plain LZW encoder gives, written from the format alone: the
// longest known string is emitted each time (9-bit codes, 10 bits from code
// 512 on, 11 from 1024 on, no code above 2046), codes packed high bits
// first into 16-bit words stored as the store stores them, the block giving up when it would not save 512
// bytes. Its dictionary is an ordered map, nothing like the codec's.
std::vector<std::uint8_t> ReferenceBlock(const std::vector<std::uint8_t>& plain) {
  const int count = static_cast<int>(plain.size());
  std::vector<std::uint8_t> out(4, 0);
  std::map<std::pair<std::uint32_t, std::uint8_t>, std::uint32_t> dict;
  std::uint32_t acc = 0, next = 256;
  int bits = 0, width = 9;
  bool overflow = false;
  const auto word = [&](std::uint16_t w) {
    if (static_cast<int>(out.size()) >= count - 512) overflow = true;
    out.resize(out.size() + 2);
    PutU16(out.data() + out.size() - 2, w);
  };
  const auto emit = [&](std::uint32_t code) {
    acc = (acc << width) | code;
    bits += width;
    while (bits >= 16) {
      bits -= 16;
      word(static_cast<std::uint16_t>(acc >> bits));
    }
  };
  std::uint32_t s = plain[0];
  for (int i = 1; i < count; ++i) {
    const auto it = dict.find({s, plain[static_cast<std::size_t>(i)]});
    if (it != dict.end()) {
      s = it->second;
      continue;
    }
    emit(s);
    if (next <= 2046) {
      dict[{s, plain[static_cast<std::size_t>(i)]}] = next++;
      if (next == 513 || next == 1025) ++width;
    }
    s = plain[static_cast<std::size_t>(i)];
  }
  emit(s);
  std::size_t length = out.size();
  if (bits > 0) {
    if (static_cast<int>(out.size()) > count - 512) overflow = true;
    word(static_cast<std::uint16_t>(acc << (16 - bits)));
    length += bits > 8 ? 2 : 1;
  }
  if (overflow) return {};
  out.resize((length + 1) & ~std::size_t{1});
  PutU16(out.data(), static_cast<std::uint16_t>(length));
  PutU16(out.data() + 2, static_cast<std::uint16_t>(count));
  return out;
}

}  // namespace

// Stored pages keep their bytes: the codec emits exactly the codes a plain
// encoder does, for pages whose dictionaries fill up and for ones that
// give up.
TEST(Lzw, BlocksAreThoseOfAPlainEncoder) {
  std::mt19937 rng(512);
  int packed = 0;
  for (int i = 0; i < 60; ++i) {
    std::vector<std::uint8_t> page(8192);
    const unsigned alphabet = 1u + static_cast<unsigned>(i * 5);
    for (std::size_t j = 0; j < page.size(); ++j)
      page[j] = static_cast<std::uint8_t>(i % 3 == 0 ? (j / (1 + i)) % alphabet : rng() % alphabet);
    std::int32_t result = 0;
    const std::vector<std::uint8_t> block = Compress(page, result);
    const std::vector<std::uint8_t> reference = ReferenceBlock(page);
    EXPECT_EQ(block, reference) << "page " << i;
    if (!reference.empty()) ++packed;
  }
  EXPECT_GT(packed, 20);
  EXPECT_LT(packed, 60);
}

TEST(Lzw, ZeroPageCompressesWellBelow512Bytes) {
  std::int32_t size = 0;
  Compress(std::vector<std::uint8_t>(8192, 0), size);
  EXPECT_GT(size, 4);
  EXPECT_LT(size, 512);
}

TEST(Lzw, RandomPageGivesUpWithoutOverrun) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> page(8192);
  for (auto& b : page) b = static_cast<std::uint8_t>(rng());
  // Dest has exactly Count bytes, followed by a guard.
  std::vector<std::uint8_t> block(8192 + 64, 0xCC);
  EXPECT_LT(LzwCompress(block.data(), page.data(), 8192), 0);
  EXPECT_EQ(GetU16(block.data()), 0xFFFF);
  for (std::size_t i = 8192; i < block.size(); ++i) ASSERT_EQ(block[i], 0xCC);
}

// The write path skips compression when LzwMightCompress says no; that must
// only happen for data that LzwCompress gives up on, so the stored bytes are
// the same as when every page is tried.
TEST(Lzw, MightCompressSaysNoOnlyWhenCompressionGivesUp) {
  std::mt19937 rng(11);
  int skipped = 0, tried = 0, randomSkipped = 0, randomPages = 0;
  for (int round = 0; round < 400; ++round) {
    const std::size_t size = round % 10 == 0 ? 512 + rng() % 2000 : 8192;
    std::vector<std::uint8_t> page(size);
    const int kind = round % 8;
    const unsigned alphabet = 2u << (rng() % 8);                    // 2..256 symbols
    const std::size_t period = 16u << (rng() % 9);                  // 16..4096 bytes
    const std::size_t split = rng() % size;
    for (std::size_t i = 0; i < size; ++i) {
      switch (kind) {
        case 0:  // random bytes
          page[i] = static_cast<std::uint8_t>(rng());
          break;
        case 1:  // random bytes of a smaller alphabet
          page[i] = static_cast<std::uint8_t>(rng() % alphabet);
          break;
        case 2:  // a random block repeated: every byte value, yet compressible
          page[i] = i < period ? static_cast<std::uint8_t>(rng()) : page[i - period];
          break;
        case 3:  // random, then zeros
          page[i] = i < split ? static_cast<std::uint8_t>(rng()) : 0;
          break;
        case 4:  // zeros, then random
          page[i] = i < split ? 0 : static_cast<std::uint8_t>(rng());
          break;
        case 5:  // text
          page[i] = static_cast<std::uint8_t>("Mueller Hans,0891234567,2026-11-03 10:15:00,"[rng() % 44]);
          break;
        case 6:  // random with a few long runs
          page[i] = rng() % 64 == 0 ? 0 : static_cast<std::uint8_t>(rng());
          break;
        default:  // every pair once as far as possible, then repeats
          page[i] = static_cast<std::uint8_t>((i * 151 + i / 256) & 0xFF);
          break;
      }
    }
    std::vector<std::uint8_t> block(size);
    const std::int32_t result = LzwCompress(block.data(), page.data(), static_cast<std::int32_t>(size));
    const bool might = LzwMightCompress(page.data(), static_cast<std::int32_t>(size));
    if (!might) {
      ++skipped;
      EXPECT_LT(result, 0) << "round " << round << " kind " << kind;
    } else {
      ++tried;
    }
    if (kind == 0 && size == 8192) {
      ++randomPages;
      if (!might) ++randomSkipped;
    }
  }
  // The test is worth its cost: random pages are recognised, others tried.
  EXPECT_EQ(randomSkipped, randomPages);
  EXPECT_GT(tried, 100);
  EXPECT_GT(skipped, 50);
  std::vector<std::uint8_t> zeros(8192, 0);
  EXPECT_TRUE(LzwMightCompress(zeros.data(), 8192));
  EXPECT_FALSE(LzwMightCompress(zeros.data(), 512));  // too short to save 512 bytes
  EXPECT_FALSE(LzwMightCompress(zeros.data(), 0));
}

TEST(Lzw, TooShortToSave512BytesGivesUp) {
  std::vector<std::uint8_t> small(500, 0);
  std::vector<std::uint8_t> block(500);
  EXPECT_LT(LzwCompress(block.data(), small.data(), 500), 0);
}

TEST(Lzw, OddLengthBlocksUseOnlyTheHighByteOfTheLastWord) {
  int odd = 0;
  for (std::size_t size = 600; size < 3000; size += 7) {
    const auto plain = Make(size % 2 ? "runs" : "abab", size, static_cast<unsigned>(size));
    std::int32_t result = 0;
    auto block = Compress(plain, result);
    if (result < 0) continue;
    const std::uint16_t length = GetU16(block.data());
    if (length % 2 == 0) continue;
    ++odd;
    // The low byte of the last word lies outside the block's length: junk
    // there must not matter.
    block[length - 1] ^= 0xFF;
    int code = -1;
    ASSERT_EQ(Expand(block, plain.size(), code), plain) << size;
    ASSERT_EQ(code, 0);
  }
  EXPECT_GT(odd, 20);
}

TEST(Lzw, ExpandErrorCodes) {
  const auto plain = Make("text", 8192, 3);
  std::int32_t result = 0;
  const auto block = Compress(plain, result);
  ASSERT_GT(result, 0);
  int code = -1;
  // 1: codes run out (block claims fewer bytes than it has).
  auto shorter = block;
  PutU16(shorter.data(), static_cast<std::uint16_t>(GetU16(block.data()) - 40));
  Expand(shorter, plain.size(), code);
  EXPECT_EQ(code, 1);
  // 1 also when the block claims more bytes than the buffer holds.
  auto truncated = block;
  truncated.resize(block.size() - 40);
  Expand(truncated, plain.size(), code);
  EXPECT_EQ(code, 1);
  // 2: a code beyond the next dictionary entry (the first code must be a byte).
  std::vector<std::uint8_t> bad(8, 0);
  PutU16(bad.data(), 6);
  PutU16(bad.data() + 2, 100);
  PutU16(bad.data() + 4, static_cast<std::uint16_t>(300u << 7));  // 9-bit code 300
  Expand(bad, 100, code);
  EXPECT_EQ(code, 2);
  // 3: more output than PlainLength.
  auto longer = block;
  PutU16(longer.data() + 2, 8000);
  std::vector<std::uint8_t> out(8192, 0xEE);
  EXPECT_EQ(LzwExpand(out.data(), out.size(), longer.data(), longer.size()), 3);
  for (std::size_t i = 8000; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
  // 3 when PlainLength exceeds the destination.
  std::vector<std::uint8_t> small(4096);
  EXPECT_EQ(LzwExpand(small.data(), small.size(), block.data(), block.size()), 3);
}

// The codec read word for word: strings kept whole, one code at a time. The
// fuzzed blocks must give the same result code, and on success the same
// bytes, as this plain decoder (which shares no code with LzwExpand).
int ReferenceExpand(std::vector<std::uint8_t>& out, std::size_t destSize, const std::vector<std::uint8_t>& src) {
  out.clear();
  if (src.size() < 4) return 1;
  const std::size_t compressedLength = GetU16(src.data());
  const std::size_t plainLength = GetU16(src.data() + 2);
  if (compressedLength < 4 || ((compressedLength + 1) & ~std::size_t{1}) > src.size()) return 1;
  if (plainLength > destSize) return 3;
  std::vector<std::string> dictionary(2048);
  std::size_t pos = 4;
  std::uint32_t buffer = 0;
  int buffered = 0;
  int width = 9;
  std::uint32_t next = 255;
  std::string previous;
  for (;;) {
    while (buffered < width) {
      if (pos >= compressedLength) return out.size() == plainLength ? 0 : 1;
      const std::uint32_t word = GetU16(src.data() + pos);
      if (pos + 1 >= compressedLength) {
        buffer = (buffer << 8) | (word >> 8);  // half inside the block
        buffered += 8;
      } else {
        buffer = (buffer << 16) | word;
        buffered += 16;
      }
      pos += 2;
    }
    buffered -= width;
    const std::uint32_t code = (buffer >> buffered) & ((1u << width) - 1);
    if (code > next) return 2;
    std::string current;
    if (code < 256) current.assign(1, static_cast<char>(code));
    else if (code == next) current = previous + previous[0];
    else current = dictionary[code];
    if (out.size() + current.size() > plainLength) return 3;
    out.insert(out.end(), current.begin(), current.end());
    if (next <= 2046) {
      if (next >= 256) dictionary[next] = previous + current[0];
      ++next;
      if (next == 512 || next == 1024) ++width;
    }
    previous = current;
  }
}

// Random, truncated, bit-flipped and intact blocks, with lengths that mostly
// pass the header checks so that the codes themselves are decoded: the
// result matches the plain decoder and nothing is read or written outside
// the exactly sized buffers. The lzw tests also run in an AddressSanitizer
// build of their own (test_database_lzw_asan), which turns any overrun into
// a failure; TELVANTO_LZW_FUZZ=<count> runs more cases.
TEST(Lzw, FuzzedExpandStaysInsideItsBuffers) {
  const char* env = std::getenv("TELVANTO_LZW_FUZZ");
  const int cases = env ? std::max(1, std::atoi(env)) : 4000;
  std::mt19937 rng(1234);
  // Blocks of several sizes and kinds, the frozen dictionary included.
  std::vector<std::vector<std::uint8_t>> valid;
  for (const auto& [kind, size] : {std::pair{"text", 8192}, std::pair{"fourletters", 30000},
                                   std::pair{"runs", 3000}, std::pair{"abab", 1500}}) {
    std::int32_t result = 0;
    valid.push_back(Compress(Make(kind, static_cast<std::size_t>(size), 9), result));
    ASSERT_GT(result, 0) << kind;
  }
  int results[4] = {0, 0, 0, 0};
  for (int n = 0; n < cases; ++n) {
    const auto& base = valid[rng() % valid.size()];
    std::vector<std::uint8_t> src;
    switch (n % 4) {
      case 0:
        src.resize(4 + rng() % 9000);
        for (auto& b : src) b = static_cast<std::uint8_t>(rng());
        break;
      case 1:
        src.assign(base.begin(), base.begin() + static_cast<long>(4 + rng() % (base.size() - 4)));
        break;
      case 2:
        src = base;
        for (int k = 0, flips = 1 + static_cast<int>(rng() % 4); k < flips; ++k)
          src[4 + rng() % (src.size() - 4)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      default:
        src = base;
        break;
    }
    if (rng() % 4 == 0) PutU16(src.data(), static_cast<std::uint16_t>(4 + rng() % (src.size() - 3)));
    if (rng() % 4 == 0) PutU16(src.data() + 2, static_cast<std::uint16_t>(rng() % 33000));
    // Half of the cases give the whole plain length room, half a random size.
    const std::size_t plain = GetU16(src.data() + 2);
    const std::size_t destSize = rng() % 2 ? std::max<std::size_t>(plain, 1) : 1 + rng() % 33000;
    // Exactly sized heap buffers, so that the sanitizer sees any overrun.
    auto source = std::make_unique<std::uint8_t[]>(src.size());
    std::memcpy(source.get(), src.data(), src.size());
    auto dest = std::make_unique<std::uint8_t[]>(destSize);
    const int code = LzwExpand(dest.get(), destSize, source.get(), src.size());
    std::vector<std::uint8_t> expected;
    const int expectedCode = ReferenceExpand(expected, destSize, src);
    ASSERT_EQ(code, expectedCode) << "case " << n;
    if (code == 0) {
      ASSERT_EQ(0, std::memcmp(dest.get(), expected.data(), expected.size())) << "case " << n;
    }
    ++results[code];
  }
  // Every outcome was reached: the cases get past the header into the codes.
  for (int code = 0; code <= 3; ++code) EXPECT_GT(results[code], 0) << code;
}

}  // namespace
