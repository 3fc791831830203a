/*
 * Gives the report's band classes their design-time side: published properties, print and drag
 * hooks, the layer painted over a band and the order of sibling bands. TBRDesignBandParts hooks
 * itself into its band and reaches the report and the engine through DesignReportOf; without them
 * the engine-dependent work is left out. The StaticClass functions put the class descriptions
 * together from the Add templates. When the component mover shifts a sub-detail or group,
 * ChangeBounds goes through MoverChangesTop to ReorderSiblingBands, which takes the siblings out
 * of their owner and puts them back in the new order.
 */
#include "designer/elements/design_bands.h"

#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>

#include "designer/elements/design_report_host.h"
#include "designer/elements/design_report_link.h"
#include "designer/elements/script_interpreter.h"
#include "designer/stream/band_links.h"
#include "designer/stream/property_access.h"
#include "designer/stream/property_addons.h"
#include "designer/stream/runtime_loader.h"
#include "platform/component/class_builder.h"
#include "platform/component/filer.h"
#include "platform/printing/canvas.h"
#include "report/band_rep.h"

namespace {

// The properties every design band publishes, in the order they stream.
template <class T>
void AddDesignBandProperties(component::ClassBuilder<T>& b) {
  // The background is set through WriteDesignBackground, which copies the picture and repaints the
  // band; the other setters here merely store the value.
  b.Int("BandNum", [](const T& x) { return x.BandNum; }, [](T& x, int v) { x.BandNum = v; })
      .template Object<TBitmap>("DesignBackground", [](const T& x) { return x.DesignBackground(); },
                                [](T& x, TBitmap* v) { x.WriteDesignBackground(v); })
      .Bool("EditorEnabled", [](const T& x) { return x.EditorEnabled; }, [](T& x, bool v) { x.EditorEnabled = v; })
      .Int("EndPageNum", [](const T& x) { return x.EndPageNum; }, [](T& x, int v) { x.EndPageNum = v; }, 0)
      .Bool("NotOnFirstPage", [](const T& x) { return x.NotOnFirstPage; },
            [](T& x, bool v) { x.NotOnFirstPage = v; }, false)
      .Int("PageStep", [](const T& x) { return x.PageStep; }, [](T& x, int v) { x.PageStep = v; }, 0)
      .Int("StartPageNum", [](const T& x) { return x.StartPageNum; }, [](T& x, int v) { x.StartPageNum = v; }, 0)
      .template Event<void(TBRCustomBand*, bool)>("AfterPrint", &T::AfterPrint);
}

template <class T>
void AddBackgroundOffsets(component::ClassBuilder<T>& b, bool alwaysWritten) {
  // Without a default the offsets are written even when they are 0; with the default 0 they are
  // written only when they differ from it.
  const std::optional<std::int64_t> def = alwaysWritten ? std::nullopt : std::optional<std::int64_t>(0);
  b.Int("DesignBackgroundDX", [](const T& x) { return x.DesignBackgroundDX; },
        [](T& x, int v) { x.DesignBackgroundDX = v; }, def)
      .Int("DesignBackgroundDY", [](const T& x) { return x.DesignBackgroundDY; },
           [](T& x, int v) { x.DesignBackgroundDY = v; }, def);
}

template <class T>
void AddBeforePrint(component::ClassBuilder<T>& b) {
  b.template Event<void(TBRCustomBand*, bool&)>("BeforePrint", &T::BeforePrint);
}

template <class T>
void AddExpression(component::ClassBuilder<T>& b) {
  b.Str("Expression", [](const T& x) { return x.Expression; }, [](T& x, const std::string& v) { x.Expression = v; });
}

template <class T>
void AddNotOnLastPage(component::ClassBuilder<T>& b) {
  b.Bool("NotOnLastPage", [](const T& x) { return x.NotOnLastPage; }, [](T& x, bool v) { x.NotOnLastPage = v; },
         false);
}

template <class T>
void AddCompMoverMoving(component::ClassBuilder<T>& b) {
  b.Bool("CompMoverMoving", [](const T& x) { return x.CompMoverMoving; },
         [](T& x, bool v) { x.CompMoverMoving = v; });
}

// The class of a band that prints under its Expression and may be left off
// the last page.
template <class T>
TClassInfo PrintBandClass(const char* name, const TClassInfo* parent) {
  // The order of the Add calls is the order in which the properties stream, so moving one changes
  // the written form of each class built here.
  component::ClassBuilder<T> b(name, parent);
  b.Creatable();
  AddDesignBandProperties(b);
  AddBackgroundOffsets(b, false);
  AddBeforePrint(b);
  AddExpression(b);
  AddNotOnLastPage(b);
  return b.Build();
}

// The loader of the design engine that edits the report component sits on.
TRuntimeComponentLoader* EngineLoader(TComponent* component) {
  // Only bands and printables can lead to a report; for other components report stays null. A
  // report without an engine gives no loader either, even if one is bound to it.
  IBRDesignReport* report = nullptr;
  if (auto* band = dynamic_cast<TBRCustomBand*>(component))
    report = DesignReportOf(band);
  else if (auto* printable = dynamic_cast<TBRPrintable*>(component))
    report = DesignReportOf(printable);
  if (!report || !report->DesignEngine()) return nullptr;
  return report->BoundLoader();
}

}  // namespace

