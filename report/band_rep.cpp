/*
 * Lays out a banded report and drives its run: bands and printables become pages on a sink, bound
 * for a printer or for a page store that a preview shows. The same object also draws itself as the
 * design surface. PrintReport, PrepareReport, PreviewReport and PreviewModal check the paper, make
 * a fresh sink and end in GenerateReport, which prepares expressions and printables and lets the
 * master controller loop over the data. Breaks during that loop go through AdvanceColumn to
 * StartNewPage, which closes the page before it. idle_ is false for the length of a run and keeps
 * new runs, sink changes and band list rebuilds out.
 */
#include "report/band_rep.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "platform/component/class_builder.h"
#include "platform/component/filer.h"
#include "platform/component/class_registry.h"
#include "platform/data/dataset.h"
#include "platform/printing/canvas.h"
#include "platform/text.h"
#include "platform/thread_handover.h"
#include "report/br_design_view.h"
#include "report/br_font_metrics.h"
#include "report/br_graphic_controls.h"
#include "report/br_page_rule.h"
#include "report/br_rich_text.h"
#include "report/br_text_controls.h"
#include "report/br_unit_values.h"

namespace {
const TEnumInfo& ReportOptionInfo() {
  static const TEnumInfo info{"TBRReportOption", {"FirstPageHeader", "LastPageFooter", "Compression"}};
  return info;
}
}  // namespace

// Properties with a null setter are objects the report holds as members: a reader fills them in
// place and never replaces them. DataSet and PrintIfEmpty are forwarded to the master controller,
// so the report has no copy of its own that could disagree. Units and Zoom use write methods
// because the page or the control's size must follow.
const TClassInfo& TCustomBandRep::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TCustomBandRep>("TCustomBandRep", &TBRBasePanel::StaticClass())
          .Str("BackImageControl", &TCustomBandRep::BackImageControl, &TCustomBandRep::BackImageControl)
          .Object<TDataSet>("DataSet", &TCustomBandRep::DataSet, &TCustomBandRep::SetDataSet)
          .Object<TStrings>("Description", [](const TCustomBandRep& r) { return &r.Description; }, nullptr)
          .Set("Options", &TCustomBandRep::Options, &TCustomBandRep::Options, ReportOptionInfo(), 3)
          .Object<TBRPage>("Page", [](const TCustomBandRep& r) { return &r.Page; }, nullptr)
          .Object<TBandRepPrinterSettings>("PrinterSettings", [](const TCustomBandRep& r) { return &r.PrinterSettings; },
                                           nullptr)
          .Bool("PrintIfEmpty", &TCustomBandRep::PrintIfEmpty, &TCustomBandRep::WritePrintIfEmpty, true)
          .Str("ReportTitle", &TCustomBandRep::ReportTitle, &TCustomBandRep::ReportTitle)
          .Bool("ShowProgress", &TCustomBandRep::ShowProgressWindow, &TCustomBandRep::ShowProgressWindow, true)
          .Bool("SnapToGrid", &TCustomBandRep::SnapToGrid, &TCustomBandRep::SnapToGrid)
          .Enum("Units", &TCustomBandRep::Units, &TCustomBandRep::WriteUnits, BRUnitInfo())
          .Int("Zoom", &TCustomBandRep::Zoom, &TCustomBandRep::WriteZoom)
          .Enum("PrevFormStyle", &TCustomBandRep::PrevFormStyle, &TCustomBandRep::PrevFormStyle,
                component::FormStyleInfo())
          .Enum("PreviewInitialState", &TCustomBandRep::PreviewInitialState, &TCustomBandRep::PreviewInitialState,
                component::WindowStateInfo())
          .Int("PreviewWidth", &TCustomBandRep::PreviewWidth, &TCustomBandRep::SetPreviewWidth, 500)
          .Int("PreviewHeight", &TCustomBandRep::PreviewHeight, &TCustomBandRep::SetPreviewHeight, 500)
          .Bool("PrevShowThumbs", &TCustomBandRep::PrevShowThumbs, &TCustomBandRep::PrevShowThumbs, true)
          .Bool("PrevShowSearch", &TCustomBandRep::PrevShowSearch, &TCustomBandRep::PrevShowSearch, true)
          .Enum("PrevInitialZoom", &TCustomBandRep::PrevInitialZoom, &TCustomBandRep::PrevInitialZoom,
                BRZoomStateInfo())
          .Build();
  return info;
}

// The page holds its own copy of the unit, and both must change together here. GenerateReport
// assigns Units directly instead, so the page's unit is untouched by the switch to native units
// for a run.
void TCustomBandRep::WriteUnits(TBRUnit value) {
  Units = value;
  Page.Units = value;
}

// Values outside 1 to 300 are ignored without an error and the old zoom stays. The pixel size
// derives from paper size and zoom, so an accepted value must be followed by PageChanged.
void TCustomBandRep::WriteZoom(int value) {
  if (value < 1 || value > 300) return;
  TBRBasePanel::WriteZoom(value);
  PageChanged();
}

namespace {

// No run prints on another paper than its report says: a paper of its own
// that no printer takes is refused, naming the report and the paper.
void RequirePrintablePaper(const TCustomBandRep& report) {
  const TBRPage& page = report.Page;
  // Named paper sizes pass unchecked; a custom paper needs both sides within the limits.
  if (page.PaperSize() != TBRPaperSize::Custom ||
      (TBRPageRule::PaperSideFits(page.Width()) && TBRPageRule::PaperSideFits(page.Length())))
    return;
  const std::string name = !report.ReportTitle.empty() ? report.ReportTitle : report.Name();
  throw EBRError("Report " + name + ": Das Papier " + BRMillimetresAsRead(page.Width()) + " x " +
                 BRMillimetresAsRead(page.Length()) + " kann kein Drucker nehmen; jede Seite eines Papiers muss " +
                 BRPaperSideLimits() + " lang sein. W\xE4hlen Sie in den Reporteinstellungen ein Papier in diesen Grenzen.");
}

}  // namespace

// Climbs from the control itself to the nearest report and leaves the refused value with it, so
// reading goes on. A control outside a report has nobody to collect it, and the reader decides
// instead.
void RefuseStoredMeasure(TReader& reader, TControl& control, const std::string& property, const std::string& stored) {
  for (TControl* c = &control; c; c = c->Parent())
    if (auto* report = dynamic_cast<TCustomBandRep*>(c)) {
      report->RefuseStoredMeasure({control.Name(), property, stored});
      return;
    }
  const std::string message = "Ung\xFCltiges Ma\xDF " + control.Name() + "." + property + " = " + stored;
  // A true answer from the reader means that the error was dealt with and loading continues;
  // otherwise it is raised.
  if (!reader.Error(message)) throw EReadError(message);
}

