#include "platform/text.h"

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <random>
#include <vector>

using namespace text;

TEST(Text, AllBytesRoundTripThroughUtf8AndQString) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_EQ(Utf8ToCp1252(utf8), all);
  const QString q = Cp1252ToQString(all);
  ASSERT_EQ(q.size(), 256);
  EXPECT_EQ(QStringToCp1252(q), all);
  // Qt's own UTF-8 decoder agrees with ours, so the UTF-8 is well formed.
  EXPECT_EQ(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())), q);
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(q.at(c).unicode(), Cp1252ToUnicode(static_cast<unsigned char>(c))) << c;
    EXPECT_EQ(UnicodeToCp1252(Cp1252ToUnicode(static_cast<unsigned char>(c))), c) << c;
  }
}

TEST(Text, HighRowCodePoints) {
  struct Case {
    unsigned char byte;
    char32_t unicode;
  };
  const Case cases[] = {
      {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026},
      {0x86, 0x2020}, {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039},
      {0x8C, 0x0152}, {0x8D, 0x008D}, {0x8E, 0x017D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x91, 0x2018},
      {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014},
      {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153}, {0x9D, 0x009D},
      {0x9E, 0x017E}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE4, 0x00E4}, {0xFF, 0x00FF}, {0x41, 0x0041},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp1252ToUnicode(c.byte), c.unicode) << int(c.byte);
    EXPECT_EQ(UnicodeToCp1252(c.unicode), c.byte) << int(c.byte);
  }
}

