#include "platform/printing/thin_mark.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPolygonF>
#include <cmath>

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

// Receives the drawing of a replay and keeps its thin lines; draws nothing.
class ThinMarkEngine final : public QPaintEngine {
public:
  explicit ThinMarkEngine(std::vector<TThinMark>& marks) : QPaintEngine(QPaintEngine::AllFeatures), marks_(marks) {}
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
    // A recorded fill of a rectangle comes back as its outline path.
    if (QRectF rect; IsRectangle(path, rect)) Fill(rect);
    Stroke(path);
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
    const QPen& pen = painter()->pen();
    if (pen.style() == Qt::NoPen || pen.isCosmetic()) return;
    const QTransform t = painter()->combinedTransform();
    if (pen.widthF() * LeastScale(t) >= 1) return;
    TThinMark mark;
    mark.Stroke = true;
    mark.Path = t.map(path);
    mark.Pen = pen;
    mark.Pen.setWidth(0);
    mark.Clip = DeviceClip(t);
    marks_.push_back(std::move(mark));
  }
  void Fill(const QRectF& rect) {
    const QBrush& brush = painter()->brush();
    if (brush.style() != Qt::SolidPattern) return;
    const QTransform t = painter()->combinedTransform();
    if (t.type() > QTransform::TxScale) return;
    const QRectF r = t.mapRect(rect.normalized());
    if (r.isEmpty() || (r.width() >= 1 && r.height() >= 1)) return;
    TThinMark mark;
    mark.Rect = r;
    mark.Color = brush.color();
    mark.Clip = DeviceClip(t);
    marks_.push_back(std::move(mark));
  }

  std::vector<TThinMark>& marks_;
};

// A device of the size and resolution of another, drawing nothing.
class ThinMarkDevice final : public QPaintDevice {
public:
  ThinMarkDevice(const QPaintDevice* like, std::vector<TThinMark>& marks) : like_(like), engine_(marks) {}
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

void DrawThinMarks(QPainter& painter, const std::vector<TThinMark>& marks) {
  if (marks.empty()) return;
  painter.save();
  painter.setWorldMatrixEnabled(false);
  painter.setViewTransformEnabled(false);
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const TThinMark& mark : marks) {
    painter.save();
    if (!mark.Clip.isNull()) painter.setClipRect(mark.Clip, Qt::IntersectClip);
    if (mark.Stroke) {
      painter.setPen(mark.Pen);
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(mark.Path);
    } else {
      painter.fillRect(ThinMarkPixels(mark.Rect), mark.Color);
    }
    painter.restore();
  }
  painter.restore();
}

}  // namespace printing
