/*
 * Computes a ruler's marks and their labels as data, in pixels along its width. RulerMarks works
 * out for the chosen unit how many steps fit, lets Sane refuse an absurd count, then places each
 * mark from its index, so rounding errors do not add up.
 */
#include "designer/surface/ruler_marks.h"

#include <cmath>

namespace {

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2.
int Round(double v) { return static_cast<int>(std::nearbyint(v)); }

// More marks than pixels would be a broken measure: none are drawn then.
bool Sane(double count, int width) { return std::isfinite(count) && count >= 0 && count <= width + 1.0; }

}  // namespace

std::vector<TRulerMark> RulerMarks(int units, int zoom, int ppi, int width, int height) {
  std::vector<TRulerMark> marks;
  if (ppi == 0 || zoom == 0 || width <= 0) return marks;
  // Below 50 the single millimetres and quarter inches drop out, while the 5 mm marks stay.
  const bool minor = zoom >= 50;
  if (units == 0) {
    // This is 25.4 / ppi * 100 / zoom: at 96 ppi and zoom 100 about 0.265, so the mark for 10 mm
    // lands on pixel 38, labelled 1.
    const double mmPerPixel = 5.0 / ppi * 5.08 / zoom * 100;
    const double count = std::nearbyint(width * mmPerPixel);
    if (!Sane(count, width)) return marks;
    for (int i = 1; i <= static_cast<int>(count); ++i) {
      const int x = Round(i / mmPerPixel);
      if (i % 10 == 0)
        marks.push_back({x, 2, height, TRulerMark::Major, std::to_string(i / 10), x + 2, 1});
      else if (i % 5 == 0)
        marks.push_back({x, zoom <= 30 ? height - 4 : height / 2, height, TRulerMark::Minor, {}, 0, 0});
      else if (minor)
        marks.push_back({x, height - 4, height, TRulerMark::Minor, {}, 0, 0});
    }
  } else if (units == 1) {
    // Pixels per quarter inch: 24 at 96 ppi and zoom 100, which puts the label 1 at pixel 96.
    const double quarter = ppi / 4.0 * zoom / 100.0;
    const double count = std::nearbyint(static_cast<double>(width) / ppi / zoom * 400);
    if (!Sane(count, width)) return marks;
    for (int i = 1; i <= static_cast<int>(count); ++i) {
      const int x = Round(i * quarter);
      if (i % 4 == 0)
        marks.push_back({x, 2, height, TRulerMark::Major, std::to_string(i / 4), x + 2, 2});
      else if (minor)
        marks.push_back({x, height / 2, height, TRulerMark::Minor, {}, 0, 0});
    }
  } else if (units == 3) {
    // Character columns at 10 characters per inch; the zoom is not applied.
    const double k = 80.0 / 8 / 2.54;
    const double count = std::nearbyint(static_cast<double>(width) / ppi * 25.4 / k / 10);
    if (!Sane(count, width)) return marks;
    for (int c = 1; c <= static_cast<int>(count); ++c) {
      const int x = Round(k * c * ppi / 2.54);
      marks.push_back({x, 2, height, TRulerMark::Character, std::to_string(c * 10), x + 2, 2});
    }
  }
  // Units other than 0, 1 and 3 arrive here with no marks.
  return marks;
}
