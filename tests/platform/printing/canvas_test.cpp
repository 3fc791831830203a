#include "platform/printing/canvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPicture>
#include <functional>
#include <vector>

using namespace printing;

namespace {

QImage WhiteImage(int w, int h, int dpi = 96) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  img.setDotsPerMeterX(qRound(dpi / 0.0254));
  img.setDotsPerMeterY(qRound(dpi / 0.0254));
  return img;
}

bool Dark(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 100; }

}  // namespace

TEST(CanvasTest, RectangleLeavesOutRightAndBottomEdge) {
  QImage img = WhiteImage(20, 20);
  {
    QPainter p(&img);
    TCanvas c(p, 96, 96);
    c.Brush().SetColor(0x0000FF);  // red, $00BBGGRR
    c.Rectangle(2, 3, 8, 10);
  }
  EXPECT_TRUE(Dark(img, 2, 3));
  EXPECT_TRUE(Dark(img, 7, 3));
  EXPECT_TRUE(Dark(img, 7, 9));
  EXPECT_TRUE(Dark(img, 2, 9));
  EXPECT_FALSE(Dark(img, 8, 5));
  EXPECT_FALSE(Dark(img, 5, 10));
  EXPECT_FALSE(Dark(img, 1, 5));
  EXPECT_EQ(QColor(img.pixel(5, 6)), QColor(255, 0, 0));  // interior in the brush colour
}

TEST(CanvasTest, LineToLeavesOutItsEndPoint) {
  QImage img = WhiteImage(20, 20);
  {
    QPainter p(&img);
    TCanvas c(p, 96, 96);
    c.MoveTo(2, 5);
    c.LineTo(9, 5);
    c.MoveTo(15, 2);
    c.LineTo(15, 12);
    EXPECT_EQ(c.PenX(), 15);
    EXPECT_EQ(c.PenY(), 12);
  }
  for (int x = 2; x <= 8; ++x) EXPECT_TRUE(Dark(img, x, 5)) << x;
  EXPECT_FALSE(Dark(img, 9, 5));
  EXPECT_FALSE(Dark(img, 1, 5));
  EXPECT_FALSE(Dark(img, 5, 4));
  EXPECT_FALSE(Dark(img, 5, 6));
  for (int y = 2; y <= 11; ++y) EXPECT_TRUE(Dark(img, 15, y)) << y;
  EXPECT_FALSE(Dark(img, 15, 12));
}

TEST(CanvasTest, EllipseStaysInsideItsRectangle) {
  QImage img = WhiteImage(30, 30);
  {
    QPainter p(&img);
    TCanvas c(p, 96, 96);
    c.Brush().SetColor(0);
    c.Ellipse(5, 5, 25, 15);
  }
  EXPECT_TRUE(Dark(img, 15, 10));
  for (int x = 0; x < 30; ++x) {
    EXPECT_FALSE(Dark(img, x, 15)) << x;
    EXPECT_FALSE(Dark(img, x, 4)) << x;
  }
  for (int y = 0; y < 30; ++y) EXPECT_FALSE(Dark(img, 25, y)) << y;
}

TEST(CanvasTest, FontPixelsFollowTheDeviceResolution) {
  QImage img = WhiteImage(10, 10, 600);
  QPainter p(&img);
  TCanvas c600(p, 600, 600);
  c600.Font().SetSize(10);
  EXPECT_EQ(c600.QtFont().pixelSize(), 83);  // MulDiv(10, 600, 72)
  TCanvas c96(p, 96, 96);
  c96.Font().SetSize(10);
  EXPECT_EQ(c96.QtFont().pixelSize(), 13);
  c96.Font().SetStyle({TFontStyle::fsBold, TFontStyle::fsItalic});
  EXPECT_TRUE(c96.QtFont().bold());
  EXPECT_TRUE(c96.QtFont().italic());
}

