/*
 * Tests MatchLike, where % stands for any run of characters, _ for exactly one, and a backslash
 * makes the next character literal. A table of cases goes through the pointer overload and, where
 * possible, the string_view overload; random cases are then compared with a simple recursive
 * matcher. NextLikeWildcard, which steps a cursor from one special character to the next, is
 * tested on its own.
 */
#include "lists/match_like.h"

#include <gtest/gtest.h>

#include "fuzz_config.h"

#include <random>
#include <string>

namespace {

struct LikeCase {
  const char* text;
  const char* pattern;
  bool match;
};

class Like : public ::testing::TestWithParam<LikeCase> {};

TEST_P(Like, Matches) {
  const auto& c = GetParam();
  EXPECT_EQ(MatchLike(c.text, c.pattern), c.match) << "'" << (c.text ? c.text : "(null)") << "' LIKE '"
                                                   << (c.pattern ? c.pattern : "(null)") << "'";
  // A string_view can't be built from a null pointer, so rows with an absent text or pattern only
  // go through the pointer overload.
  if (c.text && c.pattern) {
    EXPECT_EQ(MatchLike(std::string_view(c.text), std::string_view(c.pattern)), c.match);
  }
}

// An absent text matches an absent pattern and "%x", though an empty text doesn't match an absent
// pattern. In "abcabc" LIKE "%abc" the first hit leaves "abc" over, so the matcher must go back
// and let % take three characters. A backslash at the end of a pattern makes the match fail.
INSTANTIATE_TEST_SUITE_P(
    MatchLike, Like,
    ::testing::Values(
        // absent texts
        LikeCase{nullptr, nullptr, true}, LikeCase{nullptr, "%x", true}, LikeCase{nullptr, "x", false},
        LikeCase{nullptr, "", false}, LikeCase{"abc", nullptr, false}, LikeCase{"", nullptr, false},
        // plain texts, case-sensitive
        LikeCase{"", "", true}, LikeCase{"a", "", false}, LikeCase{"abc", "abc", true},
        LikeCase{"abc", "ABC", false}, LikeCase{"abc", "ab", false}, LikeCase{"ab", "abc", false},
        // "%"
        LikeCase{"abcdef", "abc%", true}, LikeCase{"xabc", "abc%", false}, LikeCase{"xxabcxx", "%abc%", true},
        LikeCase{"xxabxx", "%abc%", false}, LikeCase{"", "%", true}, LikeCase{"anything", "%", true},
        LikeCase{"", "%%", true}, LikeCase{"a", "a%a", false}, LikeCase{"aa", "a%a", true},
        LikeCase{"abca", "a%a", true}, LikeCase{"xabc", "%abc", true},
        // backtracking: a later occurrence must be found
        LikeCase{"abcabc", "%abc", true}, LikeCase{"abcab", "%abc", false}, LikeCase{"aaab", "%aab", true},
        LikeCase{"mississippi", "%iss%ppi", true}, LikeCase{"mississippi", "m%ss%pi", true},
        LikeCase{"mississippi", "m%ss%px", false}, LikeCase{"abab", "%ab%ab", true},
        LikeCase{"ab", "%ab%ab", false},
        // "_"
        LikeCase{"abc", "a_c", true}, LikeCase{"ac", "a_c", false}, LikeCase{"abbc", "a_c", false},
        LikeCase{"abx", "%_x", true}, LikeCase{"x", "%_x", false}, LikeCase{"abcx", "%_x", true},
        LikeCase{"ab", "__", true}, LikeCase{"abc", "__", false}, LikeCase{"", "_", false},
        LikeCase{"abc", "_%", true}, LikeCase{"", "_%", false},
        // "\" escapes
        LikeCase{"ab%", "ab\\%", true}, LikeCase{"abc", "ab\\%", false}, LikeCase{"ab", "ab\\%", false},
        LikeCase{"a_b", "a\\_b", true}, LikeCase{"axb", "a\\_b", false}, LikeCase{"a\\b", "a\\\\b", true},
        LikeCase{"x%y", "%\\%%", true}, LikeCase{"xy", "%\\%%", false}, LikeCase{"ab", "a\\b", true},
        LikeCase{"ab\\", "ab\\", false}, LikeCase{"ab", "ab\\", false}, LikeCase{"", "\\", false},
        LikeCase{"abc", "%c\\", false}));

// A plain recursive matcher as the reference for random cases.
bool Reference(const char* t, const char* p) {
  if (*p == '\0') return *t == '\0';
  // Either % takes nothing and the pattern moves on, or it takes one character and is tried again.
  // The test of *t keeps the second branch from running past the terminator. This can take
  // exponential time, which is fine for texts of at most 7 and patterns of at most 6 characters.
  if (*p == '%') return Reference(t, p + 1) || (*t && Reference(t + 1, p));
  if (*p == '\\') {
    // Without this check p + 2 would step over the pattern's terminator.
    if (p[1] == '\0') return false;
    return *t == p[1] && Reference(t + 1, p + 2);
  }
  if (*p == '_') return *t && Reference(t + 1, p + 1);
  // *p is not zero here, so equality also means the text has not ended and t + 1 is valid.
  return *t == *p && Reference(t + 1, p + 1);
}

TEST(MatchLike, AgreesWithAReferenceOnRandomCases) {
  std::mt19937 rng(fuzz::Seed(99));
  // The literals carry a terminator, hence the written-out 4 and 5 below instead of sizeof. Texts
  // contain no backslash, so an escaped backslash is matched only in the table above.
  const char textChars[] = "ab%_";
  const char patChars[] = "ab%_\\";
  for (int i = 0; i < 4000 * fuzz::Scale(); ++i) {
    std::string t(rng() % 8, 'a'), p(rng() % 7, 'a');
    for (char& c : t) c = textChars[rng() % 4];
    for (char& c : p) c = patChars[rng() % 5];
    ASSERT_EQ(MatchLike(t.c_str(), p.c_str()), Reference(t.c_str(), p.c_str())) << t << " LIKE " << p;
  }
}

TEST(MatchLike, LongRunsStayFast) {
  // Backtracking with one resume point stays linear-ish: no exponential blow-up.
  const std::string text(20000, 'a');
  const std::string pattern = "%a%a%a%a%a%a%a%a%b";
  EXPECT_FALSE(MatchLike(text, pattern));
}

TEST(NextLikeWildcard, WalksThePattern) {
  const char* pattern = "ab%c_d\\e";
  const char* cursor = pattern;
  // Each call leaves the cursor just behind what it found: % stands at index 2, so the cursor
  // moves to 3. At the end it stays on the terminator instead, which makes further calls harmless.
  EXPECT_EQ(NextLikeWildcard(cursor), '%');
  EXPECT_EQ(cursor, pattern + 3);
  EXPECT_EQ(NextLikeWildcard(cursor), '_');
  EXPECT_EQ(cursor, pattern + 5);
  EXPECT_EQ(NextLikeWildcard(cursor), '\\');
  EXPECT_EQ(cursor, pattern + 7);
  EXPECT_EQ(NextLikeWildcard(cursor), '\0');
  EXPECT_EQ(*cursor, '\0');
  EXPECT_EQ(NextLikeWildcard(cursor), '\0');  // stays on the terminator
  const char* plain = "abc";
  cursor = plain;
  EXPECT_EQ(NextLikeWildcard(cursor), '\0');
  EXPECT_EQ(cursor, plain + 3);
}

}  // namespace
