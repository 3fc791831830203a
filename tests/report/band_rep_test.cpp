// The banded report run: the order of band prints over text tables (groups,
// sub-detail, child, loop and strings bands, page breaks with reprinted
// headers, empty sets), the run's page geometry and the guards against
// endless page advancing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <optional>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <fstream>

#include "../platform/printing/pdf_tools.h"
#include "band_rep_fixture.h"
#include "platform/component/class_registry.h"
#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "platform/component/stream.h"
#include "report/br_text_controls.h"
#include "report_environment.h"
#include "tests/platform/component/text_form.h"
#include "tests/support/file_size_limit.h"

using reporttest::BandRepFixture;

namespace {

using Log = std::vector<std::string>;

// Sorted by country, then city, because the group bands react to a change from one record to the
// next. Anna and Bernd share both groups, Carl changes the city alone, and Dora changes country
// and city together, so the last record opens both groups.
const std::vector<std::string> kCustomers = {"DE,Berlin,Anna", "DE,Berlin,Bernd", "DE,Bonn,Carl", "FR,Paris,Dora"};
// One field per CRLF-ended line, beginning with its name. The rows give their values in this
// order, separated by commas.
const char* const kCustomerHeader = "Country:C:10::\r\nCity:C:20::\r\nName:C:20::\r\n";

// Groups on Country (outer) and City (inner), each with its footer, every
// band's print logged.
std::pair<TBRGroup*, TBRGroup*> AddCountryAndCityGroups(BandRepFixture& f, Log& log) {
  // Country is added before City, and the runs nest the groups in that order: the first one added
  // is the outer group. The log is handed over by address, so it must outlive the runs of the
  // report.
  auto* country = f.Add<TBRGroup>("GHCountry", 30, &log);
  country->Expression = "Country";
  country->SetFooterBand(f.Band("GFCountry", TBRBandType::rbGroupFooter, 30, &log));
  auto* city = f.Add<TBRGroup>("GHCity", 30, &log);
  city->Expression = "City";
  city->SetFooterBand(f.Band("GFCity", TBRBandType::rbGroupFooter, 30, &log));
  // Returned as outer, then inner, so that a caller can look at the groups' state after the run.
  return {country, city};
}

class BandRepRun : public ::testing::Test, public BandRepFixture {};

// One report holds nearly every kind of band, so that their order around a single detail record
// can be read from the log. The heights add up to 1340 of the 2770 printable tenths of a
// millimetre, so no page break disturbs the order.
TEST_F(BandRepRun, GroupsSubDetailChildLoopAndStringsPrintInControllerOrder) {
  Log log;
  auto* customers = Table("Customers", kCustomerHeader, kCustomers);
  auto* orders = Table("Orders", "Item:C:10::\r\n", {"Bolt", "Nut"});
  report_->SetDataSet(customers);
  Band("Title", TBRBandType::rbTitle, 50, &log);
  Band("PH", TBRBandType::rbPageHeader, 50, &log);
  Band("PF", TBRBandType::rbPageFooter, 50, &log);
  AddCountryAndCityGroups(*this, log);
  auto* detail = Band("Detail", TBRBandType::rbDetail, 30, &log);
  auto* child = Add<TBRChildBand>("Child", 20, &log);
  // The child follows its parent band and has no data of its own. It therefore appears once after
  // each Detail, ahead of the sub-detail's header.
  child->SetParentBand(detail);
  auto* sub = Add<TBRSubDetail>("SD", 20, &log);
  // The sub-detail walks its own table. The two orders give two SD prints for each customer,
  // between one SDH and one SDF.
  sub->SetDataSet(orders);
  sub->SetHeaderBand(Band("SDH", TBRBandType::rbGroupHeader, 20, &log));
  sub->SetFooterBand(Band("SDF", TBRBandType::rbGroupFooter, 20, &log));
  auto* loop = Add<TBRLoopBand>("Loop", 20, &log);
  loop->SetPrintCount(2);
  auto* strings = Add<TBRStringsBand>("Strings", 20, &log);
  strings->Items().Add("a");
  strings->Items().Add("b");
  // Moves the strings band ahead of the detail. The loop band, without this setting, prints after
  // the sub-detail.
  strings->SetPrintBefore(true);
  Band("Summary", TBRBandType::rbSummary, 50, &log);

  report_->PrepareReport();
  ASSERT_NE(report_->PageSink(), nullptr);
  EXPECT_EQ(report_->PageSink()->PageCount(), 1);

  // What one customer record prints: two strings, the detail with its child, the sub-detail with
  // header, two rows and footer, then two loop passes.
  const Log record = {"Strings", "Strings", "Detail", "Child", "SDH", "SD", "SD", "SDF", "Loop", "Loop"};
  Log expected = {"PH", "Title", "GHCountry", "GHCity"};
  auto add = [&](const Log& part) { expected.insert(expected.end(), part.begin(), part.end()); };
  add(record);
  add(record);
  // From Bernd to Carl the city goes from Berlin to Bonn while the country stays DE, so just the
  // inner group closes and opens again.
  add({"GFCity", "GHCity"});
  add(record);
  // From Carl to Dora the country changes as well: the inner footer comes before the outer one,
  // then the headers open from the outside in.
  add({"GFCity", "GFCountry", "GHCountry", "GHCity"});
  add(record);
  // The end of the data closes both groups as a change of country would, and the page footer comes
  // after the summary.
  add({"GFCity", "GFCountry", "Summary", "PF"});
  EXPECT_EQ(testing::PrintToString(log), testing::PrintToString(expected));
}

// Groups on Country (outer) and City (inner): every group closes with its
// footer, inner before outer, before the Summary, also when the last record
// opens a group.
struct ClosingCase {
  // Becomes the last part of the test's name through the generator below, so it must be unique
  // among the cases and keep to letters and digits.
  std::string name;
  std::vector<std::string> records;
  Log expected;
};

class GroupsClose : public ::testing::TestWithParam<ClosingCase>, public BandRepFixture {};

// Runs one set of records through both groups with a footer each. Besides the order of the prints
// it checks that the run leaves both groups marked as closed, which a further run of the same
// report would start from.
TEST_P(GroupsClose, EveryOpenGroupPrintsItsFooterBeforeTheSummary) {
  Log log;
  report_->SetDataSet(Table("Customers", kCustomerHeader, GetParam().records));
  auto [country, city] = AddCountryAndCityGroups(*this, log);
  Band("D", TBRBandType::rbDetail, 30, &log);
  Band("Summary", TBRBandType::rbSummary, 30, &log);
  report_->PrepareReport();
  EXPECT_EQ(log, GetParam().expected);
  EXPECT_FALSE(country->Open);
  EXPECT_FALSE(city->Open);
}

// The cases differ in what the last record does to the groups. With Berlin then Bonn, for example,
// record B closes City and opens it again while Country stays open. The end of the data then has
// to close the new City group and the old Country group, which gives the two footers before the
// Summary.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupsClose,
    ::testing::Values(
        ClosingCase{"OneRecord", {"DE,Berlin,A"}, {"GHCountry", "GHCity", "D", "GFCity", "GFCountry", "Summary"}},
        ClosingCase{"LastOpensTheInnerGroup", {"DE,Berlin,A", "DE,Bonn,B"},
                    {"GHCountry", "GHCity", "D", "GFCity", "GHCity", "D", "GFCity", "GFCountry", "Summary"}},
        ClosingCase{"LastOpensBothGroups", kCustomers,
                    {"GHCountry", "GHCity", "D", "D", "GFCity", "GHCity", "D", "GFCity", "GFCountry", "GHCountry",
                     "GHCity", "D", "GFCity", "GFCountry", "Summary"}},
        ClosingCase{"LastOpensNoGroup", {"DE,Berlin,A", "DE,Berlin,B"},
                    {"GHCountry", "GHCity", "D", "D", "GFCity", "GFCountry", "Summary"}}),
    [](const ::testing::TestParamInfo<ClosingCase>& info) { return info.param.name; });

