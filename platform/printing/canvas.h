#pragma once
// A drawing surface with the platform's canvas rules over any QPainter
// (printer, PDF, page image, QImage): Rectangle and Ellipse leave out the
// right and bottom edge, LineTo leaves out its end point, TextOut takes the
// top of the text cell (the baseline is y + ascent), and a font of Size
// points is MulDiv(Size, device dpi, 72) pixels high. Coordinates are device
// pixels. Strings are cp1252. The painter stays the caller's.
// A line, frame or thin bar is drawn once more when the page is finished
// where nothing drawn after it covers it, if something came near it
// (kept_rules.h), so that a screen showing the page coarser than it was
// drawn shows every rule paper shows and nothing paper does not. So what is
// drawn straight on the painter is told (DrawString, DrawnOver).

#include <QFont>
#include <QRect>
#include <string>
#include <string_view>

#include "platform/component/graphics.h"
#include "platform/printing/kept_rules.h"
#include "platform/printing/text_reach.h"
#include "platform/printing/unchanged_fill.h"

class QPainter;
class QImage;
class QPicture;
class QColor;
class QString;

namespace printing {

QColor ToQColor(TColor color);

class TCanvas {
public:
  // dpi: the device's resolution, for font sizes.
  TCanvas(QPainter& painter, int dpiX, int dpiY);
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;
  ~TCanvas();

  QPainter& Painter() const { return painter_; }
  int DpiX() const { return dpiX_; }
  int DpiY() const { return dpiY_; }

  TFont& Font() { return font_; }
  TPen& Pen() { return pen_; }
  TBrush& Brush() { return brush_; }
  const TFont& Font() const { return font_; }

  // The current font as Qt draws it on this device (pixel size set).
  QFont QtFont() const;

  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  int PenX() const { return penX_; }
  int PenY() const { return penY_; }
  void Rectangle(int left, int top, int right, int bottom);
  void Rectangle(const QRect& r) { Rectangle(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }
  void Ellipse(int left, int top, int right, int bottom);
  // Fills with the brush, no outline; right and bottom excluded.
  void FillRect(const QRect& r);
  // x, y: top left corner of the text cell.
  void TextOut(int x, int y, std::string_view text);
  // TextOut clipped to rect.
  void TextRect(const QRect& rect, int x, int y, std::string_view text);
  // Text turned by escapement tenths of a degree counter-clockwise about the
  // top left corner (x, y) of its cell, as a font with that escapement draws.
  void RotatedTextOut(int x, int y, std::string_view text, int escapement);
  // Everything drawn after is clipped to rect (inside the painter's own clip)
  // until RemoveClipRect; a new rect replaces the previous one.
  void SetClipRect(const QRect& rect);
  void RemoveClipRect();
  bool Clipped() const { return clipped_; }
  int TextWidth(std::string_view text) const;
  int TextHeight(std::string_view text) const;
  int Ascent() const;
  // Draws an image stretched into rect (right and bottom excluded).
  void StretchDraw(const QRect& rect, const QImage& image);

  // text with its baseline starting at baseline, in the painter's own font
  // and pen (for a caller that keeps its fonts as Qt's).
  void DrawString(const QPointF& baseline, const QString& text);
  // Something the caller drew straight on the painter over area (its
  // current coordinates and clip): the rules under it stay under it.
  void DrawnOver(const QRectF& area);

  // The page is finished (before the painter moves on to the next page or
  // ends): the rules something came near are drawn once more where nothing
  // covers them. A page left unfinished shows them as drawn.
  void PageFinished() {
    rules_.Finish(painter_);
    fills_.Forget();
  }
  // A new page under the same painter: the rules drawn so far lie on the
  // page before.
  void PageStarted() {
    rules_.Clear();
    fills_.Forget();
  }

private:
  void ApplyPen(bool draw) const;
  void ApplyBrush() const;
  // rect has just been filled over the rules before it.
  void Filled(const QRectF& rect);
  // text has just been drawn at baseline in the painter's font.
  void TextDrawn(const QPointF& baseline, const QString& text);
  // Something has just been drawn over area.
  void Drew(const QRectF& area) { fills_.Drawn(painter_, area); }

  QPainter& painter_;
  int dpiX_, dpiY_;
  TFont font_;
  TPen pen_;
  TBrush brush_;
  int penX_ = 0, penY_ = 0;
  bool clipped_ = false;
  TKeptRules rules_;
  TTextReach reach_;
  TUnchangedFill fills_;
};

}  // namespace printing
