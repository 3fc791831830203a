#include "platform/printing/print_job.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPrinterInfo>
#include <QPainter>
#include <malloc.h>

#include <cmath>
#include <mutex>

#include "platform/files.h"
#include "platform/printing/pdf_file.h"
#include "platform/printing/print_output.h"
#include "platform/text.h"

namespace printing {
using namespace platform;
namespace {

// A file name (UTF-8) from a name: path separators and control characters become "_".
std::string FileStem(std::string stem) {
  for (char& c : stem)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  while (!stem.empty() && (stem.front() == '.' || stem.front() == ' ')) stem.erase(stem.begin());
  if (stem.size() > 150) {
    std::size_t cut = 150;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    stem.resize(cut);
  }
  return stem;
}

// The job's title (engine text), else the name of the document its caller
// prints (a file's name as the system gave it; one that is not UTF-8 came
// from the stored code page).
std::string JobFileStem(const std::string& title) {
  std::string stem = FileStem(text::Cp1252ToUtf8(title));
  if (stem.empty()) {
    const std::string document = TPrintOutput::CurrentDocumentName();
    stem = FileStem(text::IsValidUtf8(document) ? document : text::Cp1252ToUtf8(document));
  }
  return stem.empty() ? "Document" : stem;
}

// The German message of a job that does not start; Qt gives no reason of its own.
std::string NotStartedText(const PrinterInfo& printer) {
  const bool gone =
      !printer.IsVirtual && QPrinterInfo::printerInfo(text::Cp1252ToQString(printer.Name)).isNull();
  return "Der Druckauftrag auf dem Drucker " + printer.Name + " kann nicht gestartet werden. " +
         (gone ? "Der Drucker ist nicht mehr eingerichtet." : "Das Drucksystem hat den Auftrag abgelehnt.") +
         " Pr\xFC" "fen Sie den Drucker oder w\xE4hlen Sie einen anderen, und drucken Sie erneut.";
}

}  // namespace

// Qt's PDF output takes and gives back buffers of several megabytes for
// every page it writes (content stream, compression buffers). With the
// allocator's defaults each of them is mapped fresh, or trimmed off the heap,
// and faulted in again page after page, which costs more than drawing the
// page. From the first job on, such blocks stay on the heap and up to 64 MB
// of freed memory is kept for reuse; each job's end returns what is free.
// (The allocator's own adaptive thresholds are off once set; going back to
// the fixed defaults afterwards would make every large block a fresh mapping
// again, so the settings stay.)
class TPrintJob::AllocatorScope {
public:
  AllocatorScope() {
    static std::once_flag once;
    std::call_once(once, [] {
      mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
      mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    });
  }
  ~AllocatorScope() { malloc_trim(0); }
  AllocatorScope(const AllocatorScope&) = delete;
  AllocatorScope& operator=(const AllocatorScope&) = delete;
};

TPrintJob::TPrintJob(int printerIndex) : printer_(PrinterList::Printer(printerIndex)), mode_(printer_.Default) {}

TPrintJob::~TPrintJob() {
  if (running_) Abort();
}

void TPrintJob::Begin() {
  if (running_) throw EPrinterError("The print job is already running");
  pages_ = 0;
  outputFile_.clear();
  allocator_ = std::make_unique<AllocatorScope>();
  if (printer_.IsVirtual) {
    try {
      pdf_ = std::make_unique<TPdfFile>(PrinterList::PdfFolder(), JobFileStem(title_));
    } catch (...) {
      allocator_.reset();
      throw;
    }
    qprinter_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    qprinter_->setOutputFormat(QPrinter::PdfFormat);
    qprinter_->setResolution(printer_.XResolution);
    qprinter_->setOutputFileName(text::Utf8ToQString(pdf_->WriterPath()));
    qprinter_->setCreator("Telvanto");
  } else {
    QPrinterInfo info = QPrinterInfo::printerInfo(text::Cp1252ToQString(printer_.Name));
    qprinter_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  }
  qprinter_->setFullPage(true);
  qprinter_->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  qprinter_->setDocName(text::Cp1252ToQString(title_));
  ApplyDevMode(*qprinter_, mode_);
  painter_ = std::make_unique<QPainter>();
  const bool started = painter_->begin(qprinter_.get());
  if (pdf_) pdf_->WriterOpened();
  if (!started) {
    Cleanup();
    pdf_.reset();
    throw EPrinterError(NotStartedText(printer_));
  }
  painter_->translate(printer_.OffsetX, printer_.OffsetY);
  canvas_ = std::make_unique<TCanvas>(*painter_, printer_.XResolution, printer_.YResolution);
  running_ = true;
  pages_ = 1;
}

void TPrintJob::NewPage() {
  if (!running_) throw EPrinterError("No print job is running");
  canvas_->PageFinished();
  qprinter_->newPage();
  // A new page starts with a fresh painter state.
  painter_->resetTransform();
  painter_->translate(printer_.OffsetX, printer_.OffsetY);
  canvas_->PageStarted();
  ++pages_;
}

// The PDF gets its name only when it is whole and on the disk, its note
// after it; a failure on the way leaves neither, and the caller hears why.
void TPrintJob::End() {
  if (!running_) return;
  canvas_->PageFinished();
  painter_->end();
  running_ = false;
  // Qt's writer closes its end of the file here.
  Cleanup();
  if (!pdf_) return;
  const std::unique_ptr<TPdfFile> pdf = std::move(pdf_);
  pdf->Finish();
  FixPdfPageBoxes(*pdf);
  const std::string file = pdf->Publish();
  try {
    WriteSidecar(file);
  } catch (const std::exception& e) {
    // The cause the note's writer hands on chooses the advice, not its words.
    EPrinterError failure = pdf->Failure(FileErrorReason(e), FileSystemError(e));
    pdf->Withdraw();
    throw failure;
  }
  outputFile_ = file;
  TPrintOutput::NoteFile(outputFile_);
}

void TPrintJob::Abort() {
  if (!running_) return;
  qprinter_->abort();
  painter_->end();
  running_ = false;
  Cleanup();
  pdf_.reset();  // never named: nothing to remove
}

void TPrintJob::Cleanup() {
  canvas_.reset();
  painter_.reset();
  qprinter_.reset();
  allocator_.reset();
}

QPainter& TPrintJob::Painter() {
  if (!running_) throw EPrinterError("No print job is running");
  return *painter_;
}

TCanvas& TPrintJob::Canvas() {
  if (!running_) throw EPrinterError("No print job is running");
  return *canvas_;
}

// The paper in device pixels: the open printer's, or else from the device
// mode's paper, orientation and the printer's resolution.
QSize TPrintJob::PhysicalSize() const {
  if (qprinter_) {
    const QRectF paper = qprinter_->paperRect(QPrinter::DevicePixel);
    return QSize(qRound(paper.width()), qRound(paper.height()));
  }
  const QPageSize size = PageSizeOf(mode_);
  const QSizeF mm = size.size(QPageSize::Millimeter);
  const bool landscape = mode_.Orientation == DMORIENT_LANDSCAPE;
  const double w = landscape ? mm.height() : mm.width();
  const double h = landscape ? mm.width() : mm.height();
  return QSize(static_cast<int>(std::lround(w / 25.4 * printer_.XResolution)),
               static_cast<int>(std::lround(h / 25.4 * printer_.YResolution)));
}

int TPrintJob::PhysicalWidth() const { return PhysicalSize().width(); }

int TPrintJob::PhysicalHeight() const { return PhysicalSize().height(); }

std::string TPrintJob::SidecarFile() const {
  return outputFile_.empty() ? std::string() : ChangeFileExt(outputFile_, ".json");
}

// Qt writes page boxes in whole points (A4 becomes 595 x 842). The boxes are
// rewritten with the paper's exact size, keeping the top edge where Qt's page
// transformation puts it and the byte length of each box, so that the
// cross-reference offsets stay valid. Each box is patched in place, and a
// document of many pages is not copied again.
void TPrintJob::FixPdfPageBoxes(TPdfFile& file) const {
  const QByteArray pdf = file.Contents();
  const QSizeF exactMm = PageSizeOf(mode_).size(QPageSize::Millimeter);
  const bool landscape = mode_.Has(DM_ORIENTATION) && mode_.Orientation == DMORIENT_LANDSCAPE;
  const double exactW = (landscape ? exactMm.height() : exactMm.width()) / 25.4 * 72.0;
  const double exactH = (landscape ? exactMm.width() : exactMm.height()) / 25.4 * 72.0;
  const QByteArray prefix = "/MediaBox [0 0 ";
  // Pages of one paper share one box text: the replacement is made once.
  QByteArray lastBox, lastRepl;
  for (qsizetype at = pdf.indexOf(prefix); at >= 0; at = pdf.indexOf(prefix, at + 1)) {
    const qsizetype close = pdf.indexOf(']', at);
    if (close < 0) break;
    const qsizetype len = close + 1 - at;
    const QByteArray box = pdf.mid(at, len);
    if (box != lastBox) {
      lastBox = box;
      lastRepl.clear();
      const QList<QByteArray> nums = box.mid(prefix.size(), box.size() - prefix.size() - 1).split(' ');
      if (nums.size() != 2) continue;
      const double qtW = nums[0].toDouble(), qtH = nums[1].toDouble();
      if (std::abs(qtW - exactW) > 1.0 || std::abs(qtH - exactH) > 1.0) continue;  // not our paper
      QByteArray repl;
      for (int decimals = 6; decimals >= 0; --decimals) {
        repl = "/MediaBox [0 " + QByteArray::number(qtH - exactH, 'f', decimals) + " " +
               QByteArray::number(exactW, 'f', decimals) + " " + QByteArray::number(qtH, 'f', 0) + "]";
        if (repl.size() <= len) break;
      }
      if (repl.size() > len) continue;
      repl.insert(repl.size() - 1, QByteArray(len - repl.size(), ' '));
      lastRepl = repl;
    }
    if (lastRepl.isEmpty()) continue;
    file.Patch(at, lastRepl);
  }
}

void TPrintJob::WriteSidecar(const std::string& file) const {
  QJsonObject o;
  o["printer"] = text::Cp1252ToQString(printer_.Name);
  o["title"] = text::Cp1252ToQString(title_);
  o["pages"] = pages_;
  o["file"] = text::Utf8ToQString(ExtractFileName(file));
  o["devMode"] = DevModeToJson(mode_);
  const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Indented);
  AtomicSave(ChangeFileExt(file, ".json"), std::string_view(json.constData(), static_cast<std::size_t>(json.size())));
}

}  // namespace printing