// The printed report read back from the virtual printer's PDF: the footers
// show the group they close, in order, before the Summary.
TEST_F(BandRepRun, GroupFootersOfTheLastRecordReachThePrintedPage) {
  // The title starts the name of the PDF, which is how the file is found again after printing.
  auto* customers = Table("Customers", kCustomerHeader, kCustomers);
  report_->SetDataSet(customers);
  report_->ReportTitle = "GroupFooters";
  // Puts a caption and a field value on one band, the value 40 mm from the left edge. Both land on
  // the same text line, so the PDF's text reads like "Country DE".
  auto line = [&](TBRCustomBand* band, const std::string& name, const std::string& caption, const char* field) {
    Label(band, name + "Label", caption);
    auto* text = Control<TBRDBText>(band, name + "Value", 400, 0, 400, 40);
    text->SetDataSet(customers);
    text->SetDataField(field);
  };
  // A group on a field, its header and footer showing the field's value.
  auto group = [&](const std::string& field, const std::string& footerCaption) {
    // The footer shows the same field as the header. A footer prints once the next record is known
    // to differ, yet it has to show the closing group: "End of city Berlin" is expected although
    // Bonn follows.
    auto* header = Add<TBRGroup>("GH" + field, 50);
    header->Expression = field;
    line(header, field + "Header", field, field.c_str());
    auto* footer = Band("GF" + field, TBRBandType::rbGroupFooter, 50);
    line(footer, field + "Footer", footerCaption, field.c_str());
    header->SetFooterBand(footer);
  };
  // The call order sets the nesting, so Country has to come first to be the outer group.
  group("Country", "End of country");
  group("City", "End of city");
  line(Band("Detail", TBRBandType::rbDetail, 50), "Detail", "Name", "Name");
  Label(Band("Summary", TBRBandType::rbSummary, 50), "SummaryLabel", "Summary");
  report_->PrintReport();

  std::string pdf;
  // A search from position 0 that yields 0 is a test for the beginning of the name; whatever the
  // printer adds after the title does not matter.
  for (const auto& e : std::filesystem::directory_iterator(reporttest::PdfDir()))
    if (e.path().filename().string().rfind("GroupFooters", 0) == 0) pdf = e.path().string();
  ASSERT_FALSE(pdf.empty());
  std::vector<std::string> lines;
  // The gap between caption and value can come out as several spaces. Runs of white space shrink
  // to one space and blank lines are dropped, so the comparison depends on the words and their
  // order, not on the spacing.
  for (QString l : pdftools::PdfText(pdf).split('\n')) {
    l = l.simplified();
    if (!l.isEmpty()) lines.push_back(l.toStdString());
  }
  // Anna and Bernd stand under one Berlin header, and the two footers after Carl and after Dora
  // run from city to country.
  EXPECT_EQ(lines, (std::vector<std::string>{"Country DE", "City Berlin", "Name Anna", "Name Bernd",
                                             "End of city Berlin", "City Bonn", "Name Carl", "End of city Bonn",
                                             "End of country DE", "Country FR", "City Paris", "Name Dora",
                                             "End of city Paris", "End of country FR", "Summary"}));
}

