/*
 * Sets up a form that is never shown but holds a design report and the loader that fills it, so
 * that report files can be printed and previewed without a designer window. The constructor gives
 * the report the stored defaults, then the values this form needs, and reads the settings file
 * last, so that what the file holds has the final word.
 */
#include "designer/engine/report_print_form.h"

#include "designer/elements/design_report.h"
#include "designer/stream/designer_routines.h"
#include "designer/stream/designer_texts.h"
#include "designer/stream/language_ini_file.h"
#include "designer/engine/rep_designer.h"
#include "designer/elements/shared_routines.h"
#include "designer/stream/runtime_loader.h"
#include "platform/component/class_builder.h"
#include "platform/component/filer.h"

const TClassInfo& TReportPrintForm::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TReportPrintForm>("TReportPrintForm", &TForm::StaticClass()).Build();
  return info;
}

void SetStoredReportSettings(TDesignBandReport& report) {
  report.Font()->SetName("Arial");
  report.Font()->SetSize(10);
  report.Options = TBRReportOptions{TBRReportOption::FirstPageHeader, TBRReportOption::LastPageFooter};
  report.Page.SetColumns(1);
  report.Page.SetOrientation(TBROrientation::poPortrait);
  report.Page.Ruler = false;
  report.PrinterSettings.Copies = 1;
  report.SnapToGrid = true;
  report.WriteUnits(TBRUnit::MM);
  report.WriteZoom(100);
  report.Frame()->SetDrawTop(false);
  report.Frame()->SetDrawBottom(false);
  report.Frame()->SetDrawLeft(false);
  report.Frame()->SetDrawRight(false);
  report.LabelSettings().FirstLabel = 0;
  report.LabelSettings().LabelCount = 0;
  report.PrepareAutomatically = false;
}

TReportPrintForm::TReportPrintForm(TComponent* owner) : TForm(owner) {
  RegisterDesignClasses();
  // Global roots are found by name: a second print form of the same owner
  // (one still finishing its preview) takes the next free name.
  SetName(UniqueComponentName(owner, "ReportPrintForm", true));
  SetCaption("Report");

  bandReport_ = component::Create<TDesignBandReport>(this);
  bandReport_->SetName("BandReport");
  bandReport_->SetParent(this);
  SetStoredReportSettings(*bandReport_);
  // These values must follow SetStoredReportSettings, which is shared with the designer's other
  // forms and knows nothing of this form's needs.
  bandReport_->WritePrintIfEmpty(true);
  bandReport_->ShowProgressWindow = false;
  bandReport_->Frame()->SetWidth(0);

  loader_ = component::Create<TBRDLoader>(this);
  loader_->SetName("BRDLoader1");
  loader_->SetParentControl(bandReport_);
  loader_->ScriptsEnabled = true;
  loader_->UseDatamodules = false;
  AssignDesignerRuntimeTexts(*loader_->RuntimeMessages(), kPrintFormTextCount);

  TranslateForm(this, "RepFormDB");
  // The settings start with the loader's own value, false from above, so without a settings file
  // the same value simply comes back two lines below.
  settings_.UseDatamodules = loader_->UseDatamodules;
  ReadLoaderSettingsFile(DesignerSettingsFileName(), settings_, bandReport_);
  loader_->UseDatamodules = settings_.UseDatamodules;
}

// Nothing is deleted here: the report and the loader are components owned by this form and go with
// it, so freeing them by hand would free them twice.
TReportPrintForm::~TReportPrintForm() = default;
