// The format-range engine: pages continue exactly, measuring equals
// rendering, a worker thread gets the same answers, units scale.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <thread>
#include <vector>

#include "platform/richtext/format_range.h"
#include "platform/richtext/rtf_reader.h"
#include "rich_test_util.h"

using namespace richtext;

namespace {

// Mixes paragraph spacing, line spacing, hanging indents, bold and size at different periods, so
// page breaks meet many combinations. Paragraph 7, for example, gets space before and after (7 % 3
// is 1) and bold (7 % 7 is 0), but normal line spacing and the smaller size.
std::string LongRtf(int paragraphs) {
  std::string s = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs22 ";
  for (int i = 0; i < paragraphs; ++i) {
    // \pard clears the previous paragraph's spacing and indents. It leaves character attributes
    // alone, which is why bold and size are stated for each paragraph below.
    s += "\\pard";
    if (i % 3 == 1) s += "\\sb240\\sa120";
    if (i % 4 == 2) s += "\\sl360\\slmult1";
    if (i % 5 == 3) s += "\\li720\\fi-360";
    s += (i % 7 == 0) ? "\\b " : "\\b0 ";
    s += (i % 6 == 0) ? "\\fs32 " : "\\fs22 ";
    s += "Paragraph " + std::to_string(i) + " holds enough words to wrap over more than one line of the page ";
    s += "so that the page breaks fall inside paragraphs as well as between them.\\par ";
  }
  return s + "}";
}

// A page covers the positions from up to, but not including, next; next is where the following
// page starts.
struct Page {
  int from, next;
};

// Walks through the document by feeding each answer of Format back in as the next start. Without
// an image it only measures. With one, the image is cleared before each page and so holds just the
// last page at the end.
std::vector<Page> Paginate(const QTextDocument& d, FormatRange& fr, const QRect& rect, double dpi, QImage* image) {
  std::vector<Page> pages;
  int pos = 0;
  // The cap on pages, like the check for progress below, ends the loop when a faulty answer would
  // keep it going.
  while (pos < d.characterCount() && pages.size() < 1000) {
    FormatRequest rq;
    rq.from = pos;
    rq.rectTwips = rect;
    rq.pageTwips = QRect(0, 0, 11906, 16838);
    rq.dpiX = rq.dpiY = dpi;
    // Lives for one round only: the painter is gone before the image is filled again for the next
    // page.
    std::unique_ptr<QPainter> p;
    if (image) {
      image->fill(Qt::white);
      p = std::make_unique<QPainter>(image);
      rq.painter = p.get();
    }
    const int next = fr.Format(d, rq);
    // Recorded before the progress check, so a page that got stuck shows up in the result with
    // next not above from.
    pages.push_back({pos, next});
    if (next <= pos) break;
    pos = next;
  }
  return pages;
}

// Ink means a pixel darker than mid-grey, so faint antialiasing does not count. Both edges are
// inclusive, and r has to lie inside the image.
bool HasInk(const QImage& img, const QRect& r) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(img.pixel(x, y)) < 128) return true;
  return false;
}

const QRect kRect(1440, 1440, 1440 * 5, 1440 * 2);  // 5 x 2 inches, 1 inch in

TEST(FormatRange, SuccessivePagesContinueExactlyAndEndWithLengthPlusOne) {
  QTextDocument d;
  LoadRtf(d, LongRtf(40));
  FormatRange fr;
  const auto pages = Paginate(d, fr, kRect, 600, nullptr);
  ASSERT_GT(pages.size(), 3u);
  int expectFrom = 0;
  for (const Page& pg : pages) {
    EXPECT_EQ(pg.from, expectFrom);
    EXPECT_GT(pg.next, pg.from);
    expectFrom = pg.next;
  }
  // characterCount includes the closing paragraph separator that a QTextDocument always has, hence
  // one more than the text length.
  EXPECT_EQ(pages.back().next, d.characterCount());
  // Each page is as full as the rectangle allows: its height fits, one more
  // line would not.
  for (size_t i = 0; i + 1 < pages.size(); ++i) {
    // The last page is left out of this loop because it ends with the text and need not be full.
    FormatRequest rq;
    rq.from = pages[i].from;
    rq.rectTwips = kRect;
    rq.dpiX = rq.dpiY = 600;
    ASSERT_EQ(fr.Format(d, rq), pages[i].next);
    // Taken at once, because the height belongs to the latest Format call and the calls below
    // replace it.
    const int h = fr.LastHeightTwips();
    EXPECT_LE(h, kRect.height());
    rq.rectTwips.setHeight(h);
    EXPECT_EQ(fr.Format(d, rq), pages[i].next) << "exact height keeps the page";
    // 10 twips are about 4 pixels at 600 dpi: more than a rounding error, yet far less than a
    // line.
    rq.rectTwips.setHeight(h - 10);
    EXPECT_LT(fr.Format(d, rq), pages[i].next) << "less height loses a line";
  }
}

