// Text, shape and picture controls in a run: splitting and wrapping,
// AutoSize, AutoStretch across pages, masks, system data, pictures at their
// natural size, and the probes that once advanced pages for ever.
#include <gtest/gtest.h>

#include <algorithm>

#include <QImage>
#include <QProcess>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "band_rep_fixture.h"
#include "platform/component/picture.h"
#include "platform/format.h"
#include "report/br_graphic_controls.h"
#include "report_environment.h"

using reporttest::BandRepFixture;
using reporttest::EndsWithinFiveSeconds;

namespace {

constexpr double kPx = 0.37795;

std::vector<std::string> Texts(TBRPrinter& sink, int page) {
  std::vector<std::string> texts;
  auto image = sink.GetPage(page);
  if (image)
    for (const auto& r : image->TextRuns()) texts.push_back(r.Text);
  return texts;
}

std::vector<std::string> Lines(const TBRCustomLabel& label) {
  return label.FormattedLines();
}

class TextControls : public ::testing::Test, public BandRepFixture {
protected:
  TextControls() {
    band_ = Band("Detail", TBRBandType::rbDetail, 100);
  }
  int W(const std::string& text) { return report_->TextWidth(*report_->Font(), text); }
  TBRLabel* Fixed(const std::string& text, int widthPx, bool wordWrap = true) {
    auto* l = Control<TBRLabel>(band_, "L" + std::to_string(++n_), 0, 0, widthPx / kPx, 100);
    l->SetAutoSize(false);
    l->SetWordWrap(wordWrap);
    l->SetCaption(text);
    return l;
  }
  TBRBand* band_;
  int n_ = 0;
};

TEST_F(TextControls, SplittingAndWrapping) {
  const int wide = 600;
  EXPECT_EQ(Lines(*Fixed("one\r\ntwo", wide)), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(Lines(*Fixed("one\ntwo", wide)), (std::vector<std::string>{"onetwo"}));
  EXPECT_EQ(Lines(*Fixed("one\r", wide)), (std::vector<std::string>{"one", ""}));
  // A width for two short words: three give two lines, the first with its blank.
  EXPECT_EQ(Lines(*Fixed("aa bb cc", W("aa bb "))), (std::vector<std::string>{"aa bb ", "cc"}));
  // A hyphen ends a word.
  EXPECT_EQ(Lines(*Fixed("well-known", W("well-kno"))), (std::vector<std::string>{"well-", "known"}));
  // Without WordWrap a paragraph gives one line of the words that fit.
  EXPECT_EQ(Lines(*Fixed("aa bb cc dd", W("aa bb "), false)), (std::vector<std::string>{"aa bb "}));
  // A word wider than the control is cut, the rest is not printed.
  const auto cut = Lines(*Fixed("abcdefghijklmnopqrstuvwxyz", W("abcdef")));
  ASSERT_GE(cut.size(), 1u);
  EXPECT_EQ(cut[0].substr(0, 3), "abc");
  EXPECT_LT(cut[0].size(), 7u);
  for (const auto& l : cut) EXPECT_EQ(l.find("xyz"), std::string::npos);
}

// A text without line breaks takes a shorter way through the splitting than
// one with them; line feeds are dropped, so both must give the same lines
// and the same bounds for every width, WordWrap, AutoSize and alignment.
TEST_F(TextControls, OneLineTextsAreLaidOutLikeTextsWithLineFeeds) {
  const std::vector<std::string> texts{"", "a", "Zeile 17", "aa bb cc dd", "well-known words", "x-y-z a b",
                                       "  lead and trail  ", "Donaudampfschifffahrt", "ü and ß"};
  const std::vector<std::string> widths{"", "W", "aa b", "aa bb ", "well-kno", "Donaudampf", "a long line of text"};
  for (const std::string& text : texts)
    for (const std::string& widthText : widths)
      for (bool autoSize : {false, true})
        for (bool wordWrap : {false, true})
          for (TAlignment a : {TAlignment::taLeftJustify, TAlignment::taCenter, TAlignment::taRightJustify}) {
            auto make = [&](const std::string& caption) {
              auto* l = Control<TBRLabel>(band_, "E" + std::to_string(++n_), 10, 5, W(widthText) / kPx, 1);
              l->WriteAlignment(a);
              l->SetAutoSize(autoSize);
              l->SetWordWrap(wordWrap);
              l->SetCaption(caption);
              return l;
            };
            std::string withFeeds = "\n" + text;
            for (std::size_t i = text.size(); i > 0; i -= std::min<std::size_t>(i, 3)) withFeeds.insert(i + 1, "\n");
            const TBRLabel* plain = make(text);
            const TBRLabel* fed = make(withFeeds);
            SCOPED_TRACE("'" + text + "' in the width of '" + widthText + "', AutoSize " + std::to_string(autoSize) +
                         ", WordWrap " + std::to_string(wordWrap) + ", alignment " + std::to_string(static_cast<int>(a)));
            EXPECT_EQ(Lines(*plain), Lines(*fed));
            EXPECT_EQ(plain->Size().Left, fed->Size().Left);
            EXPECT_EQ(plain->Size().Width, fed->Size().Width);
            EXPECT_EQ(plain->Size().Height, fed->Size().Height);
            EXPECT_EQ(plain->Left(), fed->Left());
            EXPECT_EQ(plain->Width(), fed->Width());
            EXPECT_EQ(plain->Height(), fed->Height());
          }
}

TEST_F(TextControls, AutoSizeGrowsByAlignment) {
  struct Case {
    TAlignment alignment;
    double fixedPoint;  // 0.1 mm: left edge, right edge or centre kept
  };
  for (const Case c : {Case{TAlignment::taLeftJustify, 500}, Case{TAlignment::taRightJustify, 800},
                       Case{TAlignment::taCenter, 650}}) {
    auto* l = Control<TBRLabel>(band_, "A" + std::to_string(static_cast<int>(c.alignment)), 500, 0, 300, 40);
    l->WriteAlignment(c.alignment);
    l->SetCaption("A rather long caption text");
    const auto& z = l->Size();
    EXPECT_NEAR(z.Width * kPx, W("A rather long caption text"), 1.0);
    EXPECT_EQ(Lines(*l).size(), 1u);
    const double kept = c.alignment == TAlignment::taLeftJustify    ? z.Left
                        : c.alignment == TAlignment::taRightJustify ? z.Left + z.Width
                                                                    : z.Left + z.Width / 2;
    EXPECT_NEAR(kept, c.fixedPoint, 3.0) << static_cast<int>(c.alignment);
  }
}

TEST_F(TextControls, ANewFontOrParentLaysTheTextOutAgain) {
  const std::string text = "A rather long caption text";
  const auto widthPx = [&](TBRLabel* l) { return l->Size().Width * kPx; };
  // The label's own font grows: so does its width, at once.
  auto* own = Label(band_, "Own", text);
  own->Font()->SetSize(own->Font()->Size() * 2);
  EXPECT_NEAR(widthPx(own), report_->TextWidth(*own->Font(), text), 1.0);
  EXPECT_GT(widthPx(own), W(text) + 10);
  // A label that follows its band's font follows its measures too.
  auto* follower = Label(band_, "Follower", text);
  follower->SetParentFont(true);
  band_->Font()->SetSize(band_->Font()->Size() + 6);
  EXPECT_EQ(follower->Font()->Size(), band_->Font()->Size());
  EXPECT_NEAR(widthPx(follower), report_->TextWidth(*band_->Font(), text), 1.0);
  // Named and captioned before it has a parent: placed on the band, it is laid out there.
  auto* late = new TBRLabel(root_.get());
  late->SetName("Late");
  late->SetCaption(text);
  EXPECT_TRUE(Lines(*late).empty());
  late->SetParent(band_);
  EXPECT_EQ(Lines(*late), (std::vector<std::string>{text}));
  EXPECT_NEAR(widthPx(late), report_->TextWidth(*late->Font(), text), 1.0);
  EXPECT_GE(late->LayoutHeight(), report_->TextHeight(*late->Font(), "W") + 1);
}

TEST_F(TextControls, AutoStretchContinuesOnTheNextPageWithoutRepeats) {
  report_->SetDataSet(Table("One", "Name:C:20::\r\n", {"X"}));
  report_->Page.SetPaperSize(TBRPaperSize::Custom);
  report_->Page.SetLength(1000);  // 80 mm printable
  auto* memo = Control<TBRMemo>(band_, "Memo", 0, 0, 1000, 40);
  memo->SetAutoSize(false);
  memo->AutoStretch = true;
  for (int i = 1; i <= 40; ++i) memo->Lines().Add("Line" + std::to_string(i));
  Label(band_, "Fixed", "ONCE", 1200, 0);
  EndsWithinFiveSeconds(*report_, [&] { report_->PrepareReport(); });
  TBRPrinter& sink = *report_->PageSink();
  ASSERT_GE(sink.PageCount(), 2);
  std::map<std::string, int> seen;
  std::vector<int> once;
  for (int p = 1; p <= sink.PageCount(); ++p)
    for (const auto& t : Texts(sink, p)) {
      ++seen[t];
      if (t == "ONCE") once.push_back(p);
    }
  for (int i = 1; i <= 40; ++i) EXPECT_EQ(seen["Line" + std::to_string(i)], 1) << i;
  EXPECT_EQ(once, std::vector<int>{1});
  // Page 2 starts with the next line at the band's top.
  const auto page2 = Texts(sink, 2);
  ASSERT_FALSE(page2.empty());
  const auto page1 = Texts(sink, 1);
  const int lastOnPage1 = std::stoi(page1[page1.size() - 2 + (page1.back() == "ONCE" ? 0 : 1)].substr(4));
  EXPECT_EQ(page2.front(), "Line" + std::to_string(lastOnPage1 + 1));
}

TEST_F(TextControls, SecondMemoUsesTheGrowthAlreadyGained) {
  report_->SetDataSet(Table("One", "Name:C:20::\r\n", {"X"}));
  const double lineHeight = report_->TextHeight(*report_->Font(), "W") / kPx;
  auto memo = [&](const std::string& name, double left, int extraLines) {
    auto* m = Control<TBRMemo>(band_, name, left, 0, 400, lineHeight);
    m->SetAutoSize(false);
    m->AutoStretch = true;
    for (int i = 0; i <= extraLines; ++i) m->Lines().Add(name + std::to_string(i));
    return m;
  };
  band_->SetBandHeight(lineHeight);
  memo("A", 0, 3);
  memo("B", 500, 2);
  Label(Band("Summary", TBRBandType::rbSummary, 50), "S", "NEXT");
  report_->PrepareReport();
  auto page = report_->PageSink()->GetPage(1);
  double a0 = 0, next = 0;
  for (const auto& r : page->TextRuns()) {
    if (r.Text == "A0") a0 = r.Position.y();
    if (r.Text == "NEXT") next = r.Position.y();
  }
  // The band grew by three lines (A), not five.
  const double expected = BRRound(100 + BRRound(lineHeight + 3 * lineHeight)) * kPx - 100 * kPx;
  EXPECT_NEAR(next - a0, expected, 1.0);
}

TEST_F(TextControls, FaultProbesEndWithinFiveSeconds) {
  // A memo lower than one line whose band can never grow: one line per page.
  {
    BandRepFixture f;
    f.report_->SetDataSet(f.Table("One", "Name:C:20::\r\n", {"X"}));
    f.report_->Page.SetPaperSize(TBRPaperSize::Custom);
    f.report_->Page.SetLength(230);
    auto* band = f.Band("Detail", TBRBandType::rbDetail, 30);
    auto* m = f.Control<TBRMemo>(band, "M", 0, 0, 1000, 30);
    m->SetAutoSize(false);
    m->AutoStretch = true;
    for (int i = 1; i <= 3; ++i) m->Lines().Add("Row" + std::to_string(i));
    EndsWithinFiveSeconds(*f.report_, [&] { f.report_->PrepareReport(); });
    int rows = 0;
    for (int p = 1; p <= f.report_->PageSink()->PageCount(); ++p)
      for (const auto& t : Texts(*f.report_->PageSink(), p)) rows += t.rfind("Row", 0) == 0;
    EXPECT_EQ(rows, 3);
  }
  // Headers that ask for breaks, or do not fit beside the footers.
  {
    BandRepFixture f;
    std::vector<std::string> rows;
    for (int i = 0; i < 100; ++i) rows.push_back("R" + std::to_string(i));
    f.report_->SetDataSet(f.Table("Many", "Name:C:20::\r\n", rows));
    f.report_->Page.SetColumns(2);
    auto* ph = f.Band("PH", TBRBandType::rbPageHeader, 2500);
    ph->ForceNewPage = true;
    ph->ForceNewColumn = true;
    auto* ch = f.Band("CH", TBRBandType::rbColumnHeader, 100);
    ch->ForceNewPage = true;
    ch->ForceNewColumn = true;
    auto* g = f.Add<TBRGroup>("G", 100);
    g->Expression = "'all'";
    g->ReprintOnNewPage = true;
    g->ForceNewPage = true;
    f.Band("D", TBRBandType::rbDetail, 100);
    f.Band("PF", TBRBandType::rbPageFooter, 200);
    EndsWithinFiveSeconds(*f.report_, [&] { f.report_->PrepareReport(); });
    EXPECT_GT(f.report_->PageSink()->PageCount(), 1);
    EXPECT_LT(f.report_->PageSink()->PageCount(), 200);
  }
}

TEST_F(TextControls, ExpressionMasksAndSysData) {
  report_->SetDataSet(Table("Sales", "Amount:N:0::\r\nQty:I:0::\r\nPaid:B:0::\r\n", {"12.5,3,T"}));
  struct Case {
    const char* expression;
    const char* mask;
    std::string expected;
  };
  const TFormatSettings& fs = DefaultFormatSettings();
  const std::vector<Case> cases = {
      {"Amount", "%m", FloatToStrF(12.5, TFloatFormat::ffCurrency, 18, fs.CurrencyDecimals)},
      {"Amount", "0.000", "12,500"},
      {"Qty", "%m", "%m"},  // integers go through FormatFloat even then: no digit placeholder
      {"Amount", "%m %d", ""},  // refused by the formatter: empty, the run goes on
      {"Amount", "Sum %m", "Sum " + FloatToStrF(12.5, TFloatFormat::ffCurrency, 18, 2, fs)},
      {"Amount", "Sum %8.1m", "Sum %81m"},  // "%m" itself absent: FormatFloat
      {"Amount", "Sum %8.1f", "Sum %81f"},  // no %m: FormatFloat's pattern
      {"Qty > 2", "", "True"},
  };
  std::vector<TBRExpr*> exprs;
  int i = 0;
  for (const auto& c : cases) {
    auto* e = Control<TBRExpr>(band_, "E" + std::to_string(i), 0, 0, 400, 40);
    e->SetExpression(c.expression);
    e->SetMask(c.mask);
    exprs.push_back(e);
    ++i;
  }
  auto* db = Control<TBRDBText>(band_, "Paid", 0, 0, 400, 40);
  db->SetDataSet(report_->DataSet());
  db->SetDataField("Paid");
  db->Mask = "0.00";
  auto* sys = Control<TBRSysData>(band_, "Sys", 0, 0, 400, 40);
  sys->SetText("Page ");
  sys->SetData(TBRSysDataType::brsPageNumber);
  EXPECT_EQ(sys->Caption(), "Page (Page#)");
  std::vector<std::string> printed(cases.size());
  std::string paid, page;
  for (std::size_t k = 0; k < exprs.size(); ++k)
    exprs[k]->OnPrint = [&printed, k](TObject*, std::string& v) { printed[k] = v; };
  db->OnPrint = [&](TObject*, std::string& v) { paid = v; };
  sys->OnPrint = [&](TObject*, std::string& v) { page = v; };
  report_->PrepareReport();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    // OnPrint sees only a non-empty text.
    EXPECT_EQ(printed[k], cases[k].expected) << cases[k].mask;
  }
  EXPECT_EQ(paid, "True");
  EXPECT_EQ(page, "Page 1");
  EXPECT_EQ(report_->PageSink()->PageCount(), 1);
  EXPECT_EQ(exprs[0]->Caption(), "Amount");
}

// An expression that fails prints its message in its own box, wrapped in
// the lines the box holds, never running into the element beside it.
TEST_F(TextControls, AnExpressionErrorPrintsInItsOwnBoxNotOverItsNeighbour) {
  report_->SetDataSet(Table("Calls", "CallFromTime:I:0::\r\n", {"75"}));
  auto* bad = Control<TBRExpr>(band_, "Bad", 0, 0, 550, 100);
  bad->SetExpression("Calls.CallFromTme * 60");
  auto* next = Control<TBRExpr>(band_, "Next", 570, 0, 300, 40);
  next->SetExpression("Calls.CallFromTime * 60");
  report_->PrepareReport();
  ASSERT_EQ(report_->PageSink()->PageCount(), 1);
  const auto image = report_->PageSink()->GetPage(1);
  ASSERT_TRUE(image);
  const auto runs = image->TextRuns();
  const auto value = std::find_if(runs.begin(), runs.end(), [](const auto& r) { return r.Text == "4500"; });
  ASSERT_NE(value, runs.end());
  std::string message;
  for (const auto& r : runs) {
    if (r.Text == "4500") continue;
    message += r.Text;
    EXPECT_LE(r.Position.x() + W(r.Text), value->Position.x() + 1) << r.Text;
  }
  EXPECT_NE(message.find("Unknown function :"), std::string::npos) << message;
  EXPECT_NE(message.find("CALLS.CALLFROMT"), std::string::npos) << message;
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
    image->Render(96).save(QString::fromLatin1(keep) + "/expression_error_page.png");
  // The element keeps its settings for the next run.
  EXPECT_TRUE(bad->AutoSize());
  EXPECT_FALSE(bad->AutoStretch);
}

// The message names the unknown field in capitals, wider than the text the
// user wrote and the element was sized to: in a box high enough for its
// lines, a name wider than the box goes on in the next line and none of its
// letters is lost.
TEST(ExpressionErrorText, TheWholeUnknownNameIsPrinted) {
  struct Case {
    const char* expression;
    double width;  // 0: as wide as the expression's text
    const char* name;
  };
  const Case cases[] = {
      {"Calls.CallFromTm * 60", 0, "CALLS.CALLFROMTM"},
      {"Calls.CallFromTm", 0, "CALLS.CALLFROMTM"},
      {"Calls.X", 0, "CALLS.X"},
      {"Calls.Cft + 1", 0, "CALLS.CFT"},
      {"Calls.CallFromTimeOfTheFirstRingOfTheDay * 60", 0, "CALLS.CALLFROMTIMEOFTHEFIRSTRINGOFTHEDAY"},
      {"Calls.CallFromTm", 120, "CALLS.CALLFROMTM"},
      {"Calls.CallFromTm", 2000, "CALLS.CALLFROMTM"},
  };
  for (const Case& c : cases) {
    BandRepFixture f;
    f.report_->SetDataSet(f.Table("Calls", "CallFromTime:I:0::\r\n", {"75"}));
    TBRBand* band = f.Band("Detail", TBRBandType::rbDetail, 900);
    auto* e = f.Control<TBRExpr>(band, "Bad", 0, 0, c.width > 0 ? c.width : 550, 800);
    if (c.width > 0) e->SetAutoSize(false);
    e->SetExpression(c.expression);
    f.report_->PrepareReport();
    EXPECT_EQ(reporttest::PageText(*f.report_->PageSink(), 1), std::string("Unknown function : ") + c.name)
        << c.expression << " in " << e->Size().Width;
    const auto page = f.report_->PageSink()->GetPage(1);
    ASSERT_TRUE(page);
    for (const auto& run : page->TextRuns())
      EXPECT_LE(f.report_->TextWidth(*f.report_->Font(), run.Text), e->LayoutWidth()) << run.Text;
    if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"); keep && &c == &cases[0])
      page->Render(96).save(QString::fromLatin1(keep) + "/expression_unknown_name_page.png");
  }
}

// A typo in an expression changes nothing but that element's text: its
// message keeps to the element's box, the band keeps its height, and the
// report prints the pages it prints with the field spelled right, also when
// the element may stretch its band.
TEST(ExpressionErrorText, AFaultChangesNeitherTheBandsNorThePages) {
  struct Case {
    const char* what;
    TBRBandType band;
    bool autoStretch;
    int records;
  };
  const Case cases[] = {
      {"page footer", TBRBandType::rbPageFooter, false, 3},
      {"page footer, AutoStretch", TBRBandType::rbPageFooter, true, 3},
      {"page footer, two pages of rows", TBRBandType::rbPageFooter, false, 70},
      {"detail, AutoStretch, two pages of rows", TBRBandType::rbDetail, true, 70},
  };
  constexpr double kElementLeft = 1000;  // the element's text and no other lies right of it
  struct Printed {
    int pages = 0;
    std::vector<std::vector<printing::TTextRun>> others, element;
    int boxWidth = 0, boxHeight = 0;
  };
  const auto print = [&](const Case& c, const std::string& expression) {
    BandRepFixture f;
    std::vector<std::string> rows;
    for (int i = 1; i <= c.records; ++i) rows.push_back("0221" + std::to_string(4000 + i) + "," + std::to_string(i));
    TtxtDataset* table = f.Table("PhoneLog", "CallFrom:C:20::\r\nCallFromTime:I:0::\r\n", rows);
    f.report_->SetDataSet(table);
    f.Label(f.Band("Title", TBRBandType::rbTitle, 60), "TitleLabel", "Anrufliste", 10, 10);
    f.Label(f.Band("ColumnHeader", TBRBandType::rbColumnHeader, 60), "CallFromTitle", "Anrufer", 10, 10);
    TBRBand* detail = f.Band("Detail", TBRBandType::rbDetail, 60);
    auto* from = f.Control<TBRDBText>(detail, "CallFromText", 10, 10, 400, 45);
    from->SetDataSet(table);
    from->SetDataField("CallFrom");
    TBRBand* band = c.band == TBRBandType::rbDetail ? detail : f.Band("PageFooter", c.band, 60);
    auto* e = f.Control<TBRExpr>(band, "Minutes", kElementLeft, 10, 300, 45);
    e->AutoStretch = c.autoStretch;
    e->SetExpression(expression);
    f.report_->PrepareReport();
    Printed out;
    out.pages = f.report_->PageSink()->PageCount();
    for (int n = 1; n <= out.pages; ++n) {
      out.others.emplace_back();
      out.element.emplace_back();
      const auto page = f.report_->PageSink()->GetPage(n);
      if (!page) continue;
      for (const auto& run : page->TextRuns())
        (run.Position.x() >= kElementLeft * 96 / 254 - 1 ? out.element : out.others).back().push_back(run);
    }
    out.boxWidth = e->LayoutWidth();
    out.boxHeight = e->LayoutHeight();
    for (const auto& runs : out.element)
      for (const auto& run : runs)
        EXPECT_LE(f.report_->TextWidth(*f.report_->Font(), run.Text), out.boxWidth) << c.what << ": " << run.Text;
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Printed right = print(c, "PhoneLog.CallFromTime * 60");
    const Printed typo = print(c, "PhoneLog.CallFromTme * 60");
    ASSERT_EQ(typo.pages, right.pages);
    EXPECT_EQ(right.pages, c.records > 60 ? 2 : 1);
    for (int n = 0; n < right.pages; ++n) {
      EXPECT_EQ(typo.others[n], right.others[n]) << "page " << n + 1;
      ASSERT_EQ(typo.element[n].size(), right.element[n].size()) << "page " << n + 1;
      for (std::size_t i = 0; i < right.element[n].size(); ++i) {
        // Each message where its value would be, from its first words on.
        const auto& value = right.element[n][i];
        const auto& message = typo.element[n][i];
        EXPECT_EQ(message.Position, value.Position) << message.Text;
        EXPECT_TRUE(message.Text.starts_with("Unknown function : ")) << message.Text;
      }
    }
  }
}

TEST(FormatFloatArg, ConversionsAndErrors) {
  const TFormatSettings& fs = DefaultFormatSettings();
  EXPECT_EQ(FormatFloatArg("%.3f", 2.5, fs), "2,500");
  EXPECT_EQ(FormatFloatArg("[%-6.1f]", 2.5, fs), "[2,5   ]");
  EXPECT_EQ(FormatFloatArg("%n", 1234.5, fs), "1.234,50");
  EXPECT_EQ(FormatFloatArg("%%%g", 0.25, fs), "%0,25");
  EXPECT_EQ(FormatFloatArg("%m", 3, fs), FloatToStrF(3, TFloatFormat::ffCurrency, 18, 2, fs));
  for (const char* bad : {"%d", "%m %d", "%s", "plain", "%", "%m %m"})
    EXPECT_THROW(FormatFloatArg(bad, 1.0, fs), EConvertError) << bad;
}

TEST_F(TextControls, OnPrintChangePrintsOnceThenTheOriginal) {
  report_->SetDataSet(Table("Two", "Name:C:20::\r\n", {"A", "B"}));
  auto* l = Label(band_, "Lbl", "original");
  int calls = 0;
  l->OnPrint = [&](TObject*, std::string& v) {
    if (++calls == 1) v = "changed";
  };
  report_->PrepareReport();
  const auto texts = Texts(*report_->PageSink(), 1);
  EXPECT_EQ(texts, (std::vector<std::string>{"changed", "original"}));
}

std::string PdfImagesList(const std::string& pdf) {
  QProcess p;
  p.start("pdfimages", {"-list", QString::fromStdString(pdf)});
  p.waitForFinished(30000);
  return p.readAllStandardOutput().toStdString();
}

TEST_F(TextControls, BitmapPrintsOneInchWideUnlessStretched) {
  report_->SetDataSet(Table("One", "Name:C:20::\r\n", {"X"}));
  QImage picture(96, 48, QImage::Format_RGB32);
  picture.fill(qRgb(200, 0, 0));
  TBitmap bitmap;
  bitmap.SetImage(picture);
  band_->SetBandHeight(600);
  auto* natural = Control<TBRImage>(band_, "Natural", 0, 0, 500, 200);
  natural->Picture().SetGraphic(&bitmap);
  auto* stretched = Control<TBRImage>(band_, "Stretched", 600, 0, 508, 254);
  stretched->Picture().SetGraphic(&bitmap);
  stretched->SetStretch(true);
  auto* centred = Control<TBRImage>(band_, "Centred", 0, 300, 500, 200);
  centred->Picture().SetGraphic(&bitmap);
  centred->SetCenter(true);
  report_->ReportTitle = "pictures";
  report_->PrintReport();
  std::string pdf;
  for (const auto& e : std::filesystem::directory_iterator(reporttest::PdfDir()))
    if (e.path().filename().string().rfind("pictures", 0) == 0 && e.path().extension() == ".pdf") pdf = e.path();
  ASSERT_FALSE(pdf.empty());
  const std::string list = PdfImagesList(pdf);
  // Natural size: 96 px over one inch; stretched over 2 x 1 inches: 48 ppi.
  EXPECT_NE(list.find(" 96    48 "), std::string::npos) << list;
  int ppi96 = 0, ppi48 = 0;
  std::istringstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("  96    96 ") != std::string::npos) ++ppi96;
    if (line.find("  48    48 ") != std::string::npos) ++ppi48;
  }
  EXPECT_EQ(ppi96, 2) << list;
  EXPECT_EQ(ppi48, 1) << list;

  // Centred in its area on the stored page: 96 x 48 px in a 189 x 76 px area.
  report_->PrepareReport();
  const QImage page = report_->PageSink()->GetPage(1)->Render(96);
  const int left = BRRound(100 * kPx), top = BRRound((100 + 300) * kPx);
  const int areaW = BRRound(500 * kPx), areaH = BRRound(200 * kPx);
  const int x0 = left + (areaW - 96) / 2, y0 = top + (areaH - 48) / 2;
  EXPECT_EQ(QColor(page.pixel(x0 + 2, y0 + 2)).red(), 200);
  EXPECT_EQ(QColor(page.pixel(x0 - 3, y0 + 2)).red(), 255);
  EXPECT_EQ(QColor(page.pixel(x0 + 93, y0 + 45)).red(), 200);
  EXPECT_EQ(QColor(page.pixel(x0 + 99, y0 + 45)).red(), 255);
}

TEST_F(TextControls, ShapesDrawTheirFigures) {
  report_->SetDataSet(Table("One", "Name:C:20::\r\n", {"X"}));
  auto* line = Control<TBRShape>(band_, "HLine", 0, 0, 500, 100);
  line->SetShape(TBRShapeType::brsHorLine);
  report_->PrepareReport();
  const QImage page = report_->PageSink()->GetPage(1)->Render(96);
  // The line lies in the pixel row that holds its middle: stored pages keep
  // positions finer than their pixels.
  const int x = BRRound(300 * kPx), ym = static_cast<int>((100 + 50) * kPx);
  EXPECT_EQ(page.pixel(x, ym), qRgb(0, 0, 0));
  EXPECT_EQ(page.pixel(x, BRRound(100 * kPx) + 1), qRgb(255, 255, 255));
}

}  // namespace

