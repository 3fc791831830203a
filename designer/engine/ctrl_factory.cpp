/*
 * Creates bands, elements and reports and places them on their parent. An adder calls the virtual
 * creator for its kind, so the design factory changes the class by overriding creators, while
 * placing, naming and sizing stay in the base class. A new component gets the same owner as the
 * band or report it is placed on, which gives the names one common scope. A guard holds the
 * component during its set-up and frees it if a step throws; only the finished component leaves
 * the adder.
 */
#include "designer/engine/ctrl_factory.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/stream/designer_routines.h"
#include "designer/stream/property_access.h"
#include "platform/component/class_builder.h"
#include "report/band_rep.h"
#include "report/br_graphic_controls.h"
#include "report/br_rich_text.h"
#include "report/br_text_controls.h"

namespace {

// A new component freed again when its set-up fails half-way.
template <class T>
class TNewComponent {
public:
  explicit TNewComponent(T* c) : c_(c) {}
  ~TNewComponent() {
    if (c_) c_->Free();
  }
  // A copy would free the same component twice.
  TNewComponent(const TNewComponent&) = delete;
  TNewComponent& operator=(const TNewComponent&) = delete;
  T* operator->() const { return c_; }
  T* get() const { return c_; }
  // Empties the guard, so its destructor leaves the component alone; from then on only the owner
  // is there to free it.
  T* release() { return std::exchange(c_, nullptr); }

private:
  T* c_;
};

// Passing false asks for a numbered name even when the bare base is free. The component must have
// its owner by now, as that is where the name has to be unique.
void GiveName(TComponent* c, std::string_view base) { c->SetName(UniqueComponentName(c->Owner(), base, false)); }

// Guards the element while its parent is set; the adder that gets it back wraps it again at once
// in its own guard.
TBRPrintable* OnBand(TBRPrintable* created, TWinControl* band) {
  TNewComponent<TBRPrintable> e(created);
  e->SetParent(band);
  return e.release();
}

}  // namespace

const TClassInfo& TBRCtrlFactory::StaticClass() {
  // Built on the first call and shared afterwards; it adds no properties, only the link to the
  // parent class.
  static const TClassInfo info = component::ClassBuilder<TBRCtrlFactory>("TBRCtrlFactory", &TComponent::StaticClass()).Build();
  return info;
}

const TClassInfo& TBRDCtrlFactory::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRDCtrlFactory>("TBRDCtrlFactory", &TBRCtrlFactory::StaticClass()).Build();
  return info;
}

TBRCtrlFactory::TBRCtrlFactory(TComponent* owner) : TComponent(owner) {}
TBRDCtrlFactory::TBRDCtrlFactory(TComponent* owner) : TBRCtrlFactory(owner) {}

// The new components belong to owner, which frees them.
TBRCustomBand* TBRCtrlFactory::CreateBand(TComponent* owner) { return new TBRBand(owner); }
TBRCustomBand* TBRCtrlFactory::CreateSubDetail(TComponent* owner) { return new TBRSubDetail(owner); }
TBRCustomBand* TBRCtrlFactory::CreateChildBand(TComponent* owner) { return new TBRChildBand(owner); }
TBRCustomBand* TBRCtrlFactory::CreateGroup(TComponent* owner) { return new TBRGroup(owner); }
TBandRep* TBRCtrlFactory::CreateReport(TComponent* owner) { return new TBandRep(owner); }
TBRPrintable* TBRCtrlFactory::CreateSysData(TComponent* owner) { return new TBRSysData(owner); }
TBRPrintable* TBRCtrlFactory::CreateLabel(TComponent* owner) { return new TBRLabel(owner); }
TBRPrintable* TBRCtrlFactory::CreateDBText(TComponent* owner) { return new TBRDBText(owner); }
TBRPrintable* TBRCtrlFactory::CreateShape(TComponent* owner) { return new TBRShape(owner); }
TBRPrintable* TBRCtrlFactory::CreateExpression(TComponent* owner) { return new TBRExpr(owner); }
TBRPrintable* TBRCtrlFactory::CreateMemo(TComponent* owner) { return new TBRMemo(owner); }
TBRPrintable* TBRCtrlFactory::CreateImage(TComponent* owner) { return new TBRImage(owner); }
TBRPrintable* TBRCtrlFactory::CreateDBImage(TComponent* owner) { return new TBRDBImage(owner); }
TBRPrintable* TBRCtrlFactory::CreateRichText(TComponent* owner) { return new TBRRichText(owner); }
TBRPrintable* TBRCtrlFactory::CreateDBRichText(TComponent* owner) { return new TBRDBRichText(owner); }

