// Picture masks: the matcher's results and normalised texts, the masks of
// the settings dialog, and malformed masks that must not hang.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "controls/picture_validator.h"

namespace {

// Either a lone "-" or a list of day names. Inside the list ;; and ;, are an escaped semicolon and
// comma. The day after a separator is optional, so "Mo," already counts as complete.
const char* const kDaysMask = "{-,{S{a,o},M{o,i},D{i,o},Fr}*[{{;;},{;,}}[{S{a,o},M{o,i},D{i,o},Fr}]]}";
// Two hour digits from 00 to 24, a colon and minutes 00 to 59, or a single 0. The hour 24 does not
// limit the minutes, so 24:59 fits the mask as well as 24:00.
const char* const kTimeMask = "{{{0,1}#,2{0,1,2,3,4}}:{0,1,2,3,4,5}#,0}";

// One table row: the check runs with mask, text and fill, then result and rewritten text are
// compared. The strings are borrowed pointers, so temporaries behind them must outlive the
// RunCases call.
struct Case {
  const char* mask;
  const char* text;
  bool fill;
  TPicResult result;
  const char* after;  // the text after the check
};

// Turns a result into its name so that a failed comparison prints words. The enumerator's value is
// the index, so the table has to follow the order of TPicResult, starting at 0.
std::string Name(TPicResult r) {
  const char* names[] = {"pcComplete", "pcIncomplete", "pcEmpty", "pcError", "pcSyntax", "pcAmbiguous",
                         "pcIncompleteNoFill"};
  return names[r];
}

// Builds a new validator for each row, so no row sees state left by another. CheckPicture rewrites
// its argument in place, hence the copy of the row's text.
void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    TdcPictureValidator v(c.mask, c.fill);
    std::string text = c.text;
    const TPicResult r = v.CheckPicture(text, c.fill);
    EXPECT_EQ(Name(r), Name(c.result)) << "mask " << c.mask << " text '" << c.text << "' fill " << c.fill;
    EXPECT_EQ(text, c.after) << "mask " << c.mask << " text '" << c.text << "' fill " << c.fill;
  }
}

// A syntax error is reported even for an empty text: a star with nothing to repeat, an unclosed
// bracket, a ; with nothing to escape. With a sound mask an empty text gives pcEmpty. In "#;*" the
// star is a literal, so fill turns "1" into "1*".
TEST(PictureMask, SyntaxAndEmptyText) {
  RunCases({
      {"#*#", "", false, pcEmpty, ""},
      {"#*", "", false, pcSyntax, ""},
      {"#*", "1", false, pcSyntax, "1"},
      {"[#", "1", false, pcSyntax, "1"},
      {"{#", "", false, pcSyntax, ""},
      {"#;", "1", false, pcSyntax, "1"},
      {"", "1", false, pcSyntax, "1"},
      {"#;*", "1*", false, pcComplete, "1*"},
      {"#;*", "1", true, pcComplete, "1*"},
  });
  EXPECT_EQ(TdcPictureValidator("#*", false).Status(), TdcPictureValidator::vsSyntax);
  EXPECT_EQ(TdcPictureValidator("#*#", true).Status(), TdcPictureValidator::vsOk);
  EXPECT_EQ(TdcPictureValidator("#*#", true).Options(), TdcPictureValidator::voFill);
  EXPECT_EQ(TdcPictureValidator("#*#", false).Options(), 0);
}

