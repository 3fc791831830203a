// The design report's print rules over text tables, printed to the virtual
// printer (600 dpi) and read back with pdftotext -bbox, at zoom 50 and 100
// alike: page filters, page footers left off the last page, scripts that
// veto a band, group print conditions, the data-field text's mapping and
// suppression, in-line expressions in memo and rich text, the layout
// switches, the host's print offset, the printer by name; and after every
// run, also a failed one, nothing of the preparation is left.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <functional>
#include <atomic>
#include <QProcess>
#include <chrono>
#include <thread>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tests/designer/support/design_report_fixture.h"
#include "designer/elements/running_reports.h"
#include "designer/elements/script_interpreter.h"
#include "platform/gui/keys.h"
#include "designer/stream/runtime_messages.h"
#include "platform/printing/printer_list.h"
#include "tests/support/print_watchdog.h"

using designertest::DesignFixture;
using designertest::PagesOf;

namespace designertest {
// Gives the words of one page in reading order. Tops that round to the same point count as one
// line and are ordered from left to right: 100.2 and 100.4 share a line, 100.4 and 100.6 do not.
// The rounding absorbs small differences in height between fonts on one line.
std::vector<std::string> PageWords(const std::vector<pdftools::Word>& words, int page) {
  std::vector<pdftools::Word> on;
  for (const auto& w : words)
    if (w.page == page) on.push_back(w);
  std::stable_sort(on.begin(), on.end(), [](const auto& a, const auto& b) {
    return std::lround(a.yMin) != std::lround(b.yMin) ? a.yMin < b.yMin : a.xMin < b.xMin;
  });
  std::vector<std::string> texts;
  for (const auto& w : on) texts.push_back(w.text.toStdString());
  return texts;
}
}  // namespace designertest

