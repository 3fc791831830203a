#pragma once
// Font metrics of the run, cached per font and resolution: a report prints
// the same few fonts hundreds of thousands of times, and building a font and
// its metrics for every measure or line dominated a run.

#include <QFont>
#include <QFontMetrics>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/component/graphics.h"

// Lets the width cache be searched with a string_view, without a copy.
struct TBRTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct TBRFontMetrics {
  QFont Font;           // pixel size for the resolution
  QFontMetrics Metrics;
  int Ascent;
  int Height;
  // Widths of the texts measured so far: records repeat many values, and
  // shaping a text is the dearest part of measuring it. Bounded.
  mutable std::unordered_map<std::string, int, TBRTextHash, std::equal_to<>> Widths{};
};

// The metrics of font at dpi (one cache per thread).
const TBRFontMetrics& BRFontMetrics(const TFont& font, int dpi);
int BRTextWidth(const TBRFontMetrics& m, std::string_view text);
