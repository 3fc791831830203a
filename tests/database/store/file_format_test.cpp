/*
 * Checks the page arithmetic and stored layouts of a database file. Pages at fixed numbers hold
 * tables instead of data: LocateEntry finds the table entry of a page, PageKind tells the sorts
 * apart, and NextPageNumber must skip what PageKind calls a table. Root blocks and table pages are
 * then checked byte by byte.
 */
#include "database/store/file_format.h"

#include <gtest/gtest.h>

using namespace database;

namespace {

// Table and slot are compared only when rootIndex is negative. From 0 to 3 the entry sits in the
// root block, and the zeros given for both are filler.
struct LocateCase {
  std::uint32_t page;
  int kind;
  int rootIndex;
  std::uint32_t table;
  std::uint32_t slot;
};

class LocateEntryTest : public ::testing::TestWithParam<LocateCase> {};

TEST_P(LocateEntryTest, FindsTheHoldingTablePage) {
  const auto& c = GetParam();
  EXPECT_EQ(PageKind(c.page), c.kind);
  const TEntryLocation loc = LocateEntry(c.page);
  EXPECT_EQ(loc.RootIndex, c.rootIndex);
  if (c.rootIndex < 0) {
    EXPECT_EQ(loc.TablePage, c.table);
    EXPECT_EQ(loc.Slot, c.slot);
  }
}

// Page 641 belongs to table 641 / 640 * 640 = 640, slot (641 - 1) % 640 = 0. Table pages have
// entries too, one level up: 640 is slot 1 of 0xFFFFFFFE, and 409600 is slot 0 of 409598.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateEntryTest,
    ::testing::Values(LocateCase{0, 0, 0, 0, 0}, LocateCase{0xFFFFFFFE, 1, 1, 0, 0}, LocateCase{0xFFFFFFFD, 2, 2, 0, 0},
                      LocateCase{0xFFFFFFFC, 3, 3, 0, 0}, LocateCase{1, -1, -1, 0, 0},
                      LocateCase{639, -1, -1, 0, 638}, LocateCase{641, -1, -1, 640, 0},
                      LocateCase{640, 0, -1, 0xFFFFFFFE, 1}, LocateCase{409598, 1, -1, 0xFFFFFFFD, 1},
                      LocateCase{409600, 0, -1, 409598, 0}, LocateCase{409599, -1, -1, 409600 - 640, 638},
                      LocateCase{409597, -1, -1, 409600 - 640, 636}, LocateCase{819198, 1, -1, 0xFFFFFFFD, 2},
                      LocateCase{262143997, 2, -1, 0xFFFFFFFC, 1}, LocateCase{262143998, 1, -1, 262143997, 0},
                      LocateCase{262144000, 0, -1, 262143998, 0}, LocateCase{524287997, 2, -1, 0xFFFFFFFC, 2},
                      LocateCase{0xFFFFFFFB, -1, -1, (0xFFFFFFFBu / 640) * 640, (0xFFFFFFFBu - 1) % 640}));

TEST(FileFormat, PageNumbersSkipTablePages) {
  struct Case {
    std::uint32_t next;
    std::uint32_t handedOut;
  } cases[] = {{1, 1}, {639, 639}, {640, 641}, {409598, 409599}, {409600, 409601},
               {262143997, 262143999}, {0xFFFFFFFC, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    std::uint32_t next = c.next;
    EXPECT_EQ(NextPageNumber(next), c.handedOut) << c.next;
    // The counter ends one past the number handed out; after 0xFFFFFFFF both sides wrap to 0 in 32
    // bits.
    EXPECT_EQ(next, c.handedOut + 1);
  }
  // Walk the first two thousand numbers: no table page is ever handed out.
  std::uint32_t next = 1;
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(PageKind(NextPageNumber(next)), kDataPage);
}

TEST(FileFormat, RootBlockAndEntriesRoundTrip) {
  GdfRootBlock root;
  root.Stamp = 7;
  root.PrevStamp = 6;
  root.AllocUnits = 99;
  root.NextPage = 1234;
  root.Entries[2].Set(0x123456789A00ull, kEntryCompressed, 1024, 5);
  root.TransactionId = 77;
  std::uint8_t bytes[kRootBlockSize] = {};
  root.Store(bytes);
  EXPECT_EQ(GdfRootBlock::Load(bytes), root);
  const GdfPageEntry& e = root.Entries[2];
  EXPECT_EQ(e.Position(), 0x123456789A00ull);
  EXPECT_EQ(e.Units(), 2u);
  EXPECT_TRUE(e.Compressed());
  EXPECT_FALSE(e.InShadow());
  // 1024 bytes are 2 units of 512, kept as 2 - 1 = 1 in the low bits that a position divisible by
  // 512 leaves free.
  EXPECT_EQ(GetU32(bytes + 40), 0x56789A00u | kEntryCompressed | 1u);
  EXPECT_EQ(GetU32(bytes + 44), 0x1234u);
}

TEST(FileFormat, TablePageChecks) {
  std::vector<std::uint8_t> page(kPageSize);
  InitTablePage(page.data(), 640, 0, 3);
  EXPECT_EQ(GetU16(page.data()), 8192);
  EXPECT_EQ(page[2], 0x80);
  EXPECT_TRUE(TablePageValid(page.data(), 640, 0));
  EXPECT_FALSE(TablePageValid(page.data(), 1280, 0));
  EXPECT_FALSE(TablePageValid(page.data(), 640, 1));
  // Changes the page itself, so the check that passed above now fails with the same arguments.
  PutU32(page.data() + 4, 1);
  EXPECT_FALSE(TablePageValid(page.data(), 640, 0));
}

}  // namespace
