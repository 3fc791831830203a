/*
 * Fixes the exact number sequence of TRandomGenerator, then checks the process-wide generator
 * behind lists::Random, which must yield the same sequence and lose no step when several threads
 * draw.
 */
#include "lists/random.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(Random, ReproducesTheOriginalSequence) {
  // state := state * 134775813 + 1 (mod 2^32); a draw below n is (n * state) >> 32.
  lists::TRandomGenerator g(0);
  const std::uint32_t states[] = {1u, 134775814u, 3698175007u, 870078620u, 1172187917u};
  for (std::uint32_t s : states) {
    // A draw below 1 is 0 but still advances the state, so this steps the generator without
    // needing the result.
    g.Next(1);
    EXPECT_EQ(g.Seed(), s);
  }
  lists::TRandomGenerator h(12345);
  std::vector<int> draws;
  // The first step turns 12345 into 1655067934; times 1000 and shifted right by 32 bits, that is
  // 385.
  for (int i = 0; i < 6; ++i) draws.push_back(h.Next(1000));
  EXPECT_EQ(draws, (std::vector<int>{385, 289, 79, 553, 633, 341}));
}

TEST(Random, DrawsStayBelowN) {
  lists::TRandomGenerator g(777);
  // With the largest int the product needs 64 bits before the shift.
  for (int n : {1, 2, 8, 51, 1000, 0x7FFFFFFF}) {
    for (int i = 0; i < 1000; ++i) {
      const int r = g.Next(n);
      ASSERT_GE(r, 0);
      ASSERT_LT(r, n);
    }
  }
  EXPECT_EQ(g.Next(0), 0);
  EXPECT_EQ(g.Next(-5), 0);
}

TEST(Random, ProcessGeneratorFollowsItsSeed) {
  // The seed is shared by the whole process, so it is put back at the end.
  const std::uint32_t saved = lists::RandSeed();
  lists::SetRandSeed(12345);
  std::vector<int> draws;
  for (int i = 0; i < 6; ++i) draws.push_back(lists::Random(1000));
  EXPECT_EQ(draws, (std::vector<int>{385, 289, 79, 553, 633, 341}));
  lists::Randomize();
  const std::uint32_t a = lists::RandSeed();
  lists::Random(10);
  // This holds for any seed Randomize picks, since the recurrence maps no state to itself.
  EXPECT_NE(lists::RandSeed(), a);
  lists::SetRandSeed(saved);
}

TEST(Random, ConcurrentDrawsAdvanceTheStateOncePerDraw) {
  lists::SetRandSeed(1);
  constexpr int kThreads = 4, kDraws = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < kDraws; ++i) lists::Random(100);
    });
  for (auto& th : threads) th.join();
  lists::TRandomGenerator serial(1);
  // The state doesn't depend on which thread draws, so 40000 serial draws must end on the same
  // seed; one lost update would show.
  for (int i = 0; i < kThreads * kDraws; ++i) serial.Next(100);
  EXPECT_EQ(lists::RandSeed(), serial.Seed());
}

}  // namespace
