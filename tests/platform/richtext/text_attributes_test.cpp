// Attribute objects, find, range replacement and in-line expressions.
#include <gtest/gtest.h>

#include <QTextDocument>

#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/text_attributes.h"
#include "rich_test_util.h"

using namespace richtext;
using namespace richtest;

namespace {

// Checks that TTextAttributes and TParaAttributes read and change a document through the cursor of
// a DocumentSelection, with the outcome read back from the document by AttrAt and ParaAt. The
// later tests call FindText, ReplaceRange and ExpandInlineExpressions straight on a document.
// Positions count from 0, ends are exclusive and a paragraph break takes one position, so "world"
// here is 6 to 11.
TEST(TextAttributes, SelectionStyleSizeNameColour) {
  QTextDocument d;
  LoadRtf(d, "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 hello world}");
  DocumentSelection sel(d);
  QTextCursor c = sel.Cursor();
  c.setPosition(6);
  c.setPosition(11, QTextCursor::KeepAnchor);
  sel.SetCursor(c);
  TTextAttributes attr(sel);
  EXPECT_EQ(attr.Name(), "Arial");
  EXPECT_EQ(attr.Size(), 10);
  attr.SetStyle(fsBold | fsUnderline);
  attr.SetSize(14);
  attr.SetColor(Qt::red);
  EXPECT_EQ(attr.Style(), unsigned(fsBold | fsUnderline));
  EXPECT_TRUE(AttrAt(d, 6).bold);
  EXPECT_FALSE(AttrAt(d, 4).bold);
  EXPECT_EQ(AttrAt(d, 10).size, 14);
  EXPECT_EQ(attr.Color(), QColor(Qt::red));
  attr.SetColor(QColor());  // automatic
  EXPECT_FALSE(AttrAt(d, 8).color.isValid());
}

TEST(ParaAttributes, IndentsAreTwipsOverTwenty) {
  QTextDocument d;
  LoadRtf(d, "{\\rtf1\\pard\\li1440\\fi-720\\ri360\\qc a\\par b}");
  DocumentSelection sel(d);
  TParaAttributes pa(sel);
  // \li1440 with \fi-720 starts the first line at 720 twips, and 720 / 20 = 36. LeftIndent is
  // measured from the first line and not from the margin, so it is 36 as well.
  EXPECT_EQ(pa.FirstIndent(), 36);  // 720 twips
  EXPECT_EQ(pa.LeftIndent(), 36);   // the other lines 720 twips further
  EXPECT_EQ(pa.RightIndent(), 18);
  EXPECT_EQ(pa.GetAlignment(), Alignment::Center);
  pa.SetFirstIndent(72);
  // 72 * 20 = 1440. The offset keeps its 720, so moving the first line moves the whole paragraph.
  EXPECT_EQ(ParaAt(d, 0).startIndent, 1440);
  EXPECT_EQ(ParaAt(d, 0).offset, 720);
  pa.SetNumbering(TNumberingStyle::nsBullet);
  EXPECT_TRUE(ParaAt(d, 0).bullet);
  EXPECT_FALSE(ParaAt(d, 2).bullet);
}

// A selection without a cursor (a rich edit replacing its whole text
// signals a selection change with none) and one in an empty document read
// as the document's defaults; changes through a missing cursor are dropped.
TEST(TextAttributes, NoCursorOrEmptyDocumentReadsTheDefaults) {
  struct Case {
    const char* name;
    const char* rtf;  // nullptr: an empty document
    bool dropCursor;
  };
  const Case cases[] = {
      {"no cursor over bold centred text", "{\\rtf1\\pard\\qc\\li720\\ri360 {\\b\\i\\fs40 bold}\\par}", true},
      {"no cursor over an empty document", nullptr, true},
      {"empty document", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTextDocument d;
    if (c.rtf) LoadRtf(d, c.rtf);
    DocumentSelection sel(d);
    if (c.dropCursor) {
      sel.SetCursor(QTextCursor());
    } else {
      QTextCursor all = sel.Cursor();
      all.select(QTextCursor::Document);
      sel.SetCursor(all);
    }
    // The HTML holds text and formats, so comparing it later shows a change in either.
    const std::string before = d.toHtml().toStdString();
    TTextAttributes attr(sel);
    TParaAttributes para(sel);
    const CharFormat cf = attr.Get();
    EXPECT_EQ(cf.name, d.defaultFont().family());
    EXPECT_EQ(cf.size, d.defaultFont().pointSizeF());
    EXPECT_FALSE(cf.bold || cf.italic || cf.underline || cf.strikeOut);
    EXPECT_FALSE(cf.color.isValid());
    EXPECT_EQ(attr.Style(), 0u);
    EXPECT_EQ(para.Get(), ParagraphFormat());
    EXPECT_EQ(para.FirstIndent(), 0);
    EXPECT_EQ(para.RightIndent(), 0);
    EXPECT_EQ(para.GetAlignment(), Alignment::Left);
    EXPECT_EQ(para.Numbering(), TNumberingStyle::nsNone);
    // With a valid cursor the setters below may change the document, so only the rows without one
    // go on.
    if (!c.dropCursor) continue;
    // Nothing to change through: the document stays as it was.
    attr.SetStyle(fsBold);
    attr.SetSize(30);
    attr.SetColor(Qt::red);
    attr.SetColor(QColor());
    para.SetAlignment(Alignment::Right);
    para.SetNumbering(TNumberingStyle::nsBullet);
    EXPECT_EQ(d.toHtml().toStdString(), before);
    EXPECT_TRUE(sel.Cursor().isNull());
  }
}

TEST(FindText, RangeCaseAndWholeWord) {
  QTextDocument d;
  LoadRtf(d, "{\\rtf1 Abc abc abcd\\par abc}");
  // "Abc" is at 0, "abc" at 4, "abcd" at 8, the break at 12 and the last "abc" at 13. An end of -1
  // searches to the end of the document.
  EXPECT_EQ(FindText(d, "abc", 0, -1, 0), 0);
  EXPECT_EQ(FindText(d, "abc", 0, -1, stMatchCase), 4);
  EXPECT_EQ(FindText(d, "abcd", 0, 5, 0), -1);
  EXPECT_EQ(FindText(d, "abc", 9, -1, stWholeWord), 13);
}

TEST(ReplaceRange, KeepsTheRangeFormat) {
  QTextDocument d;
  LoadRtf(d, "{\\rtf1 x{\\b\\cf0 %%A%%}y}");
  // Replaces the five characters %%A%% at 1 to 6; the result is the end of the new text, 1 + 5 =
  // 6.
  const int end = ReplaceRange(d, 1, 6, "value");
  EXPECT_EQ(d.toPlainText(), "xvaluey");
  EXPECT_EQ(end, 6);
  EXPECT_TRUE(AttrAt(d, 3).bold);
  EXPECT_FALSE(AttrAt(d, 0).bold);
}

TEST(InlineExpressions, ExpandKeepFormatAndDeleteMarkers) {
  QTextDocument d;
  // The paragraph holding nothing but %DEL and spaces goes away with its break, while %DEL amid
  // other text loses just the marker. The unclosed %% is dropped without calling the callback,
  // which would have given <tail>.
  LoadRtf(d, "{\\rtf1 Name: {\\b %%NAME%%}, %%X%%\\par  %DEL \\par keep%DEL it\\par open %%tail}");
  ExpandInlineExpressions(d, [](const QString& e) { return e == "NAME" ? QString("Anna") : "<" + e + ">"; });
  EXPECT_EQ(Paragraphs(d).join('\n'), "Name: Anna, <X>\nkeep it\nopen tail");
  // "Name: " is six characters, so Anna is 6 to 9 and the comma at 10 is outside the bold group.
  EXPECT_TRUE(AttrAt(d, 6).bold);
  EXPECT_FALSE(AttrAt(d, 10).bold);
}

}  // namespace
