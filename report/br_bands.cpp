/*
 * Implements report bands: it publishes their properties, keeps their size in tenths of a
 * millimetre beside the on-screen pixel bounds, and prints them column by column. Measures are the
 * master copy; pixel bounds are derived from them at the current zoom, and a size set in pixels is
 * turned back into measures before the report lays its bands out again. Printing first finds room
 * or forces a break, then draws the controls in repeated passes until they finish, and then prints
 * the attached child band. Links, child parents and masters form chains that are kept free of
 * cycles. Groups and controller bands add value tracking and a data-driving controller.
 */
#include "report/br_bands.h"

#include <QRect>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/printing/canvas.h"

#include "platform/component/class_builder.h"
#include "platform/component/filer.h"
#include "platform/data/dataset.h"
#include "report/band_rep.h"
#include "report/br_controllers.h"
#include "report/br_design_view.h"
#include "report/br_printer.h"
#include "report/br_text_controls.h"

// One flag per thread, handed out by reference so that callers can assign to it. While it is true,
// PrintBand ignores ForceNewPage, which keeps one page change from causing a second.
bool& PageBreakPending() {
  thread_local bool pending = false;
  return pending;
}

#define TV_BAND_CLASS(Name, Parent)                                                                   \
  const TClassInfo& Name::StaticClass() {                                                             \
    static const TClassInfo info = component::ClassBuilder<Name>(#Name, &Parent::StaticClass()).Creatable().Build(); \
    return info;                                                                                      \
  }

namespace {
const TEnumInfo& BandTypeInfo() {
  static const TEnumInfo info{"TBRBandType",
                              {"rbTitle", "rbPageHeader", "rbDetail", "rbPageFooter", "rbSummary", "rbGroupHeader",
                               "rbGroupFooter", "rbSubDetail", "rbColumnHeader", "rbOverlay", "rbChild"}};
  return info;
}
}  // namespace

// There is no Creatable() call here, unlike in TBRBand. Size has a null setter because the band
// owns that object for life, so its values are changed in place and the object is never swapped.
const TClassInfo& TBRCustomBand::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRCustomBand>("TBRCustomBand", &TBRBasePanel::StaticClass())
          .Bool("AlignToBottom", [](const TBRCustomBand& b) { return b.AlignToBottom; },
                [](TBRCustomBand& b, bool v) { b.AlignToBottom = v; }, false)
          .Bool("ForceNewColumn", [](const TBRCustomBand& b) { return b.ForceNewColumn; },
                [](TBRCustomBand& b, bool v) { b.ForceNewColumn = v; }, false)
          .Bool("ForceNewPage", [](const TBRCustomBand& b) { return b.ForceNewPage; },
                [](TBRCustomBand& b, bool v) { b.ForceNewPage = v; }, false)
          .Bool("KeepOnOnePage", [](const TBRCustomBand& b) { return b.KeepOnOnePage; },
                [](TBRCustomBand& b, bool v) { b.KeepOnOnePage = v; }, false)
          .Object<TBRCustomBand>("LinkBand", &TBRCustomBand::LinkBand, &TBRCustomBand::SetLinkBand)
          .Bool("PreCaluculateBandHeight", [](const TBRCustomBand& b) { return b.PreCaluculateBandHeight; },
                [](TBRCustomBand& b, bool v) { b.PreCaluculateBandHeight = v; }, false)
          .Bool("TransparentBand", [](const TBRCustomBand& b) { return b.TransparentBand; },
                [](TBRCustomBand& b, bool v) { b.TransparentBand = v; }, false)
          .Object<TBRUnitValues>("Size", &TBRCustomBand::SizeValues, nullptr)
          .Build();
  return info;
}
const TClassInfo& TBRBand::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TBRBand>("TBRBand", &TBRCustomBand::StaticClass())
                                     .Creatable()
                                     .Enum("BandType", &TBRBand::BandType, &TBRBand::SetBandType, BandTypeInfo())
                                     .Build();
  return info;
}
const TClassInfo& TBRChildBand::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRChildBand>("TBRChildBand", &TBRCustomBand::StaticClass())
          .Creatable()
          .Object<TBRCustomBand>("ParentBand", &TBRChildBand::ParentBand, &TBRChildBand::SetParentBand)
          .Build();
  return info;
}
const TClassInfo& TBRGroup::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRGroup>("TBRGroup", &TBRCustomBand::StaticClass())
          .Creatable()
          .Str("Expression", [](const TBRGroup& g) { return g.Expression; },
               [](TBRGroup& g, const std::string& v) { g.Expression = v; })
          .Object<TBRCustomBand>("FooterBand", &TBRGroup::FooterBand, &TBRGroup::SetFooterBand)
          .Object<TComponent>("Master", &TBRGroup::Master, &TBRGroup::SetMaster)
          .Bool("ReprintOnNewPage", [](const TBRGroup& g) { return g.ReprintOnNewPage; },
                [](TBRGroup& g, bool v) { g.ReprintOnNewPage = v; }, false)
          .Build();
  return info;
}
// Not marked Creatable, because this class's own constructor makes no controller. The subclasses
// below do so, and Master and PrintBefore are stored in that controller.
const TClassInfo& TBRControllerBand::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRControllerBand>("TBRControllerBand", &TBRCustomBand::StaticClass())
          .Object<TComponent>("Master", &TBRControllerBand::Master, &TBRControllerBand::SetMaster)
          .Bool("PrintBefore", &TBRControllerBand::PrintBefore, &TBRControllerBand::SetPrintBefore, false)
          .Build();
  return info;
}
const TClassInfo& TBRSubDetail::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRSubDetail>("TBRSubDetail", &TBRControllerBand::StaticClass())
          .Creatable()
          .Object<TDataSet>("DataSet", &TBRSubDetail::DataSet, &TBRSubDetail::SetDataSet)
          .Object<TBRCustomBand>("HeaderBand", &TBRSubDetail::HeaderBand, &TBRSubDetail::SetHeaderBand)
          .Object<TBRCustomBand>("FooterBand", &TBRSubDetail::FooterBand, &TBRSubDetail::SetFooterBand)
          .Bool("PrintIfEmpty", &TBRSubDetail::PrintIfEmpty, &TBRSubDetail::SetPrintIfEmpty, true)
          .Build();
  return info;
}
const TClassInfo& TBRLoopBand::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TBRLoopBand>("TBRLoopBand", &TBRControllerBand::StaticClass())
                                     .Creatable()
                                     .Int("PrintCount", &TBRLoopBand::PrintCount, &TBRLoopBand::SetPrintCount, 0)
                                     .Build();
  return info;
}
// Items has no setter: the list belongs to the controller, and callers edit it through the pointer
// the getter returns.
const TClassInfo& TBRStringsBand::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRStringsBand>("TBRStringsBand", &TBRControllerBand::StaticClass())
          .Creatable()
          .Object<TStrings>("Items", [](const TBRStringsBand& b) { return &b.Items(); }, nullptr)
          .Build();
  return info;
}

