#pragma once
// The picture of a "Bitmap" grid cell: the bytes of a blob decoded as a
// picture (BMP, JPEG, PNG, whatever Qt reads) and placed in the cell by the
// column's placement word ("Original Size", "Stretch To Fit", "Fit Height",
// "Fit Width") with its copy mode ("Source Copy", "Source Paint", ...).

#include <QColor>
#include <QRect>

#include <string_view>

class QPainter;

namespace dc {

// The picture bytes of a blob: a graphic field's blob starts with an 8-byte
// header (16-bit words 1 and 256, then the 32-bit length of the rest), which
// is skipped; any other blob is the picture itself.
std::string_view GraphicBlobBody(std::string_view blob);

// Draws the blob's picture into cell, after the cell's background (colour
// background) was drawn. params is the control-type entry's rest:
// "placement;copy mode". Draws nothing and returns false for an empty or
// undecodable blob, an unknown placement, or a fit that leaves 2 pixels or
// less; never throws.
bool DrawCellPicture(QPainter& painter, const QRect& cell, std::string_view blob, std::string_view params,
                     const QColor& background);

}  // namespace dc
