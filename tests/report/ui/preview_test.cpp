// The page drawing, the preview control (paging, zoom, posted pages, the
// sink going away) and the printing progress window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <cmath>
#include <cstdlib>

#include "../band_rep_fixture.h"
#include "page_fixture.h"
#include "report/br_bands.h"
#include "report/br_frame.h"
#include "report/br_graphic_controls.h"
#include "report/ui/br_page_drawing.h"
#include "report/ui/br_preview.h"
#include "report/ui/br_progress_form.h"

using namespace reportuitest;

namespace {

// The limits leave room for smoothed edges. The Qt::gray background passes neither test, so
// untouched pixels are never taken for paper or border.
bool IsBlack(QRgb c) { return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40; }
bool IsWhite(QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240; }

TEST(BRDrawPage, PaperBorderShadowAndInk) {
  auto sink = MakeSink(1);
  auto page = sink->GetPage(1);
  ASSERT_TRUE(page);
  QImage img(200, 280, QImage::Format_RGB32);
  img.fill(Qt::gray);
  QPainter p(&img);
  BRDrawPage(p, QRect(10, 10, 150, 200), page.get());
  p.end();
  img.save(QString::fromStdString(TempDir()) + "/draw.png");
  if (const char* keep = std::getenv("TELVANTO_DRAW_PNG")) img.save(keep);
  // With these numbers the border's right edge is at x = 10 + 150 - 3 = 157 and its bottom at y =
  // 207, while the shadow's outermost pixels are at 159 and 209.
  const int l = 10, t = 10, w = 150, h = 200;
  // Border: left and top edges, right and bottom at w - 3 / h - 3.
  EXPECT_TRUE(IsBlack(img.pixel(l, t + 50)));
  EXPECT_TRUE(IsBlack(img.pixel(l + 50, t)));
  EXPECT_TRUE(IsBlack(img.pixel(l + w - 3, t + 50)));
  EXPECT_TRUE(IsBlack(img.pixel(l + 50, t + h - 3)));
  // Shadow to the right and below, but not at the very top right corner.
  EXPECT_TRUE(IsBlack(img.pixel(l + w - 1, t + 50)));
  EXPECT_TRUE(IsBlack(img.pixel(l + 50, t + h - 1)));
  // The shadow is set off downwards, so the top row of its column is not black.
  EXPECT_FALSE(IsBlack(img.pixel(l + w - 1, t)));
  // Outside stays untouched, inside the paper is white with ink somewhere.
  EXPECT_EQ(img.pixel(l + w + 2, t + 50), QColor(Qt::gray).rgb());
  EXPECT_TRUE(IsWhite(img.pixel(l + 3, t + 3)));
  // Counts pixels darker than paper for x 14 to 153 and y 14 to 203, which keeps border and shadow
  // out of the sum. The limit of 245 is high because text shrunk to this size is mostly light
  // grey.
  int ink = 0;
  for (int y = t + 4; y < t + h - 6; ++y)
    for (int x = l + 4; x < l + w - 6; ++x) ink += qGray(img.pixel(x, y)) < 245;
  EXPECT_GT(ink, 100);
}

// The same null page is drawn twice on one image: the first call must leave the grey fill alone,
// the second, with the design flag, must paint empty paper and its border.
TEST(BRDrawPage, NothingWithoutPageUnlessDesigning) {
  QImage img(100, 100, QImage::Format_RGB32);
  img.fill(Qt::gray);
  QPainter p(&img);
  BRDrawPage(p, QRect(0, 0, 100, 100), nullptr);
  EXPECT_EQ(img.pixel(50, 50), QColor(Qt::gray).rgb());
  BRDrawPage(p, QRect(0, 0, 100, 100), nullptr, true);
  p.end();
  EXPECT_TRUE(IsWhite(img.pixel(50, 50)));
  EXPECT_TRUE(IsBlack(img.pixel(0, 50)));
}

TEST(TBRPreview, ZoomAcceptsTwoToTwoThousand) {
  auto sink = MakeSink(2);
  TBRPreview preview;
  preview.AttachPrinter(sink.get());
  struct Case {
    int value;
    int expected;
  };
  // The cases share one preview and depend on their order: a refused value must leave the zoom set
  // before it. So 1 still gives 50, 2001 still gives 2 and 0 still gives 2000.
  for (const Case& c : {Case{50, 50}, Case{1, 50}, Case{2, 2}, Case{2001, 2}, Case{2000, 2000}, Case{0, 2000}}) {
    preview.SetZoom(c.value);
    EXPECT_EQ(preview.Zoom(), c.expected) << c.value;
  }
  EXPECT_EQ(preview.ZoomState(), TBRZoomState::brZoomOther);
  // Image size: page at zoom in screen pixels plus 4.
  preview.SetZoom(100);
  // Page sizes are in tenths of a millimetre, 254 to the inch: 2100 * 96 / 254 rounds to 794
  // pixels, plus 4 is 798. The height, 2970, gives 1123 + 4 = 1127.
  EXPECT_EQ(preview.Image()->width(), static_cast<int>(std::lround(2100 * 96 / 254.0)) + 4);
  EXPECT_EQ(preview.Image()->height(), static_cast<int>(std::lround(2970 * 96 / 254.0)) + 4);
  EXPECT_EQ(preview.Image()->Zoom(), 100);
}

TEST(TBRPreview, ZoomToFitAndWidthLeaveTheirMargins) {
  auto sink = MakeSink(1);
  TBRPreview preview;
  preview.resize(600, 500);
  preview.AttachPrinter(sink.get());
  preview.show();
  // The area inside the control's frame, which is what the zoom is worked out from.
  const QSize box = preview.contentsRect().size();
  const double pw = 2100 * 96 / 254.0, ph = 2970 * 96 / 254.0;
  preview.ZoomToFit();
  const int pwi = static_cast<int>(std::lround(pw)), phi = static_cast<int>(std::lround(ph));
  // The page must fit both ways, so the smaller percentage wins. For a box of 600 by 500 the width
  // allows 600 * 95 / 794 = 72 and the height 500 * 95 / 1123 = 42, so the zoom is 42.
  EXPECT_EQ(preview.Zoom(), std::min<int>(std::lround(box.width() * 95.0 / pwi), std::lround(box.height() * 95.0 / phi)));
  EXPECT_EQ(preview.ZoomState(), TBRZoomState::brZoomToFit);
  EXPECT_LE(preview.Image()->height(), box.height());
  preview.ZoomToWidth();
  // Only the width counts here: a box 600 wide gives 600 * 90 / 794 = 68, and after the resize to
  // 800 it gives 91 without a new call to ZoomToWidth.
  EXPECT_EQ(preview.Zoom(), std::lround(box.width() * 90.0 / pwi));
  EXPECT_EQ(preview.ZoomState(), TBRZoomState::brZoomToWidth);
  // Resizing re-applies the state.
  preview.resize(800, 500);
  EXPECT_EQ(preview.Zoom(), std::lround(preview.contentsRect().width() * 90.0 / pwi));
}

// A list ruled as the report wizard rules it, a line shape under every row,
// or by the rows' band frame drawn at its bottom. Seen whole (fit) or across
// the window (width), the page is smaller than its own pixels; every rule
// must still show, as it does in the PDF.
TEST(TBRPreview, EveryRuleOfAListShowsAtFitAndWidthZoom) {
  struct Case {
    const char* rule;
    bool shape;
  };
  for (const Case& c : {Case{"line shape", true}, Case{"band frame", false}}) {
    SCOPED_TRACE(c.rule);
    reporttest::BandRepFixture f;
    std::vector<std::string> rows;
    // 30 rows in a band 60 high take 1800 of the page's 2970, so the list stays on one page, as
    // the test needs.
    for (int i = 1; i <= 30; ++i) rows.push_back("Anrufer " + std::to_string(i));
    TtxtDataset* table = f.Table("calls", "CallFrom:C:20::\r\n", rows);
    f.report_->SetDataSet(table);
    TBRBand* detail = f.Band("Detail", TBRBandType::rbDetail, 60);
    auto* text = f.Control<TBRDBText>(detail, "CallFromText", 10, 5, 500, 40);
    text->SetDataSet(table);
    text->SetDataField("CallFrom");
    if (c.shape)
      f.Control<TBRShape>(detail, "Rule", 0, 45, detail->BandSize().Width, 10)->SetShape(TBRShapeType::brsHorLine);
    else
      detail->Frame()->SetDrawBottom(true);
    // Frame lines lie on the next band's first pixel row: a band that fills
    // its background would cover them, on paper as well.
    detail->TransparentBand = !c.shape;
    f.report_->PrepareReport();
    TBRPrinter& sink = *f.report_->PageSink();
    ASSERT_EQ(sink.PageCount(), 1);
    auto page = sink.GetPage(1);
    ASSERT_TRUE(page);
    // The rules on the page at its own resolution: rows dark across the
    // right half, where no text is (a rule of a point may take two rows:
    // the first of each run stands for it).
    const QImage full = page->Render(96);
    if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
      full.save(QString::fromLatin1(keep) + "/preview_" + (c.shape ? "shape" : "frame") + "_rules_page.png");
    // The sampled columns run from 60 to 80 percent of the width, to the right of the text
    // control, so no letter can pass for a rule.
    const int x0 = full.width() * 6 / 10, x1 = full.width() * 8 / 10;
    // A row counts as ruled only if every pixel in the span is dark; a single light one, as in a
    // broken line, fails it.
    auto ruled = [](const QImage& image, int y, int from, int to) {
      for (int x = from; x <= to; ++x)
        if (qGray(image.pixel(x, y)) >= 100) return false;
      return true;
    };
    std::vector<int> rules;
    for (int y = 0; y < full.height(); ++y)
      if (ruled(full, y, x0, x1) && !(y > 0 && ruled(full, y - 1, x0, x1))) rules.push_back(y);
    // One rule per record, 30 in all. If this does not hold, the list of rows is no measure for
    // the zoomed picture.
    ASSERT_EQ(rules.size(), rows.size());

    TBRPreview preview;
    preview.resize(700, 560);
    preview.AttachPrinter(&sink);
    preview.show();
    for (const bool fit : {true, false}) {
      if (fit)
        preview.ZoomToFit();
      else
        preview.ZoomToWidth();
      // Grabs what the control really paints at this zoom, so the check covers its own scaling and
      // not just the page's rendering.
      const QImage shown = preview.Image()->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const double sx = static_cast<double>(shown.width()) / page->Width();
      const double sy = static_cast<double>(shown.height()) / page->Height();
      // Only a page drawn smaller than its own pixels can lose a thin rule; at 1.0 or more the
      // check would prove nothing.
      ASSERT_LT(sy, 1.0) << preview.Zoom();
      if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
        shown.save(QString::fromLatin1(keep) + "/preview_" + (c.shape ? "shape" : "frame") + "_rules_" +
                   (fit ? "fit" : "width") + ".png");
      // Rounded inwards on both sides, so the scaled span does not reach past the columns sampled
      // on the full page.
      const int from = static_cast<int>(std::ceil(x0 * sx)), to = static_cast<int>(x1 * sx);
      for (const int y : rules) {
        // Scaling may move a rule by a pixel, so the rows next to the expected one count too,
        // within the image. With sy = 0.45, page row 100 is looked for in rows 44 to 46.
        const int at = static_cast<int>(y * sy);
        bool seen = false;
        for (int r = std::max(0, at - 1); r <= std::min(shown.height() - 1, at + 1); ++r)
          seen = seen || ruled(shown, r, from, to);
        EXPECT_TRUE(seen) << "rule at page row " << y << ", zoom " << preview.Zoom() << (fit ? " (fit)" : " (width)");
      }
    }
  }
}

TEST(TBRPreview, PageNumberRequestsOutsideTheRangeAreIgnored) {
  auto sink = MakeSink(3);
  TBRPreview preview;
  preview.AttachPrinter(sink.get());
  EXPECT_EQ(preview.PageNumber(), 1);
  EXPECT_TRUE(preview.Image()->HasPage());
  // Below the first page, negative, and one past the last of three pages.
  for (int bad : {0, -1, 4}) {
    preview.SetPageNumber(bad);
    EXPECT_EQ(preview.PageNumber(), 1) << bad;
  }
  preview.SetPageNumber(3);
  EXPECT_EQ(preview.PageNumber(), 3);
  EXPECT_EQ(preview.Image()->PageNumber(), 3);
  EXPECT_TRUE(preview.Image()->HasPage());
}

TEST(TBRPreview, PageOneStaysEmptyUntilStoredThenZoomsToWidth) {
  TBRPrinter sink;
  sink.BeginDocument();
  sink.NewPage();
  // Page 1 is drawn but still open: a page is stored when the next one begins or the document
  // ends, so the preview has nothing to show yet.
  DrawPage(sink, {"first"});
  TBRPreview preview;
  preview.resize(500, 400);
  std::vector<int> counts;
  preview.OnPageAvailable = [&](TBRPreview&, int n) { counts.push_back(n); };
  preview.AttachPrinter(&sink);
  // Attaching makes the preview the receiver of the sink's posted messages, which is how it learns
  // of new pages.
  EXPECT_EQ(sink.StatusWindow(), preview.StatusWindow());
  EXPECT_TRUE(sink.ShowingPreview());
  Pump();
  EXPECT_FALSE(preview.Image()->HasPage());
  sink.NewPage();  // page 1 stored, available posted
  DrawPage(sink, {"second"});
  // The message is posted, not sent, so the image gets its page only once events have run.
  Pump();
  EXPECT_TRUE(preview.Image()->HasPage());
  EXPECT_EQ(preview.ZoomState(), TBRZoomState::brZoomToWidth);
  // Ending the document stores page 2, the last one, which accounts for the second entry in
  // counts.
  sink.EndDocument();
  Pump();
  EXPECT_EQ(counts, (std::vector<int>{1, 2}));
}

// The preview outlives its sink here, so both it and its image must let go of the pointer when the
// sink is destroyed.
TEST(TBRPreview, SinkDestroyedDetachesPreviewAndImage) {
  TBRPreview preview;
  {
    auto sink = MakeSink(2);
    preview.AttachPrinter(sink.get());
    preview.SetPageNumber(2);
  }
  EXPECT_EQ(preview.Printer(), nullptr);
  EXPECT_EQ(preview.Image()->Printer(), nullptr);
  preview.SetPageNumber(1);  // no sink: ignored, no crash
  preview.Image()->repaint();
  // Still 2, the page set while the sink lived, because the request for page 1 was ignored.
  EXPECT_EQ(preview.PageNumber(), 2);
}

TEST(TBRPreview, DetachingEndsTheShowingAndCancelsARunningRun) {
  TBRPrinter sink;
  int afterPreview = 0;
  sink.AfterPreview = [&](TBRPrinter&) { ++afterPreview; };
  sink.BeginDocument();
  sink.NewPage();
  {
    // The preview is destroyed while the document is still open. That alone must detach it, cancel
    // the run and fire AfterPreview exactly once.
    TBRPreview preview;
    preview.AttachPrinter(&sink);
  }
  EXPECT_TRUE(sink.Cancelled());
  EXPECT_FALSE(sink.ShowingPreview());
  EXPECT_EQ(sink.StatusWindow(), nullptr);
  EXPECT_EQ(afterPreview, 1);
  sink.EndDocument();
}

TEST(TBRPreview, OutlineTreeFollowsTheSink) {
  auto sink = MakeSink(3);
  // An entry is its text, its level and its page. A level 1 entry hangs under the level 0 entry
  // before it, so Anna and Bernd go under Customers and Totals starts a second branch.
  sink->Outline().push_back({"Customers", 0, 1});
  sink->Outline().push_back({"Anna", 1, 2});
  sink->Outline().push_back({"Bernd", 1, 3});
  sink->Outline().push_back({"Totals", 0, 3});
  QTreeWidget tree;
  TBRPreview preview;
  // The tree is set before the sink is attached, since attaching fills it; attaching nullptr
  // empties it again.
  preview.SetOutline(&tree);
  preview.AttachPrinter(sink.get());
  ASSERT_EQ(tree.topLevelItemCount(), 2);
  EXPECT_EQ(tree.topLevelItem(0)->text(0), "Customers");
  ASSERT_EQ(tree.topLevelItem(0)->childCount(), 2);
  EXPECT_EQ(tree.topLevelItem(0)->child(1)->text(0), "Bernd");
  // The page number is kept in the item's user data, apart from the visible text.
  EXPECT_EQ(tree.topLevelItem(0)->child(1)->data(0, Qt::UserRole).toInt(), 3);
  preview.AttachPrinter(nullptr);
  EXPECT_EQ(tree.topLevelItemCount(), 0);
}

TEST(TBRProgressForm, ShowsMultiplesOfFiveAndCancels) {
  TBRPrinter sink;
  TBRProgressForm form(&sink);
  EXPECT_EQ(form.windowTitle(), "Printing progress");
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  // Progress reaches the form as messages to this window, so each SetProgress is followed by a
  // Pump before the form is read.
  sink.SetStatusWindow(form.StatusWindow());
  sink.SetProgress(50);
  Pump();
  EXPECT_EQ(form.Gauge()->value(), 50);
  EXPECT_EQ(form.Info()->text(), "50%  Completed");
  // 52 is not a multiple of five, so gauge and text stay at 50.
  sink.SetProgress(52);
  Pump();
  EXPECT_EQ(form.Gauge()->value(), 50);
  EXPECT_EQ(form.Info()->text(), "50%  Completed");
  sink.SetProgress(100);
  Pump();
  EXPECT_EQ(form.Info()->text(), "100%  Completed");
  EXPECT_FALSE(sink.Cancelled());
  // The click cancels the sink directly, so no events need to run before the check.
  form.CancelButton()->click();
  EXPECT_TRUE(sink.Cancelled());
}

}  // namespace