// Base properties come first, then the height and width, which the size object handles on behalf
// of the band.
void TBRCustomBand::DefineProperties(TFiler& filer) {
  TBRBasePanel::DefineProperties(filer);
  sizeValues_->DefineOwnerValues(filer);
}

// --- TBRCustomBand ----------------------------------------------------------------------

TBRCustomBand::TBRCustomBand(TComponent* owner)
    : TBRBasePanel(owner),
      sizeValues_(std::make_unique<TBRUnitValues>(
          2,
          [this](std::span<double> v) {
            // Index 0 is the height and index 1 the width. The reader, the writer and the error
            // callback must keep this order, or the two values would be swapped.
            v[0] = size_.Height;
            v[1] = size_.Width;
          },
          [this](std::span<const double> v) {
            // Going through the setters rather than the fields refreshes the pixel bounds and
            // tells the child controls about the new width.
            SetBandHeight(v[0]);
            SetBandWidth(v[1]);
          },
          [this](TReader& reader, std::size_t i, const std::string& stored) {
            // A stored measure that is refused is reported under the name of the property it was
            // meant for.
            RefuseStoredMeasure(reader, *this, i == 0 ? "Size.Height" : "Size.Width", stored);
          })) {
  SetColor(clWhite);
  // While applying_ is set, a SetBounds call that comes back to this class goes straight to the
  // base. Without it, rounded pixels would be converted back and overwrite the exact measures.
  applying_ = true;
  TBRBasePanel::SetBounds(0, 0, BRRound(size_.Width * kBRScreenFactor), 40);
  applying_ = false;
  // The initial height is chosen in pixels, so the measure is worked back from the same 40 to make
  // both agree.
  size_.Height = 40 / kBRScreenFactor;
}

// Only the notification is dropped here; the band has already left the report's list in
// BeforeDestruction.
TBRCustomBand::~TBRCustomBand() {
  if (parentReport_) parentReport_->RemoveFreeNotification(this);
}

// Keeps the report pointer and its free notification in step. Binding the same report again does
// nothing, and null just detaches. It does not add the band to the report's list; SetParent does
// that.
void TBRCustomBand::BindReport(TCustomBandRep* report) {
  if (report == parentReport_) return;
  if (parentReport_) parentReport_->RemoveFreeNotification(this);
  parentReport_ = report;
  if (report) report->FreeNotification(this);
}

// Leaves the report's list first, while the band is still a complete object and parentReport_ is
// still set.
void TBRCustomBand::BeforeDestruction() {
  if (parentReport_) parentReport_->UnregisterBand(this);
  TBRBasePanel::BeforeDestruction();
}

// A band that is being destroyed stays silent, since BeforeDestruction already takes it off the
// report's list.
void TBRCustomBand::BandListChanged() {
  if (parentReport_ && !IsDestroying()) parentReport_->BandListChanged();
}

namespace {
// This table and kNames are indexed by the numeric value of BandType(), with no range check. A new
// band type needs an entry at the same position in both, and in BandTypeInfo.
const char* const kCaptions[] = {"Title",        "Page Header",  "Detail",     "Page Footer",
                                 "Summary",      "Group Header", "Group Footer", "Sub Detail",
                                 "Column Header", "Overlay",     "Child"};
const char* const kNames[] = {"TitleBand",       "PageHeaderBand",  "DetailBand",     "PageFooterBand",
                              "SummaryBand",     "GroupHeaderBand", "GroupFooterBand", "SubDetailBand",
                              "ColumnHeaderBand", "OverlayBand",    "ChildBand"};
}  // namespace