// --- the parts every design band shares ---------------------------------------------------

TBRDesignBandParts::TBRDesignBandParts(TBRCustomBand& band) : band_(band), designBackground_(std::make_unique<TBitmap>()) {
  // Takes the base band's own AfterPrint, so that the report hears of the printing before the
  // handler published by the parts is called. Replacing this hook would cut off both. The three
  // lambdas hold this, so the parts must live as long as the band can fire its events.
  band.TBRCustomBand::AfterPrint = [this](TBRCustomBand* sender, bool printed) { AfterPrintChain(sender, printed); };
  band.OnDragOver = [this](TObject* sender, TObject* source, int x, int y, TDragState state, bool& accept) {
    DataFieldDragOver(sender, source, x, y, state, accept);
  };
  band.OnDragDrop = [this](TObject* sender, TObject* source, int x, int y) { DataFieldDragDrop(sender, source, x, y); };
}

TBRDesignBandParts::~TBRDesignBandParts() = default;

// The picture is copied and remains the caller's. Null puts an empty bitmap in place rather than a
// null pointer, because PaintDesignLayer asks designBackground_ for Empty without a check.
void TBRDesignBandParts::WriteDesignBackground(const TBitmap* picture) {
  if (picture)
    designBackground_->Assign(picture);
  else
    designBackground_ = std::make_unique<TBitmap>();
  band_.Invalidate();
}

IBRDesignReportHost* TBRDesignBandParts::DesignEngine() const {
  IBRDesignReport* report = DesignReportOf(&band_);
  return report ? report->DesignEngine() : nullptr;
}

void TBRDesignBandParts::BeforePrintChain(TBRCustomBand* sender, bool& printBand) {
  // The report decides first and the published handler second, so the handler sees the report's
  // answer and can overrule it. LastPrintDecision keeps what came out of both.
  if (IBRDesignReport* report = DesignReportOf(&band_)) report->BandBeforePrint(sender, printBand);
  if (BeforePrint) BeforePrint(&band_, printBand);
  LastPrintDecision = printBand;
}

void TBRDesignBandParts::AfterPrintChain(TBRCustomBand* sender, bool bandPrinted) {
  if (IBRDesignReport* report = DesignReportOf(&band_)) report->BandAfterPrint(sender);
  if (AfterPrint) AfterPrint(&band_, bandPrinted);
}

void TBRDesignBandParts::DataFieldDragOver(TObject*, TObject* source, int, int, TDragState, bool& accept) {
  auto* control = dynamic_cast<TControl*>(source);
  // Recognises the drag by the name of its source control, so renaming that list box would stop
  // the drops. A null source or one that is no control is refused.
  accept = control && control->Name() == "DatafieldListbox";
}

void TBRDesignBandParts::DataFieldDragDrop(TObject*, TObject*, int x, int y) {
  if (IBRDesignReportHost* engine = DesignEngine()) engine->DropDataFieldElement(band_.Owner(), &band_, x, y);
}