TEST(CanvasTest, TextOutTakesTheTopOfTheCell) {
  QImage img = WhiteImage(200, 80);
  int ascent = 0;
  {
    QPainter p(&img);
    TCanvas c(p, 96, 96);
    c.Font().SetName("Liberation Sans");
    c.Font().SetSize(20);
    c.Font().SetColor(0);
    c.TextOut(10, 20, "HH");
    ascent = c.Ascent();
    EXPECT_GT(c.TextWidth("HH"), c.TextWidth("H"));
    EXPECT_GE(c.TextHeight("H"), ascent);
  }
  int top = -1, bottom = -1;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 200; ++x)
      if (Dark(img, x, y)) {
        if (top < 0) top = y;
        bottom = y;
      }
  // Capital letters stand on the baseline y + ascent and start below y.
  EXPECT_GT(top, 20);
  EXPECT_NEAR(bottom, 20 + ascent - 1, 1);
}

namespace {
// The box around every dark pixel; empty when there is none.
QRect Ink(const QImage& img) {
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (Dark(img, x, y)) box |= QRect(x, y, 1, 1);
  return box;
}
}  // namespace

TEST(CanvasTest, RotatedTextTurnsCounterClockwiseAboutTheCellsTopLeft) {
  struct Case {
    int escapement;
    bool tall;
  };
  for (const Case& c : {Case{0, false}, Case{900, true}, Case{1800, false}, Case{2700, true}, Case{3600, false}}) {
    QImage img = WhiteImage(240, 240);
    int width = 0, height = 0;
    {
      QPainter p(&img);
      TCanvas canvas(p, 96, 96);
      canvas.Font().SetName("Liberation Sans");
      canvas.Font().SetSize(14);
      canvas.Font().SetColor(0);
      canvas.Brush().SetStyle(TBrushStyle::bsClear);
      canvas.RotatedTextOut(120, 120, "HHHHHH", c.escapement);
      width = canvas.TextWidth("HHHHHH");
      height = canvas.TextHeight("H");
    }
    const QRect ink = Ink(img);
    ASSERT_FALSE(ink.isEmpty()) << c.escapement;
    EXPECT_EQ(ink.height() > ink.width(), c.tall) << c.escapement;
    switch (c.escapement % 3600) {
      case 0:  // right of and below the corner
        EXPECT_GE(ink.left(), 120);
        EXPECT_GE(ink.top(), 120);
        break;
      case 900:  // runs upwards, the cell to the right
        EXPECT_GE(ink.left(), 120);
        EXPECT_LE(ink.right(), 120 + height);
        EXPECT_LE(ink.bottom(), 120);
        EXPECT_GE(ink.top(), 120 - width - 1);
        break;
      case 1800:  // upside down, left of and above the corner
        EXPECT_LE(ink.right(), 120);
        EXPECT_LE(ink.bottom(), 120);
        break;
      case 2700:  // runs downwards, the cell to the left
        EXPECT_LE(ink.right(), 120);
        EXPECT_GE(ink.top(), 120);
        break;
    }
  }
}

TEST(CanvasTest, ClipRectLimitsDrawingUntilRemoved) {
  QImage img = WhiteImage(40, 40);
  {
    QPainter p(&img);
    TCanvas c(p, 96, 96);
    c.Brush().SetColor(0);
    c.SetClipRect(QRect(10, 10, 10, 10));
    EXPECT_TRUE(c.Clipped());
    c.FillRect(QRect(0, 0, 40, 5));  // wholly outside: nothing
    c.SetClipRect(QRect(0, 0, 5, 40));  // replaces the first
    c.FillRect(QRect(0, 30, 40, 5));
    c.RemoveClipRect();
    EXPECT_FALSE(c.Clipped());
    c.FillRect(QRect(35, 0, 5, 5));
  }
  EXPECT_FALSE(Dark(img, 2, 2));
  EXPECT_TRUE(Dark(img, 2, 32));
  EXPECT_FALSE(Dark(img, 10, 32));
  EXPECT_TRUE(Dark(img, 37, 2));
}

