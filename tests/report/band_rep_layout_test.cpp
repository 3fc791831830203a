// Where a run puts things: text runs of stored pages and the words of the
// PDFs the virtual printer writes (600 dpi), against the page geometry.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <filesystem>
#include <iomanip>
#include <map>

#include "../platform/printing/pdf_tools.h"
#include "band_rep_fixture.h"
#include "platform/files.h"
#include "platform/printing/canvas.h"
#include "report/br_graphic_controls.h"
#include "report_environment.h"

using reporttest::BandRepFixture;

namespace {

constexpr double kPx = 0.37795;  // 96-dpi pixels per 0.1 mm

// The font's ascent in pixels at a resolution.
int Ascent(const TFont& font, int dpi) {
  QImage image(1, 1, QImage::Format_ARGB32);
  image.setDotsPerMeterX(static_cast<int>(dpi / 0.0254 + 0.5));
  image.setDotsPerMeterY(static_cast<int>(dpi / 0.0254 + 0.5));
  QPainter p(&image);
  printing::TCanvas c(p, dpi, dpi);
  c.Font().Assign(&font);
  return c.Ascent();
}

// The font's ascent on a stored page (drawn at its drawing resolution), in
// 96-dpi pixels.
double StoredAscent(const TFont& font) {
  return Ascent(font, printing::TPageImage::kDrawingDpi) * 96.0 / printing::TPageImage::kDrawingDpi;
}

// Where a position lies on a stored page, which keeps fractions of its pixels.
double Dev(double v) { return v * kPx; }
// The pixel that holds it.
int Pixel(double v) { return static_cast<int>(v * kPx); }

// Text runs of page n by text (the first of each text) and all of them.
std::multimap<std::string, QPointF> Runs(TBRPrinter& sink, int page) {
  std::multimap<std::string, QPointF> runs;
  auto image = sink.GetPage(page);
  if (!image) return runs;
  for (const auto& r : image->TextRuns()) runs.emplace(r.Text, r.Position);
  return runs;
}

std::string NewestPdf() {
  std::string newest;
  std::filesystem::file_time_type t{};
  for (const auto& e : std::filesystem::directory_iterator(reporttest::PdfDir()))
    if (e.path().extension() == ".pdf" && (newest.empty() || e.last_write_time() > t)) {
      newest = e.path().string();
      t = e.last_write_time();
    }
  return newest;
}

class Layout : public ::testing::Test, public BandRepFixture {
protected:
  // Header 10 mm, title 15 mm, detail 5 mm, footer 10 mm; names as details.
  void Build(int records, int columns = 1) {
    std::vector<std::string> rows;
    for (int i = 1; i <= records; ++i) rows.push_back("N" + std::to_string(i));
    report_->SetDataSet(Table("People", "Name:C:20::\r\n", rows));
    report_->Page.SetColumns(columns);
    report_->Page.ColumnSpace = 50;
    const double printable = report_->Page.Width() - 200;
    const double column = (printable - 50 * (columns - 1)) / columns;
    Label(Band("PH", TBRBandType::rbPageHeader, 100), "LH", "HEADER");
    Label(Band("Title", TBRBandType::rbTitle, 150), "LT", "TITLE");
    detail_ = Band("Detail", TBRBandType::rbDetail, 50);
    detail_->SetBandWidth(column);
    auto* text = Control<TBRDBText>(detail_, "DName", 0, 0, 200, 40);
    text->SetDataSet(report_->DataSet());
    text->SetDataField("Name");
    Label(Band("PF", TBRBandType::rbPageFooter, 100), "LF", "FOOTER");
  }
  TBRBand* detail_ = nullptr;
};

TEST_F(Layout, StoredPageHeaderDetailPitchAndFooter) {
  Build(80);
  report_->PrepareReport();
  TBRPrinter& sink = *report_->PageSink();
  // 297 - 20 mm margins - 10 header - 10 footer: 257 mm; page 1 holds the
  // 15 mm title and 48 details, page 2 the rest.
  ASSERT_EQ(sink.PageCount(), 2);
  const double ascent = StoredAscent(*report_->Font());
  auto runs = Runs(sink, 1);
  ASSERT_EQ(runs.count("HEADER"), 1u);
  EXPECT_NEAR(runs.find("HEADER")->second.y(), Dev(100) + ascent, 0.5);
  EXPECT_NEAR(runs.find("HEADER")->second.x(), Dev(100), 0.5);
  EXPECT_NEAR(runs.find("TITLE")->second.y(), Dev(200) + ascent, 0.5);
  // Details follow the title at the band's pitch.
  for (int i = 1; i <= 48; ++i) {
    auto it = runs.find("N" + std::to_string(i));
    ASSERT_NE(it, runs.end()) << i;
    EXPECT_NEAR(it->second.y(), Dev(350 + 50.0 * (i - 1)) + ascent, 0.5) << i;
  }
  EXPECT_EQ(runs.count("N49"), 0u);
  EXPECT_NEAR(runs.find("FOOTER")->second.y(), Dev(2970 - 100 - 100) + ascent, 0.5);
  auto page2 = Runs(sink, 2);
  EXPECT_NEAR(page2.find("N49")->second.y(), Dev(200) + ascent, 0.5);  // below the header, no title
  EXPECT_EQ(page2.count("TITLE"), 0u);
}

TEST_F(Layout, ThreeColumnsStartBelowTheTitleOnPageOne) {
  Build(60, 3);
  report_->PrepareReport();
  TBRPrinter& sink = *report_->PageSink();
  const double ascent = StoredAscent(*report_->Font());
  auto runs = Runs(sink, 1);
  const double column = (2100 - 200 - 100) / 3.0;
  // 257 - 15 mm title: 48 rows of 5 mm in each column.
  for (int c = 0; c < 3; ++c) {
    const int first = c * 48 + 1;
    if (first > 60) break;
    auto it = runs.find("N" + std::to_string(first));
    ASSERT_NE(it, runs.end()) << c;
    EXPECT_NEAR(it->second.x(), Dev(100 + c * (BRRound(column) + 50)), 0.5) << c;
    EXPECT_NEAR(it->second.y(), Dev(350) + ascent, 0.5) << c;
  }
  EXPECT_EQ(sink.PageCount(), 1);
}

TEST_F(Layout, AlignToBottomEndsAtThePrintableBottom) {
  struct Case {
    TBRPaperSize paper;
    TBROrientation orientation;
    double length;  // oriented page length
  };
  for (const Case& c : {Case{TBRPaperSize::A4, TBROrientation::poLandscape, 2100},
                        Case{TBRPaperSize::A4, TBROrientation::poPortrait, 2970},
                        Case{TBRPaperSize::Custom, TBROrientation::poLandscape, 1500}}) {
    BandRepFixture f;
    f.report_->Page.SetPaperSize(c.paper);
    f.report_->Page.SetOrientation(c.orientation);
    if (c.paper == TBRPaperSize::Custom) {
      f.report_->Page.SetWidth(2500);
      f.report_->Page.SetLength(1500);
    }
    f.report_->SetDataSet(f.Table("People", "Name:C:20::\r\n", {"A"}));
    f.Band("Detail", TBRBandType::rbDetail, 50);
    auto* summary = f.Band("Summary", TBRBandType::rbSummary, 100);
    summary->AlignToBottom = true;
    f.Label(summary, "S", "SUMMARY");
    f.report_->PrepareReport();
    auto runs = Runs(*f.report_->PageSink(), 1);
    ASSERT_EQ(runs.count("SUMMARY"), 1u) << c.length;
    EXPECT_NEAR(runs.find("SUMMARY")->second.y(), Dev(c.length - 100 - 100) + StoredAscent(*f.report_->Font()), 0.5)
        << c.length;
  }
}

TEST_F(Layout, PrintReportPdfPositionsAt600Dpi) {
  Build(80);
  bool printed = false;
  report_->OnAfterPrint = [&](TObject*) { printed = true; };
  report_->ReportTitle = "layout";
  report_->PrintReport();
  EXPECT_TRUE(printed);
  EXPECT_EQ(report_->PageSink(), nullptr);
  const std::string pdf = NewestPdf();
  ASSERT_FALSE(pdf.empty());
  if (const char* keep = std::getenv("TELVANTO_KEEP_REPORT_PDF")) std::filesystem::copy_file(pdf, keep);
  const auto info = pdftools::PdfInfo(pdf);
  EXPECT_EQ(info.pages, 2);
  EXPECT_NEAR(info.height, 841.89, 0.1);
  const auto words = pdftools::PdfWords(pdf);
  auto find = [&](const char* text, int page) -> const pdftools::Word* {
    for (const auto& w : words)
      if (w.text == text && w.page == page) return &w;
    return nullptr;
  };
  // The words' boxes start at the text cell's top: compare in points.
  const double mm = 72.0 / 25.4;
  const auto* header = find("HEADER", 1);
  const auto* footer = find("FOOTER", 1);
  const auto* n1 = find("N1", 1);
  const auto* n2 = find("N2", 1);
  ASSERT_TRUE(header && footer && n1 && n2);
  EXPECT_NEAR(header->xMin, 10 * mm, 0.5);
  // Line tops all measured the same way: differences are exact.
  EXPECT_NEAR(n2->yMin - n1->yMin, 5 * mm, 0.2);
  EXPECT_NEAR(n1->yMin - header->yMin, 25 * mm, 0.2);
  EXPECT_NEAR(footer->yMin - header->yMin, (297 - 10 - 10 - 10) * mm, 0.2);
  EXPECT_NEAR(header->yMin, 10 * mm, 1.5);
  ASSERT_TRUE(find("N49", 2));
  EXPECT_NEAR(find("N49", 2)->yMin - find("HEADER", 2)->yMin, 10 * mm, 0.2);
}

TEST_F(Layout, StoredPagesPrintToTheSamePdfPositions) {
  Build(10);
  report_->ReportTitle = "stored";
  report_->PrepareReport();
  TBRPrinter& sink = *report_->PageSink();
  sink.Title = "stored";
  sink.Print();
  const std::string pdf = NewestPdf();
  ASSERT_NE(pdf.find("stored"), std::string::npos);
  const auto words = pdftools::PdfWords(pdf);
  double header = -1, n1 = -1, n2 = -1;
  for (const auto& w : words) {
    if (w.text == "HEADER") header = w.yMin;
    if (w.text == "N1") n1 = w.yMin;
    if (w.text == "N2") n2 = w.yMin;
  }
  const double mm = 72.0 / 25.4;
  ASSERT_GT(header, 0);
  EXPECT_NEAR(n2 - n1, 5 * mm, 0.4);
  EXPECT_NEAR(n1 - header, 25 * mm, 0.4);
}

// Stored measures reach device rounding unchecked: no number and values
// beyond the device range give a defined result instead of undefined
// behaviour; ordinary values round half to even.
TEST(BRFrame, RoundingIsDefinedForEveryStoredValue) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    std::int32_t out;
  } cases[] = {{2.5, 2},          {3.5, 4},          {-2.5, -2},          {0.49, 0},
               {1e300, INT32_MAX}, {-1e300, INT32_MIN}, {inf, INT32_MAX},    {-inf, INT32_MIN},
               {std::nan(""), 0},  {2147483646.6, INT32_MAX}, {-2147483648.4, INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(BRRound(c.in), c.out) << c.in;
}

// The inline rounding answers like the checked one (nearbyint) for values
// around every tie, near zero and near both ends of the integer range.
TEST(BRFrame, InlineRoundingMatchesTheCheckedRounding) {
  std::vector<double> values{0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 0.49999999999999994, -0.49999999999999994,
                             2147483647.0, 2147483647.4, 2147483647.5, 2147483646.5, -2147483648.0,
                             -2147483648.4, -2147483648.5, -2147483647.5, 1e-300, -1e-300, 4503599627370495.5};
  for (double base : {0.0, 1.0, 7.0, 100.0, 4096.0, 65535.0, 1e6, 123456789.0, 2147483000.0})
    for (double frac : {0.0, 0.25, 0.5, 0.75, 0.4999999, 0.5000001})
      for (double sign : {1.0, -1.0}) values.push_back(sign * (base + frac));
  for (double v = -3.0; v <= 3.0; v += 0.0625) values.push_back(v * 37.795);
  for (double v : values) {
    const std::int32_t expected = BRRoundChecked(v);
    EXPECT_EQ(BRRound(v), expected) << std::setprecision(17) << v;
    if (v > -2147483648.5 && v < 2147483647.5) EXPECT_EQ(expected, static_cast<std::int32_t>(std::nearbyint(v))) << v;
  }
}

TEST(BRFrame, SidesAreEightDevicePixelsAt600Dpi) {
  struct Case {
    int width;
    int expected;
  };
  for (const Case c : {Case{1, 8}, Case{-1, 1}, Case{2, 17}, Case{0, 0}}) {
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    printing::TCanvas canvas(p, 600, 600);
    TBRFrame frame;
    frame.SetDrawTop(true);
    frame.SetWidth(c.width);
    const double f = 600 / 254.0;
    frame.PaintFrame(canvas, 10, 10, 390, 390, f, f);
    p.end();
    int rows = 0;
    for (int y = 0; y < 400; ++y)
      if (image.pixel(200, y) == qRgb(0, 0, 0)) ++rows;
    EXPECT_EQ(rows, c.expected) << c.width;
    // Only the top side.
    EXPECT_EQ(image.pixel(10, 200), qRgb(255, 255, 255));
  }
}

TEST_F(Layout, BandFrameEnclosesTheBand) {
  report_->SetDataSet(Table("People", "Name:C:20::\r\n", {"A"}));
  auto* detail = Band("Detail", TBRBandType::rbDetail, 100);
  detail->Frame()->SetDrawLeft(true);
  detail->Frame()->SetWidth(-1);
  report_->PrepareReport();
  auto page = report_->PageSink()->GetPage(1);
  const QImage image = page->Render(96);
  const int x = Pixel(100), y0 = Pixel(100), y1 = Pixel(200);
  EXPECT_EQ(image.pixel(x, (y0 + y1) / 2), qRgb(0, 0, 0));
  EXPECT_NE(image.pixel(x + 1, (y0 + y1) / 2), qRgb(0, 0, 0));
  EXPECT_NE(image.pixel(x, y1 + 3), qRgb(0, 0, 0));
}

}  // namespace