void TBRDesignBandParts::PaintDesignLayer(printing::TCanvas& canvas) {
  IBRDesignReport* report = DesignReportOf(&band_);
  IBRDesignReportHost* engine = report ? report->DesignEngine() : nullptr;
  if (!engine) return;
  TCustomBandRep* rep = band_.ParentReport();
  const int zoom = rep ? rep->Zoom() : 100;
  if (!designBackground_->Empty()) {
    // Both edges are scaled, not the width, and QRect's corner points are inclusive, hence the -
    // 1. With an offset of 10, a picture 50 wide and a zoom of 150 the left edge is 15 and the
    // right edge 90 - 1 = 89, which makes 75 pixels.
    const auto z = [zoom](int v) { return BRRound(v * zoom / 100.0); };
    const QRect r(QPoint(z(DesignBackgroundDX), z(DesignBackgroundDY)),
                  QPoint(z(DesignBackgroundDX + designBackground_->Width()) - 1,
                         z(DesignBackgroundDY + designBackground_->Height()) - 1));
    canvas.StretchDraw(r, designBackground_->ToImage());
    // Drawn after the picture, which would otherwise cover it.
    if (rep && rep->Page.Ruler) band_.PaintRuler(canvas, rep->Units);
  }
  if (!engine->ShowBandNames()) return;
  canvas.Font().Assign(&engine->BandNameFont());
  // A name in the band's own colour could not be read, so it changes to white.
  if (canvas.Font().Color() == band_.Color()) canvas.Font().SetColor(clWhite);
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.TextOut(1, 1, band_.Name());
  if (engine->ShowScriptIndicator() && ScriptMentionsElement(report->ScriptLines(), band_.Name()))
    canvas.TextOut(band_.Width() - canvas.TextWidth("s") - 3, 1, "s");
}

void TBRDesignBandParts::DesignLayerAreas(printing::TCanvas& canvas, std::vector<QRect>& taken) const {
  IBRDesignReport* report = DesignReportOf(&band_);
  IBRDesignReportHost* engine = report ? report->DesignEngine() : nullptr;
  if (!engine || !engine->ShowBandNames()) return;
  // The font comes first because the measuring depends on it. Conditions and positions repeat
  // those of PaintDesignLayer, so a change to the name or the "s" there has to be made here too.
  canvas.Font().Assign(&engine->BandNameFont());
  taken.emplace_back(1, 1, canvas.TextWidth(band_.Name()), canvas.TextHeight(band_.Name()));
  if (engine->ShowScriptIndicator() && ScriptMentionsElement(report->ScriptLines(), band_.Name()))
    taken.emplace_back(band_.Width() - canvas.TextWidth("s") - 3, 1, canvas.TextWidth("s"), canvas.TextHeight("s"));
}

void SetLegacyBoolAddon(TComponent* component, const std::string& name) {
  // Without an engine, a loader or its add-ons the flag is dropped silently.
  if (TRuntimeComponentLoader* loader = EngineLoader(component))
    if (TPropertyAddons* addons = loader->Addons()) addons->SetBoolValue(component, name, true);
}

void SetLegacyIntAddon(TComponent* component, const std::string& name, int value) {
  if (TRuntimeComponentLoader* loader = EngineLoader(component))
    if (TPropertyAddons* addons = loader->Addons()) addons->SetIntValue(component, name, value);
}

void TBRDesignBandParts::DefineLegacyProperties(TFiler& filer) {
  // These are read but not written back, as no writer is given. ReadBoolean is called for false as
  // well, since the value has to be taken from the stream; only true becomes an add-on.
  for (const char* name : {"BlockDelete", "BlockMove", "BlockResize", "BlockEdit", "BlockChange"}) {
    filer.DefineProperty(
        name,
        [this, flag = std::string(name)](TReader& r) {
          if (r.ReadBoolean()) SetLegacyBoolAddon(&band_, flag);
        },
        nullptr, false);
  }
  // The identifier is read and thrown away so that the reader can go on with what follows it.
  filer.DefineProperty("BRDesigner", [](TReader& r) { r.ReadIdent(); }, nullptr, false);
}

// A cast across to the second base of a design band; a null or plain band gives null.
TBRDesignBandParts* DesignBandParts(TBRCustomBand* band) { return dynamic_cast<TBRDesignBandParts*>(band); }

IBRDesignReport* DesignReportOf(const TBRCustomBand* band) {
  return band ? dynamic_cast<IBRDesignReport*>(band->ParentReport()) : nullptr;
}

IBRDesignReport* DesignReportOf(const TBRPrintable* element) {
  if (!element) return nullptr;
  TCustomBandRep* report = element->ParentReport();
  // An element that knows no report itself takes that of the band it sits on. Only the direct
  // parent is tried.
  if (!report)
    if (auto* band = dynamic_cast<TBRCustomBand*>(element->Parent())) report = band->ParentReport();
  return dynamic_cast<IBRDesignReport*>(report);
}

// --- run order of sub-detail and group bands ---------------------------------------------

