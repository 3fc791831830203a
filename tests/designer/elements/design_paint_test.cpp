// The design surface's picture of a designed report (offscreen, 96 dpi):
// band names and script marks, the report's mark, band captions beside
// controls, design backgrounds at zoom, element frames, and rotated elements.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <string>
#include <vector>

#include "designer/elements/design_paint.h"
#include "platform/printing/canvas.h"
#include "tests/designer/support/caption_switch_band.h"
#include "tests/designer/support/design_report_fixture.h"

using designertest::DesignFixture;
using designertest::TCaptionSwitchBand;

namespace {

QImage Picture(TControl& root) {
  QImage image(root.Width(), root.Height(), QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(3780);
  QPainter painter(&image);
  PaintDesignTree(root, painter);
  return image;
}

QColor Rgb(TColor c) { return printing::ToQColor(c); }

// Pixels within area close to colour (text is drawn smoothed).
int Near(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 40) {
  int n = 0;
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
              std::abs(c.blue() - colour.blue()) <=
          tolerance)
        ++n;
    }
  return n;
}

// The box around pixels close to colour.
QRect InkOf(const QImage& image, const QRect& area, const QColor& colour) {
  QRect box;
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (Near(image, QRect(x, y, 1, 1), colour, 60)) box |= QRect(x, y, 1, 1);
  return box;
}

QRect BandRect(const TControl& band) { return QRect(band.Left(), band.Top(), band.Width(), band.Height()); }

TEST(DesignPaint, BandNamesScriptMarksAndTheReportsMark) {
  DesignFixture f("Paint");
  TBRDesignBand* detail = f.Band("Detail", TBRBandType::rbDetail, 300);
  TBRDesignBand* summary = f.Band("Summary", TBRBandType::rbSummary, 300);
  f.host->NameFont.SetColor(clBlue);
  f.report->Script().SetText("[Detail.AfterPrint]\r\nRETURN(1)\r\n[BandReport.StartPage]\r\nx\r\n");
  QImage image = Picture(*f.report);
  const QRect detailRect = BandRect(*detail);
  // The name in the name font's colour at the top left of the band.
  const QRect name = InkOf(image, detailRect, Rgb(clBlue));
  ASSERT_FALSE(name.isEmpty());
  EXPECT_LT(name.left() - detailRect.left(), 6);
  EXPECT_LT(name.top() - detailRect.top(), 8);
  // No script mark without ShowScriptIndicator.
  EXPECT_EQ(InkOf(image, QRect(detailRect.right() - 15, detailRect.top(), 15, 25), Rgb(clBlue)), QRect());
  f.host->ScriptIndicator = true;
  image = Picture(*f.report);
  EXPECT_NE(InkOf(image, QRect(detailRect.right() - 15, detailRect.top(), 15, 25), Rgb(clBlue)), QRect());
  // The summary band has no section: no mark.
  const QRect summaryRect = BandRect(*summary);
  EXPECT_EQ(InkOf(image, QRect(summaryRect.right() - 15, summaryRect.top(), 15, 25), Rgb(clBlue)), QRect());
  // The report's own section: a silver "s" at the top right.
  EXPECT_GT(Near(image, QRect(f.report->Width() - 15, 0, 15, 20), Rgb(clSilver), 20), 3);
  // Without band names no mark either.
  f.host->BandNames = false;
  image = Picture(*f.report);
  EXPECT_EQ(InkOf(image, detailRect, Rgb(clBlue)), QRect());
  // A band of the font's colour shows its name in white.
  f.host->BandNames = true;
  detail->SetColor(clBlue);
  image = Picture(*f.report);
  EXPECT_GT(Near(image, QRect(detailRect.left(), detailRect.top(), 60, 20), Rgb(clWhite), 10), 5);
  // A loader that only prints draws none of the design layer.
  f.host->Engine = false;
  image = Picture(*f.report);
  EXPECT_EQ(Near(image, QRect(detailRect.left() + 2, detailRect.top() + 2, 60, 16), Rgb(clWhite), 10), 0);
}