void TBRCustomBand::BandCaption(std::string& text) const { text = kCaptions[static_cast<int>(BandType())]; }
void TBRCustomBand::DefaultBandName(std::string& text) const { text = kNames[static_cast<int>(BandType())]; }

void TBRCustomBand::SetType(TBRBandType t) { type_ = t; }

// Computes pixel bounds from the measures and keeps the position. Rounded pixels are never written
// back to size_, so repeated zoom changes do not make the band drift in size.
void TBRCustomBand::ApplyBounds() {
  const double f = BRPixelFactor(Zoom());
  applying_ = true;
  TBRBasePanel::SetBounds(Left(), Top(), BRRound(size_.Width * f), BRRound(size_.Height * f));
  applying_ = false;
}

void TBRCustomBand::ApplyZoom() { ApplyBounds(); }

// A new height shifts the bands around it, so the report lays out again. This is skipped during
// loading, when the other bands may not be read yet.
void TBRCustomBand::SetBandHeight(double h) {
  size_.Height = h;
  ApplyBounds();
  if (parentReport_ && !IsLoading()) parentReport_->LayoutBands();
}

// Controls are told only after the new bounds are in force, so those that depend on the band's
// width can read the final value.
void TBRCustomBand::SetBandWidth(double w) {
  size_.Width = w;
  ApplyBounds();
  for (TControl* c : ControlList())
    if (auto* p = dynamic_cast<TBRPrintable*>(c)) p->HandleBandEvent(this, 2);
}

// Sets position and width in one go without asking the report for a layout, so a layout that
// places its bands through this method does not start itself again.
void TBRCustomBand::PlaceBand(int left, int top, double width) {
  // Compared before size_ is overwritten; otherwise the controls would never hear of a change.
  const bool widthChanged = width != size_.Width;
  size_.Width = width;
  const double f = BRPixelFactor(Zoom());
  applying_ = true;
  TBRBasePanel::SetBounds(left, top, BRRound(size_.Width * f), BRRound(size_.Height * f));
  applying_ = false;
  if (widthChanged)
    for (TControl* c : ControlList())
      if (auto* p = dynamic_cast<TBRPrintable*>(c)) p->HandleBandEvent(this, 2);
}

void TBRCustomBand::SetBounds(int left, int top, int width, int height) {
  if (applying_) {
    TBRBasePanel::SetBounds(left, top, width, height);
    return;
  }
  // A size set in pixels (a designer) becomes the measures; the report's
  // layout then puts the band back in its place.
  const double f = BRPixelFactor(Zoom());
  // All comparisons are made before the base call, which replaces the old position and size.
  const bool heightChanged = height != Height(), widthChanged = width != Width();
  const bool moved = left != Left() || top != Top();
  TBRBasePanel::SetBounds(left, top, width, height);
  // The height must be stored before SetBandWidth runs, because that recomputes both pixel sizes
  // from the measures and would otherwise restore the old height. With f at 0.5, a height of 80
  // pixels becomes 160 units.
  if (heightChanged) size_.Height = height / f;
  if (widthChanged) SetBandWidth(width / f);
  if (parentReport_ && (heightChanged || widthChanged || moved) && !IsLoading()) {
    parentReport_->LayoutBands();
    parentReport_->DesignChanged();
  }
}

void TBRCustomBand::SetParent(TWinControl* parent) {
  // A band dropped onto another band takes that band's parent.
  if (auto* band = dynamic_cast<TBRCustomBand*>(parent)) parent = band->Parent();
  // Taken before the base call, so the comparison below is with the report the band belonged to
  // until now.
  TCustomBandRep* old = parentReport_;
  TBRBasePanel::SetParent(parent);
  auto* rep = dynamic_cast<TCustomBandRep*>(parent);
  // Moving within the same report skips this, so the band keeps its place in the list.
  if (old && old != rep) {
    old->RemoveFreeNotification(this);
    old->UnregisterBand(this);
  }
  if (rep) {
    BindReport(rep);
    rep->FreeNotification(this);
    // The report's zoom is adopted before registering, so that the band joins the list with pixel
    // bounds at the right scale.
    if (rep->Zoom() != Zoom()) WriteZoom(rep->Zoom());
    rep->RegisterBand(this);
  } else {
    // A parent that is not a report, or null, leaves the band without one; layout requests and
    // printing then do nothing.
    BindReport(nullptr);
  }
}

// Draws from the back forward: panel, optional ruler, design outline, the band's own frame, and
// last the caption, if a free spot for it exists.
void TBRCustomBand::Paint(printing::TCanvas& canvas) {
  TBRBasePanel::Paint(canvas);
  if (parentReport_ && parentReport_->Page.Ruler) {
    RulerFontSize = std::abs(parentReport_->Font()->Size());
    PaintRuler(canvas, parentReport_->Units);
  }
  const TBRDesignStyle& style = BRDesignStyle();
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(style.OutlineStyle);
  canvas.Pen().SetColor(style.OutlineColor);
  canvas.Rectangle(0, 0, Width(), Height());
  // An inch is 254 tenths of a millimetre, so this is screen pixels per unit of measure.
  const double f = kBRScreenPixelsPerInch / 254.0;
  Frame()->PaintFrame(canvas, 0, 0, Width(), Height(), f, f);
  std::string caption;
  const QRect area = CaptionArea(canvas, caption);
  if (area.isEmpty()) return;
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.TextOut(area.left(), area.top(), caption);
}

