// The label-printing report: skipping used positions of the first sheet,
// the label count, the row gap between label rows, the advance run that
// learns the page count, and the undo of all of it on every path. Printed
// to the virtual printer (600 dpi) and read back with pdftotext -bbox.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/printing/pdf_tools.h"
#include "designer/elements/label_report.h"
#include "tests/designer/support/designer_environment.h"
#include "platform/exception.h"
#include "report/br_text_controls.h"
#include "tests/platform/component/text_form.h"

namespace {

constexpr double kPointsPerTenth = 72.0 / 254.0;

// A4, margins 10 mm; a loop band "LabelBand" printing "L<n>" at its top left.
class LabelReport : public ::testing::Test {
protected:
  LabelReport() {
    root_ = std::make_unique<TComponent>(nullptr);
    root_->SetName("LabelForm");
    report_ = new TEBandRep(root_.get());
    report_->SetName("BandReport");
    report_->ShowProgressWindow = false;
    report_->Font()->SetName("Liberation Sans");
    report_->ReportTitle = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  TBRLoopBand* LabelBand(double height, double width = 1900) {
    auto* band = new TBRLoopBand(root_.get());
    band->SetName("LabelBand");
    band->SetParent(report_);
    band->SetMaster(report_);
    band->SetBandHeight(height);
    band->SetBandWidth(width);
    auto* text = new TBRExpr(root_.get());
    text->SetName("LabelText");
    text->SetParent(band);
    text->SetSize(0, 0, 300, 40);
    text->SetExpression("'L' + STR(LABELBAND + 1)");
    return band;
  }

  TBREChildBand* RowSpace(TBRCustomBand* parent, double height) {
    auto* band = new TBREChildBand(root_.get());
    band->SetName("RowSpace");
    band->SetParent(report_);
    band->SetParentBand(parent);
    band->SetBandHeight(height);
    band->SetBandWidth(parent->BandSize().Width);
    return band;
  }

  std::string Pdf() const { return designertest::PdfDir() + "/" + report_->ReportTitle + ".pdf"; }

  // "L<n>" -> (page, x, y) in points.
  struct Spot {
    int page = 0;
    double x = 0, y = 0;
  };
  std::map<int, Spot> Labels() const {
    std::map<int, Spot> labels;
    for (const auto& w : pdftools::PdfWords(Pdf()))
      if (w.text.startsWith('L')) labels[w.text.mid(1).toInt()] = {w.page, w.xMin, w.yMin};
    return labels;
  }

  std::vector<TComponent*> Components() const { return root_->ComponentList(); }

  std::unique_ptr<TComponent> root_;
  TEBandRep* report_;
};

TEST_F(LabelReport, FirstLabelSkipsUsedPositionsOfATwoColumnSheet) {
  // 8 rows of 34 mm in the 277 mm between the margins, 2 columns of 90 mm.
  report_->Page.SetColumns(2);
  report_->Page.ColumnSpace = 100;
  LabelBand(340, 900);
  report_->LabelSettings().FirstLabel = 11;
  report_->LabelSettings().LabelCount = 20;
  const std::vector<TComponent*> before = Components();
  report_->PrintWithLabelLayout();
  EXPECT_EQ(Components(), before);  // the run's bands are gone
  const auto labels = Labels();
  ASSERT_EQ(labels.size(), 20u);
  // Positions 11 to 16 of the first sheet: column 2, rows 3 to 8.
  const Spot first = labels.at(1), sixth = labels.at(6), next = labels.at(7), last = labels.at(20);
  EXPECT_EQ(first.page, 1);
  EXPECT_EQ(sixth.page, 1);
  EXPECT_EQ(next.page, 2);
  EXPECT_EQ(last.page, 2);
  // Label 7 starts the second sheet at column 1, row 1.
  EXPECT_NEAR(first.x - next.x, 1000 * kPointsPerTenth, 1.0);
  EXPECT_NEAR(first.y - next.y, 2 * 340 * kPointsPerTenth, 1.0);
  EXPECT_NEAR(sixth.y - first.y, 5 * 340 * kPointsPerTenth, 1.0);
  // The sheet is filled column by column from there.
  EXPECT_NEAR(labels.at(15).x - next.x, 1000 * kPointsPerTenth, 1.0);
  EXPECT_NEAR(labels.at(15).y, next.y, 1.0);
}

TEST_F(LabelReport, LabelCountFromTheFirstPosition) {
  LabelBand(200);
  for (int firstLabel : {0, 1}) {
    SCOPED_TRACE(firstLabel);
    report_->ReportTitle = "LabelCount" + std::to_string(firstLabel);
    report_->LabelSettings().FirstLabel = firstLabel;
    report_->LabelSettings().LabelCount = 12;
    report_->PrintWithLabelLayout();
    const auto labels = Labels();
    ASSERT_EQ(labels.size(), 12u);
    EXPECT_EQ(labels.rbegin()->first, 12);
    EXPECT_NEAR(labels.at(2).y - labels.at(1).y, 200 * kPointsPerTenth, 1.0);
    EXPECT_NEAR(labels.at(1).y, 100 * kPointsPerTenth, 2.0);  // at the top margin
  }
}

TEST_F(LabelReport, RowGapIsLeftOutAfterTheLastRowOfAColumn) {
  // 30 mm labels and a 4 mm gap: 8 rows, (277 + 4) / 34.
  TBRLoopBand* band = LabelBand(300);
  TBREChildBand* gap = RowSpace(band, 40);
  std::vector<std::pair<int, bool>> decisions;
  std::vector<int> pages;
  gap->BeforePrint = [&](TBRCustomBand*, bool& print) {
    decisions.emplace_back(gap->PagePrints, print);
    pages.push_back(report_->PageNumber());
  };
  report_->LabelSettings().FirstLabel = 3;
  report_->LabelSettings().LabelCount = 22;
  report_->PrintWithLabelLayout();
  ASSERT_EQ(decisions.size(), 22u);
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    SCOPED_TRACE(i);
    // Page 1 holds labels 1..6 (positions 3..8), page 2 labels 7..14.
    const bool lastOfColumn = i == 5 || i == 13 || i == 21;
    EXPECT_EQ(decisions[i].second, !lastOfColumn);
    EXPECT_EQ(pages[i], i < 6 ? 1 : i < 14 ? 2 : 3);
  }
  const auto labels = Labels();
  ASSERT_EQ(labels.size(), 22u);
  EXPECT_NEAR(labels.at(1).y - labels.at(7).y, 2 * 340 * kPointsPerTenth, 1.0);
  EXPECT_NEAR(labels.at(6).y - labels.at(1).y, 5 * 340 * kPointsPerTenth, 1.0);
  EXPECT_EQ(labels.at(14).page, 2);
  EXPECT_NEAR(labels.at(14).y - labels.at(7).y, 7 * 340 * kPointsPerTenth, 1.0);
  EXPECT_EQ(labels.at(15).page, 3);
  EXPECT_NEAR(labels.at(15).y, labels.at(7).y, 1.0);
}

TEST_F(LabelReport, RowGapsCountAfreshInEveryRun) {
  // 30 mm labels, 4 mm gaps: 8 rows a column. Five labels, run twice, or
  // once after an advance run of the same page: each run places them alike.
  TBRLoopBand* band = LabelBand(300);
  RowSpace(band, 40);
  report_->LabelSettings().LabelCount = 5;
  for (bool advance : {false, true}) {
    SCOPED_TRACE(advance);
    report_->PrepareAutomatically = advance;
    std::vector<std::map<int, Spot>> runs;
    for (int run = 0; run < 2; ++run) {
      report_->ReportTitle = std::string("RowGaps") + (advance ? "Advance" : "Plain") + std::to_string(run);
      report_->PrintWithLabelLayout();
      runs.push_back(Labels());
    }
    for (const auto& labels : runs) {
      ASSERT_EQ(labels.size(), 5u);
      for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(labels.at(n).page, 1);
        EXPECT_NEAR(labels.at(n).y - labels.at(1).y, (n - 1) * 340 * kPointsPerTenth, 1.0);
      }
    }
  }
}

