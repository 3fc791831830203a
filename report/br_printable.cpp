/*
 * Gives report panels and printable controls their shared behaviour: streaming, zoom, placement in
 * a band, the design view and the frame on the page. A printable keeps exact measures in size_ and
 * derives its pixel bounds from them, so SetSize is the centre through which zooming, outside
 * moves and alignment pass. Two flags, applying_ and aligning_, keep these paths from calling each
 * other in circles. For a run, BeginPrinting fetches the printer that PrintAt draws on, and
 * EndPrinting lets go of it.
 */
#include "report/br_printable.h"

#include <QPainter>
#include <QRect>

#include "platform/component/class_builder.h"
#include "platform/component/filer.h"
#include "platform/printing/canvas.h"
#include "report/band_rep.h"
#include "report/br_bands.h"
#include "report/br_design_view.h"
#include "report/br_printer.h"

const TClassInfo& TBRBasePanel::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRBasePanel>("TBRBasePanel", &TWinControl::StaticClass())
          .Int("Color", &TControl::Color, &TControl::SetColor, clWindow, &component::ColorIdents())
          .Stored(&TControl::IsColorStored)
          .Bool("Enabled", &TControl::Enabled, &TControl::SetEnabled, true)
          .Object<TFont>("Font", &TControl::Font, &TControl::SetFont)
          .Stored(&TControl::IsFontStored)
          .Bool("ParentFont", &TControl::ParentFont, &TControl::SetParentFont, true)
          .Object<TBRFrame>("Frame", &TBRBasePanel::Frame, nullptr)
          .Build();
  return info;
}

TBRBasePanel::TBRBasePanel(TComponent* owner) : TWinControl(owner), frame_(std::make_unique<TBRFrame>(this)) {}

// Passes the zoom down the tree: nested panels repeat this for their own children, printables
// recompute their pixels. A zoom of 0 is ignored.
void TBRBasePanel::WriteZoom(int value) {
  if (value == 0) return;
  zoom_ = value;
  ApplyZoom();
  const std::vector<TControl*> controls = ControlList();
  for (TControl* c : controls) {
    if (auto* p = dynamic_cast<TBRBasePanel*>(c))
      p->WriteZoom(value);
    else if (auto* printable = dynamic_cast<TBRPrintable*>(c))
      printable->SetDesignZoom(value);
  }
  Invalidate();
}

// A disabled panel is filled with silver instead of its own colour, so it stands out in the design
// view.
void TBRBasePanel::Paint(printing::TCanvas& canvas) {
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  canvas.Brush().SetColor(Enabled() ? Color() : clSilver);
  canvas.FillRect(QRect(0, 0, Width(), Height()));
}

void TBRBasePanel::PaintRuler(printing::TCanvas& canvas, TBRUnit units) {
  PaintBRRuler(canvas, units, Width(), Height(), zoom_, RulerFontSize, dynamic_cast<TCustomBandRep*>(this) != nullptr);
}

namespace {
const TIdentMap& AlignmentIdents() {
  static const TIdentMap map{{0, "taLeftJustify"}, {1, "taRightJustify"}, {2, "taCenter"}};
  return map;
}
}  // namespace

const TClassInfo& TBRPrintable::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRPrintable>("TBRPrintable", &TWinControl::StaticClass())
          .Creatable()
          .Bool("Enabled", &TControl::Enabled, &TControl::SetEnabled, true)
          // Written by name; our earlier files wrote the number, still read.
          .Int("Alignment", [](const TBRPrintable& p) { return static_cast<int>(p.Alignment()); },
               [](TBRPrintable& p, int v) {
                 // Only 0, 1 and 2 have a TAlignment value here. A number such as 3 stops the
                 // reading before the cast could make an alignment without a name.
                 if (v < 0 || v > 2) throw EReadError("Ung\xFCltiger Eigenschaftswert: " + std::to_string(v));
                 p.WriteAlignment(static_cast<TAlignment>(v));
               },
               std::nullopt, &AlignmentIdents())
          .Bool("AlignToBand", &TBRPrintable::AlignToBand, &TBRPrintable::SetAlignToBand, false)
          .Object<TBRFrame>("Frame", &TBRPrintable::Frame, nullptr)
          .Object<TBRUnitValues>("Size", &TBRPrintable::SizeValues, nullptr)
          .Build();
  return info;
}

