/*
 * Remembers the rules drawn on a page and, at its end, redraws the uncovered parts of those that a
 * later drawing came near. Each new rule first passes through Drawn as a cover for older rules,
 * then its parts go into cover_ in device coordinates. Later drawings mark those parts as covered
 * or near, and Finish walks the rules in drawing order, collecting plain lines into batches and
 * drawing the rest singly. rules_ and cover_ run in step: part j of a rule is cover_[FirstPart +
 * j] and also entry j of PartsOf, so the number and order of parts must come out the same on each
 * call.
 */
#include "platform/printing/kept_rules.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace printing {
namespace {

// The line longer by `by` at both ends (a square cap's reach).
QLineF Extended(const QLineF& line, double by) {
  // A line of no length has no direction and would divide by zero below, so it stays as it is.
  // Otherwise a line from 0 to 10 with `by` 2 becomes -2 to 12.
  const double length = line.length();
  if (length <= 0) return line;
  const QPointF d = (line.p2() - line.p1()) * (by / length);
  return QLineF(line.p1() - d, line.p2() + d);
}

// Shape within the painter's current clip, in its current coordinates.
TCoverShape Clipped(const QPainter& painter, TCoverShape shape) {
  if (painter.hasClipping()) {
    shape.Clip = painter.clipBoundingRect();
    shape.Clipped = true;
  }
  return shape;
}

}  // namespace

void TKeptRules::Clear() {
  rules_.clear();
  cover_.Clear();
}

// Called when the rule is added and again in Finish, so it must depend on nothing but the rule
// itself.
std::vector<TCoverShape> TKeptRules::PartsOf(const Rule& rule) {
  std::vector<TCoverShape> parts;
  switch (rule.What) {
    case Kind::Line: {
      // The pen's reach on either side (a cosmetic pen's is a device pixel: taken as one unit here).
      const double half = std::max(1.0, rule.Pen.widthF()) / 2;
      parts.push_back(
          TCoverShape::Segment(rule.Pen.capStyle() == Qt::SquareCap ? Extended(rule.Line, half) : rule.Line, half));
      break;
    }
    case Kind::Frame: {
      // Four sides with flat ends: the top and bottom ones take the corners.
      const double h = std::max(1.0, rule.Pen.widthF()) / 2;
      const QRectF& r = rule.Rect;
      parts.push_back(TCoverShape::Segment(QLineF(r.left() - h, r.top(), r.right() + h, r.top()), h));
      parts.push_back(TCoverShape::Segment(QLineF(r.left() - h, r.bottom(), r.right() + h, r.bottom()), h));
      // In a frame no higher than its pen is wide, the top and bottom sides already meet and leave
      // nothing for the left and right ones.
      if (r.bottom() - h > r.top() + h) {
        parts.push_back(TCoverShape::Segment(QLineF(r.left(), r.top() + h, r.left(), r.bottom() - h), h));
        parts.push_back(TCoverShape::Segment(QLineF(r.right(), r.top() + h, r.right(), r.bottom() - h), h));
      }
      break;
    }
    case Kind::Bar: parts.push_back(TCoverShape::Box(rule.Rect)); break;
  }
  if (rule.Clipped)
    for (TCoverShape& part : parts) {
      part.Clip = rule.Clip;
      part.Clipped = true;
    }
  return parts;
}