void ReorderSiblingBands(TBRCustomBand* band, TBRCustomBand* before, const TClassInfo& bandClass) {
  // The owner's component order carries the run order, so the bands of bandClass with the same
  // Master are all removed and inserted again in the wanted order. A null before sends band to the
  // end. Without a parent or an owner nothing happens.
  TWinControl* parent = band->Parent();
  TComponent* owner = band->Owner();
  if (!parent || !owner) return;
  TPersistent* master = GetObjectPropByName(band, "Master");
  // Recorded while all bands are in place, because a removal can clear references between them, as
  // the Notification overrides below do for header and footer bands.
  const TBandLinks links = RecordBandLinks(parent);
  // The bands leave their owner for a moment: their add-ons stay, as they
  // do while a definition is written.
  IBRDesignReport* report = DesignReportOf(band);
  TPropertyAddons* addons = report && report->BoundLoader() ? report->BoundLoader()->Addons() : nullptr;
  // The earlier state is remembered, so tracking that was already off stays off afterwards.
  const bool tracked = addons && addons->TrackRemovals();
  if (addons) addons->SetTrackRemovals(false);
  std::vector<TComponent*> list;
  for (TComponent* c : owner->ComponentList())
    if (c->InheritsFrom(bandClass) && GetObjectPropByName(c, "Master") == master) list.push_back(c);
  // Whatever left the owner comes back, and the links and the tracking are
  // restored, also when a step fails.
  std::vector<TComponent*> removed;
  // Walks list for the order and uses removed just as a filter. The same closure therefore undoes
  // a half-finished removal in the old order and completes a successful one in the new order. The
  // links come last, when the bands they name are back.
  auto putBack = [&] {
    for (TComponent* c : list) {
      if (std::find(removed.begin(), removed.end(), c) == removed.end()) continue;
      owner->InsertComponent(c);
      static_cast<TControl*>(c)->SetParent(parent);
    }
    if (addons) addons->SetTrackRemovals(tracked);
    RestoreBandLinks(links);
  };
  try {
    for (TComponent* c : list) {
      owner->RemoveComponent(c);
      // Noted before SetParent, so that a failure there still brings the band back.
      removed.push_back(c);
      static_cast<TControl*>(c)->SetParent(nullptr);
    }
  } catch (...) {
    putBack();
    throw;
  }
  const auto pos = [&list](const TComponent* c) {
    return static_cast<int>(std::find(list.begin(), list.end(), c) - list.begin());
  };
  // A band that is not in the list gets n as its position; for a before outside the list that
  // means the end.
  const int n = static_cast<int>(list.size()), i = pos(band), j = before ? pos(before) : n;
  if (i < n) {
    // Erasing band moves the later ones up by one, which the target allows for. In A B C D, moving
    // D before B gives i = 3, j = 1 and target 1, so A D B C; moving A before C gives i = 0, j = 2
    // and target 1, so B A C D. A before B already holds and keeps target 0.
    int target = i;
    if (j >= n)
      target = n - 1;
    else if (j - 1 < i)
      target = j;
    else if (j != i + 1)
      target = j - 1;
    list.erase(list.begin() + i);
    list.insert(list.begin() + target, band);
  }
  putBack();
}

namespace {

// The move of a sub-detail or group band by the component mover: the band
// takes its place among its siblings of the same class and master.
template <class T>
void MoverChangesTop(T& band, int newTop) {
  if (!band.CompMoverMoving || newTop == band.Top()) return;
  // The flag serves for one move. Clearing it before the reordering also keeps a ChangeBounds set
  // off by that work from starting another.
  band.CompMoverMoving = false;
  TWinControl* parent = band.Parent();
  if (!parent) return;
  TPersistent* master = GetObjectPropByName(&band, "Master");
  // Looks for the nearest sibling below the new top. With siblings at 40, 80 and 120 and a new top
  // of 60 it is the one at 80, and the band goes before it.
  TBRCustomBand* chosen = nullptr;
  for (TControl* c : parent->ControlList()) {
    if (c == &band || &c->ClassType() != &band.ClassType()) continue;
    if (GetObjectPropByName(c, "Master") != master || c->Top() <= newTop) continue;
    if (!chosen || c->Top() < chosen->Top()) chosen = static_cast<TBRCustomBand*>(c);
  }
  // With no sibling below, a band moved down goes to the end. One moved up has nothing below its
  // new place either, so its order needs no change.
  if (chosen)
    ReorderSiblingBands(&band, chosen, band.ClassType());
  else if (band.Top() < newTop)
    ReorderSiblingBands(&band, nullptr, band.ClassType());
  if (IBRDesignReportHost* engine = band.DesignEngine()) engine->BringSelectionFrameToFront();
}

}  // namespace

