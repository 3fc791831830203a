#include "report/br_font_metrics.h"

#include <QImage>
#include <QPainter>
#include <map>
#include <memory>
#include <string>

#include "platform/printing/canvas.h"
#include "platform/text.h"

namespace {
std::string KeyOf(const TFont& f, int dpi) {
  std::string key = f.Name();
  key += '|' + std::to_string(f.Height()) + '|' + std::to_string(f.Style().Bits()) + '|' +
         std::to_string(static_cast<int>(f.Pitch())) + '|' + std::to_string(f.Charset()) + '|' + std::to_string(dpi);
  return key;
}
}  // namespace

const TBRFontMetrics& BRFontMetrics(const TFont& font, int dpi) {
  thread_local std::map<std::string, std::unique_ptr<TBRFontMetrics>> cache;
  thread_local std::map<int, std::unique_ptr<QImage>> devices;
  const std::string key = KeyOf(font, dpi);
  if (auto it = cache.find(key); it != cache.end()) return *it->second;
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
  return *cache.emplace(key, std::move(entry)).first->second;
}

int BRTextWidth(const TBRFontMetrics& m, std::string_view text) {
  return m.Metrics.horizontalAdvance(text::ToQString(text));
}
