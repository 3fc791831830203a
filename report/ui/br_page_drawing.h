#pragma once
// How the preview and the thumbnails draw one stored page: white paper, the
// page stretched over the rectangle, a one-pixel border and a shadow at the
// right and bottom.

#include <QRect>

class QPainter;
namespace printing {
class TPageImage;
}

// Draws page (may be null) into rect (left, top, width, height). Without a
// page nothing is drawn unless designing, which shows the empty sheet.
void BRDrawPage(QPainter& painter, const QRect& rect, const printing::TPageImage* page, bool designing = false);
