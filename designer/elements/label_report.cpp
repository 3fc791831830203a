/*
 * Lays a report out for sheets of labels, prints or previews it, and takes the layout away again.
 * The output methods hold a scope object that calls ApplyLabelLayout, which finds the label band,
 * puts a skip band and spacers before it when the first sheet is partly used, and may run the
 * report once to count pages. RemoveLabelLayout then frees those bands. The row-gap band computes
 * its rows per column with the same LabelRowsThatFit, so both places must build space and pitch
 * alike. A functions registration must be installed before a report is constructed.
 */
#include "designer/elements/label_report.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "designer/stream/designer_hooks.h"
#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/exception.h"

// --- label settings --------------------------------------------------------------------

const TClassInfo& TLabelSettings::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TLabelSettings>("TLabelSettings", &TPersistent::StaticClass())
          .Creatable()
          .Int("FirstLabel", &TLabelSettings::FirstLabel, &TLabelSettings::FirstLabel)
          .Int("LabelCount", &TLabelSettings::LabelCount, &TLabelSettings::LabelCount)
          .Build();
  return info;
}

// Copies both numbers from another TLabelSettings; a source of a different class is left to the
// base class.
void TLabelSettings::Assign(const TPersistent* source) {
  if (auto* s = component::DynamicCast<TLabelSettings>(source)) {
    FirstLabel = s->FirstLabel;
    LabelCount = s->LabelCount;
    return;
  }
  TPersistent::Assign(source);
}

int LabelRowsThatFit(double space, double pitch) {
  // The negated comparisons also catch NaN. The result is at least 1, which lets callers use it as
  // a divisor and as a loop step.
  if (!(pitch > 0) || !(space > 0)) return 1;
  const double rows = std::floor(space / pitch + 1e-6);
  if (!(rows >= 1)) return 1;
  // Capped before the cast, because converting a double beyond the int range is undefined.
  return rows > 1e9 ? 1000000000 : static_cast<int>(rows);
}

// --- the label-printing report ---------------------------------------------------------

const TClassInfo& TEBandRep::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TEBandRep>("TEBandRep", &TBandRep::StaticClass())
          .Creatable()
          .Object<TLabelSettings>("LabelSettings", [](const TEBandRep& r) { return &r.LabelSettings(); }, nullptr)
          .Bool("PrepareAutomatically", &TEBandRep::PrepareAutomatically, &TEBandRep::PrepareAutomatically)
          .Build();
  return info;
}

namespace {

TLabelPrinterSetupRunner& PrinterSetupRunner() {
  static TLabelPrinterSetupRunner runner;
  return runner;
}

// Atomic, so a report constructed on one thread can read the pointer while another thread stores
// it.
std::atomic<TDesignerFunctionsRegistration>& DesignerFunctionsRegistration() {
  static std::atomic<TDesignerFunctionsRegistration> registration{nullptr};
  return registration;
}

}  // namespace

void SetDesignerFunctionsRegistration(TDesignerFunctionsRegistration registration) {
  DesignerFunctionsRegistration().store(registration);
}

std::string MissingDesignerFunctionsMessage() {
  return "The report designer's functions layer is not registered: the program must call "
         "RegisterDesignerFunctionsLayer() (designer/functions) at its start";
}

// Hands back the runner installed until now, so that a caller can restore it later.
TLabelPrinterSetupRunner SetLabelPrinterSetupRunner(TLabelPrinterSetupRunner runner) {
  TLabelPrinterSetupRunner old = std::move(PrinterSetupRunner());
  PrinterSetupRunner() = std::move(runner);
  return old;
}

TEBandRep::TEBandRep(TComponent* owner) : TBandRep(owner) {
  RegisterLabelReportClasses();
  // The designer's functions are there for every designed report's
  // expressions; a report without them would fail only at its first run.
  const TDesignerFunctionsRegistration registration = DesignerFunctionsRegistration().load();
  if (!registration) throw EInvalidOperation(MissingDesignerFunctionsMessage());
  // Runs once for each report constructed, so the registered function has to bear repeated calls.
  registration();
  // The preview's printer setup is this report's own dialog.
  PrinterSetupOverride = [this](TBRPrintDialog& dialog, QWidget* parent) {
    return RunPrinterSetupDialog(dialog, parent);
  };
}

