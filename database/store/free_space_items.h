#pragma once
// The items of "$FREE_LIST": headers (210 bytes) that each collect the
// space freed by one committed stamp, and free blocks (21 bytes), one per
// piece of free space, chained per size class (1..16 units).

#include <array>
#include <cstdint>

#include "database/store/item_address.h"

namespace database {

constexpr int kFreeClasses = 16;
constexpr std::uint16_t kFreeHeaderLength = 210;
constexpr std::uint16_t kFreeBlockLength = 21;

struct TFreeListHeader {
  std::uint32_t Stamp = 0;
  GdfItemAddress NextHeader = NilItemAddress;
  GdfItemAddress PendingHeader = NilItemAddress;
  std::array<GdfItemAddress, kFreeClasses> First;
  std::array<GdfItemAddress, kFreeClasses> Last;

  TFreeListHeader() {
    First.fill(NilItemAddress);
    Last.fill(NilItemAddress);
  }
  static TFreeListHeader Load(const std::uint8_t* item);
  void Store(std::uint8_t* item) const;  // kFreeHeaderLength bytes
};

struct TFreeBlock {
  std::uint64_t Pos = 0;
  std::uint8_t Class = 0;  // units - 1
  GdfItemAddress Next = NilItemAddress;
  std::uint32_t Stamp = 0;

  static TFreeBlock Load(const std::uint8_t* item);
  void Store(std::uint8_t* item) const;  // kFreeBlockLength bytes
};

}  // namespace database
