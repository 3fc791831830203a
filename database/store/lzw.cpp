#include "database/store/lzw.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "database/store/byte_order.h"

namespace {

constexpr std::uint32_t kMaxCode = 2046;

// Dictionary of the compressor: (prefix code, byte) -> code, open
// addressing. A slot holds the key (prefix << 8 | byte) + 1 above the
// code's 11 bits, so that a probe is one load, and the table is kept at
// most a quarter full, so that most searches end at their first slot; a
// search that misses ends on the free slot the new code then takes.
class CompressDictionary {
public:
  CompressDictionary() { slots_.fill(0); }
  // The code of prefix + byte, or -1 with at set to the slot for it.
  int Find(std::uint32_t prefix, std::uint8_t byte, std::uint32_t& at) const {
    const std::uint32_t key = ((prefix << 8) | byte) + 1;
    for (std::uint32_t h = Hash(key);; h = (h + 1) & kMask) {
      const std::uint32_t slot = slots_[h];
      if ((slot >> kCodeBits) == key) return static_cast<int>(slot & kCodeMask);
      if (slot == 0) {
        at = h;
        return -1;
      }
    }
  }
  void Add(std::uint32_t at, std::uint32_t prefix, std::uint8_t byte, std::uint32_t code) {
    slots_[at] = ((((prefix << 8) | byte) + 1) << kCodeBits) | code;
  }

private:
  static constexpr std::uint32_t kSize = 8192;  // 2047 entries at most
  static constexpr std::uint32_t kMask = kSize - 1;
  static constexpr int kCodeBits = 11;
  static constexpr std::uint32_t kCodeMask = (1u << kCodeBits) - 1;
  static std::uint32_t Hash(std::uint32_t key) { return (key * 2654435761u) >> 19; }
  std::array<std::uint32_t, kSize> slots_;
};

}  // namespace

namespace {

// The fewest bits that `codes` codes take: the first 257 are 9 bits wide,
// the next 512 10 bits, every later one 11 bits.
std::int64_t MinimumCodeBits(std::int64_t codes) {
  const std::int64_t at9 = std::min<std::int64_t>(codes, 257);
  const std::int64_t at10 = std::clamp<std::int64_t>(codes - 257, 0, 512);
  const std::int64_t at11 = std::max<std::int64_t>(codes - 769, 0);
  return at9 * 9 + at10 * 10 + at11 * 11;
}

}  // namespace

bool LzwMightCompress(const std::uint8_t* src, std::int32_t count) {
  if (count < 1 || count > 65535) return false;
  const std::int64_t budgetBits = std::int64_t{8} * (count - 512);
  if (budgetBits <= 0) return false;
  std::int64_t lo = 0, hi = std::int64_t{count} + 1;  // the fewest codes that overflow
  while (lo < hi) {
    const std::int64_t mid = (lo + hi) / 2;
    if (MinimumCodeBits(mid) > budgetBits)
      hi = mid;
    else
      lo = mid + 1;
  }
  // lo: the fewest codes that certainly overflow. Compression can only
  // succeed with fewer codes, that is with more than count - lo repeats.
  if (lo > count) return true;
  const std::int64_t needRepeats = count - lo + 1;
  std::array<std::uint64_t, 1024> seen{};  // one bit per byte pair
  std::int64_t repeats = 0;
  std::int32_t i = 0;
  while (i + 1 < count) {
    // Without a branch per pair; the count is looked at every 256 pairs.
    const std::int32_t end = std::min(count - 1, i + 256);
    for (; i < end; ++i) {
      const std::uint32_t pair = (static_cast<std::uint32_t>(src[i]) << 8) | src[i + 1];
      std::uint64_t& word = seen[pair >> 6];
      repeats += static_cast<std::int64_t>((word >> (pair & 63)) & 1);
      word |= std::uint64_t{1} << (pair & 63);
    }
    if (repeats >= needRepeats) return true;
  }
  return false;
}

std::uint16_t LzwCompressedLength(const std::uint8_t* block) { return database::GetU16(block); }
std::uint16_t LzwPlainLength(const std::uint8_t* block) { return database::GetU16(block + 2); }

