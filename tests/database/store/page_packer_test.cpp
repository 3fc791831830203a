#include "database/store/page_packer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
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

// A commit writes one window while the next is packed: Find answers from
// the finished window alone, never from one still being packed, for every
// order of Start and Finish a flush uses (also a window of few pages, which
// no helper thread takes, and an empty one after the last).
TEST(PagePacker, AWindowStartedAheadIsFoundOnlyOnceFinished) {
  std::vector<std::vector<TPage>> windows(4);
  for (std::size_t w = 0; w < windows.size(); ++w) {
    const std::size_t count = w == 2 ? 3 : 70;
    for (std::size_t i = 0; i < count; ++i) {
      const auto seed = static_cast<unsigned>(100 * w + i);
      windows[w].push_back(i % 2 ? TextPage(seed) : FragmentedListPage(seed));
    }
  }
  windows[3].clear();
  const std::uint32_t stamp = 9;
  const auto pageNo = [](std::size_t w, std::size_t i) { return static_cast<std::uint32_t>(1000 * w + i); };
  const auto inputs = [&](std::size_t w) {
    std::vector<TGdfPagePacker::TInput> in;
    for (std::size_t i = 0; i < windows[w].size(); ++i) in.push_back({pageNo(w, i), windows[w][i].data()});
    return in;
  };
  // Every page of window w is found with the bytes of packing it alone,
  // and no page of any other window is.
  const auto expectReady = [&](const TGdfPagePacker& packer, std::size_t ready) {
    for (std::size_t w = 0; w < windows.size(); ++w)
      for (std::size_t i = 0; i < windows[w].size(); ++i) {
        TPage written = windows[w][i];
        PutU32(written.data() + kPageStampOffset, stamp);
        TGdfPagePacker::TResult found{};
        const bool has = packer.Find(pageNo(w, i), written.data(), found);
        ASSERT_EQ(has, w == ready) << "window " << w << " page " << i << " while " << ready << " is ready";
        if (!has) continue;
        const TPacked alone = PackAlone(windows[w][i], stamp);
        EXPECT_EQ(found.Compacted, alone.Compacted);
        EXPECT_EQ(0, std::memcmp(found.Plain, alone.Plain.data(), kPageSize));
        ASSERT_EQ(found.PackedSize >= 1, alone.Size >= 1);
        if (alone.Size < 1) continue;
        EXPECT_EQ(found.PackedSize, alone.Size);
        EXPECT_EQ(0, std::memcmp(found.Packed, alone.Packed.data(), alone.Packed.size()));
      }
  };
  TGdfPagePacker packer;
  packer.Start(inputs(0), stamp);
  expectReady(packer, 99);  // nothing finished yet
  for (std::size_t w = 1; w < windows.size(); ++w) {
    // Starting the next window finishes the one before; the pages handed
    // in may change at once without changing what was packed.
    std::vector<TPage> keep = windows[w];
    packer.Start(inputs(w), stamp);
    for (TPage& page : windows[w]) page[kPageSize / 2] ^= 0x55;
    windows[w] = keep;
    expectReady(packer, w - 1);
  }
  packer.Finish();
  expectReady(packer, 3);  // the empty window: nothing to find
  packer.Finish();         // nothing started: no change
  expectReady(packer, 3);
  packer.Start(inputs(1), stamp);
  packer.Clear();  // waits for the helpers before it drops their pages
  expectReady(packer, 99);
}

// The threads of the process (the packer's helpers among them).
std::size_t ThreadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// One packer through many commits: windows of every size one after the
// other, forgotten now and then between two commits. Each window's pages
// come out as packing them alone gives them; the helpers wait between
// windows instead of being started for each, and go with the packer.
TEST(PagePacker, OnePackerServesManyWindowsAndItsHelpersGoWithIt) {
  const std::size_t before = ThreadCount();
  const std::uint32_t stamp = 21;
  std::size_t withHelpers = 0;
  {
    TGdfPagePacker packer;
    const std::size_t sizes[] = {64, 3, 0, 100, 17, 64, 1, 48, 64, 33};
    for (std::size_t w = 0; w < std::size(sizes); ++w) {
      SCOPED_TRACE("window " + std::to_string(w));
      std::vector<TPage> pages;
      std::vector<TGdfPagePacker::TInput> inputs;
      for (std::size_t i = 0; i < sizes[w]; ++i) {
        const auto seed = static_cast<unsigned>(1000 + 100 * w + i);
        pages.push_back(i % 3 == 0 ? FragmentedListPage(seed) : i % 3 == 1 ? TextPage(seed) : NoisePage(seed));
      }
      for (std::size_t i = 0; i < pages.size(); ++i)
        inputs.push_back({static_cast<std::uint32_t>(i), pages[i].data()});
      packer.Prepare(inputs, stamp);
      if (w == 0) withHelpers = ThreadCount();
      EXPECT_EQ(ThreadCount(), withHelpers) << "helpers are kept, not started anew";
      for (std::size_t i = 0; i < pages.size(); ++i) {
        const TPacked alone = PackAlone(pages[i], stamp);
        TPage written = pages[i];
        PutU32(written.data() + kPageStampOffset, stamp);
        TGdfPagePacker::TResult ready{};
        ASSERT_TRUE(packer.Find(static_cast<std::uint32_t>(i), written.data(), ready)) << "page " << i;
        EXPECT_EQ(ready.Compacted, alone.Compacted);
        EXPECT_EQ(0, std::memcmp(ready.Plain, alone.Plain.data(), kPageSize)) << "page " << i;
        ASSERT_EQ(ready.PackedSize, alone.Size >= 1 ? alone.Size : ready.PackedSize);
        if (alone.Size >= 1) EXPECT_EQ(0, std::memcmp(ready.Packed, alone.Packed.data(), alone.Packed.size()));
        else EXPECT_LT(ready.PackedSize, 1);
      }
      if (w % 3 == 2 && !pages.empty()) {
        // Forgotten: the next commit finds nothing of this one.
        packer.Forget();
        TPage written = pages[0];
        PutU32(written.data() + kPageStampOffset, stamp);
        TGdfPagePacker::TResult ready{};
        EXPECT_FALSE(packer.Find(0, written.data(), ready));
      }
    }
  }
  EXPECT_GT(withHelpers, before) << "a window of 64 pages is shared with helpers";
  // A joined thread may stay listed for a moment while the kernel ends it.
  std::size_t after = ThreadCount();
  for (int i = 0; i < 100 && after != before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    after = ThreadCount();
  }
  EXPECT_EQ(after, before) << "the helpers end with the packer";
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
