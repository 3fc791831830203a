// The page cache on an in-memory backing store: flags of GetPage, pinning,
// trimming within the budget, flushing, freezing.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/store/byte_order.h"
#include "database/store/file_format.h"
#include "database/store/cache_pool.h"
#include "database/store/page_reader.h"

using namespace database;

namespace {

// Pages live in a map; pages never written are "not allocated".
class TMemoryReader : public TGdfPageReader {
public:
  std::map<std::uint32_t, std::vector<std::uint8_t>> stored;
  std::map<std::uint32_t, int> writes;
  int reads = 0;
  bool failWrites = false;

  void ReadPage(std::uint32_t page, std::uint8_t* buffer) override {
    ++reads;
    const auto it = stored.find(page);
    if (it == stored.end()) throw EGdfDataNotAllocated(page);
    std::memcpy(buffer, it->second.data(), kPageSize);
  }
  void WritePage(std::uint32_t page, std::uint8_t* buffer) override {
    if (failWrites) throw EGdfException("write failed", 0);
    ++writes[page];
    stored[page].assign(buffer, buffer + kPageSize);
  }
  int TotalWrites() const {
    int n = 0;
    for (const auto& [page, count] : writes) n += count;
    return n;
  }
  void Fill(std::uint32_t count) {
    for (std::uint32_t p = 1; p <= count; ++p) {
      stored[p].assign(kPageSize, 0);
      PutU32(stored[p].data() + 100, p);
    }
  }
};

TEST(Cache, CachedOnlyNeverLoadsAndLeavesNothing) {
  TMemoryReader r;
  r.Fill(3);
  EXPECT_EQ(r.GetPage(2, kCachedOnly), nullptr);
  EXPECT_EQ(r.GetPage(2, kCachedOnly | kLoad), nullptr);
  EXPECT_TRUE(r.IsCacheEmpty());
  EXPECT_EQ(r.reads, 0);
  EXPECT_NE(r.GetPage(2, kLoad), nullptr);
  EXPECT_EQ(r.reads, 1);
  EXPECT_NE(r.GetPage(2, kLoad), nullptr);
  EXPECT_EQ(r.reads, 1);
}

// Asking for the same page again is the common walk; a page dropped or
// evicted in between must be looked up (and read) afresh, never handed out
// from the block it used to occupy.
TEST(Cache, AskingAgainForADroppedOrEvictedPageReadsItAgain) {
  TMemoryReader r;
  r.Fill(100);
  std::uint8_t* first = r.GetPage(2, kLoad);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(r.GetPage(2, kLoad), first);
  EXPECT_EQ(r.reads, 1);
  r.DropPage(2);
  EXPECT_EQ(r.GetPage(2, kCachedOnly), nullptr);
  std::uint8_t* again = r.GetPage(2, kLoad);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(r.reads, 2);
  EXPECT_EQ(GetU32(again + 100), 2u);

  for (std::uint32_t p = 1; p <= 100; ++p) ASSERT_NE(r.GetPage(p, kLoad), nullptr);
  const int before = r.reads;
  // Page 1 is the one asked for last and the first to be evicted.
  ASSERT_NE(r.GetPage(1, kCachedOnly), nullptr);
  r.TrimCache(10);
  EXPECT_EQ(r.GetPage(1, kCachedOnly), nullptr);
  std::uint8_t* reread = r.GetPage(1, kLoad);
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(r.reads, before + 1);
  EXPECT_EQ(GetU32(reread + 100), 1u);
}

TEST(Cache, NotAllocatedReadLeavesNoSlot) {
  TMemoryReader r;
  EXPECT_EQ(r.GetPage(77, kLoad), nullptr);
  EXPECT_TRUE(r.IsCacheEmpty());
  EXPECT_EQ(r.GetPage(kNoPage, kLoad), nullptr);
}

TEST(Cache, CachedOnlyAloneDiscardsChanges) {
  TMemoryReader r;
  r.Fill(2);
  std::uint8_t* page = r.GetPage(1, kLoad | kUpdate | kPin);
  page[200] = 9;
  EXPECT_EQ(r.DirtyPageCount(), 1);
  EXPECT_EQ(r.GetPage(1, kCachedOnly), page);
  EXPECT_EQ(r.DirtyPageCount(), 0);
  r.Flush(kFlushCommit);
  EXPECT_EQ(r.TotalWrites(), 0);
}

TEST(Cache, ReleasePageMarksChangedOrReportsAReleasedPage) {
  TMemoryReader r;
  r.Fill(2);
  std::uint8_t* page = r.PinPage(1);
  r.ReleasePage(page, 1);
  EXPECT_EQ(r.DirtyPageCount(), 1);
  r.DropPage(1);
  try {
    r.ReleasePage(page, 1);
    FAIL();
  } catch (const EGdfException& e) {
    EXPECT_EQ(e.Code(), kCodeReleasedPage);
    EXPECT_STREQ(e.what(), "Access to Released Cache-Page");
  }
}

TEST(Cache, UpdateOnReadOnlyReaderIsRefused) {
  TMemoryReader r;
  r.Fill(1);
  r.SetReadOnly(true);
  try {
    r.GetPage(1, kLoad | kUpdate);
    FAIL();
  } catch (const EGdfException& e) {
    EXPECT_EQ(e.Code(), kCodeReadOnly);
    EXPECT_STREQ(e.what(), "Updaterequest in ReadOnly Mode");
  }
  EXPECT_TRUE(r.IsCacheEmpty());
}

TEST(Cache, FlushModes) {
  TMemoryReader r;
  r.Fill(10);
  for (std::uint32_t p = 1; p <= 10; ++p) r.GetPage(p, kLoad | kUpdate | kPin);
  r.Flush(kFlushKeepPins);
  EXPECT_EQ(r.TotalWrites(), 10);
  EXPECT_EQ(r.CachedCount(), 10);
  for (std::uint32_t p = 1; p <= 5; ++p) r.GetPage(p, kLoad | kUpdate);
  r.Flush(kFlushCommit);  // each changed page once, and they stay cached
  EXPECT_EQ(r.TotalWrites(), 15);
  for (std::uint32_t p = 1; p <= 5; ++p) EXPECT_EQ(r.writes[p], 2);
  EXPECT_EQ(r.CachedCount(), 10);
  EXPECT_EQ(r.DirtyPageCount(), 0);
  for (std::uint32_t p = 1; p <= 3; ++p) r.GetPage(p, kLoad | kUpdate)[300] = 1;
  r.Flush(kFlushDropChanged);  // dropped unwritten
  EXPECT_EQ(r.TotalWrites(), 15);
  EXPECT_EQ(r.DirtyPageCount(), 0);
  EXPECT_EQ(r.CachedCount(), 7);
  EXPECT_EQ(r.stored[1][300], 0);
  r.GetPage(4, kLoad | kUpdate);
  r.Flush(kFlushDropAll);
  EXPECT_TRUE(r.IsCacheEmpty());
  EXPECT_EQ(r.TotalWrites(), 15);
}

TEST(Cache, TrimmingKeepsTheBudgetAndNeverEvictsPinnedPages) {
  TCachePool& pool = TCachePool::Instance();
  TMemoryReader r;
  r.Fill(3000);
  std::vector<std::uint8_t*> pinned;
  for (std::uint32_t p = 1; p <= 20; ++p) pinned.push_back(r.PinPage(p));
  std::int64_t maxInUse = 0;
  for (std::uint32_t p = 21; p <= 3000; ++p) {
    std::uint8_t* page = r.GetPage(p, p % 3 == 0 ? kLoad | kUpdate : kLoad);
    if (p % 3 == 0) page[500] = static_cast<std::uint8_t>(p);
    maxInUse = std::max(maxInUse, pool.InUse());
  }
  EXPECT_LE(maxInUse, pool.Limit() + 80 + 1);
  // Pinned pages stayed cached at the same buffers.
  for (std::uint32_t p = 1; p <= 20; ++p) EXPECT_EQ(r.GetPage(p, kCachedOnly | kLoad), pinned[p - 1]);
  // Changed pages were written before they were evicted.
  for (std::uint32_t p = 21; p <= 2400; p += 3) ASSERT_EQ(r.stored[p][500], static_cast<std::uint8_t>(p)) << p;
  r.Flush(kFlushCommit);
  for (std::uint32_t p = 21; p <= 3000; p += 3) ASSERT_EQ(r.stored[p][500], static_cast<std::uint8_t>(p)) << p;
}

TEST(Cache, FailedWriteDuringTrimKeepsThePageChanged) {
  TMemoryReader r;
  r.Fill(2000);
  for (std::uint32_t p = 1; p <= 600; ++p) r.GetPage(p, kLoad | kUpdate)[700] = 1;
  const std::int64_t dirty = r.DirtyPageCount();  // the budget already made some be written
  ASSERT_GT(dirty, 100);
  r.failWrites = true;
  bool failed = false;
  for (std::uint32_t p = 601; p <= 2000 && !failed; ++p) {
    try {
      r.GetPage(p, kLoad);
    } catch (const EGdfException&) {
      failed = true;
    }
  }
  ASSERT_TRUE(failed);
  EXPECT_EQ(r.DirtyPageCount(), dirty);
  r.failWrites = false;
  r.Flush(kFlushCommit);
  for (std::uint32_t p = 1; p <= 600; ++p) ASSERT_EQ(r.stored[p][700], 1) << p;
}

TEST(Cache, FrozenPagesStayUntilUnfrozen) {
  TMemoryReader r;
  r.Fill(3000);
  std::vector<std::uint8_t*> frozen;
  r.Lock();
  for (std::uint32_t p = 1; p <= 100; ++p) frozen.push_back(r.GetPage(p, kLoad));
  r.Freeze();
  EXPECT_THROW(r.Freeze(), EGdfException);
  for (std::uint32_t p = 101; p <= 3000; ++p) r.GetPage(p, kLoad);
  for (std::uint32_t p = 1; p <= 100; ++p) ASSERT_EQ(r.GetPage(p, kCachedOnly | kLoad), frozen[p - 1]);
  r.UnFreeze();
  r.Unlock();
  r.TrimNow();
}

// Page buffers are handed out from shared slabs: however readers take and
// give back pages while the budget grows and shrinks, no two cached pages
// share bytes, every page keeps what was written to it, and memory goes back
// once the pages are gone and the budget is small again.
TEST(Cache, BuffersAreNeverSharedAndGoBackWhenTheBudgetShrinks) {
  TCachePool& pool = TCachePool::Instance();
  const auto stamp = [](std::uint32_t reader, std::uint32_t page, std::uint8_t* buffer) {
    for (std::size_t at = 0; at < kPageSize; at += 1024) PutU32(buffer + at, reader * 100000 + page);
  };
  const auto check = [](TMemoryReader& r, std::uint32_t reader) {
    std::vector<std::uint8_t*> buffers;
    r.VisitPages(0, [&](TGdfPageReader*, TGdfCacheBlock* b, int) {
      buffers.push_back(b->Buffer);
      for (std::size_t at = 0; at < kPageSize; at += 1024)
        ASSERT_EQ(GetU32(b->Buffer + at), reader * 100000 + b->Page) << "page " << b->Page << " at " << at;
    });
    return buffers;
  };
  struct TRound {
    std::int64_t budget;
    std::uint32_t pages;
  };
  const std::vector<TRound> rounds = {{2048, 2500}, {512, 1500}, {4096, 3000}, {512, 600}};
  std::vector<std::unique_ptr<TMemoryReader>> readers;
  for (std::uint32_t i = 0; i < 2; ++i) readers.push_back(std::make_unique<TMemoryReader>());
  for (const TRound& round : rounds) {
    SCOPED_TRACE("budget " + std::to_string(round.budget));
    pool.Configure(round.budget);
    for (std::uint32_t p = 1; p <= round.pages; ++p)
      for (std::uint32_t i = 0; i < readers.size(); ++i) {
        // New pages are written through the cache; every 7th is thrown away.
        std::uint8_t* page = readers[i]->GetPage(p, kUpdate);
        stamp(i + 1, p, page);
        if (p % 7 == 0) readers[i]->DropPage(p);
      }
    std::vector<std::uint8_t*> all;
    for (std::uint32_t i = 0; i < readers.size(); ++i) {
      const std::vector<std::uint8_t*> mine = check(*readers[i], i + 1);
      all.insert(all.end(), mine.begin(), mine.end());
    }
    ASSERT_GT(all.size(), 400u);
    std::sort(all.begin(), all.end());
    for (std::size_t k = 1; k < all.size(); ++k) ASSERT_GE(all[k] - all[k - 1], static_cast<std::ptrdiff_t>(kPageSize));
    // Written pages come back from the store with what was written.
    for (auto& r : readers) r->Flush(kFlushCommit | kFlushDropAll);
    for (std::uint32_t i = 0; i < readers.size(); ++i)
      for (std::uint32_t p = 1; p <= round.pages; ++p) {
        if (p % 7 == 0) continue;
        std::uint8_t* page = readers[i]->GetPage(p, kLoad);
        ASSERT_NE(page, nullptr) << p;
        ASSERT_EQ(GetU32(page + 3072), (i + 1) * 100000 + p) << p;
      }
    for (auto& r : readers) r->Flush(kFlushDropAll);
  }
  // Nothing cached and the smallest budget: at most the slabs that hold it
  // and a slack of two (the 4096 pages of the round before are gone).
  EXPECT_EQ(pool.InUse(), 0);
  EXPECT_LE(pool.BufferMemory(), static_cast<std::int64_t>((512 + 3 * 256) * kPageSize));
  readers.clear();
  pool.Configure(512);
}

// With the default budget a slab takes memory as its pages are used: the
// first buffer of a fresh slab leaves the rest of its 2 MB untouched.
TEST(Cache, AFreshSlabOfTheDefaultBudgetTakesMemoryPageByPage) {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(mode, modes);
  if (modes.find("[always]") != std::string::npos) GTEST_SKIP() << "the kernel backs every mapping with large pages";
  TCachePool& pool = TCachePool::Instance();
  pool.Configure(512);
  constexpr std::uintptr_t kSlab = 256 * kPageSize;
  TMemoryReader reader;
  // Pinned pages until one comes from a slab mapped for it (the spare
  // buffers of earlier tests are used up first).
  const std::int64_t before = pool.BufferMemory();
  std::uint8_t* first = nullptr;
  for (std::uint32_t p = 1; p <= 8192 && !first; ++p) {
    std::uint8_t* page = reader.GetPage(p, kUpdate | kPin);
    if (pool.BufferMemory() > before) first = page;
  }
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(reinterpret_cast<std::uintptr_t>(first) % kSlab, 0u) << "a slab's first buffer goes first";
  first[0] = 1;
  const long small = sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> resident(kSlab / static_cast<std::size_t>(small));
  ASSERT_EQ(mincore(first, kSlab, resident.data()), 0);
  const auto count = std::count_if(resident.begin(), resident.end(), [](unsigned char c) { return (c & 1) != 0; });
  EXPECT_LE(count * small, static_cast<long>(4 * kPageSize)) << count << " resident pages of " << resident.size();
  reader.Flush(kFlushDropAll);
}

TEST(Cache, BudgetIsAtLeast512Pages) {
  TCachePool& pool = TCachePool::Instance();
  pool.Configure(100);
  EXPECT_EQ(pool.Configured(), 512);
  pool.Configure(2048);
  EXPECT_EQ(pool.Configured(), 2048);
  pool.Configure(512);
  EXPECT_EQ(pool.Configured(), 512);
  EXPECT_EQ(pool.Limit(), 512);
}

TEST(Cache, VisitsFromHighestKeysDown) {
  TMemoryReader r;
  for (std::uint32_t p : {1u, 70000u, 0xFFFFFFFEu, 300u, 0u}) {
    r.stored[p].assign(kPageSize, 0);
    r.GetPage(p, kLoad);
  }
  std::vector<std::uint32_t> order;
  r.VisitPages(0, [&](TGdfPageReader*, TGdfCacheBlock* b, int) { order.push_back(b->Page); });
  EXPECT_EQ(order, (std::vector<std::uint32_t>{70000, 300, 1, 0, 0xFFFFFFFE}));
}

}  // namespace