// The inherited adders reach these overrides through their virtual calls, so the same adder run on
// this factory yields a design element.
TBRCustomBand* TBRDCtrlFactory::CreateBand(TComponent* owner) { return new TBRDesignBand(owner); }
TBRCustomBand* TBRDCtrlFactory::CreateSubDetail(TComponent* owner) { return new TBRDesignSubdetail(owner); }
TBRCustomBand* TBRDCtrlFactory::CreateChildBand(TComponent* owner) { return new TBRDesignChildBand(owner); }
TBRCustomBand* TBRDCtrlFactory::CreateGroup(TComponent* owner) { return new TBRDesignGroup(owner); }
// The design report itself lives on the designer's window; a report made
// here is the engine's plain one.
TBandRep* TBRDCtrlFactory::CreateReport(TComponent* owner) { return new TBandRep(owner); }
TBRPrintable* TBRDCtrlFactory::CreateSysData(TComponent* owner) { return new TBRDesignSysdata(owner); }
TBRPrintable* TBRDCtrlFactory::CreateLabel(TComponent* owner) { return new TBRDesignLabel(owner); }
TBRPrintable* TBRDCtrlFactory::CreateDBText(TComponent* owner) { return new TBRDesignDBText(owner); }
TBRPrintable* TBRDCtrlFactory::CreateShape(TComponent* owner) { return new TBRDesignShape(owner); }
TBRPrintable* TBRDCtrlFactory::CreateExpression(TComponent* owner) { return new TBRDesignExpr(owner); }
TBRPrintable* TBRDCtrlFactory::CreateMemo(TComponent* owner) { return new TBRDesignMemo(owner); }
TBRPrintable* TBRDCtrlFactory::CreateImage(TComponent* owner) { return new TBRDesignImage(owner); }
TBRPrintable* TBRDCtrlFactory::CreateDBImage(TComponent* owner) { return new TBRDesignDBImage(owner); }
TBRPrintable* TBRDCtrlFactory::CreateRichText(TComponent* owner) { return new TBRDesignRichtext(owner); }
TBRPrintable* TBRDCtrlFactory::CreateDBRichText(TComponent* owner) { return new TBRDesignDBRichtext(owner); }

// Not virtual itself, but CreateSysData is, so the design factory still gets its own class here.
// The fixed size replaces the class's default.
TBRPrintable* TBRCtrlFactory::AddSysData(TWinControl* band, int x, int y) {
  TNewComponent<TBRPrintable> e(OnBand(CreateSysData(band->Owner()), band));
  GiveName(e.get(), "Sysdata");
  e->SetTop(y);
  e->SetLeft(x);
  e->SetWidth(60);
  e->SetHeight(20);
  return e.release();
}

TBRPrintable* TBRCtrlFactory::AddLabel(TWinControl* band, int x, int y) {
  TNewComponent<TBRPrintable> e(OnBand(CreateLabel(band->Owner()), band));
  GiveName(e.get(), "Reportlabel");
  e->SetTop(y);
  e->SetLeft(x);
  // Set by its published name, so it works for whichever label class the creator made.
  SetStrPropByName(e.get(), "Caption", "ReportLabel");
  return e.release();
}

TBRPrintable* TBRCtrlFactory::AddExpression(TWinControl* band, int x, int y) {
  TNewComponent<TBRPrintable> e(OnBand(CreateExpression(band->Owner()), band));
  GiveName(e.get(), "Expression");
  // Only name and position are set here; the size is left to the class.
  e->SetTop(y);
  e->SetLeft(x);
  return e.release();
}

TBRPrintable* TBRCtrlFactory::AddDBText(TWinControl* band, int x, int y) {
  TNewComponent<TBRPrintable> e(OnBand(CreateDBText(band->Owner()), band));
  GiveName(e.get(), "DBText");
  e->SetTop(y);
  e->SetLeft(x);
  return e.release();
}

// Shapes, memos, rich texts and rich-text fields end on the band's bottom
// edge at the latest: a new element never reaches over the bands below.
TBRPrintable* TBRCtrlFactory::AddShape(TWinControl* band, int x, int y) {
  TNewComponent<TBRPrintable> e(OnBand(CreateShape(band->Owner()), band));
  e->SetTop(y);
  e->SetLeft(x);
  // On a band 100 high, a shape at y 80 gets at most 20; a smaller default height is kept.
  e->SetHeight(std::min(e->Height(), band->Height() - y));
  GiveName(e.get(), "Shape");
  return e.release();
}

