#pragma once
// What every report element shares: measures held in 0.1 mm and shown in
// the report's units, and the frame drawn around a band, a page or a control.

#include <cstdint>

#include "platform/component/component.h"
#include "platform/component/graphics.h"

namespace printing {
class TCanvas;
}
class TControl;

enum class TBRUnit : int { MM, Inches, Pixels, Characters, Native };

// Screen pixels per 0.1 mm at 96 dpi.
inline constexpr double kBRScreenFactor = 0.37795;

// Round half to even, as the platform's Round does; no number gives 0 and
// values beyond the integer range the nearest end of it.
std::int32_t BRRoundChecked(double v);
// The same, inline for the values of the integer range: every measure that
// is placed, shown or printed passes here several times.
inline std::int32_t BRRound(double v) {
  if (v > -2147483648.5 && v < 2147483647.5) {  // false for no number
    // Added to 1.5 * 2^52 the value is rounded to a whole number in the
    // rounding mode (to nearest, ties to even), exactly as nearbyint does.
    constexpr double kShift = 6755399441055744.0;
    return static_cast<std::int32_t>((v + kShift) - kShift);
  }
  return BRRoundChecked(v);
}

// Millimetres per character and per text line of a font size.
double CharacterWidthMM(double size);
double CharacterHeightMM(double size);

// X in 0.1 mm shown in units (and back); fontSize for character units,
// resolution in pixels per inch, zoom in percent.
double FromNativeUnits(TBRUnit units, bool horizontal, double x, double fontSize, int resolution = 96,
                       int zoom = 100);
double ToNativeUnits(TBRUnit units, bool horizontal, double x, double fontSize, int resolution = 96,
                     int zoom = 100);

class TBRFrame : public TPersistent {
  TV_CLASS(TBRFrame)
public:
  explicit TBRFrame(TControl* owner = nullptr) : owner_(owner) {}
  TColor Color() const { return color_; }
  void SetColor(TColor v) { color_ = v; Changed(); }
  bool DrawTop() const { return top_; }
  bool DrawBottom() const { return bottom_; }
  bool DrawLeft() const { return left_; }
  bool DrawRight() const { return right_; }
  void SetDrawTop(bool v) { top_ = v; Changed(); }
  void SetDrawBottom(bool v) { bottom_ = v; Changed(); }
  void SetDrawLeft(bool v) { left_ = v; Changed(); }
  void SetDrawRight(bool v) { right_ = v; Changed(); }
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle v) { style_ = v; Changed(); }
  // In points; -1 is a one-device-pixel hairline, 0 draws nothing.
  int Width() const { return width_; }
  void SetWidth(int v) { width_ = v; Changed(); }
  bool AnySideDrawn() const { return top_ || bottom_ || left_ || right_; }
  // Draws the drawn sides as filled strips inside rect (device pixels); the
  // factors are device pixels per 0.1 mm.
  void PaintFrame(printing::TCanvas& canvas, int left, int top, int right, int bottom, double xFactor,
                  double yFactor) const;
  void Assign(const TPersistent* source) override;

private:
  void Changed();
  TControl* owner_;
  TColor color_ = clBlack;
  bool top_ = false, bottom_ = false, left_ = false, right_ = false;
  TPenStyle style_ = TPenStyle::psSolid;
  int width_ = 1;
};
