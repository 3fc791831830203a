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
// With decode, the values a drawing is told are built as well.
class Reader {
public:
  explicit Reader(std::string_view data, bool decode = false) : data_(data), decode_(decode) {}

  std::size_t Left() const { return data_.size() - pos_; }
  std::size_t Pos() const { return pos_; }
  // The bytes read since position from.
  std::string_view Since(std::size_t from) const { return data_.substr(from, pos_ - from); }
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

  QColor Color() {
    const std::string_view bytes = Take(11);
    const auto spec = static_cast<std::int8_t>(bytes[0]);
    Require(spec >= 0 && spec <= 5);  // invalid, RGB, HSV, CMYK, HSL, extended RGB
    if (!decode_ || spec == 0) return QColor();
    Reader c(bytes.substr(1));  // alpha, three components, padding
    const std::uint16_t alpha = c.U16(), red = c.U16(), green = c.U16(), blue = c.U16();
    if (spec == QColor::Rgb) return QColor::fromRgba64(red, green, blue, alpha);
    // The other kinds as Qt reads them.
    QByteArray raw = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QDataStream in(raw);
    in.setVersion(QDataStream::Qt_6_0);
    QColor color;
    in >> color;
    return color;
  }
  QPointF PointF() {
    const double x = Double();
    return QPointF(x, Double());
  }
  QRectF RectF() {
    const double x = Double(), y = Double(), w = Double();
    return QRectF(x, y, w, Double());
  }
  QTransform Transform() {
    double m[9];
    for (double& v : m) v = Double();
    return QTransform(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
  }
  // A string's characters as stored.
  std::string_view String() {
    const std::uint32_t bytes = U32();
    if (bytes == 0xFFFFFFFF) return {};  // a null string
    Require(bytes % 2 == 0);             // Qt reads nothing of an odd length
    return Take(bytes);
  }
  void StringList() {
    const std::uint32_t n = U32();
    Fits(n, 4);
    for (std::uint32_t i = 0; i < n; ++i) String();
  }
  QPolygonF Polygon() {
    const std::uint32_t n = U32();
    Fits(n, 16);
    QPolygonF points;
    if (decode_) points.reserve(static_cast<qsizetype>(n));
    for (std::uint32_t i = 0; i < n; ++i) {
      const QPointF point = PointF();
      if (decode_) points.append(point);
    }
    return points;
  }
  QPainterPath Path() {
    QPainterPath path;
    const std::int32_t size = I32();
    if (size == 0) return path;  // nothing else is read then
    Require(size > 0);
    Fits(static_cast<std::uint64_t>(size), 20);
    // Move, line, curve (followed by its two data points), curve data.
    int curveData = 0;
    QPointF curve[3];
    for (std::int32_t i = 0; i < size; ++i) {
      const std::int32_t type = I32();
      Require(type >= 0 && type <= 3);
      Require(i > 0 || type == 0);
      Require((type == 3) == (curveData > 0));
      if (type == 2) curveData = 2;
      else if (type == 3) --curveData;
      const QPointF point = PointF();
      if (!decode_) continue;
      if (type == 0) path.moveTo(point);
      else if (type == 1) path.lineTo(point);
      else curve[type == 2 ? 0 : 2 - curveData] = point;
      if (type == 3 && curveData == 0) path.cubicTo(curve[0], curve[1], curve[2]);
    }
    Require(curveData == 0);
    const std::int32_t currentStart = I32();
    Require(currentStart >= 0 && currentStart < size);
    const std::int32_t fillRule = I32();
    Require(fillRule == 0 || fillRule == 1);
    if (decode_) path.setFillRule(static_cast<Qt::FillRule>(fillRule));
    return path;
  }
  // The region's bounding rectangle.
  QRectF Region() {
    const std::uint32_t bytes = U32();
    if (bytes == 0 || bytes == 0xFFFFFFFF) return QRectF();  // no region
    Reader region(Take(bytes));
    Require(region.I32() == 10);  // a list of rectangles, as the writer stores every region
    const std::uint32_t n = region.U32();
    Require(n <= kMaxRegionRects && region.Left() == std::uint64_t{n} * 16);
    QRect bounds;
    if (decode_)
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::int32_t left = region.I32(), top = region.I32(), right = region.I32(), bottom = region.I32();
        bounds |= QRect(QPoint(left, top), QPoint(right, bottom));
      }
    return QRectF(bounds);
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
  struct BrushValue {
    Qt::BrushStyle style;
    QColor color;
  };
  BrushValue Brush() {
    const std::uint8_t style = U8();
    Require(style <= 24);
    const QColor color = Color();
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
    return {static_cast<Qt::BrushStyle>(style), color};
  }
  QPen Pen() {
    const std::uint16_t style = U16();  // pen style | cap style | join style
    constexpr int kStyle = Qt::MPenStyle, kCap = Qt::MPenCapStyle, kJoin = Qt::MPenJoinStyle;
    Require((style & kStyle) <= Qt::CustomDashLine && (style & kCap) <= Qt::RoundCap &&
            (style & kJoin) <= Qt::SvgMiterJoin && (style & ~(kStyle | kCap | kJoin)) == 0);
    const bool cosmetic = Upto(1, 1) != 0;
    const double width = Double();
    Require(width >= 0);
    const BrushValue brush = Brush();
    const double miter = Double();
    const std::uint32_t dashes = U32();
    Fits(dashes, 8);
    double total = 0;
    QList<qreal> pattern;
    for (std::uint32_t i = 0; i < dashes; ++i) {
      const double dash = Double();
      Require(dash >= 0);
      total += dash;
      if (decode_) pattern.append(dash);
    }
    Require(dashes == 0 || total > 0);
    const double offset = Double();
    Upto(1, 1);  // default width
    QPen pen;
    if (!decode_) return pen;
    pen.setColor(brush.color);
    pen.setWidthF(width);
    pen.setCapStyle(static_cast<Qt::PenCapStyle>(style & kCap));
    pen.setJoinStyle(static_cast<Qt::PenJoinStyle>(style & kJoin));
    pen.setMiterLimit(miter);
    if ((style & kStyle) == Qt::CustomDashLine && !pattern.isEmpty())
      pen.setDashPattern(pattern);
    else
      pen.setStyle(static_cast<Qt::PenStyle>(style & kStyle));
    pen.setDashOffset(offset);
    pen.setCosmetic(cosmetic);
    return pen;
  }
  // Whether the font is sized in points (not pixels).
  bool Font() {
    String();  // family
    String();  // style name
    const double pointSize = Double();
    Require(pointSize <= 16384);
    const std::int32_t pixelSize = I32();
    Require(pixelSize <= 65536);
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
    return pixelSize <= 0;
  }

private:
  std::string_view data_;
  bool decode_;
  std::size_t pos_ = 0;
};

// Walks one command; a drawing is told what it draws and sets.
void Command(std::uint8_t command, Reader& r, TPictureDrawing* drawing) {
  switch (command) {
    case kDrawEllipse: {
      const QRectF rect = r.RectF();
      if (drawing) drawing->DrawEllipse(rect);
      break;
    }
    case kDrawPolyline: {
      const QPolygonF points = r.Polygon();
      if (drawing) drawing->DrawPolygon(points, false);
      break;
    }
    case kDrawPolygon: {
      const QPolygonF points = r.Polygon();
      r.Upto(1, Qt::WindingFill);  // fill rule
      if (drawing) drawing->DrawPolygon(points, true);
      break;
    }
    case kDrawPixmap: {
      const QRectF target = r.RectF();
      r.Image();
      r.RectF();
      if (drawing) drawing->DrawImage(target);
      break;
    }
    case kDrawImage: {
      const QRectF target = r.RectF();
      r.Image();
      r.RectF();
      r.U32();  // conversion flags
      if (drawing) drawing->DrawImage(target);
      break;
    }
    case kDrawTextItem: {
      TPictureText text;
      text.Baseline = r.PointF();
      text.String = r.String();
      const std::size_t font = r.Pos();
      text.PointSized = r.Font();
      text.FontData = r.Since(font);
      r.U32();  // render flags
      text.Scale = r.Double();
      Require(text.Scale > 0 && text.Scale <= 64);
      r.Double();  // justification width
      if (drawing) drawing->DrawText(text);
      break;
    }
    case kDrawTiledPixmap: {
      const QRectF target = r.RectF();
      r.Image();
      r.PointF();
      if (drawing) drawing->DrawImage(target);
      break;
    }
    case kDrawPath: {
      const QPainterPath path = r.Path();
      if (drawing) drawing->DrawPath(path);
      break;
    }
    case kSetBkColor: r.Color(); break;
    case kSetBkMode: r.Upto(1, Qt::OpaqueMode); break;
    case kSetBrushOrigin: r.PointF(); break;
    case kSetFont: r.Font(); break;
    case kSetPen: {
      const QPen pen = r.Pen();
      if (drawing) drawing->SetPen(pen);
      break;
    }
    case kSetBrush: {
      const auto brush = r.Brush();
      if (drawing) drawing->SetBrush(brush.style, brush.color);
      break;
    }
    case kSetWMatrix: {
      const QTransform transform = r.Transform();
      const bool combine = r.Upto(1, 1) != 0;
      if (drawing) drawing->SetTransform(transform, combine);
      break;
    }
    case kSetClipRegion: {
      const QRectF bounds = r.Region();
      const auto operation = static_cast<Qt::ClipOperation>(r.Upto(1, Qt::IntersectClip));
      if (drawing) drawing->SetClip(bounds, operation);
      break;
    }
    case kSetClipPath: {
      const QRectF bounds = r.Path().boundingRect();
      const auto operation = static_cast<Qt::ClipOperation>(r.Upto(1, Qt::IntersectClip));
      if (drawing) drawing->SetClip(bounds, operation);
      break;
    }
    case kSetRenderHint: r.Upto(4, 0xFF); break;
    case kSetCompositionMode: r.Upto(4, QPainter::RasterOp_NotDestination); break;
    case kSetClipEnabled: {
      const bool enabled = r.Upto(1, 1) != 0;
      if (drawing) drawing->SetClipEnabled(enabled);
      break;
    }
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

QString TPictureText::Text() const {
  QString text(Length(), Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i)
    text[i] = QChar(static_cast<char16_t>(static_cast<unsigned char>(String[2 * i]) << 8 |
                                          static_cast<unsigned char>(String[2 * i + 1])));
  return text;
}

QFont TPictureText::Font() const {
  // Bytes the walk has passed: Qt's own reader takes them as it will at play.
  QByteArray bytes = QByteArray::fromRawData(FontData.data(), static_cast<qsizetype>(FontData.size()));
  QDataStream in(bytes);
  in.setVersion(QDataStream::Qt_6_0);
  QFont font;
  in >> font;
  return font;
}

bool PictureDataIsSound(std::string_view data, TPictureDrawing* drawing) {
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
      Reader payload(r.Take(length), drawing != nullptr);
      if (command == kEnd) return length == 0;
      Command(command, payload, drawing);
    }
  } catch (const Refused&) {
    return false;
  }
}

bool PictureChecksumMatches(std::string_view data) {
  if (data.size() < 6) return false;
  const auto stored = static_cast<quint16>(static_cast<unsigned char>(data[4]) << 8 | static_cast<unsigned char>(data[5]));
  return qChecksum(QByteArrayView(data.data() + 6, static_cast<qsizetype>(data.size() - 6))) == stored;
}

}  // namespace printing
