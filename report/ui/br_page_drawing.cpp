#include "report/ui/br_page_drawing.h"

#include <QPainter>

#include "platform/printing/page_image.h"

void BRDrawPage(QPainter& painter, const QRect& rect, const printing::TPageImage* page, bool designing) {
  if (!page && !designing) return;
  const int l = rect.x(), t = rect.y(), w = rect.width(), h = rect.height();
  const int r = l + w, b = t + h;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  // White paper inside the border.
  painter.fillRect(QRect(QPoint(l + 1, t + 1), QPoint(l + w - 3 - 1, t + h - 3 - 1)), Qt::white);
  if (page) page->Play(painter, QRectF(l, t, w, h));
  // Border along the paper's edges (end points excluded, as the platform draws lines).
  painter.setPen(QPen(Qt::black, 0));
  painter.setBrush(Qt::NoBrush);
  painter.drawLine(l, t, l, t + h - 3);
  painter.drawLine(l, t + h - 3, l + w - 3, t + h - 3);
  painter.drawLine(l + w - 3, t + h - 3, l + w - 3, t);
  painter.drawLine(l + w - 3, t, l, t);
  // Shadow at the right and at the bottom.
  painter.fillRect(QRect(QPoint(l + w - 2, t + 2), QPoint(r - 1, b - 1)), Qt::black);
  painter.fillRect(QRect(QPoint(l + 2, t + h - 2), QPoint(r - 1, b - 1)), Qt::black);
  painter.restore();
}
