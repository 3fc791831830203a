#pragma once
// Shapes and pictures on a band.

#include <memory>
#include <string>

#include "platform/component/graphics.h"
#include "platform/component/picture.h"
#include "report/br_printable.h"

class QImage;
class QRect;
class TDataSet;
class TField;

// Where a control sits in its parent band: at none, or along one edge
// over the band's whole width (top, bottom) or height (left, right), or
// over the whole band (client).
enum class TAlign : int { alNone, alTop, alBottom, alLeft, alRight, alClient };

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
  void Paint(printing::TCanvas& canvas) override;

protected:
  // The figure in the client area, in the shape's pen and brush.
  void PaintShape(printing::TCanvas& canvas) const;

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
  // Design view: a dashed outline and the picture.
  void Paint(printing::TCanvas& canvas) override;

protected:
  // The picture in the client area: stretched, centred or at the top left,
  // at its natural size scaled by the zoom.
  void PaintPicture(printing::TCanvas& canvas) const;

private:
  void PictureChanged();
  std::unique_ptr<TPicture> picture_;
  bool autoSize_ = false, center_ = false, stretch_ = false;
};

// A picture read from a blob field of a data set, record by record.
class TBRDBImage : public TBRPrintable {
  TV_CLASS(TBRDBImage)
  TV_NOTIFIED_BY_LINKS(TBRDBImage)
public:
  explicit TBRDBImage(TComponent* owner);
  ~TBRDBImage() override;
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* ds);
  std::string DataField;
  bool Center() const { return center_; }
  void SetCenter(bool v);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  // The placement in the band; setting it places the picture at once, a
  // band that changes its width and the start of a run place it again.
  TAlign Align() const { return align_; }
  void SetAlign(TAlign v);
  // The field bound while printing (nullptr otherwise or when not found).
  TField* Field() const { return field_; }
  // The picture of the record printed last.
  TPicture& Picture() { return *picture_; }

  void BeginPrinting() override;
  void PrintAt(double ofsX, double ofsY) override;
  void EndPrinting() override;
  void MeasureStretchedHeight(double& height) override;
  void HandleBandEvent(TObject* sender, int code) override;
  void CurrentFieldText(std::string& text) override { text.clear(); }
  // Design view: Color with "(field label)" (or the name) in the middle.
  void Paint(printing::TCanvas& canvas) override;
  std::string DesignText() const;

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  // Loads the current record's blob into the picture; false for a field
  // that is not a blob field.
  bool LoadFromField();
  // Moves and sizes the picture to its placement in the parent band.
  void PlaceInBand();
  TDataSet* dataSet_ = nullptr;
  TField* field_ = nullptr;
  std::unique_ptr<TPicture> picture_;
  bool center_ = true, stretch_ = false;
  TAlign align_ = TAlign::alNone;
  // The blob the picture holds: records often repeat a picture (or have
  // none), and a measure before the print reads the same record, so equal
  // bytes are not decoded again. Any change of the picture drops it.
  std::string loadedBytes_;
  bool loaded_ = false;
};

// Fills picture from the bytes of a blob: a BMP or JPEG file, or any other
// image Qt can decode (kept as a bitmap). Anything else leaves it empty.
void LoadPictureFromBytes(TPicture& picture, const std::string& bytes);

// Draws a picture into the device rectangle (x0, y0)-(x1, y1): stretched, or
// at its natural size (its pixels taken as 96-dpi screen pixels), centred
// when asked, clipped to the rectangle. Metafiles cannot be drawn here: a
// frame marks their place.
void DrawReportPicture(printing::TCanvas& canvas, const TGraphic* graphic, int x0, int y0, int x1, int y1,
                       bool stretch, bool center, double xFactor, double yFactor);
