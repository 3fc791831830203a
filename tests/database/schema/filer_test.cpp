// The local filer's space management through a writing session: size
// classes, immediate and deferred reuse, the commit's durability order.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "database/store/local_filer.h"
#include "tests/database/support/store_session.h"

using namespace database;
using namespace database_test;

namespace {

class FilerTest : public ::testing::Test {
protected:
  TTempDir dir;
  std::string path = dir.File("filer.gdf");
};

TEST_F(FilerTest, NewFileAllocatesAtTheEnd) {
  TGdfLocalFiler filer(path, false, "F");
  EXPECT_TRUE(filer.IsEmpty());
  EXPECT_EQ(filer.EndPos(), 512u);
  EXPECT_EQ(filer.GetRootBlock().AllocUnits, 1u);
  EXPECT_EQ(filer.AllocateData(8192), 512u);
  EXPECT_EQ(filer.GetRootBlock().AllocUnits, 17u);
  EXPECT_EQ(filer.AllocateData(1), 17u * 512u);
  std::string message;
  try {
    filer.AllocateData(0);
  } catch (const EGdfException& e) {
    message = e.Message();
  }
  EXPECT_EQ(message, "Allocation of empty block");
  try {
    filer.AllocateData(8193);
  } catch (const EGdfException& e) {
    message = e.Message();
  }
  EXPECT_EQ(message, "Block size 8193 is too big");
  filer.ReloadRootBlock();  // forgets the allocations
  EXPECT_EQ(filer.GetRootBlock().AllocUnits, 1u);
}

// Small files are read with pread, large ones through a mapping of the
// file: both give back what was written, also blocks written before and
// right after the file grew past the border.
TEST_F(FilerTest, ReadsWhatWasWrittenBelowAndAboveTheMappingBorder) {
  TGdfLocalFiler filer(path, false, "F");
  auto block = [](std::uint32_t n) {
    std::vector<std::uint8_t> b(8192);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(n * 31 + i / 7);
    return b;
  };
  std::vector<std::uint64_t> positions;
  std::vector<std::uint8_t> got(8192);
  constexpr std::uint32_t kBlocks = 2100;  // 2100 blocks of 8 KB: past 16 MB
  for (std::uint32_t n = 0; n < kBlocks; ++n) {
    positions.push_back(filer.AllocateData(8192));
    filer.WriteData(block(n).data(), 8192, positions.back());
    filer.ReadData(got.data(), 8192, positions.back());
    ASSERT_EQ(got, block(n)) << "block " << n;
  }
  ASSERT_GT(filer.EndPos(), std::uint64_t{16} << 20);
  for (std::uint32_t n = 0; n < kBlocks; ++n) {
    filer.ReadData(got.data(), 8192, positions[n]);
    ASSERT_EQ(got, block(n)) << "block " << n;
  }
}

TEST_F(FilerTest, FreedBlocksAreReusedOnlyInTheirSizeClass) {
  auto filer = std::make_shared<TGdfLocalFiler>(path, false, "F");
  TStoreSession s(filer);
  s.Start(false);
  const std::uint64_t pos = filer->AllocateData(1000);
  // Freed space of this transaction goes to the current header: usable at once.
  filer->FreeData(filer->FreeListKey(), 1000, s.Reader().Root().Stamp, pos);
  const std::uint64_t small = filer->AllocateData(400);
  EXPECT_NE(small, pos);
  EXPECT_EQ(filer->AllocateData(600), pos);  // class 1: two units
  EXPECT_NE(filer->AllocateData(600), pos);
  s.Rollback();
}

TEST_F(FilerTest, SpaceOfAnOlderVersionWaitsForItsReaders) {
  auto filer = std::make_shared<TGdfLocalFiler>(path, false, "F");
  TStoreSession writer(filer);
  writer.Start(false);
  const std::uint32_t page = writer.NewPage(PatternPage(1, false));
  writer.Commit();
  auto entryPos = [&](TStoreSession& s) {
    const std::uint8_t* table = s.Reader().GetPage(0, kLoad);
    return GdfPageEntry::Load(table + kTableEntriesOffset + kPageEntrySize * (page - 1)).Position();
  };
  writer.Start(true);
  const std::uint64_t first = entryPos(writer);
  writer.Commit();

  TStoreSession old(filer);
  old.Start(true);  // reads at the stamp that still sees `first`
  std::vector<std::uint64_t> seen;
  for (int round = 0; round < 6; ++round) {
    writer.Start(false);
    writer.WritePage(page, PatternPage(100 + static_cast<std::uint32_t>(round), false));
    writer.Commit();
    writer.Start(true);
    seen.push_back(entryPos(writer));
    writer.Commit();
  }
  for (std::uint64_t pos : seen) EXPECT_NE(pos, first);
  EXPECT_TRUE(SamePayload(old.ReadPage(page), PatternPage(1, false)));
  old.Commit();
  // With the old reader gone, a later writer may hand the space out again.
  bool reused = false;
  for (int round = 0; round < 6 && !reused; ++round) {
    writer.Start(false);
    writer.WritePage(page, PatternPage(200 + static_cast<std::uint32_t>(round), false));
    writer.Commit();
    writer.Start(true);
    reused = entryPos(writer) == first;
    writer.Commit();
  }
  EXPECT_TRUE(reused);
}

// Records the order of data writes, syncs and header writes.
class TRecordingFiler : public TGdfLocalFiler {
public:
  using TGdfLocalFiler::TGdfLocalFiler;
  std::string events;
  void WriteData(const std::uint8_t* buffer, std::int32_t size, std::uint64_t pos) override {
    events += 'D';
    TGdfLocalFiler::WriteData(buffer, size, pos);
  }

protected:
  void Sync() override {
    events += 'S';
    TGdfLocalFiler::Sync();
  }
  void WriteHeader() override {
    events += 'H';
    TGdfLocalFiler::WriteHeader();
  }
};

TEST_F(FilerTest, CommitSyncsBeforeAndAfterTheHeader) {
  auto filer = std::make_shared<TRecordingFiler>(path, false, "F");
  TStoreSession s(filer);
  s.Start(false);
  s.NewPage(PatternPage(1, true));
  s.Commit();
  // Pages (any number), then a barrier, the header, and the header's own sync.
  const std::string& e = filer->events;
  ASSERT_GE(e.size(), 4u);
  EXPECT_EQ(e.substr(e.size() - 3), "SHS") << e;
  EXPECT_EQ(e.find_first_not_of('D'), e.size() - 3) << e;
}

}  // namespace
