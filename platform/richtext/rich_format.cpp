/*
 * Moves formatting between a QTextDocument, which holds it as 96-dpi pixels and Qt properties, and
 * plain structs in twips and points. GetParagraphFormat and ApplyToBlockFormat are the two
 * directions for paragraphs and have to mirror each other; SetParagraphFormat and SetBullet carry
 * a change over the paragraphs of a selection. An embedded object is one character whose format
 * holds its bytes and size, while a handler on the document's layout draws it, so a new document
 * or layout needs RegisterObjectHandler; CloneDocument does that for its copies.
 */
#include "platform/richtext/rich_format.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextObjectInterface>
#include <cmath>

namespace richtext {

// Rounding to the nearest twip lets whole twip values survive the trip through pixels: 100 twips
// are stored as 6.667 pixels and come back as 100, where truncation could give 99.
int PixelsToTwips(double pixels) { return static_cast<int>(std::lround(pixels * kTwipsPerPixel)); }

namespace {

// Proportional heights in percent per rule: 1.5 lines, double; multiple n/20.
int ProportionFor(int rule, int value) {
  // A twentieth of a line is 5 percent, so a multiple of 23 becomes 115; rules 1 and 2 ignore the
  // value.
  switch (rule) {
    case 1: return 150;
    case 2: return 200;
    default: return value * 5;
  }
}

}  // namespace

ParagraphFormat GetParagraphFormat(const QTextBlock& block) {
  const QTextBlockFormat fmt = block.blockFormat();
  ParagraphFormat pf;
  // The horizontal mask still contains AlignAbsolute, so that bit is removed as well; with it set,
  // a right-aligned paragraph would match no case and come back as left.
  switch (fmt.alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute) {
    case Qt::AlignHCenter: pf.alignment = Alignment::Center; break;
    case Qt::AlignRight: pf.alignment = Alignment::Right; break;
    case Qt::AlignJustify: pf.alignment = Alignment::Justify; break;
    default: pf.alignment = Alignment::Left; break;
  }
  pf.bullet = HasBullet(block);
  const int left = PixelsToTwips(fmt.leftMargin());
  const int first = PixelsToTwips(fmt.textIndent());
  // Qt measures the first line from the left margin, this struct the other lines from the first. A
  // margin of 48 pixels (720 twips) with an indent of -24 (-360) gives offset 360 and startIndent
  // 360.
  pf.offset = -first;
  pf.startIndent = left + first;
  pf.rightIndent = PixelsToTwips(fmt.rightMargin());
  pf.spaceBefore = PixelsToTwips(fmt.topMargin());
  pf.spaceAfter = PixelsToTwips(fmt.bottomMargin());
  // The stored rule comes first because the line height alone is ambiguous: rule 5 with value 30
  // is also 150 percent, which the deduction below would report as rule 1.
  if (fmt.hasProperty(kLineSpacingRule)) {
    pf.lineSpacingRule = fmt.intProperty(kLineSpacingRule);
    pf.lineSpacing = fmt.intProperty(kLineSpacingValue);
  } else {
    switch (fmt.lineHeightType()) {
      case QTextBlockFormat::ProportionalHeight: {
        const int pct = static_cast<int>(std::lround(fmt.lineHeight()));
        // Blocks without the stored rule: 115 percent becomes a multiple of 23, the division
        // dropping any remainder, and 100 percent stays at the default, single.
        if (pct == 150) pf.lineSpacingRule = 1;
        else if (pct == 200) pf.lineSpacingRule = 2;
        else if (pct != 100) { pf.lineSpacingRule = 5; pf.lineSpacing = pct / 5; }
        break;
      }
      case QTextBlockFormat::MinimumHeight:
        pf.lineSpacingRule = 3;
        pf.lineSpacing = PixelsToTwips(fmt.lineHeight());
        break;
      case QTextBlockFormat::FixedHeight:
        pf.lineSpacingRule = 4;
        pf.lineSpacing = PixelsToTwips(fmt.lineHeight());
        break;
      default: break;
    }
  }
  // Only the position is carried over; the kind of tab (right, centre, decimal) is lost.
  for (const QTextOption::Tab& t : fmt.tabPositions()) pf.tabs.push_back(PixelsToTwips(t.position));
  return pf;
}

void ApplyToBlockFormat(QTextBlockFormat& fmt, const ParagraphFormat& pf, unsigned mask) {
  if (mask & pfmAlignment) {
    Qt::Alignment a = Qt::AlignLeft;
    if (pf.alignment == Alignment::Center) a = Qt::AlignHCenter;
    else if (pf.alignment == Alignment::Right) a = Qt::AlignRight;
    else if (pf.alignment == Alignment::Justify) a = Qt::AlignJustify;
    fmt.setAlignment(a);
  }
  if (mask & (pfmOffset | pfmStartIndent)) {
    // Keep the member not given from the current format.
    const int left = PixelsToTwips(fmt.leftMargin());
    const int first = PixelsToTwips(fmt.textIndent());
    int start = left + first, offset = -first;
    if (mask & pfmStartIndent) start = pf.startIndent;
    if (mask & pfmOffset) offset = pf.offset;
    // The left margin is where the wrapped lines start, so it moves with either member. From start
    // 360 and offset 360, setting only startIndent to 0 gives a margin of 360 twips (24 pixels)
    // and an indent of -24 pixels.
    fmt.setLeftMargin(TwipsToPixels(start + offset));
    fmt.setTextIndent(TwipsToPixels(-offset));
  }
  if (mask & pfmRightIndent) fmt.setRightMargin(TwipsToPixels(pf.rightIndent));
  if (mask & pfmSpaceBefore) fmt.setTopMargin(TwipsToPixels(pf.spaceBefore));
  if (mask & pfmSpaceAfter) fmt.setBottomMargin(TwipsToPixels(pf.spaceAfter));
  if (mask & pfmLineSpacing) {
    const int rule = pf.lineSpacingRule;
    const int value = pf.lineSpacing;
    switch (rule) {
      case 1:
      case 2:
        fmt.setLineHeight(ProportionFor(rule, value), QTextBlockFormat::ProportionalHeight);
        break;
      case 3:
        fmt.setLineHeight(TwipsToPixels(value), QTextBlockFormat::MinimumHeight);
        break;
      case 4:
        // An exact height may come with a minus sign; -240 counts as 240 twips, 16 pixels.
        fmt.setLineHeight(TwipsToPixels(std::abs(value)), QTextBlockFormat::FixedHeight);
        break;
      case 5:
        if (value > 0) fmt.setLineHeight(ProportionFor(rule, value), QTextBlockFormat::ProportionalHeight);
        else fmt.setLineHeight(0, QTextBlockFormat::SingleHeight);
        break;
      default:
        fmt.setLineHeight(0, QTextBlockFormat::SingleHeight);
        break;
    }
    if (rule >= 0 && rule <= 5) {
      // Remembers the rule for GetParagraphFormat. Rules 1 and 2 store 30 and 40, one and a half
      // and two lines in twentieths, whatever value came in.
      fmt.setProperty(kLineSpacingRule, rule);
      fmt.setProperty(kLineSpacingValue, rule == 0 ? 0 : rule == 1 ? 30 : rule == 2 ? 40 : value);
    }
  }
  if (mask & pfmTabStops) {
    QList<QTextOption::Tab> tabs;
    int n = 0;
    for (int t : pf.tabs) {
      // Stops after the first kMaxTabStops positions, in the order given.
      if (n++ >= kMaxTabStops) break;
      tabs.append(QTextOption::Tab(TwipsToPixels(t), QTextOption::LeftTab));
    }
    fmt.setTabPositions(tabs);
  }
}

void SetParagraphFormat(QTextCursor& cursor, const ParagraphFormat& pf, unsigned mask) {
  // A null cursor (a control replacing its text) has no document to ask.
  if (cursor.isNull()) return;
  QTextDocument* doc = cursor.document();
  if (!doc) return;
  QTextCursor c(cursor);
  c.beginEditBlock();
  QTextBlock b = doc->findBlock(std::min(cursor.selectionStart(), cursor.selectionEnd()));
  // A selection that ends at the very start of a paragraph has its end in that paragraph, so it is
  // changed too. Without a selection both blocks are the same and the loop runs once.
  const QTextBlock last = doc->findBlock(std::max(cursor.selectionStart(), cursor.selectionEnd()));
  while (b.isValid()) {
    // setBlockFormat replaces the whole format, so each block's own format is read, changed and
    // written back; that keeps the unmasked members and the link to its list.
    QTextBlockFormat fmt = b.blockFormat();
    ApplyToBlockFormat(fmt, pf, mask);
    QTextCursor bc(b);
    bc.setBlockFormat(fmt);
    if (b == last) break;
    b = b.next();
  }
  c.endEditBlock();
  if (mask & pfmNumbering) SetBullet(cursor, pf.bullet);
}

// Membership in a list of whatever style counts, numbered ones included.
bool HasBullet(const QTextBlock& block) { return block.textList() != nullptr; }

void SetBullet(QTextCursor& cursor, bool on) {
  if (cursor.isNull()) return;
  QTextDocument* doc = cursor.document();
  if (!doc) return;
  QTextCursor c(cursor);
  c.beginEditBlock();
  QTextBlock b = doc->findBlock(std::min(cursor.selectionStart(), cursor.selectionEnd()));
  const QTextBlock last = doc->findBlock(std::max(cursor.selectionStart(), cursor.selectionEnd()));
  while (b.isValid()) {
    QTextList* list = b.textList();
    if (on && !list) {
      // Working from top to bottom, the first paragraph creates a list and the next ones find it
      // in their predecessor and join, so a selection of plain paragraphs ends up in one list.
      QTextList* prev = b.previous().isValid() ? b.previous().textList() : nullptr;
      if (prev) {
        prev->add(b);
      } else {
        QTextListFormat lf;
        lf.setStyle(QTextListFormat::ListDisc);
        lf.setIndent(0);
        QTextCursor bc(b);
        bc.createList(lf);
      }
    } else if (!on && list) {
      list->remove(b);
      // Read after the removal, because leaving a list may add the list's indent to the block; the
      // indent of 0 takes that back.
      QTextBlockFormat fmt = b.blockFormat();
      fmt.setObjectIndex(-1);
      fmt.setIndent(0);
      QTextCursor bc(b);
      bc.setBlockFormat(fmt);
    }
    if (b == last) break;
    b = b.next();
  }
  c.endEditBlock();
}

CharFormat GetCharFormat(const QTextCharFormat& fmt, const QTextDocument& doc) {
  CharFormat cf;
  const QStringList fams = fmt.fontFamilies().toStringList();
  cf.name = fams.isEmpty() ? doc.defaultFont().family() : fams.first();
  cf.size = fmt.hasProperty(QTextFormat::FontPointSize) ? fmt.fontPointSize() : doc.defaultFont().pointSizeF();
  // A default font sized in pixels reports a point size of -1; 12 points stand in for it.
  if (cf.size <= 0) cf.size = 12;
  cf.bold = fmt.fontWeight() >= QFont::DemiBold;
  cf.italic = fmt.fontItalic();
  cf.underline = fmt.fontUnderline();
  cf.strikeOut = fmt.fontStrikeOut();
  // Without a brush the colour stays invalid, which keeps automatic text apart from text that was
  // explicitly made black.
  if (fmt.hasProperty(QTextFormat::ForegroundBrush) && fmt.foreground().style() != Qt::NoBrush)
    cf.color = fmt.foreground().color();
  if (fmt.hasProperty(QTextFormat::BackgroundBrush) && fmt.background().style() != Qt::NoBrush)
    cf.background = fmt.background().color();
  return cf;
}

namespace {

// Draws an object character as a framed box of its goal size.
class ObjectHandler : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)
public:
  using QObject::QObject;
  // Missing or zero sizes count as 1 pixel. An object 96 pixels wide measures 600 units on a
  // 600-dpi device; the vertical resolution scales both sides.
  QSizeF intrinsicSize(QTextDocument* doc, int, const QTextFormat& fmt) override {
    // Goal sizes are 96-dpi pixels: scale to the layout's device like images.
    double scale = 1.0;
    if (doc && doc->documentLayout() && doc->documentLayout()->paintDevice())
      scale = doc->documentLayout()->paintDevice()->logicalDpiY() / 96.0;
    return QSizeF(std::max(1.0, fmt.doubleProperty(kObjectWidth)) * scale,
                  std::max(1.0, fmt.doubleProperty(kObjectHeight)) * scale);
  }
  void drawObject(QPainter* p, const QRectF& rect, QTextDocument*, int, const QTextFormat&) override {
    p->save();
    // Width 0 is a cosmetic pen, one device pixel wide at every scale.
    p->setPen(QPen(Qt::darkGray, 0));
    p->setBrush(Qt::NoBrush);
    p->drawRect(rect.adjusted(0, 0, -1, -1));
    p->restore();
  }
};

}  // namespace

