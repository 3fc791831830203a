/*
 * Carries print settings from the dialog component to a dialog and back. RunDialog packs its
 * properties and the printer object's mode into a request, RunPrintDialog hands that to the
 * installed runner or to the built-in window, and an accepted result is written back to both. The
 * installed runner is shared by the whole program and guarded by a mutex. SetUpPrinter and
 * ResultOfPrinter translate the same request and result to and from a QPrinter.
 */
#include "report/ui/br_print_dialog.h"

#include <QApplication>
#include <QPointer>
#include <QPrinter>
#include <QScreen>
#include <mutex>

#include "platform/printing/printer_list.h"
#include "platform/text.h"
#include "report/printer_settings.h"
#include "report/ui/br_print_dialog_window.h"

namespace {

std::mutex runnerMutex;
TBRPrintDialogRunner& Runner() {
  static TBRPrintDialogRunner runner;
  return runner;
}

TBRPrintDialogResult RunDialogWindow(const TBRPrintDialogRequest& rq) {
  TBRPrintDialogWindow dialog(rq, rq.parent);
  // Horizontally centred, one third of the free height above.
  dialog.adjustSize();
  // The size must be settled by now, since the position is computed from it. With 1000 pixels
  // available and a dialog 400 high, 200 stay free above and 400 below.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->availableGeometry();
    dialog.move(s.x() + (s.width() - dialog.width()) / 2, s.y() + (s.height() - dialog.height()) / 3);
  }
  if (dialog.exec() != QDialog::Accepted) return {};
  // Result leaves ok false, so acceptance is recorded here. A cancelled dialog returns a default
  // result instead.
  TBRPrintDialogResult r = dialog.Result();
  r.ok = true;
  return r;
}

}  // namespace

TBRPrintDialogRunner SetPrintDialogRunner(TBRPrintDialogRunner runner) {
  std::lock_guard lock(runnerMutex);
  // After the swap the parameter holds the previous runner, which the caller can keep and install
  // again later.
  std::swap(Runner(), runner);
  return runner;
}

TBRPrintDialogResult RunPrintDialog(const TBRPrintDialogRequest& request) {
  TBRPrintDialogRunner runner;
  {
    // The runner is copied under the lock and called outside it, so a long open dialog does not
    // block SetPrintDialogRunner, and a runner may call that itself.
    std::lock_guard lock(runnerMutex);
    runner = Runner();
  }
  return runner ? runner(request) : RunDialogWindow(request);
}

void SetUpPrinter(QPrinter& printer, const TBRPrintDialogRequest& rq) {
  const printing::PrinterInfo& info = printing::PrinterList::Printer(rq.printerIndex);
  if (info.IsVirtual) {
    // The virtual printer is the dialog's PDF output.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(text::Utf8ToQString(printing::PrinterList::PdfFolder()) + "/" +
                              text::Cp1252ToQString(info.Name) + ".pdf");
  } else {
    printer.setPrinterName(text::Cp1252ToQString(info.Name));
  }
  // A mode with no field flags counts as not given, and the printer's default takes its place.
  printing::ApplyDevMode(printer, rq.devMode.Fields ? rq.devMode : info.Default);
  const int maxPage = rq.maxPage > 0 ? rq.maxPage : 9999;
  // The range is taken whole or not at all: with a maximum of 10, pages 3 to 12 are not cut to 10
  // but left unset.
  if (rq.fromPage > 0 && rq.toPage >= rq.fromPage && rq.toPage <= maxPage) printer.setFromTo(rq.fromPage, rq.toPage);
  printer.setCopyCount(std::max(1, rq.copies));
  printer.setCollateCopies(rq.collate);
  switch (rq.printRange) {
    case TPrintRange::prAllPages: printer.setPrintRange(QPrinter::AllPages); break;
    case TPrintRange::prSelection: printer.setPrintRange(QPrinter::Selection); break;
    case TPrintRange::prPageNums: printer.setPrintRange(QPrinter::PageRange); break;
  }
  // The virtual printer already has its output file from above, so the request's flag matters only
  // for real printers.
  if (rq.printToFile && !info.IsVirtual) printer.setOutputFileName(QStringLiteral("print.pdf"));
}

