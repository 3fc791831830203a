// A label with a caption of megabytes goes through the stored forms and
// back into a report without the memory growing many times its size: the
// text form is written straight from the stored bytes and the caption is
// measured piece by piece.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "platform/component/stream.h"
#include "report/band_rep.h"
#include "report/br_bands.h"
#include "report/br_font_metrics.h"
#include "report/br_text_controls.h"
#include "tests/support/peak_memory.h"

namespace {

std::unique_ptr<TBandRep> ReportWithLabel(const std::string& caption) {
  auto report = std::make_unique<TBandRep>(nullptr);
  report->SetName("BandRep1");
  report->ShowProgressWindow = false;
  auto* band = new TBRBand(report.get());
  band->SetName("Band1");
  band->SetParent(report.get());
  auto* label = new TBRLabel(report.get());
  label->SetName("Label1");
  label->SetParent(band);
  label->SetCaption(caption);
  return report;
}

TEST(BigCaption, LoadingItsTextFormTakesAFewTimesItsSize) {
  if (testsupport::kSanitizedMemory) GTEST_SKIP() << "a sanitizer's memory hides the program's";
  RegisterReportClasses();
  constexpr std::size_t kSize = std::size_t{20} << 20;
  std::string caption;
  caption.reserve(kSize + 16);
  for (unsigned n = 0; caption.size() < kSize; ++n) caption += "Wort" + std::to_string(n % 1000) + ' ';
  caption.resize(kSize);
  TMemoryStream text;
  {
    auto written = ReportWithLabel(caption);
    TMemoryStream binary;
    component::WriteComponentToStream(binary, written.get());
    binary.SetPosition(0);
    ObjectBinaryToText(binary, text);
  }
  text.SetPosition(0);
  auto read = std::make_unique<TBandRep>(nullptr);
  if (!testsupport::ResetPeakResident()) GTEST_SKIP() << "the peak memory cannot be measured here";
  const testsupport::PeakGrowth peak;
  {
    // The way a definition is loaded: its text to the binary form, read.
    TMemoryStream binary;
    ObjectTextToBinary(text, binary);
    binary.SetPosition(0);
    component::ReadComponentFromStream(binary, read.get());
  }
  const double grown = static_cast<double>(peak.KiB()) * 1024;
  auto* label = dynamic_cast<TBRLabel*>(read->FindComponent("Label1"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Caption(), caption);
  ASSERT_EQ(label->FormattedLines().size(), 1u);
  // Once the caption itself, its print text, its line, the binary form
  // and the string read from it: a little over five times; measuring it
  // whole took thirty.
  EXPECT_LT(grown, 8.0 * kSize) << grown / kSize << " times the caption";
}

TEST(BigCaption, AHugeTextMeasuredInPiecesIsAsWideAsShapedWhole) {
  TFont font;
  font.SetName("Arial");
  font.SetSize(10);
  const TBRFontMetrics& m = BRFontMetrics(font, 96);
  std::string huge;
  for (int n = 0; huge.size() < (std::size_t{1} << 18); ++n) huge += "Wort" + std::to_string(n) + (n % 7 ? " " : "-");
  const int whole = m.Metrics.horizontalAdvance(QString::fromLatin1(huge.data(), static_cast<qsizetype>(huge.size())));
  EXPECT_NEAR(BRTextWidth(m, huge), whole, 2);
  // Without a space to cut behind, too.
  const std::string solid(std::size_t{1} << 17, 'x');
  EXPECT_NEAR(BRTextWidth(m, solid),
              m.Metrics.horizontalAdvance(QString::fromLatin1(solid.data(), static_cast<qsizetype>(solid.size()))), 2);
}

}  // namespace
