#include "platform/printing/page_image.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/printing/canvas.h"

using namespace printing;

namespace {

TPageImage SamplePage() {
  TPageImage page(794, 1123);  // A4 at 96 dpi
  QPainter& p = page.BeginPaint();
  TCanvas c(p, 96, 96);
  c.Font().SetName("Liberation Sans");
  c.Font().SetSize(12);
  c.TextOut(38, 76, "Hello page");
  c.Brush().SetColor(0x00FF00);
  c.Rectangle(100, 200, 300, 260);
  c.MoveTo(0, 500);
  c.LineTo(794, 500);
  c.TextOut(400, 900, "Second run");
  page.EndPaint();
  return page;
}

}  // namespace

TEST(PageImageTest, HeaderBytesAreOurs) {
  const TPageImage page = SamplePage();
  const std::string bytes = page.Save();
  ASSERT_GT(bytes.size(), TPageImage::kHeaderSize);
  EXPECT_EQ(bytes.substr(0, 4), "BRQP");
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 1);
  EXPECT_EQ(static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8, 794);
  EXPECT_EQ(static_cast<unsigned char>(bytes[12]) | static_cast<unsigned char>(bytes[13]) << 8, 1123);
  EXPECT_EQ(static_cast<unsigned char>(bytes[16]), 96);
  for (std::size_t i = 24; i < 64; ++i) EXPECT_EQ(bytes[i], '\0') << i;
  EXPECT_FALSE(TPageImage::IsEnhancedMetafile(bytes));
}

TEST(PageImageTest, TextRunsAndRenderingSurviveARoundTrip) {
  const TPageImage page = SamplePage();
  const auto runs = page.TextRuns();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Text, "Hello page");
  EXPECT_NEAR(runs[0].Position.x(), 38, 0.01);
  EXPECT_GT(runs[0].Position.y(), 76);  // the baseline
  EXPECT_EQ(runs[1].Text, "Second run");

  const TPageImage back = TPageImage::Load(page.Save());
  EXPECT_EQ(back.Width(), 794);
  EXPECT_EQ(back.Height(), 1123);
  EXPECT_EQ(back.TextRuns(), runs);
  const QImage a = page.Render(), b = back.Render();
  EXPECT_EQ(a.size(), QSize(794, 1123));
  EXPECT_EQ(a, b);
  EXPECT_EQ(QColor(a.pixel(150, 230)), QColor(0, 255, 0));
  EXPECT_EQ(QColor(a.pixel(150, 270)), QColor(Qt::white));
}

TEST(PageImageTest, PlayScalesToTheTargetAtAnyResolution) {
  const TPageImage page = SamplePage();
  const QImage at96 = page.Render(96);
  const QImage at300 = page.Render(300);
  EXPECT_NEAR(at300.width(), 794 * 300 / 96, 1);
  // The green box lands at the same place in page terms.
  EXPECT_EQ(QColor(at300.pixel(150 * 300 / 96, 230 * 300 / 96)), QColor(0, 255, 0));
  EXPECT_EQ(QColor(at300.pixel(310 * 300 / 96, 230 * 300 / 96)), QColor(Qt::white));
  EXPECT_EQ(QColor(at96.pixel(310, 230)), QColor(Qt::white));
}

TEST(PageImageTest, ForeignDataIsRefusedWithAClearMessage) {
  std::string emf(200, '\0');
  emf[0] = 1;
  emf.replace(40, 4, " EMF");
  try {
    TPageImage::Load(emf);
    FAIL() << "an enhanced metafile was accepted";
  } catch (const EPageImageError& e) {
    EXPECT_NE(std::string(e.what()).find("enhanced metafile"), std::string::npos);
  }
  EXPECT_THROW(TPageImage::Load("short"), EPageImageError);
  std::string bytes = SamplePage().Save();
  std::string truncated = bytes.substr(0, bytes.size() - 10);
  EXPECT_THROW(TPageImage::Load(truncated), EPageImageError);
  std::string flipped = bytes;
  flipped[bytes.size() / 2] ^= 0x5A;
  EXPECT_THROW(TPageImage::Load(flipped), EPageImageError);
  std::string huge = bytes;
  huge[9] = 0x7F;  // width far beyond any paper
  EXPECT_THROW(TPageImage::Load(huge), EPageImageError);
}

TEST(PageImageTest, AnEmptyPageHasNoRuns) {
  TPageImage page(100, 100);
  page.BeginPaint();
  page.EndPaint();
  EXPECT_TRUE(page.TextRuns().empty());
  const TPageImage back = TPageImage::Load(page.Save());
  EXPECT_EQ(back.Width(), 100);
  EXPECT_EQ(back.Render().pixel(50, 50), QColor(Qt::white).rgb());
}