// Five 10 mm slots per page; four records of one city.
struct ReprintCase {
  // Whether the Country group (outer) and the City group (inner) ask for their header on a new
  // page.
  bool outer, inner;
  Log expected;
};

class ReprintOnNewPage : public ::testing::TestWithParam<ReprintCase>, public BandRepFixture {};

// The fourth record falls on the second page while both groups are still open, so whatever prints
// there before its detail is a reprint.
TEST_P(ReprintOnNewPage, BreakInsideGroupReprintsTheAskingHeaders) {
  Log log;
  report_->SetDataSet(Table("Customers", kCustomerHeader,
                            {"DE,Berlin,A", "DE,Berlin,B", "DE,Berlin,C", "DE,Berlin,D"}));
  report_->Page.SetPaperSize(TBRPaperSize::Custom);
  // 700 less 100 for the top and 100 for the bottom margin leaves 500, that is five bands of 100:
  // two headers and three details. The fourth detail needs a new page.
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

// An asking outer group brings the inner header along, even though the inner group does not ask
// itself. An asking inner group reprints alone, and with neither asking the page begins with the
// detail.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReprintOnNewPage,
    ::testing::Values(ReprintCase{true, false, {"GHCountry", "GHCity", "D", "D", "D", "GHCountry", "GHCity", "D"}},
                      ReprintCase{false, true, {"GHCountry", "GHCity", "D", "D", "D", "GHCity", "D"}},
                      ReprintCase{false, false, {"GHCountry", "GHCity", "D", "D", "D", "D"}}));

// Here the break comes from a group header and not from a detail. City changes while both groups
// ask for reprints, which is where the same header could be printed twice.
TEST_F(BandRepRun, GroupChangeCausingTheBreakIsNotReprintedTwice) {
  Log log;
  report_->SetDataSet(Table("Customers", kCustomerHeader, {"DE,Berlin,A", "DE,Berlin,B", "DE,Bonn,C"}));
  report_->Page.SetPaperSize(TBRPaperSize::Custom);
  // 600 less 200 for the margins leaves 400. Country, Berlin and the details A and B fill that, so
  // the Bonn header is the first band without room.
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

// The first run sets nothing and still prints, so printing an empty set is the default. The detail
// comes out once without a record, and the column header stays away.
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

  // The log collects across runs, so it is emptied first; otherwise the bands of the first run
  // would hide that the second one prints nothing.
  log.clear();
  report_->WritePrintIfEmpty(false);
  report_->PrepareReport();
  EXPECT_TRUE(log.empty());
  // The run still leaves a sink behind; it just holds no pages.
  EXPECT_EQ(report_->PageSink()->PageCount(), 0);
}

// A report without bands is a valid run: it gives a sink that can be used at once, with no pages
// in it.
TEST_F(BandRepRun, NoPrintingBandGivesAnEmptyStore) {
  report_->PrepareReport();
  ASSERT_NE(report_->PageSink(), nullptr);
  EXPECT_EQ(report_->PageSink()->PageCount(), 0);
  const std::string file = reporttest::TempDir() + "/empty.brp";
  report_->PageSink()->Save(file);
  // Saving works without pages too and writes a file of fixed size. A change to what is stored
  // ahead of the pages shows up here.
  EXPECT_EQ(std::filesystem::file_size(file), 120u);
}

// Without a data set the event decides whether there is a record. One refusal at the start ends
// the run, and unlike the empty data set this prints neither title nor detail.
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
  // The counter is raised before the comparison: calls 1 to 3 answer true and call 4 answers
  // false, which makes three details. The log needs no clearing, as the first run left it empty.
  report_->OnNeedData = [&](TObject*, bool& more) { more = ++calls <= 3; };
  report_->PrepareReport();
  EXPECT_EQ(log, (Log{"Title", "Detail", "Detail", "Detail"}));
}

