/*
 * Prints and paints three report elements: a drawn shape, a fixed picture and a picture read from
 * a blob field. For printing, PrintAt adds the given offset to the element's layout in 0.1 mm,
 * converts the edges to device pixels through the printer and draws the element's frame last. In
 * the designer, Paint works in the control's own pixels and does nothing while printing. The field
 * picture relies on BeginPrinting having looked up its field, and EndPrinting drops that field and
 * the cached bytes again.
 */
#include "report/br_graphic_controls.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <cmath>
#include <utility>

#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/printing/canvas.h"
#include "platform/text.h"
#include "report/br_bands.h"
#include "report/br_printer.h"

namespace {
const TEnumInfo& ShapeTypeInfo() {
  static const TEnumInfo info{"TBRShapeType",
                              {"brsRectangle", "brsCircle", "brsVertLine", "brsHorLine", "brsTopAndBottom",
                               "brsRightAndLeft", "brsRoundRect"}};
  return info;
}
const TEnumInfo& AlignInfo() {
  static const TEnumInfo info{"TAlign", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}};
  return info;
}
}  // namespace

// The Brush and Pen setters assign into the objects the shape owns, so its two pointers stay the
// same for its whole life.
const TClassInfo& TBRShape::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRShape>("TBRShape", &TBRPrintable::StaticClass())
          .Creatable()
          .Object<TBrush>("Brush", [](const TBRShape& s) { return s.brush_.get(); },
                          [](TBRShape& s, TBrush* b) { s.brush_->Assign(b); })
          .Object<TPen>("Pen", [](const TBRShape& s) { return s.pen_.get(); },
                        [](TBRShape& s, TPen* p) { s.pen_->Assign(p); })
          .Float("RoundFactor", &TBRShape::RoundFactor, &TBRShape::RoundFactor, TFloatType::ftSingle)
          .Enum("Shape", &TBRShape::Shape, &TBRShape::SetShape, ShapeTypeInfo())
          .Int("VertAdjust", &TBRShape::VertAdjust, &TBRShape::VertAdjust)
          .Build();
  return info;
}
const TClassInfo& TBRImage::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRImage>("TBRImage", &TBRPrintable::StaticClass())
          .Creatable()
          .Bool("AutoSize", &TBRImage::AutoSize, &TBRImage::SetAutoSize, false)
          .Bool("Center", &TBRImage::Center, &TBRImage::SetCenter, false)
          .Object<TPicture>("Picture", [](const TBRImage& i) { return i.picture_.get(); },
                            [](TBRImage& i, TPicture* p) { i.picture_->Assign(p); })
          .Bool("Stretch", &TBRImage::Stretch, &TBRImage::SetStretch, false)
          .Build();
  return info;
}
const TClassInfo& TBRDBImage::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRDBImage>("TBRDBImage", &TBRPrintable::StaticClass())
          .Creatable()
          .Bool("Center", &TBRDBImage::Center, &TBRDBImage::SetCenter)
          .Int("Color", &TBRDBImage::Color, &TBRDBImage::SetColor, std::nullopt, &component::ColorIdents())
          .Str("DataField", &TBRDBImage::DataField, &TBRDBImage::DataField)
          .Object<TDataSet>("DataSet", &TBRDBImage::DataSet, &TBRDBImage::SetDataSet)
          .Bool("Stretch", &TBRDBImage::Stretch, &TBRDBImage::SetStretch, false)
          .Enum("Align", [](const TBRDBImage& i) { return static_cast<int>(i.Align()); },
                [](TBRDBImage& i, int v) {
                  // Stored definitions can hold any number, so the range is checked before the
                  // cast; 0 to 5 are the positions of the six names in AlignInfo.
                  if (v < 0 || v > 5) throw EReadError("Ung\xFCltiger Eigenschaftswert: " + std::to_string(v));
                  i.SetAlign(static_cast<TAlign>(v));
                },
                AlignInfo(), 0)
          .Build();
  return info;
}

TBRShape::TBRShape(TComponent* owner)
    : TBRPrintable(owner), brush_(std::make_unique<TBrush>()), pen_(std::make_unique<TPen>()) {
  // Sizes are held in 0.1 mm, so 65 screen pixels at 96 dpi become 65 / 0.37795, about 172.
  SetSize(Size().Left, Size().Top, 65 / kBRScreenFactor, 65 / kBRScreenFactor);
}
TBRShape::~TBRShape() = default;