void TKeptRules::Add(const QPainter& painter, Rule rule) {
  // The painter's state is copied now, because it may have changed by the time Finish draws the
  // rule again.
  rule.Transform = painter.worldTransform();
  rule.Device = painter.combinedTransform();
  rule.Clipped = painter.hasClipping();
  if (rule.Clipped) rule.Clip = painter.clipBoundingRect();
  const QTransform& t = rule.Device;
  // This has to come before the rule's own parts are added to cover_, or the rule would count as
  // covering itself.
  const std::vector<TCoverShape> parts = PartsOf(rule);
  // A rule is a drawing too: it lies over the rules before it.
  for (const TCoverShape& part : parts) Drawn(painter, part);
  std::vector<QRectF> bounds;
  bool shown = false;
  for (const TCoverShape& part : parts) {
    bounds.push_back(part.Mapped(t).Bounds());
    shown = shown || (bounds.back().width() > 0 && bounds.back().height() > 0);
  }
  // One part with some area is enough to keep the rule; the empty ones are then added with it.
  if (!shown) return;  // clipped away
  // Every part, so that they stay in step with PartsOf.
  rule.FirstPart = cover_.Size();
  rule.Parts = parts.size();
  // rules_.size() is the index the rule is about to get, so the parts must be added before the
  // push_back.
  for (const QRectF& b : bounds) cover_.Add(rules_.size(), b);
  rules_.push_back(std::move(rule));
}

void TKeptRules::AddLine(const QPainter& painter, const QLineF& line) {
  Rule rule;
  rule.What = Kind::Line;
  rule.Line = line;
  rule.Pen = painter.pen();
  // Without a pen nothing was painted, so the line must neither be kept nor cover older rules.
  if (rule.Pen.style() == Qt::NoPen) return;
  Add(painter, std::move(rule));
}

void TKeptRules::AddFrame(const QPainter& painter, const QRectF& rect) {
  Rule rule;
  rule.What = Kind::Frame;
  // PartsOf relies on top lying above bottom, which a rectangle dragged upwards would not give.
  rule.Rect = rect.normalized();
  rule.Pen = painter.pen();
  if (rule.Pen.style() == Qt::NoPen) return;
  Add(painter, std::move(rule));
}

void TKeptRules::AddBar(const QPainter& painter, const QRectF& rect, const QBrush& brush) {
  if (brush.style() == Qt::NoBrush) return;
  Rule rule;
  rule.What = Kind::Bar;
  rule.Rect = rect.normalized();
  rule.Brush = brush;
  Add(painter, std::move(rule));
}

void TKeptRules::Drawn(const QPainter& painter, const TCoverShape& shape) {
  if (cover_.Empty()) return;
  const TCoverShape clipped = Clipped(painter, shape);
  const QRectF bounds = clipped.Bounds();
  if (bounds.width() <= 0 || bounds.height() <= 0) return;  // clipped away
  const QTransform t = painter.combinedTransform();
  cover_.Cover(clipped.Mapped(t));
  // The margin is added in the painter's units before mapping, so it scales with the drawing: with
  // a near distance of 2, an area from 10 to 20 marks rules between 8 and 22.
  cover_.Near(t.mapRect(bounds.adjusted(-nearX_, -nearY_, nearX_, nearY_)));
}

bool TKeptRules::Touches(const QPainter& painter, const QRectF& area) const {
  const QRectF bounds = Clipped(painter, TCoverShape::Box(area)).Bounds();
  return bounds.width() > 0 && bounds.height() > 0 && cover_.Touches(painter.combinedTransform().mapRect(bounds));
}

// Marks rules as near without covering them, for text whose reach meets no rule and whose ink is
// therefore never measured.
void TKeptRules::NearTo(const QPainter& painter, const QRectF& area) {
  const QRectF bounds = Clipped(painter, TCoverShape::Box(area)).Bounds();
  if (bounds.width() <= 0 || bounds.height() <= 0) return;
  cover_.Near(painter.combinedTransform().mapRect(bounds.adjusted(-nearX_, -nearY_, nearX_, nearY_)));
}

void TKeptRules::UseState(QPainter& painter, const QTransform& transform, const QRectF* clip) {
  // State that is already as it is wanted is not set again: every change
  // costs the PDF and the recorded page bytes.
  if (!transform_ || *transform_ != transform) {
    painter.setWorldTransform(transform);
    // Only the address is kept. It points into rules_, which must not change until Finish is done;
    // Finish sets it to null before the first use.
    transform_ = &transform;
    if (clip_ != Clip::None) clip_ = Clip::Unknown;  // a clip set before lies elsewhere now
  }
  if (!clip) {
    // An unknown state may still hold a clip, so it is switched off as well.
    if (clip_ != Clip::None) painter.setClipping(false);
    clip_ = Clip::None;
  } else if (clip_ != Clip::Rect || clipRect_ != *clip) {
    // The new clip replaces the one before instead of narrowing it, so a caller must have worked
    // the rule's own clip into it already.
    painter.setClipRect(*clip, Qt::ReplaceClip);
    clip_ = Clip::Rect;
    clipRect_ = *clip;
  }
}

