#pragma once
// The printers of the system, as the report engine sees them: an index list
// (index -1 = the default printer) of the system's printers (QPrinterInfo,
// read once and cached) followed by the virtual printer "PDF", which is
// always listed. A job on "PDF" writes a PDF file into $TELVANTO_PDF_DIR
// (else the user's documents folder) and a JSON sidecar next to it.
// TELVANTO_NO_SYSTEM_PRINTERS=1 hides the system printers, so that tests
// and headless runs see "PDF" alone.

#include <string>
#include <vector>

#include "platform/printing/dev_mode.h"

namespace printing {

inline constexpr const char* kVirtualPrinterName = "PDF";

struct PrinterInfo {
  std::string Name;    // cp1252
  std::string Driver;  // informational
  std::string Port;
  bool IsVirtual = false;
  bool IsDefault = false;
  int XResolution = 600;  // pixels per inch
  int YResolution = 600;
  // Unprintable margin at the left and top edge, in device pixels.
  int OffsetX = 0;
  int OffsetY = 0;
  // Paper codes the printer takes (DMPAPER_USER included when it takes any size).
  std::vector<int> PaperCodes;
  // The device mode a new job starts with.
  DevMode Default;
};

class PrinterList {
public:
  // Every listed printer; the system's first, "PDF" last.
  static const std::vector<PrinterInfo>& Printers();
  static int Count();
  static bool PrintersExist() { return Count() > 0; }
  // The default printer's index: the system's default, else "PDF".
  static int DefaultIndex();
  // Index -1 (and any index outside the list) gives the default printer.
  static const PrinterInfo& Printer(int index);
  // -1 when no printer of that name (case-insensitive) is listed.
  static int IndexOf(std::string_view name);
  // Reads the system's printers again (and the environment switch).
  static void Refresh();
  // Unprintable offsets of the virtual printer in device pixels (tests).
  static void SetVirtualOffsets(int x, int y);
  // The order a printer choice lists them in: the virtual printer first
  // (it is there on every machine), then the others as listed; indexes
  // into printers.
  static std::vector<int> ChoiceOrder(const std::vector<PrinterInfo>& printers);
  // The folder the virtual printer writes into (created when missing), a
  // path in UTF-8: $TELVANTO_PDF_DIR, else the user's documents folder,
  // else the home folder.
  static std::string PdfFolder();
};

}  // namespace printing
