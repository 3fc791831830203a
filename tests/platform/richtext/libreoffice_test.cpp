// Interchange with LibreOffice: its RTF loads with the expected attributes,
// and ours converts to text and back to RTF (through .odt) intact. Each
// conversion runs with its own LibreOffice profile: parallel runs on one
// profile fail.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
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

  // Our RTF as plain text: our paragraphs (a line break becomes a new line).
  const std::string ours = SaveRtf(theirs);
  WriteFile(dir_.filePath("ours.rtf"), ours);
  std::string txt = Convert(dir_, dir_.filePath("ours.rtf"), "txt:Text (encoded):UTF8", "txt");
  ASSERT_FALSE(txt.empty());
  if (txt.rfind("\xEF\xBB\xBF", 0) == 0) txt.erase(0, 3);
  QStringList lines = QString::fromStdString(txt).split(QRegularExpression("\r\n|\n"));
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  for (QString& l : lines) l.remove(QRegularExpression(QString::fromUtf8("^\\s*[•·\u2022\uF0B7]\\s*")));
  QString plain = Paragraphs(theirs).join('\n');
  plain.replace(QChar(0x2028), '\n');
  EXPECT_EQ(lines.join('\n').toStdString(), plain.toStdString());

  // Through .odt back to .rtf: the same attributes.
  ASSERT_FALSE(Convert(dir_, dir_.filePath("ours.rtf"), "odt", "odt").empty());
  QDir(dir_.path()).rename("ours.rtf", "ours-original.rtf");
  const std::string back = Convert(dir_, dir_.filePath("ours.odt"), "rtf", "rtf");
  ASSERT_FALSE(back.empty());
  QTextDocument again;
  LoadRtf(again, back);
  SCOPED_TRACE("ours through .odt");
  CheckFeatures(again);
}

}  // namespace
