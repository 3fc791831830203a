#pragma once
// On-disk layout of a database file: the 512-byte header with the root
// block, page entries, table pages and the page-table arithmetic. Logical
// pages of 8192 bytes are stored anywhere in the file in 512-byte units,
// found through a page table of up to four levels.

#include <cstdint>

#include "database/store/byte_order.h"

namespace database {

constexpr std::uint32_t kPageSize = 8192;
constexpr std::uint32_t kUnitSize = 512;
constexpr std::uint32_t kFileHeaderSize = 512;
constexpr std::uint32_t kMagic = 4869;
constexpr std::uint32_t kVersionMajor = 1;
constexpr std::uint32_t kVersionMinor = 2;
constexpr std::uint32_t kNoPage = 0xFFFFFFFF;
constexpr std::uint32_t kLevel2Root = 0xFFFFFFFE;
constexpr std::uint32_t kLevel3Root = 0xFFFFFFFD;
constexpr std::uint32_t kTopPage = 0xFFFFFFFC;
constexpr std::uint32_t kTableSlots = 640;
constexpr std::uint64_t kLevel2Span = 409600;     // 640^2
constexpr std::uint64_t kLevel3Span = 262144000;  // 640^3
constexpr std::uint32_t kTableEntriesOffset = 80;
constexpr std::uint32_t kPageEntrySize = 12;
constexpr std::uint32_t kRootBlockSize = 68;
constexpr std::uint32_t kRootBlockOffset = 20;

// Entry flag bits (in PosLow).
constexpr std::uint32_t kEntryUnitsMask = 0x3F;
constexpr std::uint32_t kEntryShadow = 0x40;
constexpr std::uint32_t kEntryCompressed = 0x80;
constexpr std::uint32_t kEntryReserved = 0x100;
constexpr std::uint32_t kEntryPosMask = 0xFFFFFE00;

// Page kinds: -1 data page, 0 level-1 table page, 1 level 2, 2 level 3, 3 top.
constexpr int kDataPage = -1;
int PageKind(std::uint32_t page);
bool IsRootEntryPage(std::uint32_t page);  // pages 0, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC
int RootEntryIndex(std::uint32_t page);    // 0..3, or -1

// Where the entry of a page lives: in the root block (RootIndex >= 0) or in
// slot Slot of table page TablePage.
struct TEntryLocation {
  int RootIndex = -1;
  std::uint32_t TablePage = kNoPage;
  std::uint32_t Slot = 0;
};
TEntryLocation LocateEntry(std::uint32_t page);

// Hands out the page number at next (advancing next), skipping table pages.
std::uint32_t NextPageNumber(std::uint32_t& next);

}  // namespace database

struct GdfPageEntry {
  std::uint32_t PosLow = 0;  // position bits 9..31 | flags | units - 1
  std::uint32_t PosHigh = 0;
  std::uint32_t Stamp = 0;

  static GdfPageEntry Load(const void* p) noexcept {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return {database::GetU32(b), database::GetU32(b + 4), database::GetU32(b + 8)};
  }
  void Store(void* p) const noexcept {
    auto* b = static_cast<std::uint8_t*>(p);
    database::PutU32(b, PosLow);
    database::PutU32(b + 4, PosHigh);
    database::PutU32(b + 8, Stamp);
  }
  std::uint64_t Position() const noexcept {
    return (static_cast<std::uint64_t>(PosHigh) << 32) | (PosLow & database::kEntryPosMask);
  }
  bool HasVersion() const noexcept { return Position() != 0; }
  std::uint32_t Units() const noexcept { return (PosLow & database::kEntryUnitsMask) + 1; }
  std::uint32_t StoredLength() const noexcept { return Units() * database::kUnitSize; }
  std::uint32_t Flags() const noexcept {
    return PosLow & (database::kEntryShadow | database::kEntryCompressed | database::kEntryReserved);
  }
  bool Compressed() const noexcept { return (PosLow & database::kEntryCompressed) != 0; }
  bool InShadow() const noexcept { return (PosLow & database::kEntryShadow) != 0; }
  void Set(std::uint64_t pos, std::uint32_t flags, std::uint32_t size, std::uint32_t stamp) noexcept {
    PosLow = (static_cast<std::uint32_t>(pos) & database::kEntryPosMask) | flags | ((size - 1) >> 9);
    PosHigh = static_cast<std::uint32_t>(pos >> 32);
    Stamp = stamp;
  }
  friend bool operator==(const GdfPageEntry&, const GdfPageEntry&) = default;
};

struct GdfRootBlock {
  std::uint32_t Stamp = 0;
  std::uint32_t PrevStamp = 0;
  std::uint32_t AllocUnits = 0;
  std::uint32_t NextPage = 0;
  GdfPageEntry Entries[4];  // pages 0, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC
  std::uint32_t TransactionId = 0;

  static GdfRootBlock Load(const void* p) noexcept;
  void Store(void* p) const noexcept;
  friend bool operator==(const GdfRootBlock&, const GdfRootBlock&) = default;
};

// The 512-byte file header, kept as its bytes (reserved bytes preserved).
struct GdfFileHeader {
  std::uint8_t Bytes[database::kFileHeaderSize] = {};

  // A new file: magic, version 1.2, EndPos 512, Stamp 1, AllocUnits 1, NextPage 1.
  static GdfFileHeader New() noexcept;
  std::uint32_t Magic() const noexcept { return database::GetU32(Bytes); }
  std::uint32_t VersionMajor() const noexcept { return database::GetU32(Bytes + 4); }
  std::uint32_t VersionMinor() const noexcept { return database::GetU32(Bytes + 8); }
  void SetVersionMinor(std::uint32_t v) noexcept { database::PutU32(Bytes + 8, v); }
  std::uint64_t EndPos() const noexcept { return database::GetU64(Bytes + 12); }
  void SetEndPos(std::uint64_t v) noexcept { database::PutU64(Bytes + 12, v); }
  GdfRootBlock Root() const noexcept { return GdfRootBlock::Load(Bytes + database::kRootBlockOffset); }
  void SetRoot(const GdfRootBlock& root) noexcept { root.Store(Bytes + database::kRootBlockOffset); }
};

// Header fields of a table page.
namespace database {
constexpr std::uint32_t kPageFlagsOffset = 2;
constexpr std::uint8_t kPageNeverCompress = 0x80;
constexpr std::uint32_t kPageStampOffset = 12;
constexpr std::uint32_t kPageBlockOffsetOffset = 16;
void InitTablePage(std::uint8_t* page, std::uint32_t pageNo, int kind, std::uint32_t stamp);
bool TablePageValid(const std::uint8_t* page, std::uint32_t pageNo, int kind);
inline std::uint8_t* TableEntry(std::uint8_t* page, std::uint32_t slot) {
  return page + kTableEntriesOffset + kPageEntrySize * slot;
}
}  // namespace database
