/*
 * Reads and writes 16, 32 and 64-bit numbers one byte at a time, lowest byte first, using shifts,
 * so the result does not depend on the processor's byte order or on alignment. The caller must
 * provide 2, 4 or 8 accessible bytes, as nothing is checked.
 */
#pragma once
// Little-endian access to the store's on-disk and in-page numbers. Every
// number in database files is little-endian; memcpy keeps the accesses free
// of alignment and aliasing trouble.

#include <cstdint>
#include <cstring>

namespace database {

inline std::uint16_t GetU16(const void* p) noexcept {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
inline std::uint32_t GetU32(const void* p) noexcept {
  const auto* b = static_cast<const std::uint8_t*>(p);
  // Each byte is widened before its shift: as a signed int, a top byte of 0x80 or more would not
  // fit after moving by 24.
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
inline std::uint64_t GetU64(const void* p) noexcept {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return static_cast<std::uint64_t>(GetU32(b)) | (static_cast<std::uint64_t>(GetU32(b + 4)) << 32);
}
inline void PutU16(void* p, std::uint16_t v) noexcept {
  auto* b = static_cast<std::uint8_t*>(p);
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(void* p, std::uint32_t v) noexcept {
  auto* b = static_cast<std::uint8_t*>(p);
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
  b[2] = static_cast<std::uint8_t>(v >> 16);
  b[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void PutU64(void* p, std::uint64_t v) noexcept {
  auto* b = static_cast<std::uint8_t*>(p);
  // The low half goes first, matching GetU64.
  PutU32(b, static_cast<std::uint32_t>(v));
  PutU32(b + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace database