TEST(Text, Utf8ToCp1252Table) {
  struct Case {
    const char* utf8;
    std::string cp1252;
  };
  const Case cases[] = {
      {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xFC\xDF" "e"},       // Grüße
      {"\xE2\x82\xAC 5", "\x80 5"},                    // € 5
      {"\xE2\x80\x9Equoted\xE2\x80\x9C", "\x84quoted\x93"},
      {"\xE4\xB8\xAD", "?"},                            // CJK: no cp1252 byte
      {"\xF0\x9F\x98\x80", "?"},                        // emoji
      {"\xC2\x80", "?"},                                // U+0080 has no byte (0x80 is the euro)
      {"a\xFF" "b", "a?b"},                             // malformed lead byte
      {"\xC3", "?"},                                    // truncated sequence
      {"\xC0\xAF", "??"},                               // overlong "/"
      {"\xED\xA0\x80", "???"},                          // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
  EXPECT_EQ(Utf8ToCp1252(std::string_view("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(QStringToCp1252(QString::fromUtf8("\xF0\x9F\x98\x80x")), "?x");
}

TEST(Text, CaseMapping) {
  struct Case {
    std::string in, asciiUpper, asciiLower, ansiUpper, ansiLower;
  };
  const Case cases[] = {
      {"abcXYZ09", "ABCXYZ09", "abcxyz09", "ABCXYZ09", "abcxyz09"},
      {"\xE4\xF6\xFC\xDF", "\xE4\xF6\xFC\xDF", "\xE4\xF6\xFC\xDF", "\xC4\xD6\xDC\xDF", "\xE4\xF6\xFC\xDF"},
      {"\xC4\xD6\xDC", "\xC4\xD6\xDC", "\xC4\xD6\xDC", "\xC4\xD6\xDC", "\xE4\xF6\xFC"},
      {"\x9A\x9C\x9E\xFF", "\x9A\x9C\x9E\xFF", "\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF"},
      {"\xF7\xD7\xB5", "\xF7\xD7\xB5", "\xF7\xD7\xB5", "\xF7\xD7\xB5", "\xF7\xD7\xB5"},  // ÷ × µ stay
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsciiUpper(c.in), c.asciiUpper);
    EXPECT_EQ(AsciiLower(c.in), c.asciiLower);
    EXPECT_EQ(AnsiUpper(c.in), c.ansiUpper);
    EXPECT_EQ(AnsiLower(c.in), c.ansiLower);
  }
  // Upper then lower is the identity on every lower-case letter.
  for (int c = 0; c < 256; ++c) {
    const std::string s(1, static_cast<char>(c));
    const std::string up = AnsiUpper(s);
    if (up != s) {
      EXPECT_EQ(AnsiLower(up), s) << c;
    }
  }
}

TEST(Text, CompareTextTable) {
  struct Case {
    const char *a, *b;
    int ascii, ansiText;
  };
  const Case cases[] = {
      {"abc", "ABC", 0, 0},
      {"abc", "abd", -1, -1},
      {"ab", "abc", -1, -1},
      {"", "", 0, 0},
      {"\xE4", "\xC4", 1, 0},         // ä/Ä: equal only in cp1252 folding
      {"Zebra", "\xC4pfel", -1, 1},   // collation puts Ä with A
  };
  for (const auto& c : cases) {
    EXPECT_EQ((AsciiCompareText(c.a, c.b) > 0) - (AsciiCompareText(c.a, c.b) < 0), c.ascii) << c.a << "|" << c.b;
    EXPECT_EQ((AnsiCompareText(c.a, c.b) > 0) - (AnsiCompareText(c.a, c.b) < 0), c.ansiText) << c.a << "|" << c.b;
  }
  // Folding to upper case puts '_' (0x5F) after the letters, as the
  // platform's CompareText does; the locale puts symbols before letters.
  EXPECT_GT(AsciiCompareText("_", "a"), 0);
  EXPECT_LT(AnsiCompareText("_", "a"), 0);
  EXPECT_TRUE(AsciiSameText("Hallo", "hALLO"));
  EXPECT_FALSE(AsciiSameText("\xE4", "\xC4"));
  EXPECT_TRUE(AnsiSameText("\xE4rger", "\xC4RGER"));
  EXPECT_FALSE(AnsiSameText("abc", "abcd"));
}

TEST(Text, GermanCollationOrder) {
  // Expected order of the locale's case-sensitive comparison.
  const std::vector<std::string> sorted = {
      "-", "1", "10", "2", "a", "A", "\xE4", "\xC4", "\xC4rger", "Arm", "b", "B", "Bach", "ss", "\xDF",
      "st", "z", "Z", "\x9E",
  };
  for (std::size_t i = 0; i < sorted.size(); ++i)
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      const int r = AnsiCompareStr(sorted[i], sorted[j]);
      const int expected = (i > j) - (i < j);
      EXPECT_EQ((r > 0) - (r < 0), expected) << i << " vs " << j;
    }
  // The order is total and consistent: sorting shuffled input restores it.
  std::vector<std::string> shuffled(sorted.rbegin(), sorted.rend());
  std::sort(shuffled.begin(), shuffled.end(),
            [](const std::string& x, const std::string& y) { return AnsiCompareStr(x, y) < 0; });
  EXPECT_EQ(shuffled, sorted);
}

TEST(Text, CollationIsAStrictWeakOrderOnAllPairs) {
  // Every pair of one- and two-byte texts over a mixed alphabet: antisymmetric
  // and transitive enough for std::sort (checked against a sorted sequence).
  const std::string alphabet = "aAbB\xE4\xC4\xDFsS1-_ \x8A\x9A";
  std::vector<std::string> all;
  for (char x : alphabet) {
    all.push_back(std::string(1, x));
    for (char y : alphabet) all.push_back(std::string{x, y});
  }
  for (const auto& x : all)
    for (const auto& y : all) {
      EXPECT_EQ(AnsiCompareStr(x, y), -AnsiCompareStr(y, x));
      EXPECT_EQ(AnsiCompareText(x, y), -AnsiCompareText(y, x));
      EXPECT_EQ(AnsiCompareText(x, y) == 0, AnsiSameText(x, y)) << x << "|" << y;
    }
  std::sort(all.begin(), all.end(), [](const std::string& x, const std::string& y) { return AnsiCompareStr(x, y) < 0; });
  for (std::size_t i = 0; i + 1 < all.size(); ++i)
    for (std::size_t j = i + 1; j < all.size(); ++j) EXPECT_LE(AnsiCompareStr(all[i], all[j]), 0);
}

TEST(Text, Trim) {
  struct Case {
    std::string in, both, left, right;
  };
  const Case cases[] = {
      {"  a b \t\r\n", "a b", "a b \t\r\n", "  a b"},
      {"", "", "", ""},
      {" \x01\x1F ", "", "", ""},
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},  // no-break space is not trimmed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.in), c.both);
    EXPECT_EQ(TrimLeft(c.in), c.left);
    EXPECT_EQ(TrimRight(c.in), c.right);
  }
}

TEST(Text, SplitLinesAcceptsEveryLineEnd) {
  using V = std::vector<std::string>;
  const struct {
    const char* in;
    V lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
      {"\r\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.in), c.lines) << c.in;
}

TEST(Text, IsValidUtf8TellsWellFormedFromStoredCodePage) {
  const struct {
    std::string in;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"Gr\xC3\xBC\xC3\x9F" "e", true},            // "Grüße" in UTF-8
      {"\xEF\xBF\xBD", true},                       // U+FFFD spelled out
      {"\xE5\xA0\xB1\xE5\x91\x8A", true},           // "報告"
      {"Gr\xFC\xDF" "e", false},                    // the same word in cp1252
      {"\xC3", false},                              // cut short
      {"\xC0\x80", false},                          // overlong
      {"\xED\xA0\x80", false},                      // a surrogate
      {"\xF4\x90\x80\x80", false},                  // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.in), c.valid) << c.in;
}

TEST(Text, TextFileReadsUtf8WithOrWithoutMarkElseTheStoredCodePage) {
  const QString greeting = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e aus dem B\xC3\xBC" "ro");
  EXPECT_EQ(TextFileToQString("Gr\xC3\xBC\xC3\x9F" "e aus dem B\xC3\xBC" "ro"), greeting);
  EXPECT_EQ(TextFileToQString("\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e aus dem B\xC3\xBC" "ro"), greeting);
  EXPECT_EQ(TextFileToQString("Gr\xFC\xDF" "e aus dem B\xFC" "ro"), greeting);
  EXPECT_EQ(TextFileToQString(""), QString());
}

TEST(Text, PathsInStoredFilesKeepTheCodePageWhereTheyCanAndTheirOwnNameElse) {
  const struct {
    std::string path;    // UTF-8, as the system names it
    std::string stored;  // as written into a cp1252 file
  } cases[] = {
      {"/tmp/Liste.2Tl", "/tmp/Liste.2Tl"},
      {"/tmp/B\xC3\xBCroliste.2Tl", "/tmp/B\xFCroliste.2Tl"},
      {"/tmp/\xC5\x81\xC3\xB3\x64\xC5\xBA.2Tl", "/tmp/\xC5\x81\xC3\xB3\x64\xC5\xBA.2Tl"},  // "Łódź"
      {"/tmp/\xE5\xA0\xB1\xE5\x91\x8A.2Tl", "/tmp/\xE5\xA0\xB1\xE5\x91\x8A.2Tl"},          // "報告"
      {"/tmp/\xE2\x82\xAC-Preise?.2Tl", "/tmp/\x80-Preise?.2Tl"},                            // "€" has a byte
      // Names whose cp1252 bytes would read back as other UTF-8 text keep
      // their UTF-8: "Maß²" (cp1252 DF B2 is U+07F2), "Ãœbersicht" (C3 9C
      // is "Ü").
      {"/tmp/Ma\xC3\x9F\xC2\xB2.2Tl", "/tmp/Ma\xC3\x9F\xC2\xB2.2Tl"},
      {"/tmp/\xC3\x83\xC5\x93" "bersicht.2Tl", "/tmp/\xC3\x83\xC5\x93" "bersicht.2Tl"},
      {"/tmp/\xC3\x9C" "bersicht.2Tl", "/tmp/\xDC" "bersicht.2Tl"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8PathToStored(c.path), c.stored) << c.path;
    EXPECT_EQ(StoredPathToUtf8(c.stored), c.path) << c.path;
  }
  // A file written by the original platform: cp1252 bytes that are not UTF-8.
  EXPECT_EQ(StoredPathToUtf8("C:\\Berichte\\\xDC" "bersicht.2Tl"), "C:\\Berichte\\\xC3\x9C" "bersicht.2Tl");
}

// Every valid UTF-8 name comes back from its stored form as it went: names
// of ASCII, of every cp1252 character and of characters beyond it, mixed
// at random (fixed seed). A name that fits cp1252 is stored in cp1252
// unless those bytes would read back as UTF-8.
TEST(Text, EveryValidUtf8PathComesBackFromItsStoredForm) {
  std::vector<char32_t> pool;
  for (char32_t c = 0x20; c < 0x7F; ++c)
    if (c != '/') pool.push_back(c);
  for (int b = 0x80; b <= 0xFF; ++b) pool.push_back(Cp1252ToUnicode(static_cast<unsigned char>(b)));
  for (char32_t c : {U'\u0141', U'\u017A', U'\u0107', U'\u5831', U'\u544A', U'\u07F2', U'\u2010', U'\U0001F600'})
    pool.push_back(c);
  const auto utf8Of = [](char32_t c) { return QString::fromUcs4(&c, 1).toUtf8().toStdString(); };
  std::mt19937 random(4711);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1), length(1, 12);
  int fitting = 0, ambiguous = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string name = "/home/anna/";
    for (std::size_t k = length(random); k > 0; --k) name += utf8Of(pool[pick(random)]);
    name += ".2Tl";
    const std::string stored = Utf8PathToStored(name);
    ASSERT_EQ(StoredPathToUtf8(stored), name) << n;
    if (!FitsCp1252(name)) continue;
    ++fitting;
    const std::string cp1252 = Utf8ToCp1252(name);
    const bool readsAsUtf8 = cp1252 != name && IsValidUtf8(cp1252);
    ambiguous += readsAsUtf8;
    EXPECT_EQ(stored, readsAsUtf8 ? name : cp1252) << n;
  }
  // The draw holds both kinds.
  EXPECT_GT(fitting, 10000);
  EXPECT_GT(ambiguous, 50);
}

TEST(Text, Utf8AndQStringRoundTrip) {
  const std::string name = "\xC5\x81\xC3\xB3\x64\xC5\xBA \xE5\xA0\xB1\xE5\x91\x8A \xF0\x9F\x98\x80";
  EXPECT_EQ(QStringToUtf8(Utf8ToQString(name)), name);
  EXPECT_EQ(Utf8ToQString(name).size(), 10);  // the emoji is a surrogate pair
  EXPECT_FALSE(FitsCp1252(name));
  EXPECT_TRUE(FitsCp1252("B\xC3\xBCro \xE2\x82\xAC"));
}
