#pragma once
// The one rule for a page's measures, asked by the report dialog, the
// wizards, the loader and the run alike (measures in 0.1 mm):
// - a paper side prints on that paper and previews when it lies between
//   kMinPaperSide and kMaxPaperSide;
// - a margin is not negative, and two opposite margins together stay below
//   their side, so that a printable area is left between them;
// - a band is neither negative nor taller than the paper.

#include <string>
#include <vector>

class TCustomBandRep;

struct TBRPageRule {
  // A printer's device mode keeps a paper side in 16-bit tenths of a
  // millimetre: 3276.7 mm. A page image holds more (TPageImage::kMaxPixels
  // at 96 dpi, about 5.29 m).
  static constexpr double kMaxPaperSide = 32767;
  // 1 mm, a few pixels of a page image: a side that rounds to no tenth
  // would print on the printer's own paper, and previews as nothing.
  static constexpr double kMinPaperSide = 10;

  static bool PaperSideFits(double side);
  static bool MarginFits(double margin, double side);
  static bool MarginPairFits(double first, double second, double side);
  static bool BandHeightFits(double height, double length);

  // The measures of report's page and bands that its paper cannot hold,
  // one line each, naming them as "<component>.<property> = <mm>" with the
  // reason (German, cp1252); empty when all fit. A named paper's sides come
  // from the paper table and always fit.
  static std::vector<std::string> Faults(const TCustomBandRep& report);

  // Throws EBRError naming the report and its paper when a paper of its own
  // (custom) does not print: no run prints on another paper than it says.
  static void RequirePrintablePaper(const TCustomBandRep& report);
};

// A measure in 0.1 mm as millimetres for a message: "3276,7 mm" (cp1252).
std::string BRMillimetres(double tenths);