void TBRShape::PrintAt(double ofsX, double ofsY) {
  if (!IsPrintable() || !Printer()) return;
  TBRPrinter& s = *Printer();
  printing::TCanvas& c = s.PageCanvas();
  c.Brush().Assign(brush_.get());
  c.Pen().Assign(pen_.get());
  const TBRPrintableSize& z = Size();
  // Each edge is converted from its own layout position instead of adding a rounded width to x0,
  // so rounding errors do not add up and elements with a common edge meet on the same pixel.
  const int x0 = s.ToDeviceX(ofsX + z.Left), y0 = s.ToDeviceY(ofsY + z.Top);
  const int x1 = s.ToDeviceX(ofsX + z.Left + z.Width), y1 = s.ToDeviceY(ofsY + z.Top + z.Height);
  auto line = [&](int ax, int ay, int bx, int by) {
    c.MoveTo(ax, ay);
    c.LineTo(bx, by);
  };
  switch (shape_) {
    case TBRShapeType::brsRectangle: c.Rectangle(x0, y0, x1, y1); break;
    case TBRShapeType::brsCircle: c.Ellipse(x0, y0, x1, y1); break;
    case TBRShapeType::brsVertLine: {
      const int xm = s.ToDeviceX(ofsX + z.Left + z.Width / 2);
      line(xm, y0, xm, y1);
      break;
    }
    case TBRShapeType::brsHorLine: {
      const int ym = s.ToDeviceY(ofsY + z.Top + z.Height / 2);
      line(x0, ym, x1, ym);
      break;
    }
    case TBRShapeType::brsTopAndBottom:
      line(x0, y0, x1, y0);
      line(x0, y1, x1, y1);
      break;
    case TBRShapeType::brsRightAndLeft:
      line(x0, y0, x0, y1);
      line(x1, y0, x1, y1);
      break;
    case TBRShapeType::brsRoundRect: {
      // This is the corner's diameter, halved below for the radii: a layout width of 100 with a
      // factor of 0.25 gives 25 and radii of 12.5.
      const int r = static_cast<int>(std::trunc(LayoutWidth() * RoundFactor));
      QPainter& p = c.Painter();
      // The pen and brush are set on the painter directly, so its state is saved and restored to
      // keep them from leaking into later drawing.
      p.save();
      p.setPen(QPen(printing::ToQColor(pen_->Color()), std::max(1, pen_->Width())));
      if (brush_->Style() == TBrushStyle::bsClear)
        p.setBrush(Qt::NoBrush);
      else
        p.setBrush(printing::ToQColor(brush_->Color()));
      // Qt's outline of a rectangle with a one-pixel pen reaches one pixel beyond its width and
      // height, hence the reduction by one.
      p.drawRoundedRect(QRect(x0, y0, x1 - x0 - 1, y1 - y0 - 1), r / 2.0, r / 2.0);
      p.restore();
      // The drawing went past the canvas, so it has to be told which area was touched.
      c.DrawnOver(QRect(x0, y0, x1 - x0, y1 - y0));
      break;
    }
  }
  PaintOwnFrame(ofsX, ofsY);
}

TBRImage::TBRImage(TComponent* owner) : TBRPrintable(owner), picture_(std::make_unique<TPicture>()) {
  SetSize(Size().Left, Size().Top, 105 / kBRScreenFactor, 105 / kBRScreenFactor);
  // The picture belongs to this element, so the captured pointer stays valid as long as the
  // picture can call back.
  picture_->OnChange = [this](TObject*) { PictureChanged(); };
}
TBRImage::~TBRImage() = default;

// With AutoSize the layout follows the picture's pixels at 96 dpi: 200 pixels become about 529
// tenths of a millimetre. A picture without width or height leaves the size as it was, and
// switching AutoSize off keeps the last size.
void TBRImage::PictureChanged() {
  if (autoSize_ && picture_->Width() > 0 && picture_->Height() > 0)
    SetSize(Size().Left, Size().Top, picture_->Width() / kBRScreenFactor, picture_->Height() / kBRScreenFactor);
  Invalidate();
}
void TBRImage::SetAutoSize(bool v) {
  if (v != autoSize_) { autoSize_ = v; PictureChanged(); }
}
void TBRImage::SetCenter(bool v) {
  if (v != center_) { center_ = v; PictureChanged(); }
}
void TBRImage::SetStretch(bool v) {
  if (v != stretch_) { stretch_ = v; PictureChanged(); }
}

