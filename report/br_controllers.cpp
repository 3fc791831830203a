/*
 * Builds the tree of controllers that drives a report run and walks it to print bands.
 * CollectSubControllers finds the controllers and groups whose master is this one's standing
 * component, PrepareRun resets their run state, RunLoop prints, and FinishRun releases what the
 * run looked up. The steps depend on that order, because each works on the lists the collection
 * left behind. While looping, a controller runs its preceding sub-controllers, its own band and
 * then the following ones, so nested loops run in full for each pass of the outer one.
 */
#include "report/br_controllers.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

#include "platform/component/class_builder.h"
#include "platform/data/dataset.h"
#include "report/band_rep.h"
#include "report/br_text_controls.h"

#define TV_CONTROLLER_CLASS(Name, Parent)                                                      \
  const TClassInfo& Name::StaticClass() {                                                      \
    static const TClassInfo info = component::ClassBuilder<Name>(#Name, &Parent::StaticClass()).Build(); \
    return info;                                                                               \
  }
TV_CONTROLLER_CLASS(TBRCustomController, TComponent)
TV_CONTROLLER_CLASS(TBRController, TBRCustomController)
TV_CONTROLLER_CLASS(TBRLoopController, TBRCustomController)
TV_CONTROLLER_CLASS(TBRStringsController, TBRCustomController)

namespace {
// Lets pending events run once per record; on a worker thread only that
// thread's own events.
void ProcessMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}
}  // namespace

// Passes no owner to TComponent, so the creator has to free the controller. Without a standing
// component the controller stands for itself, which keeps standing_ from being null.
TBRCustomController::TBRCustomController(TComponent* creator, TComponent* standing)
    : TComponent(nullptr), creator_(creator), standing_(standing ? standing : this) {}

TBRCustomController::~TBRCustomController() {
  if (master_) master_->RemoveFreeNotification(this);
}

// The free notification moves with the link: the old master must not report to this controller any
// more, and the new one must, so that Notification can clear master_ when it is freed.
void TBRCustomController::SetControllerMaster(TComponent* master) {
  if (master_) master_->RemoveFreeNotification(this);
  master_ = master;
  if (master) master->FreeNotification(this);
}

void TBRCustomController::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == master_) master_ = nullptr;
}

bool TBRCustomController::Cancelled() const {
  return report_ && (report_->Cancelled() || (report_->PageSink() && report_->PageSink()->Cancelled()));
}

namespace {
TComponent* MasterOf(TComponent* c) {
  if (auto* cb = dynamic_cast<TBRControllerBand*>(c)) return cb->Master();
  if (auto* cc = dynamic_cast<TBRCustomController*>(c)) return cc->ControllerMaster();
  return nullptr;
}
}  // namespace

// Rebuilds the lists from scratch, so it can be called again after bands or masters change.
// Candidates are the components beside the standing one and those it owns itself; a controller
// that stands for itself looks among its creator's components instead. The order of the components
// decides the printing order, and for groups the nesting: the first one found is the outermost.
void TBRCustomController::CollectSubControllers() {
  before_.clear();
  after_.clear();
  groups_.clear();
  std::vector<TComponent*> candidates;
  if (TComponent* owner = standing_ == this ? creator_ : standing_->Owner())
    for (int i = 0; i < owner->ComponentCount(); ++i) candidates.push_back(owner->Components(i));
  if (standing_ != this)
    for (int i = 0; i < standing_->ComponentCount(); ++i) candidates.push_back(standing_->Components(i));
  for (TComponent* c : candidates) {
    if (c->IsDestroying()) continue;
    TBRCustomController* sub = nullptr;
    if (auto* cb = dynamic_cast<TBRControllerBand*>(c))
      sub = cb->BandController();
    else if (auto* cc = dynamic_cast<TBRCustomController*>(c))
      sub = cc;
    if (sub && sub != this && MasterOf(c) == standing_) {
      // The report has to be set before the recursion, since the sub-controller hands it on to its
      // own sub-controllers and registers its data set with it.
      sub->SetParentReport(report_);
      (sub->PrintBefore() ? before_ : after_).push_back(sub);
      sub->CollectSubControllers();
    } else if (auto* g = dynamic_cast<TBRGroup*>(c); g && g->Master() == standing_ &&
                                                      !g->ComponentState().Contains(TComponentStateFlag::csDestroying)) {
      groups_.push_back(g);
      if (report_) g->BindReport(report_);
    }
  }
  AddDataSetsToReport();
}

