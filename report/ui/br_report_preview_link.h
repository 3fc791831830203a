#pragma once
// Joins the banded report to the standard preview: a sink that belongs to a
// report shows the report's title and orientation, and its printer setup is
// the report's own print dialog.

class QWidget;
class TCustomBandRep;
class TBRPrintDialog;

// The report's print dialog: printer and copies from the report's settings,
// orientation from its page, the page range 0..9999, or 1..PageCount (From
// 1, To PageCount) once its sink holds a finished page set; options
// [poPageNums, poWarning]. Accepted: copies, printer index and orientation
// go back to the report and Tag becomes 0; cancelled: Tag 1, false.
bool RunPrinterSetup(TCustomBandRep& report, QWidget* parent = nullptr);
// The same, leaving the dialog's choices in the given dialog.
bool RunPrinterSetup(TCustomBandRep& report, TBRPrintDialog& dialog, QWidget* parent = nullptr);

// Installs the report hooks of the standard preview (done by
// RegisterReportWindows).
void LinkReportPreview();