TEBandRep::~TEBandRep() {
  // Bands made for a run are owned by the report's owner: they go now.
  FreeRunBands();
}

// Drops the pointers to a band or master that is being destroyed during a run; otherwise
// FreeRunBands would touch or free it a second time.
void TEBandRep::Notification(TComponent* component, TOperation operation) {
  TBandRep::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == skipBand_) skipBand_ = nullptr;
  if (component == labelBand_) labelBand_ = nullptr;
  if (component == labelBandMaster_) labelBandMaster_ = nullptr;
  std::erase(spacers_, component);
}

void TEBandRep::GenerateReport(bool compositePart) {
  // Reinstalls the dialog only when the hook has been emptied since construction; a handler set by
  // someone else stays.
  if (!PrinterSetupOverride)
    PrinterSetupOverride = [this](TBRPrintDialog& dialog, QWidget* parent) {
      return RunPrinterSetupDialog(dialog, parent);
    };
  TBandRep::GenerateReport(compositePart);
}

bool TEBandRep::ApplyLabelLayout() {
  if (applied_) return true;
  // Set before any work is done, because RemoveLabelLayout in the catch block returns at once
  // while this flag is false.
  applied_ = true;
  try {
    TComponent* home = Owner() ? Owner() : this;
    bool namedLabelBand = true;
    auto* band = dynamic_cast<TBRCustomBand*>(home->FindComponent("LabelBand"));
    if (!band) {
      // The fallback band can be preceded by skipped positions too, but it keeps its own print
      // count: LabelCount goes only to a loop band named LabelBand.
      band = dynamic_cast<TBRCustomBand*>(home->FindComponent("DetailBand"));
      namedLabelBand = false;
    }
    labelBand_ = band;
    if (band) band->FreeNotification(this);
    if (auto* loop = dynamic_cast<TBRLoopBand*>(band); loop && namedLabelBand) {
      loop->SetPrintCount(labelSettings_.LabelCount);
      loop->SetMaster(this);
    }
    // Comes after SetMaster, since BuildSkipBands remembers the loop's current master, and before
    // the advance run, so that the counted pages include the skipped positions.
    if (labelSettings_.FirstLabel > 1 && band) BuildSkipBands(band);
    if (PrepareAutomatically) RunAdvance();
  } catch (...) {
    RemoveLabelLayout();
    throw;
  }
  return true;
}

