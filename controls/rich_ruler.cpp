/*
 * Converts between marker pixels, ruler units and twips to show and change a paragraph's indents.
 * A marker follows the mouse within its own limits and, when released after a real move, calls
 * OnEndDrag, which the ruler binds to MarkerDropped; that snaps the marker and sends a paragraph
 * format to the editor. PositionMarkers goes the other way, from the editor's indents to marker
 * places. A drop reads the MinValue of the left and first-line markers as their zero point, so
 * LayoutMarkers or a resize must have set the limits first.
 */
#include "controls/rich_ruler.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <cmath>

#include "controls/db_rich_edit.h"
#include "platform/printing/printer_list.h"

namespace {

// The marker bitmaps: a grey triangle on a uniform background whose colour
// (the bottom-left pixel) is the transparent one.
QImage MarkerBitmap(bool down) {
  QImage img(9, 8, QImage::Format_RGB32);
  const QRgb background = qRgb(0, 128, 128);
  img.fill(background);
  QPainter p(&img);
  p.setPen(Qt::black);
  p.setBrush(QColor(192, 192, 192));
  QPolygon tri;
  // Both triangles leave the bottom row empty, so the corner pixel used as the colour key lies
  // outside the shape.
  if (down) tri << QPoint(0, 0) << QPoint(8, 0) << QPoint(4, 6);
  else tri << QPoint(4, 0) << QPoint(8, 6) << QPoint(0, 6);
  p.drawPolygon(tri);
  p.end();
  // Keep the bottom-left pixel the background colour.
  img.setPixel(0, img.height() - 1, background);
  return img;
}

}  // namespace

TdcTrackIcon::TdcTrackIcon(QWidget* parent) : QWidget(parent) {}

// Only "dcRulerDown" gives the downward triangle; another non-empty name gives the upward one. An
// empty name keeps the old bitmap and size.
void TdcTrackIcon::SetBitmapName(const std::string& name) {
  if (name == bitmapName_) return;
  bitmapName_ = name;
  if (!name.empty()) {
    bitmap_ = MarkerBitmap(name == "dcRulerDown");
    resize(bitmap_.size());
  }
  update();
}

void TdcTrackIcon::paintEvent(QPaintEvent*) {
  if (bitmap_.isNull()) return;
  // The bottom-left pixel's colour is transparent.
  QImage img = bitmap_.convertToFormat(QImage::Format_ARGB32);
  // The key is read from the untouched bitmap_, while the cleared pixels go to the ARGB copy,
  // because the RGB32 original has no usable alpha.
  const QRgb key = bitmap_.pixel(0, bitmap_.height() - 1);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (bitmap_.pixel(x, y) == key) img.setPixel(x, y, qRgba(0, 0, 0, 0));
  QPainter p(this);
  p.drawImage(0, 0, img);
}

void TdcTrackIcon::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  leftPress_ = true;
  dragging_ = true;
  moved_ = false;
  pressX_ = static_cast<int>(e->position().x());
  // The grab keeps move and release events coming here when the cursor leaves the tiny marker.
  grabMouse();
}

void TdcTrackIcon::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) return;
  const int dx = static_cast<int>(e->position().x()) - pressX_;
  if (dx == 0 && !moved_) return;  // the first move counts once the cursor left the press point
  // Event positions are relative to the marker, which moves along with the cursor, so dx is the
  // step still to go from the present x() and not the distance from the start of the drag.
  int left = x() + dx;
  if (minValue_ != 0 && left < minValue_) left = minValue_;
  if (maxValue_ != 0 && left > maxValue_) left = maxValue_;
  if (left != x()) {
    move(left, y());
    moved_ = true;
  }
}

void TdcTrackIcon::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !dragging_) return;
  // The drag is ended and the mouse released before the callback runs, so the handler can move the
  // marker freely. A click without movement reports nothing and leaves the indents alone.
  dragging_ = false;
  releaseMouse();
  if (moved_ && OnEndDrag) OnEndDrag(this);
  moved_ = false;
}

// --- Ruler ---------------------------------------------------------------

TdcRulerPanel::TdcRulerPanel(QWidget* parent, TdcCustomRichEdit* editor)
    : QWidget(parent), editor_(editor), left_(new TdcTrackIcon(this)), right_(new TdcTrackIcon(this)),
      first_(new TdcTrackIcon(this)) {
  setObjectName("Ruler");
  setFixedHeight(logicalDpiY() > 96 ? 27 : 25);
  left_->setObjectName("LeftIndent");
  right_->setObjectName("RightIndent");
  first_->setObjectName("FirstIndent");
  left_->SetBitmapName("dcRulerUp");
  right_->SetBitmapName("dcRulerUp");
  first_->SetBitmapName("dcRulerDown");
  for (TdcTrackIcon* m : {left_, right_, first_}) m->OnEndDrag = [this](TdcTrackIcon* t) { MarkerDropped(t); };
}

