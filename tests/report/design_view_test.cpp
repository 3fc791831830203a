// The engine's design view: pixel bounds at the design zoom, the band list
// and its layout, and what the report, bands and printables paint (96 dpi,
// into images). A run reads the measures only: a zoomed report prints the
// same pages.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <limits>
#include <map>

#include "band_rep_fixture.h"
#include "platform/printing/canvas.h"
#include "report/br_design_view.h"
#include "report/br_graphic_controls.h"

using reporttest::BandRepFixture;

namespace {

template <class C>
QImage Painted(C& control) {
  QImage image(std::max(1, control.Width()), std::max(1, control.Height()), QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(3780);
  QPainter painter(&image);
  printing::TCanvas canvas(painter, 96, 96);
  control.Paint(canvas);
  return image;
}

QColor Rgb(TColor c) { return printing::ToQColor(c); }

// Pixels mostly blue (text is drawn smoothed).
int CountBluish(const QImage& image, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.blue() > 150 && c.red() < 120 && c.green() < 120) ++n;
    }
  return n;
}

int CountColour(const QImage& image, const QRect& area, const QColor& colour) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixelColor(x, y) == colour) ++n;
  return n;
}

class DesignView : public ::testing::Test, public BandRepFixture {};

TEST(DesignStyle, TheTableByColourDepth) {
  const TBRDesignStyle rich = BRDesignStyleForColors(1 << 24), unknown = BRDesignStyleForColors(-1);
  const TBRDesignStyle poor = BRDesignStyleForColors(256);
  for (const TBRDesignStyle& s : {rich, unknown}) {
    EXPECT_EQ(s.RulerMinorStyle, TPenStyle::psSolid);
    EXPECT_EQ(s.RulerMinorColor, 0xF9F9F9);
    EXPECT_EQ(s.RulerMajorColor, 0xF0F0F0);
    EXPECT_EQ(s.RulerFontColor, 0x707070);
    EXPECT_EQ(s.MarginStyle, TPenStyle::psDot);
    EXPECT_EQ(s.MarginColor, 0xFF8080);
    EXPECT_EQ(s.OutlineStyle, TPenStyle::psDot);
    EXPECT_EQ(s.OutlineColor, 0x606060);
  }
  EXPECT_EQ(poor.RulerMinorStyle, TPenStyle::psDot);
  EXPECT_EQ(poor.RulerMinorColor, 0xC0C0C0);
  EXPECT_EQ(poor.RulerFontColor, 0xC0C0C0);
  EXPECT_EQ(poor.MarginStyle, TPenStyle::psDash);
  EXPECT_EQ(poor.MarginColor, 0x808080);
  EXPECT_EQ(poor.OutlineStyle, TPenStyle::psSolid);
  EXPECT_EQ(poor.OutlineColor, 0x808080);
  EXPECT_EQ(rich.RulerFontName, "Small Fonts");
  EXPECT_EQ(rich.RulerFontSize, 6);
}

TEST_F(DesignView, PixelBoundsFollowTheZoomAndTheMeasuresStay) {
  TBRBand* detail = Band("Detail", TBRBandType::rbDetail, 200);
  auto* label = Control<TBRLabel>(detail, "L", 100, 50, 400, 60);
  for (int zoom : {100, 50, 200, 300}) {
    report_->WriteZoom(zoom);
    const double f = 0.37795 * zoom / 100;
    EXPECT_EQ(report_->Zoom(), zoom);
    EXPECT_EQ(label->DesignZoom(), zoom);
    EXPECT_EQ(label->Left(), BRRound(100 * f)) << zoom;
    EXPECT_EQ(label->Width(), BRRound(400 * f)) << zoom;
    EXPECT_EQ(detail->Height(), BRRound(200 * f)) << zoom;
    EXPECT_EQ(report_->Width(), BRRound(report_->Page.Width() * f)) << zoom;
    EXPECT_EQ(report_->Height(), BRRound(report_->Page.Length() * f)) << zoom;
    EXPECT_EQ(label->Size().Width, 400);
    EXPECT_EQ(detail->BandSize().Height, 200);
    EXPECT_EQ(label->LayoutWidth(), BRRound(400 * 0.37795));
  }
  // Out of range: ignored.
  report_->WriteZoom(0);
  report_->WriteZoom(301);
  EXPECT_EQ(report_->Zoom(), 300);
  // Pixels set by a designer at zoom 200 are half as many tenths.
  report_->WriteZoom(200);
  label->SetBounds(label->Left(), label->Top(), BRRound(200 * 0.37795 * 2), label->Height());
  EXPECT_NEAR(label->Size().Width, 200, 1);
  EXPECT_EQ(label->Size().Left, 100);  // unchanged pixels keep the exact measure
  detail->SetBounds(detail->Left(), detail->Top(), detail->Width(), BRRound(100 * 0.37795 * 2));
  EXPECT_NEAR(detail->BandSize().Height, 100, 1);
  // A band added to a zoomed report takes its zoom.
  TBRBand* footer = Band("Footer", TBRBandType::rbPageFooter, 100);
  EXPECT_EQ(footer->Zoom(), 200);
  EXPECT_EQ(footer->Height(), BRRound(100 * 0.37795 * 2));
}

