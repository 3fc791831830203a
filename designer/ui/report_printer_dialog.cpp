/*
 * Runs a stored report for a host program: a hidden form with its own engine and report is made,
 * the host's events and settings are put on them, the data is loaded, and the report is printed or
 * previewed. The file, stream and blob loaders share one path that also decides which message the
 * user sees. Form, engine and report pointers are set and cleared together, since the last two
 * come from the form. A load needs a current form, so printing and previewing create one first.
 * Both run inside Operation, whose counter decides when a form that was let go is really freed.
 */
#include "designer/ui/report_printer_dialog.h"

#include "designer/stream/designer_texts.h"
#include "designer/engine/hosted_engine.h"
#include "designer/functions/report_functions.h"
#include "designer/engine/rep_designer.h"
#include "designer/engine/report_print_form.h"
#include "designer/stream/runtime_messages.h"
#include "platform/component/class_builder.h"
#include "platform/component/filer.h"
#include "platform/files.h"
#include "platform/text.h"
#include "report/band_rep.h"
#include "report/ui/br_report_preview_link.h"

namespace {

const TEnumInfo& FormStyleEnum() { return component::FormStyleInfo(); }
const TEnumInfo& WindowStateEnum() { return component::WindowStateInfo(); }

// The messages of the engine, else the designer's own.
const TStrings& MessagesOf(const TRuntimeComponentLoader* engine) {
  // One list for the whole program, filled at the first call; being static, it can be returned by
  // reference. An engine whose own list is empty falls back to it as well.
  static TStringList defaults;
  if (defaults.Count() == 0) AssignDesignerRuntimeTexts(defaults);
  if (engine && engine->RuntimeMessages()->Count() > 0) return *engine->RuntimeMessages();
  return defaults;
}

}  // namespace

// The last argument of the Bool, Enum and Int entries repeats the member's initial value in the
// class, such as true for ScriptsEnabled and 500 for PreviewWidth. Change both places together, or
// a new dialog no longer starts with its declared default.
const TClassInfo& TReportPrinterDialog::StaticClass() {
  using D = TReportPrinterDialog;
  static const TClassInfo info =
      component::ClassBuilder<D>("TReportPrinterDialog", &TComponent::StaticClass())
          .Creatable()
          .Event("OnLoadReport", &D::OnLoadReport)
          .Event("OnNeedData", &D::OnNeedData)
          .Event("BeforePrint", &D::BeforePrint)
          .Event("OnStartPage", &D::OnStartPage)
          .Event("OnEndPage", &D::OnEndPage)
          .Event("AfterPrint", &D::AfterPrint)
          .Event("AfterPreview", &D::AfterPreview)
          .Event("BandBeforePrint", &D::BandBeforePrint)
          .Event("BeforeExecuteScript", &D::BeforeExecuteScript)
          .Event("DBImageBeforePrint", &D::DBImageBeforePrint)
          .Event("AfterReportLoaded", &D::AfterReportLoaded)
          .Event("AfterReportFormCreated", &D::AfterReportFormCreated)
          .Event("BeforeOpenDataset", &D::BeforeOpenDataset)
          .Event("OnCalcFields", &D::OnCalcFields)
          .Event("BeforeGetQueryParams", &D::BeforeGetQueryParams)
          .Object<TLabelSettings>("LabelSettings", &D::LabelSettings, &D::SetLabelSettings)
          .Bool("ShowFilterBeforePrint", &D::ShowFilterBeforePrint, &D::ShowFilterBeforePrint, false)
          .Str("SessionName", &D::SessionName, &D::SessionName)
          .Bool("UseDataModules", &D::UseDataModules, &D::UseDataModules, false)
          .Bool("UseCurrentDatasets", &D::UseCurrentDatasets, &D::UseCurrentDatasets, false)
          .Bool("SaveLoadPrinterSetup", &D::SaveLoadPrinterSetup, &D::SaveLoadPrinterSetup, false)
          .Bool("ScriptsEnabled", &D::ScriptsEnabled, &D::ScriptsEnabled, true)
          .Bool("PrepareAutomatically", &D::PrepareAutomatically, &D::PrepareAutomatically, false)
          .Bool("PrintIfEmpty", &D::PrintIfEmpty, &D::PrintIfEmpty, true)
          .Object<TBRDPrinterSettings>("PrinterSettings", &D::PrinterSettings, &D::SetPrinterSettings)
          .Bool("UsePrinterSettings", &D::UsePrinterSettings, &D::UsePrinterSettings, false)
          .Bool("UseModalPreview", &D::UseModalPreview, &D::UseModalPreview, false)
          .Enum("PrevFormStyle", &D::PrevFormStyle, &D::PrevFormStyle, FormStyleEnum(),
                static_cast<int>(TFormStyle::fsNormal))
          .Enum("PreviewInitialState", &D::PreviewInitialState, &D::PreviewInitialState, WindowStateEnum(),
                static_cast<int>(TWindowState::wsMaximized))
          .Int("PreviewWidth", &D::PreviewWidth, &D::SetPreviewWidth, 500)
          .Int("PreviewHeight", &D::PreviewHeight, &D::SetPreviewHeight, 500)
          .Str("Version", &D::Version, &D::SetVersion)
          .Build();
  return info;
}

