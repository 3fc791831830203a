// Interchange with LibreOffice: its RTF loads with the expected attributes,
// and ours goes through its document format (flat ODF, whose text is read
// here without our reader) and back to RTF intact. Each conversion runs
// with its own LibreOffice profile: parallel runs on one profile fail. Its
// start costs most of a conversion, so the test converts three times only.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"
#include "rich_test_util.h"

using namespace richtext;
using namespace richtest;

namespace {

bool HaveSoffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// Converts `input` with soffice into `dir`; returns the output file's bytes.
std::string Convert(const QTemporaryDir& dir, const QString& input, const QString& filter, const QString& ext) {
  static int n = 0;
  const QString profile = dir.filePath(QStringLiteral("profile%1").arg(++n));
  const QString cmd = QStringLiteral("cd '%1' && soffice -env:UserInstallation=file://%2 --headless --convert-to '%3' "
                                     "--outdir '%1' '%4' >/dev/null 2>&1")
                          .arg(dir.path(), profile, filter, input);
  if (std::system(cmd.toLocal8Bit().constData()) != 0) return {};
  QFile out(dir.filePath(QFileInfo(input).completeBaseName() + "." + ext));
  if (!out.open(QIODevice::ReadOnly)) return {};
  return out.readAll().toStdString();
}

// The paragraphs of a flat ODF text document as plain text, one per line
// (a line break within one starts a new line too).
QString OdfParagraphs(const std::string& fodt) {
  QXmlStreamReader xml(QByteArray::fromStdString(fodt));
  const QString textNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
  QStringList paragraphs;
  QString current;
  int depth = 0;  // inside a paragraph or heading
  while (!xml.atEnd()) {
    xml.readNext();
    const bool inText = xml.namespaceUri() == textNs;
    const auto name = xml.name();
    if (xml.isStartElement() && inText && (name == u"p" || name == u"h")) {
      if (depth++ == 0) current.clear();
    } else if (xml.isEndElement() && inText && (name == u"p" || name == u"h")) {
      if (--depth == 0) paragraphs << current;
    } else if (depth > 0 && xml.isStartElement() && inText) {
      if (name == u"tab") current += QLatin1Char('\t');
      if (name == u"line-break") current += QLatin1Char('\n');
      if (name == u"s") current += QString(std::max(1, xml.attributes().value(textNs, QStringLiteral("c")).toInt()), QLatin1Char(' '));
    } else if (depth > 0 && xml.isCharacters()) {
      // Runs of white space in ODF text stand for one space.
      current += xml.text().toString().replace(QRegularExpression(QStringLiteral("[ \t\r\n]+")), QStringLiteral(" "));
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return paragraphs.join(QLatin1Char('\n'));
}

void WriteFile(const QString& path, const std::string& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

int At(const QTextDocument& d, const char* s) {
  const int p = Find(d, QString::fromUtf8(s));
  EXPECT_GE(p, 0) << s;
  return std::max(p, 0);
}

void CheckFeatures(const QTextDocument& d) {
  EXPECT_FALSE(AttrAt(d, At(d, "plain")).bold);
  EXPECT_EQ(AttrAt(d, At(d, "plain")).name, "Liberation Sans");
  EXPECT_EQ(AttrAt(d, At(d, "plain")).size, 10);
  EXPECT_TRUE(AttrAt(d, At(d, "Bold")).bold);
  EXPECT_TRUE(AttrAt(d, At(d, "Italic")).italic);
  EXPECT_TRUE(AttrAt(d, At(d, "Under")).underline);
  EXPECT_TRUE(AttrAt(d, At(d, "Strike")).strikeOut);
  EXPECT_EQ(AttrAt(d, At(d, "Serif")).name, "Liberation Serif");
  EXPECT_EQ(AttrAt(d, At(d, "Big")).size, 18);
  EXPECT_EQ(AttrAt(d, At(d, "Red")).color, QColor(255, 0, 0));
  EXPECT_EQ(AttrAt(d, At(d, "Yellow")).background, QColor(255, 255, 0));
  EXPECT_FALSE(AttrAt(d, At(d, "Yellow") - 1).background.isValid());
  EXPECT_EQ(ParaAt(d, At(d, "Centred")).alignment, Alignment::Center);
  EXPECT_EQ(ParaAt(d, At(d, "Righted")).alignment, Alignment::Right);
  EXPECT_EQ(ParaAt(d, At(d, "Justified")).alignment, Alignment::Justify);
  const ParagraphFormat ind = ParaAt(d, At(d, "Indented"));
  EXPECT_EQ(ind.startIndent, 720);
  EXPECT_EQ(ind.offset, 720);
  EXPECT_EQ(ind.rightIndent, 360);
  EXPECT_EQ(ParaAt(d, At(d, "Spaced")).spaceBefore, 144);
  EXPECT_EQ(ParaAt(d, At(d, "Spaced")).spaceAfter, 288);
  EXPECT_EQ(ParaAt(d, At(d, "OneAndHalf")).lineSpacingRule, 1);
  EXPECT_EQ(ParaAt(d, At(d, "Double")).lineSpacingRule, 2);
  EXPECT_EQ(ParaAt(d, At(d, "AtLeast")).lineSpacingRule, 3);
  EXPECT_EQ(ParaAt(d, At(d, "AtLeast")).lineSpacing, 360);
  EXPECT_EQ(ParaAt(d, At(d, "Exactly")).lineSpacingRule, 4);
  EXPECT_EQ(ParaAt(d, At(d, "Exactly")).lineSpacing, 360);
  EXPECT_EQ(ParaAt(d, At(d, "Multiple")).lineSpacingRule, 5);
  EXPECT_EQ(ParaAt(d, At(d, "Multiple")).lineSpacing, 23);
  EXPECT_EQ(ParaAt(d, At(d, "Tab")).tabs, (std::vector<int>{1440, 2880}));
  EXPECT_NE(Find(d, "Tab\tStops"), -1);
  EXPECT_TRUE(ParaAt(d, At(d, "First bullet")).bullet);
  EXPECT_TRUE(ParaAt(d, At(d, "Second bullet")).bullet);
  EXPECT_FALSE(ParaAt(d, At(d, "Line")).bullet);
  EXPECT_NE(Find(d, QString("Line") + QChar(0x2028) + "Break"), -1);
  EXPECT_NE(Find(d, QString::fromUtf8("Umlaute äöüÄÖÜß 5 €")), -1);
  EXPECT_NE(Find(d, QString::fromUtf8("Cyrillic Ж")), -1);
  EXPECT_NE(Find(d, "Braces {x} \\ end"), -1);
}

class LibreOffice : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveSoffice()) GTEST_SKIP() << "soffice is not installed (./run setup)";
    ASSERT_TRUE(dir_.isValid());
  }
  QTemporaryDir dir_;
};

TEST_F(LibreOffice, ItsRtfLoadsWithTheExpectedAttributesAndOursGoesBackIntact) {
  const std::string rtf = Convert(dir_, QStringLiteral(RICHTEXT_TEST_DATA "/features.fodt"), "rtf", "rtf");
  ASSERT_FALSE(rtf.empty());
  QTextDocument theirs;
  LoadRtf(theirs, rtf);
  {
    SCOPED_TRACE("LibreOffice's RTF");
    CheckFeatures(theirs);
  }

  // Our RTF in LibreOffice's own format: our paragraphs and their text.
  const std::string ours = SaveRtf(theirs);
  WriteFile(dir_.filePath("ours.rtf"), ours);
  const std::string odf = Convert(dir_, dir_.filePath("ours.rtf"), "fodt", "fodt");
  ASSERT_FALSE(odf.empty());
  QString plain = Paragraphs(theirs).join('\n');
  plain.replace(QChar(0x2028), '\n');
  EXPECT_EQ(OdfParagraphs(odf).toStdString(), plain.toStdString());

  // From there back to RTF: the same attributes.
  QDir(dir_.path()).rename("ours.rtf", "ours-original.rtf");
  const std::string back = Convert(dir_, dir_.filePath("ours.fodt"), "rtf", "rtf");
  ASSERT_FALSE(back.empty());
  QTextDocument again;
  LoadRtf(again, back);
  SCOPED_TRACE("ours through LibreOffice's format");
  CheckFeatures(again);
}

}  // namespace
