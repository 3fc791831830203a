/*
 * Maps a logical page number to the place of its page-table entry, and converts the header, the
 * root block and table pages to and from their stored bytes. LocateEntry relies on PageKind for a
 * page's level and answers with a root-block index or a slot in a table page one level up. Table
 * pages share the number space with data pages, so NextPageNumber has to step over them.
 */
#include "database/store/file_format.h"

#include <cstring>

namespace database {

int RootEntryIndex(std::uint32_t page) {
  switch (page) {
    case 0: return 0;
    case kLevel2Root: return 1;
    case kLevel3Root: return 2;
    case kTopPage: return 3;
    default: return -1;
  }
}

bool IsRootEntryPage(std::uint32_t page) { return RootEntryIndex(page) >= 0; }

// The root pages at the top of the number range are matched first, because they do not follow the
// pattern below. Past them every 640th page is a level-1 table; 409598 is the first ordinary
// level-2 table and 262143997 the first ordinary level-3 table.
int PageKind(std::uint32_t page) {
  switch (page) {
    case kLevel2Root: return 1;
    case kLevel3Root: return 2;
    case kTopPage: return 3;
    case kNoPage: return kDataPage;
    default: break;
  }
  // Widened to 64 bits so that adding 2 or 3 cannot wrap.
  const std::uint64_t n = page;
  if (n % kTableSlots == 0) return 0;
  if ((n + 2) % kLevel2Span == 0) return 1;
  if ((n + 3) % kLevel3Span == 0) return 2;
  return kDataPage;
}

TEntryLocation LocateEntry(std::uint32_t page) {
  TEntryLocation loc;
  loc.RootIndex = RootEntryIndex(page);
  if (loc.RootIndex >= 0) return loc;
  const std::uint64_t n = page;
  switch (PageKind(page)) {
    case 0: {
      // Page 640 has j = 1 and h = 0, so its entry is slot 1 of kLevel2Root; page 409600 has j =
      // 640 and h = 1, which gives slot 0 of table page 409598.
      const std::uint64_t j = n / kTableSlots;
      const std::uint64_t h = (n + 2) / kLevel2Span;
      loc.TablePage = h == 0 ? kLevel2Root : static_cast<std::uint32_t>(kLevel2Span * h - 2);
      loc.Slot = static_cast<std::uint32_t>(j % kTableSlots);
      break;
    }
    case 1: {
      const std::uint64_t h = (n + 2) / kLevel2Span;
      const std::uint64_t g = (n + 3) / kLevel3Span;
      loc.TablePage = g == 0 ? kLevel3Root : static_cast<std::uint32_t>(kLevel3Span * g - 3);
      loc.Slot = static_cast<std::uint32_t>(h % kTableSlots);
      break;
    }
    case 2: {
      const std::uint64_t g = (n + 3) / kLevel3Span;
      loc.TablePage = kTopPage;
      loc.Slot = static_cast<std::uint32_t>(g % kTableSlots);
      break;
    }
    default:
      // Page 641 belongs to table page 640, slot 0: n - 1 discounts the number the table page
      // itself takes.
      loc.TablePage = static_cast<std::uint32_t>((n / kTableSlots) * kTableSlots);
      loc.Slot = static_cast<std::uint32_t>((n - 1) % kTableSlots);
      break;
  }
  return loc;
}

std::uint32_t NextPageNumber(std::uint32_t& next) {
  std::uint32_t n = next;
  if (n == kTopPage) {
    n += 3;
  } else {
    // With next at 409598, a level-2 table, this returns 409599 and leaves next at 409600; the
    // following call steps over that level-1 table and returns 409601.
    const int kind = PageKind(n);
    if (kind == 0 || kind == 1) n += 1;
    else if (kind == 2) n += 2;
  }
  next = n + 1;
  return n;
}

void InitTablePage(std::uint8_t* page, std::uint32_t pageNo, int kind, std::uint32_t stamp) {
  // Zeroed entries have position 0, which HasVersion takes as no stored version.
  std::memset(page, 0, kPageSize);
  PutU16(page, static_cast<std::uint16_t>(kPageSize & 0xFFFF));  // 8192 fits
  page[kPageFlagsOffset] = kPageNeverCompress;
  PutU32(page + kPageStampOffset, stamp);
  PutU32(page + 24, static_cast<std::uint32_t>(kind));
  PutU32(page + 28, pageNo);
}

bool TablePageValid(const std::uint8_t* page, std::uint32_t pageNo, int kind) {
  return GetU32(page + 24) == static_cast<std::uint32_t>(kind) && GetU32(page + 28) == pageNo && GetU32(page + 4) == 0;
}

}  // namespace database

GdfRootBlock GdfRootBlock::Load(const void* p) noexcept {
  const auto* b = static_cast<const std::uint8_t*>(p);
  GdfRootBlock r;
  r.Stamp = database::GetU32(b);
  r.PrevStamp = database::GetU32(b + 4);
  r.AllocUnits = database::GetU32(b + 8);
  r.NextPage = database::GetU32(b + 12);
  for (int i = 0; i < 4; ++i) r.Entries[i] = GdfPageEntry::Load(b + 16 + 12 * i);
  r.TransactionId = database::GetU32(b + 64);
  return r;
}

void GdfRootBlock::Store(void* p) const noexcept {
  auto* b = static_cast<std::uint8_t*>(p);
  database::PutU32(b, Stamp);
  database::PutU32(b + 4, PrevStamp);
  database::PutU32(b + 8, AllocUnits);
  database::PutU32(b + 12, NextPage);
  for (int i = 0; i < 4; ++i) Entries[i].Store(b + 16 + 12 * i);
  database::PutU32(b + 64, TransactionId);
}

GdfFileHeader GdfFileHeader::New() noexcept {
  GdfFileHeader h;
  database::PutU32(h.Bytes, database::kMagic);
  database::PutU32(h.Bytes + 4, database::kVersionMajor);
  database::PutU32(h.Bytes + 8, database::kVersionMinor);
  h.SetEndPos(database::kFileHeaderSize);
  GdfRootBlock root;
  root.Stamp = 1;
  root.AllocUnits = 1;
  // Page 0 is a table page, so numbering starts at 1.
  root.NextPage = 1;
  h.SetRoot(root);
  return h;
}