TReportPrinterDialog::TReportPrinterDialog(TComponent* owner) : TComponent(owner) {}

// The preview control lets go of the page sink first, because the sink comes from a report that is
// about to be freed. The retired forms go next, then the current one.
TReportPrinterDialog::~TReportPrinterDialog() {
  if (BRPreview) BRPreview->AttachPrinter(nullptr);
  retired_.clear();
  if (reportForm_) {
    // Taken back before the form is freed, so that its end is not announced to a dialog that is
    // itself half destroyed.
    reportForm_->RemoveFreeNotification(this);
    // The owner frees it when the owner is going; otherwise it goes with us.
    if (!reportForm_->Owner() || !reportForm_->Owner()->IsDestroying()) reportForm_->Free();
    reportForm_ = nullptr;
  }
}

// Each old string must still be read, or the reader would not stand at the next property. Without
// a writer nothing is stored again.
void TReportPrinterDialog::DefineProperties(TFiler& filer) {
  TComponent::DefineProperties(filer);
  // Older hosts stored these; they are read and dropped.
  for (const char* name : {"DefaultDatabaseName", "DefaultAdoConnection"})
    filer.DefineProperty(name, [](TReader& r) { r.ReadString(); }, nullptr, false);
}

// Covers a form that someone else frees, for instance the owner it shares with the dialog. Retired
// forms no longer notify, so this concerns the current form alone.
void TReportPrinterDialog::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == reportForm_) {
    reportForm_ = nullptr;
    engine_ = nullptr;
    report_ = nullptr;
  }
}

// Does not free the form it replaces; call FreeReportForm before, as CreateReportForm does. A null
// form is accepted and asks for no notification.
void TReportPrinterDialog::SetCurrentForm(TComponent* form, TRuntimeComponentLoader* engine, TDesignBandReport* report) {
  reportForm_ = form;
  engine_ = engine;
  report_ = report;
  if (form) form->FreeNotification(this);
}

// The pointers are cleared before the form is freed, so nothing called during its destruction can
// reach it through the dialog. Without a current form this does nothing.
void TReportPrinterDialog::RetireCurrentForm() {
  TComponent* form = reportForm_;
  if (!form) return;
  form->RemoveFreeNotification(this);
  reportForm_ = nullptr;
  engine_ = nullptr;
  report_ = nullptr;
  if (running_ > 0) {
    // An operation further out may still preview or print with it.
    if (TComponent* owner = form->Owner()) owner->RemoveComponent(form);
    // The owner has given the form up by now, so this list alone frees it; otherwise it would be
    // freed twice. With a print started inside a preview, running_ goes from 2 to 1 and the form
    // stays; at 0 the list is emptied.
    retired_.emplace_back(form);
  } else {
    form->Free();
  }
}

// The events are copied before the load because some of them, such as OnLoadReport and
// BeforeOpenDataset, are meant for the load itself. AfterReportFormCreated comes last and finds
// the form fully wired but still empty.
void TReportPrinterDialog::CreateReportForm() {
  FreeReportForm();
  auto* form = component::Create<TReportPrintForm>(Owner());
  SetCurrentForm(form, form->BRDLoader1(), form->BandReport());
  CopyEventsToReport();
  if (AfterReportFormCreated) AfterReportFormCreated(reportForm_, engine_);
}

void TReportPrinterDialog::FreeReportForm() {
  if (BRPreview) BRPreview->AttachPrinter(nullptr);
  // While the dialog is being destroyed, its destructor deals with the form.
  if (IsDestroying()) return;
  RetireCurrentForm();
}