// Hidden controls do not count, so the caption may lie over them.
void TBRCustomBand::CaptionObstacles(printing::TCanvas&, std::vector<QRect>& taken) const {
  for (const TControl* c : ControlList())
    if (c->Visible()) taken.emplace_back(c->Left(), c->Top(), c->Width(), c->Height());
}

// Looks for a spot where the caption covers no visible control and returns it in band pixels, or
// an empty rectangle if there is none. It also leaves the ruler font selected, which Paint relies
// on when it draws the text.
QRect TBRCustomBand::CaptionArea(printing::TCanvas& canvas, std::string& caption) const {
  std::vector<QRect> taken;
  CaptionObstacles(canvas, taken);
  SelectBRRulerFont(canvas);
  BandCaption(caption);
  const QSize size(canvas.TextWidth(caption), canvas.TextHeight(caption));
  if (size.isEmpty()) return {};
  // A pixel of air around the caption, so that it never touches a control.
  const auto blocked = [&taken](const QRect& r) {
    // Returns the furthest right edge among the controls in the way, or -1 for a free spot. The
    // two cannot be confused, because tested positions start at x = 2 and a control that overlaps
    // them has a positive right edge.
    int right = -1;
    for (const QRect& t : taken)
      if (t.intersects(r.adjusted(-1, -1, 1, 1))) right = std::max(right, t.right());
    return right;
  };
  // The lower left first; then the rows just above and below each control,
  // lowest first, each tried from the left past the controls in its way.
  const int lowest = Height() - canvas.TextHeight("W") - 4;
  // Example: a band 60 pixels high with text 12 high starts at row 44. A control with top 20 and
  // bottom 29 adds rows 6 and 32, so the search order is 44, 32, 6.
  std::vector<int> rows{lowest};
  for (const QRect& t : taken)
    for (int y : {t.top() - size.height() - 2, t.bottom() + 3})
      if (y >= 1 && y < lowest) rows.push_back(y);
  std::sort(rows.begin() + 1, rows.end(), std::greater<>());
  for (int y : rows) {
    // Skips a row whose text would run over the bottom edge of a low band.
    if (y + size.height() > Height() - 1) continue;
    for (int x = 2; x + size.width() <= Width() - 2;) {
      const QRect r(QPoint(x, y), size);
      const int right = blocked(r);
      if (right < 0) return r;
      // Jumps past the blocking control: a right edge of 49 moves x to 52. The new x is larger
      // than the old one each time, so the loop ends.
      x = right + 3;
    }
  }
  return {};
}

// The link and report pointers are not owned, so they are cleared when their target is removed.
void TBRCustomBand::Notification(TComponent* component, TOperation operation) {
  TBRBasePanel::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == linkBand_) linkBand_ = nullptr;
  if (component == parentReport_) parentReport_ = nullptr;
}

void TBRCustomBand::SetLinkBand(TBRCustomBand* band) {
  // Circular chains are refused.
  for (TBRCustomBand* b = band; b; b = b->linkBand_)
    if (b == this) return;
  if (linkBand_) linkBand_->RemoveFreeNotification(this);
  linkBand_ = band;
  if (band) band->FreeNotification(this);
  BandListChanged();
}

// The relation is stored only in the child, so it is found by searching the report's controls, or
// the parent's if there is no report. The first match wins.
TBRCustomBand* TBRCustomBand::ChildBand() const {
  TWinControl* p = parentReport_ ? static_cast<TWinControl*>(parentReport_) : Parent();
  if (!p) return nullptr;
  for (TControl* c : p->ControlList())
    if (auto* child = dynamic_cast<TBRChildBand*>(c); child && child->ParentBand() == this) return child;
  return nullptr;
}

void TBRCustomBand::SetHasChild(bool value) {
  TBRCustomBand* child = ChildBand();
  if (value && !child) {
    auto* band = new TBRChildBand(Owner());
    // The parent comes first, so that the new band is registered with the report before the link
    // to this band makes the report look at its list again.
    band->SetParent(Parent());
    band->SetParentBand(this);
  } else if (!value && child) {
    // Hands the grandchild to this band before the child goes. With A, B and C in a chain,
    // removing B leaves C printing after A.
    if (TBRCustomBand* grandChild = child->ChildBand())
      static_cast<TBRChildBand*>(grandChild)->SetParentBand(this);
    delete child;
  }
}

// Adds the heights along the link chain: bands of 100, 50 and 30 give 180. Growth during printing
// is not included.
double TBRCustomBand::StackHeight(bool withLinks) const {
  double h = size_.Height;
  if (withLinks && linkBand_) h += linkBand_->StackHeight(true);
  return h;
}

