#pragma once
// One print job on a listed printer: Begin, NewPage between pages, End (or
// Abort), drawing through Painter()/Canvas() in device pixels whose origin is
// the corner of the printable area (the printer's offsets lie outside it).
// On the virtual printer "PDF" the job writes "<title>.pdf" (an untitled job
// takes the document name of the TPrintOutput in force, else "Document")
// into PrinterList::PdfFolder(); the file gets that name, or the first free
// "<title> (2).pdf", ..., only once it is whole (never an earlier job's or
// another program's), then "<same name>.json" is written beside it and the
// PDF is noted in that scope:
//   {"printer", "title", "pages", "file", "devMode": {...}}
// An aborted job, or one whose file cannot be written whole, leaves neither
// file behind.

#include <QPrinter>
#include <memory>
#include <string>

#include "platform/exception.h"
#include "platform/printing/canvas.h"
#include "platform/printing/dev_mode.h"
#include "platform/printing/printer_error.h"
#include "platform/printing/printer_list.h"

class QPainter;

namespace printing {

class TPdfFile;

class TPrintJob {
public:
  // index -1: the default printer.
  explicit TPrintJob(int printerIndex = -1);
  ~TPrintJob();  // a running job is aborted
  TPrintJob(const TPrintJob&) = delete;
  TPrintJob& operator=(const TPrintJob&) = delete;

  const PrinterInfo& Printer() const { return printer_; }
  // The device mode the next Begin applies (starts as the printer's default).
  DevMode& DeviceMode() { return mode_; }
  const DevMode& DeviceMode() const { return mode_; }
  void SetDeviceMode(const DevMode& mode) { mode_ = mode; }
  const std::string& Title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }

  // Starts the job with the first page open; EPrinterError when the job
  // cannot start (or already runs), with a German message that says why.
  void Begin();
  void NewPage();
  // Finishes the job. EPrinterError, with a German message naming the PDF
  // and the system's reason, when the virtual printer's file or note cannot
  // be written whole; the job has ended all the same.
  void End();
  void Abort();
  bool Running() const { return running_; }
  int PageCount() const { return pages_; }

  QPainter& Painter();
  TCanvas& Canvas();

  int XResolution() const { return printer_.XResolution; }
  int YResolution() const { return printer_.YResolution; }
  // Whole paper and printable area of the current page, device pixels.
  int PhysicalWidth() const;
  int PhysicalHeight() const;
  int PageWidth() const { return PhysicalWidth() - 2 * printer_.OffsetX; }
  int PageHeight() const { return PhysicalHeight() - 2 * printer_.OffsetY; }

  // The PDF (virtual printer) of the last job once it ended well (else
  // empty), and its sidecar.
  const std::string& OutputFile() const { return outputFile_; }
  std::string SidecarFile() const;

private:
  QSize PhysicalSize() const;
  void Cleanup();
  void FixPdfPageBoxes(TPdfFile& file) const;
  void WriteSidecar(const std::string& file) const;

  class AllocatorScope;
  PrinterInfo printer_;
  DevMode mode_;
  std::string title_;
  // Before the printer: the writer's end of the file is closed first.
  std::unique_ptr<TPdfFile> pdf_;
  std::unique_ptr<QPrinter> qprinter_;
  std::unique_ptr<QPainter> painter_;
  std::unique_ptr<TCanvas> canvas_;
  std::unique_ptr<AllocatorScope> allocator_;
  bool running_ = false;
  int pages_ = 0;
  std::string outputFile_;
};

}  // namespace printing