// The box around the pixels where two pictures differ.
QRect Difference(const QImage& a, const QImage& b) {
  QRect box;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(DesignPaint, ABandCaptionNeverCoversTheTextOfItsElements) {
  struct Element {
    const char* text;
    double left, top, width, height;  // 0.1 mm
  };
  struct Case {
    const char* what;
    TBRBandType type;
    double height;  // 0.1 mm
    bool bandNames;
    std::vector<Element> elements;
    bool captionFits;
  };
  const double px = 1 / 0.37795;  // one pixel in 0.1 mm
  const std::vector<Case> cases = {
      // The wizard's list: the first data field at the band's left edge,
      // as high as the band; the caption goes where no field stands.
      {"detail", TBRBandType::rbDetail, 25 * px, false,
       {{"CallFrom", 0, 0, 300, 21 * px}, {"CallTo", 320, 0, 300, 21 * px}}, true},
      // The wizard's column header: heading labels from pixel 29 down.
      {"column header", TBRBandType::rbColumnHeader, 54 * px, false,
       {{"Kundennummer", 0, 29 * px, 400, 50}, {"Name", 420, 29 * px, 400, 50}}, true},
      // The lowest row is full across the band: the caption moves up, and
      // keeps clear of the band's name at the top left.
      {"full lowest row", TBRBandType::rbDetail, 80 * px, true, {{"Breit", 0, 40 * px, 1900, 38 * px}}, true},
      // No free place at all: no caption.
      {"no room", TBRBandType::rbSummary, 30 * px, false, {{"Alles", 0, 0, 1900, 30 * px}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DesignFixture f("Caption");
    f.host->BandNames = c.bandNames;
    f.host->NameFont.SetColor(clBlue);
    f.report->Page.Ruler = false;
    auto* band = f.Add<TCaptionSwitchBand>("Band", c.height);
    band->SetBandType(c.type);
    std::vector<QRect> texts;
    for (const Element& e : c.elements) {
      auto* label = f.Element<TBRDesignLabel>(band, e.text, e.left, e.top, e.width, e.height);
      // As wide as the case says, not as its text.
      label->SetAutoSize(false);
      label->SetCaption(e.text);
      label->SetSize(e.left, e.top, e.width, e.height);
      texts.push_back(QRect(label->Left(), label->Top(), label->Width(), label->Height()).translated(
          band->Left(), band->Top()));
    }
    const QImage on = Picture(*f.report);
    band->ShowCaption = false;
    const QImage off = Picture(*f.report);
    if (const char* keep = std::getenv("TELVANTO_SHOT_DIR")) {
      const QRect r = BandRect(*band).adjusted(-4, -4, 4, 4);
      on.copy(r).scaled(r.size() * 3).save(QString(keep) + "/band-caption-" + QString(c.what).replace(' ', '-') +
                                            ".png");
    }
    // Every element's pixels, its text among them, are the same with the
    // caption and without it ...
    for (const QRect& t : texts) {
      int differing = 0;
      for (int y = t.top(); y <= t.bottom(); ++y)
        for (int x = t.left(); x <= t.right(); ++x)
          if (on.pixel(x, y) != off.pixel(x, y)) ++differing;
      EXPECT_EQ(differing, 0) << "of " << t.width() * t.height() << " pixels under " << c.elements.size() << " texts";
      EXPECT_GT(Near(on, t, QColor(Qt::black)), 10) << "the element's text shows";
    }
    // ... and the caption stands whole in the band, beside them, in the
    // ruler font's colour.
    const QRect caption = Difference(on, off);
    if (!c.captionFits) {
      EXPECT_TRUE(caption.isEmpty());
      continue;
    }
    ASSERT_FALSE(caption.isEmpty());
    EXPECT_TRUE(BandRect(*band).contains(caption));
    for (const QRect& t : texts) EXPECT_FALSE(t.intersects(caption));
    int inked = 0;
    for (int y = caption.top(); y <= caption.bottom(); ++y)
      for (int x = caption.left(); x <= caption.right(); ++x)
        if (on.pixel(x, y) != off.pixel(x, y)) ++inked;
    EXPECT_GT(inked, 30);
    EXPECT_GT(caption.width(), 20);
    if (c.bandNames) {
      const QRect name = InkOf(off, BandRect(*band), Rgb(clBlue));
      ASSERT_FALSE(name.isEmpty());
      EXPECT_FALSE(name.intersects(caption));
    }
  }
}

TEST(DesignPaint, DesignBackgroundsScaleWithTheZoom) {
  DesignFixture f("Background");
  TBRDesignBand* detail = f.Band("Detail", TBRBandType::rbDetail, 600);
  f.host->BandNames = false;
  QImage red(40, 20, QImage::Format_RGB32);
  red.fill(Qt::red);
  TBitmap picture;
  picture.SetImage(red);
  detail->WriteDesignBackground(&picture);
  detail->DesignBackgroundDX = 30;
  detail->DesignBackgroundDY = 10;
  for (int zoom : {100, 200}) {
    f.report->WriteZoom(zoom);
    const QImage image = Picture(*f.report);
    const QRect ink = InkOf(image, BandRect(*detail), QColor(255, 0, 0));
    const double z = zoom / 100.0;
    EXPECT_EQ(ink.left() - detail->Left(), BRRound(30 * z)) << zoom;
    EXPECT_EQ(ink.top() - detail->Top(), BRRound(10 * z)) << zoom;
    EXPECT_EQ(ink.width(), BRRound(40 * z)) << zoom;
    EXPECT_EQ(ink.height(), BRRound(20 * z)) << zoom;
  }
  // The report's own background likewise.
  f.report->WriteZoom(200);
  f.report->WriteDesignBackground(&picture);
  f.report->DesignBackgroundDX = 5;
  f.report->DesignBackgroundDY = 7;
  const QImage image = Picture(*f.report);
  const QRect ink = InkOf(image, QRect(0, 0, 200, 100), QColor(255, 0, 0));
  EXPECT_EQ(ink.topLeft(), QPoint(10, 14));
}

TEST(DesignPaint, ElementFramesOnlyWithShowComponentFrames) {
  DesignFixture f("Frames");
  TBRDesignBand* detail = f.Band("Detail", TBRBandType::rbDetail, 400);
  f.host->BandNames = false;
  f.host->FrameColor = clRed;
  f.host->FrameStyle = TPenStyle::psSolid;
  auto* label = f.Label(detail, "Label", "x", 200, 100);
  auto* shape = f.Element<TBRDesignShape>(detail, "Shape", 800, 50, 300, 200);
  shape->Pen().SetStyle(TPenStyle::psClear);
  auto* picture = f.Element<TBRDesignDBImage>(detail, "Picture", 1300, 50, 300, 200);
  auto frameAt = [&](const QImage& image, const TControl& c) {
    return image.pixelColor(detail->Left() + c.Left() + c.Width() / 2, detail->Top() + c.Top()) == Rgb(clRed);
  };
  QImage image = Picture(*f.report);
  EXPECT_FALSE(frameAt(image, *label));
  EXPECT_FALSE(frameAt(image, *shape));
  f.host->ComponentFrames = true;
  image = Picture(*f.report);
  EXPECT_TRUE(frameAt(image, *label));
  EXPECT_TRUE(frameAt(image, *shape));
  EXPECT_FALSE(frameAt(image, *picture));  // a data-field picture has none
}

TEST(DesignPaint, ARotatedLabelStandsUpright) {
  DesignFixture f("Rotated");
  TBRDesignBand* detail = f.Band("Detail", TBRBandType::rbDetail, 1000);
  f.host->BandNames = false;
  auto* label = f.Label(detail, "Label", "ROTATED TEXT", 100, 100);
  label->Font()->SetColor(clBlue);
  label->Font()->SetSize(14);
  label->SetAutoSize(false);
  label->SetSize(100, 100, 600, 600);
  QImage image = Picture(*f.report);
  QRect flat = InkOf(image, BandRect(*detail), Rgb(clBlue));
  ASSERT_FALSE(flat.isEmpty());
  EXPECT_GT(flat.width(), flat.height());
  label->WriteDegree(900);
  image = Picture(*f.report);
  const QRect upright = InkOf(image, BandRect(*detail), Rgb(clBlue));
  ASSERT_FALSE(upright.isEmpty());
  EXPECT_GT(upright.height(), upright.width());
  EXPECT_NEAR(upright.height(), flat.width(), 4);
  // Inside the label's area.
  EXPECT_TRUE(QRect(detail->Left() + label->Left(), detail->Top() + label->Top(), label->Width(), label->Height())
                  .contains(upright));
}

}  // namespace
