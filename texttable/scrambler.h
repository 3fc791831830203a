#pragma once
// The keyed scrambler of the settings file: each half-byte of a value is
// mixed with random bits and a checksum is appended, so the same value never
// looks the same twice and a damaged or foreign value is recognised; plus a
// text form of the scrambled bytes over an alphabet. Key and alphabet come
// from the caller.

#include <cstdint>
#include <string>
#include <string_view>

#include "lists/bit_array.h"
#include "lists/random.h"
#include "platform/exception.h"

namespace texttable {
// A scrambled value that does not check out, a bad key or a bad alphabet.
TELVANTO_EXCEPTION(EScramblerError, Exception);
}  // namespace texttable

// The low eight bits of value rotated right by count mod 8 (unchanged for
// count <= 0).
std::uint8_t RotateByteRight(std::uint32_t value, int count);
// value rotated right by count mod 32 (unchanged for count <= 0).
std::uint32_t RotateDWordRight(std::uint32_t value, int count);

// The bytes of s followed by one 0 byte.
TDynamicByteArray StringToByteArray(std::string_view s);
// The text of bytes[0..high-1] when bytes[high] is 0; empty otherwise, and
// when high is outside the array.
std::string ByteArrayToString(const TDynamicByteArray& bytes, int high);
// The same with high = the last byte.
std::string ByteArrayToString(const TDynamicByteArray& bytes);

// 2n + 9 bytes for n data bytes. The key must not be empty. The random bits
// come from the process's generator, or from rng.
TDynamicByteArray ScrambleBytes(std::string_view key, const TDynamicByteArray& data);
TDynamicByteArray ScrambleBytes(std::string_view key, const TDynamicByteArray& data, lists::TRandomGenerator& rng);
// data := the (length - 9) div 2 bytes; raises EScramblerError when the
// checksum does not match or the length cannot be a scrambled value (data
// is then empty). Fewer than 9 bytes give no data.
void UnscrambleBytes(std::string_view key, const TDynamicByteArray& scrambled, TDynamicByteArray& data);

// Two alphabet characters per byte: alphabet[b mod N], alphabet[b div N].
// The alphabet must have 17 to 256 distinct characters (EScramblerError).
std::string BytesToRadixText(const TDynamicByteArray& bytes, std::string_view alphabet);
// Characters outside the alphabet are ignored; pairs are read from the end
// of the text. A pair above 255 raises EScramblerError.
TDynamicByteArray RadixTextToBytes(std::string_view text, std::string_view alphabet);
