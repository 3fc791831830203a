#include "platform/printing/thin_mark.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPolygonF>
#include <QTextItem>
#include <algorithm>
#include <cmath>

#include "platform/printing/picture_check.h"
#include "platform/printing/rule_cover.h"
#include "platform/printing/text_reach.h"

namespace printing {
namespace {

// How much the transformation shrinks a length at least (axis-aligned pages
// scale the same in every direction of an axis).
double LeastScale(const QTransform& t) {
  return std::min(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
}

// Whether path is one axis-aligned rectangle (closed or not), and which.
bool IsRectangle(const QPainterPath& path, QRectF& rect) {
  const int n = path.elementCount();
  if (n < 4 || n > 5) return false;
  for (int i = 0; i < n; ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (i == 0 ? !e.isMoveTo() : !e.isLineTo()) return false;
    const QPainterPath::Element next = path.elementAt((i + 1) % n);
    if (e.x != next.x && e.y != next.y) return false;
  }
  rect = path.boundingRect();
  return true;
}

// Half the width a pen's stroke covers on the device t takes it to.
double PenHalf(const QPen& pen, const QTransform& t) {
  if (pen.isCosmetic() || pen.widthF() <= 0) return std::max(1.0, pen.widthF()) / 2;
  return pen.widthF() * std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22())) / 2;
}

// What a stroke of a path (on the device) covers: each straight piece of it,
// or the box around it where it curves.
std::vector<TCoverShape> StrokeShapes(const QPainterPath& path, double half) {
  std::vector<TCoverShape> shapes;
  for (int i = 0; i < path.elementCount(); ++i)
    if (path.elementAt(i).isCurveTo()) {
      shapes.push_back(TCoverShape::Box(path.boundingRect().adjusted(-half, -half, half, half)));
      return shapes;
    }
  for (int i = 1; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (!e.isLineTo()) continue;
    const QPainterPath::Element from = path.elementAt(i - 1);
    shapes.push_back(TCoverShape::Segment(QLineF(from.x, from.y, e.x, e.y), half));
  }
  return shapes;
}

TCoverShape ClippedTo(TCoverShape shape, const QRectF& clip) {
  if (!clip.isNull()) {
    shape.Clip = clip;
    shape.Clipped = true;
  }
  return shape;
}

// The thin marks of a drawing as it goes, and what each later drawing
// covers of them; coordinates and clips on the device. Each drawing first
// covers the marks before it, then adds its own.
class MarkCollector {
public:
  MarkCollector(std::vector<TThinMark>& marks, double widest) : marks_(marks), widest_(widest) {}
  // No mark is kept (a later drawing has nothing to cover).
  bool Empty() const { return cover_.Empty(); }

  // A path drawn with pen and a brush of style and color: a recorded fill
  // of a rectangle comes back as its outline path.
  void Path(const QPainterPath& path, const QPen& pen, Qt::BrushStyle style, const QColor& color, const QTransform& t,
            const QRectF& clip) {
    const QPainterPath device = t.map(path);
    QRectF rect;
    const bool rectangle = IsRectangle(path, rect);
    if (style != Qt::NoBrush)
      Cover(TCoverShape::Box(rectangle && t.type() <= QTransform::TxScale ? t.mapRect(rect) : device.boundingRect()),
            clip);
    if (pen.style() != Qt::NoPen)
      for (const TCoverShape& shape : StrokeShapes(device, PenHalf(pen, t))) Cover(shape, clip);
    if (rectangle) AddFill(rect, style, color, t, clip);
    AddStroke(device, pen, t, clip);
  }
  void Polygon(const QPolygonF& points, bool closed, const QPen& pen, Qt::BrushStyle style, const QTransform& t,
               const QRectF& clip) {
    QPainterPath path;
    path.addPolygon(points);
    if (closed) path.closeSubpath();
    const QPainterPath device = t.map(path);
    if (closed && style != Qt::NoBrush) Cover(TCoverShape::Box(device.boundingRect()), clip);
    if (pen.style() != Qt::NoPen)
      for (const TCoverShape& shape : StrokeShapes(device, PenHalf(pen, t))) Cover(shape, clip);
    AddStroke(device, pen, t, clip);
  }
  void Ellipse(const QRectF& rect, const QPen& pen, Qt::BrushStyle style, const QTransform& t, const QRectF& clip) {
    // An outline alone is taken as covering what it rings too.
    if (style != Qt::NoBrush || pen.style() != Qt::NoPen) {
      const double h = pen.style() == Qt::NoPen ? 0 : PenHalf(pen, QTransform());
      Cover(TCoverShape::Oval(rect.adjusted(-h, -h, h, h)).Mapped(t), clip);
    }
    QPainterPath path;
    path.addEllipse(rect);
    AddStroke(t.map(path), pen, t, clip);
  }
  void Image(const QRectF& target, const QTransform& t, const QRectF& clip) {
    Cover(TCoverShape::Box(target).Mapped(t), clip);
  }
  // A string whose ink lies within reach; ink() its bounds, asked only when
  // reach meets a mark.
  template <class Ink>
  void Text(const QRectF& reach, const Ink& ink, const QRectF& clip) {
    if (cover_.Empty()) return;
    if (cover_.Touches(ClippedTo(TCoverShape::Box(reach), clip).Bounds())) Cover(TCoverShape::Box(ink()), clip);
  }

