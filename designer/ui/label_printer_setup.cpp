/*
 * Carries a label report's print settings into the print dialog and, once accepted, back into the
 * report. The order of the device mode steps matters: the printer is selected, its defaults are
 * loaded, the dialog is prepared, and only then are bin and duplex laid over the current mode. The
 * report's Tag records the outcome.
 */
#include "designer/ui/label_printer_setup.h"

#include "designer/elements/label_report.h"
#include "report/ui/br_print_dialog.h"
#include "report/ui/br_printer_setup.h"

namespace {

// The bin whose standard code the device chose; Auto for a code of the
// printer's own.
TBRBin BinOfChosenSource(int code) {
  // Last is itself a bin, hence the inclusive end. If two bins share a code, the first in enum
  // order is taken.
  for (int i = 0; i <= static_cast<int>(TBRBin::Last); ++i)
    if (BinCode(static_cast<TBRBin>(i)) == code) return static_cast<TBRBin>(i);
  return TBRBin::Auto;
}

}  // namespace

bool RunLabelPrinterSetup(TEBandRep& report, TBRPrintDialog& dialog, QWidget* parent) {
  TBandRepPrinterSettings& settings = report.PrinterSettings;
  dialog.Parent = parent;
  TBRPrinterObject& printer = dialog.PrinterObject();
  // The printer's own defaults, then this report's bin and duplex.
  if (printer.PrinterIndex != settings.PrinterIndex) printer.SelectPrinter(settings.PrinterIndex);
  // Must follow the selection, because the defaults are those of the printer now chosen. It also
  // drops a mode left by an earlier run.
  printer.DevMode = printer.Printer().Default;
  PrepareSetupDialog(dialog, settings.PrinterIndex, report.Page.Orientation(), settings.Copies, report.PageSink());
  printing::DevMode mode = printer.CurrentMode();
  mode.DefaultSource = static_cast<std::int16_t>(BinCode(settings.OutputBin));
  mode.Duplex = settings.Duplex ? printing::DMDUP_HORIZONTAL : printing::DMDUP_SIMPLEX;
  // A device mode member counts only when its bit is set in Fields; the bits already there are
  // kept.
  mode.Fields |= printing::DM_DEFAULTSOURCE | printing::DM_DUPLEX;
  printer.DevMode = mode;
  if (!dialog.Execute()) {
    report.SetTag(1);
    return false;
  }
  settings.OutputBin = BinOfChosenSource(dialog.OutputBin);
  // Any code but the horizontal one is stored as no duplex.
  settings.Duplex = dialog.DuplexCode == printing::DMDUP_HORIZONTAL;
  settings.Copies = dialog.Copies();
  settings.PrinterIndex = printer.PrinterIndex;
  // An orientation code other than these two leaves the page as it is.
  if (dialog.Orientation == printing::DMORIENT_LANDSCAPE)
    report.Page.SetOrientation(TBROrientation::poLandscape);
  else if (dialog.Orientation == printing::DMORIENT_PORTRAIT)
    report.Page.SetOrientation(TBROrientation::poPortrait);
  if (dialog.PrintRange == TPrintRange::prPageNums) {
    settings.FirstPage = dialog.FromPage;
    settings.LastPage = dialog.ToPage;
  } else {
    settings.FirstPage = 0;
    settings.LastPage = 0;
  }
  report.SetTag(0);
  return true;
}
