#pragma once
// Whether a fill would change no pixel: a fill of the same opaque colour
// inside the last fill that was not itself inside it, where nothing was
// drawn since. A list's row fills its band and then every field's box with
// the same colour again; each of those fills costs a PDF a change of state
// and bytes on every row, and shows nothing. Everything drawn in between
// must be told (its bounds, the painter's coordinates); anything not told
// is covered by Forget.

#include <QRectF>
#include <QRgb>
#include <vector>

class QPainter;
class QBrush;

namespace printing {

class TUnchangedFill {
public:
  // Filling rect (the painter's coordinates) with brush would change no pixel.
  bool Unchanged(const QPainter& painter, const QRectF& rect, const QBrush& brush) const;
  // rect was filled with brush.
  void Filled(const QPainter& painter, const QRectF& rect, const QBrush& brush);
  // Something was drawn over area (the painter's coordinates).
  void Drawn(const QPainter& painter, const QRectF& area);
  // Anything may have been drawn anywhere.
  void Forget() {
    known_ = false;
    drawn_.clear();
  }

private:
  // So many boxes drawn over the known fill, and it is forgotten.
  static constexpr std::size_t kMaxDrawn = 64;
  bool known_ = false;
  QRectF fill_;  // device pixels
  QRgb color_ = 0;
  std::vector<QRectF> drawn_;  // device pixels, since the fill
};

}  // namespace printing
