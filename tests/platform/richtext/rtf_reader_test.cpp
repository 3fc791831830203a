// Reader details: destinations, lists, Unicode fallbacks, raw bytes.
#include <gtest/gtest.h>

#include <QTextDocument>

#include "platform/richtext/rtf_reader.h"
#include "rich_test_util.h"

using namespace richtext;
using namespace richtest;

namespace {

// Joins the paragraphs with line feeds, so one comparison checks both the text and where
// paragraphs end.
QString Load(QTextDocument& d, const std::string& rtf) {
  LoadRtf(d, rtf);
  return Paragraphs(d).join('\n');
}

TEST(RtfReader, SkipsDestinationsThatDoNotShow) {
  QTextDocument d;
  // Of all these groups only the plain text and the field's result are visible; the field's
  // instruction is not.
  EXPECT_EQ(Load(d, "{\\rtf1{\\fonttbl{\\f0 Arial{\\*\\falt Helvetica};}}{\\info{\\title T}{\\author A}}"
                    "{\\stylesheet{\\s0 Normal;}}{\\*\\generator Riched20;}{\\*\\unknownthing zz}"
                    "{\\header H}\\f0 a{\\*\\bkmkstart x}b{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt c}}}"),
            "abc");
  EXPECT_EQ(AttrAt(d, 0).name, "Arial");
}

TEST(RtfReader, BulletListFromListTableAndSkippedListText) {
  // \ls1 leads through the override table to list 7, whose level type 23 is a bullet; \ls2 leads
  // to list 8 with type 0, a decimal number.
  const std::string rtf =
      "{\\rtf1{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}}\\listid7}"
      "{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}\\listid8}}"
      "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}{\\listoverride\\listid8\\ls2}}"
      "\\pard\\ls1{\\listtext\\'95\\tab}one\\par\\pard\\ls2{\\listtext 1.\\tab}two\\par\\pard three}";
  QTextDocument d;
  EXPECT_EQ(Load(d, rtf), "one\ntwo\nthree");
  EXPECT_TRUE(ParaAt(d, 0).bullet);
  EXPECT_FALSE(ParaAt(d, 4).bullet);  // a numbered list is no bullet
  EXPECT_FALSE(ParaAt(d, 8).bullet);
}

TEST(RtfReader, UnicodeFallbackCountsFollowUc) {
  QTextDocument d;
  EXPECT_EQ(Load(d, "{\\rtf1\\uc2\\u8364\\'80\\'80x{\\uc0\\u8364 y}\\u8364??z}"), QString::fromUtf8("€x€y€z"));
}

TEST(RtfReader, BinBytesAreSkippedAndTrailingParDoesNotAddAParagraph) {
  QTextDocument d;
  // The three binary bytes are }}{ and the next brace closes the group. Read as syntax, they would
  // end the document before b.
  EXPECT_EQ(Load(d, "{\\rtf1 a{\\*\\blob\\bin3 }}{}b\\par}"), "ab");
  EXPECT_EQ(d.blockCount(), 1);
  // Only the final \par is absorbed; the one before it leaves an empty second paragraph.
  EXPECT_EQ(Load(d, "{\\rtf1 a\\par\\par}"), "a\n");
}

TEST(RtfReader, PlainAndPardReset) {
  QTextDocument d;
  Load(d, "{\\rtf1\\b\\fs40\\qc a\\par\\plain\\pard b}");
  EXPECT_TRUE(AttrAt(d, 0).bold);
  EXPECT_EQ(AttrAt(d, 0).size, 20);
  EXPECT_EQ(ParaAt(d, 0).alignment, Alignment::Center);
  // Position 2 is b, after a and the separator. \plain brings back 12 points and no bold, \pard
  // the left alignment.
  EXPECT_FALSE(AttrAt(d, 2).bold);
  EXPECT_EQ(AttrAt(d, 2).size, 12);
  EXPECT_EQ(ParaAt(d, 2).alignment, Alignment::Left);
}

TEST(RtfReader, GroupsRestoreCharacterState) {
  QTextDocument d;
  Load(d, "{\\rtf1 a{\\b b{\\i c}d}e}");
  EXPECT_FALSE(AttrAt(d, 0).bold);
  EXPECT_TRUE(AttrAt(d, 1).bold);
  EXPECT_TRUE(AttrAt(d, 2).italic);
  // Closing the inner group ends italic at d, and closing the outer one ends bold at e.
  EXPECT_FALSE(AttrAt(d, 3).italic);
  EXPECT_FALSE(AttrAt(d, 4).bold);
}

}  // namespace
