// The local store end to end: file header, commit and reopen, snapshots,
// rollback, reuse of free space, cache budget, damaged files.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>

#include "database/store/byte_order.h"
#include "database/store/cache_pool.h"
#include "database/store/local_filer.h"
#include "database/store/lzw.h"
#include "tests/database/support/store_session.h"

using namespace database;
using namespace database_test;

namespace {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void PatchFile(const std::string& path, std::uint64_t pos, const void* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, data, size, static_cast<off_t>(pos)), static_cast<ssize_t>(size));
  ::close(fd);
}

std::shared_ptr<TGdfLocalFiler> OpenFiler(const std::string& path, bool readOnly = false) {
  return std::make_shared<TGdfLocalFiler>(path, readOnly, "TEST");
}

std::int32_t CodeOf(const std::function<void()>& f, std::string* message = nullptr) {
  try {
    f();
  } catch (const EGdfException& e) {
    if (message) *message = e.Message();
    return e.Code();
  }
  return -1;
}

class StoreTest : public ::testing::Test {
protected:
  TTempDir dir;
  std::string path = dir.File("store.gdf");
};

TEST_F(StoreTest, NewFileHeaderIsExact) {
  { auto filer = OpenFiler(path); }
  const auto bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), 512u);
  std::vector<std::uint8_t> expected(512, 0);
  PutU32(&expected[0], 4869);
  PutU32(&expected[4], 1);
  PutU32(&expected[8], 2);
  PutU64(&expected[12], 512);
  PutU32(&expected[20], 1);  // Stamp
  PutU32(&expected[28], 1);  // AllocUnits
  PutU32(&expected[32], 1);  // NextPage
  EXPECT_EQ(bytes, expected);
}

TEST_F(StoreTest, PagesSurviveCommitAndReopen) {
  std::map<std::uint32_t, std::vector<std::uint8_t>> written;
  {
    TStoreSession s(OpenFiler(path));
    s.Start(false);
    for (std::uint32_t i = 0; i < 700; ++i) {  // crosses into the second table page
      auto content = PatternPage(i, i % 3 != 0);
      written[s.NewPage(content)] = content;
    }
    s.Commit();
  }
  TStoreSession s(OpenFiler(path, true));
  s.Start(true);
  EXPECT_EQ(s.Reader().Root().Stamp, 2u);
  for (const auto& [page, content] : written) ASSERT_TRUE(SamePayload(s.ReadPage(page), content)) << page;
  EXPECT_EQ(written.count(640), 0u);  // a table page number is never handed out
}

TEST_F(StoreTest, SnapshotReaderKeepsItsVersionsWhileWriterCommits) {
  auto filer = OpenFiler(path);
  TStoreSession writer(filer);
  std::vector<std::uint32_t> pages;
  writer.Start(false);
  for (std::uint32_t i = 0; i < 40; ++i) pages.push_back(writer.NewPage(PatternPage(i, i % 2 == 0)));
  writer.Commit();

  TStoreSession snapshot(filer);
  snapshot.Start(true);
  const std::uint32_t snapshotStamp = snapshot.Reader().Root().Stamp;
  // Many generations of rewrites: freed space gets every chance to be reused.
  for (std::uint32_t round = 1; round <= 12; ++round) {
    writer.Start(false);
    for (std::uint32_t i = 0; i < pages.size(); ++i) writer.WritePage(pages[i], PatternPage(1000 * round + i, i % 2 == 0));
    writer.Commit();
  }
  // Read only now, so every page comes from disk at the snapshot's stamp.
  for (std::uint32_t i = 0; i < pages.size(); ++i)
    ASSERT_TRUE(SamePayload(snapshot.ReadPage(pages[i]), PatternPage(i, i % 2 == 0))) << i;
  EXPECT_EQ(snapshot.Reader().Root().Stamp, snapshotStamp);
  snapshot.Commit();

  TStoreSession later(filer);
  later.Start(true);
  for (std::uint32_t i = 0; i < pages.size(); ++i)
    ASSERT_TRUE(SamePayload(later.ReadPage(pages[i]), PatternPage(12000 + i, i % 2 == 0)));
}

