#pragma once
// The bands of a designed report: the engine's bands with a print switch,
// a print condition and a page filter that the design report applies, a
// picture drawn behind the band in the designer, the band's name and script
// mark on the design surface, the drop of data fields from the designer's
// field list, and the reading of older definitions' lock flags into the
// property add-ons. Sub-detail and group bands keep their run order in
// step with their vertical order when the user drags them.

#include <memory>
#include <string>
#include <type_traits>

#include "designer/elements/label_report.h"
#include "platform/component/picture.h"
#include "report/br_bands.h"

class IBRDesignReportHost;
class TFiler;
namespace printing {
class TCanvas;
}
class TRuntimeComponentLoader;

using TBRBandBeforePrintUserEvent = TEvent<void(TBRCustomBand* sender, bool& printBand)>;
using TBRBandAfterPrintUserEvent = TEvent<void(TBRCustomBand* sender, bool bandPrinted)>;

// What the six design bands share; each design band is also one of these.
class TBRDesignBandParts {
public:
  explicit TBRDesignBandParts(TBRCustomBand& band);
  virtual ~TBRDesignBandParts();

  // The print switch: False keeps the band from printing in a design report.
  bool EditorEnabled = true;
  // The page filter (0 = no limit).
  int StartPageNum = 0, EndPageNum = 0, PageStep = 0;
  bool NotOnFirstPage = false;
  int BandNum = 0;
  TBitmap* DesignBackground() const { return designBackground_.get(); }
  // Copies the picture and repaints.
  void WriteDesignBackground(const TBitmap* picture);
  int DesignBackgroundDX = 0, DesignBackgroundDY = 0;
  // The group's print decision of its last print (GROUPPRINTED).
  bool LastPrintDecision = false;
  // The user's handlers, called after the design report's rules (they see
  // its decision and may change it). The engine's slots of the same names
  // hold the chains that call them.
  TBRBandBeforePrintUserEvent BeforePrint;
  TBRBandAfterPrintUserEvent AfterPrint;

  // The print condition: Expression, the group's PrintExpression.
  virtual const std::string& PrintCondition() const = 0;
  // A page footer that is not printed on the last page (plain, loop and
  // strings bands; the others never).
  virtual bool NotOnLastPageSet() const { return false; }

  // The host of the band's design report when that is the design engine;
  // null otherwise.
  IBRDesignReportHost* DesignEngine() const;

  // Drag and drop of data fields from the designer's field list.
  void DataFieldDragOver(TObject* sender, TObject* source, int x, int y, TDragState state, bool& accept);
  void DataFieldDragDrop(TObject* sender, TObject* source, int x, int y);

protected:
  // The chains in the engine's event slots: the design report's rules, then
  // the user's handler (which sees their decision and may change it).
  void BeforePrintChain(TBRCustomBand* sender, bool& printBand);
  void AfterPrintChain(TBRCustomBand* sender, bool bandPrinted);
  // The design layer over the engine's drawing: the background picture, the
  // band's name and the script mark.
  void PaintDesignLayer(printing::TCanvas& canvas);
  // Where the design layer writes (the name, the script mark), so that the
  // band-type caption keeps clear of it.
  void DesignLayerAreas(printing::TCanvas& canvas, std::vector<QRect>& taken) const;
  // Older definitions' "Block..." flags become add-ons; "BRDesigner" is
  // read and dropped.
  void DefineLegacyProperties(TFiler& filer);

  TBRCustomBand& band_;

private:
  std::unique_ptr<TBitmap> designBackground_;
};

// Puts the legacy add-on flag name on component when its report's host is
// the design engine; otherwise the value is dropped.
void SetLegacyBoolAddon(TComponent* component, const std::string& name);
void SetLegacyIntAddon(TComponent* component, const std::string& name, int value);
// The design band behind a band, or null.
TBRDesignBandParts* DesignBandParts(TBRCustomBand* band);

