#include "texttable/scrambler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = TDynamicByteArray;

TEST(Scrambler, Rotations) {
  struct ByteCase {
    std::uint32_t value;
    int count;
    std::uint8_t expected;
  } bytes[] = {{0x01, 1, 0x80}, {0x81, 1, 0xC0}, {0x0F, 4, 0xF0}, {0x12, 8, 0x12}, {0x12, 0, 0x12},
               {0x12, -3, 0x12}, {0x1FF, 1, 0xFF}, {0x01, 9, 0x80}, {0xA5, 3, 0xB4}};
  for (const auto& c : bytes) EXPECT_EQ(RotateByteRight(c.value, c.count), c.expected) << c.value << ">>" << c.count;
  struct DWordCase {
    std::uint32_t value;
    int count;
    std::uint32_t expected;
  } dwords[] = {{1, 1, 0x80000000u}, {0x12345678u, 4, 0x81234567u}, {5, 32, 5}, {5, 0, 5}, {5, -1, 5}, {2, 33, 1}};
  for (const auto& c : dwords) EXPECT_EQ(RotateDWordRight(c.value, c.count), c.expected) << c.value << ">>" << c.count;
}

TEST(Scrambler, StringBytes) {
  EXPECT_EQ(StringToByteArray("ab"), (Bytes{'a', 'b', 0}));
  EXPECT_EQ(StringToByteArray(""), (Bytes{0}));
  EXPECT_EQ(ByteArrayToString(Bytes{'a', 'b', 0}), "ab");
  EXPECT_EQ(ByteArrayToString(Bytes{'a', 'b', 0}, 2), "ab");
  EXPECT_EQ(ByteArrayToString(Bytes{'a', 'b', 'c'}), "");  // no terminating 0
  EXPECT_EQ(ByteArrayToString(Bytes{}), "");
  EXPECT_EQ(ByteArrayToString(Bytes{'a', 0, 'c'}, 1), "a");
  EXPECT_EQ(ByteArrayToString(Bytes{'a', 0}, 5), "");  // high outside the array
}

// Vectors from an independent reference implementation of the scrambler
// (same generator, same draws: G below 8, then S below 2, per byte).
struct Vector {
  const char* key;
  Bytes data;
  std::uint32_t seed;
  Bytes scrambled;
};
const Vector kVectors[] = {
    {"Telvanto", {'1', '2', '3', '4', 0}, 1,
     {0xBA, 0x79, 0x1A, 0x53, 0xAE, 0x4A, 0xA2, 0x93, 0x37, 0x7B, 0x3D, 0x3D, 0x13, 0xFD, 0xA0, 0xFB, 0x7B, 0x07,
      0x07}},
    {"K", {0}, 0, {0x69, 0x2B, 0x0F, 0xDA, 0xDA, 0xD2, 0xCB, 0x4B, 0x3B, 0x56, 0x1A}},
    {"abcXYZ", {0, 255, 16, 1, 128, 0}, 987654321,
     {0x26, 0x93, 0x42, 0x83, 0x48, 0x3E, 0xC1, 0xE2, 0x73, 0x4E, 0xE4, 0xA5, 0xFD, 0x18, 0xBF, 0xCD, 0xCD, 0x50,
      0xC8, 0xB4, 0xBC}},
};

TEST(Scrambler, FixedVectors) {
  for (const auto& v : kVectors) {
    lists::TRandomGenerator rng(v.seed);
    EXPECT_EQ(ScrambleBytes(v.key, v.data, rng), v.scrambled) << v.key;
    Bytes back;
    UnscrambleBytes(v.key, v.scrambled, back);
    EXPECT_EQ(back, v.data) << v.key;
  }
}

TEST(Scrambler, SameValueNeverLooksTheSame) {
  const Bytes value = StringToByteArray("0815");
  const Bytes a = ScrambleBytes("Schluessel", value);
  const Bytes b = ScrambleBytes("Schluessel", value);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 2 * value.size() + 9);
  Bytes da, db;
  UnscrambleBytes("Schluessel", a, da);
  UnscrambleBytes("Schluessel", b, db);
  EXPECT_EQ(da, value);
  EXPECT_EQ(db, value);
}

TEST(Scrambler, RoundTripsEveryByteValue) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  lists::TRandomGenerator rng(4711);
  const std::string keys[] = {"k", "two", std::string("\xFF\x00\x80", 3), "a long key that is longer than the data"};
  for (const std::string& k : keys) {
    for (std::size_t n : {0u, 1u, 2u, 7u, 256u}) {
      const Bytes data(all.begin(), all.begin() + static_cast<long>(n));
      Bytes back;
      UnscrambleBytes(k, ScrambleBytes(k, data, rng), back);
      EXPECT_EQ(back, data) << "key " << k.size() << " n " << n;
    }
  }
}

// Every bit of every carrier byte is covered by the checksum. In the eight
// checksum bytes the value-carrying bits are checked too; the random bits of
// the last byte carry nothing and cannot be checked without changing the
// format.
TEST(Scrambler, FlippedCarrierBitsAreRecognised) {
  lists::TRandomGenerator rng(99);
  for (const auto& text : {std::string("1234"), std::string(""), std::string("Telvanto-PIN 0815")}) {
    const Bytes data = StringToByteArray(text);
    const Bytes good = ScrambleBytes("Key!", data, rng);
    const std::size_t carriers = 2 * data.size() + 1;
    int missed = 0;
    for (std::size_t i = 0; i < carriers; ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        Bytes bad = good;
        bad[i] ^= static_cast<std::uint8_t>(1u << bit);
        Bytes out;
        try {
          UnscrambleBytes("Key!", bad, out);
          ++missed;
        } catch (const texttable::EScramblerError&) {
          EXPECT_TRUE(out.empty());
        }
      }
    }
    EXPECT_EQ(missed, 0) << text;
  }
}

