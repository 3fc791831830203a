#include "report/br_font_metrics.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "platform/printing/canvas.h"
#include "platform/text.h"

namespace {
// What tells two fonts apart for measuring; compared without building text.
struct FontKey {
  std::string Name;
  int Height = 0;
  std::uint64_t Style = 0;
  int Pitch = 0;
  int Charset = 0;
  int Dpi = 0;
  bool Matches(const TFont& f, int dpi) const {
    return Dpi == dpi && Height == f.Height() && Style == f.Style().Bits() && Pitch == static_cast<int>(f.Pitch()) &&
           Charset == f.Charset() && Name == f.Name();
  }
  auto Tie() const { return std::tie(Name, Height, Style, Pitch, Charset, Dpi); }
  bool operator<(const FontKey& o) const { return Tie() < o.Tie(); }
};
FontKey KeyOf(const TFont& f, int dpi) {
  return FontKey{f.Name(), f.Height(), static_cast<std::uint64_t>(f.Style().Bits()), static_cast<int>(f.Pitch()),
                 f.Charset(), dpi};
}
}  // namespace

namespace {

// Shaping a text costs tens of bytes a character: a text of megabytes is
// measured piece by piece, each piece ending behind a space where one is
// near, and the exact widths are added before rounding as for one piece.
constexpr std::size_t kMaxShapedAtOnce = std::size_t{1} << 16;

int HugeTextWidth(const TBRFontMetrics& m, std::string_view text) {
  const QFontMetricsF exact(m.Metrics);
  qreal width = 0;
  while (!text.empty()) {
    std::size_t n = std::min(text.size(), kMaxShapedAtOnce);
    if (n < text.size()) {
      const std::size_t space = text.rfind(' ', n - 1);
      if (space != std::string_view::npos && space >= n / 2) n = space + 1;
    }
    width += exact.horizontalAdvance(text::Cp1252ToQString(text.substr(0, n)));
    text.remove_prefix(n);
  }
  return qRound(width);
}

}  // namespace

const TBRFontMetrics& BRFontMetrics(const TFont& font, int dpi) {
  // A run asks for the same font many times in a row: answered before the
  // caches, whose thread-local set-up is checked on every use.
  thread_local const FontKey* lastKey = nullptr;
  thread_local const TBRFontMetrics* last = nullptr;
  if (last && lastKey->Matches(font, dpi)) return *last;
  thread_local std::map<FontKey, std::unique_ptr<TBRFontMetrics>> cache;
  thread_local std::map<int, std::unique_ptr<QImage>> devices;
  FontKey key = KeyOf(font, dpi);
  if (auto it = cache.find(key); it != cache.end()) {
    lastKey = &it->first;
    last = it->second.get();
    return *last;
  }
  auto& device = devices[dpi];
  if (!device) {
    device = std::make_unique<QImage>(1, 1, QImage::Format_ARGB32);
    const int dpm = static_cast<int>(dpi / 0.0254 + 0.5);
    device->setDotsPerMeterX(dpm);
    device->setDotsPerMeterY(dpm);
  }
  QFont qfont;
  {
    QPainter painter(device.get());
    printing::TCanvas canvas(painter, dpi, dpi);
    canvas.Font().Assign(&font);
    qfont = canvas.QtFont();
  }
  QFontMetrics metrics(qfont, device.get());
  auto entry = std::make_unique<TBRFontMetrics>(TBRFontMetrics{qfont, metrics, metrics.ascent(), metrics.height()});
  const auto it = cache.emplace(std::move(key), std::move(entry)).first;
  lastKey = &it->first;
  last = it->second.get();
  return *last;
}

int BRTextWidth(const TBRFontMetrics& m, std::string_view text) {
  constexpr std::size_t kMaxCached = 4096;
  constexpr std::size_t kMaxLength = 64;
  if (text.size() > kMaxShapedAtOnce) return HugeTextWidth(m, text);
  if (text.size() > kMaxLength) return m.Metrics.horizontalAdvance(text::Cp1252ToQString(text));
  if (auto it = m.Widths.find(text); it != m.Widths.end()) return it->second;
  if (m.Widths.size() >= kMaxCached) m.Widths.clear();
  const int width = m.Metrics.horizontalAdvance(text::Cp1252ToQString(text));
  m.Widths.emplace(text, width);
  return width;
}
