#pragma once
// The rules (lines, frames, thin bars) drawn on a page so far, and what was
// drawn after them. A rule that a later drawing does not cover on paper may
// still lie within a pixel of that drawing on a coarser raster (a page drawn
// at 600 dpi seen on a screen at 36 to 150 dpi): the raster rounds the
// drawing's edge onto the rule's pixels and paints it over the rule. So when
// the page is finished, every rule that a later drawing came near is drawn
// once more over everything, in the same place with the same pen and clip,
// but only where no later drawing covers it on paper (text, an image, a
// fill drawn over it stays on top). On paper nothing changes; on the raster
// the rule stays visible. Each drawing costs about the logarithm of the
// rules kept (rule_cover.h), and each rule is drawn again at most once.

#include <QBrush>
#include <QLineF>
#include <QPen>
#include <QRectF>
#include <QTransform>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/printing/rule_cover.h"

class QPainter;

namespace printing {

class TKeptRules {
public:
  // near: how close (in each direction, in the painter's coordinates) a
  // later drawing comes to a rule for the rule to be drawn again.
  TKeptRules(double nearX, double nearY) : nearX_(nearX), nearY_(nearY) {}

  // Forgets every rule (a new page).
  void Clear();
  bool Empty() const { return rules_.empty(); }

  // A rule just drawn on painter, in its current coordinates, pen and clip:
  // a line or a rectangle's outline with the pen, a bar filled with brush.
  // It lies over the rules before it.
  void AddLine(const QPainter& painter, const QLineF& line);
  void AddFrame(const QPainter& painter, const QRectF& rect);
  void AddBar(const QPainter& painter, const QRectF& rect, const QBrush& brush);

  // Something just drawn on painter over shape (its current coordinates
  // and clip): the rules under it stay under it, those near it are drawn
  // again when the page is finished.
  void Drawn(const QPainter& painter, const TCoverShape& shape);
  // Text just drawn: its ink lies within reach; ink() gives its bounds, and
  // is asked only when reach meets a rule.
  template <class Ink>
  void DrawnText(const QPainter& painter, const QRectF& reach, const Ink& ink) {
    if (cover_.Empty()) return;
    if (Touches(painter, reach)) Drawn(painter, TCoverShape::Box(ink()));
    else NearTo(painter, reach);
  }

  // The page is finished: the rules a later drawing came near are drawn
  // again where nothing covers them; then they are forgotten.
  void Finish(QPainter& painter);

private:
  enum class Kind { Line, Frame, Bar };
  struct Rule {
    Kind What = Kind::Line;
    QLineF Line;
    QRectF Rect;
    QPen Pen;
    QBrush Brush;
    QTransform Transform;
    QTransform Device;  // Transform with the painter's view: the cover's coordinates
    bool Clipped = false;
    // The canvas clips with rectangles only, and rules are drawn under
    // scales and shifts: the clip is its bounding rectangle.
    QRectF Clip;
    std::size_t FirstPart = 0, Parts = 0;
  };
  // The parts a rule is cut into where something covers it: a line, each
  // side of a frame, a bar; as a shape in the rule's coordinates.
  static std::vector<TCoverShape> PartsOf(const Rule& rule);
  // Shape in the painter's coordinates and clip, on the device.
  static TCoverShape OnDevice(const QPainter& painter, TCoverShape shape);
  void Add(const QPainter& painter, Rule rule);
  bool Touches(const QPainter& painter, const QRectF& area) const;
  void NearTo(const QPainter& painter, const QRectF& area);
  // Draws the part of rule given by shape (all of it: null) clipped to clip.
  void DrawAgain(QPainter& painter, const Rule& rule, const TCoverShape* part, const QRectF* clip);
  // Sets transform and clip (none: null) unless they are set already.
  void UseState(QPainter& painter, const QTransform& transform, const QRectF* clip);
  // Solid straight lines drawn again: kept and drawn together, a few calls
  // a page instead of one (and a clip) each. Lines of one colour and width
  // may go on paper in any order, so a batch holds one such look and one
  // transform; a redraw of anything else draws the batch first.
  bool Batchable(const Rule& rule) const;
  void Batch(QPainter& painter, const Rule& rule, const QPen& pen, const QLineF& line);
  // A shown piece of an unclipped, solid line or frame side along an axis,
  // covering the part's whole width, as the stretch of the part's line it
  // shows, drawn without caps: on paper the same as the part clipped to the
  // piece, without a clip. False when the piece is not such.
  static bool PieceLine(const Rule& rule, const TCoverShape& shape, const QRectF& partBounds, const QRectF& piece,
                        QLineF& line);
  void Flush(QPainter& painter);

  double nearX_, nearY_;
  std::vector<Rule> rules_;
  TRuleCover cover_;
  // The state Finish last set, so that it sets nothing twice.
  enum class Clip { Unknown, None, Rect };
  const QTransform* transform_ = nullptr;
  Clip clip_ = Clip::Unknown;
  QRectF clipRect_;
  // The lines waiting to be drawn, by pen (their caps may differ).
  const QTransform* batchTransform_ = nullptr;
  std::vector<std::pair<QPen, std::vector<QLineF>>> batch_;
};

}  // namespace printing