TEST_F(LabelReport, LabelsTallerThanThePageOrWithoutHeightEnd) {
  for (double height : {3000.0, 0.0}) {
    SCOPED_TRACE(height);
    auto root = std::make_unique<TComponent>(nullptr);
    auto* report = new TEBandRep(root.get());
    report->ShowProgressWindow = false;
    report->ReportTitle = "probe" + std::to_string(static_cast<int>(height));
    auto* band = new TBRLoopBand(root.get());
    band->SetName("LabelBand");
    band->SetParent(report);
    band->SetBandHeight(height);
    auto* gap = new TBREChildBand(root.get());
    gap->SetName("RowSpace");
    gap->SetParent(report);
    gap->SetParentBand(band);
    gap->SetBandHeight(height == 0 ? 0 : 20);
    report->LabelSettings().FirstLabel = 5;
    report->LabelSettings().LabelCount = 3;
    ASSERT_TRUE(report->ApplyLabelLayout());
    // A band taller than the page still takes a row: one column per label
    // skipped. A band without height skips nothing.
    EXPECT_EQ(report->SpacerBands().size(), height == 0 ? 0u : 5u);
    report->RemoveLabelLayout();
    report->PrintWithLabelLayout();
    EXPECT_EQ(root->ComponentCount(), 3);
  }
}