// A design band over the engine band Base: the chains in its event slots
// (the label child band keeps its own before-print path), the design layer
// over its drawing, the legacy properties before its own.
template <class Base>
class TBRDesignBandOf : public Base, public TBRDesignBandParts {
public:
  explicit TBRDesignBandOf(TComponent* owner) : Base(owner), TBRDesignBandParts(static_cast<TBRCustomBand&>(*this)) {
    if constexpr (!std::is_base_of_v<TBREChildBand, Base>)
      this->TBRCustomBand::BeforePrint = [this](TBRCustomBand* sender, bool& print) { BeforePrintChain(sender, print); };
  }
  using TBRDesignBandParts::AfterPrint;
  void Paint(printing::TCanvas& canvas) override {
    Base::Paint(canvas);
    PaintDesignLayer(canvas);
  }
  void DefineProperties(TFiler& filer) override {
    DefineLegacyProperties(filer);
    Base::DefineProperties(filer);
  }

protected:
  void CaptionObstacles(printing::TCanvas& canvas, std::vector<QRect>& taken) const override {
    Base::CaptionObstacles(canvas, taken);
    DesignLayerAreas(canvas, taken);
  }
};

// A design band that prints under its Expression and may be left off the
// last page: the plain band, the loop band and the strings band.
template <class Base>
class TBRDesignPrintBandOf : public TBRDesignBandOf<Base> {
public:
  using TBRDesignBandOf<Base>::TBRDesignBandOf;
  using TBRDesignBandParts::BeforePrint;
  std::string Expression;
  bool NotOnLastPage = false;
  const std::string& PrintCondition() const override { return Expression; }
  bool NotOnLastPageSet() const override { return NotOnLastPage; }
};

class TBRDesignBand : public TBRDesignPrintBandOf<TBRBand> {
  TV_CLASS(TBRDesignBand)
public:
  using TBRDesignPrintBandOf::TBRDesignPrintBandOf;
};

class TBRDesignSubdetail : public TBRDesignBandOf<TBRSubDetail> {
  TV_CLASS(TBRDesignSubdetail)
public:
  using TBRDesignBandOf::TBRDesignBandOf;
  using TBRDesignBandParts::BeforePrint;
  std::string Expression;
  // True only while the component mover applies a move to the band.
  bool CompMoverMoving = false;
  const std::string& PrintCondition() const override { return Expression; }

protected:
  void ChangeBounds(int left, int top, int width, int height) override;
  void Notification(TComponent* component, TOperation operation) override;
};

class TBRDesignLoopband : public TBRDesignPrintBandOf<TBRLoopBand> {
  TV_CLASS(TBRDesignLoopband)
public:
  using TBRDesignPrintBandOf::TBRDesignPrintBandOf;
};

class TBRDesignStringsband : public TBRDesignPrintBandOf<TBRStringsBand> {
  TV_CLASS(TBRDesignStringsband)
public:
  using TBRDesignPrintBandOf::TBRDesignPrintBandOf;
};

class TBRDesignGroup : public TBRDesignBandOf<TBRGroup> {
  TV_CLASS(TBRDesignGroup)
public:
  using TBRDesignBandOf::TBRDesignBandOf;
  using TBRDesignBandParts::BeforePrint;
  // The print condition (the engine group's Expression is its break).
  std::string PrintExpression;
  bool CompMoverMoving = false;
  const std::string& PrintCondition() const override { return PrintExpression; }

protected:
  void ChangeBounds(int left, int top, int width, int height) override;
  void Notification(TComponent* component, TOperation operation) override;
};

// The child band (of another band, and the label report's row gap and
// spacers): the design report's rules run before the label counting.
class TBRDesignChildBand : public TBRDesignBandOf<TBREChildBand> {
  TV_CLASS(TBRDesignChildBand)
public:
  using TBRDesignBandOf::TBRDesignBandOf;
  // The label band's published BeforePrint stays the user's handler.
  using TBREChildBand::BeforePrint;
  std::string Expression;
  const std::string& PrintCondition() const override { return Expression; }
  void CountPagePrints(TBRCustomBand* sender, bool& printBand) override;
};

// Moves band right before `before` (to the end without one) among the
// bands of its owner of bandClass with its Master, and so in their run
// order. Links and add-ons survive.
void ReorderSiblingBands(TBRCustomBand* band, TBRCustomBand* before, const TClassInfo& bandClass);
