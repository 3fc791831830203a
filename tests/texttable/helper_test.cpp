/*
 * Checks the character, text and number helpers and the making of unique identifiers. The
 * identifier tests build on each other: first the length, alphabet and order of the stamp, then
 * the whole identifier, then many threads making them at once.
 */
#include "texttable/helper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Helper, UpperCaseChar) {
  EXPECT_EQ(UpperCaseChar('a'), 'A');
  EXPECT_EQ(UpperCaseChar('z'), 'Z');
  EXPECT_EQ(UpperCaseChar('A'), 'A');
  EXPECT_EQ(UpperCaseChar('1'), '1');
  EXPECT_EQ(UpperCaseChar('\xE4'), '\xE4');  // only a-z change
  // '{' is the code right after 'z' and catches a range check that reaches one too far.
  EXPECT_EQ(UpperCaseChar('{'), '{');
}

TEST(Helper, NthFieldByString) {
  // Fields count from 0, and an index outside the text gives "". Skipping to a field needs the
  // whole separator, but its first character alone ends the field: in "a--b-c--d" field 1 is "b",
  // not "b-c", and field 2 is "d".
  struct Case {
    const char* text;
    int index;
    const char* sep;
    const char* field;
  } cases[] = {
      {"a;b;c", 0, ";", "a"},
      {"a;b;c", 1, ";", "b"},
      {"a;b;c", 2, ";", "c"},
      {"a;b;c", 3, ";", ""},
      {"a;b;c", 0, "x", "a;b;c"},
      {"a;b;c", 1, "x", ""},
      {"a;b;c", 0, "", ""},
      {"a--b-c--d", 1, "--", "b"},  // the field ends at the separator's first character
      {"a--b-c--d", 2, "--", "d"},
      {"a----b", 1, "--", ""},
      {"a----b", 2, "--", "b"},
      {"---", 1, "--", ""},  // occurrences do not overlap
      {"Titel\r\nZeile 2\r\nZeile 3", 1, "\r\n", "Zeile 2"},
      {"a;b", -1, ";", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NthFieldByString(c.text, c.index, c.sep), c.field) << c.text << " [" << c.index << "] " << c.sep;
}

TEST(Helper, MinOfIntegers) {
  EXPECT_EQ(MinOfIntegers({5, -2, 7}), -2);
  // An empty list gives 0, which a caller cannot tell from a real minimum of 0.
  EXPECT_EQ(MinOfIntegers({}), 0);
  EXPECT_EQ(MinOfIntegers({42}), 42);
  const std::vector<int> v{3, 9, 1};
  EXPECT_EQ(MinOfIntegers(v), 1);
}

TEST(Helper, UniqueStampTextIsNineAlphabetCharacters) {
  const std::string a = UniqueStampText();
  const std::string b = UniqueStampText();
  ASSERT_EQ(a.size(), 9u);
  for (char c : a) EXPECT_NE(UniqueAlphabet().find(c), std::string::npos) << c;
  EXPECT_LT(a, b);  // the alphabet is in code order, so texts sort like stamps
}

TEST(Helper, NewUniqueIdIsStampPlusPrefix) {
  const std::string id = NewUniqueID();
  // Nine stamp characters and a prefix of three make twelve.
  ASSERT_EQ(id.size(), 12u);
  EXPECT_EQ(id.substr(9), UserPrefix());
  EXPECT_NE(NewUniqueID(), NewUniqueID());
}

TEST(Helper, NewUniqueIdUniqueAcrossThreads) {
  constexpr int kThreads = 8, kPerThread = 100000;
  // Sized before the threads start, so the inner vectors never move and each thread fills only its
  // own without a lock.
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&ids, t] {
      auto& mine = ids[static_cast<std::size_t>(t)];
      mine.reserve(kPerThread);
      for (int i = 0; i < kPerThread; ++i) mine.push_back(NewUniqueID());
    });
  for (auto& th : threads) th.join();
  std::vector<std::string> all;
  all.reserve(kThreads * kPerThread);
  for (auto& v : ids) all.insert(all.end(), v.begin(), v.end());
  // Sorting puts equal identifiers side by side, so one pass over neighbours finds any duplicate
  // among the 800000.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