TBRPrintDialogResult ResultOfPrinter(const QPrinter& printer) {
  TBRPrintDialogResult r;
  // PDF output is reported as the virtual printer, with printToFile left false. The ok flag is
  // left to the caller.
  if (printer.outputFormat() == QPrinter::PdfFormat) {
    r.printerIndex = printing::PrinterList::IndexOf(printing::kVirtualPrinterName);
  } else {
    r.printerIndex = printing::PrinterList::IndexOf(text::QStringToCp1252(printer.printerName()));
    r.printToFile = !printer.outputFileName().isEmpty();
  }
  r.devMode = printing::DevModeOf(printer);
  r.devMode.DeviceName = printing::PrinterList::Printer(r.printerIndex).Name;
  switch (printer.printRange()) {
    case QPrinter::Selection: r.printRange = TPrintRange::prSelection; break;
    case QPrinter::PageRange: r.printRange = TPrintRange::prPageNums; break;
    // Also covers QPrinter's current-page range, which has no counterpart in TPrintRange.
    default: r.printRange = TPrintRange::prAllPages; break;
  }
  r.fromPage = printer.fromPage();
  r.toPage = printer.toPage();
  r.copies = printer.copyCount();
  return r;
}

// --- the component ----------------------------------------------------------------

TBRCommonDialog::TBRCommonDialog(TComponent* owner) : TComponent(owner) {}

bool TBRCommonDialog::RunTaskModal(const std::function<bool()>& dialog) {
  QPointer<QWidget> active = QApplication::activeWindow();
  // The destructor gives the focus back on every way out, including an exception, in which case
  // OnClose is not called. The guarded pointer covers a window destroyed while the dialog was
  // open.
  struct Restore {
    QPointer<QWidget>& window;
    ~Restore() {
      if (window) window->activateWindow();
    }
  } restore{active};
  if (OnShow) OnShow(*this);
  const bool result = dialog();
  if (OnClose) OnClose(*this);
  return result;
}

TBRBasePrintDialog::TBRBasePrintDialog(TComponent* owner)
    : TBRCommonDialog(owner), printer_(&TBRPrinterObject::Global()) {}

void TBRPrintDialog::SetCopies(int copies) {
  copies_ = copies;
  // Changes a copy of the current mode and stores it whole, so the other settings survive. The
  // flag marks the copy count as set.
  printing::DevMode mode = PrinterObject().CurrentMode();
  mode.Copies = static_cast<std::int16_t>(copies);
  mode.Fields |= printing::DM_COPIES;
  PrinterObject().DevMode = mode;
}

bool TBRPrintDialog::RunDialog() {
  TBRPrinterObject& printer = PrinterObject();
  TBRPrintDialogRequest rq;
  rq.printerIndex = printer.PrinterIndex;
  rq.devMode = printer.CurrentMode();
  rq.minPage = MinPage;
  rq.maxPage = MaxPage;
  rq.fromPage = FromPage;
  rq.toPage = ToPage;
  rq.options = Options;
  rq.printRange = PrintRange;
  rq.printToFile = PrintToFile;
  rq.collate = Collate != 0;
  // The component's own count comes first, then the mode's, then 1: with no count set and 3 in the
  // mode, the dialog starts at 3.
  rq.copies = copies_ > 0 ? copies_ : (rq.devMode.Copies > 0 ? rq.devMode.Copies : 1);
  rq.parent = Parent;
  TBRPrintDialogResult r;
  const bool ok = RunTaskModal([&] {
    r = RunPrintDialog(rq);
    return r.ok;
  });
  // Up to here neither the properties nor the printer object have been written, so cancelling
  // keeps the old settings.
  if (!ok) return false;
  // Selected first, so that the fallback two lines down takes the default mode of the newly chosen
  // printer.
  printer.SelectPrinter(r.printerIndex);
  printer.DevMode = r.devMode;
  if (!printer.DevMode.Fields) printer.DevMode = printer.Printer().Default;
  PrintToFile = r.printToFile;
  PrintRange = r.printRange;
  FromPage = r.fromPage;
  ToPage = r.toPage;
  // Read after the fallback, so the values below match what the printer object now holds. A result
  // of 1 with 3 in the mode gives 3 copies; a result of 4 gives 4 whatever the mode says.
  const printing::DevMode& mode = printer.DevMode;
  // A driver that makes the copies itself reports 1; the device mode has the count.
  copies_ = r.copies != 1 ? r.copies : (mode.Copies > 0 ? mode.Copies : 1);
  // The values that follow are copied whether or not their flag is set; the mask tells which of
  // them the mode really carries.
  FieldMask = mode.Fields;
  OutputBin = mode.DefaultSource;
  PaperSize = mode.PaperSize;
  Paperwidth = mode.PaperWidth;
  Paperlength = mode.PaperLength;
  Orientation = mode.Orientation;
  PrintQuality = mode.PrintQuality;
  ColorOption = mode.Color;
  DuplexCode = mode.Duplex;
  Duplex = mode.Duplex != printing::DMDUP_SIMPLEX;
  Collate = mode.Collate;
  return true;
}
