#include "platform/printing/print_job.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPrinterInfo>
#include <QPainter>
#include <cmath>
#include <cstdio>

#include "platform/files.h"
#include "platform/text.h"

namespace printing {
using namespace platform;
namespace {

// A file name from a job title: path separators and control characters become "_".
std::string FileStem(const std::string& title) {
  std::string stem = text::Cp1252ToUtf8(title);
  for (char& c : stem)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  while (!stem.empty() && (stem.front() == '.' || stem.front() == ' ')) stem.erase(stem.begin());
  if (stem.size() > 150) stem.resize(150);
  return stem.empty() ? "Document" : stem;
}

std::string FreePdfName(const std::string& folder, const std::string& stem) {
  const std::string base = IncludeTrailingPathDelimiter(folder) + stem;
  std::string name = base + ".pdf";
  for (int n = 2; FileExists(name) || FileExists(ChangeFileExt(name, ".json")); ++n)
    name = base + " (" + std::to_string(n) + ").pdf";
  return name;
}

}  // namespace

TPrintJob::TPrintJob(int printerIndex) : printer_(PrinterList::Printer(printerIndex)), mode_(printer_.Default) {}

TPrintJob::~TPrintJob() {
  if (running_) Abort();
}

void TPrintJob::Begin() {
  if (running_) throw EPrinterError("The print job is already running");
  pages_ = 0;
  outputFile_.clear();
  if (printer_.IsVirtual) {
    qprinter_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    qprinter_->setOutputFormat(QPrinter::PdfFormat);
    qprinter_->setResolution(printer_.XResolution);
    outputFile_ = FreePdfName(PrinterList::PdfFolder(), FileStem(title_));
    qprinter_->setOutputFileName(QString::fromStdString(outputFile_));
    qprinter_->setCreator("Telvanto");
  } else {
    QPrinterInfo info = QPrinterInfo::printerInfo(text::ToQString(printer_.Name));
    qprinter_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  }
  qprinter_->setFullPage(true);
  qprinter_->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  qprinter_->setDocName(text::ToQString(title_));
  ApplyDevMode(*qprinter_, mode_);
  painter_ = std::make_unique<QPainter>();
  if (!painter_->begin(qprinter_.get())) {
    painter_.reset();
    qprinter_.reset();
    if (!outputFile_.empty()) DeleteFile(outputFile_);
    throw EPrinterError("The print job on " + printer_.Name + " could not be started");
  }
  painter_->translate(printer_.OffsetX, printer_.OffsetY);
  canvas_ = std::make_unique<TCanvas>(*painter_, printer_.XResolution, printer_.YResolution);
  running_ = true;
  pages_ = 1;
}

void TPrintJob::NewPage() {
  if (!running_) throw EPrinterError("No print job is running");
  qprinter_->newPage();
  // A new page starts with a fresh painter state.
  painter_->resetTransform();
  painter_->translate(printer_.OffsetX, printer_.OffsetY);
  ++pages_;
}

void TPrintJob::End() {
  if (!running_) return;
  painter_->end();
  running_ = false;
  if (printer_.IsVirtual) {
    FixPdfPageBoxes();
    WriteSidecar();
  }
  Cleanup();
}

void TPrintJob::Abort() {
  if (!running_) return;
  qprinter_->abort();
  painter_->end();
  running_ = false;
  Cleanup();
  if (!outputFile_.empty()) {
    DeleteFile(outputFile_);
    DeleteFile(SidecarFile());
  }
}

void TPrintJob::Cleanup() {
  canvas_.reset();
  painter_.reset();
  qprinter_.reset();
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
// cross-reference offsets stay valid.
void TPrintJob::FixPdfPageBoxes() {
  QFile file(QString::fromStdString(outputFile_));
  if (!file.open(QIODevice::ReadOnly)) return;
  QByteArray pdf = file.readAll();
  file.close();
  const QSizeF exactMm = PageSizeOf(mode_).size(QPageSize::Millimeter);
  const bool landscape = mode_.Has(DM_ORIENTATION) && mode_.Orientation == DMORIENT_LANDSCAPE;
  const double exactW = (landscape ? exactMm.height() : exactMm.width()) / 25.4 * 72.0;
  const double exactH = (landscape ? exactMm.width() : exactMm.height()) / 25.4 * 72.0;
  const QByteArray prefix = "/MediaBox [0 0 ";
  bool changed = false;
  QByteArray out;
  qsizetype last = 0;
  for (qsizetype at = pdf.indexOf(prefix); at >= 0; at = pdf.indexOf(prefix, at + 1)) {
    const qsizetype close = pdf.indexOf(']', at);
    if (close < 0) break;
    const QList<QByteArray> nums = pdf.mid(at + prefix.size(), close - at - prefix.size()).split(' ');
    if (nums.size() != 2) continue;
    const double qtW = nums[0].toDouble(), qtH = nums[1].toDouble();
    if (std::abs(qtW - exactW) > 1.0 || std::abs(qtH - exactH) > 1.0) continue;  // not our paper
    const qsizetype len = close + 1 - at;
    QByteArray repl;
    for (int decimals = 6; decimals >= 0; --decimals) {
      repl = "/MediaBox [0 " + QByteArray::number(qtH - exactH, 'f', decimals) + " " +
             QByteArray::number(exactW, 'f', decimals) + " " + QByteArray::number(qtH, 'f', 0) + "]";
      if (repl.size() <= len) break;
    }
    if (repl.size() > len) continue;
    repl.insert(repl.size() - 1, QByteArray(len - repl.size(), ' '));
    out += pdf.mid(last, at - last);
    out += repl;
    last = close + 1;
    changed = true;
  }
  if (!changed) return;
  out += pdf.mid(last);
  AtomicSave(outputFile_, std::string_view(out.constData(), static_cast<std::size_t>(out.size())));
}

void TPrintJob::WriteSidecar() {
  QJsonObject o;
  o["printer"] = text::ToQString(printer_.Name);
  o["title"] = text::ToQString(title_);
  o["pages"] = pages_;
  o["file"] = QString::fromStdString(ExtractFileName(outputFile_));
  o["devMode"] = DevModeToJson(mode_);
  const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Indented);
  AtomicSave(SidecarFile(), std::string_view(json.constData(), static_cast<std::size_t>(json.size())));
}

}  // namespace printing