void TBRPrintable::DefineProperties(TFiler& filer) {
  TWinControl::DefineProperties(filer);
  // Only the text controls publish Transparent; definitions written while
  // every printable did still read (the value is not written again).
  if (filer.Wants("Transparent"))
    filer.DefineProperty("Transparent", [this](TReader& reader) { SetTransparent(reader.ReadBoolean()); }, nullptr, false);
  sizeValues_.DefineOwnerValues(filer);
}

TBRPrintable::TBRPrintable(TComponent* owner)
    : TWinControl(owner),
      frame_(this),
      sizeValues_(
          4,
          [this](std::span<double> v) {
            // The stored order is height, left, top, width, whereas SetSize takes left, top,
            // width, height. The setter below therefore passes v[1], v[2], v[3], v[0], and the
            // names for refused values follow the stored order.
            v[0] = size_.Height;
            v[1] = size_.Left;
            v[2] = size_.Top;
            v[3] = size_.Width;
          },
          [this](std::span<const double> v) { SetSize(v[1], v[2], v[3], v[0]); },
          [this](TReader& reader, std::size_t i, const std::string& stored) {
            static constexpr const char* kNames[] = {"Size.Height", "Size.Left", "Size.Top", "Size.Width"};
            RefuseStoredMeasure(reader, *this, kNames[i], stored);
          }) {
  SetColor(clWhite);
  SetSize(20, 20, 20, 20);
}

TBRPrintable::~TBRPrintable() = default;

// Keeps the exact measures first and then derives the rounded pixels. While applying_ is set,
// SetBounds passes the pixels straight on; otherwise it would turn them back into measures and
// lose the exact ones. Alignment comes last, since a new width moves a centred or right-aligned
// control, and is left out when AlignInBand itself is at work.
void TBRPrintable::SetSize(double left, double top, double width, double height) {
  size_ = {left, top, width, height};
  const double f = BRPixelFactor(designZoom_);
  applying_ = true;
  TWinControl::SetBounds(BRRound(left * f), BRRound(top * f), BRRound(width * f), BRRound(height * f));
  applying_ = false;
  if (alignToBand_ && !aligning_) AlignInBand();
}

void TBRPrintable::SetDesignZoom(int zoom) {
  if (zoom <= 0 || zoom == designZoom_) return;
  designZoom_ = zoom;
  // The pixels are computed anew from the exact measures, so zooming in and out many times adds up
  // no rounding errors.
  SetSize(size_.Left, size_.Top, size_.Width, size_.Height);
}

void TBRPrintable::SetBounds(int left, int top, int width, int height) {
  if (applying_) {
    TWinControl::SetBounds(left, top, width, height);
    return;
  }
  // Pixel bounds set from outside (a designer) become the measures; a
  // measure whose pixels did not change keeps its exact value.
  const double f = BRPixelFactor(designZoom_);
  // With a factor of 0.4 a left of 101 lies at pixel 40. Moving only the top passes 40 again and
  // keeps 101, where dividing would give 100.
  SetSize(left == Left() ? size_.Left : left / f, top == Top() ? size_.Top : top / f,
          width == Width() ? size_.Width : width / f, height == Height() ? size_.Height : height / f);
}

TBRCustomBand* TBRPrintable::ParentBand() const { return component::DynamicCast<TBRCustomBand>(Parent()); }

void TBRPrintable::WriteAlignment(TAlignment value) {
  alignment_ = value;
  if (alignToBand_) AlignInBand();
  Invalidate();
}

void TBRPrintable::SetAlignToBand(bool v) {
  alignToBand_ = v;
  if (v) AlignInBand();
}

// Changes the left side only. Left alignment needs no band; the others keep their position until
// the control has one. SetSize asks for alignment too, and aligning_ ends that loop.
void TBRPrintable::AlignInBand() {
  if (!alignToBand_ || aligning_) return;
  aligning_ = true;
  if (alignment_ == TAlignment::taLeftJustify) {
    SetSizeLeft(0);
  } else if (auto* band = ParentBand()) {
    // In a band 1901 wide, a control of 300 is put at 1601 on the right, or at 800 in the centre,
    // where the half of 800.5 is cut off. A control wider than the band gets a negative left.
    const double bandWidth = band->BandSize().Width;
    if (alignment_ == TAlignment::taRightJustify)
      SetSizeLeft(bandWidth - size_.Width);
    else
      SetSizeLeft(static_cast<double>(static_cast<std::int64_t>((bandWidth - size_.Width) / 2)));
  }
  aligning_ = false;
}

