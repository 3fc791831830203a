#include "platform/printing/page_image.h"

#include <gtest/gtest.h>

#include <QBitmap>
#include <QConicalGradient>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

#include <zlib.h>
#include <zstd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

#include "platform/printing/canvas.h"

using namespace printing;

namespace {

std::uint32_t U32At(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

void PutLe32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// A page in the first form, its picture as recorded (version 1), as older
// stored-page files hold it: made here from the page's picture.
std::string Plain(const TPageImage& page) {
  std::string out(TPageImage::kHeaderSize, '\0');
  out.replace(0, 4, "BRQP");
  PutLe32(out, 4, 1);
  PutLe32(out, 8, static_cast<std::uint32_t>(page.Width()));
  PutLe32(out, 12, static_cast<std::uint32_t>(page.Height()));
  PutLe32(out, 16, 96);
  PutLe32(out, 20, static_cast<std::uint32_t>(page.Picture().size()));
  return out + std::string(page.Picture().data(), page.Picture().size());
}

// A page in the first form in one of the packed ones: version 2, deflated
// (zlib), as stored pages were written before, or version 3 (zstd), as the
// writer saves its pages now.
std::string Packed(const std::string& plain, std::uint32_t version = 3) {
  const std::string picture = plain.substr(TPageImage::kHeaderSize);
  std::string code;
  if (version == 2) {
    code.resize(compressBound(picture.size()));
    uLongf size = code.size();
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(code.data()), &size, reinterpret_cast<const Bytef*>(picture.data()),
                       picture.size()),
              Z_OK);
    code.resize(size);
  } else {
    code.resize(ZSTD_compressBound(picture.size()));
    const std::size_t size = ZSTD_compress(code.data(), code.size(), picture.data(), picture.size(), 3);
    EXPECT_FALSE(ZSTD_isError(size));
    code.resize(size);
  }
  std::string out = plain.substr(0, TPageImage::kHeaderSize);
  PutLe32(out, 4, version);
  PutLe32(out, 20, static_cast<std::uint32_t>(code.size()));
  PutLe32(out, 24, static_cast<std::uint32_t>(picture.size()));
  return out + code;
}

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
  EXPECT_EQ(U32At(bytes, 4), 3u);
  EXPECT_EQ(U32At(bytes, 8), 794u);
  EXPECT_EQ(U32At(bytes, 12), 1123u);
  EXPECT_EQ(U32At(bytes, 16), 96u);
  EXPECT_EQ(U32At(bytes, 20), bytes.size() - TPageImage::kHeaderSize);
  EXPECT_EQ(U32At(bytes, 24), static_cast<std::uint32_t>(page.Picture().size()));
  for (std::size_t i = 28; i < 64; ++i) EXPECT_EQ(bytes[i], '\0') << i;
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
    EXPECT_NE(std::string(e.what()).find("erweitertes Metafile (EMF)"), std::string::npos);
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

// A page of a list drawn at a printer's resolution, as the report engine
// draws its pages: per row a background, three opaque fields with their
// text and a rule.
TPageImage ListPage() {
  TPageImage page(794, 1123);
  QPainter& p = page.BeginPaint(TPageImage::kDrawingDpi);
  TCanvas c(p, TPageImage::kDrawingDpi, TPageImage::kDrawingDpi);
  c.Font().SetName("Liberation Sans");
  c.Font().SetSize(10);
  for (int row = 0; row < 50; ++row) {
    const int y = 300 + row * 118;
    c.Brush().SetStyle(TBrushStyle::bsSolid);
    c.Brush().SetColor(0xFFFFFF);
    c.FillRect(QRect(236, y, 4488, 118));
    for (int field = 0; field < 3; ++field) {
      c.Brush().SetStyle(TBrushStyle::bsSolid);
      c.FillRect(QRect(255 + field * 1200, y + 6, 1000, 100));
      c.Brush().SetStyle(TBrushStyle::bsClear);
      c.TextOut(255 + field * 1200, y + 6, "Feld " + std::to_string(row) + "/" + std::to_string(field));
    }
    c.MoveTo(255, y + 115);
    c.LineTo(4705, y + 115);
  }
  page.EndPaint();
  return page;
}

