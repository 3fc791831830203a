#pragma once
// Item address: page number and slot index of an item in a list page.

#include <cstdint>
#include <string>

#include "database/store/byte_order.h"

struct GdfItemAddress {
  std::uint32_t Page = 0xFFFFFFFF;
  std::uint16_t Slot = 0;

  static constexpr std::size_t kSize = 6;  // bytes on disk

  static GdfItemAddress Load(const void* p) noexcept {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return {database::GetU32(b), database::GetU16(b + 4)};
  }
  void Store(void* p) const noexcept {
    auto* b = static_cast<std::uint8_t*>(p);
    database::PutU32(b, Page);
    database::PutU16(b + 4, Slot);
  }
  bool IsNil() const noexcept { return Page == 0xFFFFFFFF; }
  // Item-address operations of the store.
  void Set(std::uint32_t page, std::uint16_t slot) noexcept {
    Page = page;
    Slot = slot;
  }
  void ClearSlot() noexcept { Slot = 0xFFFF; }
  friend bool operator==(const GdfItemAddress& a, const GdfItemAddress& b) noexcept {
    return a.Page == b.Page && a.Slot == b.Slot;
  }
};

// "No item"; also the after-the-last position of a cursor.
inline constexpr GdfItemAddress NilItemAddress{0xFFFFFFFF, 0};
// The before-the-first position of a cursor.
inline constexpr GdfItemAddress BeforeFirstAddress{0xFFFFFFFF, 1};
// An item's address, neither end position.
inline bool IsRecordAddress(const GdfItemAddress& a) noexcept { return !a.IsNil(); }

// "(1234:5)".
std::string AddressToText(const GdfItemAddress& address);
// Accepts "(page:slot)" and "page:slot" (decimal); false for anything else.
bool TextToAddress(const std::string& text, GdfItemAddress& address);