namespace {

using designertest::PageWords;

// An inch has 72 points and 254 tenths of a millimetre, so a design distance of 50 becomes about
// 14.17 points in the PDF.
constexpr double kPointsPerTenth = 72.0 / 254.0;

// Numbers from 1, so Rows(3) gives R1, R2 and R3.
std::vector<std::string> Rows(int n, const std::string& prefix = "R") {
  std::vector<std::string> rows;
  for (int i = 1; i <= n; ++i) rows.push_back(prefix + std::to_string(i));
  return rows;
}

// What a preparation changes, to compare before and after a run.
struct TReportState {
  // Compared by pointer and order, so a band left over from the run shows, and so does one that
  // was deleted and made anew.
  std::vector<TComponent*> components;
  // Compared exactly, so a run has to put the old margins back rather than subtract what it added
  // with a rounding error.
  double top, bottom, left;
  std::uint64_t options;
  // True if at least one of the three events has a handler. It reveals a handler left behind on a
  // report that had none, but not which one.
  bool hooks;
  bool running;
  explicit TReportState(TDesignBandReport& r)
      : components(r.Owner()->ComponentList()),
        top(r.Page.TopMargin),
        bottom(r.Page.BottomMargin),
        left(r.Page.LeftMargin),
        options(r.Options.Bits()),
        hooks(static_cast<bool>(r.TCustomBandRep::BeforePrint) || static_cast<bool>(r.TCustomBandRep::OnStartPage) ||
              static_cast<bool>(r.OnAfterPrint)),
        running(IsRunningReport(&r)) {}
  bool operator==(const TReportState&) const = default;
};

class DesignRun : public ::testing::TestWithParam<int> {
protected:
  // Puts the zoom into the name, as in PageFilters_50 and PageFilters_100, to keep the fixtures of
  // the two runs apart.
  std::string Title(const std::string& name) const { return name + "_" + std::to_string(GetParam()); }
};

// Both zooms share the same expected values, since the design zoom must not affect the printed
// result.
INSTANTIATE_TEST_SUITE_P(Zoom, DesignRun, ::testing::Values(50, 100));

TEST_P(DesignRun, PageFiltersAndTheFirstPage) {
  DesignFixture f(Title("PageFilters"), GetParam());
  TtxtDataset* t = f.Table("Rows", "Name:C:20::\r\n", Rows(10));
  f.report->SetDataSet(t);
  TBRDesignBand* header = f.Band("Header", TBRBandType::rbPageHeader, 100);
  f.Label(header, "HeaderText", "EVEN");
  // Start 2, step 2 and end 5 admit pages 2 and 4; the next candidate, 6, lies past the end.
  header->StartPageNum = 2;
  header->PageStep = 2;
  header->EndPageNum = 5;
  TBRDesignBand* footer = f.Band("Footer", TBRBandType::rbPageFooter, 100);
  f.Label(footer, "FooterText", "NOTFIRST");
  footer->NotOnFirstPage = true;
  TBRDesignBand* detail = f.Band("Detail", TBRBandType::rbDetail, 1000);
  f.Field(detail, "Name", t, "Name");
  const TReportState before(*f.report);
  const auto words = f.Print();
  // Ten details of 100 mm at two a page.
  ASSERT_EQ(pdftools::PdfInfo(f.Pdf()).pages, 5);
  EXPECT_EQ(PagesOf(words, "EVEN"), (std::vector<int>{2, 4}));
  EXPECT_EQ(PagesOf(words, "NOTFIRST"), (std::vector<int>{2, 3, 4, 5}));
  // Page 1 had no footer: its room went to the details.
  EXPECT_EQ(PagesOf(words, "R2"), (std::vector<int>{1}));
  EXPECT_EQ(TReportState(*f.report), before);
  // Leaving the footer off page 1 must not leave the band itself switched off.
  EXPECT_TRUE(footer->Enabled());
}

TEST_P(DesignRun, APageFooterLeftOffTheLastPageWithoutASummaryBand) {
  DesignFixture f(Title("NotOnLastPage"), GetParam());
  TtxtDataset* t = f.Table("Rows", "Name:C:20::\r\n", Rows(7));
  f.report->SetDataSet(t);
  TBRDesignBand* footer = f.Band("Footer", TBRBandType::rbPageFooter, 100);
  f.Label(footer, "FooterText", "CONTINUED");
  footer->NotOnLastPage = true;
  TBRDesignBand* detail = f.Band("Detail", TBRBandType::rbDetail, 1000);
  f.Field(detail, "Name", t, "Name");
  const TReportState before(*f.report);
  const auto words = f.Print();
  const int pages = pdftools::PdfInfo(f.Pdf()).pages;
  // Seven details fill three pages with two each and leave R7 alone on the fourth, the one without
  // the footer.
  ASSERT_EQ(pages, 4);  // two details of 100 mm a page
  EXPECT_EQ(PagesOf(words, "CONTINUED"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(PagesOf(words, "R7"), (std::vector<int>{4}));
  // The run's two-pixel summary band is gone again, and all else is back.
  EXPECT_EQ(TReportState(*f.report), before);
  EXPECT_TRUE(f.report->Options.Contains(TBRReportOption::LastPageFooter));
}

TEST_P(DesignRun, ScriptsVetoBandsAndTheHostHearsTheRest) {
  DesignFixture f(Title("Scripts"), GetParam());
  TtxtDataset* t = f.Table("Rows", "Name:C:20::\r\n", Rows(3));
  f.report->SetDataSet(t);
  TBRDesignBand* title = f.Band("Title", TBRBandType::rbTitle, 100);
  f.Label(title, "TitleText", "TITLE");
  TBRDesignBand* detail = f.Band("Detail", TBRBandType::rbDetail, 100);
  f.Field(detail, "Name", t, "Name");
  // A section is named after a component and its event, and a false RETURN vetoes the band. Title
  // is vetoed outright, Detail on the record where Name is R2.
  f.report->Script().SetText(
      "[Title.BeforePrint]\r\nRETURN(False)\r\n"
      "[Detail.BeforePrint]\r\n// the second record only\r\nRETURN(Name <> 'R2')\r\n");
  std::vector<std::string> heard;
  f.host->OnBandBeforePrint = [&](TBRCustomBand* band, bool& print) {
    heard.push_back(band->Name() + (print ? "+" : "-"));
  };
  const auto words = f.Print();
  EXPECT_TRUE(PagesOf(words, "TITLE").empty());
  EXPECT_EQ(PagesOf(words, "R1").size(), 1u);
  EXPECT_TRUE(PagesOf(words, "R2").empty());
  EXPECT_EQ(PagesOf(words, "R3").size(), 1u);
  // A band its script vetoed is not offered to the host.
  EXPECT_EQ(heard, (std::vector<std::string>{"Detail+", "Detail+"}));

  // EditorEnabled off and a false condition keep bands from printing; the
  // host may overrule.
  f.report->Script().Clear();
  detail->Expression = "Name <> 'R3'";
  title->EditorEnabled = false;
  // The new handler appends to the same list, so the first run's entries have to go.
  heard.clear();
  f.host->OnBandBeforePrint = [&](TBRCustomBand* band, bool& print) {
    heard.push_back(band->Name() + (print ? "+" : "-"));
    if (band->Name() == "Detail" && !print) print = true;  // the host's word is the last
  };
  const auto again = f.Print();
  EXPECT_TRUE(PagesOf(again, "TITLE").empty());
  EXPECT_EQ(PagesOf(again, "R3").size(), 1u);
  // Here the host hears refusals too, because they come from EditorEnabled and Expression and not
  // from a script. Title arrives refused and stays so; the third Detail arrives refused because
  // Name is R3, and the host's handler turns it back on, which is why R3 is printed.
  EXPECT_EQ(heard, (std::vector<std::string>{"Title-", "Detail+", "Detail+", "Detail-"}));
}

TEST_P(DesignRun, AReportScriptReturningFalsePrintsNothing) {
  DesignFixture f(Title("ReportVeto"), GetParam());
  TBRDesignBand* title = f.Band("Title", TBRBandType::rbTitle, 100);
  f.Label(title, "TitleText", "TITLE");
  // The report's own section goes by the name BandReport. Its false result stops the whole run,
  // and the state must be intact even though nothing was printed.
  f.report->Script().SetText("[BandReport.BeforePrint]\r\nRETURN(1 = 2)\r\n");
  const TReportState before(*f.report);
  const auto words = f.Print();
  EXPECT_TRUE(words.empty());
  EXPECT_EQ(TReportState(*f.report), before);
}

TEST_P(DesignRun, AGroupPrintsUnderItsPrintExpression) {
  DesignFixture f(Title("GroupPrint"), GetParam());
  TtxtDataset* t = f.Table("People", "Country:C:2::\r\nName:C:20::\r\n",
                           {"DE,Anna", "DE,Bernd", "FR,Carl", "IT,Dora"});
  f.report->SetDataSet(t);
  auto* group = f.Add<TBRDesignGroup>("CountryGroup", 80);
  group->Expression = "Country";
  // The condition governs the group band alone: FR gets no heading, yet its record Carl still
  // prints, directly after Bernd.
  group->PrintExpression = "Country <> 'FR'";
  group->SetMaster(f.report);
  f.Field(group, "CountryText", t, "Country");
  TBRDesignBand* detail = f.Band("Detail", TBRBandType::rbDetail, 80);
  f.Field(detail, "Name", t, "Name", 500);
  const auto words = f.Print();
  EXPECT_EQ(PageWords(words, 1), (std::vector<std::string>{"DE", "Anna", "Bernd", "Carl", "IT", "Dora"}));
  EXPECT_TRUE(group->LastPrintDecision);  // IT printed last
}

TEST_P(DesignRun, DataFieldTextsMapSuppressAndBlank) {
  DesignFixture f(Title("DataText"), GetParam());
  TtxtDataset* t = f.Table("Items", "Name:C:10::\r\nFlag:I:0::\r\nAmount:N:0::\r\nCode:C:10::\r\n",
                           {"A,1,5,x1", "A,0,0,x2", "B,2,0,0", "A,7,3,y"});
  f.report->SetDataSet(t);
  TBRDesignBand* detail = f.Band("Detail", TBRBandType::rbDetail, 60);
  auto* name = f.Field(detail, "NameText", t, "Name", 0);
  // The names run A, A, B, A. The second is blank as a repeat, while the last prints again because
  // B came between.
  name->SuppressRepeatedValues = true;
  auto* flag = f.Field(detail, "FlagText", t, "Flag", 300);
  // Each line holds the text to print, a tab and the value it stands for. The flags 1, 0, 2 and 7
  // give Yes, No, TwoX (the expression is evaluated) and 7, which has no entry and so prints as it
  // is.
  flag->MapList().SetText("Yes\t1\r\nNo\t0\r\n%%'Two'+'X'%%\t2\r\n");
  auto* amount = f.Field(detail, "AmountText", t, "Amount", 800);
  // The amounts 5, 0, 0 and 3 print as 5, nothing, nothing and 3.
  amount->BlankIfZero = true;
  auto* code = f.Field(detail, "CodeText", t, "Code", 1200);
  code->BlankIfZero = true;  // a text field keeps its letters (and its 0)
  std::vector<std::string> printed;
  flag->OnPrint = [&](TObject*, std::string& value) { printed.push_back(value); };
  const auto words = f.Print();
  // Record by record: A Yes 5 x1, then No x2, then B TwoX 0, then A 7 3 y. The single 0 comes from
  // the text field Code.
  EXPECT_EQ(PageWords(words, 1),
            (std::vector<std::string>{"A", "Yes", "5", "x1", "No", "x2", "B", "TwoX", "0", "A", "7", "3", "y"}));
  // The user's handler saw the mapped values.
  EXPECT_EQ(printed, (std::vector<std::string>{"Yes", "No", "TwoX", "7"}));
  // Afterwards the field shows its display label again.
  EXPECT_EQ(flag->Caption(), "Flag");
}

TEST_P(DesignRun, InlineExpressionsInMemoAndRichText) {
  DesignFixture f(Title("Inline"), GetParam());
  TBRDesignBand* title = f.Band("Title", TBRBandType::rbTitle, 400);
  auto* memo = f.Element<TBRDesignMemo>(title, "Memo", 0, 0, 900, 300);
  memo->SetAutoSize(false);
  // An expression between double percent signs is replaced by its value, here 42. A line with
  // nothing but %DEL and blanks leaves no word behind, while inside other text just the mark
  // disappears, giving "keepthis".
  memo->Lines().SetText("Total: %%2*21%%\r\n   %DEL   \r\nkeep%DELthis\r\nend");
  TBRDesignBand* summary = f.Band("Summary", TBRBandType::rbSummary, 400);
  auto* rich = f.Element<TBRDesignRichtext>(summary, "Rich", 0, 0, 1500, 300);
  rich->SetLines("{\\rtf1\\ansi Plain {\\b %%'BOLD'+'TEXT'%%} after\\par %DEL\\par last\\par}");
  // Kept to show that the expansion works on something other than the designed text.
  const std::string designed = rich->Lines();
  const auto words = f.Print();
  EXPECT_EQ(PageWords(words, 1),
            (std::vector<std::string>{"Total:", "42", "keepthis", "end", "Plain", "BOLDTEXT", "after", "last"}));
  // The expansion's text keeps the mark's bold face.
  QProcess fonts;
  // The external tool pdffonts lists the fonts in the PDF. If it cannot be run its output is empty
  // and the expectation fails.
  fonts.start("pdffonts", {QString::fromStdString(f.Pdf())});
  fonts.waitForFinished(30000);
  EXPECT_TRUE(QString::fromUtf8(fonts.readAllStandardOutput()).contains("Bold")) << "no bold font";
  // The designed text and lines never change.
  EXPECT_EQ(rich->Lines(), designed);
  EXPECT_EQ(memo->Lines().Strings(0), "Total: %%2*21%%");
  EXPECT_FALSE(rich->Enabled());  // off again on the design surface
}

TEST_P(DesignRun, ElementsFollowTheirBandsStretch) {
  DesignFixture f(Title("Stretch"), GetParam());
  TBRDesignBand* title = f.Band("Title", TBRBandType::rbTitle, 100);
  // Grows the band by three lines.
  auto* growing = f.Element<TBRDesignMemo>(title, "Growing", 0, 0, 400, 50);
  growing->SetAutoSize(false);
  growing->AutoStretch = true;
  growing->Lines().SetText("g1\r\ng2\r\ng3\r\ng4");
  // Keeps its distance to the band's bottom edge.
  auto* bottom = f.Label(title, "Bottom", "BOTTOM", 500, 50);
  bottom->FixBottomPosition = true;
  // Designed for one line, grows with the band: as many lines as the growth.
  auto* follow = f.Element<TBRDesignMemo>(title, "Follow", 1000, 0, 400, 50);
  follow->SetAutoSize(false);
  // Nine lines in a box designed for one: the band grows by three lines, so f1 to f4 print and f5
  // is cut off.
  follow->StretchHeightWithBand = true;
  follow->Lines().SetText("f1\r\nf2\r\nf3\r\nf4\r\nf5\r\nf6\r\nf7\r\nf8\r\nf9");
  TBRDesignBand* after = f.Band("After", TBRBandType::rbSummary, 50);
  f.Label(after, "AfterText", "AFTER");
  const auto words = f.Print();
  // Finds the top of the first word with this text. A missing word is recorded as a failure and
  // gives 0, so the remaining checks still run.
  auto y = [&](const char* text) {
    for (const auto& w : words)
      if (w.text == text) return w.yMin;
    ADD_FAILURE() << text << " missing";
    return 0.0;
  };
  // The line height is measured in the output, which keeps the test independent of font metrics.
  // BOTTOM was designed 50 tenths below the memo's top, so it should end up 14.17 points plus
  // three such gaps below g1.
  const double lineGap = y("g2") - y("g1");
  ASSERT_GT(lineGap, 0);
  // The bottom label moved down with the growth, by the same three lines.
  EXPECT_NEAR(y("BOTTOM") - y("g1"), 50 * kPointsPerTenth + 3 * lineGap, 1.5);
  // The follower printed its designed line and exactly the growth's.
  const auto page = PageWords(words, 1);
  for (const char* line : {"f1", "f2", "f3", "f4"})
    EXPECT_NE(std::find(page.begin(), page.end(), line), page.end()) << line;
  EXPECT_EQ(std::find(page.begin(), page.end(), "f5"), page.end());
  // Heights are as designed afterwards.
  EXPECT_EQ(follow->Size().Height, 50);
  EXPECT_EQ(bottom->Size().Top, 50);
  EXPECT_GT(y("AFTER"), y("g4"));
}

TEST_P(DesignRun, TheHostsPrintOffsetMovesThePrintableArea) {
  DesignFixture f(Title("Offset"), GetParam());
  TBRDesignBand* title = f.Band("Title", TBRBandType::rbTitle, 100);
  f.Label(title, "TitleText", "TOPLEFT");
  // Every call prints the report anew. The point (-1, -1) stands for a word that was not found.
  auto position = [&] {
    for (const auto& w : f.Print())
      if (w.text == "TOPLEFT") return QPointF(w.xMin, w.yMin);
    return QPointF(-1, -1);
  };
  const QPointF plain = position();
  f.host->HasOffsets = true;
  // Offsets are in millimetres and the page's measures in tenths: 2 mm move the text down by 20
  // tenths, about 5.67 points, and 1 mm moves it right by about 2.83 points.
  f.host->OffsetVertical = 2;
  f.host->OffsetHorizontal = 1;
  const QPointF moved = position();
  EXPECT_NEAR(moved.y() - plain.y(), 20 * kPointsPerTenth, 0.3);
  EXPECT_NEAR(moved.x() - plain.x(), 10 * kPointsPerTenth, 0.3);
  // The offset may affect the margins during a run at most; the designed ones must read 100 again.
  EXPECT_EQ(f.report->Page.TopMargin, 100);
  EXPECT_EQ(f.report->Page.BottomMargin, 100);
  EXPECT_EQ(f.report->Page.LeftMargin, 100);
}

TEST_P(DesignRun, AScriptErrorEndsTheRunAndLeavesNothingBehind) {
  DesignFixture f(Title("ScriptError"), GetParam());
  TtxtDataset* t = f.Table("Rows", "Name:C:20::\r\n", Rows(3));
  f.report->SetDataSet(t);
  TBRDesignBand* footer = f.Band("Footer", TBRBandType::rbPageFooter, 100);
  footer->NotOnLastPage = true;  // a summary band is made for the run
  TBRDesignBand* detail = f.Band("Detail", TBRBandType::rbDetail, 100);
  f.Field(detail, "Name", t, "Name");
  f.report->Script().SetText("[Detail.BeforePrint]\r\nIF (Name = 'R2')\r\nENDLOOP\r\nENDIF\r\n");
  f.host->HasOffsets = true;
  f.host->OffsetVertical = 3;
  const TReportState before(*f.report);
  try {
    // Without a preview the script error reaches the caller as an exception. By then the temporary
    // summary band, the shifted margins and the entry in the list of running reports must all be
    // gone.
    f.report->RunPrint(false);
    ADD_FAILURE() << "RunPrint passed the script error over";
  } catch (const EScriptError& e) {
    EXPECT_EQ(e.Message(), "Script error on line 1: ENDLOOP without LOOP\nLine 1: \"ENDLOOP\"");
  }
  EXPECT_EQ(TReportState(*f.report), before);
  EXPECT_TRUE(RunningReports().empty());
  // A preview shows it instead and keeps no pages.
  std::vector<std::string> shown;
  // Stands in for the message box for the rest of the test and answers OK, so no real dialog
  // blocks the run.
  ScopedShowMessageHook hook([&](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
    shown.push_back(text.Cp1252());
    return mrOk;
  });
  SetPreviewInterfaceFactory(nullptr);
  // With no preview factory set, this empty handler receives the preview and opens no window.
  f.report->OnPreview = [](TBRPrinter&) {};
  f.report->RunPreview(false);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("ENDLOOP without LOOP"), std::string::npos);
  // Having no page sink or having an empty one are equally good outcomes.
  EXPECT_TRUE(!f.report->PageSink() || f.report->PageSink()->AvailablePages() == 0);
  EXPECT_EQ(TReportState(*f.report), before);
}

TEST(DesignReport, PrinterByName) {
  DesignFixture f("PrinterName");
  f.report->PrinterSettings.PrinterIndex = -1;
  EXPECT_EQ(f.report->PrinterName(), "");
  // The name is matched without regard to case, and reading it back gives the printer's own
  // spelling.
  f.report->SetPrinterName("pdf");
  EXPECT_EQ(f.report->PrinterSettings.PrinterIndex, printing::PrinterList::IndexOf("PDF"));
  EXPECT_EQ(f.report->PrinterName(), "PDF");
  // Neither an unknown name nor an empty one changes the current choice.
  f.report->SetPrinterName("No such printer");
  EXPECT_EQ(f.report->PrinterName(), "PDF");
  f.report->SetPrinterName("");
  EXPECT_EQ(f.report->PrinterName(), "PDF");
  // An index beyond the list gives an empty name, just as -1 does.
  f.report->PrinterSettings.PrinterIndex = 99;
  EXPECT_EQ(f.report->PrinterName(), "");
}

TEST(DesignReport, DragDropAndClipboardKeysGoToTheDesignEngineOnly) {
  DesignFixture f("Keys");
  TBRDesignBand* detail = f.Band("Detail", TBRBandType::rbDetail, 100);
  auto* list = new TBRLabel(f.root.get());
  list->SetName("DatafieldListbox");
  // Differs from the accepted name in case and by the trailing 2, so a source whose name merely
  // begins alike must be refused.
  auto* other = new TBRLabel(f.root.get());
  other->SetName("datafieldlistbox2");
  EXPECT_TRUE(detail->DoDragOver(list, 5, 6, TDragState::dsDragMove));
  EXPECT_FALSE(detail->DoDragOver(other, 5, 6, TDragState::dsDragMove));
  EXPECT_TRUE(f.report->DoDragOver(list, 5, 6, TDragState::dsDragMove));
  detail->DoDragDrop(list, 7, 8);
  f.report->DoDragDrop(list, 9, 10);
  for (auto [key, shift, what] : std::vector<std::tuple<int, TShiftState, std::string>>{
           {'C', TShiftState{ssCtrl}, "copy"},
           {gui::VK_INSERT, TShiftState{ssCtrl}, "copy"},
           {'V', TShiftState{ssCtrl}, "paste"},
           {gui::VK_INSERT, TShiftState{ssShift}, "paste"},
           {'X', TShiftState{ssCtrl}, "cut"}}) {
    // KeyDown takes the key by reference and sets it to 0 once it has handled it. A plain C
    // further down keeps its value and can still be typed.
    int k = key;
    f.report->KeyDown(k, shift);
    EXPECT_EQ(k, 0) << what;
  }
  int plain = 'C';
  f.report->KeyDown(plain, TShiftState{});
  EXPECT_EQ(plain, 'C');
  // The entries follow the order of the calls: two drops, then the five keys. The drag-over calls
  // leave no entry.
  EXPECT_EQ(f.host->Log, (std::vector<std::string>{"drop DesignForm Detail 7,8", "drop BandReport BandReport 9,10",
                                                   "copy", "copy", "paste", "paste", "cut"}));
  // A loader that only prints gets none of it.
  f.host->Engine = false;
  f.host->Log.clear();
  detail->DoDragDrop(list, 1, 1);
  int k = 'C';
  f.report->KeyDown(k, TShiftState{ssCtrl});
  EXPECT_TRUE(f.host->Log.empty());
}

TEST(DesignReport, ResetReportEmptiesItForANewDefinition) {
  DesignFixture f("Reset");
  TBRDesignBand* detail = f.Band("Detail", TBRBandType::rbDetail, 100);
  auto* child = f.Add<TBRDesignChildBand>("Child", 50);
  // The reset has to cut this link but leave the child band alive, as its parent is read
  // afterwards.
  child->SetParentBand(detail);
  f.report->Script().SetText("[Detail.BeforePrint]\r\nRETURN(True)");
  // From here on each setting is moved off the value expected after the reset, so one that the
  // reset skips would show.
  f.report->Page.SetColumns(3);
  f.report->LabelSettings().FirstLabel = 4;
  f.report->ReportTitle = "T";
  f.report->Description.SetText("d");
  f.report->Frame()->SetDrawTop(true);
  f.report->Frame()->SetWidth(3);
  f.report->ResetReport();
  EXPECT_EQ(f.report->Script().Count(), 0);
  EXPECT_EQ(child->ParentBand(), nullptr);
  EXPECT_EQ(f.report->Page.Columns(), 1);
  EXPECT_EQ(f.report->LabelSettings().FirstLabel, 0);
  EXPECT_EQ(f.report->ReportTitle, "");
  EXPECT_EQ(f.report->Description.Count(), 0);
  EXPECT_FALSE(f.report->Frame()->AnySideDrawn());
  EXPECT_EQ(f.report->Frame()->Width(), 1);
}

}  // namespace

namespace {

// A threaded preview that closes after a while, as a user would.
class ClosingPreview : public IBRPreviewInterface {
public:
  explicit ClosingPreview(int closeAfterMs) : closeAfterMs_(closeAfterMs) {}
  TBRStatusWindow* ShowPreview(TBRPrinter&) override { return nullptr; }
  // Keeps the GUI thread handling events until the time is up, as a real modal window would. The
  // closing notice at the end is what stops a script that would otherwise loop for ever.
  void ShowPreviewModal(TBRPrinter& sink) override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(closeAfterMs_);
    while (std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sink.NotifyPreviewClosed();
  }

private:
  int closeAfterMs_;
};

TEST(DesignReportModal, AnEndlessLoopEndsWhenThePreviewCloses) {
  DesignFixture f("EndlessLoop");
  TBRDesignBand* title = f.Band("Title", TBRBandType::rbTitle, 100);
  f.Label(title, "TitleText", "TITLE");
  // The loop's body is just a comment, so the cancel has to be noticed by the loop itself and not
  // by some statement inside it.
  f.report->Script().SetText("[BandReport.BeforePrint]\r\nLOOP\r\n// nothing ends it\r\nENDLOOP\r\n");
  // The preview closes after 100 ms, which leaves ample time below the two-second limit for the
  // run to wind down.
  SetPreviewInterfaceFactory([] { return std::make_unique<ClosingPreview>(100); });
  const TReportState before(*f.report);
  const auto start = std::chrono::steady_clock::now();
  f.report->RunPreviewModal();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The factory is global, so it is removed before the checks.
  SetPreviewInterfaceFactory(nullptr);
  EXPECT_LT(elapsed, std::chrono::seconds(2));
  EXPECT_EQ(TReportState(*f.report), before);
  EXPECT_EQ(f.report->PageSink(), nullptr);
}

// A print on the GUI thread whose script never ends: the progress window's
// cancel (the sink's flag) and the preview's close (the report's cancel)
// come as events, which the script lets in. A watchdog thread cancels after
// 20 s so that a script that never lets them in fails instead of hanging.
TEST(DesignReportPrint, AnEndlessLoopEndsWhenThePrintIsCancelledFromTheGuiThread) {
  struct Way {
    const char* name;
    std::function<void(TDesignBandReport&)> cancel;
  };
  // The two routes set different flags, one on the page sink and one on the report, and a looping
  // script must heed either of them.
  const std::vector<Way> ways = {
      {"progress window", [](TDesignBandReport& r) { if (r.PageSink()) r.PageSink()->Cancel(); }},
      {"preview closed", [](TDesignBandReport& r) { r.CancelRun(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // The position in the list makes the names differ: EndlessPrint0 and EndlessPrint1.
    DesignFixture f("EndlessPrint" + std::to_string(&way - ways.data()));
    TBRDesignBand* title = f.Band("Title", TBRBandType::rbTitle, 100);
    f.Label(title, "TitleText", "TITLE");
    // ROUNDS counts the passes through the loop. A value above 0 at the end proves that the script
    // was really looping and not refused at the start.
    f.report->Script().SetText("[Title.BeforePrint]\r\nSETVAR('ROUNDS', 0)\r\nLOOP\r\n"
                               "SETVAR('ROUNDS', GETVAR('ROUNDS') + 1)\r\nENDLOOP\r\n");
    const TReportState before(*f.report);
    bool cancelled = false;
    // Print blocks this thread, so the timer can fire during the run only if the script lets
    // events through.
    QTimer::singleShot(200, [&] {
      cancelled = true;
      way.cancel(*f.report);
    });
    testsupport::PrintWatchdog watchdog(std::chrono::seconds(20), [&f] { f.report->CancelRun(); });
    f.Print();
    // Tells the watchdog that the print has returned. The checks below then separate the two ways
    // out: the timer must have cancelled the run, and the watchdog must not have.
    watchdog.Over();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(watchdog.Fired());
    TBREvValue rounds;
    ASSERT_TRUE(FindScriptVariable("ROUNDS", &rounds));
    EXPECT_GT(rounds.AsInteger(), 0);
    EXPECT_TRUE(f.report->Idle());
    EXPECT_EQ(TReportState(*f.report), before);
  }
}

}  // namespace

namespace {

// A threaded preview that serves the GUI thread until the run has ended or
// someone asks it to close, then closes.
class ServingPreview : public IBRPreviewInterface {
public:
  // The flag is held by reference and must outlive the preview; the fixture owns it. With serve
  // false the preview handles no events, so work waiting for the GUI thread is not done by it.
  explicit ServingPreview(std::atomic<bool>& closeNow, bool serve = true) : closeNow_(closeNow), serve_(serve) {}
  TBRStatusWindow* ShowPreview(TBRPrinter&) override { return nullptr; }
  void ShowPreviewModal(TBRPrinter& sink) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ends when the flag is set, when the sink has finished or after 20 s, the last so that a
    // stuck run fails instead of hanging the tests.
    while (!closeNow_ && std::chrono::steady_clock::now() < deadline) {
      if (serve_) QCoreApplication::processEvents();
      if (sink.State() == TBRPrinterState::PrinterFinished) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sink.NotifyPreviewClosed();
  }

private:
  std::atomic<bool>& closeNow_;
  bool serve_;
};

struct TBoxLog {
  // Atomic because a box shown on the wrong thread, the very case being looked for, would count
  // from the worker.
  std::atomic<int> calls{0};
  std::atomic<int> offGuiThread{0};
};

class DesignReportBoxes : public ::testing::Test {
protected:
  DesignReportBoxes() : f_("Boxes") {
    TBRDesignBand* title = f_.Band("Title", TBRBandType::rbTitle, 100);
    f_.Label(title, "TitleText", "TITLE");
  }
  // The factory's lambda captures this fixture, so it must not outlast it.
  ~DesignReportBoxes() override { SetPreviewInterfaceFactory(nullptr); }
  void Preview(bool serve) {
    SetPreviewInterfaceFactory([this, serve] { return std::make_unique<ServingPreview>(closeNow_, serve); });
  }
  // The hook lasts as long as the returned object, so callers keep it in a variable. The optional
  // function runs while the box counts as open.
  ScopedShowMessageHook Hook(std::function<void()> inside = nullptr) {
    return ScopedShowMessageHook([this, inside](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
      ++log_.calls;
      if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++log_.offGuiThread;
      texts_.push_back(text.Cp1252());
      if (inside) inside();
      return static_cast<int>(mrOk);
    });
  }

  DesignFixture f_;
  std::atomic<bool> closeNow_{false};
  TBoxLog log_;
  std::vector<std::string> texts_;
};

TEST_F(DesignReportBoxes, AScriptsBoxRunsOnTheGuiThreadWhileTheWorkerGenerates) {
  f_.report->Script().SetText(
      "[BandReport.BeforePrint]\r\nOKBOX('before the run')\r\n[Title.AfterPrint]\r\nOKBOX('title printed')\r\n");
  Preview(true);
  auto hook = Hook();
  f_.report->RunPreviewModal();
  // One box comes from the report's section and one from the band's, and both must have run on the
  // application's own thread.
  EXPECT_EQ(log_.calls, 2);
  EXPECT_EQ(log_.offGuiThread, 0);
  EXPECT_EQ(texts_, (std::vector<std::string>{"before the run", "title printed"}));
  EXPECT_EQ(f_.report->PageSink(), nullptr);
  EXPECT_TRUE(RunningReports().empty());
}

TEST_F(DesignReportBoxes, ClosingThePreviewWhileBoxesWaitDoesNotHang) {
  f_.report->Script().SetText("[BandReport.BeforePrint]\r\nLOOP\r\nOKBOX('again')\r\nENDLOOP\r\n");
  // Repeated because the outcome depends on timing: the close can meet the worker at different
  // points between two boxes.
  for (int run = 0; run < 20; ++run) {
    closeNow_ = false;
    log_.calls = 0;
    // The user closes the preview while the first box is up.
    Preview(true);
    auto hook = Hook([this] { closeNow_ = true; });
    const auto start = std::chrono::steady_clock::now();
    f_.report->RunPreviewModal();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << run;
    // At least one, since the script may get another box up before it notices the close.
    EXPECT_GE(log_.calls, 1) << run;
    EXPECT_EQ(f_.report->PageSink(), nullptr) << run;
  }
  // A preview that closes before serving anything: the box is given up.
  closeNow_ = true;
  log_.calls = 0;
  Preview(false);
  auto hook = Hook();
  f_.report->RunPreviewModal();
  EXPECT_EQ(log_.calls, 0);
  EXPECT_TRUE(RunningReports().empty());
}

TEST_F(DesignReportBoxes, AScriptErrorInTheThreadedPreviewIsShownOnce) {
  f_.report->Script().SetText("[Title.BeforePrint]\r\nELSE\r\n");
  Preview(true);
  auto hook = Hook();
  const TReportState before(*f_.report);
  f_.report->RunPreviewModal();
  // Exactly one box: the worker's error has to be reported once, on the GUI thread, and not again
  // when the preview ends.
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_EQ(texts_[0], "Script error on line 0: ELSE without IF\nLine 0: \"ELSE\"");
  EXPECT_EQ(log_.offGuiThread, 0);
  EXPECT_EQ(f_.report->PageSink(), nullptr);
  EXPECT_EQ(TReportState(*f_.report), before);
}

}  // namespace
