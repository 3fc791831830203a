/*
 * Checks bit arrays packed into bytes: their sizing, single-bit access with bounds, and the
 * merging of two arrays of different lengths.
 */
#include "lists/bit_array.h"

#include <gtest/gtest.h>

namespace {

TEST(BitArray, InitGetSetOr) {
  TDynamicByteArray bits;
  struct Case {
    int count;
    // The count is rounded up to whole bytes, with at least one byte even for 0 bits.
    std::size_t bytes;
  } sizes[] = {{0, 1}, {1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
  for (const auto& c : sizes) {
    InitBitArray(c.count, bits);
    EXPECT_EQ(bits.size(), c.bytes) << c.count;
  }
  InitBitArray(20, bits);  // 3 bytes
  const int high = static_cast<int>(bits.size()) - 1;
  // Bit 0 is the lowest bit of byte 0, so bit 9 gives 0x02 in byte 1 and bit 23 gives 0x80 in byte
  // 2.
  SetBit(bits, high, 0, true);
  SetBit(bits, high, 9, true);
  SetBit(bits, high, 23, true);
  SetBit(bits, high, 24, true);  // beyond: ignored
  SetBit(bits, high, -1, true);  // negative: ignored
  EXPECT_EQ(bits, (TDynamicByteArray{0x01, 0x02, 0x80}));
  EXPECT_TRUE(GetBit(bits, high, 9));
  EXPECT_FALSE(GetBit(bits, high, 10));
  EXPECT_FALSE(GetBit(bits, high, 24));
  EXPECT_FALSE(GetBit(bits, high, -5));
  EXPECT_FALSE(GetBit(bits, 0, 9));       // high limits the valid bytes
  EXPECT_FALSE(GetBit(bits, 100, 100));   // a high past the array does not read past it
  SetBit(bits, high, 9, false);
  EXPECT_EQ(bits[1], 0);

  TDynamicByteArray dest{0x01, 0x10};
  // The destination keeps its length: the extra 0xFF is dropped here, and a shorter source leaves
  // the remaining bytes alone.
  OrBitArray(dest, TDynamicByteArray{0x02, 0x20, 0xFF});
  EXPECT_EQ(dest, (TDynamicByteArray{0x03, 0x30}));
  TDynamicByteArray longer{0x00, 0x00, 0x00};
  OrBitArray(longer, TDynamicByteArray{0x0F});
  EXPECT_EQ(longer, (TDynamicByteArray{0x0F, 0x00, 0x00}));
}

}  // namespace
