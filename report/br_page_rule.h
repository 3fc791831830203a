#pragma once
// The one rule for a page's measures, asked by the report dialog, the
// wizard, the word on a report's opening and the run alike (measures in
// 0.1 mm):
// - a paper side prints on that paper and previews when it lies between
//   kMinPaperSide and kMaxPaperSide;
// - a margin is not negative, and two opposite margins together stay below
//   their side, so that a printable area is left between them;
// - a band is neither negative nor taller than the paper.
// A run prints the margins a file holds against the rule as PrintedMargins
// says; a paper of its own outside the limits it does not print at all.

#include <string>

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

  // Two opposite margins of a side as a run prints them: one below 0 as 0,
  // and both as 0 when together they are wider than the side.
  struct TMarginPair {
    double First = 0, Second = 0;
  };
  static TMarginPair PrintedMargins(double first, double second, double side);
};

// A measure in 0.1 mm as millimetres to the tenth, as the limits are
// given: "3276,7 mm" (cp1252).
std::string BRMillimetres(double tenths);
// A measure read from a file, in millimetres with every digit it has, so
// that a value just beyond a limit does not read as the limit:
// "3276,74 mm", "-0,01 mm" (cp1252).
std::string BRMillimetresAsRead(double tenths);
// The sides a paper of its own may have: "1 mm bis 3276,7 mm" (cp1252).
std::string BRPaperSideLimits();
