/*
 * Runs a designed report and paints its design surface. ApplyLabelLayout prepares a run: it
 * switches the rich texts on, lets the engine prepare, then saves margins, options, footer
 * switches and event handlers and puts its own hooks in their place; RemoveLabelLayout puts these
 * back. In between, the engine calls the hooks and band rules, which combine the element's script,
 * the band's settings, the user's handlers and the host. The host is the loader this report is
 * bound to, looked up on demand and possibly absent, so each use checks for null. Preview and
 * print wrap all this and afterwards give the elements their design captions again.
 */
#include "designer/elements/design_report.h"

#include <QCoreApplication>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>

#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report_host.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_datamodule.h"
#include "designer/stream/runtime_loader.h"
#include "designer/stream/runtime_messages.h"
#include "designer/elements/running_reports.h"
#include "designer/elements/script_interpreter.h"
#include "designer/elements/shared_routines.h"
#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/gui/keys.h"
#include "platform/gui/run_on_gui_thread.h"
#include "platform/printing/canvas.h"
#include "platform/printing/printer_list.h"
#include "platform/text.h"

const TClassInfo& TDesignBandReport::StaticClass() {
  using R = TDesignBandReport;
  // The published BeforePrint, OnStartPage and their like are members of this class, apart from
  // the engine events of the same names in TCustomBandRep. InstallHooks takes over the engine's
  // events only, so a handler set through these properties stays in place during a run and is
  // called from within the hooks.
  static const TClassInfo info =
      component::ClassBuilder<R>("TDesignBandReport", &TEBandRep::StaticClass())
          .Creatable()
          .Object<TBitmap>("DesignBackground", &R::DesignBackground, &R::WriteDesignBackground)
          .Int("DesignBackgroundDX", [](const R& r) { return r.DesignBackgroundDX; },
               [](R& r, int v) { r.DesignBackgroundDX = v; }, 0)
          .Int("DesignBackgroundDY", [](const R& r) { return r.DesignBackgroundDY; },
               [](R& r, int v) { r.DesignBackgroundDY = v; }, 0)
          .Object<TControl>("RulerPanel", &R::RulerPanel, &R::SetRulerPanel)
          .Object<TStrings>("Script", [](const R& r) { return &const_cast<R&>(r).script_; },
                            [](R& r, TStrings* v) { r.SetScript(v); })
          .Str("PrinterName", &R::PrinterName, &R::SetPrinterName)
          .Stored(false)
          .Event("BeforeExecuteScript", &R::BeforeExecuteScript)
          .Event("BeforePrint", &R::BeforePrint)
          .Event("AfterPrint", &R::AfterPrint)
          .Event("OnStartPage", &R::OnStartPage)
          .Event("OnEndPage", &R::OnEndPage)
          .Event("AfterPreview", &R::AfterPreview)
          .Int("Left", &TControl::Left, &TControl::SetLeft)
          .Stored(false)
          .Int("Top", &TControl::Top, &TControl::SetTop)
          .Stored(false)
          .Int("Width", &TControl::Width, &TControl::SetWidth)
          .Stored(false)
          .Int("Height", &TControl::Height, &TControl::SetHeight)
          .Stored(false)
          .Bool("ShowProgress", [](const R& r) { return r.ShowProgressWindow; },
                [](R& r, bool v) { r.ShowProgressWindow = v; })
          .Stored(false)
          .Build();
  return info;
}

// Every constructor calls this, and call_once makes all calls after the first do nothing. The
// engine's own classes are registered before the design classes derived from them.
void RegisterDesignClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterReportClasses();
    RegisterLabelReportClasses();
    RegisterClasses({&TDesignBandReport::StaticClass(), &TBRDesignBand::StaticClass(),
                     &TBRDesignSubdetail::StaticClass(), &TBRDesignLoopband::StaticClass(),
                     &TBRDesignStringsband::StaticClass(), &TBRDesignChildBand::StaticClass(),
                     &TBRDesignGroup::StaticClass(), &TBRDesignLabel::StaticClass(),
                     &TBRDesignDBText::StaticClass(), &TBRDesignExpr::StaticClass(),
                     &TBRDesignSysdata::StaticClass(), &TBRDesignMemo::StaticClass(),
                     &TBRDesignRichtext::StaticClass(), &TBRDesignDBRichtext::StaticClass(),
                     &TBRDesignShape::StaticClass(), &TBRDesignImage::StaticClass(),
                     &TBRDesignDBImage::StaticClass()});
  });
}