void TEBandRep::BuildSkipBands(TBRCustomBand* labelBand) {
  TComponent* owner = Owner() ? Owner() : this;
  auto* rowSpace = dynamic_cast<TBRCustomBand*>(owner->FindComponent("RowSpace"));
  const double gap = rowSpace ? rowSpace->BandSize().Height : 0;
  const double pitch = labelBand->BandSize().Height + gap;
  // A label without height cannot be stepped over: nothing is skipped.
  if (!(pitch > 0)) return;
  // A column of n labels has only n - 1 gaps, so one gap is added to the usable height. With
  // height 1220, labels of 400 and a gap of 10, 1230 / 410 gives 3 rows; without the addition it
  // would be 2.
  const double space = Page.Length() - Page.TopMargin - Page.BottomMargin + gap;
  const int rows = LabelRowsThatFit(space, pitch);
  const double width = labelBand->BandSize().Width;

  if (auto* loop = dynamic_cast<TBRLoopBand*>(labelBand)) {
    auto* skip = new TBRLoopBand(owner);
    skipBand_ = skip;
    skip->FreeNotification(this);
    skip->SetParent(this);
    skip->SetMaster(this);
    skip->SetPrintCount(1);
    labelBandMaster_ = loop->Master();
    if (labelBandMaster_) labelBandMaster_->FreeNotification(this);
    // The labels print after the skip band and its spacers.
    loop->SetMaster(skip);
  } else {
    auto* group = new TBRGroup(owner);
    skipBand_ = group;
    group->FreeNotification(this);
    group->SetParent(this);
  }
  // The skip band itself takes up no height; the last spacer carries the whole vertical offset.
  skipBand_->SetBandHeight(0);
  skipBand_->SetBandWidth(width);

  auto addSpacer = [&](TBRCustomBand* parent) {
    auto* spacer = new TBREChildBand(owner);
    spacers_.push_back(spacer);
    spacer->FreeNotification(this);
    spacer->SetParent(this);
    spacer->SetBandHeight(0);
    spacer->SetBandWidth(width);
    spacer->SetParentBand(parent);
    return spacer;
  };
  TBREChildBand* first = addSpacer(skipBand_);
  TBREChildBand* last = first;
  // With FirstLabel 12 and 5 rows, 11 positions are skipped: the loop runs twice, leaving 1, so
  // three spacers ask for a new column and the last is one pitch high. With FirstLabel 3, the
  // single spacer is two pitches high and no column is forced.
  int skip = labelSettings_.FirstLabel - 1;
  // The report swallows the first column request of a run, so each full
  // column of used labels costs one more spacer with a column break.
  while (skip >= rows) {
    first->ForceNewColumn = true;
    TBREChildBand* next = addSpacer(last);
    next->ForceNewColumn = true;
    last = next;
    skip -= rows;
  }
  // In 0.1 mm, so that the grid does not drift by pixel rounding.
  last->SetBandHeight(skip * pitch);
}

void TEBandRep::RunAdvance() {
  // Saved, and flagged as changed, before the bands are hidden, so that RemoveLabelLayout can
  // restore the state even if the run fails. The bands stay hidden when this method returns.
  savedBandsHidden_ = BandsHidden();
  bandsHiddenForRun_ = true;
  SetBandsHidden(true);
  const designer::THourglass hourglass;
  try {
    PrepareReport();
  } catch (...) {
    // Pages of a failed run are of no use to anyone.
    TakePageSink();
    throw;
  }
  // The sink is destroyed at the end of this method, so only the page count outlives the advance
  // run.
  std::unique_ptr<TBRPrinter> sink = TakePageSink();
  preparedPageCount_ = sink ? sink->PageCount() : 0;
}

void TEBandRep::FreeRunBands() {
  // The label band first gets its master back, before the skip band that
  // stands for it goes.
  if (labelBand_ && skipBand_)
    if (auto* loop = dynamic_cast<TBRLoopBand*>(labelBand_); loop && loop->Master() == skipBand_)
      loop->SetMaster(labelBandMaster_ ? labelBandMaster_ : this);
  if (labelBandMaster_) labelBandMaster_->RemoveFreeNotification(this);
  labelBandMaster_ = nullptr;
  // Spacers last to first: each is the parent band of the next.
  while (!spacers_.empty()) {
    TBRCustomBand* spacer = spacers_.back();
    spacers_.pop_back();
    // Notification is cancelled and the list entry removed before Free, so the band's destruction
    // finds nothing left to clear here.
    spacer->RemoveFreeNotification(this);
    spacer->Free();
  }
  if (skipBand_) {
    TBRCustomBand* skip = skipBand_;
    skipBand_ = nullptr;
    skip->RemoveFreeNotification(this);
    skip->Free();
  }
}

void TEBandRep::RemoveLabelLayout() {
  if (!applied_) return;
  applied_ = false;
  // Needs labelBand_ to give the loop its master back, so the pointer is cleared only afterwards.
  FreeRunBands();
  if (labelBand_) labelBand_->RemoveFreeNotification(this);
  labelBand_ = nullptr;
  // The page count is therefore readable only while the layout is applied.
  preparedPageCount_ = 0;
  if (bandsHiddenForRun_) SetBandsHidden(savedBandsHidden_);
  bandsHiddenForRun_ = false;
}