// The strip loses 6 pixels on each side; the 12 in LengthInUnits and SetWidthForPage is the sum of
// the two and must change with it.
QRect TdcRulerPanel::InnerRect() const { return rect().adjusted(6, 4, -6, -4); }

double TdcRulerPanel::Scale() const {
  const double dpi = editor_ ? editor_->logicalDpiX() : 96.0;
  return editor_ && editor_->MeasurementUnits() == muCentimeters ? dpi / kCmPerInch : dpi;
}

double TdcRulerPanel::LengthInUnits() const {
  if (editor_ && editor_->EditWidth() == rewPrinterSize) {
    const double pageInches = editor_->PageWidthInches();
    // Margins are held in the measurement unit but the page width in inches, so centimetre margins
    // are converted before subtracting and the result is converted back. An 8.5 inch page with 1
    // inch margins gives 6.5.
    const auto& m = editor_->PrintMargins();
    double l = m.Left, r = m.Right;
    if (editor_->MeasurementUnits() == muCentimeters) { l /= kCmPerInch; r /= kCmPerInch; }
    double len = pageInches - l - r;
    if (editor_->MeasurementUnits() == muCentimeters) len *= kCmPerInch;
    return len;
  }
  return ((editor_ ? editor_->width() : width()) - 12) / Scale();
}

// There are 1440 twips to an inch, so at 96 dpi one pixel is 15 twips and 48 pixels are 720.
int TdcRulerPanel::ScreenToTwips(int px) const {
  const double dpi = editor_ ? editor_->logicalDpiX() : 96.0;
  return static_cast<int>(std::lround(px * 1440.0 / dpi));
}

