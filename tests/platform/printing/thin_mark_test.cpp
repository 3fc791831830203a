// Rules a page draws one pixel wide stay one full pixel wide when the page
// is played smaller than its own resolution, and nothing else changes.
#include "platform/printing/thin_mark.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <string>

#include "platform/printing/canvas.h"
#include "platform/printing/page_image.h"

using namespace printing;

namespace {

constexpr int kRules = 20;
constexpr int kPitch = 37;  // page pixels between two rules of a kind

// A page with three kinds of one-pixel rules the report engine draws: a
// filled rectangle (a band's frame), a canvas line (a rule shape) and a
// rectangle's outline (a box shape), each kind in its own columns.
TPageImage RuledPage() {
  TPageImage page(794, 1123);
  QPainter& p = page.BeginPaint();
  TCanvas c(p, 96, 96);
  c.Brush().SetColor(0x000000);
  c.Pen().SetColor(0x000000);
  c.Pen().SetWidth(1);
  for (int i = 0; i < kRules; ++i) {
    const int y = 40 + i * kPitch;
    c.FillRect(QRect(20, y, 230, 1));
    c.MoveTo(280, y);
    c.LineTo(510, y);
    c.Brush().SetStyle(TBrushStyle::bsClear);
    c.Rectangle(540, y, 770, y + 20);
    c.Brush().SetStyle(TBrushStyle::bsSolid);
  }
  page.EndPaint();
  return page;
}

// The rows of column x between two page rows that are dark.
int DarkRows(const QImage& image, int x, int fromRow, int toRow) {
  int n = 0;
  for (int y = std::max(0, fromRow); y <= std::min(image.height() - 1, toRow); ++y) n += qGray(image.pixel(x, y)) < 80;
  return n;
}

}  // namespace

TEST(ThinMarkPixels, TheCoveredPixelsOrTheOneOfTheMiddle) {
  struct Case {
    QRectF rect;
    QRect pixels;
  };
  const Case cases[] = {
      {QRectF(10, 9.0, 100, 0.45), QRect(10, 9, 100, 1)},   // covers no centre: the middle's pixel
      {QRectF(10, 19.35, 100, 0.45), QRect(10, 19, 100, 1)},  // covers the centre of row 19
      {QRectF(10, 4.6, 100, 0.3), QRect(10, 4, 100, 1)},    // 4.6 .. 4.9: no centre, middle in row 4
      {QRectF(3.2, 5, 0.5, 40), QRect(3, 5, 1, 40)},        // a thin vertical rule
      {QRectF(0.5, 0.5, 2, 3), QRect(1, 1, 2, 3)},          // wide enough: the pixels it covers
  };
  for (const Case& c : cases) EXPECT_EQ(ThinMarkPixels(c.rect), c.pixels) << c.rect.y() << " " << c.rect.height();
}

TEST(ThinMark, OnlyRulesThinnerThanAPixelOfTheDeviceAreMarked) {
  const TPageImage page = RuledPage();
  QImage image(800, 1200, QImage::Format_RGB32);
  struct Case {
    double scale;
    std::size_t marks;
  };
  // Each rule kind once per row; at a pixel or more nothing is thin.
  for (const Case& c : {Case{0.5, 3u * kRules}, Case{0.9, 3u * kRules}, Case{1.0, 0u}, Case{2.0, 0u}}) {
    QPainter p(&image);
    p.scale(c.scale, c.scale);
    const auto marks = CollectThinMarks(p, [&](QPainter& q) { q.drawPicture(QPointF(0, 0), page.Picture()); });
    EXPECT_EQ(marks.size(), c.marks) << c.scale;
  }
}

TEST(ThinMark, EveryRuleIsOneFullPixelAtEveryShrinkingScale) {
  const TPageImage page = RuledPage();
  for (const double scale : {0.25, 0.3, 0.45, 0.5, 0.55, 0.62, 0.75, 0.9, 0.97}) {
    const int w = static_cast<int>(page.Width() * scale), h = static_cast<int>(page.Height() * scale);
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    page.Play(p, QRectF(0, 0, w, h));
    p.end();
    if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
      image.save(QString::fromLatin1(keep) + "/thin_rules_" + QString::number(scale) + ".png");
    const double sy = static_cast<double>(h) / page.Height();
    for (int i = 0; i < kRules; ++i) {
      const double y = (40 + i * kPitch) * sy;
      const int from = static_cast<int>(y) - 2, to = static_cast<int>(y + sy) + 2;
      for (const int pageX : {120, 400, 650}) {
        const int x = static_cast<int>(pageX * scale);
        // One dark row: the rule neither vanishes nor doubles.
        EXPECT_EQ(DarkRows(image, x, from, to), 1) << "scale " << scale << ", rule " << i << ", column " << pageX;
      }
    }
  }
}