TEST(FormatRange, MeasuringEqualsRendering) {
  QTextDocument d;
  LoadRtf(d, LongRtf(25));
  // Two separate engines, so the rendering pass cannot simply reuse the layout of the measuring
  // pass.
  FormatRange measure, render;
  QImage img(8 * 150, 5 * 150, QImage::Format_RGB32);
  // The image has 150 dpi while the layout is asked for at 300, so drawing has to scale. 150 /
  // 0.0254 is 5905.5, rounded to 5906 dots per metre.
  img.setDotsPerMeterX(static_cast<int>(150 / 0.0254 + 0.5));
  img.setDotsPerMeterY(static_cast<int>(150 / 0.0254 + 0.5));
  const auto a = Paginate(d, measure, kRect, 300, nullptr);
  const auto b = Paginate(d, render, kRect, 300, &img);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].next, b[i].next) << i;
  // The last page drew inside the rectangle (150 dpi: 150..900 x 150..450) and nowhere else.
  EXPECT_TRUE(HasInk(img, QRect(150, 150, 750, 300)));
  // Starts 5 pixels below the rectangle's end at 450, and the next check stops 5 before its left
  // edge at 150, to leave room for soft glyph edges.
  EXPECT_FALSE(HasInk(img, QRect(0, 455, img.width(), img.height() - 455)));
  EXPECT_FALSE(HasInk(img, QRect(0, 0, 145, img.height())));
}

TEST(FormatRange, WorkerThreadGetsTheSameAnswersAndPixels) {
  const std::string rtf = LongRtf(20);
  QTextDocument d;
  LoadRtf(d, rtf);
  FormatRange fr;
  QImage mainImg(900, 500, QImage::Format_RGB32);
  const auto mainPages = Paginate(d, fr, kRect, 200, &mainImg);

  std::vector<Page> workerPages;
  QImage workerImg;
  std::unique_ptr<QThread> worker(QThread::create([&] {
    // The thread builds its own document and engine; a QTextDocument is not to be shared between
    // threads.
    QTextDocument own;
    LoadRtf(own, rtf);
    FormatRange fr2;
    QImage img(900, 500, QImage::Format_RGB32);
    workerPages = Paginate(own, fr2, kRect, 200, &img);
    workerImg = img;
  }));
  worker->start();
  // The results are captured by reference, so they may be read only after the thread has finished.
  ASSERT_TRUE(worker->wait(60000));
  ASSERT_EQ(workerPages.size(), mainPages.size());
  for (size_t i = 0; i < mainPages.size(); ++i) EXPECT_EQ(workerPages[i].next, mainPages[i].next);
  EXPECT_EQ(workerImg, mainImg);
}

TEST(FormatRange, TooTallLineAnswersItsStartUnlessForced) {
  QTextDocument d;
  // \fs counts half points: 200 is a 100-point line, far taller than the rectangle's 300 twips,
  // which are 15 points.
  LoadRtf(d, "{\\rtf1\\fs200 Huge\\par\\fs20 small}");
  FormatRange fr;
  FormatRequest rq;
  rq.rectTwips = QRect(0, 0, 1440 * 4, 300);  // 0.2 inch
  // The answer equals the start, meaning nothing fitted. A caller that loops has to treat this as
  // no progress or set forceLine.
  EXPECT_EQ(fr.Format(d, rq), 0);
  rq.forceLine = true;
  // Four letters of Huge and the paragraph separator make 5. The reported height is cut to the
  // rectangle's 300 twips.
  EXPECT_EQ(fr.Format(d, rq), 5);
  EXPECT_EQ(fr.LastHeightTwips(), 300);
  rq.from = 5;
  EXPECT_EQ(fr.Format(d, rq), d.characterCount());
}