int TdcRulerPanel::TwipsToScreen(int twips) const {
  const double dpi = editor_ ? editor_->logicalDpiX() : 96.0;
  return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

void TdcRulerPanel::LayoutMarkers() {
  const QRect in = InnerRect();
  for (TdcTrackIcon* m : {left_, right_, first_}) {
    // Half the marker's width is taken off so that its centre, not its left edge, stops at the
    // strip's edge. For a 9-pixel marker the minimum is 6 - 4 = 2.
    m->SetMinValue(in.left() - m->width() / 2);
    m->SetMaxValue(in.right() - m->width() / 2);
  }
  left_->move(in.left() - left_->width() / 2, in.bottom() + 4 - left_->height());
  right_->move(in.right() - right_->width() / 2, in.bottom() + 4 - right_->height());
  first_->move(in.left() + 10 - first_->width() / 2, in.top() - 2);
}

void TdcRulerPanel::SetWidthForPage() {
  if (!editor_) return;
  const double pageInches = editor_->PageWidthInches();
  const auto& m = editor_->PrintMargins();
  double l = m.Left, r = m.Right;
  if (editor_->MeasurementUnits() == muCentimeters) { l /= kCmPerInch; r /= kCmPerInch; }
  // At 96 dpi a printable width of 6.5 inches gives 624 + 12 = 636 pixels.
  setFixedWidth(static_cast<int>(std::lround((pageInches - l - r) * editor_->logicalDpiX())) + 12);
  const QRect in = InnerRect();
  // Qt holds back the resize event of a hidden widget, so the right-hand limit is refreshed here
  // at once.
  for (TdcTrackIcon* mk : {left_, right_, first_}) mk->SetMaxValue(in.right() - mk->width() / 2);
}

void TdcRulerPanel::PositionMarkers() {
  if (!editor_) return;
  int firstIndent = 0, rightIndent = 0, offset = 0;
  editor_->GetIndents(firstIndent, rightIndent, offset);
  const QRect in = InnerRect();
  // The editor gives the left indent as an offset from the first line. With a first indent of 720
  // and an offset of -360 twips at 96 dpi, the first-line marker stands 48 pixels in and the left
  // marker 24.
  left_->move(in.left() + TwipsToScreen(firstIndent + offset) - left_->width() / 2, left_->y());
  first_->move(in.left() + TwipsToScreen(firstIndent) - first_->width() / 2, first_->y());
  right_->move(width() - TwipsToScreen(rightIndent) - right_->width(), right_->y());
}

void TdcRulerPanel::MarkerDropped(TdcTrackIcon* marker) {
  if (!editor_) return;
  const double scale = Scale();
  const double grid = editor_->MeasurementUnits() == muCentimeters ? 0.25 : 0.125;
  const auto snapped = [&](TdcTrackIcon* m) {
    const double centreUnits = (m->x() + m->width() / 2.0 - InnerRect().left()) / scale;
    // Rounds down to the grid line at or before the marker's centre, not to the nearest one. In
    // inches at 96 dpi, x = 52 has its centre at 50.5 / 96 = 0.526, which becomes 0.5 and puts the
    // marker at 49 + 6 - 4 = 51. Snapping 51 again gives 51, so repeated drops do not creep.
    const double g = std::floor(centreUnits / grid) * grid;
    int px = static_cast<int>(std::lround(g * scale + 1)) + InnerRect().left() - m->width() / 2;
    if (m->MaxValue() != 0) px = std::min(px, m->MaxValue());
    return px;
  };
  int pos = snapped(marker);
  if (marker == right_) {
    // The 48-pixel gap between the right marker and the others is enforced after snapping, so it
    // wins over the grid.
    pos = std::max(pos, std::max(left_->x(), first_->x()) + 48);
  } else {
    pos = std::min(pos, right_->x() - 48);
  }
  marker->move(pos, marker->y());
  const int left = ScreenToTwips(left_->x() - left_->MinValue());
  const int first = ScreenToTwips(first_->x() - first_->MinValue());
  richtext::ParagraphFormat pf;
  if (marker == right_) {
    // In printer-size editing the right indent is measured from the strip's inner edge, otherwise
    // from the editor's own width.
    const int end = editor_->EditWidth() == rewPrinterSize ? InnerRect().right() : editor_->width();
    pf.rightIndent = ScreenToTwips(end - right_->x() + right_->width() / 2 - editor_->TextInset() - 4);
    editor_->SetParagraphFormat(richtext::pfmRightIndent, "", pf);
  } else {
    // Start indent and offset are written together even if only one marker moved. The left indent
    // is stored relative to the first line, so changing the start alone would shift the left
    // indent too.
    pf.startIndent = first;
    pf.offset = left - first;
    editor_->SetParagraphFormat(richtext::pfmStartIndent | richtext::pfmOffset, "", pf);
  }
}

// Only the limits follow the new size; the markers stay where they are until they are positioned
// again.
void TdcRulerPanel::resizeEvent(QResizeEvent*) {
  const QRect in = InnerRect();
  for (TdcTrackIcon* m : {left_, right_, first_}) {
    m->SetMinValue(in.left() - m->width() / 2);
    m->SetMaxValue(in.right() - m->width() / 2);
  }
}

void TdcRulerPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  const QRect in = InnerRect();
  p.fillRect(in, Qt::white);
  // 3-D edge: shadow and black on the left and top, face and highlight on the bottom and right.
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(in.topLeft() - QPoint(2, 2), QPoint(in.right() + 1, in.top() - 2));
  p.drawLine(in.topLeft() - QPoint(2, 2), QPoint(in.left() - 2, in.bottom() + 1));
  p.setPen(Qt::black);
  p.drawLine(in.topLeft() - QPoint(1, 1), QPoint(in.right(), in.top() - 1));
  p.drawLine(in.topLeft() - QPoint(1, 1), QPoint(in.left() - 1, in.bottom()));
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(QPoint(in.left() - 2, in.bottom() + 2), in.bottomRight() + QPoint(2, 2));
  p.drawLine(QPoint(in.right() + 2, in.top() - 2), in.bottomRight() + QPoint(2, 2));
  const double scale = Scale();
  const double length = LengthInUnits();
  const bool cm = editor_ && editor_->MeasurementUnits() == muCentimeters;
  const int ticks = cm ? 4 : 8;
  QFont f = font();
  f.setPixelSize(9);
  p.setFont(f);
  p.setPen(Qt::black);
  // Labels start at 1, but the ticks between 0 and 1 are drawn as well. A length of 6.5 inches
  // gives labels 1 to 6 and ticks up to and including 6.5.
  for (int i = 0; i <= static_cast<int>(length); ++i) {
    const double x0 = in.left() + i * scale;
    if (i >= 1) {
      const QString label = QString::number(i);
      const int w = p.fontMetrics().horizontalAdvance(label);
      p.drawText(QPointF(x0 - w / 2.0, in.top() + 3 + p.fontMetrics().ascent()), label);
    }
    for (int t = 1; t < ticks; ++t) {
      const double units = i + static_cast<double>(t) / ticks;
      if (units > length) break;
      const double x = in.left() + units * scale;
      // The middle tick of each unit is longer than the others, marking the half inch or half
      // centimetre.
      if (t == ticks / 2) p.drawLine(QPointF(x, in.top() + 7), QPointF(x, in.bottom() - 5));
      else p.drawLine(QPointF(x, in.top() + 8), QPointF(x, in.bottom() - 7));
    }
  }
}
