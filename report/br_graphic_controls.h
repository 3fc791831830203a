#pragma once
// Shapes and pictures on a band.

#include <memory>

#include "platform/component/graphics.h"
#include "platform/component/picture.h"
#include "report/br_printable.h"

class QImage;
class QRect;

enum class TBRShapeType : int { brsRectangle, brsCircle, brsVertLine, brsHorLine, brsTopAndBottom, brsRightAndLeft, brsRoundRect };

class TBRShape : public TBRPrintable {
  TV_CLASS(TBRShape)
public:
  explicit TBRShape(TComponent* owner);
  ~TBRShape() override;
  TBRShapeType Shape() const { return shape_; }
  void SetShape(TBRShapeType v) {
    if (v != shape_) { shape_ = v; Invalidate(); }
  }
  TBrush& Brush() { return *brush_; }
  TPen& Pen() { return *pen_; }
  float RoundFactor = 0;
  int VertAdjust = 0;
  void PrintAt(double ofsX, double ofsY) override;

private:
  TBRShapeType shape_ = TBRShapeType::brsRectangle;
  std::unique_ptr<TBrush> brush_;
  std::unique_ptr<TPen> pen_;
};

class TBRImage : public TBRPrintable {
  TV_CLASS(TBRImage)
public:
  explicit TBRImage(TComponent* owner);
  ~TBRImage() override;
  TPicture& Picture() { return *picture_; }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  bool Center() const { return center_; }
  void SetCenter(bool v);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  void PrintAt(double ofsX, double ofsY) override;
  // Draws the picture stretched into a device rectangle (the page background).
  void DrawPicture(printing::TCanvas& canvas, const QRect& rect) const;

private:
  void PictureChanged();
  std::unique_ptr<TPicture> picture_;
  bool autoSize_ = false, center_ = false, stretch_ = false;
};

// Draws a picture into the device rectangle (x0, y0)-(x1, y1): stretched, or
// at its natural size (its pixels taken as 96-dpi screen pixels), centred
// when asked, clipped to the rectangle. Metafiles cannot be drawn here: a
// frame marks their place.
void DrawReportPicture(printing::TCanvas& canvas, const TGraphic* graphic, int x0, int y0, int x1, int y1,
                       bool stretch, bool center, double xFactor, double yFactor);