// The target runs from x0, y0 up to but not including x1, y1. The factors are device pixels per
// 0.1 mm and matter only when the picture is not stretched.
void DrawReportPicture(printing::TCanvas& canvas, const TGraphic* graphic, int x0, int y0, int x1, int y1,
                       bool stretch, bool center, double xFactor, double yFactor) {
  if (!graphic || graphic->Width() <= 0) return;
  const QRect r(x0, y0, x1 - x0, y1 - y0);
  // A metafile appears as a black outline of its area, so stretch, center and the factors have no
  // effect on it.
  if (dynamic_cast<const TMetafile*>(graphic)) {
    QPainter& p = canvas.Painter();
    p.save();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.restore();
    canvas.DrawnOver(r);
    return;
  }
  const QImage image = graphic->ToImage();
  if (image.isNull()) return;
  if (stretch) {
    canvas.StretchDraw(r, image);
    return;
  }
  // Image pixels count as 1/96 inch: 96 of them are 254 tenths of a millimetre, which at 300 dpi
  // (factor 1.1811) makes 300 device pixels.
  const int w = static_cast<int>(std::nearbyint(image.width() / 96.0 * 254.0 * xFactor));
  const int h = static_cast<int>(std::nearbyint(image.height() / 96.0 * 254.0 * yFactor));
  int x = x0, y = y0;
  // For an image larger than the area these offsets turn negative, so it is cropped evenly on both
  // sides instead of at the right and bottom only.
  if (center) {
    x += (r.width() - w) / 2;
    y += (r.height() - h) / 2;
  }
  QPainter& p = canvas.Painter();
  p.save();
  // An unstretched image may be larger than its area; the clip keeps it off its neighbours until
  // the restore.
  p.setClipRect(r);
  canvas.StretchDraw(QRect(x, y, w, h), image);
  p.restore();
}

// Fills the whole rectangle, whatever the Stretch property says. The far edges are computed from
// the width and height because QRect's right() and bottom() lie one pixel short of them.
void TBRImage::DrawPicture(printing::TCanvas& canvas, const QRect& rect) const {
  DrawReportPicture(canvas, picture_->Graphic(), rect.left(), rect.top(), rect.left() + rect.width(),
                    rect.top() + rect.height(), true, false, 1, 1);
}

void TBRImage::PrintAt(double ofsX, double ofsY) {
  if (!IsPrintable() || !Printer() || !Visible()) return;
  TBRPrinter& s = *Printer();
  const TBRPrintableSize& z = Size();
  DrawReportPicture(s.PageCanvas(), picture_->Graphic(), s.ToDeviceX(ofsX + z.Left), s.ToDeviceY(ofsY + z.Top),
                    s.ToDeviceX(ofsX + z.Left + z.Width), s.ToDeviceY(ofsY + z.Top + z.Height), stretch_, center_,
                    s.XFactor(), s.YFactor());
  PaintOwnFrame(ofsX, ofsY);
}

// --- TBRDBImage ----------------------------------------------------------------------------

TBRDBImage::TBRDBImage(TComponent* owner) : TBRPrintable(owner), picture_(std::make_unique<TPicture>()) {
  SetSize(Size().Left, Size().Top, 105 / kBRScreenFactor, 105 / kBRScreenFactor);
  // Any change of the picture makes the cached bytes stale, so the next load decodes again even if
  // the field's content is the same.
  picture_->OnChange = [this](TObject*) {
    loaded_ = false;
    Invalidate();
  };
}
TBRDBImage::~TBRDBImage() = default;

void TBRDBImage::SetDataSet(TDataSet* ds) {
  if (ds == dataSet_) return;
  if (dataSet_) dataSet_->RemoveFreeNotification(this);
  dataSet_ = ds;
  // The field belongs to the old dataset and must not outlive the switch; the new one is looked up
  // at the next BeginPrinting.
  field_ = nullptr;
  if (ds) ds->FreeNotification(this);
}

void TBRDBImage::Notification(TComponent* component, TOperation operation) {
  TBRPrintable::Notification(component, operation);
  // The dataset is not owned here and may be destroyed first; both pointers are cleared so that
  // neither is left dangling.
  if (operation == TOperation::opRemove && component == dataSet_) {
    dataSet_ = nullptr;
    field_ = nullptr;
  }
}

void TBRDBImage::SetCenter(bool v) {
  if (v != center_) {
    center_ = v;
    Invalidate();
  }
}
void TBRDBImage::SetStretch(bool v) {
  if (v != stretch_) {
    stretch_ = v;
    Invalidate();
  }
}

void TBRDBImage::SetAlign(TAlign v) {
  if (v == align_) return;
  align_ = v;
  PlaceInBand();
  Invalidate();
}

