#pragma once
// The print dialog of a label report: printer, paper bin, duplex, copies,
// orientation and page range, taken back into the report's settings.

class QWidget;
class TBRPrintDialog;
class TEBandRep;

// Shows dialog for report; answers whether the user accepted. Cancelled:
// Tag 1, nothing else changes. Accepted: bin, duplex, copies, printer,
// orientation and range go into the report, Tag 0.
bool RunLabelPrinterSetup(TEBandRep& report, TBRPrintDialog& dialog, QWidget* parent);
