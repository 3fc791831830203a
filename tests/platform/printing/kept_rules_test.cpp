// Rules drawn on a 600-dpi page just above a fill that follows them, as a
// list's row rule lies above the next row's background: printed to a PDF
// and rendered by poppler as a viewer shows it (default antialiasing), at
// screen resolutions where the fill's rounded edge reaches the rule's pixel
// row.
#include "platform/printing/kept_rules.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/printing/canvas.h"
#include "platform/printing/print_job.h"

using namespace printing;

namespace {

constexpr int kRows = 20;
constexpr int kFirst = 1000, kPitch = 118;  // 600-dpi pixels: rows of 5 mm
constexpr int kLeft = 300, kRight = 3300;

// The rows' stretch of a page rendered by poppler, in shades of grey.
QImage PdfPage(const std::string& pdf, int page, int dpi) {
  const std::string base = pdf + "-" + std::to_string(page) + "-" + std::to_string(dpi);
  const auto at = [dpi](int px600) { return std::to_string(px600 * dpi / 600); };
  const std::string command = "pdftoppm -r " + std::to_string(dpi) + " -gray -singlefile -f " + std::to_string(page) +
                              " -l " + std::to_string(page) + " -x " + at(kLeft) + " -W " + at(kRight - kLeft) +
                              " -y 0 -H " + at(kFirst + (kRows + 2) * kPitch) + " '" + pdf + "' '" + base + "'";
  if (std::system(command.c_str()) != 0) return {};
  return QImage(QString::fromStdString(base + ".pgm")).convertToFormat(QImage::Format_RGB32);
}

// Pixel rows dark from one end of the image to the other, a little inside
// its ends: the horizontal rules across it.
int Rules(const QImage& image) {
  int rules = 0;
  bool inRule = false;
  for (int y = 0; y < image.height(); ++y) {
    bool dark = true;
    for (int x = 2; x < image.width() - 2 && dark; ++x) dark = qGray(image.pixel(x, y)) < 128;
    if (dark && !inRule) ++rules;
    inRule = dark;
  }
  return rules;
}

void Fill(TCanvas& c, int top, int bottom) {
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  c.Brush().SetColor(0xFFFFFF);
  c.FillRect(QRect(0, top, 3600, bottom - top));
}

}  // namespace

// Each row: its white background, then its rule at the bottom a few
// 600-dpi pixels above the next row's background. The last row's next
// background starts on its rule: paper shows the fill there, and so must
// the screen. A second page draws the next backgrounds alone: the first
// page's rules do not come back on it.
TEST(KeptRulesTest, ARuleShowsOverTheNextFillOnAScreenUnlessPaperHidesIt) {
  struct Kind {
    const char* name;
    std::function<void(TCanvas&, int x0, int x1, int y)> draw;  // a rule along row y
    int others;  // rules it draws that no fill comes near
  };
  const Kind kinds[] = {
      {"line",
       [](TCanvas& c, int x0, int x1, int y) {
         c.MoveTo(x0, y);
         c.LineTo(x1, y);
       },
       0},
      {"frame",
       [](TCanvas& c, int x0, int x1, int y) {
         c.Brush().SetStyle(TBrushStyle::bsClear);
         c.Rectangle(x0, y - 40, x1, y + 1);  // its bottom side on row y
       },
       kRows},
      {"bar",
       [](TCanvas& c, int x0, int x1, int y) {
         c.Brush().SetStyle(TBrushStyle::bsSolid);
         c.Brush().SetColor(0);
         c.FillRect(QRect(x0, y, x1 - x0, 1));
       },
       0},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    TPrintJob job;
    job.SetTitle(std::string("Regeln ") + kind.name);
    job.Begin();
    TCanvas& c = job.Canvas();
    for (int k = 0; k < kRows; ++k) {
      const int top = kFirst + k * kPitch, rule = top + kPitch - 3;
      Fill(c, top, rule + 3);
      kind.draw(c, kLeft, kRight, rule);
    }
    // The last rule lies under the background after it.
    Fill(c, kFirst + kRows * kPitch - 3, kFirst + (kRows + 1) * kPitch);
    // Backgrounds just below where the rules were, reaching no further.
    job.NewPage();
    for (int k = 0; k < kRows; ++k) {
      const int below = kFirst + (k + 1) * kPitch;
      Fill(job.Canvas(), below, below + kPitch / 2);
    }
    job.End();

    for (const int dpi : {72, 96, 110, 120, 150, 600}) {
      const QImage first = PdfPage(job.OutputFile(), 1, dpi);
      ASSERT_FALSE(first.isNull());
      EXPECT_EQ(Rules(first), kRows - 1 + kind.others) << dpi << " dpi";
      if (dpi != 600) continue;
      const QImage second = PdfPage(job.OutputFile(), 2, dpi);
      ASSERT_FALSE(second.isNull());
      EXPECT_EQ(Rules(second), 0) << dpi << " dpi, second page";
    }
  }
}