  // The marks that stay, with what of them is shown.
  void Finish() {
    std::vector<TThinMark> kept;
    kept.reserve(marks_.size());
    for (std::size_t m = 0; m < marks_.size(); ++m) {
      const auto [first, count] = partsOf_[m];
      bool shown = false, cut = false;
      for (std::size_t j = first; j < first + count; ++j) {
        shown = shown || !cover_[j].Gone();
        cut = cut || cover_[j].Gone() || cover_[j].Cut();
      }
      if (!shown) continue;
      TThinMark& mark = marks_[m];
      if (cut)
        for (std::size_t j = first; j < first + count; ++j)
          for (const QRectF& piece : cover_[j].Shown) mark.Shown.push_back({piece, cover_[j].Bounds});
      kept.push_back(std::move(mark));
    }
    marks_.swap(kept);
  }

private:
  void Cover(const TCoverShape& shape, const QRectF& clip) {
    if (!cover_.Empty()) cover_.Cover(ClippedTo(shape, clip));
  }
  // A stroke of path (on the device) with pen, t taking it there: kept
  // when it is thinner than widest there.
  void AddStroke(const QPainterPath& path, const QPen& pen, const QTransform& t, const QRectF& clip) {
    if (pen.style() == Qt::NoPen || pen.isCosmetic()) return;
    const double width = pen.widthF() * LeastScale(t);
    if (width >= widest_) return;
    TThinMark mark;
    mark.Stroke = true;
    mark.Path = path;
    mark.Pen = pen;
    mark.Pen.setWidth(0);
    mark.Width = width;
    mark.Clip = clip;
    Keep(std::move(mark), StrokeShapes(path, width / 2));
  }
  // A rectangle filled with a brush of style and color, likewise.
  void AddFill(const QRectF& rect, Qt::BrushStyle style, const QColor& color, const QTransform& t, const QRectF& clip) {
    if (style != Qt::SolidPattern) return;
    if (t.type() > QTransform::TxScale) return;
    const QRectF r = t.mapRect(rect.normalized());
    if (r.isEmpty() || (r.width() >= widest_ && r.height() >= widest_)) return;
    TThinMark mark;
    mark.Rect = r;
    mark.Color = color;
    mark.Clip = clip;
    Keep(std::move(mark), {TCoverShape::Box(r)});
  }
  void Keep(TThinMark mark, const std::vector<TCoverShape>& parts) {
    partsOf_.emplace_back(cover_.Size(), parts.size());
    for (const TCoverShape& part : parts) cover_.Add(marks_.size(), ClippedTo(part, mark.Clip).Bounds());
    marks_.push_back(std::move(mark));
  }

