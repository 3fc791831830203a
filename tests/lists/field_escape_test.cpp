/*
 * Exercises EscapeFieldText, which makes a value fit into a comma-separated line, and
 * TakeEscapedField, which takes the first field off such a line and undoes the escapes. Tables fix
 * each direction by itself, then the round trips feed the output of the first into the second.
 * Taking a field returns its value and leaves in the argument what follows the comma, so repeated
 * calls on one variable walk the fields in order.
 */
#include "lists/field_escape.h"

#include <gtest/gtest.h>

#include "fuzz_config.h"

#include <random>
#include <string>
#include <vector>

namespace {

// The pair CR LF is one unit: in "\r\r\n" the first CR has no LF behind it and becomes \C, then
// the remaining pair becomes \N.
TEST(FieldEscape, EscapeTable) {
  struct Case {
    std::string value, escaped;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a\tb", "a\\Tb"},
      {"a\r\nb", "a\\Nb"},
      {"a\rb", "a\\Cb"},
      {"a\nb", "a\nb"},  // a lone LF is written unchanged
      {"a,b", "a\\,b"},
      {"a\\b", "a\\\\b"},
      {"\r\r\n", "\\C\\N"},
      {"\r\n\n", "\\N\n"},
      {"x\r", "x\\C"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeFieldText(c.value), c.escaped) << c.escaped;
}

TEST(FieldEscape, TakeFieldsOffALine) {
  std::string line = "one,t\\,wo,,three";
  EXPECT_EQ(TakeEscapedField(line), "one");
  EXPECT_EQ(line, "t\\,wo,,three");
  EXPECT_EQ(TakeEscapedField(line), "t,wo");
  EXPECT_EQ(TakeEscapedField(line), "");  // a line that starts with a comma
  EXPECT_EQ(line, "three");
  EXPECT_EQ(TakeEscapedField(line), "three");  // no comma: the whole line
  EXPECT_EQ(line, "");
  EXPECT_EQ(TakeEscapedField(line), "");
}

// Escapes are read left to right: in a\\\,b the first two backslashes give one backslash, then \,
// gives a comma, so no field ends there and the rest is empty.
TEST(FieldEscape, DecodeTable) {
  struct Case {
    std::string line, value, rest;
  } cases[] = {
      {"a\\Tb,x", "a\tb", "x"},
      {"a\\Nb", "a\r\nb", ""},
      {"a\\Cb", "a\rb", ""},
      {"\\\\,", "\\", ""},
      {"a\\tb", "a\\tb", ""},   // lower-case letters are no escapes
      {"a\\n,c", "a\\n", "c"},
      {"a\\x", "a\\x", ""},
      {"ab\\", "ab\\", ""},     // a backslash standing last
      {"a\\\\,b", "a\\", "b"},
      {"a\\\\\\,b", "a\\,b", ""},
      {"a\nb,c", "a\nb", "c"},
  };
  for (const auto& c : cases) {
    // The table row is const and the call shortens its argument, so it works on a copy.
    std::string line = c.line;
    EXPECT_EQ(TakeEscapedField(line), c.value) << c.line;
    EXPECT_EQ(line, c.rest) << c.line;
  }
}

TEST(FieldEscape, RoundTrip) {
  const std::vector<std::string> values = {
      "comma, tab\t, CRLF\r\n and backslash \\", "lone\rCR", "lone\nLF", "", "\\\\", ",,,", "\\N is text",
      "ends with \\", "\xE4\xF6\xFC\xDF"};
  std::string line;
  // The last value gets a comma too, so the line must be empty once every field is taken.
  for (const auto& v : values) line += EscapeFieldText(v) + ",";
  for (const auto& v : values) EXPECT_EQ(TakeEscapedField(line), v);
  EXPECT_EQ(line, "");
}

TEST(FieldEscape, RandomRoundTrips) {
  std::mt19937 rng(fuzz::Seed(5));
  // C, N and T are included so that a literal backslash before one of them turns up, which must
  // not be read back as an escape.
  const char alphabet[] = {'a', ',', '\\', '\r', '\n', '\t', 'C', 'N', 'T', ' '};
  for (int i = 0; i < 3000 * fuzz::Scale(); ++i) {
    std::string v(rng() % 12, 'a');
    for (char& c : v) c = alphabet[rng() % sizeof(alphabet)];
    std::string w(rng() % 5, 'b');
    // No comma follows the second value, so it is taken by the path where the whole remaining line
    // is the field; it may be empty.
    std::string line = EscapeFieldText(v) + "," + EscapeFieldText(w);
    ASSERT_EQ(TakeEscapedField(line), v);
    ASSERT_EQ(TakeEscapedField(line), w);
  }
}

TEST(FieldEscape, StringViewVariantAdvancesTheView) {
  std::string_view line = "a\\,b,c";
  EXPECT_EQ(TakeEscapedField(line), "a,b");
  EXPECT_EQ(line, "c");
}

}  // namespace