void TCustomBandRep::DefineProperties(TFiler& filer) {
  TBRBasePanel::DefineProperties(filer);
  // Our earlier files: paper, orientation, columns by number, then the page's
  // "Values". Read only; the page now streams as "Page".
  filer.DefineProperty(
      "PageLayout",
      [this](TReader& r) {
        r.ReadListBegin();
        const int paper = r.ReadInteger(), orientation = r.ReadInteger(), columns = r.ReadInteger();
        // The array starts with the page's present values, so an entry that ReadFloats does not
        // write keeps what the page already had.
        double v[TBRPage::kValueCount];
        Page.StoredValues(v);
        TBRUnitValues::ReadFloats(r, v, [this](TReader& reader, std::size_t i, const std::string& stored) {
          ::RefuseStoredMeasure(reader, *this, std::string("Page.") + TBRPage::kValueNames[i], stored);
        });
        r.ReadListEnd();
        // Tested before the casts, since a number out of range would become an enumerator that
        // does not exist. The whole list has been read by now and the page's paper, orientation
        // and columns are still unchanged, so a refusal leaves no half-applied layout.
        if (paper < 0 || paper >= kPaperSizeCount || orientation < 0 || orientation > 1)
          throw EReadError("Ung\xFCltiger Eigenschaftswert");
        Page.SetOrientation(static_cast<TBROrientation>(orientation));
        Page.SetPaperSize(static_cast<TBRPaperSize>(paper));
        Page.SetColumns(columns);
        // Applied last, so the stored measures win over whatever the choice of paper or
        // orientation has set.
        Page.SetStoredValues(v);
      },
      nullptr, false);
}
const TClassInfo& TBandRep::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBandRep>("TBandRep", &TCustomBandRep::StaticClass()).Creatable().Build();
  return info;
}

// --- construction ----------------------------------------------------------------------

void RegisterReportClasses() {
  // Every report constructor comes through here, on whichever thread it runs; the flag lets the
  // registration happen once for the process.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterClasses({&TBandRep::StaticClass(), &TBRBand::StaticClass(), &TBRChildBand::StaticClass(),
                                &TBRGroup::StaticClass(), &TBRSubDetail::StaticClass(), &TBRLoopBand::StaticClass(),
                                &TBRStringsBand::StaticClass(), &TBRLabel::StaticClass(), &TBRMemo::StaticClass(),
                                &TBRDBText::StaticClass(), &TBRExpr::StaticClass(), &TBRSysData::StaticClass(),
                                &TBRShape::StaticClass(), &TBRImage::StaticClass(), &TBRDBImage::StaticClass(), &TBRRichText::StaticClass(),
                                &TBRDBRichText::StaticClass(), &TBRPrintable::StaticClass()});
  });
}

TCustomBandRep::TCustomBandRep(TComponent* owner)
    : TBRBasePanel(owner), functions_(std::make_unique<TBREvEnvironment>()), postTarget_(std::make_unique<QObject>()) {
  RegisterReportClasses();
  SetColor(clWhite);
  Font()->SetName("Arial");
  Font()->SetSize(10);
  SetParentFont(false);
  // The three entries are placeholders that fix name and kind: two numbers and a string.
  // GenerateReport looks them up by these names and writes the real values during a run, so a name
  // changed here must change there as well.
  functions_->AddFunction("PAGENUMBER", "0");
  functions_->AddFunction("COLUMNNUMBER", "0");
  functions_->AddFunction("REPORTTITLE", "''");
  master_ = std::make_unique<TBRController>(this, this);
  master_->SetParentReport(this);
  // The page learns its report before the paper size is set, so the setter already runs with the
  // link in place.
  Page.Report = this;
  Page.SetPaperSize(TBRPaperSize::A4);
  BRFileLoadedFlag() = false;
}

// --- design view -----------------------------------------------------------------------

void TCustomBandRep::RegisterBand(TBRCustomBand* band) {
  // A band registered twice is listed once, but order and layout are redone either way.
  if (std::find(bandList_.begin(), bandList_.end(), band) == bandList_.end()) bandList_.push_back(band);
  BandListChanged();
}

void TCustomBandRep::UnregisterBand(TBRCustomBand* band) {
  std::erase(bandList_, band);
  BandListChanged();
}

// The order matters: LayoutBands stacks the bands in list order, so the list has to be sorted
// first.
void TCustomBandRep::BandListChanged() {
  RebuildBandList();
  LayoutBands();
}

// Sorts the registered bands into printing order: page header, title, column header, the
// controllers' bands, page footer, then whatever is left. The result holds the same bands as
// before, since unregistered ones are turned away and the last pass picks up those no earlier step
// placed.
void TCustomBandRep::RebuildBandList() {
  // Never under a run: collecting the controllers rebuilds the lists the run walks.
  if (IsLoading() || IsDestroying() || !idle_) return;
  BindControllerBands();
  master_->CollectSubControllers();
  const std::vector<TBRCustomBand*> old = bandList_;
  auto known = [&old](TBRCustomBand* b) { return std::find(old.begin(), old.end(), b) != old.end(); };
  std::vector<TBRCustomBand*> order;
  auto listed = [&order](TBRCustomBand* b) { return std::find(order.begin(), order.end(), b) != order.end(); };
  // Places a band with its chain of child bands directly behind it. Bands already listed are
  // skipped, which also ends the walk if a chain leads back into itself.
  auto add = [&](TBRCustomBand* b) {
    if (!b || !known(b) || listed(b)) return;
    order.push_back(b);
    for (TBRCustomBand* c = b->ChildBand(); c && known(c) && !listed(c); c = c->ChildBand()) order.push_back(c);
  };
  auto addType = [&](TBRBandType type) {
    for (TBRCustomBand* b : old)
      if (b->BandType() == type && !dynamic_cast<TBRChildBand*>(b)) add(b);
  };
  addType(TBRBandType::rbPageHeader);
  if (FindBand(TBRBandType::rbTitle)) addType(TBRBandType::rbTitle);
  addType(TBRBandType::rbColumnHeader);
  std::vector<TBRCustomBand*> controlled;
  master_->ListBands(controlled);
  for (TBRCustomBand* b : controlled) add(b);
  addType(TBRBandType::rbPageFooter);
  for (TBRCustomBand* b : old) add(b);
  // The count wraps at the number of bands: with five bands a rotation of 7 acts as 2, and the
  // third band comes first.
  if (!order.empty() && bandRotation_ > 0)
    std::rotate(order.begin(), order.begin() + bandRotation_ % static_cast<int>(order.size()), order.end());
  bandList_ = std::move(order);
}