TDesignBandReport::TDesignBandReport(TComponent* owner)
    : TEBandRep(owner), designBackground_(std::make_unique<TBitmap>()) {
  RegisterDesignClasses();
  OnDragOver = [this](TObject* sender, TObject* source, int x, int y, TDragState state, bool& accept) {
    DragOver(sender, source, x, y, state, accept);
  };
  OnDragDrop = [this](TObject* sender, TObject* source, int x, int y) { DragDrop(sender, source, x, y); };
}

// Also reached by reports that never ran or were already taken off the list by RemoveLabelLayout;
// it keeps the list from holding a pointer to a destroyed report.
TDesignBandReport::~TDesignBandReport() { RemoveRunningReport(this); }

// Drops each pointer to a component that may be destroyed before the report. The places that set
// these pointers ask for the notice with FreeNotification; a new pointer of this kind needs both
// halves.
void TDesignBandReport::Notification(TComponent* component, TOperation operation) {
  TEBandRep::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == loader_) loader_ = nullptr;
  if (component == rulerPanel_) rulerPanel_ = nullptr;
  if (component == summaryBand_) summaryBand_ = nullptr;
  if (component == labelBand_) labelBand_ = nullptr;
  // A footer destroyed during a run leaves the saved list, since RemoveLabelLayout writes to every
  // band still in it.
  std::erase_if(saved_.FooterEnabled, [component](const auto& e) { return e.first == component; });
}

// --- properties ----------------------------------------------------------------------------

void TDesignBandReport::WriteDesignBackground(const TBitmap* picture) {
  // Null puts a new empty bitmap in place rather than a null pointer, because PaintBackground asks
  // designBackground_ for Empty() without a check.
  if (picture)
    designBackground_->Assign(picture);
  else
    designBackground_ = std::make_unique<TBitmap>();
  Invalidate();
}

void TDesignBandReport::SetRulerPanel(TControl* panel) {
  // The old panel is signed off before the new one is signed on. In this order, setting the same
  // panel again still leaves it registered.
  if (rulerPanel_) rulerPanel_->RemoveFreeNotification(this);
  rulerPanel_ = panel;
  if (panel) panel->FreeNotification(this);
}

void TDesignBandReport::SetScript(const TStrings* lines) {
  if (lines)
    script_.Assign(lines);
  else
    script_.Clear();
}