TEST_F(DesignView, BandListOrderAndLayout) {
  report_->Page.SetColumns(2);
  report_->Page.ColumnSpace = 100;
  report_->Page.Changed();
  // Added in a jumbled order.
  TBRBand* footer = Band("PF", TBRBandType::rbPageFooter, 100);
  TBRBand* detail = Band("Detail", TBRBandType::rbDetail, 50);
  TBRBand* summary = Band("Summary", TBRBandType::rbSummary, 80);
  TBRBand* title = Band("Title", TBRBandType::rbTitle, 150);
  TBRBand* header = Band("PH", TBRBandType::rbPageHeader, 120);
  auto* child = Add<TBRChildBand>("DetailChild", 30);
  child->SetParentBand(detail);
  auto* group = Add<TBRGroup>("Group", 40);
  group->SetMaster(report_);
  std::vector<std::string> names;
  for (TBRCustomBand* b : report_->BandList()) names.push_back(b->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"PH", "Title", "Group", "Detail", "DetailChild", "Summary", "PF"}));

  // Stacked from the top margin at the left margin.
  const double f = 0.37795;
  int top = BRRound(report_->Page.TopMargin * f);
  for (TBRCustomBand* b : report_->BandList()) {
    EXPECT_EQ(b->Top(), top) << b->Name();
    EXPECT_EQ(b->Left(), BRRound(report_->Page.LeftMargin * f)) << b->Name();
    top += b->Height();
  }
  // Page-wide bands and column-wide bands; the child takes its parent's rule.
  const double printable = report_->Page.Width() - report_->Page.LeftMargin - report_->Page.RightMargin;
  const double column = std::trunc((printable - 100) / 2);
  for (TBRCustomBand* b : {static_cast<TBRCustomBand*>(title), static_cast<TBRCustomBand*>(header),
                           static_cast<TBRCustomBand*>(footer), static_cast<TBRCustomBand*>(summary)})
    EXPECT_EQ(b->BandSize().Width, printable) << b->Name();
  for (TBRCustomBand* b : {static_cast<TBRCustomBand*>(detail), static_cast<TBRCustomBand*>(child),
                           static_cast<TBRCustomBand*>(group)})
    EXPECT_EQ(b->BandSize().Width, column) << b->Name();

  // Hidden bands go below the page; the rotation moves the first band last.
  report_->SetBandsHidden(true);
  EXPECT_EQ(header->Top(), BRRound(report_->Page.Length() * f));
  report_->SetBandsHidden(false);
  EXPECT_EQ(header->Top(), BRRound(report_->Page.TopMargin * f));
  report_->SetBandRotation(1);
  EXPECT_EQ(report_->BandList().front(), title);
  EXPECT_EQ(report_->BandList().back(), header);
  report_->SetBandRotation(0);

  // A band freed leaves the list; a changed type reorders it.
  summary->Free();
  EXPECT_EQ(std::count(report_->BandList().begin(), report_->BandList().end(), summary), 0);
  title->SetBandType(TBRBandType::rbColumnHeader);
  EXPECT_EQ(report_->BandList()[1], title);
  EXPECT_EQ(title->BandSize().Width, column);
  // A margin change relayouts.
  report_->Page.TopMargin = 300;
  report_->Page.Changed();
  EXPECT_EQ(header->Top(), BRRound(300 * f));
}

TEST_F(DesignView, BandsBelowABandOfTheLargestHeightStayAtTheEndOfTheRange) {
  // A stored height far beyond what the pixel range holds.
  TBRBand* title = Band("Title", TBRBandType::rbTitle, 1e12);
  TBRBand* detail = Band("Detail", TBRBandType::rbDetail, 50);
  TBRBand* footer = Band("PF", TBRBandType::rbPageFooter, 100);
  EXPECT_EQ(title->Height(), std::numeric_limits<int>::max());
  EXPECT_EQ(detail->Top(), std::numeric_limits<int>::max());
  EXPECT_EQ(footer->Top(), std::numeric_limits<int>::max());
}