void TCustomBandRep::LayoutBands() {
  if (IsLoading() || IsDestroying() || !idle_) return;
  const double f = BRPixelFactor(Zoom());
  const double printable = Page.Width() - Page.LeftMargin - Page.RightMargin;
  const int columns = Page.Columns();
  // With several columns the width is cut to a whole number after the gaps are taken off. A
  // printable width of 190 with two columns and a gap of 5 gives 185 / 2 = 92.5, so 92.
  const double column =
      columns > 1 ? std::trunc((printable - BRRound(Page.ColumnSpace) * (columns - 1)) / columns) : printable;
  const int left = BRRound(Page.LeftMargin * f);
  // Hidden bands are still laid out, but their stack begins at the lower edge of the paper,
  // outside the visible surface.
  int top = BRRound((bandsHidden_ ? Page.Length() : Page.TopMargin) * f);
  // A copy is walked, so a change to bandList_ while a band is being placed cannot invalidate the
  // loop.
  for (TBRCustomBand* band : std::vector(bandList_)) {
    // A child band takes the width of the first band up its chain that is none.
    TBRCustomBand* rule = band;
    // Stops at the first band that is no child, at a child without a parent, or after about a
    // thousand steps if the parents form a ring.
    for (int guard = 0; auto* child = dynamic_cast<TBRChildBand*>(rule); ++guard) {
      if (!child->ParentBand() || guard > 1000) break;
      rule = child->ParentBand();
    }
    const TBRBandType type = rule->BandType();
    const bool wide = type == TBRBandType::rbTitle || type == TBRBandType::rbPageHeader ||
                      type == TBRBandType::rbPageFooter || type == TBRBandType::rbSummary ||
                      type == TBRBandType::rbOverlay;
    band->PlaceBand(left, top, wide ? printable : column);
    // Heights as large as a stored file may give stop at the end of the range.
    top = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{top} + band->Height(),
                                                     std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
  }
}

void TCustomBandRep::SetBandsHidden(bool flag) {
  if (flag == bandsHidden_) return;
  bandsHidden_ = flag;
  LayoutBands();
  Invalidate();
}

// Negative counts become 0, which means no rotation.
void TCustomBandRep::SetBandRotation(int count) {
  bandRotation_ = std::max(0, count);
  BandListChanged();
}

// Only the first change after a paint asks for a repaint; later ones are covered by it. Paint
// clears the flag, so without that step the surface would no longer react to changes.
void TCustomBandRep::DesignChanged() {
  if (designChangePending_) return;
  designChangePending_ = true;
  Invalidate();
}

void TCustomBandRep::PageChanged() {
  if (IsLoading() || IsDestroying()) return;
  const double f = BRPixelFactor(Zoom());
  sizing_ = true;
  TBRBasePanel::SetBounds(Left(), Top(), BRRound(Page.Width() * f), BRRound(Page.Length() * f));
  sizing_ = false;
  LayoutBands();
  Invalidate();
}

void TCustomBandRep::SetBounds(int left, int top, int width, int height) {
  // Compared before the base class stores the new size. A mere move is no resize and leaves the
  // paper alone.
  const bool resized = width != Width() || height != Height();
  TBRBasePanel::SetBounds(left, top, width, height);
  // A resized control gives a custom paper its size.
  if (!sizing_ && resized && Page.PaperSize() == TBRPaperSize::Custom && !IsLoading()) {
    const double f = BRPixelFactor(Zoom());
    sizing_ = true;
    Page.SetWidth(width / f);
    Page.SetLength(height / f);
    sizing_ = false;
  }
}

// The base class goes first because both steps after it do nothing while IsLoading() holds. The
// calls made while properties and bands were being read had no effect, so order, size and layout
// are settled here in one go.
void TCustomBandRep::Loaded() {
  TBRBasePanel::Loaded();
  RebuildBandList();
  PageChanged();
}

void TCustomBandRep::Paint(printing::TCanvas& canvas) {
  // Cleared before drawing, so a change made while painting asks for another repaint.
  designChangePending_ = false;
  TBRBasePanel::Paint(canvas);
  if (Page.Ruler) {
    RulerFontSize = std::abs(Font()->Size());
    PaintRuler(canvas, Units);
  }
  // Margins and page frame share one rectangle; the frame is painted second and so lies on top of
  // the margin line.
  PaintMargins(canvas);
  PaintPageFrame(canvas);
  PaintColumnGuides(canvas);
}

void TCustomBandRep::PaintMargins(printing::TCanvas& canvas) {
  const double f = BRPixelFactor(Zoom());
  const TBRDesignStyle& style = BRDesignStyle();
  // A clear brush leaves only the outline, so the rectangle does not cover what is already drawn.
  // The pen returns to solid at the end because the next painters use the same canvas.
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(style.MarginStyle);
  canvas.Pen().SetColor(style.MarginColor);
  canvas.Rectangle(BRRound(Page.LeftMargin * f), BRRound(Page.TopMargin * f),
                   BRRound((Page.Width() - Page.RightMargin) * f), BRRound((Page.Length() - Page.BottomMargin) * f));
  canvas.Pen().SetStyle(TPenStyle::psSolid);
}

void TCustomBandRep::PaintPageFrame(printing::TCanvas& canvas) {
  const double f = BRPixelFactor(Zoom());
  Frame()->PaintFrame(canvas, BRRound(Page.LeftMargin * f), BRRound(Page.TopMargin * f),
                      BRRound((Page.Width() - Page.RightMargin) * f), BRRound((Page.Length() - Page.BottomMargin) * f),
                      f, f);
}

void TCustomBandRep::PaintColumnGuides(printing::TCanvas& canvas) {
  const int columns = Page.Columns();
  if (columns < 2) return;
  const double f = BRPixelFactor(Zoom());
  const double space = Page.ColumnSpace;
  const double w = (Page.Width() - Page.LeftMargin - Page.RightMargin - space * (columns - 1)) / columns;
  const TBRDesignStyle& style = BRDesignStyle();
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(style.MarginStyle);
  canvas.Pen().SetColor(style.MarginColor);
  const int bottom = BRRound(Page.TopMargin * f);
  for (int k = 1; k < columns; ++k) {
    // Each gap gets two short marks in the top margin: the right edge of column k and the left
    // edge of the next one. With a left margin of 10, two columns of 90 and a gap of 10 they stand
    // at 100 and 110.
    for (const double x : {Page.LeftMargin + k * w + (k - 1) * space, Page.LeftMargin + k * (space + w)}) {
      canvas.MoveTo(BRRound(x * f), 0);
      canvas.LineTo(BRRound(x * f), bottom);
    }
  }
  canvas.Pen().SetStyle(TPenStyle::psSolid);
}