void TKeptRules::DrawAgain(QPainter& painter, const Rule& rule, const TCoverShape* part, const QRectF* clip) {
  // Must come before the state is set, since Flush sets its own transform and pen and drops the
  // clip.
  Flush(painter);
  UseState(painter, rule.Transform, clip ? clip : rule.Clipped ? &rule.Clip : nullptr);
  if (rule.What == Kind::Bar) {
    if (painter.pen().style() != Qt::NoPen) painter.setPen(Qt::NoPen);
    if (painter.brush() != rule.Brush) painter.setBrush(rule.Brush);
    painter.drawRect(rule.Rect);
    return;
  }
  if (painter.pen() != rule.Pen) painter.setPen(rule.Pen);
  if (rule.What == Kind::Line) {
    // The whole line is drawn even for a single piece; the clip picks out what shows.
    painter.drawLine(rule.Line);
  } else if (part) {
    painter.drawLine(part->Line);
  } else {
    // A frame is outline only: a brush left over from a bar would fill it.
    if (painter.brush().style() != Qt::NoBrush) painter.setBrush(Qt::NoBrush);
    painter.drawRect(rule.Rect);
  }
}

// Batches are drawn without a clip and with a pen alone, which rules out clipped rules and bars.
// Broken lines are left out because their dashes would start afresh at each cut.
bool TKeptRules::Batchable(const Rule& rule) const {
  return rule.What != Kind::Bar && !rule.Clipped && rule.Pen.style() == Qt::SolidLine;
}

bool TKeptRules::PieceLine(const Rule& rule, const TCoverShape& shape, const QRectF& partBounds, const QRectF& piece,
                           QLineF& line) {
  const QTransform& t = rule.Device;
  // Under a rotation or shear the device bounds no longer follow the line, so only scales and
  // shifts qualify.
  if (shape.What != TCoverShape::Kind::Segment || t.type() > QTransform::TxScale) return false;
  const QLineF d = t.map(shape.Line);
  // The part's bounds reach past its line's ends by half its width: the
  // stretch stays within the line (its caps are in it already).
  QLineF shown;
  if (d.p1().y() == d.p2().y()) {
    // A piece showing only part of the thickness cannot be drawn as a thinner line; it is left to
    // the clipped redraw.
    if (piece.top() > partBounds.top() || piece.bottom() < partBounds.bottom()) return false;
    // On a line from 0 to 100, a piece from 40 to 102 gives the stretch 40 to 100. A piece that
    // lies wholly within a cap leaves from >= to and is refused.
    const double from = std::max(piece.left(), std::min(d.p1().x(), d.p2().x()));
    const double to = std::min(piece.right(), std::max(d.p1().x(), d.p2().x()));
    if (from >= to) return false;
    shown = QLineF(from, d.p1().y(), to, d.p1().y());
  } else if (d.p1().x() == d.p2().x()) {
    if (piece.left() > partBounds.left() || piece.right() < partBounds.right()) return false;
    const double from = std::max(piece.top(), std::min(d.p1().y(), d.p2().y()));
    const double to = std::min(piece.bottom(), std::max(d.p1().y(), d.p2().y()));
    if (from >= to) return false;
    shown = QLineF(d.p1().x(), from, d.p1().x(), to);
  } else {
    return false;
  }
  // Back to the rule's own coordinates, because Flush draws under the rule's transform.
  line = t.inverted().map(shown);
  return true;
}