// The fill rows show where filling stops: "12" becomes "12:" because only the colon can follow,
// while "1" stays because the next digit is open. A lone "0" is complete through the last
// alternative, but "0:" fails since the colon needs two hour digits. In "mo di" the matched part
// is still corrected to "Mo".
TEST(PictureMask, SettingsDialogMasks) {
  RunCases({
      // own number and friends
      {"#*#", "1", false, pcComplete, "1"},
      {"#*#", "12", false, pcComplete, "12"},
      {"#*#", "0711123456", true, pcComplete, "0711123456"},
      {"#*#", "a", false, pcError, "a"},
      {"#*#", "1a", false, pcError, "1a"},
      {"#*#", "1 2", false, pcError, "1 2"},
      // country code
      {"*#", "0049", false, pcComplete, "0049"},
      {"*#", "0", true, pcComplete, "0"},
      {"*#", "+49", false, pcError, "+49"},
      // adapter
      {"{1,2,3,4,5,6,7,8,9}*#", "1", false, pcComplete, "1"},
      {"{1,2,3,4,5,6,7,8,9}*#", "10", false, pcComplete, "10"},
      {"{1,2,3,4,5,6,7,8,9}*#", "0", false, pcError, "0"},
      {"{1,2,3,4,5,6,7,8,9}*#", "05", true, pcError, "05"},
      // disconnect keys
      {"{#,;*,;#}*{#,;*,;#}", "**", false, pcComplete, "**"},
      {"{#,;*,;#}*{#,;*,;#}", "#31*", true, pcComplete, "#31*"},
      {"{#,;*,;#}*{#,;*,;#}", "*a", false, pcError, "*a"},
      // caller identification
      {"[*{#,-}][;*]", "*", false, pcComplete, "*"},
      {"[*{#,-}][;*]", "12-3", false, pcComplete, "12-3"},
      {"[*{#,-}][;*]", "12-3*", false, pcComplete, "12-3*"},
      {"[*{#,-}][;*]", "0171;0301", false, pcError, "0171;0301"},
      {"[*{#,-}][;*]", "1*2", false, pcError, "1*2"},
      {"[*{#,-}][;*]", "a", false, pcError, "a"},
      // extra destination
      {"#*{#,-}", "0171-55", false, pcComplete, "0171-55"},
      {"#*{#,-}", "-1", false, pcError, "-1"},
      {"#*{#,-}", "1", true, pcComplete, "1"},
      // callback hours
      {kTimeMask, "0", false, pcComplete, "0"},
      {kTimeMask, "12:34", false, pcComplete, "12:34"},
      {kTimeMask, "24:00", false, pcComplete, "24:00"},
      {kTimeMask, "07:5", false, pcIncomplete, "07:5"},
      {kTimeMask, "1", false, pcIncomplete, "1"},
      {kTimeMask, "1", true, pcIncomplete, "1"},
      {kTimeMask, "12", false, pcIncomplete, "12"},
      {kTimeMask, "12", true, pcIncomplete, "12:"},
      {kTimeMask, "25", false, pcError, "25"},
      {kTimeMask, "9", false, pcError, "9"},
      {kTimeMask, "0:", false, pcError, "0:"},
      {kTimeMask, "12:60", false, pcError, "12:60"},
      {kTimeMask, "12:345", false, pcError, "12:345"},
      // callback days
      {kDaysMask, "-", false, pcComplete, "-"},
      {kDaysMask, "mo", false, pcComplete, "Mo"},
      {kDaysMask, "mo,di", false, pcComplete, "Mo,Di"},
      {kDaysMask, "mo;di;mi;do;fr;sa;so", true, pcComplete, "Mo;Di;Mi;Do;Fr;Sa;So"},
      {kDaysMask, "mo,", false, pcComplete, "Mo,"},
      {kDaysMask, "m", false, pcIncomplete, "M"},
      {kDaysMask, "x", false, pcError, "x"},
      {kDaysMask, "-mo", false, pcError, "-mo"},
      {kDaysMask, "mo di", false, pcError, "Mo di"},
  });
}

// A trailing space stands in for the next literal even without fill, so "12 " becomes "12-"; a
// space followed by more text is an error and stays. Fill adds literals up to the next open
// position: "(123" grows to "(123) " and stops at the digit.
TEST(PictureMask, LiteralsSpacesAndFill) {
  RunCases({
      {"##-##", "12", true, pcIncomplete, "12-"},
      {"##-##", "12", false, pcIncomplete, "12"},
      {"##-##", "12 ", false, pcIncomplete, "12-"},
      {"##-##", "12 3", false, pcError, "12 3"},
      {"##-##", "12-34", false, pcComplete, "12-34"},
      {"(###)", "(1", true, pcIncomplete, "(1"},
      {"(###)", "123", true, pcError, "123"},
      {"(###) ###", "(123", true, pcIncomplete, "(123) "},
      {"ab#", "A", true, pcIncomplete, "ab"},
      {"ab#", "AB1", false, pcComplete, "ab1"},
  });
}

// A count must be met exactly, so "*3#" refuses a fourth digit, but an optional element may use up
// its turns with nothing, which makes "1" complete for "*2[#]". Case changes follow Windows-1252:
// E4 becomes C4, and FF becomes 9F, which the usual distance of 20 hex would not give.
TEST(PictureMask, RepetitionAndCase) {
  RunCases({
      {"*3#", "12", false, pcIncomplete, "12"},
      {"*3#", "123", false, pcComplete, "123"},
      {"*3#", "1234", false, pcError, "1234"},
      {"*2[#]", "1", false, pcComplete, "1"},
      {"&*?", "ab", false, pcComplete, "Ab"},
      {"!@~", "\xE4"
              "bC",
       false, pcComplete, "\xC4"
                          "bc"},
      {"?", "\x80", false, pcError, "\x80"},
      {"?", "\x81", false, pcComplete, "\x81"},
      {"&", "\xFF", false, pcComplete, "\x9F"},
      {"1{[a]b,c}", "1", false, pcIncomplete, "1"},
      {"1{[a]b,c}", "1c", false, pcComplete, "1c"},
      {"1{[a]b,c}", "1ab", false, pcComplete, "1ab"},
  });
}