// The name is derived from the stored printer index. A negative index, one beyond the list, or a
// list that cannot be read gives an empty name.
std::string TDesignBandReport::PrinterName() const {
  const int index = PrinterSettings.PrinterIndex;
  if (index < 0) return {};
  try {
    const auto& printers = printing::PrinterList::Printers();
    return index < static_cast<int>(printers.size()) ? printers[static_cast<std::size_t>(index)].Name : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

// Looks the name up without regard to case and keeps the index of the first match. An empty or
// unknown name leaves the current choice as it is, so a definition naming a printer this machine
// lacks still loads.
void TDesignBandReport::SetPrinterName(const std::string& name) {
  if (name.empty()) return;
  try {
    const auto& printers = printing::PrinterList::Printers();
    const std::string wanted = text::AnsiUpper(name);
    for (std::size_t i = 0; i < printers.size(); ++i)
      if (text::AnsiUpper(printers[i].Name) == wanted) {
        PrinterSettings.PrinterIndex = static_cast<int>(i);
        return;
      }
  } catch (const std::exception&) {
    // No printer list: the name changes nothing.
  }
}

// --- the bound component -------------------------------------------------------------------

TRuntimeComponentLoader* TDesignBandReport::BoundLoader() const {
  // Only a loader that was found is cached; while there is none, each call searches again, so a
  // report bound later still finds its loader. No search starts once destruction has begun. The
  // notification request lets Notification clear the cache when the loader goes first.
  if (!loader_ && !IsDestroying()) {
    loader_ = FindLoaderOf(this);
    if (loader_) loader_->FreeNotification(const_cast<TDesignBandReport*>(this));
  }
  return loader_;
}

// Null both when no loader is bound and when the loader does not implement the host interface.
IBRDesignReportHost* TDesignBandReport::Host() const { return dynamic_cast<IBRDesignReportHost*>(BoundLoader()); }

// Narrower than Host: painting frames, dropping fields and the clipboard keys need a design
// engine, while the band rules and print offsets accept any host.
IBRDesignReportHost* TDesignBandReport::DesignEngine() const {
  IBRDesignReportHost* host = Host();
  return host && host->IsDesignEngine() ? host : nullptr;
}

// --- scripts -------------------------------------------------------------------------------

void TDesignBandReport::RunElementScript(TComponent* element, const std::string& eventName, TBREvValue& result) {
  // The result starts as an error and stays so when there is no element, no script section, only
  // blank lines, or a handler that forbids the run. Callers act only on a boolean, so all these
  // cases count as no answer.
  result.SetError();
  if (!element) return;
  TStringList lines;
  ExtractScriptSection(script_, element->Name(), eventName, lines);
  if (text::Trim(lines.Text()).empty()) return;
  bool execute = true;
  // The handler receives the extracted lines and can change them before they run; script_ itself
  // is not touched by that.
  if (BeforeExecuteScript) BeforeExecuteScript(element, eventName, &lines, execute);
  if (execute) RunScript(lines, 0, this, result);
}

// --- band rules ----------------------------------------------------------------------------

void TDesignBandReport::BandBeforePrint(TBRCustomBand* band, bool& printBand) {
  // The script decides first. A boolean false ends the matter here, before the band's own rules
  // and the host are asked; a result of any other kind leaves printBand as it came in.
  TBREvValue scripted;
  RunElementScript(band, "BeforePrint", scripted);
  if (scripted.Kind == evkBoolean) {
    printBand = scripted.AsBoolean();
    if (!printBand) return;
  }
  TBRDesignBandParts* parts = DesignBandParts(band);
  // Replaces the script's answer instead of adding to it: a script's true cannot print a band that
  // is switched off or whose condition fails. The condition is not evaluated for a switched-off
  // band. A band without design parts keeps the value it had.
  if (parts) printBand = parts->EditorEnabled && EvaluateCondition(parts->PrintCondition(), this);
  if (printBand) {
    // summaryPrinted_ is set by BandAfterPrint once a summary band has printed, which is taken as
    // the sign that the run is on its last page.
    if (band->BandType() == TBRBandType::rbPageFooter && parts && parts->NotOnLastPageSet() && summaryPrinted_) {
      printBand = false;
      return;
    }
    // A group starts anew, so the data texts on its master's band must print even a repeated
    // value. When the master is the report itself, the texts are on the detail band; otherwise the
    // master is taken as the band. Only direct children are visited, and a missing master simply
    // leaves nothing to visit.
    if (auto* group = dynamic_cast<TBRGroup*>(band)) {
      TComponent* master = group->Master();
      TComponent* masterBand = dynamic_cast<TCustomBandRep*>(master) ? FindBand(TBRBandType::rbDetail) : master;
      if (auto* panel = dynamic_cast<TWinControl*>(masterBand))
        for (TControl* c : panel->ControlList())
          if (auto* text = dynamic_cast<TBRDesignDBText*>(c); text && text->ReprintOnNewGroup) text->ForgetLastValue();
    }
    if (parts) {
      int start = parts->StartPageNum, end = parts->EndPageNum, step = parts->PageStep;
      const bool notFirst = parts->NotOnFirstPage;
      // With the defaults no page rule applies and the page number is not even asked for.
      if (!(start == 0 && end == 0 && step <= 1 && !notFirst)) {
        // Zero means "not set": start becomes 1, end becomes practically unlimited, and step
        // becomes 1, which also keeps the modulo below from dividing by zero. Example: start 2,
        // end 0, step 3 prints on pages 2, 5, 8 and so on; start 0 with step 2 prints on 1, 3, 5,
        // and NotOnFirstPage then takes page 1 away.
        if (start == 0) start = 1;
        if (end == 0) end = 9999999;
        if (step == 0) step = 1;
        const int page = PageNumber();
        if (page < start || page > end || (page == 1 && notFirst))
          printBand = false;
        else
          printBand = (page - start) % step == 0;
      }
    }
  }
  // The host is asked last, also about a band that the rules above have ruled out; only the two
  // early returns pass it by.
  if (IBRDesignReportHost* host = Host()) host->BandBeforePrint(band, printBand);
}

void TDesignBandReport::BandAfterPrint(TBRCustomBand* band) {
  TBREvValue ignored;
  RunElementScript(band, "AfterPrint", ignored);
  // A child band does not count as the summary, even if its band type says so.
  if (band->BandType() == TBRBandType::rbSummary && !dynamic_cast<TBRChildBand*>(band)) summaryPrinted_ = true;
}

void TDesignBandReport::DBImageBeforePrint(TBRDesignDBImage* element, TPicture& picture) {
  if (IBRDesignReportHost* host = Host()) host->DBImageBeforePrint(element, picture);
}

bool TDesignBandReport::PromptQueryParams() {
  // Without a bound loader there are no data modules and so nothing to ask the user.
  if (TRuntimeComponentLoader* loader = BoundLoader())
    for (int i = 0; i < loader->DatamoduleCount(); ++i)
      if (TRuntimeDatamodule* dm = loader->DatamoduleAt(i)) dm->ApplyParamPrompts();
  return true;
}

void TDesignBandReport::ResetReport() {
  script_.Clear();
  // Cuts the links between elements by property name, because the element classes publish
  // different ones. The loop runs over a copy of the list, so a setter that changes the controls
  // cannot disturb it.
  for (TControl* c : std::vector(ControlList()))
    for (const char* prop : {"ParentBand", "FooterBand", "Linkband", "Master"})
      if (HasPublishedProp(c, prop)) SetObjectPropByName(c, prop, nullptr);
  Page.SetColumns(1);
  LabelSettings().FirstLabel = 0;
  ReportTitle.clear();
  Description.Clear();
  Frame()->SetWidth(1);
  Frame()->SetDrawTop(false);
  Frame()->SetDrawBottom(false);
  Frame()->SetDrawLeft(false);
  Frame()->SetDrawRight(false);
}

// --- preparation ---------------------------------------------------------------------------

void TDesignBandReport::SetRichTextsEnabled(bool fromEditor) {
  // Without an owner the report's own components are searched. False switches all rich texts off,
  // as the design surface wants them; true gives each one its own EditorEnabled.
  TComponent* owner = Owner() ? Owner() : this;
  for (TComponent* c : owner->ComponentList()) {
    if (auto* r = dynamic_cast<TBRDesignRichtext*>(c)) r->SetEnabled(fromEditor && r->EditorEnabled);
    if (auto* r = dynamic_cast<TBRDesignDBRichtext*>(c)) r->SetEnabled(fromEditor && r->EditorEnabled);
  }
}

bool TDesignBandReport::ApplyLabelLayout() {
  hooksInstalled_ = false;
  if (!PromptQueryParams()) return false;
  if (LabelLayoutApplied()) return true;
  TComponent* owner = Owner() ? Owner() : this;
  SetRichTextsEnabled(true);
  // Elements tied to their band's bottom or height print after their
  // neighbours, when the band's stretch is known.
  for (TComponent* c : std::vector(owner->ComponentList()))
    if (auto* parts = dynamic_cast<TBRDesignElementParts*>(c);
        parts && (parts->FixBottomPosition || parts->StretchHeightWithBand))
      static_cast<TControl*>(c)->BringToFront();
  // Until hooksInstalled_ is set, RemoveLabelLayout returns before it reaches the rich texts, so a
  // base preparation that throws or refuses has to switch them off right here.
  bool answer = false;
  try {
    answer = TEBandRep::ApplyLabelLayout();
  } catch (...) {
    SetRichTextsEnabled(false);
    throw;
  }
  if (!answer) {
    SetRichTextsEnabled(false);
    return false;
  }
  try {
    hooksInstalled_ = true;
    summaryBand_ = nullptr;
    labelBand_ = nullptr;
    bool anyNotOnLastPage = false, anySummary = false;
    for (TComponent* c : owner->ComponentList()) {
      // Either a loop band named "LabelBand" or a detail band can become the label band; if there
      // are several candidates, the last in component order wins.
      if (auto* loop = dynamic_cast<TBRDesignLoopband*>(c); loop && loop->Name() == "LabelBand") labelBand_ = loop;
      if (auto* band = dynamic_cast<TBRDesignBand*>(c)) {
        anyNotOnLastPage = anyNotOnLastPage || band->NotOnLastPage;
        anySummary = anySummary || band->BandType() == TBRBandType::rbSummary;
        if (band->BandType() == TBRBandType::rbDetail) labelBand_ = band;
      }
      // Starts the value at 0 for each run on whichever components publish it, whatever their
      // class.
      if (HasPublishedProp(c, "PagePrints")) SetIntPropByName(c, "PagePrints", 0);
      if (auto* p = dynamic_cast<TBRPrintable*>(c)) p->SetFinished(true);
    }
    // The band belongs to someone else and may be destroyed during the run; the notice lets
    // Notification clear the pointer.
    if (labelBand_) labelBand_->FreeNotification(this);
    // A summary band of the design does this job itself, since BandAfterPrint watches for that
    // band type. The helper band exists only for the run and is freed by RemoveLabelLayout.
    if (anyNotOnLastPage && !anySummary) {
      // A band that marks the last page: once it printed, the run is on it.
      summaryBand_ = new TBRDesignBand(owner);
      summaryBand_->FreeNotification(this);
      summaryBand_->SetBandType(TBRBandType::rbSummary);
      summaryBand_->SetParent(this);
      summaryBand_->SetBandHeight(2 / kBRScreenFactor);
    }
    InstallHooks();
    // Taken before the offsets below change the margins and before ApplyPageFooterRules changes
    // the options page by page.
    saved_.TopMargin = Page.TopMargin;
    saved_.BottomMargin = Page.BottomMargin;
    saved_.LeftMargin = Page.LeftMargin;
    saved_.Options = Options;
    // ApplyPageFooterRules switches page footers on and off during the run, so their designed
    // state is kept here.
    saved_.FooterEnabled.clear();
    for (TBRCustomBand* b : Bands())
      if (auto* band = dynamic_cast<TBRDesignBand*>(b); band && band->BandType() == TBRBandType::rbPageFooter) {
        band->FreeNotification(this);
        saved_.FooterEnabled.emplace_back(band, band->Enabled());
      }
    double vertical = 0, horizontal = 0;
    // Moves the printout by the host's offsets in millimetres. What is added at the top is taken
    // from the bottom, so the height for the bands stays the same: 2 mm makes the top margin 2 mm
    // larger and the bottom margin 2 mm smaller. Horizontally only the left margin moves.
    if (IBRDesignReportHost* host = Host(); host && host->PrintOffsetsMM(vertical, horizontal)) {
      const double v = ConvertUnitValue(this, TBRUnit::MM, TBRUnit::Native, false, vertical);
      const double h = ConvertUnitValue(this, TBRUnit::MM, TBRUnit::Native, true, horizontal);
      Page.TopMargin += v;
      Page.BottomMargin -= v;
      Page.LeftMargin += h;
    }
    // Comes last, so that the report is listed as running only when all the steps above have
    // succeeded.
    AddRunningReport(this);
  } catch (...) {
    // A failed preparation leaves nothing behind.
    RemoveLabelLayout();
    throw;
  }
  return answer;
}

void TDesignBandReport::RemoveLabelLayout() {
  // The base class undoes its part on every call; the rest runs only when this class's preparation
  // got as far as its hooks. The flag is cleared before the work, so a second call stops at the
  // check.
  TEBandRep::RemoveLabelLayout();
  if (!hooksInstalled_) return;
  hooksInstalled_ = false;
  RemoveHooks();
  if (summaryBand_) {
    // The member is cleared before Free, which reports the removal back through Notification.
    TBRDesignBand* band = summaryBand_;
    summaryBand_ = nullptr;
    band->Free();
  }
  Page.TopMargin = saved_.TopMargin;
  Page.BottomMargin = saved_.BottomMargin;
  Page.LeftMargin = saved_.LeftMargin;
  // The margins are assigned directly, so the page is told once after all three are back.
  Page.Changed();
  Options = saved_.Options;
  // Bands destroyed in the meantime are no longer in this list; Notification removed them.
  for (auto& [band, enabled] : saved_.FooterEnabled) {
    band->RemoveFreeNotification(this);
    band->SetEnabled(enabled);
  }
  saved_.FooterEnabled.clear();
  if (labelBand_) labelBand_->RemoveFreeNotification(this);
  labelBand_ = nullptr;
  SetRichTextsEnabled(false);
  RemoveRunningReport(this);
}

// Keeps the handlers found on the engine's events and puts lambdas in their place. Each hook works
// in the same order: the report's script for the event, then the kept handler, then the handler
// published by this class.
void TDesignBandReport::InstallHooks() {
  saved_.BeforePrint = TCustomBandRep::BeforePrint;
  saved_.AfterPrint = OnAfterPrint;
  saved_.AfterPreview = OnAfterPreview;
  saved_.OnStartPage = TCustomBandRep::OnStartPage;
  saved_.OnEndPage = TCustomBandRep::OnEndPage;
  TCustomBandRep::BeforePrint = [this](TCustomBandRep* sender, bool& printReport) {
    TBREvValue scripted;
    RunElementScript(this, "BeforePrint", scripted);
    // A script that answers false cancels the report before either handler is called.
    if (scripted.Kind == evkBoolean) {
      printReport = scripted.AsBoolean();
      if (!printReport) return;
    }
    if (saved_.BeforePrint) saved_.BeforePrint(sender, printReport);
    if (BeforePrint) BeforePrint(sender, printReport);
    // The handlers may cancel too. The state below is reset only for a run that really starts: no
    // summary printed yet, and no last value that would suppress the first record's text.
    if (!printReport) return;
    summaryPrinted_ = false;
    TComponent* owner = Owner() ? Owner() : this;
    for (TComponent* c : owner->ComponentList())
      if (auto* text = dynamic_cast<TBRDesignDBText*>(c)) text->ForgetLastValue();
    // Adds the data sets the report uses to those of the run, skipping the ones already there so
    // that none is listed twice.
    TBRDataSetList& run = RunDataSets();
    for (TDataSet* ds : ReportDataSets(this))
      if (std::find(run.begin(), run.end(), ds) == run.end()) run.push_back(ds);
    // labelBand_ may be null or a plain detail band, so type and name are tested again. The count
    // is read after the handlers, which means a LabelCount set in BeforePrint still takes effect.
    if (auto* loop = dynamic_cast<TBRDesignLoopband*>(labelBand_); loop && loop->Name() == "LabelBand")
      loop->SetPrintCount(LabelSettings().LabelCount);
  };
  TCustomBandRep::OnStartPage = [this](TCustomBandRep* sender) {
    TBREvValue ignored;
    RunElementScript(this, "StartPage", ignored);
    // Printables placed directly on the report belong to no band that would print them, so they
    // are printed here at the start of every page, without an offset. The copied list allows for
    // changes while printing.
    for (TControl* c : std::vector(ControlList()))
      if (auto* p = dynamic_cast<TBRPrintable*>(c)) p->PrintAt(0, 0);
    if (saved_.OnStartPage) saved_.OnStartPage(sender);
    if (OnStartPage) OnStartPage(sender);
    // Runs after the script and handlers of the page start, and once per page because the
    // first-page rule depends on the page number.
    ApplyPageFooterRules();
  };
  TCustomBandRep::OnEndPage = [this](TCustomBandRep* sender) {
    TBREvValue ignored;
    RunElementScript(this, "EndPage", ignored);
    if (saved_.OnEndPage) saved_.OnEndPage(sender);
    if (OnEndPage) OnEndPage(sender);
  };
  OnAfterPrint = [this](TObject* sender) {
    TBREvValue ignored;
    RunElementScript(this, "AfterPrint", ignored);
    if (saved_.AfterPrint) saved_.AfterPrint(sender);
    if (AfterPrint) AfterPrint(sender);
  };
  OnAfterPreview = [this](TObject* sender) {
    TBREvValue ignored;
    RunElementScript(this, "AfterPreview", ignored);
    if (saved_.AfterPreview) saved_.AfterPreview(sender);
    if (AfterPreview) AfterPreview(sender);
  };
}

void TDesignBandReport::RemoveHooks() {
  TCustomBandRep::BeforePrint = std::move(saved_.BeforePrint);
  OnAfterPrint = std::move(saved_.AfterPrint);
  OnAfterPreview = std::move(saved_.AfterPreview);
  TCustomBandRep::OnStartPage = std::move(saved_.OnStartPage);
  TCustomBandRep::OnEndPage = std::move(saved_.OnEndPage);
  // A moved-from handler is not guaranteed to be empty, so the saved copies are cleared
  // explicitly.
  saved_.BeforePrint = nullptr;
  saved_.AfterPrint = saved_.AfterPreview = nullptr;
  saved_.OnStartPage = saved_.OnEndPage = nullptr;
}

void TDesignBandReport::ApplyPageFooterRules() {
  bool changed = false;
  for (TBRCustomBand* b : Bands()) {
    auto* band = dynamic_cast<TBRDesignBand*>(b);
    if (!band || band->BandType() != TBRBandType::rbPageFooter) continue;
    // The option belongs to the whole report, not to one band: with several page footers, the last
    // one in Bands() settles it.
    if (band->NotOnLastPage)
      Options.Exclude(TBRReportOption::LastPageFooter);
    else
      Options.Include(TBRReportOption::LastPageFooter);
    // A footer with NotOnFirstPage is off on page 1 and on again from page 2. The designed state
    // returns from saved_ when the layout is removed.
    const bool enabled = !(band->NotOnFirstPage && PageNumber() == 1);
    if (band->Enabled() != enabled) {
      band->SetEnabled(enabled);
      changed = true;
    }
  }
  // The space kept free for footers depends on which of them are enabled, so it is computed after
  // the loop has switched them all.
  RecomputeFooterSpace();
  (void)changed;
}

// --- output --------------------------------------------------------------------------------

void TDesignBandReport::PreviewFailed(const std::exception* error) {
  // Ends a document still being written and throws away the pages made so far, so that no partial
  // preview remains behind the message.
  if (TBRPrinter* sink = PageSink()) {
    if (sink->State() == TBRPrinterState::PrinterBusy) sink->AbortDocument();
    sink->DiscardPages();
  }
  const TMessageText text = error ? ExceptionText(*error) : TMessageText("Unbekannter Fehler");
  // The text is captured by reference, so this relies on the call not returning before the message
  // has been shown.
  gui::RunOnGuiThread([&text] { ShowRuntimeError(text); }, [] { return false; });
}

void TDesignBandReport::RunPreview(bool hideBands) {
  // The previous state is remembered rather than assumed to be "shown". After an error the bands
  // are restored before the message appears, and the error ends here instead of reaching the
  // caller.
  const bool hidden = BandsHidden();
  try {
    if (hideBands) SetBandsHidden(true);
    PreviewWithLabelLayout();
  } catch (const std::exception& e) {
    SetBandsHidden(hidden);
    PreviewFailed(&e);
  }
  SetBandsHidden(hidden);
  QCoreApplication::processEvents();
  RefreshElementCaptions();
}

void TDesignBandReport::RunPrint(bool hideBands) {
  const bool hidden = BandsHidden();
  // Restores on every way out, since errors pass on to the caller here, unlike in RunPreview. The
  // guard is created before the bands are hidden, so a failure in that step is covered too.
  struct Restore {
    TDesignBandReport& r;
    bool hidden;
    ~Restore() {
      r.SetBandsHidden(hidden);
      r.RefreshElementCaptions();
    }
  } restore{*this, hidden};
  if (hideBands) SetBandsHidden(true);
  PrintWithLabelLayout();
  QCoreApplication::processEvents();
}

void TDesignBandReport::RunPreviewModal() {
  // Reports errors as RunPreview does, but has no bands to hide or restore.
  try {
    PreviewModalWithLabelLayout();
  } catch (const std::exception& e) {
    PreviewFailed(&e);
  }
  QCoreApplication::processEvents();
  RefreshElementCaptions();
}

void TDesignBandReport::RefreshElementCaptions() {
  TComponent* owner = Owner() ? Owner() : this;
  for (TComponent* c : owner->ComponentList()) {
    if (auto* text = dynamic_cast<TBRDesignDBText*>(c)) {
      // A data text shows its field's display label on the design surface. Caption and lines are
      // both set before FormatLines lays the text out again. A text without a data set, or whose
      // field is not found, keeps its caption.
      if (!text->DataSet()) continue;
      try {
        if (TField* f = text->DataSet()->FindField(text->DataField())) {
          text->SetCaption(f->DisplayLabel());
          text->Lines().SetText(f->DisplayLabel());
          text->FormatLines();
        }
      } catch (const std::exception&) {
        // A data set whose fields cannot be read keeps the caption.
      }
    } else if (auto* expr = dynamic_cast<TBRDesignExpr*>(c)) {
      expr->ShowExpressionAsCaption();
    }
  }
}

// --- design surface ------------------------------------------------------------------------

void TDesignBandReport::DragOver(TObject*, TObject* source, int, int, TDragState, bool& accept) {
  // The source is recognised by its control name alone, so renaming that list box would stop
  // fields from being dropped on the report. A null source is refused.
  auto* control = dynamic_cast<TControl*>(source);
  accept = control && control->Name() == "DatafieldListbox";
}

void TDesignBandReport::DragDrop(TObject*, TObject*, int x, int y) {
  // The drop position is handed to the design engine, which creates the element; without an engine
  // the drop does nothing.
  if (IBRDesignReportHost* engine = DesignEngine()) engine->DropDataFieldElement(this, this, x, y);
}

void TDesignBandReport::PaintElementFrame(const TBRPrintable& element, printing::TCanvas& canvas) {
  IBRDesignReportHost* engine = DesignEngine();
  if (!engine || !engine->ShowComponentFrames()) return;
  // A clear brush draws the outline only; a filled rectangle would cover the element just painted.
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(engine->ComponentFrameStyle());
  canvas.Pen().SetColor(engine->ComponentFrameColor());
  canvas.Rectangle(0, 0, element.Width(), element.Height());
  // Later drawing on this canvas expects a solid line; width and colour are left as set here.
  canvas.Pen().SetStyle(TPenStyle::psSolid);
}

void TDesignBandReport::PaintBackground(printing::TCanvas& canvas) {
  if (designBackground_->Empty()) return;
  const int zoom = Zoom();
  // Scales a design coordinate by the zoom percentage. With zoom 50, DX 10 and a picture 200 wide,
  // the left edge is 5 and the right edge z(210) - 1 = 104. QRect counts both corner points as
  // inside, hence the - 1, and the picture is 100 pixels wide.
  const auto z = [zoom](int v) { return BRRound(v * zoom / 100.0); };
  canvas.StretchDraw(QRect(QPoint(z(DesignBackgroundDX), z(DesignBackgroundDY)),
                           QPoint(z(DesignBackgroundDX + designBackground_->Width()) - 1,
                                  z(DesignBackgroundDY + designBackground_->Height()) - 1)),
                     designBackground_->ToImage());
  // Drawn after the picture, which would otherwise cover them. Without a picture the method has
  // already returned and the base class's painting stands.
  if (Page.Ruler) PaintRuler(canvas, Units);
  PaintMargins(canvas);
  PaintPageFrame(canvas);
  PaintColumnGuides(canvas);
}

void TDesignBandReport::Paint(printing::TCanvas& canvas) {
  TEBandRep::Paint(canvas);
  if (rulerPanel_) rulerPanel_->Invalidate();
  PaintBackground(canvas);
  IBRDesignReportHost* engine = DesignEngine();
  // Marks a report whose script has something for the report itself with a small "s" at the top
  // right. The font is set before TextWidth is asked, because the position depends on it: a width
  // of 800 and a letter 6 wide put it at 791.
  if (engine && engine->ShowScriptIndicator() && ScriptMentionsElement(script_, Name())) {
    canvas.Font().SetName("MS Sans Serif");
    canvas.Font().SetSize(12);
    canvas.Font().SetStyle({});
    canvas.Font().SetColor(clSilver);
    canvas.Brush().SetStyle(TBrushStyle::bsClear);
    canvas.TextOut(Width() - canvas.TextWidth("s") - 3, 1, "s");
  }
}

void TDesignBandReport::KeyDown(int& key, TShiftState shift) {
  TEBandRep::KeyDown(key, shift);
  IBRDesignReportHost* engine = DesignEngine();
  // The base class goes first; a key of 0 means it has already used the keystroke.
  if (!engine || key == 0) return;
  const bool ctrl = shift.Contains(ssCtrl), shiftKey = shift.Contains(ssShift);
  if ((ctrl && key == 'C') || (ctrl && key == gui::VK_INSERT)) {
    engine->CopySelection();
  } else if ((ctrl && key == 'V') || (shiftKey && key == gui::VK_INSERT)) {
    engine->PasteComponents();
  } else if (ctrl && key == 'X') {
    engine->CutSelection();
  } else {
    return;
  }
  // Reached only after one of the clipboard commands: 0 marks the key as used, while every other
  // key returned above unchanged.
  key = 0;
}
