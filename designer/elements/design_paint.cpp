#include "designer/elements/design_paint.h"

#include <QPainter>

#include "platform/printing/canvas.h"
#include "report/br_printable.h"

namespace {

class TTreePainter {
public:
  TTreePainter(QPainter& painter, const TDesignTreeVisitor& visit)
      : painter_(painter), visit_(visit), base_(painter.worldTransform()) {}

  // clip: what of the parent shows (root coordinates); empty for a hidden parent.
  void Paint(TControl& control, QPoint origin, const QRect& clip) {
    const QRect rect(origin, QSize(control.Width(), control.Height()));
    if (visit_) visit_(control, rect);
    const QRect visible = control.Visible() ? rect & clip : QRect();
    if (!visible.isEmpty()) {
      // The hooks draw through the canvas, which sets pen, brush and font
      // for every call and undoes its own clips and turns: only the place
      // and the clip change from control to control.
      Place(origin, visible);
      printing::TCanvas canvas(painter_, 96, 96);
      if (auto* panel = dynamic_cast<TBRBasePanel*>(&control))
        panel->Paint(canvas);
      else if (auto* printable = dynamic_cast<TBRPrintable*>(&control))
        printable->Paint(canvas);
    }
    auto* container = dynamic_cast<TWinControl*>(&control);
    // A view must hear of hidden controls too (to learn when they show); a
    // plain picture has no need to walk them.
    if (!container || (visible.isEmpty() && !visit_)) return;
    // A copy: painting never changes the tree, but a caption refresh may.
    const std::vector<TControl*> children = container->ControlList();
    for (TControl* child : children) Paint(*child, origin + QPoint(child->Left(), child->Top()), visible);
  }

private:
  void Place(QPoint origin, const QRect& clip) {
    painter_.setWorldTransform(base_);
    painter_.setClipRect(clip);
    painter_.translate(origin);
  }

  QPainter& painter_;
  const TDesignTreeVisitor& visit_;
  const QTransform base_;
};

}  // namespace

void PaintDesignTree(TControl& root, QPainter& painter, const QRect& area, const TDesignTreeVisitor& visit) {
  painter.save();
  // Within the painter's own clip, if it has one.
  QRect shown = area;
  if (painter.hasClipping()) shown &= painter.clipBoundingRect().toAlignedRect();
  TTreePainter(painter, visit).Paint(root, QPoint(0, 0), shown);
  painter.restore();
}

void PaintDesignTree(TControl& root, QPainter& painter) {
  PaintDesignTree(root, painter, QRect(0, 0, root.Width(), root.Height()), {});
}
