// Seeded mutation fuzzing of the reader: no crash, no hang, and whatever
// loads writes RTF that loads again. TELVANTO_FUZZ_ITERATIONS asks for more
// rounds (sanitizer builds run ten times as many by default).
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/richtext/format_range.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

using namespace richtext;

namespace {

// atoi gives 0 for text that is no number, and max lifts that to 1, so at least one round runs
// whatever the variable holds.
int Iterations() {
  if (const char* v = std::getenv("TELVANTO_FUZZ_ITERATIONS")) return std::max(1, std::atoi(v));
#if defined(__SANITIZE_ADDRESS__)
  return 20000;
#else
  return 2000;
#endif
}

// Valid starting points that together reach the font and colour tables, bullets, objects,
// pictures, binary data and list overrides. Mutated copies stay close enough to real RTF to get
// deep into the reader.
const std::vector<std::string> kSeeds = {
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial{\\*\\falt X};}}{\\colortbl ;\\red255\\green0\\blue0;}"
    "\\pard\\qc\\fi-360\\li720\\sb120\\sl-300\\tx720 \\b bold\\b0\\cf1 red\\highlight1 x\\par"
    "{\\pntext\\'B7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'B7}}\\u1046?\\line\\'e4\\tab end}",
    "{\\rtf1{\\object\\objemb{\\*\\objdata 0102}{\\result{\\pict\\wmetafile8\\picw10\\pich10 0a0b}}}"
    "{\\pict\\pngblip\\picwgoal100 89504e470d0a1a0a}{\\pict\\dibitmap0 28000000}\\bin4 abcd}",
    "{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc23}\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}"
    "\\pard\\ls1 a\\par\\uc2\\u-10179??\\u-8704??\\sl276\\slmult1 b}",
};

// Inserted whole, because random single bytes would rarely form a control word. Many have
// parameters that are negative, too large or refer to entries that do not exist.
const char* const kTokens[] = {"{", "}", "\\", "\\par", "\\bin", "\\bin99", "\\u-1", "\\'", "\\*", "\\pict",
                               "\\object", "\\fs-5", "\\sl-99999", "\\tx-1", "\\ls9", "\\uc99", "\\pn",
                               "\\fonttbl", "\\colortbl", "\\f99", "\\cf77", "\\li2147483647", "\r\n", "0"};

// Applies 1 to 8 random edits: overwrite, erase, insert a token, cut off, repeat a piece, or
// insert one syntax character. The loop stops once the string is empty, since the modulo by its
// size would then divide by zero.
std::string Mutate(std::mt19937& rng, std::string s) {
  std::uniform_int_distribution<int> op(0, 5);
  const int rounds = 1 + static_cast<int>(rng() % 8);
  for (int r = 0; r < rounds && !s.empty(); ++r) {
    const size_t at = rng() % s.size();
    switch (op(rng)) {
      case 0: s[at] = static_cast<char>(rng() & 0xFF); break;
      case 1: s.erase(at, 1 + rng() % 8); break;
      case 2: s.insert(at, kTokens[rng() % std::size(kTokens)]); break;
      case 3: s.resize(at); break;
      case 4: s.insert(at, s.substr(rng() % s.size(), rng() % 32)); break;
      default: s.insert(at, 1, static_cast<char>("{}\\0123456789-;"[rng() % 15])); break;
    }
  }
  // Restores the opening if an edit damaged it, so that the input still begins as RTF; an emptied
  // string becomes just that opening.
  if (s.rfind("{\\rtf", 0) != 0) s = "{\\rtf" + s;
  return s;
}

TEST(RtfFuzz, MutatedInputNeverCrashesAndWritesLoadableRtf) {
  // The fixed seed makes a run repeatable, and a failing assertion prints the input that caused
  // it.
  std::mt19937 rng(20261212);
  const int n = Iterations();
  // One engine serves all documents of the run, so it must never answer from the layout of an
  // earlier one, even if the next document lies at the same address.
  FormatRange fr;
  for (int i = 0; i < n; ++i) {
    const std::string input = Mutate(rng, kSeeds[static_cast<size_t>(i) % kSeeds.size()]);
    QTextDocument d;
    ASSERT_NO_THROW(LoadRtf(d, input)) << input;
    for (QTextBlock b = d.begin(); b.isValid(); b = b.next()) {
      // -1 marks a block that belongs to no list. Any other index has to lead to an object this
      // document really holds.
      const int idx = b.blockFormat().objectIndex();
      ASSERT_TRUE(idx == -1 || d.object(idx) != nullptr) << "stale list " << idx << " in\n" << input;
    }
    const std::string out = SaveRtf(d);
    QTextDocument d2;
    ASSERT_NO_THROW(LoadRtf(d2, out)) << input;
    if (d2.toPlainText() != d.toPlainText() && std::getenv("RICHTEXT_FUZZ_DUMP")) {
      FILE* f = fopen(std::getenv("RICHTEXT_FUZZ_DUMP"), "wb");
      fwrite(input.data(), 1, input.size(), f);
      fclose(f);
    }
    ASSERT_EQ(d2.toPlainText().toStdString(), d.toPlainText().toStdString()) << input << "\n----\n" << out;
    // Layout is slow, so only every 50th document is paged: 40 of 2000.
    if (i % 50 == 0) {
      FormatRequest rq;
      rq.rectTwips = QRect(0, 0, 4000, 3000);
      int pos = 0, guard = 0;
      while (pos < d.characterCount() && guard++ < 1000) {
        rq.from = pos;
        // Forces a line that is too tall for the rectangle onto the page; without it Format could
        // answer its own start and the progress check would fail.
        rq.forceLine = true;
        const int next = fr.Format(d, rq);
        ASSERT_GT(next, pos) << input;
        pos = next;
      }
    }
  }
}

TEST(RtfFuzz, HostileSizesLoad) {
  QTextDocument d;
  std::string deep = "{\\rtf1 ";
  // A reader that called itself for each group could exhaust the stack at this depth.
  deep.append(100000, '{');
  deep += "deep";
  deep.append(100000, '}');
  deep += "}";
  ASSERT_NO_THROW(LoadRtf(d, deep));
  EXPECT_EQ(d.toPlainText(), "deep");

  // The announced length runs far past the end of the input, so the remaining bytes all count as
  // binary data. That only a is left also shows that loading replaces the previous content.
  ASSERT_NO_THROW(LoadRtf(d, "{\\rtf1 a\\bin2147483647 xyz"));
  EXPECT_EQ(d.toPlainText(), "a");

  // Numbers beyond the usual ranges must not stop the load; only the start of the text is checked.
  ASSERT_NO_THROW(LoadRtf(d, "{\\rtf1 \\fs999999999 big\\li99999999999999 x\\u99999999 y}"));
  EXPECT_TRUE(d.toPlainText().startsWith("big"));

  // Unclosed groups, a \pict and an \object cut short.
  ASSERT_NO_THROW(LoadRtf(d, "{\\rtf1 a{\\b b{\\object\\objw100{\\*\\objdata 01"));
  EXPECT_EQ(d.characterCount(), 4);  // "ab", the object character, the end
  const std::string w = SaveRtf(d);
  QTextDocument d2;
  LoadRtf(d2, w);
  // Saving, loading and saving again has to give the same bytes, even for a document that came
  // from broken input.
  EXPECT_EQ(SaveRtf(d2), w);
}

}  // namespace
