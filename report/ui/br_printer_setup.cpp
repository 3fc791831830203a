#include "report/ui/br_printer_setup.h"

#include "report/br_printer.h"
#include "report/ui/br_print_dialog.h"

TBRBin BRBinOfDialogCode(int code) { return BinOfCode(code > 255 ? code - 256 : code); }

void PrepareSetupDialog(TBRPrintDialog& dialog, TBRPrinter& sink) {
  TBRPrinterObject& printer = dialog.PrinterObject();
  if (printer.PrinterIndex != sink.PrinterIndex()) printer.SelectPrinter(sink.PrinterIndex());
  printing::DevMode mode = printer.CurrentMode();
  mode.Orientation = sink.Orientation() == TBROrientation::poLandscape ? printing::DMORIENT_LANDSCAPE
                                                                        : printing::DMORIENT_PORTRAIT;
  mode.Fields |= printing::DM_ORIENTATION;
  printer.DevMode = mode;
  if (sink.State() == TBRPrinterState::PrinterFinished) {
    dialog.MinPage = 1;
    dialog.MaxPage = sink.PageCount();
    dialog.FromPage = 1;
    dialog.ToPage = sink.PageCount();
  } else {
    dialog.MinPage = 0;
    dialog.MaxPage = 9999;
  }
  dialog.Options = {TPrintDialogOption::poPageNums, TPrintDialogOption::poWarning};
  dialog.SetCopies(sink.Settings().Copies);
}

void TakeSetupChoices(const TBRPrintDialog& dialog, TBRPrinter& sink) {
  sink.SetPrinterIndex(dialog.PrinterObject().PrinterIndex);
  TPrinterSettings& s = sink.Settings();
  s.OutputBin = BRBinOfDialogCode(dialog.OutputBin);
  s.Collate = dialog.Collate;
  s.ColorOption = dialog.ColorOption;
  s.PrintQuality = dialog.PrintQuality;
  s.Copies = dialog.Copies();
  s.CustomBinCode = dialog.OutputBin;
  if (dialog.PrintRange == TPrintRange::prPageNums) {
    sink.FirstPage = dialog.FromPage;
    sink.LastPage = dialog.ToPage;
  } else {
    sink.FirstPage = 0;
    sink.LastPage = 0;
  }
  s.Duplex = dialog.Duplex;
  s.ExtendedDuplex = dialog.DuplexCode;
}

bool RunSinkPrinterSetup(TBRPrinter& sink, QWidget* parent) {
  TBRPrintDialog dialog;
  dialog.Parent = parent;
  PrepareSetupDialog(dialog, sink);
  if (!dialog.Execute()) return false;
  TakeSetupChoices(dialog, sink);
  return true;
}