// Predicts the height the band needs once its growing controls hold their full content. Only
// texts, memos and controls that stretch with the band count, and the result is never below the
// designed height.
double TBRCustomBand::ExpandedHeight() {
  double max = size_.Height, pad = 0;
  // In 0.1 mm: a control's needed height comes in screen pixels at zoom
  // 100, whatever the design view's zoom.
  for (TControl* c : ControlList()) {
    auto* p = dynamic_cast<TBRPrintable*>(c);
    if (!p || !p->Enabled()) continue;
    if (!dynamic_cast<TBRDBText*>(p) && !dynamic_cast<TBRMemo*>(p) && !p->StretchesWithBand()) continue;
    double needed = p->LayoutHeight();
    p->MeasureStretchedHeight(needed);
    const double v = p->Size().Top + needed / kBRScreenFactor;
    if (v > max) {
      max = v;
      // Keeps the designed gap below the control that reaches lowest, plus one pixel. Band 100,
      // control top 20 and height 50, needed height 120: max is 140, pad is 30 and a pixel, so the
      // result is 170 and a pixel. A control reaching below the band gives a negative pad, which
      // counts as zero.
      pad = size_.Height - p->Size().Top - p->Size().Height + 1 / kBRScreenFactor;
    }
  }
  return max + std::max(0.0, pad);
}

// Tests the full height to be used, including growth already granted, against the space left.
// Without a report there is no room to grow.
bool TBRCustomBand::CanExpand(double extra) const {
  if (!parentReport_) return false;
  return static_cast<std::int64_t>(parentReport_->AvailableSpace()) >=
         static_cast<std::int64_t>(BRRound(size_.Height + ExtraHeight + extra));
}

// Called with a control's wish for extra height. False is returned both for a refusal and after
// real growth; a refusal leaves newExtra and expanded untouched.
bool TBRCustomBand::ExpandBand(double extra, double& newExtra, bool& expanded) {
  if (!CanExpand(extra)) return false;
  // On a control's first request, growth won earlier by another control is shared. With
  // ExtraHeight at 40, a first request for 25 gets 40 and the band stays as it is; a second one
  // raises it to 65.
  if (!expanded && extra < ExtraHeight) {
    newExtra = ExtraHeight;
    expanded = true;
    return true;
  }
  ExtraHeight += extra;
  newExtra = ExtraHeight;
  expanded = true;
  return false;
}

void TBRCustomBand::AdvanceY() {
  if (parentReport_) parentReport_->CurrentY += BRRound(size_.Height + ExtraHeight);
}

// Moves to the next column when the band and its linked bands do not fit. The report must be set,
// which PrintBand checks beforehand.
void TBRCustomBand::MakeSpace() {
  TCustomBandRep& rep = *parentReport_;
  const TBRBandType t = BandType();
  if (rep.InBreak()) return;  // bands printed as part of a break never move
  const double needed = BRRound(StackHeight(true));
  const double available = rep.AvailableSpace();
  bool moved = false;
  // A stack taller than a whole page stays put, since no fresh page would hold it either. With a
  // page of 2970 and margins of 100, the limit is 2770. A page footer never moves.
  if (t != TBRBandType::rbPageFooter && needed > available &&
      needed <= rep.Page.Length() - rep.Page.TopMargin - rep.Page.BottomMargin) {
    // Set before the move, so that code running during it can tell whether a detail band was the
    // cause.
    PageBreakPending() = (t == TBRBandType::rbDetail);
    rep.AdvanceColumn();
    moved = true;
  }
  if (!moved) {
    // Page 0 means that no page has been started, so even a band that would fit has to advance
    // once.
    if (rep.PageNumber() == 0) {
      PageBreakPending() = (t == TBRBandType::rbDetail);
      rep.AdvanceColumn();
    } else if (t == TBRBandType::rbDetail) {
      PageBreakPending() = false;
    }
  }
}