// --- the classes ---------------------------------------------------------------------------

const TClassInfo& TBRDesignBand::StaticClass() {
  // Built once, on the first call; later calls return the same object, so class descriptions can
  // be compared by address, as MoverChangesTop does.
  static const TClassInfo info = PrintBandClass<TBRDesignBand>("TBRDesignBand", &TBRBand::StaticClass());
  return info;
}

const TClassInfo& TBRDesignSubdetail::StaticClass() {
  static const TClassInfo info = [] {
    component::ClassBuilder<TBRDesignSubdetail> b("TBRDesignSubdetail", &TBRSubDetail::StaticClass());
    b.Creatable();
    AddDesignBandProperties(b);
    // Unlike the other bands here, a sub-detail writes its background offsets even when they are
    // 0.
    AddBackgroundOffsets(b, true);
    AddBeforePrint(b);
    AddCompMoverMoving(b);
    AddExpression(b);
    return b.Build();
  }();
  return info;
}

void TBRDesignSubdetail::ChangeBounds(int left, int top, int width, int height) {
  // Must come before the base call, because MoverChangesTop compares the new top with the one the
  // band still has.
  MoverChangesTop(*this, top);
  TBRSubDetail::ChangeBounds(left, top, width, height);
}

void TBRDesignSubdetail::Notification(TComponent* component, TOperation operation) {
  TBRSubDetail::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  // Lets go of a header or footer band that is being removed, so that no pointer to it stays
  // behind.
  if (component == FooterBand())
    SetFooterBand(nullptr);
  else if (component == HeaderBand())
    SetHeaderBand(nullptr);
}

const TClassInfo& TBRDesignLoopband::StaticClass() {
  static const TClassInfo info = PrintBandClass<TBRDesignLoopband>("TBRDesignLoopband", &TBRLoopBand::StaticClass());
  return info;
}

const TClassInfo& TBRDesignStringsband::StaticClass() {
  static const TClassInfo info = PrintBandClass<TBRDesignStringsband>("TBRDesignStringsband", &TBRStringsBand::StaticClass());
  return info;
}

const TClassInfo& TBRDesignGroup::StaticClass() {
  static const TClassInfo info = [] {
    component::ClassBuilder<TBRDesignGroup> b("TBRDesignGroup", &TBRGroup::StaticClass());
    b.Creatable();
    AddDesignBandProperties(b);
    AddBackgroundOffsets(b, false);
    AddBeforePrint(b);
    AddCompMoverMoving(b);
    // A group publishes PrintExpression where the other band classes here publish Expression.
    b.Str("PrintExpression", [](const TBRDesignGroup& g) { return g.PrintExpression; },
          [](TBRDesignGroup& g, const std::string& v) { g.PrintExpression = v; });
    return b.Build();
  }();
  return info;
}

void TBRDesignGroup::ChangeBounds(int left, int top, int width, int height) {
  // As for the sub-detail, the old top must still be in place here.
  MoverChangesTop(*this, top);
  TBRGroup::ChangeBounds(left, top, width, height);
}

void TBRDesignGroup::Notification(TComponent* component, TOperation operation) {
  TBRGroup::Notification(component, operation);
  if (operation == TOperation::opRemove && component == FooterBand()) SetFooterBand(nullptr);
}

const TClassInfo& TBRDesignChildBand::StaticClass() {
  static const TClassInfo info = [] {
    component::ClassBuilder<TBRDesignChildBand> b("TBRDesignChildBand", &TBREChildBand::StaticClass());
    b.Creatable();
    AddDesignBandProperties(b);
    AddBackgroundOffsets(b, false);
    AddExpression(b);
    return b.Build();
  }();
  return info;
}

void TBRDesignChildBand::CountPagePrints(TBRCustomBand* sender, bool& printBand) {
  // A child band publishes no BeforePrint, so the report is asked at this point. It comes before
  // the base call, which then receives the report's decision in printBand.
  if (IBRDesignReport* report = DesignReportOf(this)) report->BandBeforePrint(sender, printBand);
  TBREChildBand::CountPagePrints(sender, printBand);
}
