// Rules drawn on a 600-dpi page among what is drawn after them: printed to a
// PDF and rendered by poppler as a viewer shows it (default antialiasing),
// and recorded as a stored page and played as the preview plays it, at
// screen resolutions from 36 dpi on, where a later drawing's rounded edge
// reaches a rule's pixel row, and at 600 dpi, where the pixels are paper's.
#include "platform/printing/kept_rules.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/printing/canvas.h"
#include "platform/printing/page_image.h"
#include "platform/printing/print_job.h"

using namespace printing;

namespace {

constexpr int kRows = 20;
constexpr int kFirst = 1000, kPitch = 118;  // 600-dpi pixels: rows of 5 mm
constexpr int kLeft = 300, kRight = 3300;
// The part of the page the tests look at (600-dpi pixels).
const QRect kLooked(kLeft, 0, kRight - kLeft, kFirst + (kRows + 2) * kPitch);

const int kScreens[] = {36, 48, 50, 60, 72, 96, 110, 120, 150, 300, 600};
// The preview plays its stored pages at these.
const int kPreviews[] = {48, 96};

using Page = std::function<void(TCanvas&)>;

// Pages drawn by draw (one call a page) printed to a PDF; its name.
std::string Pdf(const std::string& title, const std::vector<Page>& pages) {
  TPrintJob job;
  job.SetTitle(title);
  job.Begin();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) job.NewPage();
    pages[i](job.Canvas());
  }
  job.End();
  return job.OutputFile();
}

QRect At(const QRect& px600, int dpi) {
  const auto to = [dpi](int v) { return v * dpi / 600; };
  return QRect(QPoint(to(px600.left()), to(px600.top())), QPoint(to(px600.right()), to(px600.bottom())));
}

// The looked-at part of a page of the PDF rendered by poppler.
QImage PdfPage(const std::string& pdf, int page, int dpi) {
  const std::string base = pdf + "-" + std::to_string(page) + "-" + std::to_string(dpi);
  const QRect r = At(kLooked, dpi);
  const std::string command = "pdftoppm -r " + std::to_string(dpi) + " -singlefile -f " + std::to_string(page) +
                              " -l " + std::to_string(page) + " -x " + std::to_string(r.x()) + " -W " +
                              std::to_string(r.width()) + " -y " + std::to_string(r.y()) + " -H " +
                              std::to_string(r.height()) + " '" + pdf + "' '" + base + "'";
  if (std::system(command.c_str()) != 0) return {};
  return QImage(QString::fromStdString(base + ".ppm")).convertToFormat(QImage::Format_RGB32);
}

// The page recorded as a stored page is (an A4 page drawn at 600 dpi).
TPageImage StoredPage(const Page& draw) {
  TPageImage page(794, 1123);
  TCanvas c(page.BeginPaint(TPageImage::kDrawingDpi), TPageImage::kDrawingDpi, TPageImage::kDrawingDpi);
  draw(c);
  c.PageFinished();
  page.EndPaint();
  return page;
}

// The looked-at part of a stored page as the preview plays it.
QImage Played(const TPageImage& page, int dpi) { return page.Render(dpi).copy(At(kLooked, dpi)); }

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

void Fill(TCanvas& c, int top, int bottom, TColor color = 0xFFFFFF) {
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  c.Brush().SetColor(color);
  c.FillRect(QRect(0, top, 3600, bottom - top));
}

}  // namespace

// Each row: its white background, then its rule at the bottom a few
// 600-dpi pixels above the next row's background (3, or 12: farther than
// a 96-dpi pixel, within a 36-dpi one). The last row's next background
// starts on its rule: paper shows the fill there, and so must the screen.
// A second page draws the next backgrounds alone: the first page's rules
// do not come back on it.
TEST(KeptRulesTest, ARuleShowsOverTheNextFillAtEveryResolutionUnlessPaperHidesIt) {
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
  for (const int gap : {3, 12}) {
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(gap) + " pixels above the next row");
      const Page rows = [&](TCanvas& c) {
        for (int k = 0; k < kRows; ++k) {
          const int top = kFirst + k * kPitch, rule = top + kPitch - gap;
          Fill(c, top, rule + gap);
          kind.draw(c, kLeft, kRight, rule);
        }
        // The last rule lies under the background after it.
        Fill(c, kFirst + kRows * kPitch - gap, kFirst + (kRows + 1) * kPitch);
      };
      // Backgrounds just below where the rules were, reaching no further.
      const Page below = [](TCanvas& c) {
        for (int k = 0; k < kRows; ++k) {
          const int next = kFirst + (k + 1) * kPitch;
          Fill(c, next, next + kPitch / 2);
        }
      };
      const std::string pdf = Pdf(std::string("Regeln ") + kind.name + " " + std::to_string(gap), {rows, below});
      for (const int dpi : kScreens) {
        const QImage first = PdfPage(pdf, 1, dpi);
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(Rules(first), kRows - 1 + kind.others) << "PDF at " << dpi << " dpi";
        if (dpi != 600) continue;
        const QImage second = PdfPage(pdf, 2, dpi);
        ASSERT_FALSE(second.isNull());
        EXPECT_EQ(Rules(second), 0) << dpi << " dpi, second page";
      }
      const TPageImage stored = StoredPage(rows);
      for (const int dpi : kPreviews) EXPECT_EQ(Rules(Played(stored, dpi)), kRows - 1 + kind.others) << "stored page at " << dpi << " dpi";
    }
  }
}