TCustomBandRep::~TCustomBandRep() {
  // Bands and printables go first, while the report is still whole; they
  // find it destroying and leave its band list alone.
  Destroying();
  DestroyComponents();
}

TBandRep::TBandRep(TComponent* owner) : TCustomBandRep(owner) {}

// Takes the first band of each type, or null where the report has none. It is repeated before each
// run and each rebuild, so the controller does not keep a band that has since been removed.
void TBandRep::BindControllerBands() {
  master_->DetailBand = FindBand(TBRBandType::rbDetail);
  master_->HeaderBand = FindBand(TBRBandType::rbTitle);
  master_->FooterBand = FindBand(TBRBandType::rbSummary);
}

void TBandRep::ExecuteDataLoop() {
  BindControllerBands();
  // Passed on at the start of the loop, so a handler assigned at any time before the run takes
  // effect.
  master_->OnNeedData = OnNeedData;
  master_->RunLoop();
}

void TCustomBandRep::ExecuteDataLoop() { master_->RunLoop(); }

TDataSet* TCustomBandRep::DataSet() const { return master_->DataSet(); }
void TCustomBandRep::SetDataSet(TDataSet* ds) { master_->SetDataSet(ds); }
bool TCustomBandRep::PrintIfEmpty() const { return master_->PrintIfEmpty; }
void TCustomBandRep::WritePrintIfEmpty(bool value) { master_->PrintIfEmpty = value; }
void TCustomBandRep::AddAggregateExpression(TBRExpr* expression) { master_->AddAggregate(expression); }

std::vector<TBRCustomBand*> TCustomBandRep::Bands() const {
  std::vector<TBRCustomBand*> result;
  for (TControl* c : ControlList())
    if (auto* b = dynamic_cast<TBRCustomBand*>(c)) result.push_back(b);
  return result;
}

// Searches in the order of the control list, not of bandList_, and returns the first match. Child
// bands are passed over because they print with their parent.
TBRCustomBand* TCustomBandRep::FindBand(TBRBandType type) const {
  for (TBRCustomBand* b : Bands())
    if (b->BandType() == type && !dynamic_cast<TBRChildBand*>(b)) return b;
  return nullptr;
}

// --- measuring -------------------------------------------------------------------------

// Text is measured at 96 dpi on an image, never on a screen (runs may be on
// a worker); on the printer path at the printer's resolution, scaled to 96.
int TCustomBandRep::TextHeight(const TFont& font, const std::string&) const { return DesignTextHeight(font); }

int TCustomBandRep::DesignTextHeight(const TFont& font) { return BRFontMetrics(font, 96).Height; }

int TCustomBandRep::DesignTextWidth(const TFont& font, const std::string& text) {
  return BRTextWidth(BRFontMetrics(font, 96), text) + 1;
}

// Printer widths count only once the sink is busy on a page. A width of 1250 dots at 600 dpi gives
// 1250 * 96 / 600 = 200. A printer without a resolution counts as 96 dpi, and all other cases use
// the design width.
int TCustomBandRep::TextWidth(const TFont& font, const std::string& text) const {
  TBRPrinter* sink = sink_.get();
  if (sink && sink->Destination() == TBRPrinterDestination::DestinationPrinter &&
      sink->State() == TBRPrinterState::PrinterBusy && sink->CurrentPage() > 0) {
    const int dpi = sink->Settings().XResolution > 0 ? sink->Settings().XResolution : 96;
    return BRRound(static_cast<double>(BRTextWidth(BRFontMetrics(font, dpi), text)) * 96 / dpi);
  }
  return DesignTextWidth(font, text);
}

// Answers 1 when there is no open data set or when counting fails, so a caller gets a usable
// number instead of an exception.
int TCustomBandRep::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return 1;
  try {
    return ds->RecordCount();
  } catch (...) {
    return 1;
  }
}

int TCustomBandRep::RecordNumber() const { return master_->DetailNumber(); }

// --- entry points ----------------------------------------------------------------------

bool TCustomBandRep::CreatePageSink() {
  // During a run the current sink is in use and must not be replaced.
  if (!idle_) return false;
  // Fetched before the assignment below destroys the old sink, so the new one reports to the same
  // status window.
  TBRStatusWindow* status = sink_ ? sink_->StatusWindow() : nullptr;
  sink_ = std::make_unique<TBRPrinter>(this);
  sink_->SetStatusWindow(status);
  sink_->AfterPreview = [this](TBRPrinter&) {
    if (OnAfterPreview) OnAfterPreview(this);
  };
  sink_->AfterPrint = [this](TBRPrinter& s) { AfterPrint(s); };
  return true;
}

void TCustomBandRep::AfterPrint(TBRPrinter&) {
  if (OnAfterPrint) OnAfterPrint(this);
}

void TCustomBandRep::PrintReport() {
  if (!idle_) return;
  RequirePrintablePaper(*this);
  // The present sink, perhaps that of an open preview, is set aside and comes back on every way
  // out. Printing from a preview therefore leaves its pages intact.
  std::unique_ptr<TBRPrinter> old = std::move(sink_);
  if (!CreatePageSink()) {
    sink_ = std::move(old);
    return;
  }
  struct Restore {
    TCustomBandRep* r;
    std::unique_ptr<TBRPrinter>& old;
    ~Restore() { r->sink_ = std::move(old); }
  } restore{this, old};
  if (!sink_->PrintersExist()) return;
  sink_->SelectDestination(TBRPrinterDestination::DestinationPrinter);
  // Declared after restore and so destroyed before it: the progress window goes while the sink it
  // was made for still exists. It is connected to the sink even when ShowProgressWindow keeps it
  // hidden.
  std::unique_ptr<IBRProgressWindow> progress;
  if (const auto& factory = ProgressWindowFactory()) {
    progress = factory(*sink_);
    if (progress) {
      if (ShowProgressWindow) progress->Show();
      sink_->SetStatusWindow(progress->StatusWindow());
    }
  }
  GenerateReport(false);
}

