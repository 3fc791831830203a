#include "platform/richtext/format_range.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "platform/richtext/rich_format.h"

namespace richtext {

namespace {

struct Line {
  int pos;       // document position of the line's first character
  double top;    // in target pixels
  double bottom;
};

}  // namespace

struct FormatRange::Cache {
  const QTextDocument* source = nullptr;
  int revision = -1;
  int characterCount = -1;
  double width = -1, dpiX = 0, dpiY = 0;
  std::shared_ptr<std::atomic<bool>> dirty = std::make_shared<std::atomic<bool>>(false);
  QMetaObject::Connection changed, destroyed;
  QImage device;
  std::unique_ptr<QTextDocument> doc;
  std::vector<Line> lines;

  ~Cache() {
    QObject::disconnect(changed);
    QObject::disconnect(destroyed);
  }

  bool Matches(const QTextDocument& d, double w, double dx, double dy) const {
    return source == &d && !dirty->load() && revision == d.revision() && characterCount == d.characterCount() &&
           width == w && dpiX == dx && dpiY == dy;
  }

  void Build(const QTextDocument& d, double w, double dx, double dy) {
    source = &d;
    revision = d.revision();
    characterCount = d.characterCount();
    width = w;
    dpiX = dx;
    dpiY = dy;
    dirty = std::make_shared<std::atomic<bool>>(false);
    QObject::disconnect(changed);
    QObject::disconnect(destroyed);
    auto flag = dirty;
    changed = QObject::connect(&d, &QTextDocument::contentsChanged, [flag] { flag->store(true); });
    destroyed = QObject::connect(&d, &QObject::destroyed, [flag] { flag->store(true); });

    doc = CloneDocument(d);
    // A device of the target resolution for the layout.
    device = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    device.setDotsPerMeterX(static_cast<int>(std::lround(dx / 0.0254)));
    device.setDotsPerMeterY(static_cast<int>(std::lround(dy / 0.0254)));
    // Qt scales space before/after, line heights, tabs and list indents to
    // the layout device, but not left/right margins or the first-line
    // indent: those are 96-dpi pixels and are scaled here.
    // Qt also collapses one paragraph's space after with the next one's
    // space before (the larger wins); rich text adds them: the space after
    // moves into the next paragraph's space before.
    const double f = dx / 96.0;
    double carried = 0;
    // One edit block: the layout hears of all changes at once.
    QTextCursor edit(doc.get());
    edit.beginEditBlock();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
      QTextBlockFormat bf = b.blockFormat();
      const double after = bf.bottomMargin();
      const bool scale = f != 1.0 && (bf.leftMargin() != 0 || bf.rightMargin() != 0 || bf.textIndent() != 0);
      if (!scale && carried == 0 && after == 0) continue;
      if (scale) {
        bf.setLeftMargin(bf.leftMargin() * f);
        bf.setRightMargin(bf.rightMargin() * f);
        bf.setTextIndent(bf.textIndent() * f);
      }
      bf.setTopMargin(bf.topMargin() + carried);
      bf.setBottomMargin(b.next().isValid() ? 0 : after);
      carried = after;
      QTextCursor bc(b);
      bc.setBlockFormat(bf);
    }
    edit.endEditBlock();
    doc->setDocumentMargin(0);
    doc->documentLayout()->setPaintDevice(&device);
    doc->setTextWidth(w);
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    (void)layout->documentSize();  // lays out the whole text

    lines.clear();
    lines.reserve(static_cast<size_t>(doc->blockCount()) * 2);
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
      QTextLayout* tl = b.layout();
      if (!tl) continue;
      const QPointF origin = tl->position();
      for (int i = 0; i < tl->lineCount(); ++i) {
        const QTextLine line = tl->lineAt(i);
        // Lines cover the text without gaps: a line reaches from the end of
        // the one before (so it carries its paragraph's space before and the
        // previous paragraph's space after) to its own bottom.
        const double top = lines.empty() ? 0.0 : lines.back().bottom;
        double bottom = origin.y() + line.y() + line.height();
        if (i + 1 < tl->lineCount()) bottom = std::max(bottom, origin.y() + tl->lineAt(i + 1).y());
        lines.push_back(Line{b.position() + line.textStart(), top, std::max(top, bottom)});
      }
    }
  }
};

FormatRange::FormatRange() = default;
FormatRange::~FormatRange() = default;

void FormatRange::Release() { cache_.reset(); }

int FormatRange::Format(const QTextDocument& source, const FormatRequest& rq) {
  lastHeightTwips_ = 0;
  const int count = source.characterCount();
  const int length = count - 1;
  const int from = std::clamp(rq.from, 0, length);
  const int to = rq.to < 0 ? count : std::min(rq.to, count);
  const double dx = rq.dpiX > 0 ? rq.dpiX : 96, dy = rq.dpiY > 0 ? rq.dpiY : 96;
  const double width = std::max(1.0, rq.rectTwips.width() * dx / 1440.0);
  const double height = rq.rectTwips.height() * dy / 1440.0;
  if (!cache_ || !cache_->Matches(source, width, dx, dy)) {
    cache_ = std::make_unique<Cache>();
    cache_->Build(source, width, dx, dy);
  }
  const std::vector<Line>& lines = cache_->lines;
  if (lines.empty() || from >= length) return from >= length ? count : from;

  // The line that holds `from`.
  auto it = std::upper_bound(lines.begin(), lines.end(), from, [](int p, const Line& l) { return p < l.pos; });
  size_t first = it == lines.begin() ? 0 : static_cast<size_t>(it - lines.begin()) - 1;
  const double y0 = lines[first].top;
  size_t end = first;
  while (end < lines.size() && lines[end].pos < to && lines[end].bottom - y0 <= height + 1e-6) ++end;
  if (end == first) {
    if (!rq.forceLine || lines[first].pos >= to) return from;
    end = first + 1;
  }
  // A forced line taller than the rectangle is clipped to it.
  const double yClip = std::min(lines[end - 1].bottom - y0, std::max(height, 0.0));
  lastHeightTwips_ = static_cast<int>(std::lround(yClip * 1440.0 / dy));

  if (rq.painter) {
    QPainter* p = rq.painter;
    const double pdx = p->device() ? p->device()->logicalDpiX() : dx;
    const double pdy = p->device() ? p->device()->logicalDpiY() : dy;
    p->save();
    p->translate(rq.rectTwips.left() * pdx / 1440.0, rq.rectTwips.top() * pdy / 1440.0);
    p->scale(pdx / dx, pdy / dy);
    const QRectF clip(0, 0, width, yClip);
    p->setClipRect(clip, Qt::IntersectClip);
    p->translate(0, -y0);
    QAbstractTextDocumentLayout::PaintContext ctx;
    // Inset: the layout draws every block touching the clip, and a neighbour
    // drawn clipped still lands in the page's text (search, PDF extraction).
    ctx.clip = QRectF(0, y0 + 0.5, width, std::max(0.0, yClip - 1.0));
    ctx.palette.setColor(QPalette::Text, Qt::black);
    cache_->doc->documentLayout()->draw(p, ctx);
    p->restore();
  }
  if (end >= lines.size()) return count;
  const int next = lines[end].pos;
  if (rq.to >= 0 && next >= to) return to;
  return next;
}

}  // namespace richtext