TEST_F(DesignView, ExpandedHeightIsTheSameAtEveryZoom) {
  TtxtDataset* table = Table("T", "Text:C:0::\r\n", {"one two three four five six seven eight nine ten"});
  TBRBand* detail = Band("Detail", TBRBandType::rbDetail, 100);
  auto* text = Control<TBRDBText>(detail, "Text", 0, 20, 200, 50);
  text->SetAutoSize(false);
  text->SetDataSet(table);
  text->SetDataField("Text");
  text->BeginPrinting();
  std::vector<double> heights;
  for (int zoom : {100, 50, 200}) {
    report_->WriteZoom(zoom);
    heights.push_back(detail->ExpandedHeight());
  }
  text->EndPrinting();
  EXPECT_GT(heights[0], 100);  // the text needs more lines than the band has
  EXPECT_EQ(heights[1], heights[0]);
  EXPECT_EQ(heights[2], heights[0]);
}

TEST_F(DesignView, AZoomedReportPrintsTheSamePages) {
  reporttest::BuildCustomerReport(*this, 60, 300);
  TBRCustomBand* detail = report_->FindBand(TBRBandType::rbDetail);
  auto* memo = Control<TBRMemo>(detail, "Memo", 1000, 0, 300, 40);
  memo->SetAutoSize(false);
  memo->AutoStretch = true;
  memo->Lines().SetText("A long memo that wraps over several lines of the band");
  auto runs = [&](int zoom) {
    report_->WriteZoom(zoom);
    report_->PrepareReport();
    std::vector<std::string> pages;
    for (int p = 1; p <= report_->PageSink()->PageCount(); ++p) {
      std::string page;
      for (const auto& r : report_->PageSink()->GetPage(p)->TextRuns())
        page += r.Text + "@" + std::to_string(r.Position.x()) + "," + std::to_string(r.Position.y()) + ";";
      pages.push_back(page);
    }
    return pages;
  };
  const auto atFull = runs(100);
  ASSERT_GT(atFull.size(), 1u);
  EXPECT_EQ(runs(50), atFull);
  EXPECT_EQ(runs(200), atFull);
}

TEST_F(DesignView, BandPaintsOutlineRulerAndCaption) {
  TBRBand* detail = Band("Detail", TBRBandType::rbDetail, 300);
  report_->WriteZoom(100);
  QImage image = Painted(*detail);
  const int w = detail->Width(), h = detail->Height();
  // The dotted outline: outline-coloured and white pixels along the top edge.
  const int outline = CountColour(image, QRect(0, 0, w, 1), Rgb(0x606060));
  EXPECT_GT(outline, w / 4);
  EXPECT_LT(outline, w);
  EXPECT_GT(CountColour(image, QRect(0, 0, 1, h), Rgb(0x606060)), h / 4);
  // MM ruler: a line every 5 mm, every second one major.
  const double step = 96 / 5.08;
  const int minorX = static_cast<int>(3 * step), majorX = static_cast<int>(4 * step);
  EXPECT_EQ(image.pixelColor(minorX, 10), Rgb(0xF9F9F9));
  EXPECT_EQ(image.pixelColor(majorX, 10), Rgb(0xF0F0F0));
  EXPECT_EQ(image.pixelColor(majorX + 3, 10), Rgb(clWhite));
  // Horizontal lines too.
  EXPECT_EQ(image.pixelColor(w / 2 + 1, static_cast<int>(2 * step)), Rgb(0xF0F0F0));
  // The caption "Detail" in the ruler font's grey at the lower left, no labels on a band.
  int ink = 0;
  for (int y = h - 25; y < h - 2; ++y)
    for (int x = 2; x < 60; ++x)
      if (qGray(image.pixel(x, y)) < 200) ++ink;
  EXPECT_GT(ink, 5);
  // At zoom 50 the minor lines are gone.
  report_->WriteZoom(50);
  image = Painted(*detail);
  const double half = 96 / 5.08 / 2;
  EXPECT_EQ(image.pixelColor(static_cast<int>(2 * half), 5), Rgb(0xF0F0F0));
  EXPECT_EQ(image.pixelColor(static_cast<int>(3 * half), 5), Rgb(clWhite));
  // Without the page ruler no lines.
  report_->Page.Ruler = false;
  image = Painted(*detail);
  EXPECT_EQ(image.pixelColor(static_cast<int>(2 * half), 5), Rgb(clWhite));
  // A disabled band is silver.
  detail->SetEnabled(false);
  image = Painted(*detail);
  EXPECT_EQ(image.pixelColor(detail->Width() / 2, detail->Height() / 2), Rgb(clSilver));
}

