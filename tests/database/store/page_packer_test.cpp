#include "database/store/page_packer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "database/store/byte_order.h"
#include "database/store/file_format.h"
#include "database/store/item_block.h"
#include "platform/exception.h"

using namespace database;

namespace {

using TPage = std::vector<std::uint8_t>;

// A list page whose items were written and partly freed again, so that
// the freed bytes ask for a compaction before the page is compressed.
TPage FragmentedListPage(unsigned seed) {
  TPage page(kPageSize, 0);
  InitListPage(page.data());
  GdfItemBlock* block = page.data() + GetU16(page.data() + kPageBlockOffsetOffset);
  std::mt19937 rng(seed);
  int slots = 0;
  while (ContiguousRoom(block) > 120) {
    const int size = 40 + static_cast<int>(rng() % 60);
    GdfItem* item = AddItem(block, size, -1);
    for (int i = 2; i < size; ++i) item[i] = static_cast<std::uint8_t>('a' + (slots + i) % 7);
    ++slots;
  }
  for (int i = 0; i < slots; i += 3) FreeItem(block, i);
  return page;
}

TPage TextPage(unsigned seed) {
  TPage page(kPageSize);
  std::mt19937 rng(seed);
  for (auto& b : page) b = static_cast<std::uint8_t>("call from 0301234 to 0171555 "[rng() % 29]);
  return page;
}

TPage NoisePage(unsigned seed) {
  TPage page(kPageSize);
  std::mt19937 rng(seed);
  for (auto& b : page) b = static_cast<std::uint8_t>(rng());
  return page;
}

// What one write does with the page on its own.
struct TPacked {
  TPage Plain, Packed;
  std::int32_t Size = 0;
  bool Compacted = false;
};

TPacked PackAlone(TPage page, std::uint32_t stamp) {
  PutU32(page.data() + kPageStampOffset, stamp);
  TPacked p;
  p.Packed.assign(kPageSize, 0);
  p.Size = PackPage(page.data(), p.Packed.data(), p.Compacted);
  p.Plain = page;
  p.Packed.resize(p.Size >= 1 ? static_cast<std::size_t>(p.Size) : 0);
  return p;
}

TEST(PagePacker, PackingAheadGivesTheBytesOfPackingEachPageAlone) {
  // Enough pages of every kind that several threads share them.
  std::vector<TPage> pages;
  for (unsigned i = 0; i < 90; ++i) {
    switch (i % 3) {
      case 0: pages.push_back(FragmentedListPage(i)); break;
      case 1: pages.push_back(TextPage(i)); break;
      default: pages.push_back(NoisePage(i)); break;
    }
  }
  const std::uint32_t stamp = 77;
  std::vector<TGdfPagePacker::TInput> inputs;
  for (std::size_t i = 0; i < pages.size(); ++i) inputs.push_back({static_cast<std::uint32_t>(100 + i), pages[i].data()});
  TGdfPagePacker packer;
  packer.Prepare(inputs, stamp);

  int compacted = 0, compressed = 0, plain = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    const TPacked alone = PackAlone(pages[i], stamp);
    TPage written = pages[i];
    PutU32(written.data() + kPageStampOffset, stamp);
    TGdfPagePacker::TResult ready{};
    ASSERT_TRUE(packer.Find(static_cast<std::uint32_t>(100 + i), written.data(), ready));
    EXPECT_EQ(ready.Compacted, alone.Compacted);
    EXPECT_EQ(0, std::memcmp(ready.Plain, alone.Plain.data(), kPageSize));
    ASSERT_EQ(ready.PackedSize >= 1, alone.Size >= 1);
    if (alone.Size >= 1) {
      EXPECT_EQ(ready.PackedSize, alone.Size);
      EXPECT_EQ(0, std::memcmp(ready.Packed, alone.Packed.data(), alone.Packed.size()));
    }
    compacted += alone.Compacted;
    compressed += alone.Size >= 1;
    plain += alone.Size < 1;
  }
  // Every path was taken.
  EXPECT_EQ(compacted, 30);
  EXPECT_GE(compressed, 60);
  EXPECT_EQ(plain, 30);
}

TEST(PagePacker, AWriteTakesNothingForAPageThatChangedOrWasNotPacked) {
  TPage page = TextPage(5);
  TGdfPagePacker packer;
  packer.Prepare({{7, page.data()}}, 3);
  TGdfPagePacker::TResult ready{};
  TPage stamped = page;
  PutU32(stamped.data() + kPageStampOffset, 3);
  EXPECT_TRUE(packer.Find(7, stamped.data(), ready));
  EXPECT_FALSE(packer.Find(8, stamped.data(), ready)) << "another page";
  EXPECT_FALSE(packer.Find(7, page.data(), ready)) << "the stamp is not set yet";
  TPage changed = stamped;
  changed[kPageSize - 1] ^= 1;
  EXPECT_FALSE(packer.Find(7, changed.data(), ready)) << "the last byte changed after packing";
  // A later window forgets the earlier one.
  TPage other = TextPage(6);
  packer.Prepare({{9, other.data()}}, 3);
  EXPECT_FALSE(packer.Find(7, stamped.data(), ready));
  packer.Clear();
  PutU32(other.data() + kPageStampOffset, 3);
  EXPECT_FALSE(packer.Find(9, other.data(), ready));
}

TEST(PagePacker, ADamagedItemBlockIsLeftToTheWriteThatReportsIt) {
  TPage page = FragmentedListPage(1);
  GdfItemBlock* block = page.data() + GetU16(page.data() + kPageBlockOffsetOffset);
  PutU16(block + 12, 3);  // slot 1 (in use) points into the slot array
  std::vector<TPage> pages(40, page);
  std::vector<TGdfPagePacker::TInput> inputs;
  for (std::size_t i = 0; i < pages.size(); ++i) inputs.push_back({static_cast<std::uint32_t>(i), pages[i].data()});
  TGdfPagePacker packer;
  packer.Prepare(inputs, 1);
  PutU32(page.data() + kPageStampOffset, 1);
  TGdfPagePacker::TResult ready{};
  EXPECT_FALSE(packer.Find(0, page.data(), ready));
  TPage dest(kPageSize);
  bool compacted = false;
  EXPECT_THROW(PackPage(page.data(), dest.data(), compacted), EAssertionFailed);
}

}  // namespace
