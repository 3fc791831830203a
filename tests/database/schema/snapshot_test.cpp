// Readers on other threads see one committed state each while a writer
// commits new ones and reuses the space of old versions.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "database/store/byte_order.h"
#include "tests/database/support/store_session.h"

using namespace database;
using namespace database_test;

namespace {

constexpr std::uint32_t kPages = 16;

std::vector<std::uint8_t> Content(std::uint32_t state, std::uint32_t i) {
  return PatternPage(state * 97 + i, (state + i) % 2 == 0);
}

TEST(Snapshot, ConcurrentReadersSeeConsistentStates) {
  TTempDir dir;
  auto filer = std::make_shared<TGdfLocalFiler>(dir.File("snap.gdf"), false, "SNAP");
  // The pages of the list "TestPages": kPages pages, then the marker.
  std::vector<std::uint32_t> pages;
  {
    TStoreSession s(filer);
    s.Start(false);
    for (std::uint32_t i = 0; i < kPages; ++i) pages.push_back(s.NewPage(Content(0, i)));
    std::vector<std::uint8_t> marker(kPageSize, 0);
    pages.push_back(s.NewPage(marker));
    ASSERT_EQ(s.ListPages(), pages);
    s.Commit();
  }
  std::atomic<bool> done{false};
  std::atomic<int> checks{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&, t] {
      TStoreSession s(filer);
      while (!done.load()) {
        s.Start(true);
        const std::uint32_t state = GetU32(s.ReadPage(pages[kPages]).data() + 24);
        // Hold the snapshot a little, so that commits pass under it.
        for (std::uint32_t i = 0; i < kPages; ++i) {
          if (!SamePayload(s.ReadPage(pages[(i + static_cast<std::uint32_t>(t)) % kPages]),
                           Content(state, (i + static_cast<std::uint32_t>(t)) % kPages)))
            ++failures;
          if (i % 4 == 0) std::this_thread::yield();
        }
        s.Commit();
        ++checks;
      }
    });
  }
  {
    TStoreSession w(filer);
    for (std::uint32_t state = 1; state <= 40; ++state) {
      w.Start(false);
      for (std::uint32_t i = 0; i < kPages; ++i) w.WritePage(pages[i], Content(state, i));
      std::vector<std::uint8_t> marker(kPageSize, 0);
      PutU32(marker.data() + 24, state);
      w.WritePage(pages[kPages], marker);
      w.Commit();
    }
  }
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(checks.load(), 10);
}

}  // namespace
