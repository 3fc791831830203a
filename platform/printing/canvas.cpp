#include "platform/printing/canvas.h"

#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "platform/text.h"

namespace printing {
namespace {

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long p = static_cast<long long>(a) * b;
  const long long half = (p >= 0) == (c >= 0) ? std::llabs(c) / 2 : -(std::llabs(c) / 2);
  return static_cast<int>((p + half) / c);
}

Qt::PenStyle ToQtPenStyle(TPenStyle s) {
  switch (s) {
    case TPenStyle::psDash: return Qt::DashLine;
    case TPenStyle::psDot: return Qt::DotLine;
    case TPenStyle::psDashDot: return Qt::DashDotLine;
    case TPenStyle::psDashDotDot: return Qt::DashDotDotLine;
    case TPenStyle::psClear: return Qt::NoPen;
    default: return Qt::SolidLine;
  }
}

Qt::BrushStyle ToQtBrushStyle(TBrushStyle s) {
  switch (s) {
    case TBrushStyle::bsClear: return Qt::NoBrush;
    case TBrushStyle::bsHorizontal: return Qt::HorPattern;
    case TBrushStyle::bsVertical: return Qt::VerPattern;
    case TBrushStyle::bsFDiagonal: return Qt::FDiagPattern;
    case TBrushStyle::bsBDiagonal: return Qt::BDiagPattern;
    case TBrushStyle::bsCross: return Qt::CrossPattern;
    case TBrushStyle::bsDiagCross: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
  }
}

// How near a later drawing must come to a rule for the rule to be drawn
// again over it, in inches. A raster hides a rule under a drawing that does
// not cover it only when the drawing's edge rounds onto the rule's pixels:
// within a pixel, or a little more where the raster adjusts strokes to
// whole pixels. A pixel and a half of a 36-dpi raster is a margin for every
// view from 36 dpi on.
constexpr double kRuleNearness = 1.0 / 24;
// A filled bar narrower than a pixel of a 72-dpi raster is a rule itself (a
// frame's side).
constexpr double kBarWidth = 1.0 / 72;

// Pen and brush are set only when they change: a recorded page and a PDF
// keep every change, and a page of a list would hold the same pen and brush
// again for every field.
void UsePen(QPainter& painter, const QPen& pen) {
  if (painter.pen() != pen) painter.setPen(pen);
}
void UseBrush(QPainter& painter, const QBrush& brush) {
  if (painter.brush() != brush) painter.setBrush(brush);
}

// The painter's pen for pen: none for a clear one.
QPen DrawingPen(const TPen& pen, Qt::PenCapStyle cap) {
  if (pen.Style() == TPenStyle::psClear) return QPen(Qt::NoPen);
  QPen p(ToQColor(pen.Color()));
  p.setStyle(ToQtPenStyle(pen.Style()));
  p.setWidth(pen.Width() > 1 ? pen.Width() : 1);
  p.setCapStyle(cap);
  p.setJoinStyle(Qt::MiterJoin);
  return p;
}

// Fills rect with brush and no outline. The pen is the caller's again after
// it (text drawn straight on the painter goes on with it); the brush stays
// the fill's, so that the next fill of a row sets nothing (the painter's
// fillRect would set both for the fill and back after it).
void FillWith(QPainter& painter, const QRect& rect, const QBrush& brush) {
  const QPen pen = painter.pen();
  UsePen(painter, Qt::NoPen);
  UseBrush(painter, brush);
  painter.drawRect(rect);
  UsePen(painter, pen);
}

// Puts the corners in order; false when the box is empty.
bool NormalizeBox(int& left, int& top, int& right, int& bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  return right - left >= 1 && bottom - top >= 1;
}

}  // namespace