TEST_F(BandRepRun, BeforePrintVetoSkipsBandButChildPrints) {
  Log log;
  report_->SetDataSet(Table("Customers", kCustomerHeader, {"DE,Berlin,A", "DE,Bonn,B"}));
  auto* detail = Band("Detail", TBRBandType::rbDetail, 50, &log);
  // Refuses the detail for both records. A refused band does not reach the log, but its child is
  // still due, hence two Child entries and no Detail.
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
  // The three records ask for a new page each. A stays below the title on page 1, B opens page 2
  // and C page 3; if A's request counted as well, the title would stand alone and there would be
  // four pages.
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
  // This handler takes the place of the logging one the band was created with, so it has to log
  // the name itself.
  detail->AfterPrint = [&](TBRCustomBand*, bool) {
    log.push_back("Detail");
    // Cancels after Bernd, the second of four records. Country DE is still open then, so neither
    // its footer nor the summary may appear in the log.
    if (++n == 2) report_->CancelRun();
  };
  report_->PrepareReport();
  EXPECT_EQ(log, (Log{"GH", "Detail", "Detail"}));
  EXPECT_TRUE(report_->Idle());
}

// This binary links the engine without its windows (report/ui): a preview
// with no OnPreview says which registration is missing before any run.
TEST_F(BandRepRun, PreviewWithoutTheReportWindowsNamesTheirRegistration) {
  // The expected message depends on no preview factory being registered in this program; with one
  // registered, the calls below would go on to a real preview.
  ASSERT_FALSE(PreviewInterfaceFactory());
  report_->SetDataSet(Table("Customers", kCustomerHeader, kCustomers));
  int rows = 0;
  // Counts printed details. It has to stay 0, which shows that the refusal comes before the run
  // and not out of it.
  Band("Detail", TBRBandType::rbDetail, 50)->AfterPrint = [&](TBRCustomBand*, bool) { ++rows; };
  const std::string expected =
      "The report windows are not registered: the program must call RegisterReportWindows() (report/ui) at its start";
  EXPECT_EQ(MissingReportWindowsMessage(), expected);
  for (const bool modal : {false, true}) {
    try {
      modal ? report_->PreviewModal() : report_->PreviewReport();
      // Reached when the preview returns without throwing, which would otherwise go unnoticed.
      ADD_FAILURE() << "a preview without windows passed, modal " << modal;
    } catch (const EBRError& e) {
      EXPECT_EQ(e.Message(), expected);
    }
    EXPECT_EQ(rows, 0) << "no run started, modal " << modal;
    // The refused preview must leave the report idle, as the second pass of the loop starts the
    // other kind of preview on the same report.
    EXPECT_TRUE(report_->Idle());
  }
  // A sink alone says the same.
  TBRPrinter sink;
  // Walks through the member functions by pointer, so the three ways into a preview are held to
  // the same error.
  for (void (TBRPrinter::*preview)() : {&TBRPrinter::Preview, &TBRPrinter::PreviewModal, &TBRPrinter::PreparePreview})
    EXPECT_THROW((sink.*preview)(), EBRError);
}

TEST_F(BandRepRun, PreviewReportShowsThroughOnPreviewAndPrintRequestPrintsAgain) {
  report_->SetDataSet(Table("Customers", kCustomerHeader, kCustomers));
  Label(Band("Detail", TBRBandType::rbDetail, 50), "L", "row");
  int previews = 0;
  // The handler gets the sink before any page exists: a preview window can attach itself first and
  // then follow the run.
  report_->OnPreview = [&](TBRPrinter& sink) {
    ++previews;
    EXPECT_EQ(sink.State(), TBRPrinterState::PrinterIdle);  // shown before the run starts
    EXPECT_EQ(sink.PageCount(), 0);
  };
  report_->PreviewReport();
  EXPECT_EQ(previews, 1);
  ASSERT_NE(report_->PageSink(), nullptr);
  EXPECT_EQ(report_->PageSink()->PageCount(), 1);
  EXPECT_TRUE(report_->PageSink()->LoadedFromFile());

  // The preview's print button on a threaded preview's pages asks the report
  // to print itself again, later, on its own thread.
  bool printed = false;
  // Set after the preview has finished, so the flag can be raised by the repeated print alone.
  report_->OnAfterPrint = [&](TObject*) { printed = true; };
  report_->PageSink()->SetLoadedFromFile(false);
  report_->PageSink()->Print();
  EXPECT_FALSE(printed);
  // Print only queues the request. Nothing has been printed when it returns, and the report prints
  // once the event loop delivers the request here.
  QCoreApplication::processEvents();
  EXPECT_TRUE(printed);
}

