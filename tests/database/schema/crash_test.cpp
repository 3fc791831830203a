// A child process commits in a loop and is killed at random moments; after
// every kill the store must open and hold exactly the last committed state.

#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "database/store/byte_order.h"
#include "tests/database/support/killed_writer.h"
#include "tests/database/support/store_session.h"

using namespace database;
using namespace database_test;

namespace {

// The test's pages are the list "TestPages": kPages pages, then the marker.
constexpr std::uint32_t kPages = 24;

std::vector<std::uint8_t> Content(std::uint32_t state, std::uint32_t i) {
  // Sizes vary from state to state, so that space is freed and reused in
  // every size class.
  return PatternPage(state * 131 + i, (state + i) % 3 != 0);
}

std::vector<std::uint8_t> Marker(std::uint32_t state) {
  std::vector<std::uint8_t> page(kPageSize, 0);
  PutU32(page.data() + 24, state);
  return page;
}

[[noreturn]] void RunChild(const std::string& path, int reportFd) {
  try {
    TStoreSession s(std::make_shared<TGdfLocalFiler>(path, false, "CRASH"));
    s.Start(false);
    const std::vector<std::uint32_t> pages = s.ListPages();
    if (pages.size() != kPages + 1) ::_exit(4);
    std::uint32_t state = GetU32(s.ReadPage(pages[kPages]).data() + 24);
    s.Commit();
    for (;;) {
      ++state;
      s.Start(false);
      for (std::uint32_t i = 0; i < kPages; ++i) s.WritePage(pages[i], Content(state, i));
      s.WritePage(pages[kPages], Marker(state));
      s.Commit();
      if (::write(reportFd, &state, sizeof state) != sizeof state) ::_exit(3);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "child: %s\n", e.what());
    ::_exit(2);
  }
}

TEST(CrashTest, KilledWriterLeavesLastCommittedState) {
  TTempDir dir;
  const std::string path = dir.File("crash.gdf");
  {
    TStoreSession s(std::make_shared<TGdfLocalFiler>(path, false, "CRASH"));
    s.Start(false);
    for (std::uint32_t i = 0; i < kPages; ++i) s.NewPage(Content(0, i));
    s.NewPage(Marker(0));
    s.Commit();
  }
  std::mt19937 rng(20261212);
  std::uint32_t committed = 0;
  int killedAfterCommits = 0;
  // A hundred kills take a few seconds; TELVANTO_DB_CRASH_KILLS runs more.
  const int kills = KillCount("TELVANTO_DB_CRASH_KILLS");
  for (int round = 0; round < kills; ++round) {
    const TKilledWriter killed =
        RunAndKillWriter([&path](int fd) { RunChild(path, fd); }, committed, rng, 40000);
    ASSERT_TRUE(killed.error.empty()) << killed.error;
    const std::uint32_t reported = killed.reported;
    if (reported > committed) ++killedAfterCommits;

    TStoreSession check(std::make_shared<TGdfLocalFiler>(path, true, "CRASH"));
    check.Start(true);
    const std::vector<std::uint32_t> pages = check.ListPages();
    ASSERT_EQ(pages.size(), kPages + 1) << "round " << round;
    const std::uint32_t state = GetU32(check.ReadPage(pages[kPages]).data() + 24);
    // The kill may fall between the header write and the report.
    ASSERT_TRUE(state == reported || state == reported + 1) << "round " << round << ": store at " << state
                                                             << ", last reported commit " << reported;
    for (std::uint32_t i = 0; i < kPages; ++i)
      ASSERT_TRUE(SamePayload(check.ReadPage(pages[i]), Content(state, i)))
          << "round " << round << " state " << state << " page " << pages[i];
    check.Commit();
    committed = state;
  }
  EXPECT_EQ(killedAfterCommits, kills) << "a child never got to commit";
  EXPECT_GT(committed, 0u);
  std::printf("%d kills, %d after a commit, store at state %u\n", kills, killedAfterCommits, committed);
}

}  // namespace
