/*
 * Bounds a string's ink by arithmetic instead of layout. Reach sends text outside the code page to
 * Ink, which lays it out; for the rest it takes the font's measure from a short list in the
 * object, or from Shared, whose mutex-guarded map serves the whole program, and Around scales that
 * measure by the string's length.
 */
#include "platform/printing/text_reach.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/text.h"

namespace printing {
namespace {

// Every character the engines' code page has, controls aside.
const QString& CodePage() {
  static const QString all = [] {
    std::string bytes;
    for (int b = 0x20; b < 0x100; ++b) bytes += static_cast<char>(b);
    return text::Cp1252ToQString(bytes);
  }();
  return all;
}

QFontMetricsF MetricsOf(const QFont& font, const QPaintDevice* device) {
  // QFontMetricsF takes the device by a non-const pointer; it only reads it.
  return device ? QFontMetricsF(font, const_cast<QPaintDevice*>(device)) : QFontMetricsF(font);
}

// A hinted rasteriser may move an outline's edge by part of a pixel at the
// font's size: a twentieth of the line height is more than that.
double Margin(const QFontMetricsF& fm) { return fm.height() / 20; }

}  // namespace

QRectF TTextReach::Metrics::Around(const QPointF& baseline, qsizetype length) const {
  // With Left -1, RightOver 2 and Advance 10, three characters from x 100 span 99 to 132. Length 0
  // still gives a box.
  return QRectF(QPointF(baseline.x() + Left, baseline.y() + Top),
                QPointF(baseline.x() + static_cast<double>(length) * Advance + RightOver, baseline.y() + Bottom));
}

std::shared_ptr<const TTextReach::Metrics> TTextReach::Shared(const QFont& font, const QPaintDevice* device) {
  static std::mutex mutex;
  static std::map<std::pair<QString, int>, std::shared_ptr<const Metrics>> measured;
  // Resolution joins the key only for a font sized in points, whose pixels depend on it;
  // pixelSize() is then -1.
  const std::pair<QString, int> key{font.key(), device && font.pixelSize() <= 0 ? device->logicalDpiY() : 0};
  {
    std::lock_guard lock(mutex);
    if (const auto it = measured.find(key); it != measured.end()) return it->second;
  }
  // Measured outside the lock, so two threads may measure one font at once; emplace below keeps
  // the first result and both return it.
  const QFontMetricsF fm = MetricsOf(font, device);
  auto m = std::make_shared<Metrics>();
  for (const QChar ch : CodePage()) {
    const QRectF ink = fm.boundingRect(ch);
    const double advance = fm.horizontalAdvance(ch);
    // The fields start at 0, so the extents never shrink inside the origin or the advance.
    m->Top = std::min(m->Top, ink.top());
    m->Bottom = std::max(m->Bottom, ink.bottom());
    m->Left = std::min(m->Left, ink.left());
    m->RightOver = std::max(m->RightOver, ink.right() - advance);
    m->Advance = std::max(m->Advance, advance);
  }
  // Spacing the font adds to every character, or to every space.
  if (font.letterSpacingType() == QFont::PercentageSpacing)
    m->Advance *= std::max(100.0, font.letterSpacing()) / 100;
  else
    m->Advance += std::max(0.0, font.letterSpacing());
  // Counted for every character though only spaces get it: the box may be too wide, not too
  // narrow.
  m->Advance += std::max(0.0, font.wordSpacing());
  const double margin = Margin(fm);
  m->Top -= margin;
  m->Bottom += margin;
  m->Left -= margin;
  m->RightOver += margin;
  std::lock_guard lock(mutex);
  return measured.emplace(key, std::move(m)).first->second;
}

QRectF TTextReach::Reach(const QFont& font, const QPaintDevice* device, const QPointF& baseline, const QString& text) {
  if (!OfTheCodePage(text)) return Ink(font, device, baseline, text);
  for (const auto& [f, m] : byFont_)
    if (f == font) return m->Around(baseline, text.size());
  // The entry added first goes, however recently used; Shared's map still holds its measure.
  if (byFont_.size() >= kKept) byFont_.erase(byFont_.begin());
  byFont_.emplace_back(font, Shared(font, device));
  return byFont_.back().second->Around(baseline, text.size());
}

QRectF TTextReach::Ink(const QFont& font, const QPaintDevice* device, const QPointF& baseline, const QString& text) {
  const QFontMetricsF fm = MetricsOf(font, device);
  const double margin = Margin(fm);
  return fm.boundingRect(text).translated(baseline).adjusted(-margin, -margin, margin, margin);
}

bool TTextReach::OfTheCodePage(const QString& text) {
  // CodePage() starts at byte 0x20, so byte 0x80 sits at index 0x60; these are the 32 characters
  // of 0x80 to 0x9F.
  static const QString high = CodePage().mid(0x80 - 0x20, 0x20);
  for (const QChar ch : text) {
    const char16_t u = ch.unicode();
    if (u >= 0x20 && u < 0x7F) continue;
    if (u >= 0xA0 && u <= 0xFF) continue;
    if (!high.contains(ch)) return false;
  }
  return true;
}

}  // namespace printing
