#pragma once
// The format-range engine: lays rich text into a rectangle given in twips at
// a target device's resolution and answers the first character that did not
// fit, optionally rendering the fitted lines with a painter. Used to print
// page after page (the rich-edit control, the report engine's rich text) and
// to measure heights. One FormatRange object belongs to one thread; it works
// on any thread, also without widgets.
//
// Positions: a paragraph break is one character. When everything up to the
// end fitted, the answer is the document's characterCount() (text length
// + 1). When not even one line fits, the answer is the start position,
// unless forceLine asks to take that line anyway (clipped).

#include <QRect>
#include <memory>

class QPainter;
class QTextDocument;

namespace richtext {

struct FormatRequest {
  int from = 0;          // first character
  int to = -1;           // end (exclusive), -1: the end of the text
  QRect rectTwips;       // where the text goes, on the page, in twips
  QRect pageTwips;       // the page (for reference; the rectangle is what counts)
  double dpiX = 96;      // target device resolution the layout is made for
  double dpiY = 96;
  QPainter* painter = nullptr;  // null: measure only
  bool forceLine = false;       // take the first line even when it is too tall
};

class FormatRange {
public:
  FormatRange();
  ~FormatRange();
  FormatRange(const FormatRange&) = delete;
  FormatRange& operator=(const FormatRange&) = delete;

  // Lays out (or reuses the cached layout of) the document at the target
  // resolution and the rectangle's width; renders when a painter is given,
  // clipped to the rectangle, at the painter's own resolution.
  int Format(const QTextDocument& doc, const FormatRequest& request);
  // A request without range: drops the cached layout.
  void Release();

  // Height in twips of the lines [from, answer) of the last Format call.
  int LastHeightTwips() const { return lastHeightTwips_; }

private:
  struct Cache;
  std::unique_ptr<Cache> cache_;
  int lastHeightTwips_ = 0;
};

}  // namespace richtext