namespace {

// Rules of every kind a page draws at a printer's resolution: lines, a
// dashed line, frames, bars, an ellipse's outline, inside a clip and under
// a transformation of their own, among fills and text.
TPageImage FinePage() {
  TPageImage page(794, 1123);
  QPainter& p = page.BeginPaint(TPageImage::kDrawingDpi);
  TCanvas c(p, TPageImage::kDrawingDpi, TPageImage::kDrawingDpi);
  c.Font().SetName("Liberation Sans");
  for (int i = 0; i < 8; ++i) {
    const int y = 300 + i * 400;
    c.Brush().SetStyle(TBrushStyle::bsSolid);
    c.Brush().SetColor(0xFFFFFF);
    c.FillRect(QRect(200, y, 4000, 380));
    c.Brush().SetStyle(TBrushStyle::bsClear);
    c.TextOut(250, y + 20, "Zeile " + std::to_string(i));
    c.Pen().SetStyle(i % 2 ? TPenStyle::psDash : TPenStyle::psSolid);
    c.MoveTo(250, y + 370);
    c.LineTo(4150, y + 370);
    c.Pen().SetStyle(TPenStyle::psSolid);
    c.Rectangle(2000, y + 50, 3000, y + 300);
    c.Brush().SetStyle(TBrushStyle::bsSolid);
    c.Brush().SetColor(0x0000FF);
    c.FillRect(QRect(3200, y + 100, 900, 2));
    c.Ellipse(4200, y + 50, 4400, y + 250);
  }
  c.SetClipRect(QRect(0, 0, 2500, 7000));
  c.MoveTo(100, 3600);
  c.LineTo(4000, 3600);
  c.RemoveClipRect();
  p.save();
  p.translate(300, 4000);
  p.scale(2, 3);
  p.drawLine(QLineF(0, 0, 1000, 0));
  p.rotate(30);
  p.drawLine(QLineF(0, 0, 500, 0));
  p.restore();
  page.EndPaint();
  return page;
}

}  // namespace

// The rules a page's data tells its walk are those a play of it finds, at
// the page's own resolution: a page is not played once more to find them.
TEST(ThinMark, APagesRulesAreReadFromItsDataAsAPlayFindsThem) {
  const TPageImage page = FinePage();
  QImage image(page.Width(), page.Height(), QImage::Format_RGB32);
  image.setDotsPerMeterX(qRound(TPageImage::kDpi / 0.0254));
  image.setDotsPerMeterY(qRound(TPageImage::kDpi / 0.0254));
  QPainter p(&image);
  const auto played = CollectThinMarks(p, [&](QPainter& q) { q.drawPicture(QPointF(0, 0), page.Picture()); });
  std::vector<TThinMark> read;
  ASSERT_TRUE(CollectPictureMarks(std::string_view(page.Picture().data(), page.Picture().size()), 1, read));
  // Per row a line, a frame, a bar and an ellipse; the clipped line and the
  // two transformed ones.
  ASSERT_EQ(played.size(), 8u * 4 + 3);
  ASSERT_EQ(read.size(), played.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].Stroke, played[i].Stroke);
    EXPECT_EQ(read[i].Pen, played[i].Pen);
    EXPECT_DOUBLE_EQ(read[i].Width, played[i].Width);
    EXPECT_EQ(read[i].Path.elementCount(), played[i].Path.elementCount());
    EXPECT_EQ(read[i].Path.boundingRect(), played[i].Path.boundingRect());
    EXPECT_EQ(read[i].Rect, played[i].Rect);
    EXPECT_EQ(read[i].Color, played[i].Color);
    // Under a turn a play knows its clip only by the bounds of its turned
    // bounds; the walk keeps the clip itself, inside those.
    EXPECT_TRUE(read[i].Clip == played[i].Clip || played[i].Clip.contains(read[i].Clip))
        << read[i].Clip.x() << "," << read[i].Clip.y() << " / " << played[i].Clip.x() << "," << played[i].Clip.y();
  }
}