TEST_F(StoreTest, RollbackRestoresLastCommit) {
  auto filer = OpenFiler(path);
  TStoreSession s(filer);
  s.Start(false);
  std::vector<std::uint32_t> pages;
  for (std::uint32_t i = 0; i < 30; ++i) pages.push_back(s.NewPage(PatternPage(i, true)));
  s.Commit();
  const GdfRootBlock committed = filer->GetRootBlock();
  const std::uint64_t endPos = filer->EndPos();

  s.Start(false);
  for (std::uint32_t i = 0; i < pages.size(); ++i) s.WritePage(pages[i], PatternPage(500 + i, false));
  s.Reader().Flush(kFlushKeepPins);  // the changed versions reach the disk
  s.NewPage(PatternPage(999, true));
  s.Rollback();
  EXPECT_EQ(s.Reader().Root().Stamp, 0u);
  GdfRootBlock afterRollback = s.Reader().Root();
  afterRollback.Stamp = committed.Stamp;
  EXPECT_EQ(afterRollback, committed);
  EXPECT_EQ(filer->GetRootBlock(), committed);

  s.Start(true);
  for (std::uint32_t i = 0; i < pages.size(); ++i) ASSERT_TRUE(SamePayload(s.ReadPage(pages[i]), PatternPage(i, true)));
  s.Commit();

  // The store goes on from the committed state, also after reopening.
  s.Start(false);
  s.WritePage(pages[0], PatternPage(7777, true));
  s.Commit();
  EXPECT_GE(filer->EndPos(), endPos);
  TStoreSession reopened(OpenFiler(dir.File("store.gdf"), true));
  reopened.Start(true);
  EXPECT_TRUE(SamePayload(reopened.ReadPage(pages[0]), PatternPage(7777, true)));
  EXPECT_TRUE(SamePayload(reopened.ReadPage(pages[1]), PatternPage(1, true)));
}

TEST_F(StoreTest, RepeatedRewritesReuseSpace) {
  auto filer = OpenFiler(path);
  TStoreSession s(filer);
  s.Start(false);
  std::vector<std::uint32_t> pages;
  for (std::uint32_t i = 0; i < 20; ++i) pages.push_back(s.NewPage(PatternPage(i, i % 2 == 0)));
  s.Commit();
  std::uint32_t unitsAt20 = 0;
  for (std::uint32_t round = 1; round <= 200; ++round) {
    s.Start(false);
    for (std::uint32_t i = 0; i < pages.size(); ++i) s.WritePage(pages[i], PatternPage(round * 100 + i, i % 2 == 0));
    s.Commit();
    if (round == 20) unitsAt20 = filer->GetRootBlock().AllocUnits;
  }
  const std::uint32_t unitsAt200 = filer->GetRootBlock().AllocUnits;
  EXPECT_LE(unitsAt200, unitsAt20 + 64) << "file keeps growing: " << unitsAt20 << " -> " << unitsAt200;
  // One generation of 20 pages is at most 20 * 16 units; the store stays
  // within a few generations of that.
  EXPECT_LT(unitsAt200, 6u * 20u * 16u);
}

TEST_F(StoreTest, CommitRetainingKeepsTheWriterRegistered) {
  auto filer = OpenFiler(path);
  TStoreSession s(filer);
  s.Start(false);
  const std::uint32_t page = s.NewPage(PatternPage(1, true));
  s.Commit(true);
  EXPECT_EQ(filer->Writer(), &s.Reader());
  TStoreSession other(filer);
  std::string message;
  EXPECT_EQ(CodeOf([&] { other.Start(false); }, &message), 0);
  EXPECT_EQ(message, "Only one Write-Transaction allowed");
  s.WritePage(page, PatternPage(2, true));
  s.Commit();
  EXPECT_EQ(filer->Writer(), nullptr);
  other.Start(false);
  EXPECT_TRUE(SamePayload(other.ReadPage(page), PatternPage(2, true)));
  other.Commit();
}

