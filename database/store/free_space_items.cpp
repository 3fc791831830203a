/*
 * Converts free-list headers and free blocks to and from their packed item bytes. Load skips the
 * length word without checking it, so the caller must supply a full item of the right type; Store
 * writes that word itself.
 */
#include "database/store/free_space_items.h"

#include "database/store/byte_order.h"

namespace database {

TFreeListHeader TFreeListHeader::Load(const std::uint8_t* item) {
  TFreeListHeader h;
  h.Stamp = GetU32(item + 2);
  h.NextHeader = GdfItemAddress::Load(item + 6);
  h.PendingHeader = GdfItemAddress::Load(item + 12);
  for (int c = 0; c < kFreeClasses; ++c) {
    // Each class takes 12 bytes, First then Last: class 0 starts at 18, and class 15 has First at
    // 198 and Last at 204, ending at 210.
    h.First[static_cast<std::size_t>(c)] = GdfItemAddress::Load(item + 18 + 12 * c);
    h.Last[static_cast<std::size_t>(c)] = GdfItemAddress::Load(item + 24 + 12 * c);
  }
  return h;
}

void TFreeListHeader::Store(std::uint8_t* item) const {
  PutU16(item, kFreeHeaderLength);
  PutU32(item + 2, Stamp);
  NextHeader.Store(item + 6);
  PendingHeader.Store(item + 12);
  for (int c = 0; c < kFreeClasses; ++c) {
    First[static_cast<std::size_t>(c)].Store(item + 18 + 12 * c);
    Last[static_cast<std::size_t>(c)].Store(item + 24 + 12 * c);
  }
}

TFreeBlock TFreeBlock::Load(const std::uint8_t* item) {
  TFreeBlock b;
  // The 64-bit position is kept as two 32-bit halves, low half first.
  b.Pos = static_cast<std::uint64_t>(GetU32(item + 2)) | (static_cast<std::uint64_t>(GetU32(item + 6)) << 32);
  b.Class = item[10];
  b.Next = GdfItemAddress::Load(item + 11);
  b.Stamp = GetU32(item + 17);
  return b;
}

void TFreeBlock::Store(std::uint8_t* item) const {
  PutU16(item, kFreeBlockLength);
  PutU32(item + 2, static_cast<std::uint32_t>(Pos));
  PutU32(item + 6, static_cast<std::uint32_t>(Pos >> 32));
  item[10] = Class;
  Next.Store(item + 11);
  PutU32(item + 17, Stamp);
}

}  // namespace database
