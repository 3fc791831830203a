#include "platform/printing/picture_check.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QFont>
#include <QImageReader>
#include <QPainter>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace printing {
namespace {

// The layouts below are those of picture stream version Qt_6_0, the one
// this build writes; another Qt writes another layout, which is refused
// until the walk knows it.
static_assert(QDataStream::Qt_DefaultCompiledVersion == QDataStream::Qt_6_0,
              "the page picture check knows stream version Qt_6_0 only: extend it for this Qt");

// The commands the picture writer produces (Qt's picture command numbers).
enum : std::uint8_t {
  kDrawEllipse = 7,
  kDrawPolyline = 12,
  kDrawPolygon = 13,
  kDrawPixmap = 17,
  kDrawImage = 18,
  kDrawTextItem = 21,
  kDrawTiledPixmap = 24,
  kDrawPath = 25,
  kBegin = 30,
  kEnd = 31,
  kSetBkColor = 40,
  kSetBkMode = 41,
  kSetBrushOrigin = 43,
  kSetFont = 45,
  kSetPen = 46,
  kSetBrush = 47,
  kSetWMatrix = 55,
  kSetClipRegion = 61,
  kSetClipPath = 62,
  kSetRenderHint = 63,
  kSetCompositionMode = 64,
  kSetClipEnabled = 65,
  kSetOpacity = 66,
};

// No coordinate, size or factor the writer produces comes near this.
constexpr double kMaxValue = 1e9;
// More rectangles than this in one clip region are never written; each is
// united with the others one by one.
constexpr std::uint32_t kMaxRegionRects = 4096;

struct Refused {};

void Require(bool condition) {
  if (!condition) throw Refused{};
}

// Reads big-endian values from a range and refuses to read past its end.
class Reader {
public:
  explicit Reader(std::string_view data) : data_(data) {}

  std::size_t Left() const { return data_.size() - pos_; }
  std::string_view Rest() const { return data_.substr(pos_); }
  std::string_view Take(std::size_t n) {
    Require(n <= Left());
    const std::string_view part = data_.substr(pos_, n);
    pos_ += n;
    return part;
  }
  // A count of items at least `each` bytes long must fit the bytes left.
  void Fits(std::uint64_t count, std::size_t each) const { Require(count * each <= Left()); }

