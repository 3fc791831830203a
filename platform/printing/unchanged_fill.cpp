#include "platform/printing/unchanged_fill.h"

#include <QBrush>
#include <QPainter>
#include <algorithm>

namespace printing {
namespace {

// Painting whose pixels follow from the brush alone: no clip, opaque,
// painted over, axis-parallel (a rectangle stays a rectangle on the device).
bool Plain(const QPainter& painter) {
  return !painter.hasClipping() && painter.opacity() >= 1.0 &&
         painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
         painter.worldTransform().type() <= QTransform::TxScale;
}

bool Solid(const QBrush& brush) { return brush.style() == Qt::SolidPattern && brush.color().alpha() == 255; }

// area on the device, a pixel wider on every side for smoothed edges.
QRectF OnDevice(const QPainter& painter, const QRectF& area) {
  return painter.worldTransform().mapRect(area.normalized()).adjusted(-1, -1, 1, 1);
}

}  // namespace

bool TUnchangedFill::Unchanged(const QPainter& painter, const QRectF& rect, const QBrush& brush) const {
  if (!known_ || !Plain(painter) || !Solid(brush) || brush.color().rgba() != color_) return false;
  const QRectF r = painter.worldTransform().mapRect(rect.normalized());
  if (!fill_.contains(r)) return false;
  const QRectF reach = r.adjusted(-1, -1, 1, 1);
  return std::none_of(drawn_.begin(), drawn_.end(), [&](const QRectF& d) { return d.intersects(reach); });
}

void TUnchangedFill::Filled(const QPainter& painter, const QRectF& rect, const QBrush& brush) {
  const QRectF r = painter.worldTransform().mapRect(rect.normalized());
  if (known_ && fill_.contains(r)) {
    // Inside the known fill, drawn all the same: over it, as anything else.
    Drawn(painter, rect);
    return;
  }
  if (!Plain(painter) || !Solid(brush)) {
    Forget();
    return;
  }
  known_ = true;
  fill_ = r;
  color_ = brush.color().rgba();
  drawn_.clear();
}

void TUnchangedFill::Drawn(const QPainter& painter, const QRectF& area) {
  if (!known_) return;
  if (drawn_.size() >= kMaxDrawn) {
    Forget();
    return;
  }
  drawn_.push_back(OnDevice(painter, area));
}

}  // namespace printing