// An eight-bit counter would turn 256 into 0 and 300 into 44; the neighbours 255 and 257 show that
// the count is exact. The temporary strings behind the c_str() pointers live until the end of the
// whole RunCases statement, so the rows may borrow them.
TEST(PictureMask, RepeatCountIsReadWithoutWrapAround) {
  // 256 repetitions mean 256, not "any number".
  RunCases({
      {"*256#", std::string(256, '7').c_str(), false, pcComplete, std::string(256, '7').c_str()},
      {"*256#", std::string(255, '7').c_str(), false, pcIncomplete, std::string(255, '7').c_str()},
      {"*256#", std::string(257, '7').c_str(), false, pcError, std::string(257, '7').c_str()},
      {"*300#", std::string(300, '1').c_str(), false, pcComplete, std::string(300, '1').c_str()},
  });
  // A huge count with an element that can match nothing ends at once.
  TdcPictureValidator v("*99999999999999999999999[#]", false);
  std::string t = "12";
  EXPECT_EQ(v.CheckPicture(t, false), pcComplete);
}

// The masks hold as many closing as opening brackets, but in the wrong order, so a search for a
// bracket's partner can run to the end without finding it.
TEST(PictureMask, BracketsClosingBeforeOpeningEndTheWalk) {
  // "}{" passes the syntax check; every walk stops at the mask's end.
  for (const char* mask : {"}{", "}{#", "#}{", "]#[", "}{,}{", "*}{", "[}{]", "}]{[", "}a{"}) {
    TdcPictureValidator v(mask, true);
    for (const char* text : {"", "}", "}{", "1", "a", "}}{{", "123456"}) {
      std::string t = text;
      const TPicResult r = v.CheckPicture(t, true);
      EXPECT_LE(static_cast<int>(r), static_cast<int>(pcIncompleteNoFill));
      // These two enumerators must not reach a caller; with the upper bound above, pcComplete to
      // pcSyntax remain.
      EXPECT_NE(r, pcAmbiguous);
      EXPECT_NE(r, pcIncompleteNoFill);
    }
  }
  std::string t = "}";
  EXPECT_EQ(TdcPictureValidator("}{", false).CheckPicture(t, false), pcIncomplete);
  t = "}x";
  EXPECT_EQ(TdcPictureValidator("}{", false).CheckPicture(t, false), pcError);
}

// The first masks are balanced and well formed, so only their depth can make them a syntax error.
// The second must fail although its text ends at the 1, before a group is entered. Masks of 400 or
// 500 levels still have to match and correct the text.
TEST(PictureMask, DeepNestingIsASyntaxErrorNotAStackOverflow) {
  auto repeat = [](const std::string& piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
  };
  // Deep enough to overflow an 8 MB stack one level per group.
  const int deep = 200000;
  struct Deep {
    std::string mask;
    std::string text;
  };
  const std::vector<Deep> tooDeep = {
      {std::string(deep, '[') + "#" + std::string(deep, ']'), "1"},
      {"1" + std::string(deep, '{') + "#" + std::string(deep, '}'), "1"},  // text ends before the groups
      {std::string(deep, '*') + "#", "12"},
      {repeat("*[", deep) + "#" + std::string(deep, ']'), "12"},
  };
  for (const Deep& d : tooDeep) {
    TdcPictureValidator v(d.mask, true);
    std::string t = d.text;
    EXPECT_EQ(Name(v.CheckPicture(t, true)), Name(pcSyntax)) << d.mask.substr(0, 8);
    EXPECT_EQ(t, d.text);
    t = d.text;
    EXPECT_TRUE(v.AcceptsText(t, false));  // a mask with a syntax error refuses nothing
    EXPECT_FALSE(v.IsCompleteOrEmpty(d.text));
  }
  // Nesting far beyond what 254 characters can hold still matches.
  RunCases({
      {(std::string(400, '[') + "#" + std::string(400, ']')).c_str(), "1", false, pcComplete, "1"},
      {(std::string(400, '[') + "#" + std::string(400, ']')).c_str(), "12", false, pcError, "12"},
      {(std::string(400, '{') + "a" + std::string(400, '}') + "-#").c_str(), "A", true, pcIncomplete, "a-"},
      {(std::string(500, '*') + "#").c_str(), "123", false, pcComplete, "123"},
      {(repeat("*[", 200) + "&" + std::string(200, ']')).c_str(), "ab", false, pcComplete, "AB"},
  });
}