// Left indents are 96-dpi pixels in the document; at any target resolution
// a 1-inch indent stays one inch.
TEST(FormatRange, IndentsKeepTheirSizeAtEveryResolution) {
  QTextDocument d;
  // The first line starts at 1440 + 720 twips, 1.5 inches, and the line after \line at 1440. The
  // leftmost ink therefore comes from the second line.
  LoadRtf(d, "{\\rtf1\\pard\\li1440\\fi720 XXXX\\line XXXX\\par\\pard\\li1440\\sb1440 XXXX}");
  for (double dpi : {96.0, 192.0, 300.0}) {
    FormatRange fr;
    QImage img(static_cast<int>(4 * dpi), static_cast<int>(3 * dpi), QImage::Format_RGB32);
    img.setDotsPerMeterX(static_cast<int>(dpi / 0.0254 + 0.5));
    img.setDotsPerMeterY(static_cast<int>(dpi / 0.0254 + 0.5));
    img.fill(Qt::white);
    QPainter p(&img);
    FormatRequest rq;
    rq.rectTwips = QRect(0, 0, 1440 * 4, 1440 * 3);
    rq.dpiX = rq.dpiY = dpi;
    rq.painter = &p;
    fr.Format(d, rq);
    // Painting has to be finished before the pixels are read.
    p.end();
    int firstInk = -1, firstRow = -1, secondParagraphRow = -1;
    for (int x = 0; x < img.width() && firstInk < 0; ++x)
      for (int y = 0; y < img.height(); ++y)
        if (qGray(img.pixel(x, y)) < 128) { firstInk = x; break; }
    for (int y = 0; y < img.height() && firstRow < 0; ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qGray(img.pixel(x, y)) < 128) { firstRow = y; break; }
    // The first ink row after a blank gap of more than half an inch.
    int blank = 0;
    // Counts blank rows and starts again at each inked one. At 96 dpi a gap needs more than 48
    // blank rows to count, which the space between two lines does not reach but the 96 rows from
    // \sb1440 do.
    for (int y = firstRow; y < img.height() && secondParagraphRow < 0; ++y) {
      bool ink = false;
      for (int x = 0; x < img.width() && !ink; ++x) ink = qGray(img.pixel(x, y)) < 128;
      if (!ink) ++blank;
      else if (blank > dpi / 2) secondParagraphRow = y;
      else blank = 0;
    }
    // The second line starts at the left indent (1 inch); the first 0.5 inch further.
    EXPECT_NEAR(firstInk / dpi, 1.0, 0.03) << dpi;
    // Two lines, then one inch of space before the second paragraph.
    ASSERT_GT(secondParagraphRow, 0) << dpi;
    // Two lines of text add to the inch of space, so the distance has to exceed 1; the upper limit
    // would catch space that was applied twice.
    EXPECT_GT((secondParagraphRow - firstRow) / dpi, 1.0) << dpi;
    EXPECT_LT((secondParagraphRow - firstRow) / dpi, 1.6) << dpi;
  }
}

// Space after one paragraph and space before the next add up.
TEST(FormatRange, SpaceAfterAndBeforeAddUp) {
  const auto gap = [](const std::string& rtf) {
    QTextDocument d;
    LoadRtf(d, rtf);
    FormatRange fr;
    FormatRequest rq;
    // 20 inches high, so everything fits in one call and the height is that of the whole text.
    rq.rectTwips = QRect(0, 0, 1440 * 6, 1440 * 20);
    fr.Format(d, rq);
    return fr.LastHeightTwips();
  };
  const int none = gap("{\\rtf1\\pard a\\par\\pard b}");
  const int both = gap("{\\rtf1\\pard\\sa720 a\\par\\pard\\sb720 b}");
  // Subtracting the plain version removes the line heights and leaves 720 + 720 twips. Taking only
  // the larger of the two spaces would give 720.
  EXPECT_NEAR(both - none, 1440, 30);
}

// An empty text whose only paragraph has a bullet (Qt's own clone would
// carry the list index into a document without the list).
TEST(FormatRange, EmptyBulletTextFitsAtOnce) {
  QTextDocument d;
  LoadRtf(d, "{\\rtf1{\\*\\pn\\pnlvlblt}\\par}");
  // These two conditions make the case: no text at all, yet a block that belongs to a list.
  ASSERT_TRUE(d.isEmpty());
  ASSERT_NE(d.begin().textList(), nullptr);
  FormatRange fr;
  FormatRequest rq;
  rq.rectTwips = kRect;
  EXPECT_EQ(fr.Format(d, rq), d.characterCount());
}

TEST(FormatRange, ChangedDocumentIsLaidOutAgain) {
  QTextDocument d;
  LoadRtf(d, LongRtf(10));
  FormatRange fr;
  FormatRequest rq;
  rq.rectTwips = kRect;
  const int before = fr.Format(d, rq);
  QTextCursor c(&d);
  // A new cursor stands at position 0, so 2001 characters go in front. They take up room, and the
  // page has to end sooner than its old end moved on by 2001.
  c.insertText(QString(2000, 'W') + " ");
  EXPECT_LT(fr.Format(d, rq), before + 2001);
  // The engine has to stay usable after Release; the huge rectangle then takes the whole text in
  // one call.
  fr.Release();
  rq.rectTwips = QRect(0, 0, 1440 * 50, 1440 * 100);
  EXPECT_EQ(fr.Format(d, rq), d.characterCount());
}

}  // namespace