// Fits the element to its band; without a band or an alignment the size stays. The side it clings
// to sets the origin: in a band 1900 wide, a right-aligned picture 500 wide starts at 1400.
void TBRDBImage::PlaceInBand() {
  const TBRCustomBand* band = ParentBand();
  if (!band || align_ == TAlign::alNone) return;
  const TBRBandSize& b = band->BandSize();
  const TBRPrintableSize z = Size();
  switch (align_) {
    case TAlign::alTop: SetSize(0, 0, b.Width, z.Height); break;
    case TAlign::alBottom: SetSize(0, b.Height - z.Height, b.Width, z.Height); break;
    case TAlign::alLeft: SetSize(0, 0, z.Width, b.Height); break;
    case TAlign::alRight: SetSize(b.Width - z.Width, 0, z.Width, b.Height); break;
    case TAlign::alClient: SetSize(0, 0, b.Width, b.Height); break;
    case TAlign::alNone: break;
  }
}

// The base class sees every code first; code 2 then fits the element to its band again.
void TBRDBImage::HandleBandEvent(TObject* sender, int code) {
  TBRPrintable::HandleBandEvent(sender, code);
  if (code == 2) PlaceInBand();
}

void TBRDBImage::BeginPrinting() {
  // Alignment comes before the base class starts, so that it already meets the final size.
  PlaceInBand();
  TBRPrintable::BeginPrinting();
  // Looked up once per run, so a DataField changed during printing takes effect only at the next
  // run. Without a match the field is null and PrintAt draws just the frame.
  field_ = dataSet_ ? dataSet_->FindField(DataField) : nullptr;
  loaded_ = false;
}

void TBRDBImage::EndPrinting() {
  field_ = nullptr;
  loaded_ = false;
  // Assigning a new string, unlike clear(), lets go of the buffer, which can be as large as the
  // last picture.
  loadedBytes_ = std::string();
  TBRPrintable::EndPrinting();
}

// The first two bytes choose the format: "BM" is a bitmap, FF D8 a JPEG. The casts are needed
// because a signed char would never equal 0xFF.
void LoadPictureFromBytes(TPicture& picture, const std::string& bytes) {
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    TBitmap bitmap;
    bitmap.SetData(bytes);
    picture.SetGraphic(&bitmap);
  } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
             static_cast<unsigned char>(bytes[1]) == 0xD8) {
    TJPEGImage jpeg;
    jpeg.SetData(bytes);
    picture.SetGraphic(&jpeg);
  } else {
    // Other formats go through Qt's own detection and are kept as a bitmap; empty or undecodable
    // bytes clear the picture, so the previous record's image does not remain.
    QImage image;
    if (!bytes.empty() &&
        image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) {
      TBitmap bitmap;
      bitmap.SetImage(image);
      picture.SetGraphic(&bitmap);
    } else {
      picture.SetGraphic(nullptr);
    }
  }
}

// Returns true for any blob field, even an empty or unreadable one, so callers must still check
// the picture; false means there is no blob to show.
bool TBRDBImage::LoadFromField() {
  if (!field_ || !field_->IsBlob()) return false;
  std::string bytes;
  try {
    bytes = field_->AsString();
  } catch (const std::exception&) {
    bytes.clear();  // an unreadable blob prints as an empty picture
  }
  // Records often repeat a picture, so equal bytes skip the decoding. The flag is needed as well:
  // before the first load the cache is empty and would match an empty blob.
  if (loaded_ && bytes == loadedBytes_) return true;
  LoadPictureFromBytes(*picture_, bytes);
  loadedBytes_ = std::move(bytes);
  // Set only after the load, because a change notice from the picture during it resets the flag.
  loaded_ = true;
  return true;
}

void TBRDBImage::PrintAt(double ofsX, double ofsY) {
  if (!IsPrintable() || !Printer()) return;
  TBRPrinter& s = *Printer();
  printing::TCanvas& canvas = s.PageCanvas();
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  canvas.Brush().SetColor(Color());
  if (LoadFromField()) {
    const TBRPrintableSize& z = Size();
    const int x0 = s.ToDeviceX(ofsX + z.Left), y0 = s.ToDeviceY(ofsY + z.Top);
    const int x1 = s.ToDeviceX(ofsX + z.Left + z.Width), y1 = s.ToDeviceY(ofsY + z.Top + z.Height);
    const TGraphic* graphic = picture_->Graphic();
    // An empty picture paints its area in Color when stretched and leaves it untouched otherwise.
    const bool empty = !graphic || graphic->Empty() || graphic->Width() <= 0;
    if (stretch_ && empty)
      canvas.FillRect(QRect(x0, y0, x1 - x0, y1 - y0));
    else if (!empty)
      DrawReportPicture(canvas, graphic, x0, y0, x1, y1, stretch_, center_, s.XFactor(), s.YFactor());
  }
  PaintOwnFrame(ofsX, ofsY);
}