// Prints the band at the report's current position, then its child. Controls that do not finish
// are continued in the next column, and the position moves down by the height used in the last
// one.
void TBRCustomBand::PrintBand() {
  if (!parentReport_) return;
  TCustomBandRep& rep = *parentReport_;
  bool print = Enabled();
  // The handler receives the flag by reference and can veto this one print.
  if (print && BeforePrint) BeforePrint(this, print);
  const TBRBandType t = BandType();
  // These bands ignore forced breaks.
  const bool pageBand = t == TBRBandType::rbTitle || t == TBRBandType::rbPageHeader ||
                        t == TBRBandType::rbPageFooter || t == TBRBandType::rbOverlay;
  if (print) {
    if (rep.InBreak()) {
      // Part of a break: prints where it is, whatever it asks for.
    } else if (ForceNewPage && !PageBreakPending() && !pageBand && rep.PageNumber() > 0) {
      rep.BreakToNewPage();
      PageBreakPending() = false;
    } else if (ForceNewColumn && !pageBand && rep.PageNumber() > 0) {
      rep.BreakToNewColumn();
    } else {
      MakeSpace();
    }
    if (Controller) Controller->NotifyAggregates();
    // Moves once at most. A band too tall for the fresh column as well is then split by the loop
    // below.
    if (KeepOnOnePage && ExpandedHeight() > rep.AvailableSpace() && !rep.InBreak()) rep.AdvanceColumn();
    TBRPrinter* sink = rep.PageSink();
    // Enabled is read again because the BeforePrint handler may have changed it. A band that
    // rounds to zero pixels draws nothing and takes no space, but its child still prints.
    if (BRRound(size_.Height * kBRScreenFactor) != 0 && Enabled() && sink && rep.PageNumber() > 0) {
      // The background goes down before the controls make the band grow, so only a height worked
      // out in advance can cover the grown part.
      const double h = PreCaluculateBandHeight ? ExpandedHeight() : size_.Height;
      if (!TransparentBand) {
        printing::TCanvas& canvas = sink->PageCanvas();
        canvas.Brush().SetStyle(TBrushStyle::bsSolid);
        canvas.Brush().SetColor(Color());
        // The rectangle takes a width and a height, so each is the difference between two
        // converted edges. This puts the far edge exactly where a neighbour starting there would
        // begin.
        canvas.FillRect(QRect(sink->ToDeviceX(rep.CurrentX), sink->ToDeviceY(rep.CurrentY),
                              sink->ToDeviceX(rep.CurrentX + size_.Width) - sink->ToDeviceX(rep.CurrentX),
                              sink->ToDeviceY(rep.CurrentY + h) - sink->ToDeviceY(rep.CurrentY)));
      }
      ExtraHeight = 0;
      const double savedHeight = size_.Height;
      bool firstPass = true;
      int fruitlessMoves = 0;
      for (;;) {
        // A copy: a print may rebuild the report's lists, never this band's children.
        const std::vector<TControl*> children = ControlList();
        bool allFinished = true;
        bool progressed = false;
        for (TControl* c : children) {
          auto* p = dynamic_cast<TBRPrintable*>(c);
          if (!p || !p->Enabled()) continue;
          // The first pass prints every enabled control, since Finished may still hold the result
          // of the previous print. Later passes take only those with content left.
          if (!firstPass && p->Finished()) continue;
          const int before = p->ProgressMark();
          p->PrintAt(rep.CurrentX, rep.CurrentY);
          if (p->ProgressMark() != before) progressed = true;
          // The order to place a line holds for a single print and is given again after each
          // column change.
          p->MustProgress = false;
          if (!p->Finished()) allFinished = false;
        }
        // The frame follows the controls because only then is the band's growth in this column
        // known. A split band gets a frame in each column.
        Frame()->PaintFrame(sink->PageCanvas(), sink->ToDeviceX(rep.CurrentX), sink->ToDeviceY(rep.CurrentY),
                            sink->ToDeviceX(rep.CurrentX + size_.Width),
                            sink->ToDeviceY(rep.CurrentY + size_.Height + ExtraHeight + 1), sink->XFactor(),
                            sink->YFactor());
        if (allFinished || rep.PageSink()->Cancelled() || rep.Cancelled()) break;
        // A pass on a fresh column that placed nothing would repeat for ever:
        // the next pass makes every unfinished control place a line.
        fruitlessMoves = progressed || firstPass ? 0 : fruitlessMoves + 1;
        PageBreakPending() = true;
        rep.AdvanceColumn();
        PageBreakPending() = false;
        // The continuation starts with the designed height and no growth, as the previous column's
        // growth does not apply here.
        size_.Height = savedHeight;
        ExtraHeight = 0;
        for (TControl* c : children)
          if (auto* p = dynamic_cast<TBRPrintable*>(c); p && !p->Finished()) p->MustProgress = true;
        firstPass = false;
        if (fruitlessMoves > 1) break;
      }
      // Must come before the reset below, because the step down includes ExtraHeight.
      AdvanceY();
      size_.Height = savedHeight;
      ExtraHeight = 0;
    }
  } else if (!Enabled()) {
    // A disabled band still feeds its aggregates, so totals include records that are not shown. A
    // print vetoed by BeforePrint does not reach this.
    if (Controller) Controller->NotifyAggregates();
  }
  if (AfterPrint) AfterPrint(this, print);
  if (auto* child = dynamic_cast<TBRChildBand*>(ChildBand())) {
    // For the length of this print the child acts as a page footer, so that MakeSpace does not
    // push it to a new page and forced breaks are ignored.
    if (t == TBRBandType::rbPageFooter) child->SwitchType(TBRBandType::rbPageFooter);
    rep.PrintBand(child);
    child->SwitchType(TBRBandType::rbChild);
  }
  PageBreakPending() = false;
}

// --- TBRChildBand ----------------------------------------------------------------------

TBRChildBand::TBRChildBand(TComponent* owner) : TBRCustomBand(owner) { SetType(TBRBandType::rbChild); }

// Walks up from the new parent and refuses if it meets this band. If B hangs below A, then B
// cannot become A's parent. The walk ends at the first band that is not a child band, and null
// detaches.
void TBRChildBand::SetParentBand(TBRCustomBand* band) {
  for (TBRCustomBand* b = band; b;) {
    if (b == this) return;
    auto* c = dynamic_cast<TBRChildBand*>(b);
    b = c ? c->parentBand_ : nullptr;
  }
  if (parentBand_) parentBand_->RemoveFreeNotification(this);
  parentBand_ = band;
  if (band) band->FreeNotification(this);
  BandListChanged();
}

