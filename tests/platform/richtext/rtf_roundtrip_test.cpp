// RTF -> document -> RTF -> document keeps text and attributes, and the
// second write equals the first.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTextDocument>
#include <functional>
#include <string>

#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"
#include "rich_test_util.h"

using namespace richtext;
using namespace richtest;

namespace {

// Loads short RTF bodies into a QTextDocument, saves them and loads the result again, checking
// text and formats by character position. Cases() supplies the rows for the parameterised
// RoundTrip test, which runs a row's check on both documents; the tests after it cover exact
// output words, objects, pictures, partial saves, insertion and refused input. This shared header
// leaves its outer group open, so a body must be followed by a closing brace. Colour 0 is the
// empty entry, 1 is red and 2 is blue; \fs20 means 10 points.
const std::string kHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
    "{\\f1\\froman\\fcharset0 Times New Roman{\\*\\falt Liberation Serif};}}"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\\f0\\fs20 ";

struct Case {
  const char* name;
  std::string body;
  QString text;  // expected paragraphs joined by "\n"
  // May be nullptr when comparing the text is enough. It runs on the first and on the reloaded
  // document, so it may rely only on what survives a save.
  std::function<void(const QTextDocument&)> check;
};

// A \line inside a paragraph stays U+2028, so it can't be mistaken for the '\n' put between
// paragraphs.
QString Joined(const QTextDocument& d) { return Paragraphs(d).join('\n'); }

// Positions in the checks count from 0, and a paragraph break takes one position too. The space
// after a control word ends that word and is not text, which is why x\b B\b0 y reads as xBy.
std::vector<Case> Cases() {
  return {
      {"bold", "x\\b B\\b0 y", "xBy", [](auto& d) {
         EXPECT_TRUE(AttrAt(d, 1).bold);
         EXPECT_FALSE(AttrAt(d, 0).bold);
         EXPECT_FALSE(AttrAt(d, 2).bold);
       }},
      {"italic", "x\\i I\\i0 y", "xIy", [](auto& d) { EXPECT_TRUE(AttrAt(d, 1).italic); EXPECT_FALSE(AttrAt(d, 2).italic); }},
      {"underline", "x\\ul U\\ulnone y", "xUy", [](auto& d) { EXPECT_TRUE(AttrAt(d, 1).underline); EXPECT_FALSE(AttrAt(d, 2).underline); }},
      {"strike", "x\\strike S\\strike0 y", "xSy", [](auto& d) { EXPECT_TRUE(AttrAt(d, 1).strikeOut); EXPECT_FALSE(AttrAt(d, 0).strikeOut); }},
      {"face", "a\\f1 T", "aT", [](auto& d) {
         EXPECT_EQ(AttrAt(d, 0).name, "Arial");
         EXPECT_EQ(AttrAt(d, 1).name, "Times New Roman");
       }},
      {"size", "a\\fs36 S", "aS", [](auto& d) { EXPECT_EQ(AttrAt(d, 0).size, 10); EXPECT_EQ(AttrAt(d, 1).size, 18); }},
      {"colour", "a\\cf1 R\\cf0 b", "aRb", [](auto& d) {
         EXPECT_FALSE(AttrAt(d, 0).color.isValid());  // automatic
         EXPECT_EQ(AttrAt(d, 1).color, QColor(255, 0, 0));
         EXPECT_FALSE(AttrAt(d, 2).color.isValid());
       }},
      {"highlight", "a\\highlight2 H\\highlight0 b", "aHb", [](auto& d) {
         EXPECT_EQ(AttrAt(d, 1).background, QColor(0, 0, 255));
         EXPECT_FALSE(AttrAt(d, 2).background.isValid());
       }},
      {"cb background", "a{\\cb1 H}b", "aHb", [](auto& d) { EXPECT_EQ(AttrAt(d, 1).background, QColor(255, 0, 0)); }},
      {"chcbpat background", "a{\\chcbpat2 H}b", "aHb", [](auto& d) { EXPECT_EQ(AttrAt(d, 1).background, QColor(0, 0, 255)); }},
      {"alignments", "\\pard\\qc C\\par\\pard\\qr R\\par\\pard\\qj J\\par\\pard L", "C\nR\nJ\nL", [](auto& d) {
         EXPECT_EQ(ParaAt(d, 0).alignment, Alignment::Center);
         EXPECT_EQ(ParaAt(d, 2).alignment, Alignment::Right);
         EXPECT_EQ(ParaAt(d, 4).alignment, Alignment::Justify);
         EXPECT_EQ(ParaAt(d, 6).alignment, Alignment::Left);
       }},
      {"indents", "\\pard\\fi-360\\li720\\ri360 x", "x", [](auto& d) {
         const auto pf = ParaAt(d, 0);
         // \li720 with \fi-360 puts the first line at 720 - 360 = 360 twips; offset is how much
         // further in the other lines start, again 360.
         EXPECT_EQ(pf.startIndent, 360);
         EXPECT_EQ(pf.offset, 360);
         EXPECT_EQ(pf.rightIndent, 360);
       }},
      {"space before and after", "\\pard\\sb120\\sa240 x", "x", [](auto& d) {
         EXPECT_EQ(ParaAt(d, 0).spaceBefore, 120);
         EXPECT_EQ(ParaAt(d, 0).spaceAfter, 240);
       }},
      {"line spacing kinds",
       "\\pard a\\par\\pard\\sl360\\slmult1 b\\par\\pard\\sl480\\slmult1 c\\par\\pard\\sl300 d\\par\\pard\\sl-300 e\\par"
       "\\pard\\sl276\\slmult1 f",
       "a\nb\nc\nd\ne\nf", [](auto& d) {
         // Without \slmult1 the value stays in twips and its sign picks the rule: 300 gives rule
         // 3, -300 gives rule 4 with value 300. With \slmult1, 240 is one line and the value is
         // kept in twentieths of a line: 360 / 240 * 20 = 30, 480 gives 40 and 276 gives 23.
         const int expectRule[] = {0, 1, 2, 3, 4, 5};
         const int expectValue[] = {0, 30, 40, 300, 300, 23};
         for (int i = 0; i < 6; ++i) {
           const auto pf = GetParagraphFormat(d.findBlockByNumber(i));
           EXPECT_EQ(pf.lineSpacingRule, expectRule[i]) << i;
           EXPECT_EQ(pf.lineSpacing, expectValue[i]) << i;
         }
       }},
      {"tabs", "\\pard\\tx720\\tx2880 a\\tab b", "a\tb", [](auto& d) {
         EXPECT_EQ(ParaAt(d, 0).tabs, (std::vector<int>{720, 2880}));
       }},
      {"bullets pn",
       "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li360 one\\par"
       "{\\pntext\\f1\\'B7\\tab}two\\par\\pard three",
       "one\ntwo\nthree", [](auto& d) {
         // The \pntext groups are fallback text and must not reach the document, or these
         // positions would shift: two starts at 4, three at 8. The second paragraph has no \pn of
         // its own and stays a bullet because no \pard comes before it.
         EXPECT_TRUE(ParaAt(d, 0).bullet);
         EXPECT_TRUE(ParaAt(d, 4).bullet);
         EXPECT_FALSE(ParaAt(d, 8).bullet);
       }},
      {"line break", "a\\line b", QString("a") + QChar(0x2028) + "b", [](auto& d) { EXPECT_EQ(d.blockCount(), 1); }},
      {"umlauts", "\\'e4\\'f6\\'fc\\'c4\\'d6\\'dc\\'df", QString::fromUtf8("äöüÄÖÜß"), nullptr},
      {"unicode umlaut with fallback", "\\uc1\\u228?x", QString::fromUtf8("äx"), nullptr},
      {"euro", "\\'80 5", QString::fromUtf8("€ 5"), nullptr},
      {"non-cp1252", "\\u1046?\\u-10179?\\u-8704?", QString::fromUtf8("Ж😀"), nullptr},
      {"braces", "\\{x\\}\\\\", "{x}\\", nullptr},
      {"empty", "", "", [](auto& d) { EXPECT_EQ(d.characterCount(), 1); }},
  };
}

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, KeepsTextAndAttributesAndWritesStably) {
  const Case& c = GetParam();
  QTextDocument d1;
  LoadRtf(d1, kHeader + c.body + "}");
  EXPECT_EQ(Joined(d1), c.text);
  if (c.check) c.check(d1);
  const std::string w1 = SaveRtf(d1);
  ASSERT_TRUE(IsRtf(w1));
  // rfind with start 0 can match only at index 0, so this is a prefix test.
  EXPECT_EQ(w1.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0", 0), 0u);
  QTextDocument d2;
  LoadRtf(d2, w1);
  EXPECT_EQ(Joined(d2), c.text) << w1;
  if (c.check) c.check(d2);
  EXPECT_EQ(SaveRtf(d2), w1);
  // Every other character property survives as well.
  for (int p = 0; p + 1 < d1.characterCount(); ++p) {
    // characterCount() includes the final paragraph separator, so the loop stops one short of it
    // and does not run for the empty row.
    const CharFormat a = AttrAt(d1, p), b = AttrAt(d2, p);
    EXPECT_EQ(a.name, b.name) << p;
    EXPECT_EQ(a.size, b.size) << p;
    EXPECT_EQ(a.bold, b.bold) << p;
    EXPECT_EQ(a.color, b.color) << p;
    EXPECT_EQ(a.background, b.background) << p;
    EXPECT_EQ(ParaAt(d1, p), ParaAt(d2, p)) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RoundTrip, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                           // gtest accepts only letters, digits and underscores here, so "cb
                           // background" becomes cb_background; row names must still differ after
                           // the replacement.
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(RtfWriter, WritesTheKnownForms) {
  QTextDocument d;
  LoadRtf(d, kHeader +
                 "\\pard{\\*\\pn\\pnlvlblt}\\sl-300 a\\highlight1 b\\par\\pard\\sl276\\slmult1 \\u1046?\\par\\pard\\sl300 c}");
  const std::string w = SaveRtf(d);
  EXPECT_NE(w.find("{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt"), std::string::npos) << w;
  EXPECT_NE(w.find("\\highlight1"), std::string::npos) << w;
  EXPECT_NE(w.find("\\sl-300"), std::string::npos) << w;
  EXPECT_NE(w.find("\\sl276\\slmult1"), std::string::npos) << w;
  EXPECT_NE(w.find("\\sl300"), std::string::npos) << w;
  EXPECT_NE(w.find("\\u1046?"), std::string::npos) << w;
}

// \object groups and metafile pictures survive an unedited load and save byte
// for byte, each as one character.
TEST(RtfObjects, ObjectAndMetafileGroupsSurviveVerbatim) {
  // Has a raw line break inside \objdata and a picture inside \result: re-encoding the hex would
  // lose the first, and reading \result as content would add another character.
  const std::string object =
      "{\\object\\objemb{\\*\\objclass Paint.Picture}\\objw2000\\objh1000{\\*\\objdata 01050000\r\n0200}"
      "{\\result{\\pict\\wmetafile8\\picw100\\pich100\\picwgoal2000\\pichgoal1000 0a0b}}}";
  const std::string wmf = "{\\pict\\wmetafile8\\picw2540\\pich2540\\picwgoal1440\\pichgoal720 010009000003{}}";
  const std::string wmfClean = "{\\pict\\wmetafile8\\picw2540\\pich2540\\picwgoal1440\\pichgoal720 010009000003}";
  QTextDocument d;
  LoadRtf(d, kHeader + "a" + object + "b" + wmfClean + "c}");
  EXPECT_EQ(Joined(d), QString("a") + QChar(0xFFFC) + "b" + QChar(0xFFFC) + "c");
  const QTextCharFormat o = CharAt(d, 1);
  ASSERT_TRUE(IsObjectFormat(o));
  // Object sizes are in twips and the properties in pixels at 96 per inch: 1440 / 96 = 15 twips
  // per pixel.
  EXPECT_DOUBLE_EQ(o.doubleProperty(kObjectWidth), 2000 / 15.0);
  EXPECT_DOUBLE_EQ(o.doubleProperty(kObjectHeight), 1000 / 15.0);
  const std::string w = SaveRtf(d);
  EXPECT_NE(w.find(object), std::string::npos) << w;
  EXPECT_NE(w.find(wmfClean), std::string::npos) << w;
  QTextDocument d2;
  LoadRtf(d2, w);
  EXPECT_EQ(SaveRtf(d2), w);
  (void)wmf;
}

// Hostile sizes: a metafile's \\picw is in 0.01 mm and is scaled to twips,
// which must not overflow; whatever a group claims, the picture is shown
// between 15 twips and four page widths.
TEST(RtfPictures, HostileSizesAreClampedNotOverflowed) {
  // In pixels: four widths of 31680 twips are 126720 / 15 = 8448, and the lower bound is 15 / 15 =
  // 1.
  const double most = 31680 * 4 / 15.0, least = 1.0;
  struct SizeCase {
    const char* words;
    double width, height;
  } const cases[] = {
      {"\\picw2147483647\\pich2147483647", most, most},
      {"\\picw-2147483647\\pich99999999999", 1440 / 15.0, most},
      {"\\picw2540\\pich5080", 96.0, 192.0},
      {"\\picw10\\pich1\\picwgoal2147483647\\pichgoal-5", most, least},
  };
  // \picw2540 is 25.4 mm, one inch, hence 1440 twips or 96 pixels. A negative \picw falls back to
  // that same inch, a number too large for int ends at the upper bound, and \picwgoal wins over
  // \picw.
  for (const auto& c : cases) {
    QTextDocument d;
    LoadRtf(d, kHeader + "{\\pict\\wmetafile8" + c.words + " 0102}}");
    const QTextCharFormat o = CharAt(d, 0);
    ASSERT_TRUE(IsObjectFormat(o)) << c.words;
    EXPECT_DOUBLE_EQ(o.doubleProperty(kObjectWidth), c.width) << c.words;
    EXPECT_DOUBLE_EQ(o.doubleProperty(kObjectHeight), c.height) << c.words;
  }
  // A picture we can show keeps its own pixels, drawn no larger than the
  // same bound.
  QImage img(8, 4, QImage::Format_RGB32);
  img.fill(Qt::blue);
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  QTextDocument d;
  // The space before the hex data ends the last number; without it the leading digits of the PNG
  // would be read as part of \pichgoal.
  LoadRtf(d, kHeader + "{\\pict\\pngblip\\picw2147483647\\picwgoal2147483647\\pichgoal2147483647 " +
                 png.toHex().toStdString() + "}}");
  const QTextImageFormat f = CharAt(d, 0).toImageFormat();
  ASSERT_TRUE(f.isValid());
  EXPECT_DOUBLE_EQ(f.width(), most);
  EXPECT_DOUBLE_EQ(f.height(), most);
}

TEST(RtfPictures, PngJpegAndDibBecomeImages) {
  QImage img(8, 4, QImage::Format_RGB32);
  img.fill(Qt::red);
  // Returns the encoded file as raw bytes; toHex() is applied where the RTF is put together.
  const auto hex = [&](const char* fmt) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, fmt);
    return bytes;
  };
  const QByteArray png = hex("PNG"), jpg = hex("JPEG"), bmp = hex("BMP");
  // \nonshppict holds the substitute for readers that don't know \shppict, so it must be skipped
  // or a fourth picture would appear. A \dibitmap starts at the info header, so the 14-byte BMP
  // file header is cut off.
  const std::string rtf = kHeader + "{\\pict\\pngblip\\picw8\\pich4\\picwgoal300\\pichgoal150 " + png.toHex().toStdString() +
                          "}{\\*\\shppict{\\pict\\jpegblip " + jpg.toHex().toStdString() +
                          "}}{\\nonshppict{\\pict\\wmetafile8 0102}}{\\pict\\dibitmap0 " + bmp.mid(14).toHex().toStdString() + "}}";
  QTextDocument d;
  LoadRtf(d, rtf);
  ASSERT_EQ(d.characterCount(), 4);  // three pictures and the end
  for (int i = 0; i < 3; ++i) {
    const QTextCharFormat f = CharAt(d, i);
    ASSERT_TRUE(f.isImageFormat()) << i;
    // The format holds a name, and the pixels are a document resource under it. JPEG is lossy, so
    // only the size is compared.
    const QImage got = qvariant_cast<QImage>(d.resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name())));
    EXPECT_EQ(got.size(), QSize(8, 4)) << i;
  }
  // 300 twips / 15 = 20, so the goal size decides and not \picw8.
  EXPECT_DOUBLE_EQ(CharAt(d, 0).toImageFormat().width(), 20.0);
  const std::string w = SaveRtf(d);
  QTextDocument d2;
  LoadRtf(d2, w);
  EXPECT_EQ(SaveRtf(d2), w);
  EXPECT_TRUE(CharAt(d2, 2).isImageFormat());
}

