#pragma once
// Lines a page draws thinner than one pixel of the device it is played on.
// Scaled down (a page seen whole on the screen), a one-pixel rule becomes a
// fraction of a pixel: Qt draws such a stroke faint and fills such a
// rectangle only when it happens to cover a pixel's centre, so rules fade or
// vanish row by row. A line is never drawn less than one pixel wide: every
// stroke and every filled rectangle thinner than a pixel is drawn again, one
// full pixel wide, over what the picture drew, but only where nothing the
// picture drew after it covers it (rule_cover.h): a text, an image or a fill
// drawn over a rule stays on top of it.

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
// Color); Clip is empty when nothing clips it. Shown is empty when nothing
// drawn after it covers it, else the pieces of it that nothing covers, each
// with the part of the mark it lies in (a line, a frame's side).
struct TThinMark {
  struct Piece {
    QRectF Shown, Part;
  };
  bool Stroke = false;
  QPainterPath Path;
  QPen Pen;
  double Width = 0;
  QRectF Rect;
  QColor Color;
  QRectF Clip;
  std::vector<Piece> Shown;
};

// The thin marks of what draw paints on a painter set up like on (its
// device's size and resolution, its transformation), and what covers them.
std::vector<TThinMark> CollectThinMarks(const QPainter& like, const std::function<void(QPainter&)>& draw);

// The marks of a picture at its own resolution, in its own coordinates:
// its strokes and filled rectangles narrower than widest, so that the
// picture played later at any scale draws those of them that are thinner
// than a pixel there, and what of them the picture covers after them. They
// are read from the picture's data as it is walked for its check
// (picture_check.h), without playing it. False when the data does not pass
// the check.
bool CollectPictureMarks(std::string_view pictureData, double widest, std::vector<TThinMark>& marks);

// Draws the marks that toDevice maps thinner than a device pixel of painter
// one device pixel wide (in device pixels, whatever its transformation),
// where they are shown: a covered piece ends at the pixels whose centres
// what covers it takes.
void DrawThinMarks(QPainter& painter, const std::vector<TThinMark>& marks, const QTransform& toDevice);

// The device pixels a rectangle of a fill covers, at least one in each
// direction: the pixels whose centres it covers, else the one its middle
// lies in.
QRect ThinMarkPixels(const QRectF& rect);

}  // namespace printing