TEST_F(StoreTest, StoredImageSizes) {
  auto filer = OpenFiler(path);
  TStoreSession s(filer);
  s.Start(false);
  const std::uint32_t zero = s.NewPage(std::vector<std::uint8_t>(kPageSize, 0));
  const std::uint32_t random = s.NewPage(PatternPage(3, false));
  const std::uint32_t flagged = s.NewPage(std::vector<std::uint8_t>(kPageSize, 0));
  s.Reader().GetPage(flagged, kLoad | kUpdate)[kPageFlagsOffset] = kPageNeverCompress;
  s.Commit();
  s.Start(true);
  const std::uint8_t* table = s.Reader().GetPage(0, kLoad);
  auto entry = [&](std::uint32_t page) { return GdfPageEntry::Load(TableEntry(const_cast<std::uint8_t*>(table), page - 1)); };
  EXPECT_TRUE(entry(zero).Compressed());
  EXPECT_EQ(entry(zero).Units(), 1u);
  EXPECT_FALSE(entry(random).Compressed());
  EXPECT_EQ(entry(random).Units(), 16u);
  EXPECT_FALSE(entry(flagged).Compressed());
  EXPECT_EQ(entry(flagged).Units(), 16u);
  EXPECT_EQ(entry(zero).Stamp, 2u);
  // The free list's own pages are never compressed either.
  EXPECT_FALSE(entry(1).Compressed());
  s.Commit();
}

TEST_F(StoreTest, RewriteInOneTransactionReusesPlaceOrFreesItAtOnce) {
  auto filer = OpenFiler(path);
  TStoreSession s(filer);
  s.Start(false);
  const std::uint32_t page = s.NewPage(PatternPage(1, false));
  s.Reader().Flush(kFlushKeepPins);
  auto stored = [&] {
    const std::uint8_t* table = s.Reader().GetPage(0, kLoad);
    return GdfPageEntry::Load(table + kTableEntriesOffset + kPageEntrySize * (page - 1));
  };
  const GdfPageEntry first = stored();
  s.WritePage(page, PatternPage(2, false));  // same size: same place
  s.Reader().Flush(kFlushKeepPins);
  EXPECT_EQ(stored().Position(), first.Position());
  s.WritePage(page, std::vector<std::uint8_t>(kPageSize, 0));  // smaller: a new place
  s.Reader().Flush(kFlushKeepPins);
  const GdfPageEntry second = stored();
  EXPECT_NE(second.Position(), first.Position());
  // The first place was this transaction's own: the next page of its size gets it.
  EXPECT_EQ(filer->AllocateData(8192), first.Position());
  s.Rollback();
}

TEST_F(StoreTest, CacheStaysWithinItsPageLimit) {
  auto filer = OpenFiler(path);
  TStoreSession s(filer);
  s.Start(false);
  std::vector<std::uint32_t> pages;
  std::int64_t maxInUse = 0;
  TCachePool& pool = TCachePool::Instance();
  for (std::uint32_t i = 0; i < 1200; ++i) {
    pages.push_back(s.NewPage(PatternPage(i, true)));
    maxInUse = std::max(maxInUse, pool.InUse());
  }
  s.Commit();
  s.Start(true);
  for (int round = 0; round < 2; ++round) {
    for (std::uint32_t i = 0; i < pages.size(); ++i) {
      ASSERT_TRUE(SamePayload(s.ReadPage(pages[i]), PatternPage(i, true)));
      maxInUse = std::max(maxInUse, pool.InUse());
    }
  }
  s.Commit();
  // Limit plus the largest margin plus the page being fetched.
  EXPECT_LE(maxInUse, pool.Limit() + 80 + 1);
  EXPECT_GT(maxInUse, pool.Limit() / 2);
}