// An error of a preview's run reaches the caller, on the GUI thread and on
// a worker alike, even when the sink says a store failure was shown; and a
// store failure that no preview has shown reaches it too, known by its type.
TEST_F(BandRepRun, APreviewKeepsBackOnlyTheStoreFailureItHasShown) {
  report_->SetDataSet(Table("Customers", kCustomerHeader, kCustomers));
  auto* detail = Band("Detail", TBRBandType::rbDetail, 50);
  Label(detail, "L", "row");
  // Atomic because a modal preview runs the report on a worker: the band's handler sets the flag
  // there while the preview's handler polls it on the calling thread.
  std::atomic<bool> thrown = false;
  detail->BeforePrint = [&](TBRCustomBand*, bool&) {
    // As if the preview had shown a store failure of this run.
    report_->PageSink()->SetStoreFailureTold();
    thrown = true;
    throw EBRError("Das Band ist kaputt");
  };
  for (const bool modal : {false, true}) {
    SCOPED_TRACE(modal ? "on a worker" : "on the GUI thread");
    // Cleared for each pass; a value left from the first one would end the modal wait before its
    // run had failed.
    thrown = false;
    // The application's own preview; a modal one stays open until the run
    // on the worker has failed.
    report_->OnPreview = [&, modal](TBRPrinter&) {
      // Ends the wait after 20 seconds if the run never throws, so the test fails instead of
      // hanging. The non-modal preview must not wait at all: its run begins on this same thread
      // after the handler returns. The mode is captured by value because the report keeps the
      // handler beyond this pass of the loop.
      const QDeadlineTimer bound(20000);
      while (modal && !thrown && !bound.hasExpired()) QThread::msleep(1);
    };
    std::string caught;
    try {
      modal ? report_->PreviewModal() : report_->PreviewReport();
    } catch (const EBRError& e) {
      caught = e.Message();
    }
    EXPECT_EQ(caught, "Das Band ist kaputt");
    EXPECT_TRUE(report_->Idle());
  }

  // Pages that go to a temporary file which soon can take no more: the
  // application's preview has not said so, the caller hears it.
  detail->BeforePrint = nullptr;
  // Shows nothing and does not mark the failure as told, so the report has to pass it on to the
  // caller.
  report_->OnPreview = [](TBRPrinter&) {};
  report_->PrinterSettings.MemoryLimit = 1;
  // A trial run with the small bands fits on one page, and the size of its stored pages becomes
  // the file limit. The same four records then need four pages, which cannot fit: a band of 2500
  // leaves no room for a second one in the 2770 printable.
  report_->PrepareReport();
  const auto room = static_cast<rlim_t>(report_->PageSink()->PageList().Stream()->Size());
  detail->SetBandHeight(2500);  // a page each
  std::optional<TBRStoreFailure> failure;
  {
    // The inner block confines the limit to the preview run, so the checks that follow do not work
    // under it.
    const testsupport::FileSizeLimit limit(room);
    try {
      report_->PreviewReport();
    } catch (const EBRStoreFailed& e) {
      // Copied out because the exception is gone once the handler ends, while the checks come
      // after the block.
      failure = e.Failure();
      EXPECT_EQ(e.Text().Utf8(), e.Failure().MessageUtf8());
    }
  }
  ASSERT_TRUE(failure);
  // The failure says how many pages were stored before space ran out. None is possible, but the
  // full four would mean that nothing had failed.
  EXPECT_GE(failure->StoredPages, 0);
  EXPECT_LT(failure->StoredPages, static_cast<int>(kCustomers.size()));
}

// Margins a file holds against the page rule print as the rule says: one
// below 0 as 0 (the text would begin off the paper), a pair wider than its
// side both as 0; a pair that fits, or just fills its side, as it is.
TEST_F(BandRepRun, MarginsAgainstThePageRulePrintAsTheRuleSays) {
  struct Margins {
    double left, right, top, bottom;
  };
  // The margins as set on the page, and those the run has to use and leave behind.
  struct Case {
    Margins read, printed;
  };
  // A4 portrait, 2100 x 2970 (0.1 mm).
  const Case cases[] = {
      {{-16, 100, 100, 100}, {0, 100, 100, 100}},
      {{100, 100, -5, 100}, {100, 100, 0, 100}},
      {{100, -0.1, 100, -30}, {100, 0, 100, 0}},
      {{-50, 2120, 100, 100}, {0, 0, 100, 100}},
      {{1500, 1000, 100, 100}, {0, 0, 100, 100}},
      {{250, 250, 2000, 1000}, {250, 250, 0, 0}},
      {{1050, 1050, 100, 100}, {1050, 1050, 100, 100}},
  };
  // A single label makes a single text run, so its position alone shows where the margins put the
  // text.
  Label(Band("Title", TBRBandType::rbTitle, 50), "T", "Anrufliste");
  // Writes the margins straight into the page, prepares the report and returns the text runs of
  // page 1 by value, so that they can be compared with those of a later run.
  const auto printed = [&](const Margins& m) {
    report_->Page.LeftMargin = m.left;
    report_->Page.RightMargin = m.right;
    report_->Page.TopMargin = m.top;
    report_->Page.BottomMargin = m.bottom;
    report_->PrepareReport();
    const std::vector<printing::TTextRun> runs = report_->PageSink()->GetPage(1)->TextRuns();
    return runs;
  };
  // Negative margins become 0 first, then the pair is measured. For -50 and 2120 the plain sum of
  // 2070 would fit into 2100, but 0 and 2120 do not, so both end as 0. 1050 and 1050 make exactly
  // 2100 and stay.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.read.left << "/" << c.read.right << "/" << c.read.top << "/" << c.read.bottom);
    const std::vector<printing::TTextRun> asRead = printed(c.read);
    ASSERT_EQ(asRead.size(), 1u);
    EXPECT_GE(asRead[0].Position.x(), 0);
    EXPECT_GE(asRead[0].Position.y(), 0);
    // The run leaves the page with the margins it printed.
    EXPECT_EQ(report_->Page.LeftMargin, c.printed.left);
    EXPECT_EQ(report_->Page.RightMargin, c.printed.right);
    EXPECT_EQ(report_->Page.TopMargin, c.printed.top);
    EXPECT_EQ(report_->Page.BottomMargin, c.printed.bottom);
    // Has to come last: this call overwrites the page's margins, which the checks above read as
    // the first run left them. Equal runs mean that the margins as read print just like the
    // corrected ones.
    EXPECT_EQ(asRead, printed(c.printed));
  }
}