// The handler hangs on the layout, so replacing the document's layout means registering again. A
// repeated call finds the handler and returns, which lets the reader call this before each object.
void RegisterObjectHandler(QTextDocument& doc) {
  QAbstractTextDocumentLayout* layout = doc.documentLayout();
  if (layout->handlerForObject(kObjectType)) return;
  auto* handler = new ObjectHandler(layout);  // owned by the layout
  layout->registerHandler(kObjectType, handler);
}

QTextCharFormat ObjectFormat(const QByteArray& rtfGroup, double widthPx, double heightPx) {
  QTextCharFormat fmt;
  fmt.setObjectType(kObjectType);
  fmt.setProperty(kObjectData, rtfGroup);
  fmt.setProperty(kObjectWidth, widthPx);
  fmt.setProperty(kObjectHeight, heightPx);
  return fmt;
}

bool IsObjectFormat(const QTextFormat& fmt) {
  return fmt.isCharFormat() && fmt.objectType() == kObjectType;
}

// The caller owns the copy. Handlers belong to a layout and are not copied along, so both paths
// register one.
std::unique_ptr<QTextDocument> CloneDocument(const QTextDocument& doc) {
  if (doc.isEmpty()) {
    // QTextDocument::clone copies an empty document's block format with its
    // list index into a document without that list; copy it without.
    auto copy = std::make_unique<QTextDocument>();
    copy->setDefaultFont(doc.defaultFont());
    copy->setDefaultTextOption(doc.defaultTextOption());
    copy->setDocumentMargin(doc.documentMargin());
    copy->setIndentWidth(doc.indentWidth());
    copy->setPageSize(doc.pageSize());
    QTextCursor c(copy.get());
    QTextBlockFormat bf = doc.begin().blockFormat();
    bf.setObjectIndex(-1);
    c.setBlockFormat(bf);
    // Keeps the font and colours that text typed into the empty copy starts with.
    c.setBlockCharFormat(doc.begin().charFormat());
    RegisterObjectHandler(*copy);
    return copy;
  }
  std::unique_ptr<QTextDocument> copy(doc.clone());
  // clone() keeps the resources it knows of but not the images added as
  // resources of the source: copy them by name.
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat cf = it.fragment().charFormat();
      if (cf.isImageFormat()) {
        const QString name = cf.toImageFormat().name();
        const QVariant v = doc.resource(QTextDocument::ImageResource, QUrl(name));
        if (v.isValid()) copy->addResource(QTextDocument::ImageResource, QUrl(name), v);
      }
    }
  }
  RegisterObjectHandler(*copy);
  return copy;
}

// "a" followed by "b", a line break and "c" gives "a\r\nb\rc". A paragraph break takes two
// characters here but one in cursor positions, so offsets into this string are not document
// positions.
QString PlainText(const QTextDocument& doc) {
  QString out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    if (b != doc.begin()) out += QStringLiteral("\r\n");
    QString t = b.text();
    t.replace(QChar(0x2028), QChar('\r'));
    out += t;
  }
  return out;
}

}  // namespace richtext

#include "rich_format.moc"
