/*
 * Connects a banded report with the print dialog and with the standard preview. RunPrinterSetup
 * fills the dialog from the report and, once accepted, writes copies, printer and orientation
 * back. LinkReportPreview installs two hooks: one reads the report's preview settings, the other
 * runs its printer setup and then hands the choices to the sink. Both find the report through the
 * sink and return nullopt when there is none.
 */
#include "report/ui/br_report_preview_link.h"

#include "report/band_rep.h"
#include "report/ui/br_print_dialog.h"
#include "report/ui/br_printer_setup.h"
#include "report/ui/br_standard_preview.h"

namespace {

// Null when the sink's report is not a banded one, which the hooks treat like no report.
TCustomBandRep* ReportOf(TBRPrinter& sink) { return dynamic_cast<TCustomBandRep*>(sink.NotifyReport()); }

// What a stored-file-free preview hands back to the report: the dialog's
// choices become the report's printer settings.
void TakeIntoReport(const TBRPrintDialog& dialog, TCustomBandRep& report) {
  TBandRepPrinterSettings& s = report.PrinterSettings;
  s.PrinterIndex = dialog.PrinterObject().PrinterIndex;
  TakeDialogChoices(dialog, s, s.FirstPage, s.LastPage);
}

}  // namespace

bool RunPrinterSetup(TCustomBandRep& report, TBRPrintDialog& dialog, QWidget* parent) {
  dialog.Parent = parent;
  PrepareSetupDialog(dialog, report.PrinterSettings.PrinterIndex, report.Page.Orientation(),
                     report.PrinterSettings.Copies, report.PageSink());
  if (!dialog.Execute()) {
    report.SetTag(1);
    return false;
  }
  report.PrinterSettings.Copies = dialog.Copies();
  report.PrinterSettings.PrinterIndex = dialog.PrinterObject().PrinterIndex;
  // Any other value in the dialog leaves the page's orientation unchanged.
  if (dialog.Orientation == printing::DMORIENT_LANDSCAPE)
    report.Page.SetOrientation(TBROrientation::poLandscape);
  else if (dialog.Orientation == printing::DMORIENT_PORTRAIT)
    report.Page.SetOrientation(TBROrientation::poPortrait);
  report.SetTag(0);
  return true;
}

bool RunPrinterSetup(TCustomBandRep& report, QWidget* parent) {
  TBRPrintDialog dialog;
  return RunPrinterSetup(report, dialog, parent);
}

void LinkReportPreview() {
  TBRReportPreviewHooks hooks;
  hooks.Settings = [](TBRPrinter& sink) -> std::optional<TBRReportPreviewSettings> {
    TCustomBandRep* report = ReportOf(sink);
    if (!report) return std::nullopt;
    TBRReportPreviewSettings s;
    s.ReportTitle = report->ReportTitle;
    s.Orientation = report->Page.Orientation();
    s.FormStyle = report->PrevFormStyle;
    s.InitialState = report->PreviewInitialState;
    s.PreviewWidth = report->PreviewWidth();
    s.PreviewHeight = report->PreviewHeight();
    s.ShowThumbs = report->PrevShowThumbs;
    s.ShowSearch = report->PrevShowSearch;
    s.InitialZoom = report->PrevInitialZoom;
    s.Zoom = report->Zoom();
    return s;
  };
  // Three answers: nullopt for no banded report, false for a cancelled dialog, true once the sink
  // has the choices.
  hooks.PrinterSetup = [](TBRPrinter& sink, QWidget* parent) -> std::optional<bool> {
    TCustomBandRep* report = ReportOf(sink);
    if (!report) return std::nullopt;
    TBRPrintDialog dialog;
    if (report->PrinterSetupOverride) {
      // The report's own dialog has put the choices into the report already.
      if (!report->PrinterSetupOverride(dialog, parent)) return false;
      TakeSetupChoices(dialog, sink);
      return true;
    }
    if (!RunPrinterSetup(*report, dialog, parent)) return false;
    // The sink prints with the report's printer and the dialog's choices;
    // the report keeps them unless the pages come from a stored file.
    TakeSetupChoices(dialog, sink);
    // This adds what RunPrinterSetup did not write back, such as bin, duplex and page range.
    if (!BRFileLoadedFlag()) TakeIntoReport(dialog, *report);
    return true;
  };
  SetReportPreviewHooks(std::move(hooks));
}
