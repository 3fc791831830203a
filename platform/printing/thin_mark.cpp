#include "platform/printing/thin_mark.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPolygonF>
#include <cmath>

#include "platform/printing/picture_check.h"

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

// A mark the same as one of the last few kept is not kept again: a rule that
// is drawn again over the fills after it (kept_rules.h) is one mark.
void Keep(std::vector<TThinMark>& marks, TThinMark mark) {
  constexpr std::size_t kLookBack = 4;
  const std::size_t from = marks.size() > kLookBack ? marks.size() - kLookBack : 0;
  for (std::size_t i = from; i < marks.size(); ++i) {
    const TThinMark& m = marks[i];
    if (m.Stroke == mark.Stroke && m.Clip == mark.Clip &&
        (mark.Stroke ? m.Width == mark.Width && m.Pen == mark.Pen && m.Path == mark.Path
                     : m.Rect == mark.Rect && m.Color == mark.Color))
      return;
  }
  marks.push_back(std::move(mark));
}

// A stroke of path with pen, t taking it to the device, clip (device, null:
// none) clipping it: kept when it is thinner than widest there.
void AddStroke(std::vector<TThinMark>& marks, const QPainterPath& path, const QPen& pen, const QTransform& t,
               const QRectF& clip, double widest) {
  if (pen.style() == Qt::NoPen || pen.isCosmetic()) return;
  const double width = pen.widthF() * LeastScale(t);
  if (width >= widest) return;
  TThinMark mark;
  mark.Stroke = true;
  mark.Path = t.map(path);
  mark.Pen = pen;
  mark.Pen.setWidth(0);
  mark.Width = width;
  mark.Clip = clip;
  Keep(marks, std::move(mark));
}

// A rectangle filled with a brush of style and color, likewise.
void AddFill(std::vector<TThinMark>& marks, const QRectF& rect, Qt::BrushStyle style, const QColor& color,
             const QTransform& t, const QRectF& clip, double widest) {
  if (style != Qt::SolidPattern) return;
  if (t.type() > QTransform::TxScale) return;
  const QRectF r = t.mapRect(rect.normalized());
  if (r.isEmpty() || (r.width() >= widest && r.height() >= widest)) return;
  TThinMark mark;
  mark.Rect = r;
  mark.Color = color;
  mark.Clip = clip;
  Keep(marks, std::move(mark));
}

// A path as a play draws it: a recorded fill of a rectangle comes back as
// its outline path.
void AddPath(std::vector<TThinMark>& marks, const QPainterPath& path, const QPen& pen, Qt::BrushStyle style,
             const QColor& color, const QTransform& t, const QRectF& clip, double widest) {
  if (QRectF rect; IsRectangle(path, rect)) AddFill(marks, rect, style, color, t, clip, widest);
  AddStroke(marks, path, pen, t, clip, widest);
}

// What the walk of a picture tells, taken as a play onto a ThinMarkEngine
// at the picture's own resolution would take it.
class PictureMarks final : public TPictureDrawing {
public:
  PictureMarks(std::vector<TThinMark>& marks, double widest) : marks_(marks), widest_(widest) {}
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
  void DrawPath(const QPainterPath& path) override {
    AddPath(marks_, path, pen_, style_, color_, transform_, Clip(), widest_);
  }
  void DrawPolygon(const QPolygonF& points, bool closed) override {
    QPainterPath path;
    path.addPolygon(points);
    if (closed) path.closeSubpath();
    AddStroke(marks_, path, pen_, transform_, Clip(), widest_);
  }
  void DrawEllipse(const QRectF& rect) override {
    QPainterPath path;
    path.addEllipse(rect);
    AddStroke(marks_, path, pen_, transform_, Clip(), widest_);
  }

private:
  QRectF Clip() const { return enabled_ ? clip_ : QRectF(); }

  std::vector<TThinMark>& marks_;
  double widest_;
  QPen pen_;
  Qt::BrushStyle style_ = Qt::NoBrush;
  QColor color_;
  QTransform transform_;
  QRectF clip_;
  bool hasClip_ = false, enabled_ = false;
};

// Receives the drawing of a replay and keeps its thin lines; draws nothing.
// Lines up to `widest` device pixels wide count.
class ThinMarkEngine final : public QPaintEngine {
public:
  ThinMarkEngine(std::vector<TThinMark>& marks, double widest)
      : QPaintEngine(QPaintEngine::AllFeatures), marks_(marks), widest_(widest) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  Type type() const override { return QPaintEngine::User; }

  void drawLines(const QLineF* lines, int count) override {
    for (int i = 0; i < count; ++i) {
      QPainterPath path(lines[i].p1());
      path.lineTo(lines[i].p2());
      Stroke(path);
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
      Fill(rects[i]);
      QPainterPath path;
      path.addRect(rects[i]);
      Stroke(path);
    }
  }
  void drawRects(const QRect* rects, int count) override {
    for (int i = 0; i < count; ++i) {
      const QRectF rect(rects[i]);
      drawRects(&rect, 1);
    }
  }
  void drawEllipse(const QRectF& rect) override {
    QPainterPath path;
    path.addEllipse(rect);
    Stroke(path);
  }
  void drawPath(const QPainterPath& path) override {
    const QTransform t = painter()->combinedTransform();
    const QBrush& brush = painter()->brush();
    AddPath(marks_, path, painter()->pen(), brush.style(), brush.color(), t, DeviceClip(t), widest_);
  }
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    QPolygonF polygon;
    polygon.reserve(count);
    for (int i = 0; i < count; ++i) polygon.append(points[i]);
    QPainterPath path;
    path.addPolygon(polygon);
    if (mode != PolylineMode) path.closeSubpath();
    Stroke(path);
  }
  void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override {
    QPolygonF polygon;
    polygon.reserve(count);
    for (int i = 0; i < count; ++i) polygon.append(QPointF(points[i]));
    drawPolygon(polygon.constData(), count, mode);
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawTextItem(const QPointF&, const QTextItem&) override {}

private:
  QRectF DeviceClip(const QTransform& t) const {
    return painter()->hasClipping() ? t.mapRect(painter()->clipBoundingRect()) : QRectF();
  }
  void Stroke(const QPainterPath& path) {
    const QTransform t = painter()->combinedTransform();
    AddStroke(marks_, path, painter()->pen(), t, DeviceClip(t), widest_);
  }
  void Fill(const QRectF& rect) {
    const QTransform t = painter()->combinedTransform();
    const QBrush& brush = painter()->brush();
    AddFill(marks_, rect, brush.style(), brush.color(), t, DeviceClip(t), widest_);
  }

  std::vector<TThinMark>& marks_;
  double widest_;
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
  if (PictureDataIsSound(pictureData, &drawing)) return true;
  marks.clear();
  return false;
}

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
    if (mark.Stroke) {
      if (painter.pen() != mark.Pen) painter.setPen(mark.Pen);
      painter.drawPath(path);
    } else {
      painter.fillRect(pixels, mark.Color);
    }
    if (clip) painter.restore();
  }
  if (begun) painter.restore();
}

}  // namespace printing