// The label takes its direction from the band as long as it has none of its own.
TEST_F(BandRepRun, RightToLeftFromTheBandMirrorsAlignment) {
  auto* band = Band("Detail", TBRBandType::rbDetail, 50);
  auto* label = Control<TBRLabel>(band, "L", 100, 0, 600, 40);
  label->SetAutoSize(false);
  EXPECT_EQ(label->BiDiMode(), TBiDiMode::bdLeftToRight);
  band->SetBiDiMode(TBiDiMode::bdRightToLeft);
  EXPECT_TRUE(label->ParentBiDiMode());
  EXPECT_EQ(label->BiDiMode(), TBiDiMode::bdRightToLeft);
  EXPECT_TRUE(label->UseRightToLeftAlignment());
  // Setting a direction on the label itself cuts the link to the band, so the band's right-to-left
  // no longer reaches it.
  label->SetBiDiMode(TBiDiMode::bdLeftToRight);
  EXPECT_FALSE(label->ParentBiDiMode());
  EXPECT_FALSE(label->UseRightToLeftAlignment());
}

TEST_F(BandRepRun, AggregatesStepOncePerDetailAndResetAfterPrint) {
  // DE adds up to 15 and FR to 8, but the veto below takes the last record out, which leaves 7.
  report_->SetDataSet(Table("Sales", "Country:C:10::\r\nAmount:N:0::\r\n", {"DE,10", "DE,5", "FR,7", "FR,1"}));
  auto* group = Add<TBRGroup>("G", 40);
  group->Expression = "Country";
  auto* footer = Band("GF", TBRBandType::rbGroupFooter, 40);
  group->SetFooterBand(footer);
  auto* detail = Band("Detail", TBRBandType::rbDetail, 40);
  int vetoed = 0;
  // Counts the calls and refuses the fourth, the record "FR,1". The aggregates must follow the
  // printed details and not the records read.
  detail->BeforePrint = [&](TBRCustomBand*, bool& print) { print = ++vetoed != 4; };  // no step for a veto
  auto* perGroup = Control<TBRExpr>(footer, "PerGroup", 0, 0, 400, 40);
  perGroup->SetExpression("SUM(Amount)");
  // Starts the sum afresh after each footer. Without it the FR footer would show 22, the 15 of DE
  // included.
  perGroup->ResetAfterPrint = true;
  auto* summary = Band("Summary", TBRBandType::rbSummary, 40);
  auto* total = Control<TBRExpr>(summary, "Total", 0, 0, 400, 40);
  total->SetExpression("COUNT");
  total->Master = report_;
  std::vector<std::string> sums;
  // Receives the text as the control prints, once per footer, so the list has one sum for each
  // country in print order.
  perGroup->OnPrint = [&](TObject*, std::string& v) { sums.push_back(v); };
  std::string count;
  total->OnPrint = [&](TObject*, std::string& v) { count = v; };
  report_->PrepareReport();
  EXPECT_EQ(sums, (std::vector<std::string>{"15", "7"}));
  EXPECT_EQ(count, "3");
}

// The detail alone would fit below the title, but its link to the summary asks for room for both.
TEST_F(BandRepRun, LinkedBandsMoveTogether) {
  report_->SetDataSet(Table("Customers", kCustomerHeader, {"DE,Berlin,A"}));
  report_->Page.SetPaperSize(TBRPaperSize::Custom);
  // 400 printable less 150 for the title leaves 250. Detail and summary need 300 together, so both
  // move to page 2, where they fit.
  report_->Page.SetLength(200 + 400);  // 40 mm printable
  Log log;
  Band("Title", TBRBandType::rbTitle, 150, &log);  // leaves 25 mm
  auto* detail = Band("Detail", TBRBandType::rbDetail, 100, &log);
  auto* summary = Band("Summary", TBRBandType::rbSummary, 200, &log);
  detail->SetLinkBand(summary);
  summary->SetLinkBand(detail);  // circular: refused
  EXPECT_EQ(summary->LinkBand(), nullptr);
  int detailPage = 0;
  // Records the page at the moment the detail prints; the page count alone could not tell whether
  // the detail stayed behind on page 1.
  detail->AfterPrint = [&](TBRCustomBand*, bool) { detailPage = report_->PageNumber(); };
  report_->PrepareReport();
  EXPECT_EQ(detailPage, 2);
  EXPECT_EQ(report_->PageSink()->PageCount(), 2);
}