QColor ToQColor(TColor color) {
  const std::uint32_t bgr = ColorToRGB(color);
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

TCanvas::TCanvas(QPainter& painter, int dpiX, int dpiY)
    : painter_(painter),
      dpiX_(dpiX > 0 ? dpiX : 96),
      dpiY_(dpiY > 0 ? dpiY : 96),
      rules_(dpiX_ * kRuleNearness, dpiY_ * kRuleNearness) {}

TCanvas::~TCanvas() { RemoveClipRect(); }

QFont TCanvas::QtFont() const {
  QFont f(text::Cp1252ToQString(font_.Name()));
  int pixels = 0;
  if (font_.Height() < 0)
    pixels = MulDiv(font_.Size(), dpiY_, 72);
  else  // a positive height is the cell height at 96 dpi
    pixels = MulDiv(font_.Height(), dpiY_, TFont::kPixelsPerInch);
  f.setPixelSize(pixels > 0 ? pixels : 1);
  const TFontStyles st = font_.Style();
  f.setBold(st.Contains(TFontStyle::fsBold));
  f.setItalic(st.Contains(TFontStyle::fsItalic));
  f.setUnderline(st.Contains(TFontStyle::fsUnderline));
  f.setStrikeOut(st.Contains(TFontStyle::fsStrikeOut));
  if (font_.Pitch() == TFontPitch::fpFixed) f.setFixedPitch(true);
  // Text here is cp1252 (Latin): no script of it needs shaping, and skipping
  // the shaper halves the cost of every measure and every drawn string.
  // Scripts that need it are still shaped.
  f.setStyleStrategy(QFont::PreferNoShaping);
  return f;
}

void TCanvas::ApplyPen(bool draw) const { UsePen(painter_, draw ? DrawingPen(pen_, Qt::FlatCap) : QPen(Qt::NoPen)); }

void TCanvas::ApplyBrush() const {
  if (brush_.Style() == TBrushStyle::bsClear) {
    UseBrush(painter_, Qt::NoBrush);
    return;
  }
  UseBrush(painter_, QBrush(ToQColor(brush_.Color()), ToQtBrushStyle(brush_.Style())));
}

void TCanvas::MoveTo(int x, int y) {
  penX_ = x;
  penY_ = y;
}

void TCanvas::LineTo(int x, int y) {
  const int dx = x - penX_, dy = y - penY_;
  if (dx != 0 || dy != 0) {
    // The end point is not drawn: stop one step short along the major axis.
    QPointF end;
    if (std::abs(dx) >= std::abs(dy)) {
      const int ex = x - (dx > 0 ? 1 : -1);
      end = QPointF(ex, penY_ + static_cast<double>(ex - penX_) * dy / dx);
    } else {
      const int ey = y - (dy > 0 ? 1 : -1);
      end = QPointF(penX_ + static_cast<double>(ey - penY_) * dx / dy, ey);
    }
    // A line fills nothing: the brush stays as it is. A one-pixel line
    // covers whole pixels from its start to the last point. The pen is set
    // once, as it is drawn: lines one after the other set nothing.
    const double w = pen_.Width() > 1 ? pen_.Width() : 1;
    UsePen(painter_, DrawingPen(pen_, w <= 1 ? Qt::SquareCap : Qt::FlatCap));
    // Pixel centres: a line from pixel (x0, y0) covers the pixels it names.
    const QPointF c(0.5, 0.5);
    const QLineF line = w <= 1 ? QLineF(QPointF(penX_, penY_) + c, end + c) : QLineF(QPointF(penX_, penY_), end);
    painter_.drawLine(line);
    rules_.AddLine(painter_, line);
    Drew(QRectF(line.p1(), line.p2()).normalized().adjusted(-w, -w, w, w));
  }
  penX_ = x;
  penY_ = y;
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
  if (!NormalizeBox(left, top, right, bottom)) return;
  // Fill the interior, then the outline inside the rectangle.
  ApplyPen(false);
  ApplyBrush();
  painter_.drawRect(QRect(left, top, right - left, bottom - top));
  Drew(QRectF(left, top, right - left, bottom - top));
  if (brush_.Style() != TBrushStyle::bsClear) Filled(QRectF(left, top, right - left, bottom - top));
  if (pen_.Style() != TPenStyle::psClear) {
    ApplyPen(true);
    UseBrush(painter_, Qt::NoBrush);
    const double w = pen_.Width() > 1 ? pen_.Width() : 1;
    const double h = w / 2.0;
    const QRectF outline(left + h, top + h, right - left - w, bottom - top - w);
    painter_.drawRect(outline);
    rules_.AddFrame(painter_, outline);
  }
}

void TCanvas::Ellipse(int left, int top, int right, int bottom) {
  if (!NormalizeBox(left, top, right, bottom)) return;
  ApplyPen(true);
  ApplyBrush();
  const double w = pen_.Style() == TPenStyle::psClear ? 0.0 : (pen_.Width() > 1 ? pen_.Width() : 1);
  const double h = w / 2.0;
  painter_.drawEllipse(QRectF(left + h, top + h, right - left - w, bottom - top - w));
  Drew(QRectF(left, top, right - left, bottom - top));
  // An outline alone is taken as covering what it rings too.
  if (brush_.Style() != TBrushStyle::bsClear || w > 0)
    rules_.Drawn(painter_, TCoverShape::Oval(QRectF(left, top, right - left, bottom - top)));
}

void TCanvas::FillRect(const QRect& r) {
  if (r.width() <= 0 || r.height() <= 0 || brush_.Style() == TBrushStyle::bsClear) return;
  const QBrush brush(ToQColor(brush_.Color()), ToQtBrushStyle(brush_.Style()));
  if (r.width() < dpiX_ * kBarWidth || r.height() < dpiY_ * kBarWidth) {
    FillWith(painter_, r, brush);
    rules_.AddBar(painter_, r, brush);
    Drew(r);
    return;
  }
  if (!fills_.Unchanged(painter_, r, brush)) {
    FillWith(painter_, r, brush);
    fills_.Filled(painter_, r, brush);
  }
  Filled(r);
}

void TCanvas::Filled(const QRectF& rect) { rules_.Drawn(painter_, TCoverShape::Box(rect)); }

void TCanvas::TextDrawn(const QPointF& baseline, const QString& text) {
  const QFont& font = painter_.font();
  const QPaintDevice* device = painter_.device();
  const QRectF reach = reach_.Reach(font, device, baseline, text);
  Drew(reach);
  if (rules_.Empty()) return;
  rules_.DrawnText(painter_, reach, [&] { return TTextReach::Ink(font, device, baseline, text); });
}

void TCanvas::DrawString(const QPointF& baseline, const QString& text) {
  painter_.drawText(baseline, text);
  TextDrawn(baseline, text);
}

void TCanvas::DrawnOver(const QRectF& area) {
  Drew(area);
  rules_.Drawn(painter_, TCoverShape::Box(area));
}

void TCanvas::TextOut(int x, int y, std::string_view text) {
  const QFont f = QtFont();
  painter_.setFont(f);
  const QString s = text::Cp1252ToQString(text);
  const QFontMetrics fm(f, painter_.device());
  // An opaque brush paints the text cell first, as the platform's text output does.
  if (brush_.Style() == TBrushStyle::bsSolid) {
    const QRect cell(x, y, fm.horizontalAdvance(s), fm.height());
    FillWith(painter_, cell, ToQColor(brush_.Color()));
    DrawnOver(cell);
  }
  UsePen(painter_, ToQColor(font_.Color()));
  DrawString(QPointF(x, y + fm.ascent()), s);
}

void TCanvas::TextRect(const QRect& rect, int x, int y, std::string_view text) {
  painter_.save();
  painter_.setClipRect(rect, Qt::IntersectClip);
  TextOut(x, y, text);
  painter_.restore();
}

void TCanvas::RotatedTextOut(int x, int y, std::string_view text, int escapement) {
  if (escapement % 3600 == 0) {
    TextOut(x, y, text);
    return;
  }
  painter_.save();
  painter_.translate(x, y);
  // Qt turns clockwise on a y-down device; an escapement turns the other way.
  painter_.rotate(-escapement / 10.0);
  TextOut(0, 0, text);
  painter_.restore();
}

void TCanvas::SetClipRect(const QRect& rect) {
  RemoveClipRect();
  painter_.save();
  painter_.setClipRect(rect, painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  clipped_ = true;
}

void TCanvas::RemoveClipRect() {
  if (!clipped_) return;
  painter_.restore();
  clipped_ = false;
}

int TCanvas::TextWidth(std::string_view text) const {
  return QFontMetrics(QtFont(), painter_.device()).horizontalAdvance(text::Cp1252ToQString(text));
}

int TCanvas::TextHeight(std::string_view) const { return QFontMetrics(QtFont(), painter_.device()).height(); }

int TCanvas::Ascent() const { return QFontMetrics(QtFont(), painter_.device()).ascent(); }

void TCanvas::StretchDraw(const QRect& rect, const QImage& image) {
  if (rect.width() <= 0 || rect.height() <= 0 || image.isNull()) return;
  painter_.drawImage(rect, image);
  DrawnOver(rect);
}

}  // namespace printing
