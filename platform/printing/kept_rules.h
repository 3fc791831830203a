#pragma once
// The rules (lines, frames, thin bars) drawn on a page so far, kept for the
// fills drawn after them. A rule that a later fill does not cover on paper
// may still lie within a pixel of that fill on a coarser raster (a page
// drawn at 600 dpi seen on a screen at 72 to 150 dpi): the raster rounds the
// fill's edge onto the rule's pixel row and paints it over the rule. So a
// rule is drawn again right after every fill that comes that near without
// touching it, in the same place with the same pen and clip: on paper
// nothing changes, on the raster the rule stays on top. A fill that does
// cover part of a rule ends its keeping, as paper shows the fill there.

#include <QBrush>
#include <QLineF>
#include <QPen>
#include <QRectF>
#include <QTransform>
#include <vector>

class QPainter;

namespace printing {

class TKeptRules {
public:
  // Forgets every rule (a new page).
  void Clear() { rules_.clear(); }

  // A rule just drawn on painter, in its current coordinates, pen and clip:
  // a line or a rectangle's outline with the pen, a bar filled with brush.
  void AddLine(const QPainter& painter, const QLineF& line);
  void AddFrame(const QPainter& painter, const QRectF& rect);
  void AddBar(const QPainter& painter, const QRectF& rect, const QBrush& brush);

  // After painter filled area (its current coordinates and clip): the rules
  // it covers are no longer kept; those that lie within nearX, nearY of it
  // (the same coordinates) are drawn again.
  void AfterFill(QPainter& painter, const QRectF& area, double nearX, double nearY);

private:
  enum class Kind { Line, Frame, Bar };
  struct Rule {
    Kind What = Kind::Line;
    QLineF Line;
    QRectF Rect;
    QPen Pen;
    QBrush Brush;
    QTransform Transform;
    bool Clipped = false;
    // The canvas clips with rectangles only, and rules are drawn under
    // scales and shifts: the clip is its bounding rectangle (cheap to read,
    // where a clip path is made from the clip region each time).
    QRectF Clip;
    QRectF Bounds;  // what it covers, in the device's pixels
  };
  void Add(const QPainter& painter, Rule rule, const QRectF& extent);
  static void Draw(QPainter& painter, const Rule& rule);

  std::vector<Rule> rules_;
};

}  // namespace printing
