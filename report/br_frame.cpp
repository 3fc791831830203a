/*
 * Converts measures between tenths of a millimetre and the report's units, rounds them for the
 * device, and holds the frame that is drawn around an element. Both conversion directions use one
 * divisor, so they undo each other up to floating-point error. The frame's setters end in a
 * repaint of its owner, and painting turns its width in points into filled strips.
 */
#include "report/br_frame.h"

#include <QRect>
#include <cmath>

#include "platform/component/class_builder.h"
#include "platform/component/control.h"
#include "platform/printing/canvas.h"

std::int32_t BRRoundChecked(double v) {
  // Measures come from stored definitions too: a value that is no number or
  // lies beyond the device range must not reach the integer conversion.
  const double r = std::nearbyint(v);
  // NaN fails both range tests below and would reach the cast, where the result is undefined, so
  // it is caught first.
  if (std::isnan(r)) return 0;
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(r);
}

double CharacterWidthMM(double size) { return 80.0 / size / 2.54; }
double CharacterHeightMM(double size) { return 145.3 / size / 2.54; }

namespace {
double Divisor(TBRUnit units, bool horizontal, double fontSize, int resolution, int zoom) {
  switch (units) {
    case TBRUnit::MM: return 10;
    case TBRUnit::Inches: return 254;
    case TBRUnit::Pixels: return 254.0 / resolution / (zoom / 100.0);
    case TBRUnit::Characters: {
      // A negative size counts by its magnitude and zero as 10, which keeps the character measures
      // from dividing by zero.
      const double s = std::fabs(fontSize) > 0 ? std::fabs(fontSize) : 10;
      return (horizontal ? CharacterWidthMM(s) : CharacterHeightMM(s)) * 10;
    }
    case TBRUnit::Native: return 1;
  }
  return 1;
}
}  // namespace

double FromNativeUnits(TBRUnit units, bool horizontal, double x, double fontSize, int resolution, int zoom) {
  return x / Divisor(units, horizontal, fontSize, resolution, zoom);
}
double ToNativeUnits(TBRUnit units, bool horizontal, double x, double fontSize, int resolution, int zoom) {
  return x * Divisor(units, horizontal, fontSize, resolution, zoom);
}

const TClassInfo& TBRFrame::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRFrame>("TBRFrame", &TPersistent::StaticClass())
          .Int("Color", &TBRFrame::Color, &TBRFrame::SetColor, std::nullopt, &component::ColorIdents())
          .Bool("DrawTop", &TBRFrame::DrawTop, &TBRFrame::SetDrawTop)
          .Bool("DrawBottom", &TBRFrame::DrawBottom, &TBRFrame::SetDrawBottom)
          .Bool("DrawLeft", &TBRFrame::DrawLeft, &TBRFrame::SetDrawLeft)
          .Bool("DrawRight", &TBRFrame::DrawRight, &TBRFrame::SetDrawRight)
          .Enum("Style", &TBRFrame::Style, &TBRFrame::SetStyle, component::PenStyleInfo(),
                static_cast<std::int64_t>(TPenStyle::psSolid))
          .Int("Width", &TBRFrame::Width, &TBRFrame::SetWidth, 1)
          .Build();
  return info;
}

void TBRFrame::Changed() {
  if (owner_) owner_->Invalidate();
}

// The owner is not copied, so the frame goes on repainting its own control, once for the whole
// copy.
void TBRFrame::Assign(const TPersistent* source) {
  if (auto* f = dynamic_cast<const TBRFrame*>(source)) {
    color_ = f->color_;
    top_ = f->top_;
    bottom_ = f->bottom_;
    left_ = f->left_;
    right_ = f->right_;
    style_ = f->style_;
    width_ = f->width_;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TBRFrame::PaintFrame(printing::TCanvas& canvas, int left, int top, int right, int bottom, double xFactor,
                          double yFactor) const {
  if (width_ == 0 || !AnySideDrawn()) return;
  // Points become tenths of a millimetre, then pixels: width 3 at factor 0.37795 gives 4.
  int v = BRRound(xFactor / 72.0 * 254.0 * width_);
  int h = BRRound(yFactor / 72.0 * 254.0 * width_);
  // A thin positive width would round to nothing at a low resolution, so it gets at least one
  // pixel.
  if (width_ == -1 || (v < 1 && width_ >= 1)) v = 1;
  if (width_ == -1 || (h < 1 && width_ >= 1)) h = 1;
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  canvas.Brush().SetColor(color_);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(style_);
  canvas.Pen().SetColor(color_);
  if (top_) canvas.FillRect(QRect(left, top, right - left, h));
  // Bottom and right strips are set back by their thickness to stay inside the rectangle.
  if (bottom_) canvas.FillRect(QRect(left, bottom - h, right - left, h));
  if (left_) canvas.FillRect(QRect(left, top, v, bottom - top));
  if (right_) canvas.FillRect(QRect(right - v, top, v, bottom - top));
}