  std::vector<TThinMark>& marks_;
  double widest_;
  TRuleCover cover_;
  std::vector<std::pair<std::size_t, std::size_t>> partsOf_;  // per mark: its first part and how many
};

// The bounds of text's ink as a picture plays it, in the picture's own
// coordinates (reach: only where it can lie, without laying it out).
QRectF TextBox(const TPictureText& text, TTextReach* reach) {
  const QString string = text.Text();
  QRectF box = reach && TTextReach::OfTheCodePage(string)
                   ? reach->Reach(text.FontData, [&] { return text.Font(); }, text.Baseline, text.Length())
                   : TTextReach::Ink(text.Font(), nullptr, text.Baseline, string);
  if (text.PointSized && text.Scale != 1) {
    // The play draws such a font Scale times its size, from the baseline on.
    const QPointF& at = text.Baseline;
    box = QRectF(at + (box.topLeft() - at) * text.Scale, at + (box.bottomRight() - at) * text.Scale);
  }
  return box;
}

// What the walk of a picture tells, taken as a play onto a ThinMarkEngine
// at the picture's own resolution would take it.
class PictureMarks final : public TPictureDrawing {
public:
  PictureMarks(std::vector<TThinMark>& marks, double widest) : marks_(marks, widest) {}
  void SetPen(const QPen& pen) override { pen_ = pen; }
  void SetBrush(Qt::BrushStyle style, const QColor& color) override {
    style_ = style;
    color_ = color;
  }
  void SetTransform(const QTransform& transform, bool combine) override {
    transform_ = combine ? transform * transform_ : transform;
  }
  void SetClip(const QRectF& bounds, Qt::ClipOperation operation) override {
    if (operation == Qt::NoClip) {
      hasClip_ = enabled_ = false;
      return;
    }
    // An intersection with no clip in force replaces, as the painter does.
    const QRectF device = transform_.mapRect(bounds);
    clip_ = operation == Qt::IntersectClip && enabled_ ? clip_ & device : device;
    hasClip_ = enabled_ = true;
  }
  void SetClipEnabled(bool enabled) override { enabled_ = enabled && hasClip_; }
  void DrawPath(const QPainterPath& path) override { marks_.Path(path, pen_, style_, color_, transform_, Clip()); }
  void DrawPolygon(const QPolygonF& points, bool closed) override {
    marks_.Polygon(points, closed, pen_, style_, transform_, Clip());
  }
  void DrawEllipse(const QRectF& rect) override { marks_.Ellipse(rect, pen_, style_, transform_, Clip()); }
  void DrawText(const TPictureText& text) override {
    if (marks_.Empty()) return;
    marks_.Text(transform_.mapRect(TextBox(text, &reach_)), [&] { return transform_.mapRect(TextBox(text, nullptr)); },
                Clip());
  }
  void DrawImage(const QRectF& target) override { marks_.Image(target, transform_, Clip()); }
  void Finish() { marks_.Finish(); }

private:
  QRectF Clip() const { return enabled_ ? clip_ : QRectF(); }

  MarkCollector marks_;
  TTextReach reach_;
  QPen pen_;
  Qt::BrushStyle style_ = Qt::NoBrush;
  QColor color_;
  QTransform transform_;
  QRectF clip_;
  bool hasClip_ = false, enabled_ = false;
};

// Receives the drawing of a replay and keeps its thin lines and what covers
// them; draws nothing. Lines up to `widest` device pixels wide count.
class ThinMarkEngine final : public QPaintEngine {
public:
  ThinMarkEngine(std::vector<TThinMark>& marks, double widest)
      : QPaintEngine(QPaintEngine::AllFeatures), marks_(marks, widest) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override {
    marks_.Finish();
    return true;
  }
  void updateState(const QPaintEngineState&) override {}
  Type type() const override { return QPaintEngine::User; }

