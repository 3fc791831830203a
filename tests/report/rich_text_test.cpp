// Rich text in a run: faces reach the PDF, a long text continues across
// pages with every paragraph printed once, and a first line taller than any
// page still moves on.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTextDocument>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "../platform/printing/pdf_tools.h"
#include "band_rep_fixture.h"
#include "report/br_rich_text.h"
#include "report_environment.h"

using reporttest::BandRepFixture;
using reporttest::EndsWithinFiveSeconds;
using reporttest::PageText;

namespace {

// Takes the first match in directory order, which is unspecified, so each test needs a report
// title that no other PDF's name begins with. With no match the result is empty, and the callers
// assert on that before using it.
std::string Pdf(const std::string& prefix) {
  for (const auto& e : std::filesystem::directory_iterator(reporttest::PdfDir()))
    if (e.path().filename().string().rfind(prefix, 0) == 0 && e.path().extension() == ".pdf") return e.path();
  return {};
}

// If pdffonts is not installed or prints nothing, the result is empty and the checks for a face
// fail.
std::string PdfFonts(const std::string& pdf) {
  QProcess p;
  p.start("pdffonts", {QString::fromStdString(pdf)});
  p.waitForFinished(30000);
  return p.readAllStandardOutput().toStdString();
}

class RichTextRun : public ::testing::Test, public BandRepFixture {
protected:
  // A single row makes the detail band print once, so what spreads over several pages comes from
  // the rich text and not from further records.
  RichTextRun() {
    report_->SetDataSet(Table("One", "Name:C:20::\r\n", {"X"}));
    band_ = Band("Detail", TBRBandType::rbDetail, 200);
  }
  TBRBand* band_;
};

TEST_F(RichTextRun, BoldAndItalicFacesReachThePdf) {
  auto* rich = Control<TBRRichText>(band_, "Rich", 0, 0, 1500, 200);
  rich->SetRichText(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 Plain {\\b Bold} and {\\i Italic}\\par}");
  report_->ReportTitle = "richfaces";
  report_->PrintReport();
  const std::string pdf = Pdf("richfaces");
  ASSERT_FALSE(pdf.empty());
  const std::string fonts = PdfFonts(pdf);
  EXPECT_NE(fonts.find("Bold"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("Italic"), std::string::npos) << fonts;
  // The sentence is made of differently styled runs, and must still read as one line with its
  // spaces kept.
  const QString text = pdftools::PdfText(pdf);
  EXPECT_TRUE(text.contains("Plain Bold and Italic")) << text.toStdString();
}

TEST_F(RichTextRun, LongTextContinuesAcrossPagesWithoutRepeats) {
  // Custom has to come first: with a named paper the length follows the paper.
  report_->Page.SetPaperSize(TBRPaperSize::Custom);
  report_->Page.SetLength(1000);  // 80 mm printable
  auto* rich = Control<TBRRichText>(band_, "Rich", 0, 0, 1500, 200);
  // The control is 20 mm high, far too little for 60 paragraphs, so the text has to stretch it and
  // run on to further pages.
  rich->AutoStretch = true;
  std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs20 ";
  for (int i = 1; i <= 60; ++i) rtf += "Para" + std::to_string(i) + (i % 2 ? " {\\b strong}" : "") + "\\par ";
  rtf += "}";
  rich->SetRichText(rtf);
  report_->ReportTitle = "richlong";
  // A continuation that did not move past the printed text would go on without end, hence the time
  // limit around the run.
  EndsWithinFiveSeconds(*report_, [&] { report_->PrintReport(); });
  const std::string pdf = Pdf("richlong");
  ASSERT_FALSE(pdf.empty());
  const auto info = pdftools::PdfInfo(pdf);
  EXPECT_GE(info.pages, 2);
  std::map<std::string, int> seen;
  // Whole words are counted, so Para1 is not found again inside Para10.
  for (const auto& w : pdftools::PdfWords(pdf)) ++seen[w.text.toStdString()];
  for (int i = 1; i <= 60; ++i) EXPECT_EQ(seen["Para" + std::to_string(i)], 1) << i;
  // Only odd paragraphs carry the word, 30 of the 60.
  EXPECT_EQ(seen["strong"], 30);
}

TEST_F(RichTextRun, FirstLineTallerThanThePageStillMovesOn) {
  report_->Page.SetPaperSize(TBRPaperSize::Custom);
  report_->Page.SetLength(260);  // 6 mm printable: a 72 pt line never fits
  // The band, at 4 mm, fits the 6 mm page, so the text's line is the only thing too tall.
  band_->SetBandHeight(40);
  auto* rich = Control<TBRRichText>(band_, "Rich", 0, 0, 1500, 40);
  rich->AutoStretch = true;
  // RTF gives font sizes in half points, so fs144 is 72 pt, about 25 mm.
  rich->SetRichText("{\\rtf1\\ansi\\fs144 Huge\\par Again\\par}");
  report_->ReportTitle = "richhuge";
  EndsWithinFiveSeconds(*report_, [&] { report_->PrintReport(); });
  const std::string pdf = Pdf("richhuge");
  ASSERT_FALSE(pdf.empty());
  // An upper bound is enough: two lines that never fit may take a few pages, but not a page after
  // page without progress.
  EXPECT_LE(pdftools::PdfInfo(pdf).pages, 4);
}

TEST_F(RichTextRun, ParentRichEditPrintsTheEditsTextAsItIsAtTheRun) {
  // Held by a unique_ptr so that the test can destroy the edit while the control still refers to
  // it.
  auto edit = std::make_unique<QTextDocument>();
  edit->setPlainText("Designed text");
  auto* rich = Control<TBRRichText>(band_, "Rich", 0, 0, 1500, 200);
  rich->SetParentRichEdit(edit.get());
  EXPECT_EQ(rich->Document().toPlainText().toStdString(), "Designed text");

  // Typed into the form's edit after the report was designed.
  edit->setPlainText("Typed later");
  // PrepareReport leaves its pages in the sink, so the text can be read there without a PDF.
  report_->PrepareReport();
  ASSERT_NE(report_->PageSink(), nullptr);
  std::string text = PageText(*report_->PageSink(), 1);
  EXPECT_NE(text.find("Typed later"), std::string::npos) << text;
  EXPECT_EQ(text.find("Designed"), std::string::npos) << text;

  // Writing the lines writes the parent too.
  rich->SetLines("{\\rtf1\\ansi Written {\\b by} lines\\par}");
  // Only the beginning is compared, as the closing \par may leave an empty paragraph behind the
  // text.
  EXPECT_TRUE(edit->toPlainText().startsWith("Written by lines")) << edit->toPlainText().toStdString();
  EXPECT_NE(rich->Lines().find("Written"), std::string::npos);

  // A destroyed edit reads as none; the text taken last still prints.
  edit.reset();
  EXPECT_EQ(rich->ParentRichEdit(), nullptr);
  // This run has no edit to read from, so it must print what SetLines stored.
  report_->PrepareReport();
  ASSERT_NE(report_->PageSink(), nullptr);
  text = PageText(*report_->PageSink(), 1);
  EXPECT_NE(text.find("Written by lines"), std::string::npos) << text;
}

}  // namespace