namespace {

// How many commands of a kind a picture holds (Qt's picture command numbers).
int PictureCommands(const QPicture& picture, std::uint8_t code) {
  const auto* b = reinterpret_cast<const unsigned char*>(picture.data());
  const std::size_t size = picture.size();
  int n = 0;
  for (std::size_t pos = 10 + 2 + 16 + 4; pos + 2 <= size;) {
    const std::uint8_t command = b[pos];
    std::size_t length = b[pos + 1];
    pos += 2;
    if (length == 255) {
      length = std::size_t(b[pos]) << 24 | std::size_t(b[pos + 1]) << 16 | std::size_t(b[pos + 2]) << 8 | b[pos + 3];
      pos += 4;
    }
    n += command == code;
    pos += length;
  }
  return n;
}

}  // namespace

// A page of a list fills a background and opaque fields row after row with
// the same brush: a recorded page (and a PDF) holds that brush once, not
// once for each fill and once more for what came before it.
TEST(CanvasTest, FillsOfOneBrushSetItOnce) {
  constexpr int kRows = 30;
  constexpr std::uint8_t kSetBrush = 47;
  QPicture picture;
  {
    QPainter p(&picture);
    TCanvas c(p, 600, 600);
    for (int row = 0; row < kRows; ++row) {
      const int y = row * 118;
      c.Brush().SetStyle(TBrushStyle::bsSolid);
      c.Brush().SetColor(0xFFFFFF);
      c.FillRect(QRect(0, y, 4000, 118));
      for (int field = 0; field < 3; ++field) {
        c.FillRect(QRect(field * 1200, y + 6, 1000, 100));
        c.TextOut(field * 1200, y + 6, "Feld");
      }
      c.MoveTo(0, y + 115);
      c.LineTo(4000, y + 115);
    }
  }
  EXPECT_LE(PictureCommands(picture, kSetBrush), 2);
  // Each row's fill and each text's cell (the brush is opaque); the fields'
  // fills of the same brush inside the row's change no pixel and are left
  // out (CanvasTest.SameFillInsideTheLastIsLeftOutOnlyOverNothingDrawn).
  EXPECT_EQ(PictureCommands(picture, 25 /* a path: each fill */), 4 * kRows);
}

// A field's fill of the row's colour inside the row's fill changes no pixel
// while nothing was drawn over its place since: it is left out. Anything
// drawn there, another colour, a clip, a new page or a box reaching past
// the row's fill, and it is drawn.
TEST(CanvasTest, SameFillInsideTheLastIsLeftOutOnlyOverNothingDrawn) {
  constexpr std::uint8_t kPath = 25;
  struct Case {
    const char* name;
    std::function<void(TCanvas&)> between;
    QRect field;
    TColor color;
    int fills;
  };
  const QRect field(1200, 6, 1000, 100);
  const std::vector<Case> cases = {
      {"nothing between", [](TCanvas&) {}, field, 0xFFFFFF, 1},
      {"text elsewhere", [](TCanvas& c) { c.TextOut(0, 6, "Feld"); }, field, 0xFFFFFF, 1},
      {"text on its place", [](TCanvas& c) { c.TextOut(1300, 6, "Feld"); }, field, 0xFFFFFF, 2},
      {"text reaching its place", [](TCanvas& c) { c.TextOut(600, 6, "Feldinhalt lang"); }, field, 0xFFFFFF, 2},
      {"a line across", [](TCanvas& c) { c.MoveTo(0, 50); c.LineTo(4000, 50); }, field, 0xFFFFFF, 2},
      {"drawn over, told", [](TCanvas& c) { c.DrawnOver(QRectF(1500, 20, 10, 10)); }, field, 0xFFFFFF, 2},
      {"a new page", [](TCanvas& c) { c.PageStarted(); }, field, 0xFFFFFF, 2},
      {"clipped", [](TCanvas& c) { c.SetClipRect(QRect(0, 0, 3000, 118)); }, field, 0xFFFFFF, 2},
      {"another colour", [](TCanvas&) {}, field, 0xC0C0C0, 2},
      {"past the row", [](TCanvas&) {}, QRect(3500, 6, 1000, 100), 0xFFFFFF, 2},
  };
  for (const Case& k : cases) {
    QPicture picture;
    {
      QPainter p(&picture);
      TCanvas c(p, 600, 600);
      c.Font().SetName("Liberation Sans");
      c.Brush().SetStyle(TBrushStyle::bsSolid);
      c.Brush().SetColor(0xFFFFFF);
      c.FillRect(QRect(0, 0, 4000, 118));
      c.Brush().SetStyle(TBrushStyle::bsClear);
      k.between(c);
      c.Brush().SetStyle(TBrushStyle::bsSolid);
      c.Brush().SetColor(k.color);
      c.FillRect(k.field);
      c.RemoveClipRect();
    }
    EXPECT_EQ(PictureCommands(picture, kPath), k.fills) << k.name;
  }
}