TEST_F(StoreTest, FileChecksOnOpen) {
  { auto filer = OpenFiler(path); }
  std::uint32_t bad = 4870;
  const std::string other = dir.File("other.gdf");
  std::filesystem::copy_file(path, other);
  PatchFile(other, 0, &bad, 4);
  std::string message;
  EXPECT_EQ(CodeOf([&] { OpenFiler(other); }, &message), 0);
  EXPECT_EQ(message, "File: " + other + " is not a dbKorvalis-File");

  std::uint32_t minor = 3;
  PatchFile(path, 8, &minor, 4);
  EXPECT_EQ(CodeOf([&] { OpenFiler(path); }, &message), 0);
  EXPECT_EQ(message, "File: " + path + " has Version: 1.3 please convert to Version: 1.2");
  std::uint32_t major = 2;
  minor = 0;
  PatchFile(path, 4, &major, 4);
  PatchFile(path, 8, &minor, 4);
  EXPECT_EQ(CodeOf([&] { OpenFiler(path); }), 0);

  // 1.1 is read unchanged read-only and rewritten as 1.2 when writable.
  major = 1;
  minor = 1;
  PatchFile(path, 4, &major, 4);
  PatchFile(path, 8, &minor, 4);
  { auto filer = OpenFiler(path, true); }
  EXPECT_EQ(GetU32(ReadFileBytes(path).data() + 8), 1u);
  { auto filer = OpenFiler(path, false); }
  EXPECT_EQ(GetU32(ReadFileBytes(path).data() + 8), 2u);
}

TEST_F(StoreTest, SecondWritableOpenIsRefused) {
  auto filer = OpenFiler(path);
  std::string message;
  EXPECT_EQ(CodeOf([&] { OpenFiler(path); }, &message), 0);
  EXPECT_EQ(message, "Die Datei " + path + " wird von einem anderen Programm geschrieben");
  EXPECT_NO_THROW(OpenFiler(path, true));
}

TEST_F(StoreTest, ReadOnlyFilerRefusesWrites) {
  { auto filer = OpenFiler(path); }
  auto filer = OpenFiler(path, true);
  std::uint8_t page[512] = {};
  EXPECT_EQ(CodeOf([&] { filer->WriteData(page, 512, 512); }), kCodeReadOnly);
  TStoreSession s(filer);
  s.Start(true);
  EXPECT_EQ(CodeOf([&] { s.Reader().GetPage(5, kUpdate); }), kCodeReadOnly);
  EXPECT_EQ(s.ReadPage(5).size(), 0u);  // no stored version: none, and nothing cached
  EXPECT_TRUE(s.Reader().IsCacheEmpty());
  s.Commit();
}

struct DamageCase {
  const char* name;
  std::uint32_t entryLowAnd;  // applied to PosLow
  std::uint32_t entryLowOr;
  std::int32_t code;
};

class DamagedEntryTest : public StoreTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedEntryTest, StoredLengthsAreChecked) {
  std::uint32_t page;
  std::uint64_t tablePos;
  {
    auto filer = OpenFiler(path);
    TStoreSession s(filer);
    s.Start(false);
    page = s.NewPage(PatternPage(5, GetParam().entryLowOr & kEntryCompressed));
    s.Commit();
    tablePos = filer->GetRootBlock().Entries[0].Position();
  }
  auto bytes = ReadFileBytes(path);
  const std::uint64_t entryPos = tablePos + kTableEntriesOffset + kPageEntrySize * (page - 1);
  std::uint32_t low = GetU32(bytes.data() + entryPos);
  low = (low & GetParam().entryLowAnd) | GetParam().entryLowOr;
  PatchFile(path, entryPos, &low, 4);
  TStoreSession s(OpenFiler(path, true));
  s.Start(true);
  EXPECT_EQ(CodeOf([&] { s.ReadPage(page); }), GetParam().code);
  s.Commit();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedEntryTest,
    ::testing::Values(
        // A plain image must be exactly 16 units.
        DamageCase{"PlainOf64Units", ~kEntryUnitsMask, 63, kCodeExpandError},
        DamageCase{"PlainOf8Units", ~kEntryUnitsMask, 7, kCodeExpandError},
        // A compressed image claiming more than it holds.
        DamageCase{"CompressedOf40Units", ~kEntryUnitsMask, kEntryCompressed | 39, kCodeExpandError},
        // A position beyond the end of the file.
        DamageCase{"BeyondEnd", 0x1FF, 0x7FFFFE00u, kCodeOrdinary},
        // A plain page marked compressed: garbage codes or lengths.
        DamageCase{"PlainMarkedCompressed", ~kEntryUnitsMask, kEntryCompressed | 3, kCodeExpandError}),
    [](const auto& info) { return std::string(info.param.name); });