void TBRCustomController::ListBands(std::vector<TBRCustomBand*>& list) const {
  for (auto* c : before_) c->ListBands(list);
  if (auto* band = dynamic_cast<TBRCustomBand*>(standing_)) list.push_back(band);
  for (auto* c : after_) c->ListBands(list);
}

// Footers run through the groups backwards so that they nest. With groups A and B the order is
// header, A, B, detail, footer of B, footer of A, footer.
void TBRController::ListBands(std::vector<TBRCustomBand*>& list) const {
  if (HeaderBand) list.push_back(HeaderBand);
  for (TBRGroup* g : groups_) list.push_back(g);
  for (auto* c : before_) c->ListBands(list);
  if (DetailBand) list.push_back(DetailBand);
  for (auto* c : after_) c->ListBands(list);
  for (auto g = groups_.rbegin(); g != groups_.rend(); ++g)
    if ((*g)->FooterBand()) list.push_back((*g)->FooterBand());
  if (FooterBand) list.push_back(FooterBand);
}

// Empties the aggregates, so expressions have to register through AddAggregate after this call.
void TBRCustomController::PrepareRun() {
  aggregates_.clear();
  for (auto* c : before_) c->PrepareRun();
  for (auto* c : after_) c->PrepareRun();
  for (auto* g : groups_) g->Prepare();
  entry_ = report_ && creator_ ? report_->Functions().Entry(creator_->Name()) : nullptr;
}

void TBRCustomController::FinishRun() {
  for (auto* c : before_) c->FinishRun();
  for (auto* c : after_) c->FinishRun();
  for (auto* g : groups_) g->Unprepare();
  entry_ = nullptr;
}

void TBRCustomController::RunFollowingSubControllers() {
  // Iterates over a copy, because events handled during a run could lead to a new collection,
  // which would invalidate the iterators of the member list.
  for (auto* c : std::vector(after_)) c->RunLoop();
}
void TBRCustomController::RunPrecedingSubControllers() {
  for (auto* c : std::vector(before_)) c->RunLoop();
}
void TBRCustomController::RunLoop() {
  if (PrintIfEmpty) PrintEmpty();
}
void TBRCustomController::PrintEmpty() {
  RunPrecedingSubControllers();
  RunFollowingSubControllers();
}

// Stores the current value in the constant named after the creator, where expressions can read it.
// Does nothing outside PrepareRun and FinishRun, or when the lookup there found no entry.
void TBRCustomController::PublishValue() {
  if (!entry_) return;
  TBREvValue v;
  CurrentValue(v);
  if (v.Kind == evkString && v.AsString().size() > 255) v.SetString(v.AsString().substr(0, 255));
  if (TBREvElement* element = report_->Functions().GetConstant(creator_->Name()))
    TBREvEnvironment::SetValue(element, v);
}

// A second registration of the same expression is ignored; otherwise it would be notified twice
// per band.
void TBRCustomController::AddAggregate(TBRExpr* expression) {
  if (std::find(aggregates_.begin(), aggregates_.end(), expression) == aggregates_.end())
    aggregates_.push_back(expression);
}

void TBRCustomController::NotifyAggregates() {
  for (TBRExpr* e : aggregates_) e->HandleBandEvent(this, 0);
}

