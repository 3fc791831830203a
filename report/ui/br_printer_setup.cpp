/*
 * Loads a print dialog from a page sink or from separate values, and copies the accepted choices
 * back into printer settings. RunSinkPrinterSetup shows the whole path: prepare, Execute, then
 * TakeSetupChoices, which is reached on acceptance alone, so a cancel writes nothing to the sink.
 * TakeDialogChoices is the shared part that works for two settings types.
 */
#include "report/ui/br_printer_setup.h"

#include "report/br_page.h"
#include "report/br_printer.h"
#include "report/ui/br_print_dialog.h"

// Code 258 is looked up as 2, while 255 itself is looked up unchanged.
TBRBin BRBinOfDialogCode(int code) { return BinOfCode(code > 255 ? code - 256 : code); }

void PrepareSetupDialog(TBRPrintDialog& dialog, int printerIndex, TBROrientation orientation, int copies,
                        const TBRPrinter* sink) {
  TBRPrinterObject& printer = dialog.PrinterObject();
  if (printer.PrinterIndex != printerIndex) printer.SelectPrinter(printerIndex);
  // The orientation goes into the device mode before SetCopies, which reads it.
  printing::DevMode mode = printer.CurrentMode();
  mode.Orientation =
      orientation == TBROrientation::poLandscape ? printing::DMORIENT_LANDSCAPE : printing::DMORIENT_PORTRAIT;
  // The Fields bit marks Orientation as a value that is set; the member alone would not say so.
  mode.Fields |= printing::DM_ORIENTATION;
  printer.DevMode = mode;
  if (sink && sink->State() == TBRPrinterState::PrinterFinished) {
    dialog.MinPage = 1;
    dialog.MaxPage = sink->PageCount();
    dialog.FromPage = 1;
    dialog.ToPage = sink->PageCount();
  } else {
    // FromPage and ToPage keep the dialog's own values in this branch.
    dialog.MinPage = 0;
    dialog.MaxPage = 9999;
  }
  dialog.Options = {TPrintDialogOption::poPageNums, TPrintDialogOption::poWarning};
  dialog.SetCopies(copies);
}

void PrepareSetupDialog(TBRPrintDialog& dialog, TBRPrinter& sink) {
  PrepareSetupDialog(dialog, sink.PrinterIndex(), sink.Orientation(), sink.Settings().Copies, &sink);
}

template <class S>
void TakeDialogChoices(const TBRPrintDialog& dialog, S& settings, std::int32_t& first, std::int32_t& last) {
  settings.OutputBin = BRBinOfDialogCode(dialog.OutputBin);
  settings.Copies = dialog.Copies();
  settings.Duplex = dialog.Duplex;
  if (dialog.PrintRange == TPrintRange::prPageNums) {
    first = dialog.FromPage;
    last = dialog.ToPage;
  } else {
    first = 0;
    last = 0;
  }
  settings.CustomBinCode = dialog.OutputBin;
  settings.ExtendedDuplex = dialog.DuplexCode;
  settings.PrintQuality = dialog.PrintQuality;
  settings.Collate = dialog.Collate;
  settings.ColorOption = dialog.ColorOption;
}

// The template's body is here, so a further settings type needs its own line or fails to link.
template void TakeDialogChoices(const TBRPrintDialog&, TPrinterSettings&, std::int32_t&, std::int32_t&);
template void TakeDialogChoices(const TBRPrintDialog&, TBandRepPrinterSettings&, std::int32_t&, std::int32_t&);

void TakeSetupChoices(const TBRPrintDialog& dialog, TBRPrinter& sink) {
  sink.SetPrinterIndex(dialog.PrinterObject().PrinterIndex);
  TakeDialogChoices(dialog, sink.Settings(), sink.FirstPage, sink.LastPage);
}

bool RunSinkPrinterSetup(TBRPrinter& sink, QWidget* parent) {
  TBRPrintDialog dialog;
  dialog.Parent = parent;
  PrepareSetupDialog(dialog, sink);
  if (!dialog.Execute()) return false;
  TakeSetupChoices(dialog, sink);
  return true;
}