// A page's picture repeats its pens, fonts and fields row after row: it is
// stored packed, a small part of its size, and comes back the same. A page
// stored in an older form (as recorded, or deflated) still loads, and the
// first form is still written when asked for; a packed page whose sizes do
// not match its data is refused.
TEST(PageImageTest, APageIsStoredPackedAndItsOlderFormsStillLoad) {
  const TPageImage page = ListPage();
  const std::string saved = page.Save();
  EXPECT_EQ(U32At(saved, 4), 3u);
  EXPECT_LT(saved.size() * 8, static_cast<std::size_t>(page.Picture().size()));
  const std::string plain = Plain(page);
  EXPECT_EQ(page.Save(TPageForm::AsRecorded), plain);
  const QImage image = page.Render();
  for (const std::string& form : {saved, plain, Packed(plain, 2), Packed(plain, 3)}) {
    SCOPED_TRACE("version " + std::to_string(U32At(form, 4)));
    const TPageImage back = TPageImage::Load(form);
    EXPECT_EQ(back.TextRuns(), page.TextRuns());
    EXPECT_EQ(back.Render(), image);
  }
  for (const std::uint32_t version : {2u, 3u}) {
    const std::string packed = version == 3 ? saved : Packed(plain, 2);
    const std::uint32_t raw = U32At(packed, 24);
    for (const std::uint32_t claimed : {raw - 1, raw + 1, TPageImage::kMaxPictureBytes + 1, 0u}) {
      std::string lying = packed;
      PutLe32(lying, 24, claimed);
      EXPECT_THROW(TPageImage::Load(lying), EPageImageError) << version << " " << claimed;
    }
    // Bytes behind the packed picture, counted as stored, are not ours.
    std::string trailing = packed + std::string(8, '\0');
    PutLe32(trailing, 20, U32At(packed, 20) + 8);
    EXPECT_THROW(TPageImage::Load(trailing), EPageImageError) << version;
  }
}