namespace {

// A red rule across the page, and over its middle something drawn after it
// that covers it on paper; then the next row's white background just below
// the rule, near it, covering it nowhere.
constexpr int kRule = 1500;
constexpr int kOverLeft = 1500, kOverRight = 2100;

bool Red(QRgb p) { return qRed(p) > 160 && qGreen(p) < 110 && qBlue(p) < 110; }

// The red pixels in the rows around the rule, in columns [x0, x1) (looked-at
// part's pixels at dpi).
int RedAround(const QImage& image, int dpi, int x0, int x1) {
  const int row = (kRule - kLooked.top()) * dpi / 600;
  int red = 0;
  for (int y = std::max(0, row - 2); y <= std::min(image.height() - 1, row + 2); ++y)
    for (int x = std::max(0, x0); x < std::min(image.width(), x1); ++x) red += Red(image.pixel(x, y));
  return red;
}

// The columns in [x0, x1) that show no red in the rows around the rule.
int ColumnsWithoutRule(const QImage& image, int dpi, int x0, int x1) {
  int missing = 0;
  for (int x = x0; x < x1; ++x) missing += RedAround(image, dpi, x, x + 1) == 0;
  return missing;
}

}  // namespace

// Paper shows the text, the picture, the fill or the ellipse drawn over the
// rule where it covers it, and the rule everywhere else: so must the PDF on
// a screen at every resolution, and the stored page as the preview plays it.
TEST(KeptRulesTest, WhatIsDrawnOverARuleStaysOverItAtEveryResolution) {
  struct Over {
    const char* name;
    std::function<void(TCanvas&)> draw;
  };
  const Over overs[] = {
      {"text",
       [](TCanvas& c) {
         c.Font().SetName("Liberation Sans");
         c.Font().SetSize(24);
         c.Font().SetColor(0);
         c.Brush().SetStyle(TBrushStyle::bsClear);
         // Its capitals cross the rule.
         c.TextOut(kOverLeft, kRule + 60 - c.Ascent(), "HHHH");
       }},
      {"picture",
       [](TCanvas& c) {
         QImage blue(8, 8, QImage::Format_RGB32);
         blue.fill(Qt::blue);
         c.StretchDraw(QRect(kOverLeft, kRule - 100, kOverRight - kOverLeft, 200), blue);
       }},
      {"fill",
       [](TCanvas& c) {
         c.Brush().SetStyle(TBrushStyle::bsSolid);
         c.Brush().SetColor(0x00FF00);
         c.FillRect(QRect(kOverLeft, kRule - 100, kOverRight - kOverLeft, 200));
       }},
      {"ellipse",
       [](TCanvas& c) {
         c.Brush().SetStyle(TBrushStyle::bsSolid);
         c.Brush().SetColor(0x00FF00);
         c.Pen().SetStyle(TPenStyle::psClear);
         c.Ellipse(kOverLeft, kRule - 100, kOverRight, kRule + 101);
       }},
  };
  for (const Over& over : overs) {
    SCOPED_TRACE(over.name);
    const auto page = [&](bool nextRow) {
      return [&over, nextRow](TCanvas& c) {
        c.Pen().SetColor(0x0000FF);
        c.MoveTo(kLeft, kRule);
        c.LineTo(kRight, kRule);
        over.draw(c);
        if (nextRow) Fill(c, kRule + 5, kRule + 200);
      };
    };
    // The same page without the next row: nothing comes near the rule.
    const std::string pdf = Pdf(std::string("Darueber ") + over.name, {page(true), page(false)});
    const TPageImage stored = StoredPage(page(true)), alone = StoredPage(page(false));
    const auto check = [&](const QImage& shown, const QImage& without, int dpi, const std::string& what) {
      ASSERT_FALSE(shown.isNull());
      const int x0 = (kOverLeft - kLeft) * dpi / 600, x1 = (kOverRight - kLeft) * dpi / 600;
      if (std::string(over.name) == "text") {
        // Where the text crosses the rule: never more red than the page
        // without the next row shows, which has the letters over the rule.
        const int textEnd = x0 + (x1 - x0) * 3 / 5;
        EXPECT_LE(RedAround(shown, dpi, x0, textEnd), RedAround(without, dpi, x0, textEnd) + 2) << what;
        EXPECT_LT(RedAround(without, dpi, x0, textEnd), textEnd - x0) << what << ": the letters cover the rule";
      } else {
        EXPECT_EQ(RedAround(shown, dpi, x0 + 2, x1 - 2), 0) << what;
      }
      // Everywhere else the rule shows.
      EXPECT_EQ(ColumnsWithoutRule(shown, dpi, 2, x0 - 2), 0) << what;
      EXPECT_EQ(ColumnsWithoutRule(shown, dpi, x1 + 2, shown.width() - 2), 0) << what;
    };
    for (const int dpi : kScreens) check(PdfPage(pdf, 1, dpi), PdfPage(pdf, 2, dpi), dpi, "PDF at " + std::to_string(dpi) + " dpi");
    for (const int dpi : kPreviews)
      check(Played(stored, dpi), Played(alone, dpi), dpi, "stored page at " + std::to_string(dpi) + " dpi");
  }
}
