/*
 * Scrolls a QScrollArea by wheel, by its bars and on request to reveal a control. The wheel and
 * AutoScrollInView use setValue, which emits no actionTriggered, so those calls do not run the
 * OnScroll handlers.
 */
#include "designer/ui/brd_scroll_box.h"

#include <QScrollBar>
#include <QWheelEvent>

#include "designer/ui/design_surface.h"

TbrdScrollbox::TbrdScrollbox(QWidget* parent) : QScrollArea(parent) {
  // The bar has scrolled once the action is applied; only then the event.
  auto follow = [this](QScrollBar* bar, std::function<void(TbrdScrollbox*)> TbrdScrollbox::*event) {
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar, event](int) {
      bar->setValue(bar->sliderPosition());
      if (this->*event) (this->*event)(this);
    });
  };
  follow(horizontalScrollBar(), &TbrdScrollbox::OnScrollHorz);
  follow(verticalScrollBar(), &TbrdScrollbox::OnScrollVert);
}

void TbrdScrollbox::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0) {
    QScrollArea::wheelEvent(event);
    return;
  }
  // Small angles add up to whole notches of 120: two events of 60 give 0 and then 1 notch.
  // Division truncates towards zero, so -150 gives -1 and leaves -30.
  wheelRest_ += delta;
  const int notches = wheelRest_ / 120;
  wheelRest_ -= notches * 120;
  // Wheel down (negative angle) scrolls down.
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->value() - notches * WheelMousePixels);
  event->accept();
}

void TbrdScrollbox::AutoScrollInView(const TControl* control) {
  if (!control || control->IsLoading()) return;
  TDesignSurface* surface = TDesignSurface::Of(control);
  if (!surface || !viewport()->isAncestorOf(surface)) return;
  const QRect inSurface = surface->ControlRect(control);
  if (inSurface.isNull()) return;
  const QRect r(surface->mapTo(viewport(), inSurface.topLeft()), inSurface.size());
  const int width = viewport()->width(), height = viewport()->height();
  // At least 10 pixels of it show in each direction: leave the view alone.
  const int right = r.x() + r.width(), bottom = r.y() + r.height();
  if (right > 9 && r.x() <= width - 10 && bottom > 9 && r.y() <= height - 10) return;
  auto scrollInto = [](QScrollBar* bar, int start, int end, int size) {
    // With a view of 400, a control from 120 to 450 scrolls by min(50, 120) = 50. One from 20 to
    // 500 is too wide and scrolls by only 20, so its start stays visible.
    if (start < 0)
      bar->setValue(bar->value() + start);
    else if (end > size)
      bar->setValue(bar->value() + std::min(end - size, start));
  };
  scrollInto(horizontalScrollBar(), r.x(), right, width);
  scrollInto(verticalScrollBar(), r.y(), bottom, height);
}
