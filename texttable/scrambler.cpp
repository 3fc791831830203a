/*
 * Turns bytes into a keyed, randomised form and back, and writes bytes as text over an alphabet.
 * Scrambling spends one output byte on each half-byte, low half first, then adds one filler byte
 * and eight checksum bytes. Every byte after the first is rotated by three random bits carried in
 * the byte before it, so decoding has to run from the front. UnscrambleBytes mirrors Scramble step
 * by step: bit layouts, key positions and the starting rotation of 3 must change in both together.
 */
#include "texttable/scrambler.h"

#include <array>

namespace {

using texttable::EScramblerError;

// The literal is split after \xE4 and \xFC because a hex escape would take the following d or f as
// a further digit.
constexpr const char* kChecksumError = "Verschl\xFCsselter Wert ist besch\xE4" "digt (Pr\xFC" "fsumme)";

inline std::uint8_t RotateByteLeft(std::uint8_t v, int count) {
  count &= 7;
  if (count == 0) return v;
  return static_cast<std::uint8_t>((v << count) | (v >> (8 - count)));
}

inline std::uint8_t KeyAt(std::string_view key, std::size_t i) {
  return static_cast<std::uint8_t>(key[i % key.size()]);
}

void CheckKey(std::string_view key) {
  if (key.empty()) throw EScramblerError("Der Schl\xFCssel ist leer");
}

// draw(k) has to yield 0 to k - 1, since g fills exactly three bits. Drawing g before s fixes the
// output for a given generator state.
template <class Draw>
TDynamicByteArray Scramble(std::string_view key, const TDynamicByteArray& data, Draw draw) {
  CheckKey(key);
  const std::size_t n = data.size();
  TDynamicByteArray out(2 * n + 9);
  std::uint32_t c = 0;
  int d = 3;
  // The last round, i = 2n, carries h = 0; the checksum covers it, and its g sets the rotation of
  // the first checksum byte.
  for (std::size_t i = 0; i <= 2 * n; ++i) {
    std::uint32_t h = 0;
    if (i < 2 * n) h = (i % 2 == 0) ? (data[i / 2] & 0x0F) : (data[i / 2] >> 4);
    const std::uint32_t g = static_cast<std::uint32_t>(draw(8));
    const std::uint32_t s = static_cast<std::uint32_t>(draw(2));
    std::uint32_t v;
    // Bit 7 tells the decoder which layout was drawn. For h = 11 (low pair 3, high pair 2) and g =
    // 5, s = 0 gives 0x5E and s = 1 gives 0xD7.
    if (s == 0)
      v = ((h >> 2) & 3) | ((h & 3) << 2) | (g << 4);
    else
      v = (h & 3) | (g << 2) | (((h >> 2) & 3) << 5) | 0x80;
    out[i] = RotateByteRight(KeyAt(key, i) ^ v, d);
    // The sum runs over finished output bytes, so the decoder forms it without undoing key or
    // rotation.
    c = RotateDWordRight(out[i] ^ c, 1);
    d = static_cast<int>(g);
  }
  // The checksum goes out lowest nibble first, with the key restarting at position 1 and bit
  // layouts that differ from those of the data bytes.
  for (std::size_t j = 1; j <= 8; ++j) {
    const std::uint32_t nibble = (c >> (4 * (j - 1))) & 0x0F;
    const std::uint32_t lo = nibble & 3, hi = nibble >> 2;
    const std::uint32_t g = static_cast<std::uint32_t>(draw(8));
    const std::uint32_t s = static_cast<std::uint32_t>(draw(2));
    std::uint32_t v;
    if (s == 0)
      v = lo | (hi << 2) | (g << 4);
    else
      v = g | (hi << 3) | (lo << 5) | 0x80;
    out[2 * n + j] = RotateByteRight(KeyAt(key, j) ^ v, d);
    d = static_cast<int>(g);
  }
  return out;
}

// Position of every byte value in the alphabet, -1 for none.
std::array<int, 256> AlphabetPositions(std::string_view alphabet) {
  // From 17 characters on, b / N is at most 255 / 17 = 15 and so always an index into the
  // alphabet.
  if (alphabet.size() < 17 || alphabet.size() > 256)
    throw EScramblerError("Das Alphabet muss 17 bis 256 Zeichen haben (" + std::to_string(alphabet.size()) + ")");
  std::array<int, 256> pos;
  pos.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    auto& p = pos[static_cast<unsigned char>(alphabet[i])];
    if (p >= 0) throw EScramblerError("Das Alphabet enth\xE4lt ein Zeichen doppelt");
    p = static_cast<int>(i);
  }
  return pos;
}

}  // namespace

std::uint8_t RotateByteRight(std::uint32_t value, int count) {
  const auto v = static_cast<std::uint8_t>(value & 0xFF);
  if (count <= 0) return v;
  count &= 7;
  if (count == 0) return v;
  return static_cast<std::uint8_t>((v >> count) | (v << (8 - count)));
}

