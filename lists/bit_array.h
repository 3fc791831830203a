#pragma once
// Growable byte arrays and their use as bit arrays: bit N is bit N mod 8
// (least significant first) of byte N div 8.

#include <cstdint>
#include <vector>

using TDynamicByteArray = std::vector<std::uint8_t>;

// bits := (count - 1) div 8 + 1 zero bytes (one byte for count 0).
void InitBitArray(int count, TDynamicByteArray& bits);
// high is the last valid byte index. An index beyond it (or beyond the
// array, or negative) reads as an unset bit.
bool GetBit(const TDynamicByteArray& bits, int high, int index);
// Does nothing for an index beyond high (or the array, or negative).
void SetBit(TDynamicByteArray& bits, int high, int index, bool value);
// dest[i] |= src[i] for every byte index both arrays have.
void OrBitArray(TDynamicByteArray& dest, const TDynamicByteArray& src);
