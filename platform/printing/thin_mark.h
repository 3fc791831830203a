#pragma once
// Lines a page draws thinner than one pixel of the device it is played on.
// Scaled down (a page seen whole on the screen), a one-pixel rule becomes a
// fraction of a pixel: Qt draws such a stroke faint and fills such a
// rectangle only when it happens to cover a pixel's centre, so rules fade or
// vanish row by row. A line is never drawn less than one pixel wide: every
// stroke and every filled rectangle thinner than a pixel is drawn again, one
// full pixel wide, over what the picture drew.

#include <QColor>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QTransform>
#include <functional>
#include <string_view>
#include <vector>

class QPainter;

namespace printing {

// One such line in device pixels: a stroke (Path with Pen, drawn one pixel
// wide; Width how wide its pen is there) or a filled rectangle (Rect with
// Color); Clip is empty when nothing clips it.
struct TThinMark {
  bool Stroke = false;
  QPainterPath Path;
  QPen Pen;
  double Width = 0;
  QRectF Rect;
  QColor Color;
  QRectF Clip;
};

// The thin marks of what draw paints on a painter set up like on (its
// device's size and resolution, its transformation).
std::vector<TThinMark> CollectThinMarks(const QPainter& like, const std::function<void(QPainter&)>& draw);

// The marks of a picture at its own resolution, in its own coordinates:
// its strokes and filled rectangles narrower than widest, so that the
// picture played later at any scale draws those of them that are thinner
// than a pixel there. They are read from the picture's data as it is walked
// for its check (picture_check.h), without playing it. False when the data
// does not pass the check.
bool CollectPictureMarks(std::string_view pictureData, double widest, std::vector<TThinMark>& marks);

// Draws the marks that toDevice maps thinner than a device pixel of painter
// one device pixel wide (in device pixels, whatever its transformation).
void DrawThinMarks(QPainter& painter, const std::vector<TThinMark>& marks, const QTransform& toDevice);

// The device pixels a rectangle of a fill covers, at least one in each
// direction: the pixels whose centres it covers, else the one its middle
// lies in.
QRect ThinMarkPixels(const QRectF& rect);

}  // namespace printing