void TKeptRules::Batch(QPainter& painter, const Rule& rule, const QPen& pen, const QLineF& line) {
  // The look: the pen but for its caps, which the lines carry themselves.
  const auto look = [](QPen p) {
    p.setCapStyle(Qt::FlatCap);
    return p;
  };
  // Comparing with the first pen is enough, as every pen in a batch has the same look.
  if (!batch_.empty() && (*batchTransform_ != rule.Transform || look(batch_.front().first) != look(pen)))
    Flush(painter);
  batchTransform_ = &rule.Transform;
  for (auto& [p, lines] : batch_)
    if (p == pen) {
      lines.push_back(line);
      return;
    }
  batch_.push_back({pen, {line}});
}

void TKeptRules::Flush(QPainter& painter) {
  // With nothing waiting, batchTransform_ may be null or point at a rule already forgotten, so it
  // must not be read.
  if (batch_.empty()) return;
  UseState(painter, *batchTransform_, nullptr);
  for (const auto& [pen, lines] : batch_) {
    if (painter.pen() != pen) painter.setPen(pen);
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
  }
  batch_.clear();
}

void TKeptRules::Finish(QPainter& painter) {
  bool any = false;
  // A page where nothing came near a rule ends here, without touching the painter.
  for (std::size_t i = 0; i < cover_.Size() && !any; ++i) any = !cover_[i].Gone() && cover_[i].Near;
  if (!any || !painter.isActive()) {
    Clear();
    return;
  }
  painter.save();
  // The painter's state was set by others, so nothing may be assumed about it: the first redraw
  // sets both transform and clip.
  transform_ = nullptr;
  clip_ = Clip::Unknown;
  for (const Rule& rule : rules_) {
    bool near = false, shown = false, cut = false;
    for (std::size_t j = 0; j < rule.Parts; ++j) {
      const TRuleCover::Part& part = cover_[rule.FirstPart + j];
      if (part.Gone()) {
        // One part wholly covered is enough to forbid drawing the rule whole, even if the others
        // are untouched.
        cut = true;
        continue;
      }
      shown = true;
      near = near || part.Near;
      cut = cut || part.Cut();
    }
    if (!near || !shown) continue;
    if (!cut) {
      if (rule.What == Kind::Line && Batchable(rule)) Batch(painter, rule, rule.Pen, rule.Line);
      else DrawAgain(painter, rule, nullptr, nullptr);
      continue;
    }
    // Only what nothing covers, piece by piece; the clip in the rule's own
    // coordinates, inside its own clip.
    const std::vector<TCoverShape> shapes = PartsOf(rule);
    const QTransform& t = rule.Device;
    const QTransform back = t.inverted();
    // The near distances in device pixels: under a scale of 2, a distance of 1.5 becomes 3.
    const double mx = nearX_ * std::hypot(t.m11(), t.m12()), my = nearY_ * std::hypot(t.m21(), t.m22());
    QPen flat = rule.Pen;
    // A square cap would carry the stretch half a pen width under whatever covers the rest of the
    // line.
    flat.setCapStyle(Qt::FlatCap);
    for (std::size_t j = 0; j < rule.Parts && j < shapes.size(); ++j) {
      const TRuleCover::Part& part = cover_[rule.FirstPart + j];
      // Being near is judged part by part here: a frame side that nothing approached is not drawn
      // again.
      if (part.Gone() || !part.Near) continue;
      for (const QRectF& piece : part.Shown) {
        QLineF line;
        if (Batchable(rule) && PieceLine(rule, shapes[j], part.Bounds, piece, line)) {
          Batch(painter, rule, flat, line);
          continue;
        }
        QRectF clip = back.mapRect(TRuleCover::Opened(piece, part.Bounds, mx, my));
        // UseState replaces the clip, so the rule's own one is applied here.
        if (rule.Clipped) clip &= rule.Clip;
        if (clip.isEmpty()) continue;
        DrawAgain(painter, rule, &shapes[j], &clip);
      }
    }
  }
  // The last batch is still waiting. It has to be drawn before Clear, because its transform lies
  // in rules_, and before restore, while the state UseState remembers still holds.
  Flush(painter);
  painter.restore();
  Clear();
}

}  // namespace printing
