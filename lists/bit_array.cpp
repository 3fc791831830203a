#include "lists/bit_array.h"

#include <algorithm>

namespace {
// The byte of index, or -1 when it lies outside both high and the array.
int ByteOf(const TDynamicByteArray& bits, int high, int index) {
  if (index < 0) return -1;
  const int byte = index / 8;
  const int last = std::min(high, static_cast<int>(bits.size()) - 1);
  return byte > last ? -1 : byte;
}
}  // namespace

void InitBitArray(int count, TDynamicByteArray& bits) {
  const int n = count <= 0 ? 1 : (count - 1) / 8 + 1;
  bits.assign(static_cast<std::size_t>(n), 0);
}

bool GetBit(const TDynamicByteArray& bits, int high, int index) {
  const int byte = ByteOf(bits, high, index);
  if (byte < 0) return false;
  return (bits[static_cast<std::size_t>(byte)] >> (index % 8)) & 1;
}

void SetBit(TDynamicByteArray& bits, int high, int index, bool value) {
  const int byte = ByteOf(bits, high, index);
  if (byte < 0) return;
  const auto mask = static_cast<std::uint8_t>(1u << (index % 8));
  auto& b = bits[static_cast<std::size_t>(byte)];
  b = value ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
}

void OrBitArray(TDynamicByteArray& dest, const TDynamicByteArray& src) {
  const std::size_t n = std::min(dest.size(), src.size());
  for (std::size_t i = 0; i < n; ++i) dest[i] |= src[i];
}
