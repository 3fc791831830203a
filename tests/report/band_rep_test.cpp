// The banded report run: the order of band prints over text tables (groups,
// sub-detail, child, loop and strings bands, page breaks with reprinted
// headers, empty sets), the run's page geometry and the guards against
// endless page advancing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "band_rep_fixture.h"
#include "report_environment.h"

using reporttest::BandRepFixture;

namespace {

using Log = std::vector<std::string>;

const std::vector<std::string> kCustomers = {"DE,Berlin,Anna", "DE,Berlin,Bernd", "DE,Bonn,Carl", "FR,Paris,Dora"};
const char* const kCustomerHeader = "Country:C:10::\r\nCity:C:20::\r\nName:C:20::\r\n";

class BandRepRun : public ::testing::Test, public BandRepFixture {};

TEST_F(BandRepRun, GroupsSubDetailChildLoopAndStringsPrintInControllerOrder) {
  Log log;
  auto* customers = Table("Customers", kCustomerHeader, kCustomers);
  auto* orders = Table("Orders", "Item:C:10::\r\n", {"Bolt", "Nut"});
  report_->SetDataSet(customers);
  Band("Title", TBRBandType::rbTitle, 50, &log);
  Band("PH", TBRBandType::rbPageHeader, 50, &log);
  Band("PF", TBRBandType::rbPageFooter, 50, &log);
  auto* country = Add<TBRGroup>("GHCountry", 30, &log);
  country->Expression = "Country";
  country->SetFooterBand(Band("GFCountry", TBRBandType::rbGroupFooter, 30, &log));
  auto* city = Add<TBRGroup>("GHCity", 30, &log);
  city->Expression = "City";
  city->SetFooterBand(Band("GFCity", TBRBandType::rbGroupFooter, 30, &log));
  auto* detail = Band("Detail", TBRBandType::rbDetail, 30, &log);
  auto* child = Add<TBRChildBand>("Child", 20, &log);
  child->SetParentBand(detail);
  auto* sub = Add<TBRSubDetail>("SD", 20, &log);
  sub->SetDataSet(orders);
  sub->SetHeaderBand(Band("SDH", TBRBandType::rbGroupHeader, 20, &log));
  sub->SetFooterBand(Band("SDF", TBRBandType::rbGroupFooter, 20, &log));
  auto* loop = Add<TBRLoopBand>("Loop", 20, &log);
  loop->SetPrintCount(2);
  auto* strings = Add<TBRStringsBand>("Strings", 20, &log);
  strings->Items().Add("a");
  strings->Items().Add("b");
  strings->SetPrintBefore(true);
  Band("Summary", TBRBandType::rbSummary, 50, &log);

  report_->PrepareReport();
  ASSERT_NE(report_->PageSink(), nullptr);
  EXPECT_EQ(report_->PageSink()->PageCount(), 1);

  const Log record = {"Strings", "Strings", "Detail", "Child", "SDH", "SD", "SD", "SDF", "Loop", "Loop"};
  Log expected = {"PH", "Title", "GHCountry", "GHCity"};
  auto add = [&](const Log& part) { expected.insert(expected.end(), part.begin(), part.end()); };
  add(record);
  add(record);
  add({"GFCity", "GHCity"});
  add(record);
  add({"GFCity", "GFCountry", "GHCountry", "GHCity"});
  add(record);
  add({"GFCity", "GFCountry", "Summary", "PF"});
  EXPECT_EQ(testing::PrintToString(log), testing::PrintToString(expected));
}

// Five 10 mm slots per page; four records of one city.
struct ReprintCase {
  bool outer, inner;
  Log expected;
};

class ReprintOnNewPage : public ::testing::TestWithParam<ReprintCase>, public BandRepFixture {};

TEST_P(ReprintOnNewPage, BreakInsideGroupReprintsTheAskingHeaders) {
  Log log;
  report_->SetDataSet(Table("Customers", kCustomerHeader,
                            {"DE,Berlin,A", "DE,Berlin,B", "DE,Berlin,C", "DE,Berlin,D"}));
  report_->Page.SetPaperSize(TBRPaperSize::Custom);
  report_->Page.SetLength(700);
  auto* country = Add<TBRGroup>("GHCountry", 100, &log);
  country->Expression = "Country";
  country->ReprintOnNewPage = GetParam().outer;
  auto* city = Add<TBRGroup>("GHCity", 100, &log);
  city->Expression = "City";
  city->ReprintOnNewPage = GetParam().inner;
  Band("D", TBRBandType::rbDetail, 100, &log);
  report_->PrepareReport();
  EXPECT_EQ(log, GetParam().expected);
  EXPECT_EQ(report_->PageSink()->PageCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReprintOnNewPage,
    ::testing::Values(ReprintCase{true, false, {"GHCountry", "GHCity", "D", "D", "D", "GHCountry", "GHCity", "D"}},
                      ReprintCase{false, true, {"GHCountry", "GHCity", "D", "D", "D", "GHCity", "D"}},
                      ReprintCase{false, false, {"GHCountry", "GHCity", "D", "D", "D", "D"}}));

TEST_F(BandRepRun, GroupChangeCausingTheBreakIsNotReprintedTwice) {
  Log log;
  report_->SetDataSet(Table("Customers", kCustomerHeader, {"DE,Berlin,A", "DE,Berlin,B", "DE,Bonn,C"}));
  report_->Page.SetPaperSize(TBRPaperSize::Custom);
  report_->Page.SetLength(600);  // four slots
  auto* country = Add<TBRGroup>("GHCountry", 100, &log);
  country->Expression = "Country";
  country->ReprintOnNewPage = true;
  auto* city = Add<TBRGroup>("GHCity", 100, &log);
  city->Expression = "City";
  city->ReprintOnNewPage = true;
  Band("D", TBRBandType::rbDetail, 100, &log);
  report_->PrepareReport();
  // The Bonn header opens page 2 itself: headers were due anyway, so the
  // country header is not reprinted and the city header prints once.
  EXPECT_EQ(log, (Log{"GHCountry", "GHCity", "D", "D", "GHCity", "D"}));
  EXPECT_EQ(report_->PageSink()->PageCount(), 2);
}

TEST_F(BandRepRun, EmptySetWithPrintIfEmptyPrintsOnePage) {
  Log log;
  report_->SetDataSet(Table("Customers", kCustomerHeader, {}));
  Band("Title", TBRBandType::rbTitle, 50, &log);
  Band("PH", TBRBandType::rbPageHeader, 50, &log);
  Band("CH", TBRBandType::rbColumnHeader, 50, &log);
  Band("Detail", TBRBandType::rbDetail, 50, &log);
  Band("Summary", TBRBandType::rbSummary, 50, &log);
  Band("PF", TBRBandType::rbPageFooter, 50, &log);
  report_->PrepareReport();
  EXPECT_EQ(log, (Log{"PH", "Title", "Detail", "Summary", "PF"}));
  EXPECT_EQ(report_->PageSink()->PageCount(), 1);

  log.clear();
  report_->WritePrintIfEmpty(false);
  report_->PrepareReport();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(report_->PageSink()->PageCount(), 0);
}

TEST_F(BandRepRun, NoPrintingBandGivesAnEmptyStore) {
  report_->PrepareReport();
  ASSERT_NE(report_->PageSink(), nullptr);
  EXPECT_EQ(report_->PageSink()->PageCount(), 0);
  const std::string file = reporttest::TempDir() + "/empty.brp";
  report_->PageSink()->Save(file);
  EXPECT_EQ(std::filesystem::file_size(file), 120u);
}

TEST_F(BandRepRun, OnNeedDataWithoutRecordPrintsNothing) {
  Log log;
  int calls = 0;
  report_->OnNeedData = [&](TObject*, bool& more) {
    ++calls;
    more = false;
  };
  Band("Title", TBRBandType::rbTitle, 50, &log);
  Band("Detail", TBRBandType::rbDetail, 50, &log);
  report_->PrepareReport();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(log.empty());

  // Three records from the event.
  calls = 0;
  report_->OnNeedData = [&](TObject*, bool& more) { more = ++calls <= 3; };
  report_->PrepareReport();
  EXPECT_EQ(log, (Log{"Title", "Detail", "Detail", "Detail"}));
}

TEST_F(BandRepRun, BeforePrintVetoSkipsBandButChildPrints) {
  Log log;
  report_->SetDataSet(Table("Customers", kCustomerHeader, {"DE,Berlin,A", "DE,Bonn,B"}));
  auto* detail = Band("Detail", TBRBandType::rbDetail, 50, &log);
  detail->BeforePrint = [](TBRCustomBand*, bool& print) { print = false; };
  auto* child = Add<TBRChildBand>("Child", 20, &log);
  child->SetParentBand(detail);
  Band("Summary", TBRBandType::rbSummary, 50, &log);
  report_->PrepareReport();
  EXPECT_EQ(log, (Log{"Child", "Child", "Summary"}));
}

TEST_F(BandRepRun, ForceNewPageSwallowedOnceAfterTitle) {
  Log log;
  report_->SetDataSet(Table("Customers", kCustomerHeader, {"DE,Berlin,A", "DE,Bonn,B", "FR,Paris,C"}));
  Band("Title", TBRBandType::rbTitle, 50, &log);
  Band("Detail", TBRBandType::rbDetail, 50, &log)->ForceNewPage = true;
  report_->PrepareReport();
  // The first request after the title is swallowed, every later one breaks.
  EXPECT_EQ(report_->PageSink()->PageCount(), 3);
}

TEST_F(BandRepRun, CancelDuringLoopStopsWithoutFootersAndAbortsDocument) {
  Log log;
  report_->SetDataSet(Table("Customers", kCustomerHeader, kCustomers));
  auto* g = Add<TBRGroup>("GH", 30, &log);
  g->Expression = "Country";
  g->SetFooterBand(Band("GF", TBRBandType::rbGroupFooter, 30, &log));
  auto* detail = Band("Detail", TBRBandType::rbDetail, 30, &log);
  Band("Summary", TBRBandType::rbSummary, 30, &log);
  int n = 0;
  detail->AfterPrint = [&](TBRCustomBand*, bool) {
    log.push_back("Detail");
    if (++n == 2) report_->CancelRun();
  };
  report_->PrepareReport();
  EXPECT_EQ(log, (Log{"GH", "Detail", "Detail"}));
  EXPECT_TRUE(report_->Idle());
}

TEST_F(BandRepRun, SinkCancelledFromProgressAbortsThePrintWithoutAfterPrint) {
  report_->SetDataSet(Table("Customers", kCustomerHeader, kCustomers));
  auto* detail = Band("Detail", TBRBandType::rbDetail, 2000);
  int details = 0;
  detail->AfterPrint = [&](TBRCustomBand*, bool) {
    if (++details == 2) report_->PageSink()->Cancel();  // as the progress window's Cancel does
  };
  bool afterPrint = false;
  report_->OnAfterPrint = [&](TObject*) { afterPrint = true; };
  report_->ReportTitle = "cancelled";
  report_->PrintReport();
  EXPECT_EQ(details, 2);
  EXPECT_FALSE(afterPrint);
  EXPECT_TRUE(report_->Idle());
  for (const auto& e : std::filesystem::directory_iterator(reporttest::PdfDir()))
    EXPECT_NE(e.path().filename().string().rfind("cancelled", 0), 0u) << e.path();

  // Uncancelled, the same report prints and says so.
  detail->AfterPrint = nullptr;
  report_->PrintReport();
  EXPECT_TRUE(afterPrint);
}

}  // namespace
