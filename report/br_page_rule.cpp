/*
 * Checks paper sides, margins and band heights against the page rule, corrects margins for a run
 * and words measures for messages. The checks are pure functions of their arguments.
 */
#include "report/br_page_rule.h"

#include <algorithm>
#include <cmath>

#include "platform/format.h"
#include "platform/printing/page_image.h"

// The longest paper must also fit a page image, or its preview fails.
static_assert(TBRPageRule::kMaxPaperSide / 254.0 * printing::TPageImage::kDpi <= printing::TPageImage::kMaxPixels);

// Both limits belong to the range; a NaN fails both comparisons and does not fit.
bool TBRPageRule::PaperSideFits(double side) { return side >= kMinPaperSide && side <= kMaxPaperSide; }

bool TBRPageRule::MarginFits(double margin, double side) { return margin >= 0 && margin <= side; }

// The sum must stay below the side: on 2100, margins of 1000 and 1099 fit, 1050 and 1050 do not.
bool TBRPageRule::MarginPairFits(double first, double second, double side) {
  return MarginFits(first, side) && MarginFits(second, side) && first + second < side;
}

bool TBRPageRule::BandHeightFits(double height, double length) { return height >= 0 && height <= length; }

TBRPageRule::TMarginPair TBRPageRule::PrintedMargins(double first, double second, double side) {
  // Below 0 a margin would move the print off the paper.
  TMarginPair pair{std::max(first, 0.0), std::max(second, 0.0)};
  // On a side of 2100, margins of 2000 and 200 leave -100, so both become 0.
  if (side - pair.First - pair.Second < 0) pair = {};
  return pair;
}

std::string BRMillimetres(double tenths) { return FloatToStr(std::nearbyint(tenths) / 10) + " mm"; }

std::string BRMillimetresAsRead(double tenths) { return FloatToStr(tenths / 10) + " mm"; }

std::string BRPaperSideLimits() {
  return BRMillimetres(TBRPageRule::kMinPaperSide) + " bis " + BRMillimetres(TBRPageRule::kMaxPaperSide);
}