TEST(Scrambler, FlippedChecksumBitsAreMostlyRecognised) {
  lists::TRandomGenerator rng(7);
  int flips = 0, missed = 0;
  for (int round = 0; round < 50; ++round) {
    const Bytes data = StringToByteArray("value" + std::to_string(round));
    const Bytes good = ScrambleBytes("Key!", data, rng);
    for (std::size_t i = good.size() - 8; i < good.size(); ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        Bytes bad = good;
        bad[i] ^= static_cast<std::uint8_t>(1u << bit);
        Bytes out;
        ++flips;
        try {
          UnscrambleBytes("Key!", bad, out);
          ++missed;
        } catch (const texttable::EScramblerError&) {
        }
      }
    }
  }
  // Only the unused random bits of the final byte (3 or 4 of 64 per value)
  // and rare coincidences slip through.
  EXPECT_LT(missed, flips / 10);
}

TEST(Scrambler, AnotherKeyFails) {
  lists::TRandomGenerator rng(123);
  int accepted = 0;
  for (int i = 0; i < 200; ++i) {
    const Bytes s = ScrambleBytes("right key", StringToByteArray("secret " + std::to_string(i)), rng);
    Bytes out;
    try {
      UnscrambleBytes("wrong key", s, out);
      ++accepted;
    } catch (const texttable::EScramblerError&) {
    }
  }
  EXPECT_EQ(accepted, 0);
}

TEST(Scrambler, DamagedLengths) {
  Bytes out{1, 2, 3};
  UnscrambleBytes("k", Bytes{1, 2, 3, 4, 5, 6, 7, 8}, out);  // shorter than 9: no data
  EXPECT_TRUE(out.empty());
  lists::TRandomGenerator rng(5);
  Bytes s = ScrambleBytes("k", Bytes{1, 2}, rng);
  s.pop_back();  // truncated
  EXPECT_THROW(UnscrambleBytes("k", s, out), texttable::EScramblerError);
  s.pop_back();  // truncated to a plausible length
  EXPECT_THROW(UnscrambleBytes("k", s, out), texttable::EScramblerError);
  EXPECT_THROW(ScrambleBytes("", Bytes{1}), texttable::EScramblerError);
  EXPECT_THROW(UnscrambleBytes("", Bytes(11), out), texttable::EScramblerError);
}

const std::string kAlphabet17 = "ABCDEFGHIJKLMNOPQ";

TEST(RadixText, BytesToText) {
  // Positions 0,0 / 0,1 / 0,15.
  EXPECT_EQ(BytesToRadixText(Bytes{0, 17, 255}, kAlphabet17), "AAABAP");
  EXPECT_EQ(BytesToRadixText(Bytes{}, kAlphabet17), "");
  EXPECT_EQ(BytesToRadixText(Bytes{16}, kAlphabet17), "QA");
}

TEST(RadixText, TextToBytes) {
  struct Case {
    const char* text;
    Bytes bytes;
  } cases[] = {
      {"AAABAP", {0, 17, 255}},
      {"AA AB\r\nA P", {0, 17, 255}},  // characters outside the alphabet are ignored
      {"", {}},
      {"B", {}},          // the first character and the only alphabet character
      {" B", {1}},        // a lone alphabet character that is not the first
      {"CAAAB", {2, 0, 17}},  // a lone character at the start is a byte of its own
      {"QA", {16}},
  };
  for (const auto& c : cases) EXPECT_EQ(RadixTextToBytes(c.text, kAlphabet17), c.bytes) << c.text;
}

TEST(RadixText, RoundTripWithALongAlphabet) {
  std::string alphabet;
  for (int c = 33; c < 127; ++c) alphabet += static_cast<char>(c);
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(RadixTextToBytes(BytesToRadixText(all, alphabet), alphabet), all);
  EXPECT_EQ(RadixTextToBytes(BytesToRadixText(all, kAlphabet17), kAlphabet17), all);
}

TEST(RadixText, RefusesUnusableAlphabets) {
  for (const std::string& bad : {std::string("0123456789ABCDEF"), std::string(""), std::string("ABCDEFGHIJKLMNOPA")}) {
    EXPECT_THROW(BytesToRadixText(Bytes{255}, bad), texttable::EScramblerError) << bad;
    EXPECT_THROW(RadixTextToBytes("AB", bad), texttable::EScramblerError) << bad;
  }
  // A pair above 255 is not a byte.
  EXPECT_THROW(RadixTextToBytes("QQ", kAlphabet17), texttable::EScramblerError);
}

TEST(Scrambler, SettingsStoreUse) {
  // What the settings store does with a value: bytes + 0, scrambled, text;
  // and back, accepted only when the last byte is 0.
  std::string alphabet;
  for (int c = 'A'; c <= 'Z'; ++c) alphabet += static_cast<char>(c);
  const std::string key = "Telvanto";
  for (const std::string value : {"", "0815", "Stra\xDF" "e 1, 12345 M\xFCnchen"}) {
    const std::string text = BytesToRadixText(ScrambleBytes(key, StringToByteArray(value)), alphabet);
    Bytes data;
    UnscrambleBytes(key, RadixTextToBytes(text, alphabet), data);
    EXPECT_EQ(ByteArrayToString(data), value);
  }
}

}  // namespace