std::int32_t LzwCompress(std::uint8_t* dest, const std::uint8_t* src, std::int32_t count) {
  using database::PutU16;
  if (count < 1 || count > 65535) return -1;
  PutU16(dest, static_cast<std::uint16_t>(count));
  PutU16(dest + 2, static_cast<std::uint16_t>(count));
  // Output stops before count - 512 bytes: the block must save 512 bytes.
  const std::int32_t limit = count - 512;
  std::int32_t outPos = 4;
  std::uint32_t acc = 0;
  int bits = 0;
  int width = 9;
  std::uint32_t next = 256;
  std::uint32_t threshold = 513;
  CompressDictionary dict;

  auto giveUp = [&]() {
    PutU16(dest, 0xFFFF);
    return -1;
  };
  auto emit = [&](std::uint32_t code) {
    acc = (acc << width) | code;
    bits += width;
    while (bits >= 16) {
      if (outPos >= limit) return false;
      bits -= 16;
      PutU16(dest + outPos, static_cast<std::uint16_t>(acc >> bits));
      outPos += 2;
    }
    return true;
  };

  std::uint32_t s = src[0];
  for (std::int32_t i = 1; i < count; ++i) {
    const std::uint8_t b = src[i];
    std::uint32_t at = 0;
    const int found = dict.Find(s, b, at);
    if (found >= 0) {
      s = static_cast<std::uint32_t>(found);
      continue;
    }
    if (!emit(s)) return giveUp();
    if (next <= kMaxCode) {
      dict.Add(at, s, b, next);
      ++next;
      if (next == threshold) {
        ++width;
        threshold = (threshold & ~0xFu) * 2 + 1;
      }
    }
    s = b;
  }
  if (!emit(s)) return giveUp();
  std::int32_t length = outPos;
  if (bits > 0) {
    if (outPos > limit) return giveUp();
    PutU16(dest + outPos, static_cast<std::uint16_t>(acc << (16 - bits)));
    length += bits > 8 ? 2 : 1;
  }
  PutU16(dest, static_cast<std::uint16_t>(length));
  return (length + 1) & ~1;
}

int LzwExpand(std::uint8_t* dest, std::size_t destSize, const std::uint8_t* src, std::size_t srcSize) {
  using database::GetU16;
  if (srcSize < 4) return 1;
  const std::size_t compressedLength = GetU16(src);
  const std::size_t plainLength = GetU16(src + 2);
  // The block occupies its length rounded up to even: the final half word
  // is read whole.
  if (compressedLength < 4 || ((compressedLength + 1) & ~std::size_t{1}) > srcSize) return 1;
  if (plainLength > destSize) return 3;

  // Every dictionary string already stands in the output once: entry J is
  // the previous string plus the first byte of the next, which is exactly
  // the output from the previous string's start, one byte longer. So each
  // entry is an (offset, length) into the output and a code is one copy.
  std::array<std::uint32_t, 2048> start;
  std::array<std::uint16_t, 2048> length;

  std::size_t inPos = 4;
  std::size_t out = 0;
  std::uint64_t bitBuffer = 0;
  int bitCount = 0;
  int width = 9;
  std::uint32_t j = 255;  // the first definition is discarded
  std::size_t prevStart = 0;
  std::size_t prevLength = 0;
  // Whole words up to here; an odd length leaves a half word after them.
  const std::size_t wholeEnd = compressedLength & ~std::size_t{1};

  for (;;) {
    if (bitCount < width) {
      // Refill with as many whole words as fit, then the final half word.
      while (bitCount <= 48 && inPos < wholeEnd) {
        bitBuffer = (bitBuffer << 16) | GetU16(src + inPos);
        bitCount += 16;
        inPos += 2;
      }
      if (bitCount < width && inPos < compressedLength) {
        bitBuffer = (bitBuffer << 8) | (GetU16(src + inPos) >> 8);
        bitCount += 8;
        inPos += 2;
      }
      if (bitCount < width) return out == plainLength ? 0 : 1;
    }
    bitCount -= width;
    const std::uint32_t code = static_cast<std::uint32_t>(bitBuffer >> bitCount) & ((1u << width) - 1);
    if (code > j) return 2;

    std::size_t curLength;
    if (code < 256) {
      if (out >= plainLength) return 3;
      dest[out] = static_cast<std::uint8_t>(code);
      curLength = 1;
    } else if (code == j) {
      // Defined by this very step: the previous string plus its own first byte.
      curLength = prevLength + 1;
      if (out + curLength > plainLength) return 3;
      std::memcpy(dest + out, dest + prevStart, prevLength);
      dest[out + prevLength] = dest[prevStart];
    } else {
      curLength = length[code];
      if (out + curLength > plainLength) return 3;
      const std::size_t from = start[code];
      if (curLength <= 16 && out + 16 <= plainLength && from + 16 <= out) {
        // Most strings are short: one fixed-size copy; the bytes past the
        // string are overwritten by the following strings.
        std::memcpy(dest + out, dest + from, 16);
      } else {
        std::memmove(dest + out, dest + from, curLength);
      }
    }

    if (j <= kMaxCode) {
      if (j >= 256) {
        start[j] = static_cast<std::uint32_t>(prevStart);
        length[j] = static_cast<std::uint16_t>(prevLength + 1);
      }
      ++j;
      if (j == 512 || j == 1024) ++width;
    }
    prevStart = out;
    prevLength = curLength;
    out += curLength;
  }
}