void TBRChildBand::Notification(TComponent* component, TOperation operation) {
  TBRCustomBand::Notification(component, operation);
  if (operation == TOperation::opRemove && component == parentBand_) parentBand_ = nullptr;
}

// --- TBRGroup --------------------------------------------------------------------------

TBRGroup::TBRGroup(TComponent* owner) : TBRCustomBand(owner), evaluator_(std::make_unique<TBREvaluator>()) {
  SetType(TBRBandType::rbGroupHeader);
}

TBRGroup::~TBRGroup() = default;

// A plain band becomes a group footer when assigned; other band classes keep their type. A band
// that is replaced is not changed back.
void TBRGroup::SetFooterBand(TBRCustomBand* band) {
  if (footerBand_) footerBand_->RemoveFreeNotification(this);
  footerBand_ = band;
  if (band) {
    band->FreeNotification(this);
    if (auto* b = dynamic_cast<TBRBand*>(band)) b->SetBandType(TBRBandType::rbGroupFooter);
  }
}

// Accepts only a report, a controller band or null, and silently keeps the old master for anything
// else.
void TBRGroup::SetMaster(TComponent* master) {
  if (master && !dynamic_cast<TCustomBandRep*>(master) && !dynamic_cast<TBRControllerBand*>(master)) return;
  if (master == this) return;
  if (master_) master_->RemoveFreeNotification(this);
  master_ = master;
  if (master) master->FreeNotification(this);
  BandListChanged();
}

void TBRGroup::SetParent(TWinControl* parent) {
  TBRCustomBand::SetParent(parent);
  // Falls back to the report as master, but keeps one that was chosen earlier.
  if (!master_ && ParentReport()) SetMaster(ParentReport());
}

void TBRGroup::Notification(TComponent* component, TOperation operation) {
  TBRCustomBand::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == footerBand_) footerBand_ = nullptr;
  if (component == master_) master_ = nullptr;
}

// Must run before CheckChange. Data sets and functions are attached first because the expression
// may refer to them, and clearing HasValue makes the first check count as a change.
void TBRGroup::Prepare() {
  if (ParentReport()) {
    evaluator_->AssignDataSets(&ParentReport()->RunDataSets());
    evaluator_->SetEnvironment(&ParentReport()->Functions());
  }
  evaluator_->Prepare(Expression);
  HasValue = false;
  Page = 1;
  Open = false;
}

// Lets go of the report's data sets, which were only borrowed for the run.
void TBRGroup::Unprepare() {
  evaluator_->Unprepare();
  evaluator_->AssignDataSets(nullptr);
}

// Sets Changed when the expression differs from the value of the current group. The values A, A, B
// give true, false, true. An expression that is not prepared counts as an error value.
void TBRGroup::CheckChange() {
  Changed = false;
  TBREvValue v;
  if (evaluator_->Prepared())
    evaluator_->Value(v);
  else
    v.SetError();
  if (!HasValue) {
    Value.Assign(v);
    Changed = true;
    HasValue = true;
    return;
  }
  if (v.Kind != Value.Kind) {
    Changed = true;
  } else {
    switch (v.Kind) {
      case evkInteger: Changed = v.AsInteger() != Value.AsInteger(); break;
      // Compares the first 8 stored bytes with no tolerance, so a difference in the last bit
      // starts a new group.
      case evkFloat: Changed = std::memcmp(v.Area.data(), Value.Area.data(), 8) != 0; break;
      case evkString: Changed = v.AsString() != Value.AsString(); break;
      case evkBoolean: Changed = v.AsBoolean() != Value.AsBoolean(); break;
      // Two errors in a row count as equal, so a failing expression does not open a new group for
      // each record.
      case evkError: Changed = false; break;
    }
  }
  if (Changed) Value.Assign(v);
}

// Reuses Changed to mean that an open group has reached another page, so the result of CheckChange
// must be read before this call. With Page at 3 and the report on page 4 it gives true; a second
// call on page 4 gives false.
void TBRGroup::CheckReprint() {
  const int page = ParentReport() ? ParentReport()->PageNumber() : 0;
  Changed = ReprintOnNewPage && Open && page != Page;
  Page = page;
}

// --- TBRControllerBand -----------------------------------------------------------------

TBRControllerBand::TBRControllerBand(TComponent* owner) : TBRCustomBand(owner) {
  SetType(TBRBandType::rbSubDetail);
}

TBRControllerBand::~TBRControllerBand() = default;

// Default factory: the band acts as its own detail band. Subclasses override it to supply another
// kind of controller.
std::unique_ptr<TBRCustomController> TBRControllerBand::CreateController() {
  auto c = std::make_unique<TBRController>(this, this);
  c->DetailBand = this;
  return c;
}

// Called from the subclasses' constructors, because a virtual call in this class's constructor
// would not reach their CreateController.
void TBRControllerBand::MakeController() { controller_ = CreateController(); }

TComponent* TBRControllerBand::Master() const { return controller_ ? controller_->ControllerMaster() : nullptr; }