TEST_F(BandRepRun, SinkCancelledFromProgressAbortsThePrintWithoutAfterPrint) {
  report_->SetDataSet(Table("Customers", kCustomerHeader, kCustomers));
  // Too high for two on a page, so the second detail stands on page 2 and the cancel arrives with
  // a page already finished.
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
  // A cancelled print must leave no PDF under its title. The check has to come before the second
  // print, which uses the same title.
  for (const auto& e : std::filesystem::directory_iterator(reporttest::PdfDir()))
    EXPECT_NE(e.path().filename().string().rfind("cancelled", 0), 0u) << e.path();

  // Uncancelled, the same report prints and says so.
  detail->AfterPrint = nullptr;
  report_->PrintReport();
  EXPECT_TRUE(afterPrint);
}

}  // namespace

namespace {

// Every text run of every stored page, in order.
std::vector<std::string> AllRuns(TBRPrinter& sink) {
  // Writes a run as page, text and whole pixels, so a run of "Bolt" at 37.8, 52.9 on page 1
  // becomes "1:Bolt@37,52". Cutting off the fractions lets two reports be compared as plain
  // strings.
  std::vector<std::string> runs;
  for (int p = 1; p <= sink.PageCount(); ++p) {
    auto page = sink.GetPage(p);
    for (const auto& r : page->TextRuns())
      runs.push_back(std::to_string(p) + ":" + r.Text + "@" + std::to_string(static_cast<int>(r.Position.x())) + "," +
                     std::to_string(static_cast<int>(r.Position.y())));
  }
  return runs;
}

// Builds a report by hand, prints it, writes it as text, reads that into a second report and
// prints again. Whatever the text form loses, be it a property, a link between bands or a data
// set, can show as a difference in the runs.
TEST(BandRepStream, TextFormRoundTripPrintsTheSameRuns) {
  const std::string dir = testsupport::MakeTempDir("tv-bandrep-stream-") + "/";
  // The table file holds the field lines, a line with "~" and then the rows. Binary mode keeps the
  // line ends as written, and the unnamed stream closes at the end of the statement, so the file
  // is complete before a data set opens it.
  std::ofstream(dir + "Customers.tlk", std::ios::binary) << kCustomerHeader << "~\r\n"
                                                         << "DE,Berlin,Anna\r\nDE,Berlin,Bernd\r\nDE,Bonn,Carl\r\n"
                                                            "FR,Paris,Dora\r\n";
  std::ofstream(dir + "Orders.tlk", std::ios::binary) << "Item:C:10::\r\n~\r\nBolt\r\nNut\r\n";
  // The text names classes as strings, so the data set's class must be registered before the text
  // is read back.
  RegisterClass(TtxtDataset::StaticClass());
  auto report = std::make_unique<TBandRep>(nullptr);
  report->SetName("BandRep1");
  report->ReportTitle = "Stream";
  report->Page.SetColumns(2);
  report->Page.ColumnSpace = 40;
  // The report owns the data sets, which therefore become part of its text form. The names matter
  // too, as links to them are written by name.
  auto table = [&](const char* name) {
    auto* t = new TtxtDataset(report.get());
    t->SetName(name);
    t->SetDatabaseName(dir);
    t->SetTableName(std::string(name) + ".tlk");
    t->Open();
    return t;
  };
  auto* customers = table("Customers");
  auto* orders = table("Orders");
  report->SetDataSet(customers);
  // Owner and parent are separate: the constructor made the report the owner, and this call also
  // places the band on it. Two columns share 2100 - 200 - 40, so 930 each, and the width of 900
  // fits. The band is returned so that a call can be chained.
  auto place = [&](TBRCustomBand* b, const char* name, double height) {
    b->SetName(name);
    b->SetParent(report.get());
    b->SetBandHeight(height);
    b->SetBandWidth(900);
    return b;
  };
  auto band = [&](const char* name, TBRBandType type, double height) {
    auto* b = new TBRBand(report.get());
    b->SetBandType(type);
    place(b, name, height);
    return b;
  };
  // The caption serves as the name of the field and is used only when a data set is given.
  auto field = [&](TBRCustomBand* b, const char* name, const char* caption, TDataSet* ds = nullptr) {
    auto* t = new TBRDBText(report.get());
    t->SetName(name);
    t->SetParent(b);
    t->SetSize(0, 0, 400, 40);
    if (ds) {
      t->SetDataSet(ds);
      t->SetDataField(caption);
    }
    return t;
  };
  auto label = [&](TBRCustomBand* b, const char* name, const char* caption) {
    auto* l = new TBRLabel(report.get());
    l->SetName(name);
    l->SetParent(b);
    l->SetSize(100, 0, 400, 40);
    l->SetCaption(caption);
  };
  label(band("TitleBand1", TBRBandType::rbTitle, 80), "LTitle", "The title");
  label(band("PageHeaderBand1", TBRBandType::rbPageHeader, 60), "LHead", "Head");
  label(band("PageFooterBand1", TBRBandType::rbPageFooter, 60), "LFoot", "Foot");
  auto* country = new TBRGroup(report.get());
  place(country, "GroupCountry", 50)->ForceNewColumn = false;
  country->Expression = "Country";
  field(country, "TCountry", "Country", customers);
  auto* countryFooter = band("GroupCountryFooter", TBRBandType::rbGroupFooter, 40);
  label(countryFooter, "LCountryEnd", "end of country");
  // A link from one component to another. In the text it appears as the footer's name, which must
  // be resolved again on loading.
  country->SetFooterBand(countryFooter);
  auto* city = new TBRGroup(report.get());
  place(city, "GroupCity", 50);
  city->Expression = "City";
  city->ReprintOnNewPage = true;
  field(city, "TCity", "City", customers);
  auto* detail = band("DetailBand1", TBRBandType::rbDetail, 50);
  field(detail, "TName", "Name", customers);
  auto* child = new TBRChildBand(report.get());
  place(child, "ChildBand1", 40);
  child->SetParentBand(detail);
  label(child, "LChild", "child");
  auto* sub = new TBRSubDetail(report.get());
  place(sub, "SubDetail1", 40);
  sub->SetDataSet(orders);
  field(sub, "TItem", "Item", orders);
  auto* subHeader = band("SubHeader", TBRBandType::rbGroupHeader, 40);
  label(subHeader, "LSubHead", "orders");
  sub->SetHeaderBand(subHeader);
  auto* loop = new TBRLoopBand(report.get());
  place(loop, "Loop1", 40);
  loop->SetPrintCount(2);
  auto* counter = new TBRExpr(report.get());
  counter->SetName("ELoop");
  counter->SetParent(loop);
  counter->SetSize(0, 0, 300, 40);
  // The expression is the name of the loop band itself, so the copy prints the same values only if
  // that name comes back from the text. The strings band below does likewise.
  counter->SetExpression("Loop1");
  auto* strings = new TBRStringsBand(report.get());
  place(strings, "Strings1", 40);
  strings->Items().Add("first");
  strings->Items().Add("second");
  strings->SetPrintBefore(true);
  auto* item = new TBRExpr(report.get());
  item->SetName("EItem");
  item->SetParent(strings);
  item->SetSize(0, 0, 300, 40);
  item->SetExpression("Strings1");
  label(band("SummaryBand1", TBRBandType::rbSummary, 60), "LSum", "Summary");

  report->PrepareReport();
  ASSERT_NE(report->PageSink(), nullptr);
  const auto before = AllRuns(*report->PageSink());
  // Guards the comparison at the end, which two nearly empty reports would pass as well.
  ASSERT_GT(before.size(), 30u);
  EXPECT_NE(std::find(before.begin(), before.end(), before.front()), before.end());

  const std::string text = componenttest::TextForm(report.get());
  // With this environment variable set, the text form goes to the console for reading; the result
  // of the test does not depend on it.
  if (std::getenv("TELVANTO_SHOW_REPORT_TEXT")) std::cout << text;
  EXPECT_NE(text.find("object BandRep1: TBandRep"), std::string::npos) << text;
  EXPECT_NE(text.find("Expression = 'Country'"), std::string::npos) << text;
  EXPECT_NE(text.find("FooterBand = GroupCountryFooter"), std::string::npos) << text;
  EXPECT_NE(text.find("object Orders: TtxtDataset"), std::string::npos) << text;
  // The first report goes, together with the data sets it owns, before the copy is loaded, so the
  // copy cannot lean on any of its objects.
  report.reset();

  std::unique_ptr<TComponent> loaded = componenttest::FromTextForm(text);
  auto* copy = dynamic_cast<TBandRep*>(loaded.get());
  ASSERT_NE(copy, nullptr);
  // The loaded data sets are opened here, before the run, and found through the copy's list of
  // components. They read the same files as before, so the directory must still exist.
  for (int i = 0; i < copy->ComponentCount(); ++i)
    if (auto* t = dynamic_cast<TtxtDataset*>(copy->Components(i))) t->Open();
  copy->PrepareReport();
  ASSERT_NE(copy->PageSink(), nullptr);
  EXPECT_EQ(testing::PrintToString(AllRuns(*copy->PageSink())), testing::PrintToString(before));
  // Frees the copy and its data sets before the directory with their table files is removed.
  loaded.reset();
  testsupport::RemoveTree(dir);
}

}  // namespace