// Remembers the report, directly or through the band, and takes over the panel's zoom. A parent
// that is neither report nor band leaves parentReport_ as it was.
void TBRPrintable::SetParent(TWinControl* parent) {
  TWinControl::SetParent(parent);
  // The class tables answer these without the run-time type walk, which
  // was a good part of placing each element of a long report.
  if (auto* rep = component::DynamicCast<TCustomBandRep>(parent))
    parentReport_ = rep;
  else if (auto* band = component::DynamicCast<TBRCustomBand>(parent))
    parentReport_ = band->ParentReport();
  if (auto* panel = component::DynamicCast<TBRBasePanel>(parent)) SetDesignZoom(panel->Zoom());
}

void TBRPrintable::PaintCornerMarks(printing::TCanvas& canvas) const {
  const int w = Width(), h = Height();
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(TPenStyle::psSolid);
  canvas.Pen().SetColor(clBlack);
  // Draws an angle with arms of 3 pixels; dx and dy are 1 or -1 and point into the control.
  auto mark = [&](int x, int y, int dx, int dy) {
    canvas.MoveTo(x, y + 3 * dy);
    canvas.LineTo(x, y);
    canvas.LineTo(x + 3 * dx, y);
  };
  mark(0, 0, 1, 1);
  mark(w - 1, 0, -1, 1);
  mark(0, h - 1, 1, -1);
  mark(w - 1, h - 1, -1, -1);
}

void TBRPrintable::PaintDesignFrame(printing::TCanvas& canvas, bool inset) const {
  // An inch has 254 tenths of a millimetre, so this is screen pixels per 0.1 mm at the design
  // zoom; a zoom of 200 doubles it.
  const double f = designZoom_ * (kBRScreenPixelsPerInch / 254.0) / 100;
  // Pulls the right and bottom edges in by one pixel, so that they fall on the control's last
  // column and row.
  const int d = inset ? 1 : 0;
  frame_.PaintFrame(canvas, 0, 0, Width() - d, Height() - d, f, f);
}

void TBRPrintable::Paint(printing::TCanvas& canvas) {
  // Between BeginPrinting and EndPrinting the design view draws nothing.
  if (printing_) return;
  if (!transparent_) {
    canvas.Brush().SetStyle(TBrushStyle::bsSolid);
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(QRect(0, 0, Width(), Height()));
  }
  PaintCornerMarks(canvas);
  PaintDesignFrame(canvas, true);
}

void TBRPrintable::BeginPrinting() {
  printing_ = true;
  finished_ = true;
  MustProgress = false;
  // A control may have been put into its band before the band knew its report, so the band is
  // asked once more. If no report is found, printer_ stays null and PaintOwnFrame draws nothing.
  if (!parentReport_) {
    if (auto* band = ParentBand()) parentReport_ = band->ParentReport();
  }
  printer_ = parentReport_ ? parentReport_->PageSink() : nullptr;
}

void TBRPrintable::EndPrinting() {
  printing_ = false;
  printer_ = nullptr;
}

void TBRPrintable::HandleBandEvent(TObject*, int code) {
  if (code == 2) AlignInBand();
}

// Each edge is converted from its own position on the page, not as a start plus a converted width.
// A control that ends where the next begins thus gets the same device coordinate there.
void TBRPrintable::PaintOwnFrame(double ofsX, double ofsY) {
  if (!printer_ || !frame_.AnySideDrawn()) return;
  TBRPrinter& p = *printer_;
  frame_.PaintFrame(p.PageCanvas(), p.ToDeviceX(ofsX + size_.Left), p.ToDeviceY(ofsY + size_.Top),
                     p.ToDeviceX(ofsX + size_.Left + size_.Width), p.ToDeviceY(ofsY + size_.Top + size_.Height),
                     p.XFactor(), p.YFactor());
}

void TBRPrintable::PrintAt(double ofsX, double ofsY) { PaintOwnFrame(ofsX, ofsY); }

// Looks into plain containers at any depth but not into child bands, whose printables are left to
// a call for that band. A printable is handed to proc and not searched further. The list is copied
// first, so proc may add or remove children, but it must not delete one that is still to come.
void ForEachPrintable(TWinControl* panel, const std::function<void(TBRPrintable*)>& proc) {
  if (!panel) return;
  const std::vector<TControl*> controls = panel->ControlList();
  for (TControl* c : controls) {
    if (auto* p = dynamic_cast<TBRPrintable*>(c))
      proc(p);
    else if (auto* w = dynamic_cast<TWinControl*>(c); w && !dynamic_cast<TBRCustomBand*>(w))
      ForEachPrintable(w, proc);
  }
}