// A packed page with any byte of its packed picture changed is refused:
// the frame's checksum covers what its own coding does not.
TEST(PageImageTest, AChangedByteOfAPackedPageIsRefused) {
  const std::string saved = ListPage().Save();
  for (std::size_t at = TPageImage::kHeaderSize; at < saved.size(); at += 7) {
    std::string changed = saved;
    changed[at] = static_cast<char>(changed[at] ^ 0x10);
    EXPECT_THROW(TPageImage::Load(changed), EPageImageError) << at;
  }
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

namespace {

// A page with everything the picture writer stores: pens (dashed, with a
// gradient), brushes (pattern, three gradients, texture), paths, polygons,
// an ellipse, images and pixmaps, text, clip regions and paths, transforms,
// opacity and composition.
TPageImage RichPage() {
  TPageImage page(400, 300);
  QPainter& p = page.BeginPaint();
  QImage img(6, 4, QImage::Format_RGB32);
  img.fill(Qt::yellow);
  img.setPixel(1, 1, qRgb(0, 0, 255));
  p.setPen(QPen(Qt::red, 2, Qt::DashLine));
  p.drawLine(0, 0, 100, 100);
  QPen custom(Qt::blue);
  custom.setDashPattern({1, 2, 3, 4});
  p.setPen(custom);
  p.drawRoundedRect(QRectF(10, 10, 50, 50), 5, 5);
  p.drawEllipse(QRectF(100, 20, 30, 40));
  QPolygonF poly;
  poly << QPointF(200, 10) << QPointF(250, 10) << QPointF(225, 60);
  p.setBrush(QBrush(Qt::darkGreen, Qt::Dense3Pattern));
  p.drawPolygon(poly);
  p.drawPolyline(poly.translated(0, 60));
  QLinearGradient lg(0, 0, 10, 10);
  lg.setColorAt(0, Qt::red);
  lg.setColorAt(1, Qt::blue);
  p.setBrush(lg);
  p.drawRect(10, 100, 40, 40);
  QRadialGradient rg(80, 120, 20);
  rg.setColorAt(0.5, Qt::green);
  p.setBrush(rg);
  p.drawRect(60, 100, 40, 40);
  QConicalGradient cg(130, 120, 30);
  cg.setColorAt(0.2, Qt::black);
  p.setBrush(cg);
  p.drawRect(110, 100, 40, 40);
  p.setBrush(QBrush(img));
  p.drawRect(160, 100, 40, 40);
  p.drawImage(QRectF(210, 100, 24, 16), img);
  p.drawPixmap(QRectF(240, 100, 12, 8), QPixmap::fromImage(img), QRectF(0, 0, 6, 4));
  p.drawTiledPixmap(QRectF(260, 100, 30, 30), QPixmap::fromImage(img));
  QBitmap mask(8, 8);
  mask.clear();
  p.drawPixmap(300, 100, mask);
  p.setFont(QFont("Liberation Sans", 12));
  p.drawText(20, 200, "Hallo");
  QPainterPath path;
  path.addEllipse(0, 0, 10, 10);
  path.cubicTo(20, 20, 30, 0, 40, 10);
  p.setPen(QPen(QBrush(lg), 3));
  p.drawPath(path.translated(300, 200));
  p.save();
  p.translate(50, 250);
  p.rotate(10);
  p.setOpacity(0.5);
  p.setCompositionMode(QPainter::CompositionMode_Multiply);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrushOrigin(3, 3);
  p.setClipPath(path.translated(0, 0));
  p.drawRect(0, 0, 30, 30);
  p.setClipRegion(QRegion(0, 0, 5, 5) + QRegion(10, 10, 5, 5));
  p.drawRect(0, 0, 30, 30);
  p.restore();
  page.EndPaint();
  return page;
}

// The picture's commands (code, first byte of the command's parameters,
// their length), from our page bytes.
struct PictureCommand {
  std::uint8_t code;
  std::size_t at, length;
};
std::vector<PictureCommand> Commands(const std::string& page) {
  const auto* b = reinterpret_cast<const unsigned char*>(page.data()) + TPageImage::kHeaderSize;
  const std::size_t size = page.size() - TPageImage::kHeaderSize;
  std::vector<PictureCommand> out;
  for (std::size_t pos = 10 + 2 + 16 + 4; pos < size;) {
    const std::uint8_t code = b[pos];
    std::size_t length = b[pos + 1];
    pos += 2;
    if (length == 255) {
      length = std::size_t(b[pos]) << 24 | std::size_t(b[pos + 1]) << 16 | std::size_t(b[pos + 2]) << 8 | b[pos + 3];
      pos += 4;
    }
    out.push_back({code, TPageImage::kHeaderSize + pos, length});
    pos += length;
  }
  return out;
}

// Anyone can recompute the picture's checksum after changing its bytes.
void Rechecksum(std::string& page) {
  char* picture = page.data() + TPageImage::kHeaderSize;
  const std::size_t size = page.size() - TPageImage::kHeaderSize;
  const quint16 sum = qChecksum(QByteArrayView(picture + 6, static_cast<qsizetype>(size - 6)));
  picture[4] = static_cast<char>(sum >> 8);
  picture[5] = static_cast<char>(sum & 0xFF);
}

void PutU32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

}  // namespace

TEST(PageImageTest, EverythingTheWriterStoresLoadsAndLooksTheSame) {
  const TPageImage page = RichPage();
  const std::string bytes = Plain(page);
  std::set<int> codes;
  for (const auto& c : Commands(bytes)) codes.insert(c.code);
  for (int code : {7, 12, 13, 17, 18, 21, 24, 25, 31, 43, 45, 46, 47, 55, 61, 62, 63, 64, 65, 66})
    EXPECT_TRUE(codes.count(code)) << "the sample lacks command " << code;
  for (const std::string& form : {bytes, Packed(bytes, 2), Packed(bytes, 3)}) {
    const TPageImage back = TPageImage::Load(form);
    EXPECT_EQ(back.Render(), page.Render());
    EXPECT_EQ(back.TextRuns(), page.TextRuns());
  }
}

// A 4 KB page must not make its reader allocate gigabytes: a count in the
// picture (points of a polygon or of a path, rectangles of a clip region,
// gradient stops, dashes, font families) changed to a huge one, checksum
// recomputed, is refused as damaged before it is played.
TEST(PageImageTest, HugeCountsInThePictureAreRefused) {
  const std::string bytes = Plain(RichPage());
  struct Target {
    std::uint8_t code;
    std::size_t offset;  // of the count in the command's parameters
    const char* what;
  };
  const Target targets[] = {
      {13, 0, "polygon points"},
      {12, 0, "polyline points"},
      {25, 0, "path elements"},
      {62, 0, "clip path elements"},
      {61, 8, "clip region rectangles"},
      {61, 0, "clip region bytes"},
  };
  for (const auto& t : targets) {
    for (std::uint32_t count : {0x7FFFFFFFu, 0xFFFFFFF0u, 100000u}) {
      SCOPED_TRACE(std::string(t.what) + " " + std::to_string(count));
      std::string hostile = bytes;
      bool patched = false;
      for (const auto& c : Commands(hostile))
        if (c.code == t.code && !patched) {
          PutU32(hostile, c.at + t.offset, count);
          patched = true;
        }
      ASSERT_TRUE(patched);
      Rechecksum(hostile);
      EXPECT_THROW(TPageImage::Load(hostile), EPageImageError);
      EXPECT_THROW(TPageImage::Load(Packed(hostile, 2)), EPageImageError) << "deflated";
      EXPECT_THROW(TPageImage::Load(Packed(hostile, 3)), EPageImageError) << "packed";
    }
  }
  // Counts inside pens, brushes and fonts: found by their place behind the
  // fixed fields.
  const auto patchInside = [&](std::uint8_t code, std::size_t offset, std::size_t minLength) {
    std::string hostile = bytes;
    for (const auto& c : Commands(hostile))
      if (c.code == code && c.length >= minLength) {
        PutU32(hostile, c.at + offset, 0x7FFFFFFF);
        Rechecksum(hostile);
        return hostile;
      }
    ADD_FAILURE() << "no command " << int(code);
    return hostile;
  };
  // A dashed pen: style, cosmetic, width, a solid brush (84), miter, dashes.
  EXPECT_THROW(TPageImage::Load(patchInside(46, 2 + 1 + 8 + 84 + 8, 117)), EPageImageError) << "pen dashes";
  // A gradient brush: style, colour, four words, stops.
  EXPECT_THROW(TPageImage::Load(patchInside(47, 1 + 11 + 16, 100)), EPageImageError) << "gradient stops";
  // The text's family name length.
  EXPECT_THROW(TPageImage::Load(patchInside(45, 0, 20)), EPageImageError) << "font family";
}

// Whatever bytes a page holds, loading it ends with the page or with
// "damaged", never with a crash or a huge allocation.
TEST(PageImageTest, MutatedPagesLoadOrAreRefused) {
  const std::string bytes = Plain(RichPage());
  const auto commands = Commands(bytes);
  std::mt19937 rng(4646);
#if defined(__SANITIZE_ADDRESS__)
  int rounds = 3000;
#else
  int rounds = 600;
#endif
  if (const char* v = std::getenv("TELVANTO_FUZZ_ITERATIONS")) rounds = std::max(1, std::atoi(v));
  int refused = 0, loaded = 0;
  for (int i = 0; i < rounds; ++i) {
    std::string hostile = bytes;
    const auto& c = commands[rng() % commands.size()];
    if (c.length == 0) continue;
    const int changes = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < changes; ++k) {
      const std::size_t at = c.at + rng() % c.length;
      switch (rng() % 3) {
        case 0: hostile[at] = static_cast<char>(rng()); break;
        case 1: hostile[at] = static_cast<char>(0xFF); break;
        default:
          if (at + 4 <= c.at + c.length) PutU32(hostile, at, static_cast<std::uint32_t>(rng()));
          break;
      }
    }
    Rechecksum(hostile);
    // Two rounds in three in a packed form: deflated as before, packed as
    // the writer saves now.
    if (i % 3 != 0) hostile = Packed(hostile, i % 3 == 1 ? 2 : 3);
    try {
      const TPageImage page = TPageImage::Load(hostile);
      page.TextRuns();
      page.Render();
      ++loaded;
    } catch (const EPageImageError&) {
      ++refused;
    }
  }
  // Most changes land in values the pages still draw with; the rest are
  // refused.
  EXPECT_GT(refused, rounds / 20);
  EXPECT_GT(loaded, rounds / 5);
}