TEST(RtfWriter, SelectionRangesKeepTheirBreaks) {
  QTextDocument d;
  LoadRtf(d, kHeader + "one\\par two\\par three}");
  // "ne\ntw"
  QTextDocument part;
  LoadRtf(part, SaveRtf(d, 1, 6));
  EXPECT_EQ(Joined(part), "ne\ntw");
  // "one" with its break.
  QTextDocument withBreak;
  // The end is exclusive and the break after "one" is position 3, so 0 to 4 includes it and the
  // reloaded part gets an empty second paragraph.
  LoadRtf(withBreak, SaveRtf(d, 0, 4));
  EXPECT_EQ(Joined(withBreak), "one\n");
}

TEST(RtfReader, InsertRtfReplacesTheSelection) {
  QTextDocument d;
  LoadRtf(d, kHeader + "hello world}");
  QTextCursor c(&d);
  c.setPosition(6);
  c.setPosition(11, QTextCursor::KeepAnchor);
  InsertRtf(c, kHeader + "\\b there}");
  EXPECT_EQ(Joined(d), "hello there");
  EXPECT_TRUE(AttrAt(d, 7).bold);
  EXPECT_EQ(c.position(), 11);
}

TEST(RtfReader, NonRtfIsRefused) {
  QTextDocument d;
  EXPECT_THROW(LoadRtf(d, "plain text"), ERichTextError);
  // The opening brace must be the very first character; even one space ahead of it is refused.
  EXPECT_THROW(LoadRtf(d, " {\\rtf1 x}"), ERichTextError);
  EXPECT_FALSE(IsRtf(""));
}

}  // namespace