// A compressed image that expands cleanly but to less than a page would
// leave the rest of the cache buffer as it was: its plain length is checked.
TEST_F(StoreTest, CompressedImageOfAShortPageIsRefused) {
  std::uint32_t page;
  std::uint64_t imagePos;
  {
    auto filer = OpenFiler(path);
    TStoreSession s(filer);
    s.Start(false);
    page = s.NewPage(std::vector<std::uint8_t>(kPageSize, 0));
    s.Commit();
    s.Start(true);
    const std::uint8_t* table = s.Reader().GetPage(0, kLoad);
    const GdfPageEntry entry = GdfPageEntry::Load(table + kTableEntriesOffset + kPageEntrySize * (page - 1));
    ASSERT_TRUE(entry.Compressed());
    ASSERT_EQ(entry.Units(), 1u);
    imagePos = entry.Position();
    s.Commit();
  }
  const std::vector<std::uint8_t> half(kPageSize / 2, 0);
  std::vector<std::uint8_t> block(kPageSize / 2, 0);
  const std::int32_t size = LzwCompress(block.data(), half.data(), static_cast<std::int32_t>(half.size()));
  ASSERT_GT(size, 0);
  ASSERT_LE(size, 512);
  block.resize(512);
  PatchFile(path, imagePos, block.data(), block.size());
  TStoreSession s(OpenFiler(path, true));
  s.Start(true);
  std::string message;
  EXPECT_EQ(CodeOf([&] { s.ReadPage(page); }, &message), kCodeExpandError);
  char expected[80];
  std::snprintf(expected, sizeof expected, "Expand Error reading Page: %u at Pos: %llx", page,
                static_cast<unsigned long long>(imagePos));
  EXPECT_EQ(message, expected);
  EXPECT_EQ(s.Reader().GetPage(page, kCachedOnly), nullptr);  // nothing of it stays cached
  s.Commit();
}

TEST_F(StoreTest, ReadBeyondEndRaises) {
  auto filer = OpenFiler(path);
  std::vector<std::uint8_t> buffer(512, 0x5A);
  std::string message;
  EXPECT_EQ(CodeOf([&] { filer->ReadData(buffer.data(), 512, 512); }, &message), 0);
  EXPECT_EQ(message, "access to non valid file data");
  EXPECT_EQ(CodeOf([&] { filer->ReadData(buffer.data(), 512, 0); }), 0);
}

TEST_F(StoreTest, DamagedTablePageIsReported) {
  std::uint32_t page;
  std::uint64_t tablePos;
  {
    auto filer = OpenFiler(path);
    TStoreSession s(filer);
    s.Start(false);
    page = s.NewPage(PatternPage(5, true));
    s.Commit();
    tablePos = filer->GetRootBlock().Entries[0].Position();
  }
  const std::uint32_t wrongLevel = 2;
  PatchFile(path, tablePos + 24, &wrongLevel, 4);
  // Opening the storage reads the schema through that table page already.
  TStoreSession s(OpenFiler(path, true));
  std::string message;
  EXPECT_EQ(CodeOf([&] { s.Start(true); }, &message), 0);
  EXPECT_EQ(message, "Error reading FAT Page 0 of Alias: TEST");
  (void)page;
}

