#pragma once
// Stored pages for the window tests: a sink filled with numbered pages, and
// the event pumps and print-dialog stand-in the window tests share.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "report/br_printer.h"
#include "report/ui/br_print_dialog.h"

namespace reportuitest {
const std::string& PdfDir();
const std::string& TempDir();

// Draws the page text lines (one TextOut each) and a frame on the page.
void DrawPage(TBRPrinter& sink, const std::vector<std::string>& lines);
// A finished A4 sink with pages "Page text n" plus extra lines per page.
std::unique_ptr<TBRPrinter> MakeSink(int pages, bool compressed = false,
                                     const std::vector<std::vector<std::string>>& extra = {});
// Each stored page rendered at 96 dpi.
std::vector<QImage> RenderPages(TBRPrinter& sink);
// Pumps events for a while.
void Pump(int ms = 20);

// Pumps events until pred holds or ms pass; whether it held.
template <class Pred>
bool PumpUntil(Pred pred, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The print dialog answered by r while it lives; the previous runner after.
class ScopedRunner {
public:
  explicit ScopedRunner(TBRPrintDialogRunner r) : old_(SetPrintDialogRunner(std::move(r))) {}
  ~ScopedRunner() { SetPrintDialogRunner(std::move(old_)); }

private:
  TBRPrintDialogRunner old_;
};

// A file's text (pdftotext / pdfinfo output).
std::string RunCommand(const std::string& command);
std::string ReadFile(const std::string& path);
}  // namespace reportuitest