std::uint32_t RotateDWordRight(std::uint32_t value, int count) {
  if (count <= 0) return value;
  count &= 31;
  // Without this exit a count of 32 would shift by 32 bits below, which is undefined for a 32-bit
  // value.
  if (count == 0) return value;
  return (value >> count) | (value << (32 - count));
}

TDynamicByteArray StringToByteArray(std::string_view s) {
  TDynamicByteArray bytes(s.begin(), s.end());
  bytes.push_back(0);
  return bytes;
}

std::string ByteArrayToString(const TDynamicByteArray& bytes, int high) {
  if (bytes.empty() || high < 0 || static_cast<std::size_t>(high) >= bytes.size()) return {};
  // Only the byte at high is tested; 0 bytes before it stay in the text.
  if (bytes[static_cast<std::size_t>(high)] != 0) return {};
  return std::string(bytes.begin(), bytes.begin() + high);
}

std::string ByteArrayToString(const TDynamicByteArray& bytes) {
  return ByteArrayToString(bytes, static_cast<int>(bytes.size()) - 1);
}

TDynamicByteArray ScrambleBytes(std::string_view key, const TDynamicByteArray& data) {
  return Scramble(key, data, [](int n) { return lists::Random(n); });
}

TDynamicByteArray ScrambleBytes(std::string_view key, const TDynamicByteArray& data, lists::TRandomGenerator& rng) {
  return Scramble(key, data, [&rng](int n) { return rng.Next(n); });
}

void UnscrambleBytes(std::string_view key, const TDynamicByteArray& scrambled, TDynamicByteArray& data) {
  // Clearing first leaves data empty on every failure, so scrambled must be a different array.
  data.clear();
  CheckKey(key);
  const std::size_t len = scrambled.size();
  if (len < 9) return;
  if ((len - 9) % 2 != 0) throw EScramblerError(kChecksumError);
  const std::size_t n = (len - 9) / 2;
  TDynamicByteArray out(n, 0);
  std::uint32_t c = 0;
  int d = 3;
  for (std::size_t i = 0; i <= 2 * n; ++i) {
    c = RotateDWordRight(scrambled[i] ^ c, 1);
    const std::uint8_t x = KeyAt(key, i) ^ RotateByteLeft(scrambled[i], d);
    std::uint32_t h;
    int g;
    if (x & 0x80) {
      h = (x & 3) + 4 * ((x >> 5) & 3);
      g = (x >> 2) & 7;
    } else {
      h = ((x >> 2) & 3) + 4 * (x & 3);
      g = (x >> 4) & 7;
    }
    if (i < 2 * n) {
      if (i % 2 == 0)
        out[i / 2] = static_cast<std::uint8_t>(h);
      else
        out[i / 2] = static_cast<std::uint8_t>(out[i / 2] | (h << 4));
    }
    d = g;
  }
  std::uint32_t stored = 0;
  for (std::size_t j = 1; j <= 8; ++j) {
    const std::uint8_t x = KeyAt(key, j) ^ RotateByteLeft(scrambled[2 * n + j], d);
    std::uint32_t lo, hi;
    int g;
    if (x & 0x80) {
      lo = (x >> 5) & 3;
      hi = (x >> 3) & 3;
      g = x & 7;
    } else {
      lo = x & 3;
      hi = (x >> 2) & 3;
      g = (x >> 4) & 7;
    }
    stored |= (lo + 4 * hi) << (4 * (j - 1));
    d = g;
  }
  // The decoded bytes reach data only once the checksum matches.
  if (stored != c) throw EScramblerError(kChecksumError);
  data.swap(out);
}

std::string BytesToRadixText(const TDynamicByteArray& bytes, std::string_view alphabet) {
  AlphabetPositions(alphabet);
  const std::size_t n = alphabet.size();
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text += alphabet[b % n];
    text += alphabet[b / n];
  }
  return text;
}

TDynamicByteArray RadixTextToBytes(std::string_view text, std::string_view alphabet) {
  const auto pos = AlphabetPositions(alphabet);
  const int n = static_cast<int>(alphabet.size());
  std::vector<int> digits;
  digits.reserve(text.size());
  for (char ch : text) {
    const int p = pos[static_cast<unsigned char>(ch)];
    if (p >= 0) digits.push_back(p);
  }
  const std::size_t m = digits.size();
  const bool lone = m % 2 == 1;
  // A lone digit left at the start is a byte of its own, except when it is
  // the text's first character and its only digit.
  const bool loneCounts = lone && !(m == 1 && pos[static_cast<unsigned char>(text[0])] >= 0);
  TDynamicByteArray bytes;
  bytes.reserve(m / 2 + 1);
  if (loneCounts) bytes.push_back(static_cast<std::uint8_t>(digits[0]));
  for (std::size_t i = lone ? 1 : 0; i + 1 < m; i += 2) {
    // With N = 20, digits 0 and 10 give 0 + 20 * 10 = 200, while 19 and 19 give 399 and are
    // refused.
    const int v = digits[i] + n * digits[i + 1];
    if (v > 255) throw EScramblerError("Ung\xFCltiger Text: Zeichenpaar au\xDF" "erhalb eines Bytes");
    bytes.push_back(static_cast<std::uint8_t>(v));
  }
  return bytes;
}
