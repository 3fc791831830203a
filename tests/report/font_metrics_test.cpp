// The run's font metrics: looked up by what tells fonts apart (a font
// changed in place is a new font), text widths kept per font and resolution
// and equal to a fresh measure, also after the kept widths were dropped.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <string>

#include "platform/component/graphics.h"
#include "platform/text.h"
#include "report/br_font_metrics.h"
#include "report_environment.h"

namespace {

int Fresh(const TBRFontMetrics& m, const std::string& text) {
  return QFontMetrics(m.Font, nullptr).horizontalAdvance(text::Cp1252ToQString(text));
}

TEST(BRFontMetricsTest, AFontChangedInPlaceIsLookedUpAgain) {
  TFont font;
  font.SetName("Liberation Sans");
  font.SetSize(10);
  const int small = BRTextWidth(BRFontMetrics(font, 96), "Hello World");
  const int smallHeight = BRFontMetrics(font, 96).Height;
  font.SetSize(20);
  const int large = BRTextWidth(BRFontMetrics(font, 96), "Hello World");
  EXPECT_GT(large, small * 3 / 2);
  EXPECT_GT(BRFontMetrics(font, 96).Height, smallHeight);
  font.SetStyle(TFontStyles{TFontStyle::fsBold});
  EXPECT_TRUE(BRFontMetrics(font, 96).Font.bold());
  font.SetStyle(TFontStyles{});
  EXPECT_FALSE(BRFontMetrics(font, 96).Font.bold());
  EXPECT_EQ(BRTextWidth(BRFontMetrics(font, 96), "Hello World"), large);
  // Another resolution is another font size in pixels.
  EXPECT_GT(BRFontMetrics(font, 600).Height, BRFontMetrics(font, 96).Height * 5);
  font.SetSize(10);
  EXPECT_EQ(BRTextWidth(BRFontMetrics(font, 96), "Hello World"), small);
}

TEST(BRFontMetricsTest, KeptWidthsEqualFreshMeasuresAlsoAfterTheyWereDropped) {
  TFont font;
  font.SetName("Liberation Sans");
  font.SetSize(11);
  const TBRFontMetrics& m = BRFontMetrics(font, 600);
  const std::string first = "AVATAR Wolf 1234";
  const int width = BRTextWidth(m, first);
  EXPECT_EQ(width, Fresh(m, first));
  EXPECT_EQ(BRTextWidth(m, first), width);
  // More distinct texts than are kept: the store starts over, values stay right.
  for (int i = 0; i < 5000; ++i) {
    const std::string t = "Name" + std::to_string(i);
    ASSERT_EQ(BRTextWidth(m, t), Fresh(m, t)) << t;
  }
  EXPECT_EQ(BRTextWidth(m, first), width);
  const std::string longText(200, 'W');
  EXPECT_EQ(BRTextWidth(m, longText), Fresh(m, longText));
  EXPECT_EQ(BRTextWidth(m, ""), 0);
}

}  // namespace