// Does nothing while a group is still marked Changed: the normal header and footer passes go by
// that flag, and clearing it here would make them skip the group. Otherwise the first group that
// CheckReprint marks takes all inner groups with it. With A, B and C, a reprint of B also prints C
// but not A.
void TBRCustomController::ReprintGroupHeaders() {
  for (auto* g : groups_)
    if (g->Changed) return;
  for (auto* c : before_) c->ReprintGroupHeaders();
  bool reprint = false;
  for (auto* g : groups_) {
    if (reprint) {
      g->Changed = true;
      g->Page = report_->PageNumber();
      continue;
    }
    g->CheckReprint();
    reprint = g->Changed;
  }
  for (auto* g : groups_)
    if (g->Changed) {
      report_->PrintBand(g);
      g->Changed = false;
    }
  for (auto* c : after_) c->ReprintGroupHeaders();
}

// --- TBRController ---------------------------------------------------------------------

void TBRController::SetDataSet(TDataSet* ds) {
  if (dataSet_) dataSet_->RemoveFreeNotification(this);
  dataSet_ = ds;
  if (ds) ds->FreeNotification(this);
}

void TBRController::Notification(TComponent* component, TOperation operation) {
  TBRCustomController::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == dataSet_) dataSet_ = nullptr;
}

// Several controllers may share one data set, so it is listed only once. An idle report or a
// closed data set adds nothing.
void TBRController::AddDataSetsToReport() {
  if (!dataSet_ || !dataSet_->Active() || !ParentReport() || ParentReport()->Idle()) return;
  auto& list = ParentReport()->RunDataSets();
  if (std::find(list.begin(), list.end(), dataSet_) == list.end()) list.push_back(dataSet_);
}

// Accepts null, so callers can pass header, detail and footer bands that are not set.
void TBRController::PrintBand(TBRCustomBand* band) {
  if (band) ParentReport()->PrintBand(band);
}

// Once an outer group has changed, each inner group drops its remembered value before its own
// check, so it is not compared with a value from the previous outer group.
bool TBRController::CheckGroups() {
  bool changed = false;
  for (auto* g : groups_) {
    if (changed) {
      g->HasValue = false;
      g->CheckChange();
      continue;
    }
    g->CheckChange();
    changed = g->Changed;
  }
  return changed;
}

void TBRController::PrintGroupHeaders() {
  for (auto* g : groups_)
    if (g->Changed) {
      PrintBand(g);
      g->Open = true;
      // Read after printing, because the header itself may have moved to a new page.
      g->Page = ParentReport()->PageNumber();
    }
}

// Innermost group first. A group without a footer band prints nothing but is still closed.
void TBRController::PrintGroupFooters() {
  for (auto it = groups_.rbegin(); it != groups_.rend(); ++it)
    if ((*it)->Changed) {
      PrintBand((*it)->FooterBand());
      (*it)->Open = false;
    }
}

void TBRController::PrintEmpty() {
  PrintBand(HeaderBand);
  RunPrecedingSubControllers();
  PrintBand(DetailBand);
  RunFollowingSubControllers();
  PrintBand(FooterBand);
}

