/*
 * Decodes a blob as a picture and draws it into a grid cell. DrawCellPicture strips the graphic
 * header, decodes the rest, splits the parameters at the semicolon, and asks Target for the
 * rectangle and CopyMode for the painter mode. Each step that can fail comes before the painter is
 * touched, so a false return leaves the cell as it was.
 */
#include "controls/grid_picture_cell.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dc {

namespace {

// Reads from the highest byte down, so the bytes 00 01 give 256. The caller must make sure that
// the range lies inside the view.
std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t v = 0;
  for (std::size_t i = size; i-- > 0;) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// The copy mode's name as a painter mode; an unknown name copies.
QPainter::CompositionMode CopyMode(std::string_view name) {
  struct Mode {
    std::string_view name;
    QPainter::CompositionMode mode;
  };
  static constexpr Mode kModes[] = {
      {"Source Copy", QPainter::CompositionMode_SourceOver},
      {"Source Paint", QPainter::RasterOp_SourceOrDestination},
      {"Source And", QPainter::RasterOp_SourceAndDestination},
      {"Source Invert", QPainter::RasterOp_SourceXorDestination},
      {"Source Erase", QPainter::RasterOp_SourceAndNotDestination},
      {"Not Source Copy", QPainter::RasterOp_NotSource},
      {"Not Source Erase", QPainter::RasterOp_NotSourceAndNotDestination},
      {"Merge Paint", QPainter::RasterOp_NotSourceOrDestination},
  };
  for (const Mode& m : kModes)
    if (m.name == name) return m.mode;
  return QPainter::CompositionMode_SourceOver;
}

// Where the picture goes; an empty rectangle draws nothing. The painter
// clips to the cell, so a fit cuts the part that sticks out.
QRect Target(std::string_view placement, const QRect& cell, const QSize& picture) {
  // Leaves a one-pixel margin and crops without scaling: a 60 by 10 picture in a 50 by 20 cell
  // gets 48 by 10. A cell of 2 pixels or less gives an empty rectangle.
  if (placement == "Original Size")
    return {cell.left() + 1, cell.top() + 1, std::min(picture.width(), cell.width() - 2),
            std::min(picture.height(), cell.height() - 2)};
  if (placement == "Stretch To Fit") return cell;
  QSize scaled;
  // One side takes the cell's size and the other keeps the proportions: a 200 by 100 picture in a
  // cell 20 high becomes 40 by 20.
  if (placement == "Fit Height")
    scaled = {static_cast<int>(std::lround(double(picture.width()) * cell.height() / picture.height())),
              cell.height()};
  else if (placement == "Fit Width")
    scaled = {cell.width(),
              static_cast<int>(std::lround(double(picture.height()) * cell.width() / picture.width()))};
  else
    return {};
  if (scaled.width() <= 2 || scaled.height() <= 2) return {};
  return {cell.topLeft(), scaled};
}

}  // namespace

std::string_view GraphicBlobBody(std::string_view blob) {
  // The size test must stay first, since the reads need 8 bytes. The length has to match as well,
  // so a 108-byte blob must state 100.
  if (blob.size() >= 8 && LittleEndian(blob, 0, 2) == 1 && LittleEndian(blob, 2, 2) == 256 &&
      LittleEndian(blob, 4, 4) == blob.size() - 8)
    return blob.substr(8);
  return blob;
}

bool DrawCellPicture(QPainter& painter, const QRect& cell, std::string_view blob, std::string_view params,
                     const QColor& background) {
  const std::string_view body = GraphicBlobBody(blob);
  if (body.empty() || cell.isEmpty()) return false;
  QImage picture;
  if (!picture.loadFromData(reinterpret_cast<const uchar*>(body.data()), static_cast<int>(body.size())) ||
      picture.isNull())
    return false;
  const std::size_t semicolon = params.find(';');
  const std::string_view placement = params.substr(0, semicolon);
  const std::string_view copyMode =
      semicolon == std::string_view::npos ? std::string_view() : params.substr(semicolon + 1);
  const QRect target = Target(placement, cell, picture.size());
  if (target.isEmpty()) return false;
  // A cell picture is a bitmap: transparent parts show the cell's colour,
  // and the copy modes combine opaque pixels with what the cell holds.
  if (picture.hasAlphaChannel()) {
    QImage opaque(picture.size(), QImage::Format_RGB32);
    opaque.fill(background);
    // The temporary painter ends with this statement, before the image it paints on is moved.
    QPainter(&opaque).drawImage(0, 0, picture);
    picture = std::move(opaque);
  }
  // Saving and restoring keeps the clip and the copy mode from reaching whatever is painted next.
  painter.save();
  painter.setClipRect(cell, Qt::IntersectClip);
  // Text behind a second semicolon is ignored; a missing copy mode is an empty name and falls back
  // to a plain copy.
  painter.setCompositionMode(CopyMode(copyMode.substr(0, copyMode.find(';'))));
  if (placement == "Original Size")
    painter.drawImage(target.topLeft(), picture, QRect(QPoint(0, 0), target.size()));
  else
    painter.drawImage(target, picture);
  painter.restore();
  return true;
}

}  // namespace dc