TEST_F(LabelReport, AdvanceRunKnowsThePageCountBeforeThePrint) {
  LabelBand(300);
  report_->LabelSettings().LabelCount = 20;  // 9 per page: 3 pages
  report_->PrepareAutomatically = true;
  std::vector<int> seen;
  report_->OnStartPage = [&](TCustomBandRep*) { seen.push_back(report_->PreparedPageCount()); };
  report_->PrintWithLabelLayout();
  // The advance run saw 0 (it runs first); the print saw 3 on every page.
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 3, 3, 3}));
  EXPECT_EQ(report_->PreparedPageCount(), 0);
  EXPECT_EQ(pdftools::PdfInfo(Pdf()).pages, 3);
  EXPECT_FALSE(report_->BandsHidden());
  EXPECT_EQ(report_->PageSink(), nullptr);
}

TEST_F(LabelReport, AFailingRunLeavesTheReportAsItWas) {
  TBRLoopBand* band = LabelBand(300);
  report_->LabelSettings().FirstLabel = 4;
  report_->LabelSettings().LabelCount = 5;
  report_->PrepareAutomatically = true;
  report_->SetBandsHidden(false);
  const std::vector<TComponent*> before = Components();
  int runs = 0, failAt = 1;
  report_->BeforePrint = [&](TCustomBandRep*, bool&) {
    if (++runs == failAt) throw EConvertError("kaputt");
  };
  for (int fail : {1, 2}) {
    SCOPED_TRACE(fail);  // 1: the advance run raises, 2: the print itself
    runs = 0;
    failAt = fail;
    EXPECT_THROW(report_->PrintWithLabelLayout(), EConvertError);
    EXPECT_EQ(Components(), before);
    EXPECT_FALSE(report_->LabelLayoutApplied());
    EXPECT_FALSE(report_->BandsHidden());
    EXPECT_EQ(report_->PreparedPageCount(), 0);
    EXPECT_EQ(report_->SkipBand(), nullptr);
    EXPECT_TRUE(report_->SpacerBands().empty());
    EXPECT_EQ(band->Master(), report_);
    EXPECT_TRUE(report_->Idle());
  }
  // And the next output works again from a clean start.
  failAt = 0;
  report_->PrintWithLabelLayout();
  EXPECT_EQ(Labels().size(), 5u);
}

TEST_F(LabelReport, DetailBandLabelsSkipWithAGroup) {
  // A list report: the detail band is the label band, a group skips.
  auto* detail = new TBRBand(root_.get());
  detail->SetName("DetailBand");
  detail->SetBandType(TBRBandType::rbDetail);
  detail->SetParent(report_);
  detail->SetBandHeight(300);
  report_->LabelSettings().FirstLabel = 3;
  ASSERT_TRUE(report_->ApplyLabelLayout());
  EXPECT_NE(dynamic_cast<TBRGroup*>(report_->SkipBand()), nullptr);
  ASSERT_EQ(report_->SpacerBands().size(), 1u);
  EXPECT_DOUBLE_EQ(report_->SpacerBands()[0]->BandSize().Height, 600);  // in 0.1 mm, not pixels
  report_->RemoveLabelLayout();
  EXPECT_EQ(report_->SkipBand(), nullptr);
  EXPECT_EQ(root_->ComponentCount(), 2);
}

TEST_F(LabelReport, RowsThatFitCountWholeRows) {
  EXPECT_EQ(LabelRowsThatFit(2770, 340), 8);
  EXPECT_EQ(LabelRowsThatFit(8 * 0.1 * 3 - 1e-12, 0.3), 8);  // 7.9999999 is 8
  EXPECT_EQ(LabelRowsThatFit(2770, 3000), 1);                // taller than the page
  EXPECT_EQ(LabelRowsThatFit(2770, 0), 1);
  EXPECT_EQ(LabelRowsThatFit(-5, 10), 1);
  EXPECT_EQ(LabelRowsThatFit(2770, 346.3), 7);  // 7.999: the eighth does not fit
}

TEST(LabelReportStream, SettingsTravelWithTheReport) {
  auto report = std::make_unique<TEBandRep>(nullptr);
  report->SetName("BandReport");
  report->LabelSettings().FirstLabel = 7;
  report->LabelSettings().LabelCount = 30;
  report->PrepareAutomatically = true;
  std::string text = componenttest::TextForm(report.get());
  std::erase(text, '\r');
  EXPECT_NE(text.find("object BandReport: TEBandRep\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  LabelSettings.FirstLabel = 7\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  LabelSettings.LabelCount = 30\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  PrepareAutomatically = True\n"), std::string::npos) << text;
  auto loaded = componenttest::FromTextForm(text);
  auto* back = dynamic_cast<TEBandRep*>(loaded.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->LabelSettings().FirstLabel, 7);
  EXPECT_EQ(back->LabelSettings().LabelCount, 30);
  EXPECT_TRUE(back->PrepareAutomatically);
}

}  // namespace