// Prints one pass per record, or per positive answer of OnNeedData when no open data set is there.
// With neither, or with an open but empty data set, PrintEmpty runs if PrintIfEmpty is set. If
// OnNeedData declines at once, nothing is printed. Cancelling leaves the loop without printing
// group footers or the footer band.
void TBRController::RunLoop() {
  TCustomBandRep* report = ParentReport();
  if (!report) return;
  // A sub-controller runs again for each master pass, so group values from its last run must not
  // count.
  for (auto* g : groups_) g->HasValue = false;
  int recordCount = 1;
  const bool open = dataSet_ && dataSet_->Active();
  if (!open && !OnNeedData) {
    if (PrintIfEmpty) PrintEmpty();
    return;
  }
  bool more = true;
  if (open) {
    dataSet_->First();
    more = !dataSet_->Eof();
    if (dynamic_cast<TBandRep*>(report)) recordCount = report->RecordCount();
    if (!more && PrintIfEmpty) PrintEmpty();
  } else {
    // The first call starts with more set to true, the later ones with false. A handler that
    // leaves the argument alone thus gets exactly one pass.
    OnNeedData(Standing(), more);
  }
  detailNumber_ = 0;
  if (DetailBand) DetailBand->Controller = this;
  if (!more) return;
  ProcessMessages();
  if (Cancelled()) return;
  PrintBand(HeaderBand);
  // Only the report's master controller prints the column header here, and only up to page 1.
  const bool isMaster = report->MasterController() == this;
  if (isMaster && HeaderBand) report->TitleFlag = true;
  if (isMaster && report->PageNumber() <= 1) {
    TBRCustomBand* columnHeader = report->FindBand(TBRBandType::rbColumnHeader);
    if (columnHeader && columnHeader->Enabled()) {
      PrintBand(columnHeader);
      report->TitleFlag = true;
    }
  }
  CheckGroups();
  while (more) {
    ProcessMessages();
    if (Cancelled()) return;
    ++detailNumber_;
    PrintGroupHeaders();
    RunPrecedingSubControllers();
    PrintBand(DetailBand);
    RunFollowingSubControllers();
    if (open) {
      dataSet_->Next();
      more = !dataSet_->Eof();
    } else {
      more = false;
      OnNeedData(Standing(), more);
    }
    // At the end the data set stays on the last record: nothing to re-check.
    if (more && CheckGroups()) {
      // The data set already stands on the first record of the new group. Stepping back lets the
      // footers show the last record of the group that ended; Next then returns to the new one.
      if (open) dataSet_->Prior();
      PrintGroupFooters();
      if (open) dataSet_->Next();
    }
    if (open && dynamic_cast<TBandRep*>(report) && dataSet_ == report->DataSet() && recordCount != 0 &&
        report->PageSink())
      report->PageSink()->SetProgress(detailNumber_ * 100 / recordCount);
  }
  // No check follows the last record, so the flags are inverted for the closing pass: a group
  // whose flag is clear prints its footer, one whose flag is set does not.
  for (auto* g : groups_) g->Changed = !g->Changed;
  PrintGroupFooters();
  if (FooterBand) {
    // A page has to exist before the space left on it can be compared with the footer's height.
    if (report->PageNumber() == 0) report->StartNewPage();
    if (FooterBand->BandSize().Height > report->AvailableSpace()) report->AdvanceColumn();
    PrintBand(FooterBand);
  }
}

// --- loop and strings ------------------------------------------------------------------

void TBRLoopController::RunLoop() {
  auto* band = dynamic_cast<TBRCustomBand*>(Standing());
  for (counter_ = 0; counter_ < PrintCount; ++counter_) {
    if (Cancelled()) break;
    PublishValue();
    RunPrecedingSubControllers();
    if (band && ParentReport()) ParentReport()->PrintBand(band);
    RunFollowingSubControllers();
  }
  counter_ = 0;
}

// Outside a run index_ is -1 and the value is an empty string. Longer items are cut to 255 bytes.
void TBRStringsController::CurrentValue(TBREvValue& value) {
  if (index_ >= 0 && index_ < Items.Count())
    value.SetString(std::string_view(Items.Strings(index_)).substr(0, 255));
  else
    value.SetString("");
}

void TBRStringsController::RunLoop() {
  auto* band = dynamic_cast<TBRCustomBand*>(Standing());
  for (index_ = 0; index_ < Items.Count(); ++index_) {
    if (Cancelled()) break;
    PublishValue();
    RunPrecedingSubControllers();
    if (band && ParentReport()) ParentReport()->PrintBand(band);
    RunFollowingSubControllers();
  }
  index_ = -1;
}
