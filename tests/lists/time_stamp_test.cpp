/*
 * Checks how time stamps are made and how numbers become nine-character strings over a given
 * alphabet. The generator is first driven with invented clock values, then the real clock is
 * compared with the C library's, and finally NextTimeStamp is called from several threads at once.
 * The alphabet tests cover padding, dropped high digits, refused arguments and the exact contents
 * of the alphabets.
 */
#include "lists/time_stamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "lists/user_prefix.h"
#include "platform/exception.h"

namespace {

TEST(TimeStamp, GeneratorRule) {
  lists::TTimeStampGenerator g;
  // Starting at the lowest value means that the first clock reading counts as later than the last
  // stamp and is returned unchanged.
  EXPECT_EQ(g.Last(), std::numeric_limits<std::int64_t>::min());
  struct Step {
    std::int64_t clock, expected;
  } steps[] = {
      {1000, 1000},  // first stamp: the clock
      {1000, 1001},  // same unit: consecutive
      {1000, 1002},
      {1005, 1005},  // the clock moved on
      {900, 1006},   // clock set back: rise by one per call
      {901, 1007},
      {1007, 1008},  // still not past the last stamp
      {1009, 1009},  // passed it: back to the clock
  };
  // The steps depend on each other, because g keeps its last stamp. Each result is the larger of
  // the clock and the last stamp plus one: after 1005, a clock of 900 gives 1006.
  for (const auto& s : steps) EXPECT_EQ(g.Next(s.clock), s.expected) << s.clock;
}

TEST(TimeStamp, SystemUnitsAre204_8MicrosecondsSince1601) {
  const std::int64_t units = lists::SystemTimeStampUnits();
  const std::int64_t unixSeconds = static_cast<std::int64_t>(std::time(nullptr));
  // Seconds become 100-nanosecond ticks, the constant moves the start from 1970 to 1601, and the
  // shift divides by 2048, so one unit is 204.8 microseconds.
  const std::int64_t expected = (unixSeconds * 10000000 + 116444736000000000LL) >> 11;
  // The tolerance is two seconds, about 9766 units, because std::time drops the fraction of a
  // second.
  EXPECT_NEAR(static_cast<double>(units), static_cast<double>(expected), 2.0 * 10000000 / 2048);
}

TEST(TimeStamp, NextTimeStampNeverRepeatsAcrossThreads) {
  constexpr int kThreads = 8, kPerThread = 20000;
  std::vector<std::vector<std::int64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&got, t] {
      // Each thread fills only its own vector, and the outer one is never resized while they run,
      // so no lock is needed.
      auto& mine = got[static_cast<std::size_t>(t)];
      mine.reserve(kPerThread);
      for (int i = 0; i < kPerThread; ++i) mine.push_back(NextTimeStamp());
    });
  }
  for (auto& th : threads) th.join();
  std::vector<std::int64_t> all;
  for (const auto& v : got) {
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end());  // strictly increasing per thread
    all.insert(all.end(), v.begin(), v.end());
  }
  // Sorting brings equal stamps from different threads side by side, where adjacent_find sees
  // them.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(AlphabetDigits, NineDigitsMostSignificantFirst) {
  EXPECT_EQ(IntToAlphabetDigits(lists::kBase32Alphabet, 31, 0), "000000000");
  EXPECT_EQ(IntToAlphabetDigits(lists::kFileNameAlphabet, 47, 0), "!!!!!!!!!");
  EXPECT_EQ(IntToAlphabetDigits(lists::kBase32Alphabet, 31, 31), "00000000V");
  // The second argument is the highest digit, so the base is one more: with 31 the base is 32, and
  // 32 is written as "10" after padding.
  EXPECT_EQ(IntToAlphabetDigits(lists::kBase32Alphabet, 31, 32), "000000010");
  EXPECT_EQ(IntToAlphabetDigits("0123456789", 9, 123456789), "123456789");
  EXPECT_EQ(IntToAlphabetDigits("0123456789", 9, 9876543210LL), "876543210");  // higher digits dropped
  EXPECT_EQ(IntToAlphabetDigits(UniqueAlphabet(), 50, 50), "00000000}");
  EXPECT_EQ(IntToAlphabetDigits(UniqueAlphabet(), 50, 51), "000000010");
}

TEST(AlphabetDigits, RefusesWhatWouldIndexOutside) {
  EXPECT_THROW(IntToAlphabetDigits("0123", 9, 5), EConvertError);   // alphabet shorter than the base
  EXPECT_THROW(IntToAlphabetDigits("0123", 0, 5), EConvertError);   // base 1
  EXPECT_THROW(IntToAlphabetDigits("0123", -1, 5), EConvertError);  // base 0
  EXPECT_THROW(IntToAlphabetDigits("0123", 3, -1), EConvertError);  // negative value
}

TEST(AlphabetDigits, FixedAlphabets) {
  EXPECT_EQ(lists::kFileNameAlphabet.size(), 48u);
  EXPECT_EQ(lists::kBase32Alphabet.size(), 32u);
  const std::string& u = UniqueAlphabet();
  ASSERT_EQ(u.size(), 51u);
  EXPECT_EQ(u.front(), '0');
  EXPECT_EQ(u.substr(0, 10), "0123456789");
  EXPECT_EQ(u.substr(10, 7), ":;<=>?@");
  EXPECT_EQ(u.substr(17, 26), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // The whole alphabet is in ascending ASCII order, so strings of equal length compare in the
  // order of their numbers.
  EXPECT_EQ(u.substr(43), "[\\]^_{|}");
}

}  // namespace
