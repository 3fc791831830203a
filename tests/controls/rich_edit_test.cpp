// The platform's rich edit (Lines as paragraphs, RTF or plain loading) and
// printing through the virtual PDF printer.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>

#include <sys/stat.h>

#include "controls/db_rich_edit.h"
#include "platform/files.h"
#include "platform/gui/rich_edit.h"
#include "platform/richtext/rtf_reader.h"
#include "rich_test_support.h"
#include "tests/support/answer_in_child.h"

namespace {

class RichEditTest : public ::testing::Test {
protected:
  void SetUp() override { richtest::SetUpRichEnvironment(); }
};

TEST_F(RichEditTest, LinesAreParagraphs) {
  TCustomRichEdit e;
  TStrings& lines = e.Lines();
  EXPECT_EQ(lines.Count(), 0);
  lines.Add("one");
  lines.Add("two");
  lines.Insert(1, "between");
  ASSERT_EQ(lines.Count(), 3);
  EXPECT_EQ(lines.Strings(1), "between");
  lines.SetStrings(2, "zwei \xE4");
  EXPECT_EQ(e.Text(), "one\r\nbetween\r\nzwei \xE4");
  lines.Delete(0);
  EXPECT_EQ(lines.Text(), "between\r\nzwei \xE4\r\n");
  EXPECT_THROW(lines.Strings(5), EStringListError);
  // An empty last paragraph is no line.
  e.SetText("a\r\n");
  EXPECT_EQ(lines.Count(), 1);
}

TEST_F(RichEditTest, RtfLoadsFormattedAndTextLoadsAsText) {
  TCustomRichEdit e;
  e.LoadFromString("{\\rtf1 plain {\\b bold}}");
  EXPECT_EQ(e.Text(), "plain bold");
  e.Select(6, 4);
  EXPECT_TRUE(e.SelAttributes().Style() & richtext::fsBold);
  e.LoadFromString("not {\\rtf1 but text");
  EXPECT_EQ(e.Text(), "not {\\rtf1 but text");
  e.SetPlainText(true);
  e.LoadFromString("{\\rtf1 x}");
  EXPECT_EQ(e.Text(), "{\\rtf1 x}");
  EXPECT_EQ(e.SaveToString(), "{\\rtf1 x}");
}

// Plain text replacing a selected text: the control signals a selection
// change while it has no cursor, and a handler that reads the attributes
// then gets the defaults; afterwards it reads the new text's attributes.
TEST_F(RichEditTest, PlainTextOverASelectionKeepsSelectionHandlersReading) {
  const std::string path = richtest::PdfDir().path().toStdString() + "/over_selection.txt";
  const std::string text = "erste Zeile\r\nzweite \xE4";
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  struct Route {
    const char* name;
    std::function<void(TCustomRichEdit&)> load;
  };
  const Route routes[] = {
      {"LoadFromFile", [&](TCustomRichEdit& e) { e.LoadFromFile(path); }},
      {"LoadFromString", [&](TCustomRichEdit& e) { e.LoadFromString(text); }},
      {"SetText", [&](TCustomRichEdit& e) { e.SetText(text); }},
      {"Lines", [&](TCustomRichEdit& e) { e.Lines().SetText(text); }},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    TCustomRichEdit e;
    e.LoadFromString("{\\rtf1\\pard\\qc {\\b typed words}\\par}");
    int changes = 0;
    richtext::CharFormat cf;
    richtext::ParagraphFormat pf;
    e.OnSelectionChange = [&] {
      ++changes;
      cf = e.SelAttributes().Get();
      pf = e.Paragraph().Get();
    };
    e.SelectAll();
    ASSERT_GT(e.SelLength(), 0);
    changes = 0;
    route.load(e);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(e.Text(), text);
    // The new text's first paragraph is no longer centred.
    e.SetSelStart(3);
    EXPECT_EQ(pf.alignment, richtext::Alignment::Left);
    EXPECT_GT(cf.size, 0);
  }
}

TEST_F(RichEditTest, AFailedSaveKeepsTheOldFile) {
  const std::string path = richtest::PdfDir().path().toStdString() + "/kept.rtf";
  TCustomRichEdit e;
  e.SetText("old words");
  e.SaveToFile(path);
  e.SetText("new words");
  {
    // Another writer holds the file: the save is refused and nothing is cut.
    platform::TFileHandle writer(path, platform::FileMode::ReadWrite);
    EXPECT_THROW(e.SaveToFile(path), EFOpenError);
  }
  TCustomRichEdit back;
  back.LoadFromFile(path);
  EXPECT_EQ(back.Text(), "old words");
  e.SaveToFile(path);
  back.LoadFromFile(path);
  EXPECT_EQ(back.Text(), "new words");
}

// Plain-text mode saves the system's text, UTF-8, and reads it back; a file
// that is no regular file (a pipe would block the reader) or is too big to
// be a text for the editor is refused with its name and why, before it is
// read, in the words of every whole-file reader.
TEST_F(RichEditTest, PlainTextFilesAreUtf8AndOnlyRegularFilesAreRead) {
  const std::string folder = richtest::PdfDir().path().toStdString() + "/B\xC3\xBCro";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/notiz.txt";
  TCustomRichEdit e;
  e.SetPlainText(true);
  e.SetText("Gr\xFC\xDF" "e\r\n\x80 5");
  e.SaveToFile(path);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes, "Gr\xC3\xBC\xC3\x9F" "e\r\n\xE2\x82\xAC 5");
  TCustomRichEdit back;
  back.LoadFromFile(path);
  EXPECT_EQ(back.Text(), "Gr\xFC\xDF" "e\r\n\x80 5");