// Runs when the form is made and again after a load, so each step must bear repeating. Most events
// are copied only when the host has set them, which leaves the report's own handler in place
// otherwise. The plain settings, and a few hooks such as OnLoadUserData, are overwritten each
// time, even with an empty value.
void TReportPrinterDialog::CopyEventsToReport() {
  TRuntimeComponentLoader* engine = engine_;
  TDesignBandReport* report = report_;
  if (!engine || !report) return;
  if (OnCalcFields) engine->OnCalcFields = OnCalcFields;
  if (BeforeOpenDataset) engine->BeforeOpenDataset = BeforeOpenDataset;
  engine->DatasetOpenFailureReason = DatasetOpenFailureReason;
  if (BeforeExecuteScript) report->BeforeExecuteScript = BeforeExecuteScript;
  // Band, image and query events exist only on an engine with this interface; another engine skips
  // them. The lambdas look up the dialog's event at each call, so a handler exchanged later takes
  // effect without a new copy.
  if (auto* hosted = dynamic_cast<IBRDHostedEngine*>(engine)) {
    if (BandBeforePrint) hosted->SetBandBeforePrint([this](TBRCustomBand* b, bool& p) { BandBeforePrint(b, p); });
    if (DBImageBeforePrint)
      hosted->SetDBImageBeforePrint([this](TBRDesignDBImage* e, TPicture& p) { DBImageBeforePrint(e, p); });
    hosted->SetBeforeGetQueryParams(BeforeGetQueryParams ? std::function<void(TDataSet*, bool&)>(
                                                               [this](TDataSet* q, bool& c) { BeforeGetQueryParams(q, c); })
                                                         : nullptr);
    hosted->SetHostDialog(this, &printerSettings_, SaveLoadPrinterSetup);
  }
  engine->OnLoadUserData = OnLoadReport ? TOnLoadUserDataEvent([this](TStream& s) { OnLoadReport(s); }) : nullptr;
  if (OnNeedData) report->OnNeedData = [this](TObject* s, bool& more) { OnNeedData(s, more); };
  if (BeforePrint) report->BeforePrint = BeforePrint;
  if (OnStartPage) report->OnStartPage = OnStartPage;
  if (OnEndPage) report->OnEndPage = OnEndPage;
  if (AfterPrint) report->AfterPrint = AfterPrint;
  if (AfterPreview) report->AfterPreview = AfterPreview;
  report->PrepareAutomatically = PrepareAutomatically;
  report->WritePrintIfEmpty(PrintIfEmpty);
  // Zero means that the host has not chosen a value. With FirstLabel 5 and LabelCount 0 the report
  // starts at label 5 and keeps its own count.
  if (labelSettings_.FirstLabel != 0) report->LabelSettings().FirstLabel = labelSettings_.FirstLabel;
  if (labelSettings_.LabelCount != 0) report->LabelSettings().LabelCount = labelSettings_.LabelCount;
  report->SetPreviewWidth(PreviewWidth());
  report->SetPreviewHeight(PreviewHeight());
  report->PrevFormStyle = PrevFormStyle;
  report->PreviewInitialState = TWindowState::wsMaximized;
  // The function is registered for the program, not for this report, so the dialog that copied its
  // settings last decides whether PAGECOUNT is known.
  if (PrepareAutomatically)
    RegisterOrReplaceReportFunction(FunctionClassOf<TBREvPageCountFunction>(), "PAGECOUNT",
                                    "PAGECOUNT|Returns the total number of pages", "7", kDesignerVendor);
  else
    UnregisterReportFunction("PAGECOUNT");
  engine->UseDatamodules = UseDataModules;
  engine->SetDatabaseOwner(UseCurrentDatasets ? Owner() : nullptr);
  engine->ScriptsEnabled = ScriptsEnabled;
}

