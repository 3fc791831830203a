/*
 * Builds the list of printers on first use and keeps it in one mutex-guarded state that the
 * lookups share. The system's printers are read through Qt and the virtual one is appended last;
 * an entry is then marked as default if the system named none. Refresh rebuilds the same vector,
 * so references handed out earlier end with it. The PDF folder is worked out afresh on each call
 * and is not part of that state.
 */
#include "platform/printing/printer_list.h"

#include <QDir>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/text.h"

namespace printing {
namespace {

struct ListState {
  std::mutex mutex;
  bool loaded = false;
  std::vector<PrinterInfo> printers;
  int virtualOffsetX = 0;
  int virtualOffsetY = 0;
};

ListState& State() {
  static ListState state;
  return state;
}

// Unset, empty and exactly "0" leave the system printers listed; other values hide them, even
// "no".
bool SystemPrintersHidden() {
  const char* v = std::getenv("TELVANTO_NO_SYSTEM_PRINTERS");
  return v && *v && std::string_view(v) != "0";
}

PrinterInfo VirtualPrinter(int offsetX, int offsetY) {
  PrinterInfo p;
  p.Name = kVirtualPrinterName;
  p.Driver = "PDF";
  p.Port = "FILE:";
  p.IsVirtual = true;
  p.XResolution = p.YResolution = 600;
  p.OffsetX = offsetX;
  p.OffsetY = offsetY;
  for (int code = 1; code <= 68; ++code) p.PaperCodes.push_back(code);
  p.PaperCodes.push_back(DMPAPER_USER);
  p.Default.DeviceName = p.Name;
  p.Default.Fields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
                     DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_DUPLEX | DM_YRESOLUTION |
                     DM_COLLATE;
  return p;
}

PrinterInfo SystemPrinter(const QPrinterInfo& info) {
  PrinterInfo p;
  p.Name = text::QStringToCp1252(info.printerName());
  p.Driver = text::QStringToCp1252(info.makeAndModel());
  p.Port = text::QStringToCp1252(info.location());
  p.IsDefault = info.isDefault();
  QPrinter printer(info, QPrinter::HighResolution);
  // A resolution of zero or less would break later conversions from pixels to lengths, so 300
  // stands in for it.
  p.XResolution = p.YResolution = printer.resolution() > 0 ? printer.resolution() : 300;
  const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
  const QRectF page = printer.pageRect(QPrinter::DevicePixel);
  // Both rectangles are in device pixels, so the difference is the unprintable margin: paper
  // starting at 0 and page at 100 gives 100.
  p.OffsetX = qRound(page.left() - paper.left());
  p.OffsetY = qRound(page.top() - paper.top());
  for (const QPageSize& size : info.supportedPageSizes()) {
    const int code = PaperCodeOf(size);
    // Two Qt page sizes can map to the same code; only the first is kept, so each code appears
    // once.
    if (std::find(p.PaperCodes.begin(), p.PaperCodes.end(), code) == p.PaperCodes.end())
      p.PaperCodes.push_back(code);
  }
  if (info.supportsCustomPageSizes() &&
      std::find(p.PaperCodes.begin(), p.PaperCodes.end(), DMPAPER_USER) == p.PaperCodes.end())
    p.PaperCodes.push_back(DMPAPER_USER);
  p.Default = DevModeOf(printer);
  // The device mode must carry the same cp1252 name as the entry.
  p.Default.DeviceName = p.Name;
  return p;
}

void LoadLocked(ListState& s) {
  s.printers.clear();
  if (!SystemPrintersHidden())
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) s.printers.push_back(SystemPrinter(info));
  // Must stay the last push: the default fallback below marks back(), and this entry also
  // guarantees that the list is not empty.
  s.printers.push_back(VirtualPrinter(s.virtualOffsetX, s.virtualOffsetY));
  bool anyDefault = false;
  for (const PrinterInfo& p : s.printers) anyDefault = anyDefault || p.IsDefault;
  if (!anyDefault) s.printers.back().IsDefault = true;
  s.loaded = true;
}

const std::vector<PrinterInfo>& Loaded() {
  ListState& s = State();
  std::lock_guard lock(s.mutex);
  // The caller holds the mutex through check and load, so two threads asking first cannot both
  // fill the list.
  if (!s.loaded) LoadLocked(s);
  return s.printers;
}

}  // namespace

const std::vector<PrinterInfo>& PrinterList::Printers() { return Loaded(); }

int PrinterList::Count() { return static_cast<int>(Loaded().size()); }

int PrinterList::DefaultIndex() {
  const auto& list = Loaded();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].IsDefault) return static_cast<int>(i);
  return static_cast<int>(list.size()) - 1;
}

const PrinterInfo& PrinterList::Printer(int index) {
  const auto& list = Loaded();
  // Loaded has released the mutex by now, so DefaultIndex can lock it again; a std::mutex must not
  // be locked twice by one thread.
  if (index < 0 || index >= static_cast<int>(list.size())) index = DefaultIndex();
  return list[static_cast<std::size_t>(index)];
}

int PrinterList::IndexOf(std::string_view name) {
  const auto& list = Loaded();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (text::AnsiSameText(list[i].Name, name)) return static_cast<int>(i);
  return -1;
}

void PrinterList::Refresh() {
  ListState& s = State();
  std::lock_guard lock(s.mutex);
  LoadLocked(s);
}

void PrinterList::SetVirtualOffsets(int x, int y) {
  ListState& s = State();
  std::lock_guard lock(s.mutex);
  s.virtualOffsetX = x;
  s.virtualOffsetY = y;
  // Before the first load the stored values are enough, as LoadLocked passes them to the virtual
  // printer; afterwards the cached entry has to be changed too.
  if (s.loaded)
    for (PrinterInfo& p : s.printers)
      if (p.IsVirtual) {
        p.OffsetX = x;
        p.OffsetY = y;
      }
}

std::vector<int> PrinterList::ChoiceOrder(const std::vector<PrinterInfo>& printers) {
  std::vector<int> order;
  // One pass for each kind keeps the listed order within it: two system printers followed by "PDF"
  // give 2, 0, 1.
  for (bool isVirtual : {true, false})
    for (std::size_t i = 0; i < printers.size(); ++i)
      if (printers[i].IsVirtual == isVirtual) order.push_back(static_cast<int>(i));
  return order;
}

std::string PrinterList::PdfFolder() {
  // The variable's bytes as the system holds them: a folder whose name is
  // not UTF-8 is still the folder meant.
  const char* env = std::getenv("TELVANTO_PDF_DIR");
  // A null pointer must not reach std::string, and an empty variable then falls through to the
  // next choice just as an unset one does.
  std::string folder = env ? env : "";
  if (folder.empty()) folder = text::QStringToUtf8(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  if (folder.empty()) folder = text::QStringToUtf8(QDir::homePath());
  std::error_code ignored;  // a folder that cannot be made: the print job into it fails to start
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

}  // namespace printing