  std::uint64_t Unsigned(int bytes) {
    const std::string_view b = Take(static_cast<std::size_t>(bytes));
    std::uint64_t v = 0;
    for (char c : b) v = v << 8 | static_cast<unsigned char>(c);
    return v;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Unsigned(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Unsigned(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  // An enumeration or flag value of Qt's: refused beyond its range (Qt
  // indexes tables with some of them).
  std::uint64_t Upto(int bytes, std::uint64_t most) {
    const std::uint64_t v = Unsigned(bytes);
    Require(v <= most);
    return v;
  }
  double Double() {
    const std::uint64_t bits = Unsigned(8);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    Require(std::isfinite(v) && std::fabs(v) <= kMaxValue);
    return v;
  }

  void Color() {
    const auto spec = static_cast<std::int8_t>(U8());
    Require(spec >= 0 && spec <= 5);  // invalid, RGB, HSV, CMYK, HSL, extended RGB
    Take(10);                         // alpha, three components, padding
  }
  void PointF() {
    Double();
    Double();
  }
  void RectF() {
    PointF();
    PointF();
  }
  void Transform() {
    for (int i = 0; i < 9; ++i) Double();
  }
  void String() {
    const std::uint32_t bytes = U32();
    if (bytes == 0xFFFFFFFF) return;  // a null string
    Require(bytes % 2 == 0);          // Qt reads nothing of an odd length
    Take(bytes);
  }
  void StringList() {
    const std::uint32_t n = U32();
    Fits(n, 4);
    for (std::uint32_t i = 0; i < n; ++i) String();
  }
  void Polygon() {
    const std::uint32_t n = U32();
    Fits(n, 16);
    for (std::uint32_t i = 0; i < n; ++i) PointF();
  }
  void Path() {
    const std::int32_t size = I32();
    if (size == 0) return;  // nothing else is read then
    Require(size > 0);
    Fits(static_cast<std::uint64_t>(size), 20);
    // Move, line, curve (followed by its two data points), curve data.
    int curveData = 0;
    for (std::int32_t i = 0; i < size; ++i) {
      const std::int32_t type = I32();
      Require(type >= 0 && type <= 3);
      Require(i > 0 || type == 0);
      Require((type == 3) == (curveData > 0));
      if (type == 2) curveData = 2;
      else if (type == 3) --curveData;
      PointF();
    }
    Require(curveData == 0);
    const std::int32_t currentStart = I32();
    Require(currentStart >= 0 && currentStart < size);
    const std::int32_t fillRule = I32();
    Require(fillRule == 0 || fillRule == 1);
  }
  void Region() {
    const std::uint32_t bytes = U32();
    if (bytes == 0 || bytes == 0xFFFFFFFF) return;  // no region
    Reader region(Take(bytes));
    Require(region.I32() == 10);  // a list of rectangles, as the writer stores every region
    const std::uint32_t n = region.U32();
    Require(n <= kMaxRegionRects && region.Left() == std::uint64_t{n} * 16);
  }
  // An image as the stream holds it: a null marker, else PNG data of no
  // length of its own. It is decoded here as Qt will decode it at play time
  // (the same reader on the same bytes), which says where its bytes end.
  void Image() {
    if (I32() == 0) return;
    const std::string_view rest = Rest();
    QByteArray bytes = QByteArray::fromRawData(rest.data(), static_cast<qsizetype>(rest.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoTransform(false);
    Require(!reader.read().isNull());
    Take(static_cast<std::size_t>(buffer.pos()));
  }
  void Brush() {
    const std::uint8_t style = U8();
    Require(style <= 24);
    Color();
    if (style == 24) {  // texture
      Image();
    } else if (style >= 15 && style <= 17) {  // gradients
      const std::int32_t type = I32();
      Require(type >= 0 && type <= 2);
      const std::int32_t spread = I32(), coordinates = I32(), interpolation = I32();
      Require(spread >= 0 && spread <= 2 && coordinates >= 0 && coordinates <= 3 && interpolation >= 0 &&
              interpolation <= 1);
      const std::uint32_t stops = U32();
      Fits(stops, 8 + 11);
      for (std::uint32_t i = 0; i < stops; ++i) {
        Double();
        Color();
      }
      if (type == 0) {  // linear: start, final stop
        PointF();
        PointF();
      } else if (type == 1) {  // radial: centre, focal point, radius, focal radius
        PointF();
        PointF();
        Double();
        Double();
      } else {  // conical: centre, angle
        PointF();
        Double();
      }
    }
    Transform();
  }
  void Pen() {
    const std::uint16_t style = U16();  // pen style | cap style | join style
    constexpr int kStyle = Qt::MPenStyle, kCap = Qt::MPenCapStyle, kJoin = Qt::MPenJoinStyle;
    Require((style & kStyle) <= Qt::CustomDashLine && (style & kCap) <= Qt::RoundCap &&
            (style & kJoin) <= Qt::SvgMiterJoin && (style & ~(kStyle | kCap | kJoin)) == 0);
    Upto(1, 1);                         // cosmetic
    Require(Double() >= 0);        // width
    Brush();
    Double();  // miter limit
    const std::uint32_t dashes = U32();
    Fits(dashes, 8);
    double total = 0;
    for (std::uint32_t i = 0; i < dashes; ++i) {
      const double dash = Double();
      Require(dash >= 0);
      total += dash;
    }
    Require(dashes == 0 || total > 0);
    Double();    // dash offset
    Upto(1, 1);  // default width
  }
  void Font() {
    String();  // family
    String();  // style name
    const double pointSize = Double();
    Require(pointSize <= 16384);
    Require(I32() <= 65536);    // pixel size
    Upto(1, QFont::Fantasy);    // style hint
    U16();                      // style strategy (flags)
    Require(Upto(2, 1000) > 0); // weight
    U8();                       // flags
    Upto(2, 4000);              // stretch
    U8();                       // more flags
    I32();                      // letter spacing
    I32();                      // word spacing
    Upto(1, QFont::PreferFullHinting);  // hinting
    Upto(1, QFont::Capitalize);         // capitalisation
    StringList();                       // families
  }

private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

void Command(std::uint8_t command, Reader& r) {
  switch (command) {
    case kDrawEllipse: r.RectF(); break;
    case kDrawPolyline: r.Polygon(); break;
    case kDrawPolygon:
      r.Polygon();
      r.Upto(1, Qt::WindingFill);  // fill rule
      break;
    case kDrawPixmap:
      r.RectF();
      r.Image();
      r.RectF();
      break;
    case kDrawImage:
      r.RectF();
      r.Image();
      r.RectF();
      r.U32();  // conversion flags
      break;
    case kDrawTextItem: {
      r.PointF();
      r.String();
      r.Font();
      r.U32();  // render flags
      const double scale = r.Double();
      Require(scale > 0 && scale <= 64);
      r.Double();  // justification width
      break;
    }
    case kDrawTiledPixmap:
      r.RectF();
      r.Image();
      r.PointF();
      break;
    case kDrawPath: r.Path(); break;
    case kSetBkColor: r.Color(); break;
    case kSetBkMode: r.Upto(1, Qt::OpaqueMode); break;
    case kSetBrushOrigin: r.PointF(); break;
    case kSetFont: r.Font(); break;
    case kSetPen: r.Pen(); break;
    case kSetBrush: r.Brush(); break;
    case kSetWMatrix:
      r.Transform();
      r.Upto(1, 1);  // combine
      break;
    case kSetClipRegion:
      r.Region();
      r.Upto(1, Qt::IntersectClip);
      break;
    case kSetClipPath:
      r.Path();
      r.Upto(1, Qt::IntersectClip);
      break;
    case kSetRenderHint: r.Upto(4, 0xFF); break;
    case kSetCompositionMode: r.Upto(4, QPainter::RasterOp_NotDestination); break;
    case kSetClipEnabled: r.Upto(1, 1); break;
    case kSetOpacity: {
      const double opacity = r.Double();
      Require(opacity >= 0 && opacity <= 1);
      break;
    }
    default: throw Refused{};  // never written
  }
  Require(r.Left() == 0);  // Qt reads on where the command's bytes end
}

}  // namespace

bool PictureDataIsSound(std::string_view data) {
  try {
    Reader r(data);
    Require(r.Take(4) == "QPIC");
    r.U16();  // checksum, checked by Qt
    Require(r.U16() == QDataStream::Qt_6_0);
    r.U16();
    Require(r.U8() == kBegin);
    r.U8();
    r.Take(16);  // bounding rectangle
    r.U32();     // record count
    for (;;) {
      const std::uint8_t command = r.U8();
      std::uint32_t length = r.U8();
      if (length == 255) length = r.U32();
      Reader payload(r.Take(length));
      if (command == kEnd) return length == 0;
      Command(command, payload);
    }
  } catch (const Refused&) {
    return false;
  }
}

}  // namespace printing
