/*
 * Checks the dial string helpers against tables of inputs and expected results. Names in
 * Windows-1252 become match codes, and these become keypad digits; typed numbers are cleaned and
 * split into number, sub-address and suffix. The loops add the input to a failure's message, so
 * that the failing row can be found.
 */
#include "texttable/dial_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Name is a std::string so that the row with a zero byte keeps all three bytes. Literals such as
// "Br\xFC" "der" are split because a hex escape would swallow the following d and e. Digits depend
// on what came before: in "2 Br\xFC" "der 24" the first 2 is dropped, as nothing is output yet,
// while 24 stays.
TEST(DialString, NameToMatchCode) {
  struct Case {
    std::string name, code;
  } cases[] = {
      {"M\xFCller, J\xFCrgen", "Mueller Juergen"},
      {"2 Br\xFC" "der 24", " Brueder 24"},
      {"a\t\tb", "a  b"},  // two tabs: two blanks
      {"a  b", "a b"},     // two blanks: one
      {" x", " x"},        // a first blank gives a blank
      {"\t x", "  x"},     // the blank after a tab is still kept
      {"01x0123", "x23"},  // 0 and 1 never, 2-9 once something is output
      {"\xC0\xC1\xC2\xE0\xE1\xE2", "AAAAAA"},
      {"\xC4\xD6\xDC\xE4\xF6\xFC\xDF", "AeOeUeaeoeuess"},
      {"\xC7\xE7\xC8\xC9\xCA\xE8\xE9\xEA", "CCEEEEEE"},
      {"\xCC\xCD\xCE\xEC\xED\xEE\xD2\xD3\xD4\xF2\xF3\xF4\xD9\xDA\xDB\xF9\xFA\xFB", "IIIIIIOOOOOOUUUUUU"},
      {"A&B-C.D_E", "ABCDE"},  // anything else: nothing
      {"\xD1\xF1\xC5", ""},     // letters outside the table are dropped too
      {"", ""},
      {std::string("a\0b", 3), "ab"},  // code 0 is not a blank
  };
  for (const auto& c : cases) EXPECT_EQ(NameToMatchCode(c.name), c.code) << c.name;
}

// Digits count only after a letter: "0Ab" gives 22, but "A0" gives 20, and "12" gives nothing.
TEST(DialString, VanityDigits) {
  struct Case {
    const char* text;
    const char* digits;
  } cases[] = {
      {"Bob", "262"},
      {"Ab Cd", "2223"},
      {"0Ab", "22"},
      {"A0", "20"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "22233344455566677778889999"},
      {"abcdefghijklmnopqrstuvwxyz", "22233344455566677778889999"},
      {"Mueller Juergen", "68355375837436"},
      {"12", ""},
      {"-+#*", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VanityDigits(c.text), c.digits) << c.text;
}

// The two steps chained: \xFC becomes "ue", so the keypad sees Mueller, which is 6835537.
TEST(DialString, MatchCodeThenVanity) {
  EXPECT_EQ(VanityDigits(NameToMatchCode("M\xFCller")), "6835537");
}

// Up to the first ':' or '@' only digits stay; from there on the text is kept unchanged, blanks
// included.
TEST(DialString, NormalizeNumber) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"+1 (2) 3", "123"},
      {"12:3@x y", "12:3@x y"},
      {"0 89 / 12-34@Suffix:x", "0891234@Suffix:x"},
      {"a1b2", "12"},
      {"@only", "@only"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeNumber(c.in), c.out) << c.in;
}

// A ':' after the '@' belongs to the suffix, as in "123@a:b@c". A second ':' before it ends the
// sub-address, so "1:2:3" loses the 3.
TEST(DialString, SplitDialString) {
  struct Case {
    const char* in;
    const char *number, *sub, *suffix;
  } cases[] = {
      {"123:45@x", "123", "45", "x"},
      {"123", "123", "", ""},
      {"1:2:3", "1", "2", ""},
      {"123@a:b@c", "123", "", "a:b@c"},
      {":45", "", "45", ""},
      {"123:@", "123", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    // The "?" shows an output that was left untouched, which an empty start value would hide in
    // the rows that expect "".
    std::string number = "?", sub = "?", suffix = "?";
    SplitDialString(c.in, number, sub, suffix);
    EXPECT_EQ(number, c.number) << c.in;
    EXPECT_EQ(sub, c.sub) << c.in;
    EXPECT_EQ(suffix, c.suffix) << c.in;
  }
}

}  // namespace