namespace {

// Undoes the label layout when the output ends, however it ends.
class TLabelLayoutScope {
public:
  // If ApplyLabelLayout raises, this object was never completed and its destructor does not run;
  // the failed call has already undone its own changes.
  explicit TLabelLayoutScope(TEBandRep& report) : report_(report), active_(report.ApplyLabelLayout()) {}
  ~TLabelLayoutScope() {
    if (active_) report_.RemoveLabelLayout();
  }
  TLabelLayoutScope(const TLabelLayoutScope&) = delete;
  TLabelLayoutScope& operator=(const TLabelLayoutScope&) = delete;
  explicit operator bool() const { return active_; }

private:
  TEBandRep& report_;
  bool active_;
};

}  // namespace

void TEBandRep::PrintWithLabelLayout() {
  // The scope lives until the end of the if statement, so the layout is removed after PrintReport
  // returns or raises.
  if (TLabelLayoutScope layout{*this}) PrintReport();
}

void TEBandRep::PreviewWithLabelLayout() {
  if (TLabelLayoutScope layout{*this}) PreviewReport();
}

void TEBandRep::PreviewModalWithLabelLayout() {
  if (TLabelLayoutScope layout{*this}) PreviewModal();
}

bool TEBandRep::RunPrinterSetupDialog(TBRPrintDialog& dialog, QWidget* parent) {
  const TLabelPrinterSetupRunner& runner = PrinterSetupRunner();
  // With no dialog installed, the report looks as if the user had cancelled.
  if (!runner) {
    SetTag(1);
    return false;
  }
  return runner(*this, dialog, parent);
}

// --- the child band of labels ----------------------------------------------------------

const TClassInfo& TBREChildBand::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBREChildBand>("TBREChildBand", &TBRChildBand::StaticClass())
          .Creatable()
          .Int("PagePrints", &TBREChildBand::PagePrints, &TBREChildBand::PagePrints)
          .Event("BeforePrint", &TBREChildBand::BeforePrint)
          .Build();
  return info;
}

TBREChildBand::TBREChildBand(TComponent* owner) : TBRChildBand(owner) {
  // Occupies the base class's event of the same name for the counting. The user's handler belongs
  // in this class's own BeforePrint; assigning the base event would switch the counting off.
  TBRCustomBand::BeforePrint = [this](TBRCustomBand* sender, bool& printBand) { CountPagePrints(sender, printBand); };
}

void TBREChildBand::BindReport(TCustomBandRep* report) {
  TBRChildBand::BindReport(report);
  PagePrints = 0;
  // Page 0 differs from the first page, so the first print there starts the count at 1.
  lastPage_ = 0;
}

void TBREChildBand::CountPagePrints(TBRCustomBand* sender, bool& printBand) {
  TCustomBandRep* report = ParentReport();
  const int page = report ? report->PageNumber() : 0;
  if (page != lastPage_) {
    PagePrints = 1;
    lastPage_ = page;
  } else {
    ++PagePrints;
  }
  if (report && component::SameText(Name(), "RowSpace") && ParentBand()) {
    const double own = BandSize().Height;
    const int rows = LabelRowsThatFit(report->Page.Length() - report->Page.TopMargin - report->Page.BottomMargin + own,
                                      own + ParentBand()->BandSize().Height);
    // Position in the column grid, counted from 1; on page 1 the skipped labels count too. With
    // FirstLabel 4 and 8 rows, the fifth print is position 8, and 8 % 8 = 0 leaves the gap out.
    int position = PagePrints;
    if (page == 1)
      if (auto* labels = dynamic_cast<TEBandRep*>(report))
        position += std::max(labels->LabelSettings().FirstLabel, 1) - 1;
    // No gap after the last row of a column: it could push the next label
    // onto a new page.
    printBand = position % rows != 0;
  }
  // Called last, so the user's handler sees the updated PagePrints and can overrule the decision
  // about the gap.
  if (BeforePrint) BeforePrint(sender, printBand);
}

void RegisterLabelReportClasses() {
  static std::once_flag once;
  // Every report constructor comes through here; the once flag keeps the classes from being
  // registered again.
  std::call_once(once, [] { RegisterClasses({&TEBandRep::StaticClass(), &TBREChildBand::StaticClass()}); });
}
