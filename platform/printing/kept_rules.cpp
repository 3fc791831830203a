#include "platform/printing/kept_rules.h"

#include <QPainter>
#include <algorithm>

namespace printing {

void TKeptRules::Add(const QPainter& painter, Rule rule, const QRectF& extent) {
  rule.Transform = painter.worldTransform();
  rule.Clipped = painter.hasClipping();
  QRectF shown = extent;
  if (rule.Clipped) {
    rule.Clip = painter.clipBoundingRect();
    shown &= rule.Clip;
    if (shown.isEmpty()) return;  // clipped away: nothing to keep
  }
  rule.Bounds = painter.combinedTransform().mapRect(shown);
  rules_.push_back(std::move(rule));
}

void TKeptRules::AddLine(const QPainter& painter, const QLineF& line) {
  Rule rule;
  rule.What = Kind::Line;
  rule.Line = line;
  rule.Pen = painter.pen();
  if (rule.Pen.style() == Qt::NoPen) return;
  // The pen's reach on either side (a cosmetic pen's is a device pixel: taken as one unit here).
  const double half = std::max(1.0, rule.Pen.widthF()) / 2;
  Add(painter, std::move(rule), QRectF(line.p1(), line.p2()).normalized().adjusted(-half, -half, half, half));
}

void TKeptRules::AddFrame(const QPainter& painter, const QRectF& rect) {
  Rule rule;
  rule.What = Kind::Frame;
  rule.Rect = rect;
  rule.Pen = painter.pen();
  if (rule.Pen.style() == Qt::NoPen) return;
  const double half = std::max(1.0, rule.Pen.widthF()) / 2;
  Add(painter, std::move(rule), rect.normalized().adjusted(-half, -half, half, half));
}

void TKeptRules::AddBar(const QPainter& painter, const QRectF& rect, const QBrush& brush) {
  if (brush.style() == Qt::NoBrush) return;
  Rule rule;
  rule.What = Kind::Bar;
  rule.Rect = rect;
  rule.Brush = brush;
  Add(painter, std::move(rule), rect.normalized());
}

void TKeptRules::AfterFill(QPainter& painter, const QRectF& area, double nearX, double nearY) {
  if (rules_.empty()) return;
  QRectF filled = area.normalized();
  if (painter.hasClipping()) filled &= painter.clipBoundingRect();
  if (filled.isEmpty()) return;
  const QTransform t = painter.combinedTransform();
  const QRectF covered = t.mapRect(filled);
  const QRectF near = t.mapRect(filled.adjusted(-nearX, -nearY, nearX, nearY));
  // Paper shows the fill over a rule it touches: that rule is not drawn again.
  std::erase_if(rules_, [&](const Rule& r) { return covered.intersects(r.Bounds); });
  for (const Rule& r : rules_)
    if (near.intersects(r.Bounds)) Draw(painter, r);
}

void TKeptRules::Draw(QPainter& painter, const Rule& rule) {
  painter.save();
  // State that is already as it was is not set again: every change costs the
  // PDF and the recorded page bytes.
  if (painter.worldTransform() != rule.Transform) painter.setWorldTransform(rule.Transform);
  if (!rule.Clipped) {
    if (painter.hasClipping()) painter.setClipping(false);
  } else if (!painter.hasClipping() || painter.clipBoundingRect() != rule.Clip) {
    painter.setClipRect(rule.Clip);
  }
  switch (rule.What) {
    case Kind::Line:
      painter.setPen(rule.Pen);
      painter.drawLine(rule.Line);
      break;
    case Kind::Frame:
      painter.setPen(rule.Pen);
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(rule.Rect);
      break;
    case Kind::Bar: painter.fillRect(rule.Rect, rule.Brush); break;
  }
  painter.restore();
}

}  // namespace printing