// The layout height stands unless a blob was loaded. The load also fills the cache, so printing
// the same record afterwards need not decode again.
void TBRDBImage::MeasureStretchedHeight(double& height) {
  height = LayoutHeight();
  if (LoadFromField()) height = picture_->Height();
}

// --- design views ----------------------------------------------------------------------

void TBRShape::PaintShape(printing::TCanvas& c) const {
  const int w = Width(), h = Height();
  c.Brush().Assign(brush_.get());
  c.Pen().Assign(pen_.get());
  auto line = [&](int ax, int ay, int bx, int by) {
    c.MoveTo(ax, ay);
    c.LineTo(bx, by);
  };
  switch (shape_) {
    case TBRShapeType::brsRectangle: c.Rectangle(0, 0, w, h); break;
    case TBRShapeType::brsCircle: c.Ellipse(0, 0, w, h); break;
    case TBRShapeType::brsVertLine: line(w / 2, 0, w / 2, h); break;
    case TBRShapeType::brsHorLine: line(0, h / 2, w, h / 2); break;
    case TBRShapeType::brsTopAndBottom:
      line(0, 0, w, 0);
      // Row h already lies outside the control, so the lower line is drawn one pixel higher; the
      // right line below is moved in the same way.
      line(0, h - 1, w, h - 1);
      break;
    case TBRShapeType::brsRightAndLeft:
      line(0, 0, 0, h);
      line(w - 1, 0, w - 1, h);
      break;
    case TBRShapeType::brsRoundRect: {
      const int r = static_cast<int>(std::trunc(w * RoundFactor));
      QPainter& p = c.Painter();
      p.save();
      if (pen_->Style() == TPenStyle::psClear)
        p.setPen(Qt::NoPen);
      else
        p.setPen(QPen(printing::ToQColor(pen_->Color()), std::max(1, pen_->Width())));
      if (brush_->Style() == TBrushStyle::bsClear)
        p.setBrush(Qt::NoBrush);
      else
        p.setBrush(printing::ToQColor(brush_->Color()));
      p.drawRoundedRect(QRect(0, 0, w - 1, h - 1), r / 2.0, r / 2.0);
      p.restore();
      break;
    }
  }
}

void TBRShape::Paint(printing::TCanvas& canvas) {
  if (Printing()) return;
  PaintShape(canvas);
}

void TBRImage::PaintPicture(printing::TCanvas& canvas) const {
  const TGraphic* graphic = picture_->Graphic();
  if (!graphic || graphic->Empty()) return;
  // The natural size is the picture's pixels, scaled by the zoom.
  const double f = BRPixelFactor(DesignZoom());
  DrawReportPicture(canvas, graphic, 0, 0, Width(), Height(), stretch_, center_, f, f);
}

void TBRImage::Paint(printing::TCanvas& canvas) {
  if (Printing()) return;
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(TPenStyle::psDash);
  canvas.Pen().SetColor(clBlack);
  canvas.Rectangle(0, 0, Width(), Height());
  // The dashes are meant for the outline alone, so the pen is solid again before the picture is
  // drawn.
  canvas.Pen().SetStyle(TPenStyle::psSolid);
  PaintPicture(canvas);
}

std::string TBRDBImage::DesignText() const {
  // The field is searched for on each call, since field_ is set only during a run; without a
  // dataset or a matching field the element's own name is shown.
  if (dataSet_)
    if (TField* f = dataSet_->FindField(DataField)) return "(" + f->DisplayLabel() + ")";
  return "(" + Name() + ")";
}

void TBRDBImage::Paint(printing::TCanvas& canvas) {
  if (Printing()) return;
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(QRect(0, 0, Width(), Height()));
  canvas.Font().Assign(Font());
  // The text follows the zoom: size 10 at 150 percent becomes 15. Very small zooms would round to
  // 0, so 1 is the least.
  canvas.Font().SetSize(std::max(1, BRRound(Font()->Size() * DesignZoom() / 100.0)));
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  const std::string text = DesignText();
  // Text wider than the control starts at a negative position, which keeps its middle in view.
  canvas.TextOut((Width() - canvas.TextWidth(text)) / 2, (Height() - canvas.TextHeight(text)) / 2, text);
  // Marks and frame come last, as the background fill would cover them.
  PaintCornerMarks(canvas);
  PaintDesignFrame(canvas, true);
}
