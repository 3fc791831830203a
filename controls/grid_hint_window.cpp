/*
 * Shows a cell's text in a frameless tip that does not take the activation from the grid.
 * ActivateHint stores the text and shows the window, and paintEvent draws from the stored text,
 * wrap and alignment. The two setters do not repaint, so they belong before ActivateHint.
 */
#include "controls/grid_hint_window.h"

#include <QPainter>

#include "platform/text.h"

TdcGridHintWindow::TdcGridHintWindow(QWidget* grid) : QWidget(grid, Qt::ToolTip | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFont(grid->font());
  QPalette p = palette();
  p.setColor(QPalette::Window, p.color(QPalette::ToolTipBase));
  p.setColor(QPalette::WindowText, p.color(QPalette::ToolTipText));
  setPalette(p);
  setAutoFillBackground(true);
}

void TdcGridHintWindow::ActivateHint(const QRect& screenRect, const std::string& text) {
  text_ = text;
  setGeometry(screenRect);
  show();
  update();
}

void TdcGridHintWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  p.setPen(Qt::black);
  // A one-pixel outline reaches one pixel past the rectangle's width and height, so it is shrunk
  // to stay visible.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(palette().color(QPalette::WindowText));
  int flags = Qt::AlignTop | Qt::TextExpandTabs;
  flags |= alignment_ == taRightJustify ? Qt::AlignRight : alignment_ == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
  if (wordWrap_) flags |= Qt::TextWordWrap;
  p.drawText(rect().adjusted(2, 2, -2, -2), flags, text::Cp1252ToQString(text_));
}
