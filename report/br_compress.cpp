/*
 * Codes each byte as a path through a binary tree: inner nodes 0 to 255 with 0 as root, and byte b
 * at leaf 256 + b. Compress sends the path from root to leaf, Expand walks it back, and both then
 * call Splay, so the writer's and the reader's trees change in step. Bytes must therefore be read
 * from the start and in the order they were written.
 */
#include "report/br_compress.h"

#include "report/br_error.h"
#include "report/br_stream.h"

TBRCompress::TBRCompress(TBRStream& stream, bool compressing) : compressing_(compressing) {
  if (compressing)
    put_ = [&stream](std::uint8_t b) { stream.Write(&b, 1); };
  else
    get_ = [&stream](std::uint8_t& b) { return stream.Read(&b, 1) == 1; };
  Init();
}

TBRCompress::TBRCompress(TPut put) : put_(std::move(put)), compressing_(true) { Init(); }
TBRCompress::TBRCompress(TGet get) : get_(std::move(get)), compressing_(false) { Init(); }

TBRCompress::~TBRCompress() {
  try {
    Flush();
  } catch (...) {
    // A failing write of the last byte surfaces at the stream's next write.
  }
}

// Pads the last byte with zero bits. A reader would take the padding for code bits, so nothing may
// be compressed after it.
void TBRCompress::Flush() {
  if (compressing_ && bitPos_ != 0) {
    put_(buffer_);
    bitPos_ = 0;
    buffer_ = 0;
  }
}

void TBRCompress::Init() {
  for (int i = 1; i <= 512; ++i) up_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i - 1) / 2);
  for (int i = 0; i < 256; ++i) {
    left_[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(2 * i + 1);
    right_[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(2 * i + 2);
  }
  // 7 makes the first Expand fetch a byte before it takes a bit.
  bitPos_ = compressing_ ? 0 : 7;
  buffer_ = 0;
}

void TBRCompress::EmitBit(bool one) {
  if (one) buffer_ = static_cast<std::uint8_t>(buffer_ | (1u << bitPos_));
  if (bitPos_ == 7) {
    put_(buffer_);
    bitPos_ = 0;
    buffer_ = 0;
  } else {
    ++bitPos_;
  }
}

// Climbs from leaf to root, so the bits are stacked and sent in reverse. In a fresh tree byte 0
// climbs 256, 127, 63, 31, 15, 7, 3, 1, 0 and goes out as seven 0 bits and a 1.
void TBRCompress::Compress(std::uint8_t byte) {
  bool bits[512];
  int n = 0;
  unsigned a = byte + 256u;
  while (a != 0) {
    const unsigned parent = up_[a];
    bits[n++] = right_[parent] == a;
    a = parent;
  }
  while (n > 0) EmitBit(bits[--n]);
  Splay(byte);
}

void TBRCompress::Expand(std::uint8_t& byte) {
  unsigned node = 0;
  do {
    if (bitPos_ == 7) {
      if (!get_(buffer_)) throw EBRError("Die gepackten Seitendaten enden vorzeitig");
      bitPos_ = 0;
    } else {
      ++bitPos_;
    }
    const bool one = (buffer_ >> bitPos_) & 1u;
    node = one ? right_[node] : left_[node];
  } while (node < 256);
  // Leaf 512 stands for no byte; it exists because 256 inner nodes have 257 leaves.
  if (node > 511) throw EBRError("Die gepackten Seitendaten sind ung\xFCltig");
  byte = static_cast<std::uint8_t>(node - 256);
  Splay(byte);
}

// Swaps a with e, the sibling of its parent c, then goes on from the grandparent d; this about
// halves the leaf's depth. For leaf 256 in a fresh tree c is 127, d 63 and e 128: 256 moves under
// 63, 128 under 127.
void TBRCompress::Splay(std::uint8_t byte) {
  unsigned a = byte + 256u;
  do {
    const unsigned c = up_[a];
    if (c == 0) break;
    const unsigned d = up_[c];
    unsigned e = left_[d];
    if (e == c) {
      e = right_[d];
      right_[d] = static_cast<std::uint16_t>(a);
    } else {
      left_[d] = static_cast<std::uint16_t>(a);
    }
    if (a == left_[c])
      left_[c] = static_cast<std::uint16_t>(e);
    else
      right_[c] = static_cast<std::uint16_t>(e);
    up_[a] = static_cast<std::uint8_t>(d);
    up_[e] = static_cast<std::uint8_t>(c);
    a = d;
  } while (a != 0);
}
