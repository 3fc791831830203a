#pragma once
// What the design views of the report, its bands and printables share: the
// pens and ruler font chosen once by the screen's colour depth, and the
// design ruler.

#include <string>

#include "platform/component/graphics.h"
#include "report/br_frame.h"

namespace printing {
class TCanvas;
}

struct TBRDesignStyle {
  TPenStyle RulerMinorStyle = TPenStyle::psSolid;
  TPenStyle RulerMajorStyle = TPenStyle::psSolid;
  TColor RulerMinorColor = 0xF9F9F9;
  TColor RulerMajorColor = 0xF0F0F0;
  std::string RulerFontName = "Small Fonts";
  int RulerFontSize = 6;
  TColor RulerFontColor = 0x707070;
  TPenStyle MarginStyle = TPenStyle::psDot;
  TColor MarginColor = 0xFF8080;
  TPenStyle OutlineStyle = TPenStyle::psDot;
  TColor OutlineColor = 0x606060;
};

// The style for a screen of that many colours (a negative count means more
// than 256, as a screen that does not say).
TBRDesignStyle BRDesignStyleForColors(long long colors);
// The style of this program: the primary screen's, taken at first use
// (more than 256 colours without a screen).
const TBRDesignStyle& BRDesignStyle();

// Screen pixels per inch of the design views.
inline constexpr int kBRScreenPixelsPerInch = 96;

// The design ruler over a width x height area in zoomed screen pixels, in
// units (no ruler for Pixels and Native); labels only where asked (the
// report, not its bands); fontSize for character units.
void PaintBRRuler(printing::TCanvas& canvas, TBRUnit units, int width, int height, int zoom, double fontSize,
                  bool labels);

// The ruler font on the canvas.
void SelectBRRulerFont(printing::TCanvas& canvas);
