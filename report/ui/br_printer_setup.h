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

// Sets the dialog up: printer, orientation, copies, the page range
// 1..PageCount (From 1, To PageCount) once the sink has finished and
// 0..9999 otherwise (also without a sink), options [poPageNums, poWarning].
void PrepareSetupDialog(TBRPrintDialog& dialog, int printerIndex, TBROrientation orientation, int copies,
                        const TBRPrinter* sink);
// The same with the sink's own printer, orientation and copies.
void PrepareSetupDialog(TBRPrintDialog& dialog, TBRPrinter& sink);
// The accepted dialog's choices into printer settings: bin, copies, duplex,
// page range (0/0 unless page numbers were chosen), raw bin code, extended
// duplex, quality, collate, colour. Made for TPrinterSettings and
// TBandRepPrinterSettings, which store these under the same names.
template <class S>
void TakeDialogChoices(const TBRPrintDialog& dialog, S& settings, std::int32_t& first, std::int32_t& last);
// Hands the accepted dialog's choices to the sink: printer, and the above.
void TakeSetupChoices(const TBRPrintDialog& dialog, TBRPrinter& sink);

// The whole setup for a sink; false when cancelled.
bool RunSinkPrinterSetup(TBRPrinter& sink, QWidget* parent = nullptr);
