#pragma once
// The design surface's picture of a report: every control of the tree
// paints its design view at its place, back to front, on a canvas of 96
// pixels per inch. No widgets: a surface, a test or a thumbnail hands in
// any painter (a QImage's, a widget's).

#include <functional>

class QPainter;
class QRect;
class TControl;

// Paints root and everything inside it; root's top left is the painter's
// origin. Invisible controls and what they hold are left out; each control
// is clipped to its bounds.
void PaintDesignTree(TControl& root, QPainter& painter);

// What a view hears of each control the walk meets, hidden ones included:
// the control and its rectangle in root coordinates.
using TDesignTreeVisitor = std::function<void(TControl& control, const QRect& rect)>;

// As above, painting only what lies in area (root coordinates) and telling
// visit of every control of the tree.
void PaintDesignTree(TControl& root, QPainter& painter, const QRect& area, const TDesignTreeVisitor& visit);
