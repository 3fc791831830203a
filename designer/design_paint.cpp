/*
 * Draws a control tree by recursion: a control paints itself first, then its visible children over
 * it, with the painter moved to each child's corner and its state restored afterwards.
 */
#include "designer/design_paint.h"

#include <QPainter>

#include "platform/printing/canvas.h"
#include "report/br_printable.h"

namespace {

void PaintOne(TControl& control, QPainter& painter) {
  printing::TCanvas canvas(painter, 96, 96);
  if (auto* panel = dynamic_cast<TBRBasePanel*>(&control))
    panel->Paint(canvas);
  else if (auto* printable = dynamic_cast<TBRPrintable*>(&control))
    printable->Paint(canvas);
}

void PaintTree(TControl& control, QPainter& painter) {
  painter.save();
  // Intersecting keeps the clip of the containers around it, so a child that reaches past its
  // parent is cut at the parent's edge.
  painter.setClipRect(QRect(0, 0, control.Width(), control.Height()), Qt::IntersectClip);
  PaintOne(control, painter);
  if (auto* container = dynamic_cast<TWinControl*>(&control)) {
    // A copy: painting never changes the tree, but a caption refresh may.
    const std::vector<TControl*> children = container->ControlList();
    for (TControl* child : children) {
      if (!child->Visible()) continue;
      painter.save();
      painter.translate(child->Left(), child->Top());
      PaintTree(*child, painter);
      painter.restore();
    }
  }
  painter.restore();
}

}  // namespace

void PaintDesignTree(TControl& root, QPainter& painter) {
  if (root.Visible()) PaintTree(root, painter);
}
