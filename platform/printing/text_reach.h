#pragma once
// Where a string's ink can lie, cheaply. What covers a rule on paper is a
// string's ink; laying a string out to find it costs about as much as
// drawing it, and most strings lie nowhere near a rule. So the ink of every
// character of the engines' code page is measured once per font (for the
// whole program), and a string of n such characters drawn at a baseline
// cannot leave the box of n of the widest of them: only a string whose box
// meets a rule is laid out for its ink.

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QPaintDevice;

namespace printing {

class TTextReach {
public:
  // The box the ink of text, drawn in font with its baseline starting at
  // baseline, cannot leave (device: the device the font is drawn on, for a
  // size in points). A string of other characters is laid out.
  QRectF Reach(const QFont& font, const QPaintDevice* device, const QPointF& baseline, const QString& text);
  // The same for a font told apart by key (the bytes it is stored as),
  // made by font() only when the key is new here; length characters, all
  // of the code page.
  template <class MakeFont>
  QRectF Reach(std::string_view key, const MakeFont& font, const QPointF& baseline, qsizetype length) {
    for (const auto& [k, m] : byKey_)
      if (k == key) return m->Around(baseline, length);
    if (byKey_.size() >= kKept) byKey_.erase(byKey_.begin());
    byKey_.emplace_back(std::string(key), Shared(font(), nullptr));
    return byKey_.back().second->Around(baseline, length);
  }

  // The bounds of the ink itself, by a layout of text.
  static QRectF Ink(const QFont& font, const QPaintDevice* device, const QPointF& baseline, const QString& text);
  // Whether every character of text is one of the code page's.
  static bool OfTheCodePage(const QString& text);

private:
  static constexpr std::size_t kKept = 8;
  struct Metrics {
    // How far any one character's ink reaches from its origin, and the
    // widest advance, with a margin for what a rasteriser's hinting adds.
    double Top = 0, Bottom = 0, Left = 0, RightOver = 0, Advance = 0;
    QRectF Around(const QPointF& baseline, qsizetype length) const;
  };
  // The program's measure of a font, made once.
  static std::shared_ptr<const Metrics> Shared(const QFont& font, const QPaintDevice* device);

  std::vector<std::pair<QFont, std::shared_ptr<const Metrics>>> byFont_;
  std::vector<std::pair<std::string, std::shared_ptr<const Metrics>>> byKey_;
};

}  // namespace printing
