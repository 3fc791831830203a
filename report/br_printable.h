#pragma once
// The common panel base of the report and its bands, and the base class of
// everything printed on a band. Models, not widgets: measures are held in
// 0.1 mm (exact), the pixel bounds follow them at 96 dpi and the design zoom.
// A run reads the measures only, so the zoom never changes a printed page.

#include <functional>
#include <memory>
#include <string>

#include "platform/component/control.h"
#include "platform/data/db.h"
#include "report/br_frame.h"
#include "report/br_unit_values.h"

class TCustomBandRep;
class TBRCustomBand;
class TBRPrinter;


// Screen pixels per 0.1 mm at a design zoom (percent).
inline double BRPixelFactor(int zoom) { return kBRScreenFactor * zoom / 100.0; }

class TBRBasePanel : public TWinControl {
  TV_CLASS(TBRBasePanel)
public:
  explicit TBRBasePanel(TComponent* owner);
  TBRFrame* Frame() const { return frame_.get(); }
  int Zoom() const { return zoom_; }
  // 0 is ignored; the zoom reaches every printable and panel inside.
  virtual void WriteZoom(int value);
  // Design view: the client area in Color (silver while disabled); the
  // report and the bands draw their rulers, outlines and captions on top.
  virtual void Paint(printing::TCanvas& canvas);
  // The design ruler in units (labels on the report only).
  virtual void PaintRuler(printing::TCanvas& canvas, TBRUnit units);
  // Font size of character rulers.
  double RulerFontSize = 12;

protected:
  // Re-applies the pixel bounds after a zoom change.
  virtual void ApplyZoom() {}

private:
  std::unique_ptr<TBRFrame> frame_;
  int zoom_ = 100;
};

// A printable's measures in 0.1 mm.
struct TBRPrintableSize {
  double Left = 20, Top = 20, Width = 20, Height = 20;
};

class TBRPrintable : public TWinControl {
  TV_CLASS(TBRPrintable)
public:
  explicit TBRPrintable(TComponent* owner);
  ~TBRPrintable() override;

  TBRFrame* Frame() const { return &frame_; }
  const TBRPrintableSize& Size() const { return size_; }
  // The stored form of the size ("Size.Values").
  TBRUnitValues* SizeValues() const { return &sizeValues_; }
  // Sets the measures (0.1 mm) and the pixel bounds from them.
  void SetSize(double left, double top, double width, double height);
  void SetSizeLeft(double v) { SetSize(v, size_.Top, size_.Width, size_.Height); }
  void SetSizeWidth(double v) { SetSize(size_.Left, size_.Top, v, size_.Height); }
  void SetSizeHeight(double v) { SetSize(size_.Left, size_.Top, size_.Width, v); }
  // The zoom of the design view; the pixel bounds follow it.
  int DesignZoom() const { return designZoom_; }
  void SetDesignZoom(int zoom);
  // The size in screen pixels at zoom 100: what text layout measures
  // against, in the design view and in a run alike.
  int LayoutWidth() const { return BRRound(size_.Width * kBRScreenFactor); }
  int LayoutHeight() const { return BRRound(size_.Height * kBRScreenFactor); }
  TAlignment Alignment() const { return alignment_; }
  virtual void WriteAlignment(TAlignment value);
  bool AlignToBand() const { return alignToBand_; }
  void SetAlignToBand(bool v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v) { transparent_ = v; Invalidate(); }
  bool UseRightToLeftAlignment() const { return BiDiMode() == TBiDiMode::bdRightToLeft; }

  TCustomBandRep* ParentReport() const { return parentReport_; }
  void SetParentReport(TCustomBandRep* r) { parentReport_ = r; }
  TBRCustomBand* ParentBand() const;
  TBRPrinter* Printer() const { return printer_; }
  bool Printing() const { return printing_; }
  bool Finished() const { return finished_; }
  void SetFinished(bool v) { finished_ = v; }
  // Set by the band after it moved to continue this control: the control
  // must place at least one line, clipped to the band if need be.
  bool MustProgress = false;

  virtual bool IsPrintable() const { return Enabled() || !Visible(); }
  // Name of the design-time editor class (see br_printable_editor.h).
  virtual std::string EditorClass() const { return "TBRPrintableEditor"; }
  virtual void AlignInBand();
  virtual void BeginPrinting();
  // OfsX, OfsY: the band's position in 0.1 mm.
  virtual void PrintAt(double ofsX, double ofsY);
  virtual void HandleBandEvent(TObject* sender, int code);
  virtual void EndPrinting();
  // Called on the GUI thread before a run on a worker starts: take what
  // lives in GUI objects while it is safe to read them.
  virtual void PrepareThreadedRun() {}
  // Pixel height (96 dpi) the control needs to show all of its content.
  virtual void MeasureStretchedHeight(double& height) { (void)height; }
  virtual void CurrentFieldText(std::string& text) { (void)text; }
  // Design view on a canvas whose origin is the control's top left, in
  // zoomed screen pixels: white unless transparent, the corner marks and
  // the frame. Nothing while printing.
  virtual void Paint(printing::TCanvas& canvas);
  // Counts what the control has placed so far in this run (lines printed);
  // the band tells a pass that placed nothing from one that did.
  virtual int ProgressMark() const { return 0; }
  // True for controls whose content decides the band's expanded height.
  virtual bool StretchesWithBand() const { return false; }

  void SetParent(TWinControl* parent) override;
  void SetBounds(int left, int top, int width, int height) override;
  void DefineProperties(TFiler& filer) override;

protected:
  // Draws the frame around the control's device rectangle at band offset.
  void PaintOwnFrame(double ofsX, double ofsY);
  // The design view's parts.
  void PaintCornerMarks(printing::TCanvas& canvas) const;
  // The frame around the client rectangle (less one pixel at the right and
  // bottom when inset), at the design zoom.
  void PaintDesignFrame(printing::TCanvas& canvas, bool inset) const;

private:
  // Parts of the element, not blocks of their own: a report holds thousands.
  mutable TBRFrame frame_;
  TBRPrintableSize size_;
  mutable TBRUnitValues sizeValues_;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool alignToBand_ = false;
  bool transparent_ = false;
  TCustomBandRep* parentReport_ = nullptr;
  TBRPrinter* printer_ = nullptr;
  bool printing_ = false;
  bool finished_ = true;
  bool aligning_ = false;
  bool applying_ = false;
  int designZoom_ = 100;
};

// Walks the printables of a panel, through nested panels.
void ForEachPrintable(TWinControl* panel, const std::function<void(TBRPrintable*)>& proc);