// Generates into the page store without opening a window. The sink stays with the report
// afterwards and holds the pages.
void TCustomBandRep::PrepareReport() {
  if (!idle_) return;
  RequirePrintablePaper(*this);
  if (!CreatePageSink()) return;
  sink_->SelectDestination(TBRPrinterDestination::DestinationPageStore);
  sink_->SetNotifyReport(this);
  sink_->Title = ReportTitle;
  if (OnPreview) sink_->OnPreview = OnPreview;
  GenerateReport(false);
  if (sink_) sink_->SetLoadedFromFile(true);
}

void TCustomBandRep::RequirePreview() const {
  if (!OnPreview && !PreviewInterfaceFactory()) throw EBRError(MissingReportWindowsMessage());
}

void TCustomBandRep::PreviewReport() {
  if (!idle_) return;
  RequirePreview();
  RequirePrintablePaper(*this);
  // Events handled here may start another run, which is why CreatePageSink tests idle_ once more.
  QCoreApplication::processEvents();
  if (!CreatePageSink()) return;
  sink_->SelectDestination(TBRPrinterDestination::DestinationPageStore);
  sink_->SetNotifyReport(this);
  sink_->Title = ReportTitle;
  if (OnPreview) sink_->OnPreview = OnPreview;
  ApplyPrinterSettings();
  // The preview opens before the first page exists and fills while the run proceeds on this same
  // thread.
  sink_->Preview();
  try {
    GenerateReport(false);
  } catch (const EBRStoreFailed&) {
    // Pages the store could not take: a preview that has said so stays
    // open with the pages there are. Anything else goes to the caller.
    if (!StoreFailureShown()) throw;
  }
  // A cancelled run leaves only part of the pages, so its sink is dropped together with them.
  if (cancelled_) {
    sink_.reset();
    return;
  }
  if (sink_) sink_->SetLoadedFromFile(true);
  // Keeps the call from returning until the preview is closed. PreviewClosed frees the sink from
  // within these events, so sink_ has to be tested again on each turn.
  while (sink_ && sink_->ShowingPreview() && !QCoreApplication::closingDown())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TBRCreateReportThread::run() {
  try {
    report_.GenerateReport(false);
  } catch (...) {
    // An exception must not leave a thread's run function, as that would end the program. It is
    // kept for PreviewModal, which raises it again on its own thread.
    error_ = std::current_exception();
  }
  platform::HandOver(this);  // to the thread that waits for the end
}

// Shows the preview on the calling thread while a worker generates the pages. Everything the two
// would share is disabled, detached, copied or frozen before the worker starts, and is given back
// only after the worker has ended, on the normal path as well as on the failing one.
void TCustomBandRep::PreviewModal() {
  if (!idle_) return;
  // Before anything is disabled or detached for the worker.
  RequirePreview();
  RequirePrintablePaper(*this);
  if (!CreatePageSink()) return;
  sink_->SelectDestination(TBRPrinterDestination::DestinationPageStore);
  sink_->SetNotifyReport(this);
  sink_->Title = ReportTitle;
  if (OnPreview) sink_->OnPreview = OnPreview;
  // Bound controls must not follow the worker's cursor moves: disabled here,
  // on the GUI thread, before the worker starts, enabled after it ended.
  dataSets_.clear();
  CollectDataSets();
  // The report's own data set may belong to a form that the search does not reach.
  if (DataSet() && std::find(dataSets_.begin(), dataSets_.end(), DataSet()) == dataSets_.end())
    dataSets_.push_back(DataSet());
  // GenerateReport clears and refills dataSets_ on the worker. The copy guarantees that exactly
  // the data sets disabled here are enabled again.
  const TBRDataSetList disabled = dataSets_;
  dataSets_.clear();
  for (TDataSet* ds : disabled) ds->DisableControls();
  // Views are told nothing while the worker runs (they live on this
  // thread); each gets one repaint when the run is over.
  std::vector<std::pair<TControl*, component::TControlView*>> views;
  std::function<void(TControl*)> detach = [&](TControl* c) {
    if (c->View()) {
      views.emplace_back(c, c->View());
      c->SetView(nullptr);
    }
    if (auto* w = dynamic_cast<TWinControl*>(c))
      for (TControl* child : w->ControlList()) detach(child);
  };
  detach(this);
  auto reattach = [&views] {
    for (auto& [control, view] : views) control->SetView(view);
    for (auto& [control, view] : views) control->Invalidate();
  };
  // What printables read from GUI objects is taken now, on this thread.
  for (TBRPrintable* p : AllPrintables()) p->PrepareThreadedRun();
  // The sink's settings too, in the order of a direct run (the preview's,
  // then the report's): the preview window reads them while the worker
  // lays out pages by them, so neither side changes them during the run.
  sink_->PreparePreview();
  ApplyPrinterSettings();
  sink_->Title = ReportTitle;
  // GenerateReport sees the frozen state and skips its own ApplyPrinterSettings, so the settings
  // must be complete by now.
  sink_->FreezeSettings(true);
  modalPreview_ = true;
  TBRCreateReportThread worker(*this);
  worker.start();
  try {
    sink_->SetShowingPreview(true);
    sink_->PreviewModal();
  } catch (...) {
    while (!worker.wait(QDeadlineTimer(10))) CancelRun();
    platform::TakeOver(&worker);
    modalPreview_ = false;
    for (TDataSet* ds : disabled) ds->EnableControls();
    reattach();
    sink_.reset();
    throw;
  }
  // The preview has closed: a run still going is cancelled. The sink is
  // freed only after the worker has ended, never under it.
  // (Repeated: a worker that has not begun its run yet clears the flag.)
  while (!worker.wait(QDeadlineTimer(10))) CancelRun();
  platform::TakeOver(&worker);
  modalPreview_ = false;
  for (TDataSet* ds : disabled) ds->EnableControls();
  reattach();
  if (sink_ && sink_->ShowingPreview()) sink_->SetShowingPreview(false);
  // Asked before the sink is freed, because the answer comes from the sink.
  const bool shown = StoreFailureShown();
  sink_.reset();
  if (!worker.Error()) return;
  try {
    std::rethrow_exception(worker.Error());
  } catch (const EBRStoreFailed&) {
    // Pages the store could not take, shown by the preview while it was
    // open: not a second time. Anything else goes to the caller.
    if (!shown) throw;
  }
}

bool TCustomBandRep::StoreFailureShown() const { return sink_ && sink_->StoreFailureTold(); }

// Has no effect outside a run. The flag outlives the run and is cleared when the next one starts,
// which lets PreviewReport still read it afterwards.
void TCustomBandRep::CancelRun() {
  if (idle_) return;
  cancelled_ = true;
  if (sink_) sink_->Cancel();
}

void TCustomBandRep::PostPrintRequest(TBRPrinter&) {
  // The preview learns that the pages are finished while the run is still
  // winding up: a request then waits for the run's end instead of being lost.
  QMetaObject::invokeMethod(postTarget_.get(), platform::HandedOver([this]() {
                              // The request is noted before idle_ is read, while the end of a run
                              // sets idle_ before it looks for a request. Whichever side comes
                              // second finds it, and the exchange lets only one of them print.
                              printPending_ = true;
                              if (idle_ && printPending_.exchange(false)) PrintReport();
                            }),
                            Qt::QueuedConnection);
}

void TCustomBandRep::FlushPendingPrint() {
  if (!printPending_.exchange(false)) return;
  // From the worker of a threaded run, at its end.
  QMetaObject::invokeMethod(postTarget_.get(), platform::HandedOver([this]() { PrintReport(); }),
                            Qt::QueuedConnection);
}

// During a run the sink is still being written to, so closing only cancels and the entry point
// frees it later. When idle, freeing the sink here also ends the wait loop in PreviewReport.
void TCustomBandRep::PreviewClosed(TBRPrinter&) {
  if (!idle_) {
    CancelRun();
    return;
  }
  // A modal preview's sink is freed by PreviewModal once its worker ended.
  if (modalPreview_) return;
  if (!sink_) return;
  if (sink_->ShowingPreview()) sink_->SetShowingPreview(false);
  sink_.reset();
}

void TCustomBandRep::ApplyPrinterSettings() {
  TBRPrinter& s = *sink_;
  s.SetPrinterIndex(PrinterSettings.PrinterIndex);
  s.SetPaperSize(Page.PaperSize());
  if (s.PaperSize() == TBRPaperSize::Custom) {
    // The sink keeps paper unoriented.
    const bool landscape = Page.Orientation() == TBROrientation::poLandscape;
    // Sides are swapped back for landscape: a page 2970 wide and 2100 long goes to the sink as
    // 2100 by 2970, and the orientation set below turns it again.
    s.SetPaperWidth(BRRound(landscape ? Page.Length() : Page.Width()));
    s.SetPaperLength(BRRound(landscape ? Page.Width() : Page.Length()));
  }
  s.SetOrientation(Page.Orientation());
  s.SetCopies(PrinterSettings.Copies);
  s.SetOutputBin(PrinterSettings.OutputBin);
  s.FirstPage = PrinterSettings.FirstPage;
  s.LastPage = PrinterSettings.LastPage;
  s.SetDuplex(PrinterSettings.Duplex);
  TPrinterSettings& t = s.Settings();
  t.UseStandardprinter = PrinterSettings.UseStandardprinter;
  t.PrintMetaFile = PrinterSettings.PrintMetaFile;
  t.UseCustomBinCode = PrinterSettings.UseCustomBinCode;
  t.CustomBinCode = PrinterSettings.CustomBinCode;
  t.UseCustomPaperCode = PrinterSettings.UseCustomPaperCode;
  t.CustomPaperCode = PrinterSettings.CustomPaperCode;
  t.PrintQuality = PrinterSettings.PrintQuality;
  t.Collate = PrinterSettings.Collate;
  t.ColorOption = PrinterSettings.ColorOption;
  t.ExtendedDuplex = PrinterSettings.ExtendedDuplex;
}

// --- the run ---------------------------------------------------------------------------

void TCustomBandRep::CollectDataSets() {
  // The form holding the report; a report without parent stands for its
  // form itself, together with its owner.
  TComponent* form = TopParent();
  if (form == this || !form) {
    for (int i = 0; i < ComponentCount(); ++i)
      if (auto* ds = dynamic_cast<TDataSet*>(Components(i));
          ds && std::find(dataSets_.begin(), dataSets_.end(), ds) == dataSets_.end())
        dataSets_.push_back(ds);
    form = Owner();
  }
  // Descends through window controls only and leaves out this report. Each data set is entered
  // once, however many paths lead to it.
  std::function<void(TComponent*)> add = [&](TComponent* c) {
    if (!c) return;
    for (int i = 0; i < c->ComponentCount(); ++i) {
      TComponent* sub = c->Components(i);
      if (auto* ds = dynamic_cast<TDataSet*>(sub)) {
        if (std::find(dataSets_.begin(), dataSets_.end(), ds) == dataSets_.end()) dataSets_.push_back(ds);
      } else if (dynamic_cast<TWinControl*>(sub) && sub != this) {
        add(sub);
      }
    }
  };
  add(form);
  // Data modules belong to no form, so they are searched separately, after the form's own data
  // sets.
  for (TComponent* g : component::GlobalComponents())
    if (dynamic_cast<TDataModule*>(g)) add(g);
}

std::vector<TBRPrintable*> TCustomBandRep::AllPrintables() const {
  std::vector<TBRPrintable*> printables;
  for (TControl* c : ControlList()) {
    if (auto* p = dynamic_cast<TBRPrintable*>(c))
      printables.push_back(p);
    else if (auto* b = dynamic_cast<TBRCustomBand*>(c))
      ForEachPrintable(b, [&](TBRPrintable* p) { printables.push_back(p); });
  }
  return printables;
}

void TCustomBandRep::RecomputeFooterSpace() {
  FooterSpace = 0;
  for (TBRCustomBand* b : Bands()) {
    // A child band is counted through its parent's chain and would otherwise count twice. A footer
    // of 40 with a child of 15 reserves 55; a disabled footer reserves nothing.
    if (b->BandType() != TBRBandType::rbPageFooter || !b->Enabled() || dynamic_cast<TBRChildBand*>(b)) continue;
    FooterSpace += b->BandSize().Height;
    for (TBRCustomBand* c = b->ChildBand(); c; c = c->ChildBand()) FooterSpace += c->BandSize().Height;
  }
}

namespace {
// One per thread, so a worker's run is not visible to the thread that shows the preview.
thread_local TCustomBandRep* generatingReport = nullptr;

// Marks the report whose run this thread generates, for as long as it runs.
class TGeneratingScope {
public:
  // The previous report is remembered, so a run started inside another one gives the mark back
  // when it ends.
  explicit TGeneratingScope(TCustomBandRep* report) : outer_(generatingReport) { generatingReport = report; }
  ~TGeneratingScope() { generatingReport = outer_; }
  TGeneratingScope(const TGeneratingScope&) = delete;
  TGeneratingScope& operator=(const TGeneratingScope&) = delete;

private:
  TCustomBandRep* outer_;
};
}  // namespace

TCustomBandRep* TCustomBandRep::GeneratingReport() { return generatingReport; }

bool TCustomBandRep::RunCancelled() const { return cancelled_ || (sink_ && sink_->Cancelled()); }

void TCustomBandRep::GenerateReport(bool) {
  if (!idle_ || !sink_) return;
  const TGeneratingScope generating(this);
  const bool wasVisible = Visible();
  // Margins a file holds against the page rule print as the rule says.
  const TBRPageRule::TMarginPair across = TBRPageRule::PrintedMargins(Page.LeftMargin, Page.RightMargin, Page.Width());
  const TBRPageRule::TMarginPair down = TBRPageRule::PrintedMargins(Page.TopMargin, Page.BottomMargin, Page.Length());
  // The page itself is changed, because the break, footer and frame code reads the margins from
  // there.
  Page.LeftMargin = across.First;
  Page.RightMargin = across.Second;
  Page.TopMargin = down.First;
  Page.BottomMargin = down.Second;
  idle_ = false;
  cancelled_ = false;
  FinalPass = false;
  TitleFlag = false;
  swallowedColumn_ = false;
  pageStarted_ = false;
  dataSets_.clear();
  // Takes effect on each way out from here, including a refusal by BeforePrint. idle_ must be true
  // before the pending print is flushed, since PrintReport returns at once during a run.
  struct Always {
    TCustomBandRep* r;
    bool visible;
    ~Always() {
      r->dataSets_.clear();
      r->SetVisible(visible);
      r->idle_ = true;
      r->FlushPendingPrint();
    }
  } always{this, wasVisible};
  CollectDataSets();
  // Found by name anew for each run; an empty name matches nothing. StartNewPage draws it beneath
  // the bands, and PrintPageDecorations leaves it out.
  backImage_ = nullptr;
  for (TControl* c : ControlList())
    if (auto* img = dynamic_cast<TBRImage*>(c); img && img->Name() == BackImageControl && !BackImageControl.empty())
      backImage_ = img;
  bool print = true;
  if (BeforePrint) BeforePrint(this, print);
  if (!print) return;
  TBRPrinter* sink = sink_.get();
  bool documentOpen = false;
  try {
    const TBRUnit savedUnits = Units;
    Units = TBRUnit::Native;
    // A threaded run got its settings before its worker started.
    if (!sink->SettingsFrozen()) {
      ApplyPrinterSettings();
      sink->Title = ReportTitle;
    }
    sink->SetCompression(Options.Contains(TBRReportOption::Compression));
    sink->BeginDocument();
    documentOpen = true;
    // Together with the column set below this forces the first page: at -1 AvailableSpace returns
    // 0, and standing in the last column makes the first AdvanceColumn start page 1 instead of
    // moving to column 2.
    CurrentY = -1;
    pageNumber_ = 0;
    CurrentColumn = Page.Columns();
    RecomputeFooterSpace();
    for (TBRCustomBand* b : Bands()) b->BindReport(this);
    for (TControl* c : ControlList())
      if (auto* p = dynamic_cast<TBRPrintable*>(c)) p->SetParentReport(this);
    CurrentX = BRRound(Page.LeftMargin);
    BindControllerBands();
    master_->CollectSubControllers();
    TBREvEnvironment& global = GlobalExpressionEnvironment();
    // Both environments must know the data sets before PrepareAll, so that expressions can find
    // their fields.
    global.AssignDataSets(&dataSets_);
    functions_->AssignDataSets(&dataSets_);
    global.PrepareAll();
    functions_->PrepareAll();
    // These entries are valid only while the environment is prepared; EndRun sets both pointers
    // back to null.
    pageNumberEntry_ = functions_->GetConstant("PAGENUMBER");
    columnNumberEntry_ = functions_->GetConstant("COLUMNNUMBER");
    TBREvEnvironment::SetStringValue(functions_->GetConstant("REPORTTITLE"), ReportTitle);
    master_->PrepareRun();
    std::vector<TBRPrintable*> printables = AllPrintables();
    // Runs when the try block is left, normally or by an exception, and so before the document is
    // ended or aborted below. Printables finish first, while the data sets are still assigned.
    struct EndRun {
      TCustomBandRep* r;
      std::vector<TBRPrintable*>& printables;
      TBRUnit units;
      TBREvEnvironment& global;
      ~EndRun() {
        r->Units = units;
        for (TBRPrintable* p : printables) p->EndPrinting();
        r->master_->FinishRun();
        r->functions_->UnprepareAll();
        global.UnprepareAll();
        r->functions_->AssignDataSets(nullptr);
        global.AssignDataSets(nullptr);
        r->pageNumberEntry_ = r->columnNumberEntry_ = nullptr;
      }
    } endRun{this, printables, savedUnits, global};
    for (TBRPrintable* p : printables) p->BeginPrinting();
    ExecuteDataLoop();
    CurrentX = BRRound(Page.LeftMargin);
    // Set before the last EndPage, which decides by it whether the page footer is printed. A run
    // that never started a page prints nothing here.
    FinalPass = true;
    if (!cancelled_) EndPage();
  } catch (...) {
    // A failed run still closes its document with the pages made so far; a cancelled one discards
    // it. Without an open document there is nothing to close.
    if (documentOpen) {
      if (cancelled_ || sink->Cancelled())
        sink->AbortDocument();
      else
        sink->EndDocument();
    }
    throw;
  }
  // A sink cancelled from its progress window aborts its document too: a
  // partial job is neither printed nor reported as printed.
  if (cancelled_ || sink->Cancelled())
    sink->AbortDocument();
  else
    sink->EndDocument();
}

double TCustomBandRep::RunPaperLength() const {
  // The sink keeps its paper unoriented (custom paper too): its oriented
  // length serves the fit checks and bottom alignment alike.
  return sink_ ? sink_->PageLength() : Page.Length();
}

double TCustomBandRep::AvailableSpace() const {
  // Before the first page there is no room at all, which makes a band ask for a break. Later, a
  // length of 2970 with a bottom margin of 100, a footer of 55 and CurrentY at 2500 leaves 315.
  if (idle_ || CurrentY == -1) return 0;
  return BRRound(RunPaperLength() - Page.BottomMargin - FooterSpace - CurrentY);
}

// Marks bands printed as part of a break.
class TBRBreakScope {
public:
  // A counter rather than a flag, so the end of an inner break does not clear the mark of the
  // outer one.
  explicit TBRBreakScope(TCustomBandRep& r) : r_(r) { ++r_.breakDepth_; }
  ~TBRBreakScope() { --r_.breakDepth_; }

private:
  TCustomBandRep& r_;
};

void TCustomBandRep::StartNewPage() {
  // Closes the previous page while pageNumber_ still holds its number, so its footer shows the
  // right one. Before page 1 this does nothing.
  EndPage();
  ++pageNumber_;
  TBREvEnvironment::SetIntegerValue(pageNumberEntry_, pageNumber_);
  sink_->NewPage();
  pageStarted_ = true;
  CurrentY = BRRound(Page.TopMargin);
  if (OnStartPage) OnStartPage(this);
  if (backImage_) {
    TBRPrinter& s = *sink_;
    const TBRPrintableSize& z = backImage_->Size();
    backImage_->DrawPicture(s.PageCanvas(), QRect(s.ToDeviceX(z.Left), s.ToDeviceY(z.Top),
                                                  BRRound(z.Width * s.XFactor()), BRRound(z.Height * s.YFactor())));
  }
  if (pageNumber_ > 1 || Options.Contains(TBRReportOption::FirstPageHeader)) {
    TBRBreakScope scope(*this);
    PrintBand(FindBand(TBRBandType::rbPageHeader));
  }
  // Further columns of this page begin here. On page 1 the title is still to be printed, so its
  // height is added: 150 after the header and a title of 80 give 230.
  ColumnTopY = CurrentY;
  if (pageNumber_ == 1)
    if (TBRCustomBand* title = FindBand(TBRBandType::rbTitle)) ColumnTopY += title->BandSize().Height;
}

void TCustomBandRep::EndPage() {
  if (!pageStarted_) return;
  // Moves to the top of the reserved footer area, for instance 2970 - 100 - 55 = 2815, and back to
  // the left margin, since the page may end in a later column.
  CurrentY = BRRound(Page.Length() - Page.BottomMargin - FooterSpace);
  CurrentX = BRRound(Page.LeftMargin);
  // The footer is left out in one case only: on the last page when the LastPageFooter option is
  // off.
  if (!(FinalPass && !Options.Contains(TBRReportOption::LastPageFooter))) {
    TBRBreakScope scope(*this);
    PrintBand(FindBand(TBRBandType::rbPageFooter));
  }
  PrintPageDecorations();
  if (OnEndPage) OnEndPage(this);
}

void TCustomBandRep::PrintPageDecorations() {
  for (TControl* c : ControlList())
    if (auto* p = dynamic_cast<TBRPrintable*>(c); p && p != backImage_) p->PrintAt(0, 0);
  TBRPrinter& s = *sink_;
  Frame()->PaintFrame(s.PageCanvas(), s.ToDeviceX(Page.LeftMargin), s.ToDeviceY(Page.TopMargin),
                      s.ToDeviceX(Page.Width() - Page.RightMargin), s.ToDeviceY(Page.Length() - Page.BottomMargin),
                      s.XFactor(), s.YFactor());
}

void TCustomBandRep::AdvanceColumn() {
  // From the last column the way leads to the first column of a new page; otherwise the position
  // moves right and back up to ColumnTopY.
  if (CurrentColumn >= Page.Columns()) {
    CurrentColumn = 1;
    CurrentX = BRRound(Page.LeftMargin);
    StartNewPage();
  } else {
    // The detail band's width decides if there is one. With CurrentX at 10, a width of 90 and a
    // gap of 10 the next column starts at 110. Without a detail band the width is computed much as
    // in LayoutBands.
    double columnWidth;
    if (TBRCustomBand* detail = FindBand(TBRBandType::rbDetail))
      columnWidth = BRRound(detail->BandSize().Width);
    else
      columnWidth = static_cast<double>(
          (BRRound(Page.Width() - (Page.LeftMargin + Page.RightMargin)) -
           BRRound(Page.ColumnSpace) * (Page.Columns() - 1)) /
          Page.Columns());
    CurrentX += columnWidth + BRRound(Page.ColumnSpace);
    CurrentY = ColumnTopY;
    ++CurrentColumn;
  }
  TBREvEnvironment::SetIntegerValue(columnNumberEntry_, CurrentColumn);
  // The very first column gets no header here, because the title still comes above it. Everywhere
  // else the column header and the group headers are repeated.
  if (!(pageNumber_ == 1 && CurrentColumn == 1)) {
    TBRBreakScope scope(*this);
    PrintBand(FindBand(TBRBandType::rbColumnHeader));
    master_->ReprintGroupHeaders();
  }
}

void TCustomBandRep::BreakToNewPage() {
  if (idle_) return;
  // While the flag is set, one break is used up without starting a page.
  if (TitleFlag) {
    TitleFlag = false;
    return;
  }
  // Steps through the remaining columns until a new page begins: from column 2 of 3 it goes to 3,
  // then to 1. At least one step is always made, so a break in column 1 also moves on.
  do {
    AdvanceColumn();
  } while (CurrentColumn != 1);
}

void TCustomBandRep::BreakToNewColumn() {
  if (idle_) return;
  // The first request made in column 1 is only remembered, and later ones advance. GenerateReport
  // clears the memory for each run.
  if (swallowedColumn_ || CurrentColumn > 1)
    AdvanceColumn();
  else
    swallowedColumn_ = true;
}

void TCustomBandRep::PrintBand(TBRCustomBand* band) {
  // Callers pass the result of FindBand directly, and a report need not have the band.
  if (!band) return;
  if (band->AlignToBottom) {
    // Without a footer on the last page, the summary may use the room reserved for it.
    if (band->BandType() == TBRBandType::rbSummary && !Options.Contains(TBRReportOption::LastPageFooter))
      FooterSpace = 0;
    // The same paper length as AvailableSpace: landscape custom paper keeps its length.
    const double paper = RunPaperLength();
    // Moves the band down only if it still fits. With paper 2970, band 200, margin 100 and footer
    // 55 it needs 355, so any CurrentY up to 2615 becomes 2615; further down the position stays as
    // it is.
    if (BRRound(band->BandSize().Height + Page.BottomMargin + FooterSpace) <= BRRound(paper) - CurrentY)
      CurrentY = BRRound(paper) - BRRound(band->BandSize().Height) - BRRound(Page.BottomMargin + FooterSpace);
  }
  band->PrintBand();
}
