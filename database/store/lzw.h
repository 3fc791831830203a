#pragma once
// LZW codec of the store: pages on their way to disk are compressed when
// that saves at least 512 bytes.
//
// Block layout: u16 CompressedLength (header included; odd when the last
// code word carries 8 bits or fewer), u16 PlainLength, then the codes packed
// most significant bit first into little-endian 16-bit words. Codes 0..255
// are bytes, 256..2046 dictionary entries; 9 bits wide, 10 from code 512 on,
// 11 from code 1024 on; no clear and no end code.

#include <cstddef>
#include <cstdint>

// Compresses count bytes (1..65535) of src into dest, which must have room
// for count bytes. Returns the block's even size, or a negative value when
// compression would save less than 512 bytes (dest's first word is then
// 0xFFFF and the data is to be stored plain).
std::int32_t LzwCompress(std::uint8_t* dest, const std::uint8_t* src, std::int32_t count);

// False only when LzwCompress(dest, src, count) is certain to give up, from
// a count of repeated byte pairs that costs a fraction of a compression:
// every byte of a dictionary string but its first starts a pair that stood
// earlier in the input, so with R repeated pairs the compressor emits at
// least count - R codes of 9, 10 and then 11 bits. When those alone do not
// fit into count - 512 bytes, compressing cannot save 512 bytes.
bool LzwMightCompress(const std::uint8_t* src, std::int32_t count);

// Expands the block at src into dest. 0 on success; 1 the codes ran out
// before PlainLength bytes were produced (also: the block claims more bytes
// than srcSize holds); 2 a code beyond the next dictionary entry; 3 the
// output would pass PlainLength or destSize. Never reads past srcSize bytes
// of src nor writes past destSize bytes of dest.
int LzwExpand(std::uint8_t* dest, std::size_t destSize, const std::uint8_t* src, std::size_t srcSize);

// Length fields of a compressed block.
std::uint16_t LzwCompressedLength(const std::uint8_t* block);
std::uint16_t LzwPlainLength(const std::uint8_t* block);
