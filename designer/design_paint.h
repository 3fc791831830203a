#pragma once
// The design surface's picture of a report: every control of the tree
// paints its design view at its place, back to front, on a canvas of 96
// pixels per inch. No widgets: a surface, a test or a thumbnail hands in
// any painter (a QImage's, a widget's).

class QPainter;
class TControl;

// Paints root and everything inside it; root's top left is the painter's
// origin. Invisible controls and what they hold are left out; each control
// is clipped to its bounds.
void PaintDesignTree(TControl& root, QPainter& painter);