// A non-empty missingFile ends the call with the "not found" message before load is tried. An
// exception from load, from AfterReportLoaded or from the second copying of events is turned into
// a message and false.
bool TReportPrinterDialog::LoadWith(const std::function<void()>& load, const std::string& missingFile,
                                    const std::string& fileName) {
  if (!engine_ || !report_) return false;
  if (!missingFile.empty()) {
    ShowRuntimeMessage(MessagesOf(engine_), "Reportfile not found", text::Utf8ToCp1252(missingFile));
    return false;
  }
  // The engine may have told the user already; then nothing more is shown.
  bool shown = false;
  try {
    // Messages still reach the hook that was in force before, which is captured before this one
    // replaces it; the watcher merely notes that one was shown. If the engine reports a fault and
    // then throws, the user sees one message instead of two.
    ScopedShowMessageHook watch([&shown, outer = ShowMessageHook](const TMessageText& text, TMsgDlgType type,
                                                                  TMsgDlgButtons buttons, int help) {
      shown = true;
      return ShowMessageThrough(outer, text, type, buttons, help);
    });
    load();
    // The designer names a table that would not open and the parts it could
    // not read as it opens the report, and opens it all the same so that the
    // user can mend it. A print says so itself, whatever else the load has
    // said (the word on the page's measures): a table that would not open
    // must not print as an empty list, and without its data sets the report
    // would print empty fields; without other parts it prints, saying which
    // it leaves out.
    if (!EditsReport()) {
      if (!engine_->OpenFailures().empty()) {
        // This text is built in Windows-1252, so the UTF-8 file name is converted while title and
        // name are used as they are. The file name without its folder is preferred, then the
        // title, then the component name.
        const std::string& file = engine_->OpenFailuresReport();
        const std::string report = !file.empty() ? text::Utf8ToCp1252(platform::ExtractFileName(file))
                                   : !report_->ReportTitle.empty() ? report_->ReportTitle
                                                                   : report_->Name();
        ShowRuntimeError(DatasetOpenFailureText(MessagesOf(engine_), report, engine_->OpenFailures()));
        return false;
      }
      if (const auto& loss = engine_->ReadLoss()) {
        // Here the text is UTF-8, so it is the title or name that needs converting, the other way
        // round from above.
        const std::string report =
            !loss->FileName.empty() ? loss->FileName
                                    : text::Cp1252ToUtf8(!report_->ReportTitle.empty() ? report_->ReportTitle : report_->Name());
        if (loss->DatasetsLost()) {
          ShowRuntimeError(ReadLossPrintText(report, *loss));
          return false;
        }
        ShowDesignerMessage(ReadLossPrintText(report, *loss), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
      }
    }
    // Must follow the load, which brings the report's own settings, and precede AfterReportLoaded,
    // so that the handler can still adjust the result.
    if (UsePrinterSettings) CopyPrinterSettingsToReport(printerSettings_, *report_);
    if (AfterReportLoaded) AfterReportLoaded(reportForm_, engine_);
    // Puts the host's values over those the load brought. It also overrides what AfterReportLoaded
    // did to the settings copied unconditionally, such as ScriptsEnabled or the preview size.
    CopyEventsToReport();
    return true;
  } catch (const std::exception& e) {
    if (!shown) ShowRuntimeError(RuntimeFileMessageText(MessagesOf(engine_), "Error in reportfile", fileName, ExceptionTextCp1252(e)));
    return false;
  }
}

bool TReportPrinterDialog::LoadFromFile(const std::string& fileName) {
  // Only what is not there is "not found": a folder, a pipe or a device
  // under the name is refused by the reader, which says why.
  const bool exists = platform::PathExists(fileName);
  // An empty missingFile means that the file is there, so an empty file name is passed as a single
  // blank to count as missing.
  return LoadWith([&] { engine_->LoadReportFile(fileName); }, exists ? std::string() : fileName.empty() ? " " : fileName,
                  fileName);
}

bool TReportPrinterDialog::LoadFromStream(TStream& stream) {
  return LoadWith([&] { engine_->LoadReportStream(stream); }, {});
}

bool TReportPrinterDialog::LoadFromBlob(TField* blobField) {
  return LoadWith([&] { engine_->LoadReportBlob(blobField); }, {});
}

// A temporary report carries the settings into the setup dialog and back; the current report form
// is not touched.
bool TReportPrinterDialog::RunPrinterSetup() {
  return Operation([&] {
    auto report = component::MakeOwned<TEBandRep>();
    report->ShowProgressWindow = false;
    if (UsePrinterSettings) CopyPrinterSettingsToReport(printerSettings_, *report);
    const bool accepted = ::RunPrinterSetup(*report);
    // Set only after the test above, so that a first call starts from the temporary report's own
    // settings and not from PrinterSettings the host never switched on.
    UsePrinterSettings = true;
    CopyPrinterSettingsFromReport(*report, printerSettings_);
    return accepted;
  });
}

// After a failed load the form stays current, so the host can still ask the engine about it until
// the next load.
bool TReportPrinterDialog::PreviewReportFile(const std::string& fileName) {
  return Operation([&] {
    CreateReportForm();
    if (!LoadFromFile(fileName)) return false;
    TDesignBandReport* report = report_;
    if (BRPreview) {
      if (!report->Idle()) return true;
      // Pages go to the page store and the host's control shows them; the
      // form stays until the next load or the dialog's end.
      if (report->ApplyLabelLayout()) {
        // Takes the label layout off again even when preparing throws; it exists only if the
        // layout was really applied.
        struct Undo {
          TDesignBandReport* r;
          ~Undo() { r->RemoveLabelLayout(); }
        } undo{report};
        report->PrepareReport();
      }
      // Tested again because preparing runs host events, and one of them may have destroyed the
      // control; the QPointer is null then.
      if (BRPreview && report->PageSink()) BRPreview->AttachPrinter(report->PageSink());
      return true;
    }
    if (UseModalPreview)
      report->RunPreviewModal();
    else
      report->RunPreview(false);
    // The operation is still running here, so the form is only retired and is freed once the
    // outermost operation ends.
    FreeReportForm();
    return true;
  });
}

bool TReportPrinterDialog::PrintReportFile(const std::string& fileName) {
  return Operation([&] {
    CreateReportForm();
    if (!LoadFromFile(fileName)) return false;
    // Lets the form go even when printing throws. The guard ends before Operation's own, so the
    // form is already in the retired list when the counter drops.
    struct Free {
      TReportPrinterDialog* d;
      ~Free() { d->FreeReportForm(); }
    } free{this};
    report_->RunPrint(false);
    return true;
  });
}
