#pragma once
// The printer setup of a page sink: the print dialog with the sink's page
// range, and the choices handed to the sink.

#include "report/printer_settings.h"

class QWidget;
class TBRPrinter;
class TBRPrintDialog;

// The bin of a device bin code: codes above 255 are the printer's own codes
// offset by 256; the first matching entry of the standard list wins (First
// when none matches).
TBRBin BRBinOfDialogCode(int code);

// Sets the dialog up for a sink: printer, copies, orientation, the page
// range 0..9999 before a run, 1..PageCount (From 1, To PageCount) once it
// has finished, options [poPageNums, poWarning].
void PrepareSetupDialog(TBRPrintDialog& dialog, TBRPrinter& sink);
// Hands the accepted dialog's choices to the sink: printer, bin, collate,
// colour, quality, copies, raw bin code, page range, duplex.
void TakeSetupChoices(const TBRPrintDialog& dialog, TBRPrinter& sink);

// The whole setup for a sink; false when cancelled.
bool RunSinkPrinterSetup(TBRPrinter& sink, QWidget* parent = nullptr);