TBRPrintable* TBRCtrlFactory::AddMemo(TWinControl* band, int x, int y) {
  TNewComponent<TBRPrintable> e(OnBand(CreateMemo(band->Owner()), band));
  GiveName(e.get(), "Memo");
  e->SetLeft(x);
  e->SetTop(y);
  // Goes off before the width and height are set, so that the fixed size is not left to automatic
  // sizing.
  SetBoolPropByName(e.get(), "AutoSize", false);
  e->SetWidth(150);
  // Uses the top read back from the memo. With a band height of 100 and a top of 70, the memo gets
  // 30 instead of 40.
  e->SetHeight(std::min(40, band->Height() - e->Top()));
  e->SetCursor(crArrow);
  SetBoolPropByName(e.get(), "TabStop", false);
  return e.release();
}

TBRPrintable* TBRCtrlFactory::AddImage(TWinControl* band, int x, int y) {
  TNewComponent<TBRPrintable> e(OnBand(CreateImage(band->Owner()), band));
  GiveName(e.get(), "Image");
  e->SetLeft(x);
  e->SetTop(y);
  e->SetWidth(60);
  e->SetHeight(60);
  return e.release();
}

TBRPrintable* TBRCtrlFactory::AddDBImage(TWinControl* band, int x, int y) {
  TNewComponent<TBRPrintable> e(OnBand(CreateDBImage(band->Owner()), band));
  GiveName(e.get(), "DBImage");
  e->SetLeft(x);
  e->SetTop(y);
  e->SetWidth(60);
  e->SetHeight(60);
  return e.release();
}

TBRPrintable* TBRCtrlFactory::AddRichText(TWinControl* band, int x, int y) {
  TNewComponent<TBRPrintable> e(OnBand(CreateRichText(band->Owner()), band));
  GiveName(e.get(), "Richtext");
  e->SetLeft(x);
  e->SetTop(y);
  e->SetHeight(std::min(e->Height(), band->Height() - y));
  return e.release();
}

TBRPrintable* TBRCtrlFactory::AddDBRichText(TWinControl* band, int x, int y) {
  TNewComponent<TBRPrintable> e(OnBand(CreateDBRichText(band->Owner()), band));
  GiveName(e.get(), "DBRichtext");
  e->SetLeft(x);
  e->SetTop(y);
  // A band 100 high and y 70 give 30; with y 20 the limit of 50 applies.
  e->SetHeight(std::min(50, band->Height() - y));
  return e.release();
}

namespace {

// Common path of the band adders. setUp runs once the band has its parent and before it gets its
// name and height; if it throws, the guard frees the band.
TBRCustomBand* PlaceBand(TBRCustomBand* created, TWinControl* report, int height,
                         const std::function<void(TBRCustomBand*)>& setUp = {}) {
  TNewComponent<TBRCustomBand> b(created);
  b->SetParent(report);
  // An empty setUp tests false and is skipped, as for sub-details, groups and child bands.
  if (setUp) setUp(b.get());
  GiveName(b.get(), "Band");
  if (height != -1) b->SetHeight(height);
  return b.release();
}

}  // namespace

TBRCustomBand* TBRCtrlFactory::AddBand(TWinControl* report, TBRBandType bandType, int height) {
  // BandType goes in by its published name, as an integer, so the lambda need not know whether
  // CreateBand made a plain or a design band.
  return PlaceBand(CreateBand(report->Owner()), report, height, [bandType](TBRCustomBand* b) {
    SetIntPropByName(b, "BandType", static_cast<int>(bandType));
  });
}

TBRCustomBand* TBRCtrlFactory::AddSubDetail(TWinControl* report, int height) {
  return PlaceBand(CreateSubDetail(report->Owner()), report, height);
}
TBRCustomBand* TBRCtrlFactory::AddGroup(TWinControl* report, int height) {
  return PlaceBand(CreateGroup(report->Owner()), report, height);
}
TBRCustomBand* TBRCtrlFactory::AddChildBand(TWinControl* report, int height) {
  return PlaceBand(CreateChildBand(report->Owner()), report, height);
}

// Unlike the other adders, this one gives no name and sets neither position nor size; it only
// links the report to its parent.
TBandRep* TBRCtrlFactory::AddReport(TWinControl* parent) {
  TNewComponent<TBandRep> r(CreateReport(parent->Owner()));
  r->SetParent(parent);
  return r.release();
}