TEST_F(DesignView, ReportPaintsMarginsFrameColumnGuidesAndLabelledRuler) {
  report_->Page.SetColumns(2);
  report_->Page.ColumnSpace = 200;
  report_->Page.Changed();
  report_->Frame()->SetDrawLeft(true);
  report_->Frame()->SetColor(clRed);
  QImage image = Painted(*report_);
  const double f = 0.37795;
  const int left = BRRound(report_->Page.LeftMargin * f), top = BRRound(report_->Page.TopMargin * f);
  const int bottom = BRRound((report_->Page.Length() - report_->Page.BottomMargin) * f);
  // The page frame's left side, in red, along the margin.
  EXPECT_EQ(image.pixelColor(left, (top + bottom) / 2), Rgb(clRed));
  // The dotted margin rectangle: its top edge holds margin-coloured pixels.
  EXPECT_GT(CountColour(image, QRect(left, top, 200, 1), Rgb(0xFF8080)), 20);
  // Column guides above the top margin at both edges of the gap.
  const double w = (report_->Page.Width() - 200 - 200) / 2;
  const int g1 = BRRound((100 + w) * f), g2 = BRRound((100 + 200 + w) * f);
  EXPECT_GT(CountColour(image, QRect(g1, 0, 1, top), Rgb(0xFF8080)), top / 4);
  EXPECT_GT(CountColour(image, QRect(g2, 0, 1, top), Rgb(0xFF8080)), top / 4);
  EXPECT_EQ(CountColour(image, QRect((g1 + g2) / 2, 0, 1, top), Rgb(0xFF8080)), 0);
  // The report's ruler carries centimetre labels: grey text right of the 1 cm line.
  const int cm = static_cast<int>(2 * 96 / 5.08);
  int ink = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = cm + 2; x < cm + 10; ++x)
      if (image.pixelColor(x, y) != Rgb(clWhite) && image.pixelColor(x, y) != Rgb(0xF9F9F9) &&
          image.pixelColor(x, y) != Rgb(0xF0F0F0))
        ++ink;
  EXPECT_GT(ink, 0);
}

TEST_F(DesignView, PrintablesPaintCornerMarksFrameAndText) {
  TBRBand* detail = Band("Detail", TBRBandType::rbDetail, 300);
  auto* label = Label(detail, "Label", "WWWW");
  label->SetAutoSize(false);
  label->SetSize(0, 0, 400, 100);
  label->Font()->SetColor(clBlue);
  label->Frame()->SetDrawBottom(true);
  QImage image = Painted(*label);
  // Black corner marks, the blue text, the frame's bottom side in black.
  EXPECT_EQ(image.pixelColor(0, 0), Rgb(clBlack));
  EXPECT_EQ(image.pixelColor(label->Width() - 1, 1), Rgb(clBlack));
  EXPECT_GT(CountBluish(image, QRect(0, 0, label->Width(), label->Height() / 2)), 20);
  EXPECT_EQ(image.pixelColor(label->Width() / 2, label->Height() - 2), Rgb(clBlack));
  // Right-aligned text ends at the right edge; zoom scales the font.
  auto inkRight = [](const QImage& img) {
    int right = -1;
    for (int y = 0; y < img.height() / 2; ++y)
      for (int x = 0; x < img.width(); ++x)
        if (CountBluish(img, QRect(x, y, 1, 1))) right = std::max(right, x);
    return right;
  };
  label->WriteAlignment(TAlignment::taRightJustify);
  image = Painted(*label);
  EXPECT_GT(inkRight(image), label->Width() - 8);
  report_->WriteZoom(200);
  QImage zoomed = Painted(*label);
  EXPECT_GT(CountBluish(zoomed, zoomed.rect()), 2 * CountBluish(image, image.rect()));

  // A shape draws its figure in its pen.
  report_->WriteZoom(100);
  auto* shape = Control<TBRShape>(detail, "Shape", 0, 0, 200, 200);
  shape->SetShape(TBRShapeType::brsHorLine);
  shape->Pen().SetColor(clRed);
  image = Painted(*shape);
  EXPECT_EQ(image.pixelColor(shape->Width() / 2, shape->Height() / 2), Rgb(clRed));
  EXPECT_EQ(image.pixelColor(shape->Width() / 2, 2), Rgb(clWhite));
  // A data-field picture names its field, or itself without one.
  auto* picture = Control<TBRDBImage>(detail, "Pic", 0, 0, 400, 200);
  picture->SetColor(clYellow);
  EXPECT_EQ(picture->DesignText(), "(Pic)");
  image = Painted(*picture);
  EXPECT_EQ(image.pixelColor(4, picture->Height() / 2), Rgb(clYellow));
}

}  // namespace