  void drawLines(const QLineF* lines, int count) override {
    for (int i = 0; i < count; ++i) {
      QPainterPath path(lines[i].p1());
      path.lineTo(lines[i].p2());
      Path(path);
    }
  }
  void drawLines(const QLine* lines, int count) override {
    for (int i = 0; i < count; ++i) {
      const QLineF line(lines[i]);
      drawLines(&line, 1);
    }
  }
  void drawRects(const QRectF* rects, int count) override {
    for (int i = 0; i < count; ++i) {
      QPainterPath path;
      path.addRect(rects[i]);
      Path(path);
    }
  }
  void drawRects(const QRect* rects, int count) override {
    for (int i = 0; i < count; ++i) {
      const QRectF rect(rects[i]);
      drawRects(&rect, 1);
    }
  }
  void drawEllipse(const QRectF& rect) override {
    const QTransform t = painter()->combinedTransform();
    marks_.Ellipse(rect, painter()->pen(), painter()->brush().style(), t, DeviceClip(t));
  }
  void drawPath(const QPainterPath& path) override { Path(path); }
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    QPolygonF polygon;
    polygon.reserve(count);
    for (int i = 0; i < count; ++i) polygon.append(points[i]);
    const QTransform t = painter()->combinedTransform();
    marks_.Polygon(polygon, mode != PolylineMode, painter()->pen(), painter()->brush().style(), t, DeviceClip(t));
  }
  void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override {
    QPolygonF polygon;
    polygon.reserve(count);
    for (int i = 0; i < count; ++i) polygon.append(QPointF(points[i]));
    drawPolygon(polygon.constData(), count, mode);
  }
  void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { Image(r); }
  void drawImage(const QRectF& r, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { Image(r); }
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    if (marks_.Empty()) return;
    const QTransform t = painter()->combinedTransform();
    const QString text = item.text();
    const QFont font = item.font();
    marks_.Text(t.mapRect(reach_.Reach(font, nullptr, p, text)),
                [&] { return t.mapRect(TTextReach::Ink(font, nullptr, p, text)); }, DeviceClip(t));
  }

private:
  QRectF DeviceClip(const QTransform& t) const {
    return painter()->hasClipping() ? t.mapRect(painter()->clipBoundingRect()) : QRectF();
  }
  void Path(const QPainterPath& path) {
    const QTransform t = painter()->combinedTransform();
    const QBrush& brush = painter()->brush();
    marks_.Path(path, painter()->pen(), brush.style(), brush.color(), t, DeviceClip(t));
  }
  void Image(const QRectF& r) {
    const QTransform t = painter()->combinedTransform();
    marks_.Image(r, t, DeviceClip(t));
  }

  MarkCollector marks_;
  TTextReach reach_;
};

