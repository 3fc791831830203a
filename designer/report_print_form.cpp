/*
 * Sets up in code a form that carries a band report and the loader attached to it. The constructor
 * does the work: it registers the design classes, takes a free name, gives the report its
 * defaults, points the loader at the report and lastly reads the settings file. The order matters,
 * because the loader takes the report as its parent control, and the settings are read with both
 * already in place.
 */
#include "designer/report_print_form.h"

#include "designer/design_report.h"
#include "designer/designer_routines.h"
#include "designer/designer_texts.h"
#include "designer/language_ini_file.h"
#include "designer/rep_designer.h"
#include "designer/shared_routines.h"
#include "designer/runtime_loader.h"
#include "platform/component/class_builder.h"
#include "platform/component/filer.h"

const TClassInfo& TReportPrintForm::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TReportPrintForm>("TReportPrintForm", &TForm::StaticClass()).Build();
  return info;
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
  bandReport_->Font()->SetName("Arial");
  bandReport_->Font()->SetSize(10);
  bandReport_->Options = TBRReportOptions{TBRReportOption::FirstPageHeader, TBRReportOption::LastPageFooter};
  bandReport_->Page.SetColumns(1);
  bandReport_->Page.SetOrientation(TBROrientation::poPortrait);
  bandReport_->Page.Ruler = false;
  bandReport_->WritePrintIfEmpty(true);
  bandReport_->ShowProgressWindow = false;
  bandReport_->PrinterSettings.Copies = 1;
  bandReport_->SnapToGrid = true;
  bandReport_->WriteUnits(TBRUnit::MM);
  bandReport_->WriteZoom(100);
  // All four sides are off and the width is zero, so the report starts without a border.
  bandReport_->Frame()->SetDrawTop(false);
  bandReport_->Frame()->SetDrawBottom(false);
  bandReport_->Frame()->SetDrawLeft(false);
  bandReport_->Frame()->SetDrawRight(false);
  bandReport_->Frame()->SetWidth(0);
  bandReport_->LabelSettings().FirstLabel = 0;
  bandReport_->LabelSettings().LabelCount = 0;
  bandReport_->PrepareAutomatically = false;

  loader_ = component::Create<TBRDLoader>(this);
  loader_->SetName("BRDLoader1");
  loader_->SetParentControl(bandReport_);
  loader_->ScriptsEnabled = true;
  loader_->UseDatamodules = false;
  AssignDesignerRuntimeTexts(*loader_->RuntimeMessages(), kPrintFormTextCount);

  TranslateForm(this, "RepFormDB");
  // The flag makes a round trip: the loader's value is the starting value in settings_, the file
  // is read over it, and the outcome goes back to the loader.
  settings_.UseDatamodules = loader_->UseDatamodules;
  ReadLoaderSettingsFile(DesignerSettingsFileName(), settings_, bandReport_);
  loader_->UseDatamodules = settings_.UseDatamodules;
}

// The report and the loader were created with this form as owner, so they need no explicit release
// here.
TReportPrintForm::~TReportPrintForm() = default;