void TBRControllerBand::SetMaster(TComponent* master) {
  if (master == this) return;
  // Follows the chain of masters and refuses one that leads back here. It ends at a master that is
  // not a controller band, such as the report.
  for (auto* b = dynamic_cast<TBRControllerBand*>(master); b; b = dynamic_cast<TBRControllerBand*>(b->Master()))
    if (b == this) return;
  if (controller_) controller_->SetControllerMaster(master);
  BandListChanged();
}

bool TBRControllerBand::PrintBefore() const { return controller_ && controller_->PrintBefore(); }
void TBRControllerBand::SetPrintBefore(bool v) {
  if (controller_) controller_->WritePrintBefore(v);
  BandListChanged();
}

void TBRControllerBand::SetParent(TWinControl* parent) {
  TBRCustomBand::SetParent(parent);
  if (!Master() && ParentReport()) SetMaster(ParentReport());
}

// The controller must follow the band to its report. The first binding is also the first chance to
// publish the band's value there.
void TBRControllerBand::BindReport(TCustomBandRep* report) {
  TBRCustomBand::BindReport(report);
  if (controller_) controller_->SetParentReport(report);
  if (report && !published_) PublishEnvironmentValue();
}

// Makes the band's value available to report expressions under the band's name. If the expression,
// report or name is missing, published_ stays false and a later binding or renaming tries again.
void TBRControllerBand::PublishEnvironmentValue() {
  std::string expression;
  EnvironmentExpression(expression);
  if (expression.empty() || !ParentReport() || Name().empty()) return;
  ParentReport()->Functions().AddFunction(Name(), expression);
  published_ = true;
}

void TBRControllerBand::WithdrawEnvironmentValue() {
  if (published_ && ParentReport()) ParentReport()->Functions().DeleteFunction(Name());
  published_ = false;
}

// The value is withdrawn while Name() still gives the old name, as it is deleted by name, and is
// then published under the new one.
void TBRControllerBand::ChangeName(const std::string& newName) {
  WithdrawEnvironmentValue();
  TBRCustomBand::ChangeName(newName);
  PublishEnvironmentValue();
}

// --- TBRSubDetail ----------------------------------------------------------------------

TBRSubDetail::TBRSubDetail(TComponent* owner) : TBRControllerBand(owner) { MakeController(); }

// The cast holds because the constructor's MakeController call builds a TBRController through the
// inherited factory.
TBRController* TBRSubDetail::SubController() const { return static_cast<TBRController*>(BandController()); }
TDataSet* TBRSubDetail::DataSet() const { return SubController()->DataSet(); }
void TBRSubDetail::SetDataSet(TDataSet* ds) { SubController()->SetDataSet(ds); }
TBRCustomBand* TBRSubDetail::HeaderBand() const { return SubController()->HeaderBand; }
// The controller stores the band. A plain band is also turned into a group header, and null clears
// the setting.
void TBRSubDetail::SetHeaderBand(TBRCustomBand* band) {
  SubController()->HeaderBand = band;
  if (auto* b = dynamic_cast<TBRBand*>(band)) b->SetBandType(TBRBandType::rbGroupHeader);
}
TBRCustomBand* TBRSubDetail::FooterBand() const { return SubController()->FooterBand; }
void TBRSubDetail::SetFooterBand(TBRCustomBand* band) {
  SubController()->FooterBand = band;
  if (auto* b = dynamic_cast<TBRBand*>(band)) b->SetBandType(TBRBandType::rbGroupFooter);
}
bool TBRSubDetail::PrintIfEmpty() const { return SubController()->PrintIfEmpty; }
void TBRSubDetail::SetPrintIfEmpty(bool v) { SubController()->PrintIfEmpty = v; }
void TBRSubDetail::SetOnNeedData(TBROnNeedDataEvent e) { SubController()->OnNeedData = std::move(e); }
void TBRSubDetail::AddAggregate(TBRExpr* expression) { SubController()->AddAggregate(expression); }

// --- TBRLoopBand / TBRStringsBand ------------------------------------------------------

TBRLoopBand::TBRLoopBand(TComponent* owner) : TBRControllerBand(owner) { MakeController(); }
// The casts in PrintCount, SetPrintCount and EnvironmentExpression depend on this type.
std::unique_ptr<TBRCustomController> TBRLoopBand::CreateController() {
  return std::make_unique<TBRLoopController>(this, this);
}
int TBRLoopBand::PrintCount() const { return static_cast<TBRLoopController*>(BandController())->PrintCount; }
void TBRLoopBand::SetPrintCount(int v) { static_cast<TBRLoopController*>(BandController())->PrintCount = v; }
// Gives the counter's present value as decimal text, so a count of 7 becomes "7". It is a snapshot
// and does not follow the counter.
void TBRLoopBand::EnvironmentExpression(std::string& text) const {
  text = std::to_string(static_cast<TBRLoopController*>(BandController())->Counter());
}

TBRStringsBand::TBRStringsBand(TComponent* owner) : TBRControllerBand(owner) { MakeController(); }
std::unique_ptr<TBRCustomController> TBRStringsBand::CreateController() {
  return std::make_unique<TBRStringsController>(this, this);
}
// The reference points into the controller and must not outlive the band.
TStrings& TBRStringsBand::Items() const { return static_cast<TBRStringsController*>(BandController())->Items; }