  const std::string pipe = folder + "/pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);  // no writer ever comes
  const std::string big = folder + "/big.txt";
  std::ofstream(big, std::ios::binary) << "x";
  std::filesystem::resize_file(big, 64 * 1024 * 1024 + 1);  // sparse
  const std::string shown = richtest::PdfDir().path().toStdString() + "/B\xFCro";
  struct Row {
    std::string path, message;
  };
  const Row rows[] = {
      {pipe, "Datei " + shown + "/pipe kann nicht gelesen werden. Der Pfad bezeichnet eine Pipe, keine "
             "gew\xF6hnliche Datei."},
      {folder, "Datei " + shown + " kann nicht gelesen werden. Der Pfad bezeichnet einen Ordner, keine Datei."},
      {big, "Datei " + shown + "/big.txt kann nicht gelesen werden. Die Datei ist mit 67108865 Bytes gr\xF6\xDF" "er "
            "als die erlaubten 67108864 Bytes."},
      {folder + "/fehlt.txt", "Datei " + shown + "/fehlt.txt kann nicht ge\xF6" "ffnet werden. Das System kann die "
                              "angegebene Datei nicht finden."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    // In a child with a time limit: a reader that opened the pipe would wait
    // for a writer for ever.
    const std::optional<std::string> answer = testsupport::AnswerInChild(20, [&] {
      std::string outcome = "read";
      try {
        back.LoadFromFile(r.path);
      } catch (const EFOpenError& err) {
        outcome = err.Message();
      }
      // A refused file leaves the text as it was.
      return back.Text() == "Gr\xFC\xDF" "e\r\n\x80 5" ? outcome : outcome + " (text changed)";
    });
    ASSERT_TRUE(answer.has_value()) << "the load did not end";
    EXPECT_EQ(*answer, r.message);
  }
}

TEST_F(RichEditTest, ControlLinesAreCutAt4096Characters) {
  TdcDBRichEdit e;
  e.SetText(std::string(5000, 'x'));
  EXPECT_EQ(e.Lines().Strings(0).size(), 4096u);
  EXPECT_EQ(e.Text().size(), 5000u);
}

std::string Rtf(const std::string& body) { return "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24 " + body + "}"; }

TEST_F(RichEditTest, PrintsToPdfInOrderWithFacesAndPages) {
  TdcDBRichEdit e;
  std::string body = "First {\\b Bold} and {\\i Italic} words.\\par ";
  for (int i = 0; i < 120; ++i) body += "Line " + std::to_string(i) + " of the long text.\\par ";
  body += "The end.";
  e.LoadFromString(Rtf(body));
  const int pages = e.Print("Rich print");
  EXPECT_GE(pages, 3);
  const std::string pdf = e.LastPrintFile();
  ASSERT_FALSE(pdf.empty());
  if (const char* keep = std::getenv("RICHTEXT_KEEP_PDF")) std::filesystem::copy_file(pdf, keep, std::filesystem::copy_options::overwrite_existing);
  const std::string text = richtest::RunTool("pdftotext -layout '" + pdf + "' -");
  const size_t a = text.find("First Bold and Italic words.");
  const size_t b = text.find("Line 60 of the long text.");
  const size_t c = text.find("The end.");
  ASSERT_NE(a, std::string::npos) << text.substr(0, 400);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  const std::string fonts = richtest::RunTool("pdffonts '" + pdf + "'");
  EXPECT_NE(fonts.find("LiberationSerif-Bold"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("LiberationSerif-Italic"), std::string::npos) << fonts;
  const std::string info = richtest::RunTool("pdfinfo '" + pdf + "'");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info, m, std::regex(R"re(Pages:\s+(\d+))re"))) << info;
  EXPECT_EQ(std::stoi(m[1]), pages);
}

// A line taller than the print rectangle gets a page of its own and the rest
// is printed after it.
TEST_F(RichEditTest, TooTallLinePrintsAloneAndTheRestFollows) {
  TdcDBRichEdit e;
  e.PrintMargins() = {1.0, 1.0, 1.0, 9.5};  // about 1.2 inches of height on A4
  e.LoadFromString(Rtf("before\\par\\fs400 Huge\\par\\fs24 after"));
  const int pages = e.Print("tall");
  EXPECT_EQ(pages, 3);
  const std::string text = richtest::RunTool("pdftotext '" + e.LastPrintFile() + "' -");
  EXPECT_NE(text.find("before"), std::string::npos);
  EXPECT_NE(text.find("after"), std::string::npos) << text;
}

// Margins of 2.54 cm print 2.54 / 2.537 inches from the paper edge.
TEST_F(RichEditTest, CentimetreMarginsUseTheFactor2537) {
  TdcDBRichEdit e;
  e.SetMeasurementUnits(muCentimeters);
  e.PrintMargins() = {2.54, 2.54, 2.54, 2.54};
  e.LoadFromString(Rtf("Xmargin"));
  e.Print("margins");
  const std::string bbox = richtest::RunTool("pdftotext -bbox '" + e.LastPrintFile() + "' -");
  const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)")re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(bbox, m, word)) << bbox;
  const double xPt = std::stod(m[1]);
  // 1.0012 inches = 72.08 points from the left edge (the PDF printer has no offset).
  // 1441.7 twips, whole twips: 1442 = 72.1 points (2.54 would give 72.0).
  EXPECT_NEAR(xPt, 72.1, 0.04);
}

}  // namespace