TEST(PictureMask, ValidatorOperations) {
  TdcPictureValidator v("##-##", true);
  std::string t = "12";
  EXPECT_TRUE(v.AcceptsText(t, false));
  EXPECT_EQ(t, "12-");
  t = "12";
  // The second argument switches filling off for this call, although the validator was built with
  // fill.
  EXPECT_TRUE(v.AcceptsText(t, true));
  EXPECT_EQ(t, "12");
  t = "1x";
  EXPECT_FALSE(v.AcceptsText(t, false));
  EXPECT_TRUE(v.IsCompleteOrEmpty(""));
  EXPECT_TRUE(v.IsCompleteOrEmpty("12-34"));
  EXPECT_FALSE(v.IsCompleteOrEmpty("12"));
  // An empty mask means no check at all here, whereas CheckPicture calls it a syntax error.
  TdcPictureValidator none("", true);
  t = "anything";
  EXPECT_TRUE(none.AcceptsText(t, false));
  EXPECT_TRUE(none.IsCompleteOrEmpty("x"));
}

// Malformed masks and texts up to 300 characters: every pair ends. The size
// grows with TELVANTO_MASK_FUZZ_PAIRS.
TEST(PictureMask, RandomMasksAndTextsEnd) {
  int pairs = 3000;
  // A value that is not a number gives 0 from atoi, which is raised to one pair.
  if (const char* env = std::getenv("TELVANTO_MASK_FUZZ_PAIRS")) pairs = std::max(1, std::atoi(env));
  // The fixed seed gives the same pairs on each run, so a failure can be repeated.
  std::mt19937 rng(20261212);
  const std::string maskChars = "#?&~!@*[]{},;0123456789a-: }{][";
  const std::string textChars = "0123456789aZ-:;, *\xE4\x80}{";
  auto pick = [&](const std::string& from, int maxLen) {
    std::uniform_int_distribution<int> len(0, maxLen), ch(0, static_cast<int>(from.size()) - 1);
    std::string s(static_cast<std::size_t>(len(rng)), ' ');
    for (char& c : s) c = from[static_cast<std::size_t>(ch(rng))];
    return s;
  };
  const auto start = std::chrono::steady_clock::now();
  int checked = 0, matched = 0;
  for (int i = 0; i < pairs; ++i) {
    std::string mask = pick(maskChars, i % 10 == 0 ? 300 : 40);
    if (i % 2 == 0) {
      // Balanced counts (so the syntax check passes), brackets in either order.
      mask = pick("#?&~!@*0123456789a-: ,", i % 10 == 0 ? 250 : 30);
      std::uniform_int_distribution<int> pairsDist(0, 8), coin(0, 3);
      for (int p = pairsDist(rng); p > 0; --p) {
        std::uniform_int_distribution<std::size_t> at(0, mask.size());
        const bool square = coin(rng) % 2 == 0;
        const bool reversed = coin(rng) == 0;
        std::size_t a = at(rng), b = at(rng);
        // With a <= b, inserting at b first leaves index a valid: for a = 1 and b = 3, "1234"
        // becomes "123]4" and then "1[23]4".
        if (a > b) std::swap(a, b);
        mask.insert(b, 1, square ? (reversed ? '[' : ']') : (reversed ? '{' : '}'));
        mask.insert(a, 1, square ? (reversed ? ']' : '[') : (reversed ? '}' : '{'));
      }
      // The final # gives a trailing star or count something to repeat; a mask ending in "*12"
      // would be a syntax error.
      mask.push_back('#');
    }
    std::string text = pick(i % 3 == 0 ? textChars : maskChars, i % 7 == 0 ? 300 : 30);
    const std::size_t before = text.size();
    TdcPictureValidator v(mask, i % 2 == 0);
    const TPicResult r = v.CheckPicture(text, i % 2 == 0);
    ASSERT_LE(static_cast<int>(r), static_cast<int>(pcSyntax)) << mask;
    // Without fill the text keeps its length; fill only appends.
    if (i % 2 == 1) {
      EXPECT_EQ(text.size(), before);
    } else {
      EXPECT_GE(text.size(), before);
    }
    ++checked;
    // Half of the pairs use balanced masks, so the limit of pairs / 4 below asks for about half of
    // those: more than 750 of 3000.
    if (r != pcSyntax && r != pcEmpty) ++matched;
  }
  EXPECT_EQ(checked, pairs);
  // Most balanced masks reach the matcher.
  EXPECT_GT(matched, pairs / 4);
  // Endless matching would keep the loop from finishing; this limit catches matching that ends but
  // is slow.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