// What a fill left out would have covered stays covered: text under a
// field is hidden by the field's fill.
TEST(CanvasTest, FillOverTextStillHidesIt) {
  QImage img = WhiteImage(400, 100);
  {
    QPainter p(&img);
    TCanvas c(p, 96, 96);
    c.Font().SetName("Liberation Sans");
    c.Font().SetSize(20);
    c.Brush().SetStyle(TBrushStyle::bsSolid);
    c.Brush().SetColor(0xFFFFFF);
    c.FillRect(QRect(0, 0, 400, 100));
    c.Brush().SetStyle(TBrushStyle::bsClear);
    c.TextOut(10, 10, "WWWW");
    c.Brush().SetStyle(TBrushStyle::bsSolid);
    c.FillRect(QRect(5, 5, 300, 60));
  }
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 400; ++x) ASSERT_FALSE(Dark(img, x, y)) << x << "," << y;
}


// Rules drawn one after the other with one pen set it once: a PDF writes
// the whole state again for every change.
TEST(CanvasTest, LinesOfOnePenSetItOnce) {
  constexpr int kLines = 30;
  constexpr std::uint8_t kSetPen = 46;
  QPicture picture;
  {
    QPainter p(&picture);
    TCanvas c(p, 600, 600);
    for (int i = 0; i < kLines; ++i) {
      c.MoveTo(0, i * 118);
      c.LineTo(4000, i * 118);
      c.MoveTo(i * 100, 0);
      c.LineTo(i * 100, 118);
    }
  }
  EXPECT_LE(PictureCommands(picture, kSetPen), 1);
  EXPECT_EQ(PictureCommands(picture, 12 /* lines */), 2 * kLines);
}

// A list's rules drawn again at the page's end: each row's rule crossed by
// its column lines, the column lines ending in the next row's fill. What
// shows of them is drawn again without a clip for each piece (a PDF writes
// a clip and the whole state again for each), and with a pen or two.
TEST(CanvasTest, ListRulesDrawnAgainWithoutAClipEach) {
  constexpr int kRows = 20, kPitch = 118;
  constexpr std::uint8_t kSetClipRegion = 61, kSetClipPath = 62, kLines = 12, kSetPen = 46;
  const int columns[] = {252, 789, 2002, 3214, 4708};
  QPicture picture;
  {
    QPainter p(&picture);
    TCanvas c(p, 600, 600);
    c.Brush().SetStyle(TBrushStyle::bsSolid);
    c.Brush().SetColor(0xFFFFFF);
    for (int k = 0; k < kRows; ++k) {
      const int y = 1000 + k * kPitch;
      c.FillRect(QRect(236, y, 4488, 119));
      c.MoveTo(255, y + 115);
      c.LineTo(4705, y + 115);
      for (const int x : columns) {
        c.MoveTo(x, y - 6);
        c.LineTo(x, y + 119);
      }
    }
    const int drawn = PictureCommands(picture, kLines), pens = PictureCommands(picture, kSetPen);
    c.PageFinished();
    p.end();
    // Drawn again: every row's rule and column lines (the last row's are
    // near no later fill).
    EXPECT_GE(PictureCommands(picture, kLines) - drawn, (kRows - 1) * 6);
    EXPECT_LE(PictureCommands(picture, kSetPen) - pens, 2);
  }
  EXPECT_EQ(PictureCommands(picture, kSetClipRegion) + PictureCommands(picture, kSetClipPath), 0);
}