// A device of the size and resolution of another, drawing nothing.
class ThinMarkDevice final : public QPaintDevice {
public:
  ThinMarkDevice(const QPaintDevice* like, std::vector<TThinMark>& marks) : like_(like), engine_(marks, 1) {}
  ~ThinMarkDevice() override = default;
  QPaintEngine* paintEngine() const override { return &engine_; }

protected:
  int metric(PaintDeviceMetric m) const override {
    if (!like_) return m == PdmDevicePixelRatio ? 1 : (m == PdmDpiX || m == PdmDpiY ? 96 : 1);
    switch (m) {
      case PdmWidth: return like_->width();
      case PdmHeight: return like_->height();
      case PdmWidthMM: return like_->widthMM();
      case PdmHeightMM: return like_->heightMM();
      case PdmNumColors: return like_->colorCount();
      case PdmDepth: return like_->depth();
      case PdmDpiX: return like_->logicalDpiX();
      case PdmDpiY: return like_->logicalDpiY();
      case PdmPhysicalDpiX: return like_->physicalDpiX();
      case PdmPhysicalDpiY: return like_->physicalDpiY();
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

private:
  const QPaintDevice* like_;
  mutable ThinMarkEngine engine_;
};

}  // namespace

std::vector<TThinMark> CollectThinMarks(const QPainter& like, const std::function<void(QPainter&)>& draw) {
  std::vector<TThinMark> marks;
  ThinMarkDevice device(like.device(), marks);
  QPainter painter(&device);
  painter.setWorldTransform(like.combinedTransform());
  draw(painter);
  painter.end();
  return marks;
}

bool CollectPictureMarks(std::string_view pictureData, double widest, std::vector<TThinMark>& marks) {
  marks.clear();
  PictureMarks drawing(marks, widest);
  if (PictureDataIsSound(pictureData, &drawing)) {
    drawing.Finish();
    return true;
  }
  marks.clear();
  return false;
}

namespace {

// The device pixels whose centres rect covers (none: empty), as a raster
// fills rect: what covers a piece's end takes the pixels up to it.
constexpr double kMostPixels = 1e7;  // far past any device, within an int
// Beyond a thin mark's own extent, the pixels drawing it one pixel wide may
// take.
constexpr double kWidened = 2;

QRect CentredPixels(const QRectF& rect) {
  auto at = [](double v) { return static_cast<int>(std::lround(std::clamp(v, -kMostPixels, kMostPixels))); };
  const int left = at(rect.left()), top = at(rect.top());
  return QRect(left, top, at(rect.right()) - left, at(rect.bottom()) - top);
}

}  // namespace

QRect ThinMarkPixels(const QRectF& rect) {
  auto span = [](double from, double to, int& first, int& count) {
    first = static_cast<int>(std::lround(from));
    count = static_cast<int>(std::lround(to)) - first;
    if (count < 1) {
      first = static_cast<int>(std::floor((from + to) / 2));
      count = 1;
    }
  };
  int x = 0, w = 0, y = 0, h = 0;
  span(rect.left(), rect.right(), x, w);
  span(rect.top(), rect.bottom(), y, h);
  return QRect(x, y, w, h);
}

void DrawThinMarks(QPainter& painter, const std::vector<TThinMark>& marks, const QTransform& toDevice) {
  if (marks.empty()) return;
  const double scale = LeastScale(toDevice);
  const bool straight = toDevice.type() <= QTransform::TxScale;
  bool begun = false;
  for (const TThinMark& mark : marks) {
    // Only what is thinner than a device pixel there, in device pixels.
    QPainterPath path;
    QRectF rect;
    QRect pixels;
    if (mark.Stroke) {
      if (mark.Width * scale >= 1) continue;
      path = toDevice.map(mark.Path);
      pixels = path.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    } else {
      if (!straight) continue;  // as a turned rectangle is no fill of one
      rect = toDevice.mapRect(mark.Rect);
      if (rect.isEmpty() || (rect.width() >= 1 && rect.height() >= 1)) continue;
      pixels = ThinMarkPixels(rect);
    }
    if (!begun) {
      begun = true;
      painter.save();
      painter.setWorldMatrixEnabled(false);
      painter.setViewTransformEnabled(false);
      painter.setRenderHint(QPainter::Antialiasing, false);
      painter.setBrush(Qt::NoBrush);
    }
    // A clip that leaves the mark whole (the page's own frame) is not set:
    // each clip costs more than the line.
    const QRectF clipRect = mark.Clip.isNull() ? QRectF() : toDevice.mapRect(mark.Clip);
    const bool clip = !clipRect.isNull() && !clipRect.contains(QRectF(pixels));
    if (clip) {
      painter.save();
      painter.setClipRect(clipRect, Qt::IntersectClip);
    }
    if (mark.Stroke && painter.pen() != mark.Pen) painter.setPen(mark.Pen);
    if (mark.Shown.empty()) {
      if (mark.Stroke)
        painter.drawPath(path);
      else
        painter.fillRect(pixels, mark.Color);
    }
    for (const TThinMark::Piece& piece : mark.Shown) {
      // Where the piece ends with its part, past the pixel the mark is
      // widened to; where something covers it, up to the pixels it takes.
      const QRect shown = CentredPixels(
          TRuleCover::Opened(toDevice.mapRect(piece.Shown), toDevice.mapRect(piece.Part), kWidened, kWidened));
      if (shown.isEmpty()) continue;
      if (!mark.Stroke) {
        painter.fillRect(pixels & shown, mark.Color);
        continue;
      }
      painter.save();
      painter.setClipRect(shown, Qt::IntersectClip);
      painter.drawPath(path);
      painter.restore();
    }
    if (clip) painter.restore();
  }
  if (begun) painter.restore();
}

}  // namespace printing