// A filer that fails its writes on request.
class TFailingFiler : public TGdfLocalFiler {
public:
  using TGdfLocalFiler::TGdfLocalFiler;
  bool failWrites = false;
  void WriteData(const std::uint8_t* buffer, std::int32_t size, std::uint64_t pos) override {
    if (failWrites) throw EGdfException("disk full", 0);
    TGdfLocalFiler::WriteData(buffer, size, pos);
  }
};

// A writer's cache lets go of changed pages without writing them to the
// store: they wait, plain, for the commit. A commit whose write fails keeps
// every change for the next attempt.
TEST_F(StoreTest, ChangedPagesTheCacheLetsGoOfWaitForTheCommit) {
  auto filer = std::make_shared<TFailingFiler>(path, false, "TEST");
  TStoreSession s(filer);
  s.Start(false);
  std::vector<std::uint32_t> pages;
  for (std::uint32_t i = 0; i < 300; ++i) pages.push_back(s.NewPage(PatternPage(i, true)));
  s.Reader().Flush(kFlushKeepPins);
  filer->failWrites = true;  // nothing may reach the store before the commit
  for (std::uint32_t i = 0; i < 300; ++i) s.WritePage(pages[i], PatternPage(1000 + i, true));
  // More pages than the cache holds: the changed ones are let go of.
  for (std::uint32_t i = 0; i < 900; ++i) {
    std::uint32_t p;
    s.Reader().NewPage(p);
  }
  EXPECT_GT(s.Reader().SpilledPageCount(), 0);
  EXPECT_GE(s.Reader().DirtyPageCount(), 1200);
  // A page let go of comes back with its change.
  EXPECT_TRUE(SamePayload(s.ReadPage(pages[0]), PatternPage(1000, true)));
  const std::int64_t dirty = s.Reader().DirtyPageCount();
  std::string message;
  EXPECT_EQ(CodeOf([&] { s.Reader().Flush(kFlushCommit); }, &message), 0);
  EXPECT_EQ(message, "disk full");
  EXPECT_GE(s.Reader().DirtyPageCount(), dirty);  // page-table pages the attempt touched too
  filer->failWrites = false;
  s.Commit();
  TStoreSession check(OpenFiler(dir.File("store.gdf"), true));
  check.Start(true);
  for (std::uint32_t i = 0; i < 300; ++i) ASSERT_TRUE(SamePayload(check.ReadPage(pages[i]), PatternPage(1000 + i, true)));
}

// The place of every page written depends on the operations alone: a small
// cache that lets go of changed pages gives the same file as one that
// holds them all.
TEST_F(StoreTest, FileBytesDoNotDependOnTheCacheSize) {
  auto build = [&](std::int64_t cache, const std::string& file) {
    TCachePool::Instance().Configure(cache);
    TStoreSession s(OpenFiler(file));
    s.Start(false);
    std::vector<std::uint32_t> pages;
    for (std::uint32_t i = 0; i < 700; ++i) pages.push_back(s.NewPage(PatternPage(i, i % 3 != 0)));
    s.Commit(true);
    std::mt19937 rng(34);
    for (int round = 0; round < 2; ++round) {
      for (std::uint32_t i = 0; i < 900; ++i) s.WritePage(pages[rng() % pages.size()], PatternPage(rng(), rng() % 2 == 0));
      for (std::uint32_t i = 0; i < 200; ++i) pages.push_back(s.NewPage(PatternPage(5000 + i, true)));
      const std::int64_t spilled = s.Reader().SpilledPageCount();
      s.Commit(round == 0);
      if (cache == 512) EXPECT_GT(spilled, 0) << "round " << round;
      else EXPECT_EQ(spilled, 0) << "round " << round;
    }
    TCachePool::Instance().Configure(512);
  };
  const std::string small = dir.File("small.gdf"), large = dir.File("large.gdf");
  build(512, small);
  build(8192, large);
  EXPECT_EQ(ReadFileBytes(small), ReadFileBytes(large));
}

}  // namespace
