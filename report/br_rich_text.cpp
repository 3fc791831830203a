#include "report/br_rich_text.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QThread>

#include "platform/component/class_builder.h"
#include "platform/component/filer.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/exception.h"
#include "platform/printing/canvas.h"
#include "platform/richtext/rich_format.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"
#include "platform/text.h"
#include "report/br_bands.h"
#include "report/br_printer.h"

const TClassInfo& TBRCustomRichText::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRCustomRichText>("TBRCustomRichText", &TBRPrintable::StaticClass())
          .Bool("AutoStretch", &TBRCustomRichText::AutoStretch, &TBRCustomRichText::AutoStretch)
          .Build();
  return info;
}
const TClassInfo& TBRRichText::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRRichText>("TBRRichText", &TBRCustomRichText::StaticClass()).Creatable().Build();
  return info;
}
const TClassInfo& TBRDBRichText::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRDBRichText>("TBRDBRichText", &TBRCustomRichText::StaticClass())
          .Creatable()
          .Str("DataField", &TBRDBRichText::DataField, &TBRDBRichText::DataField)
          .Object<TDataSet>("DataSet", &TBRDBRichText::DataSet, &TBRDBRichText::SetDataSet)
          .Build();
  return info;
}

namespace {
constexpr double kGrowStep = 50;  // 5 mm
int Twips(int device, int dpi) { return static_cast<int>(static_cast<long long>(device) * 1440 / dpi); }
}  // namespace

TBRCustomRichText::TBRCustomRichText(TComponent* owner)
    : TBRPrintable(owner), document_(std::make_unique<QTextDocument>()) {
  SetSize(Size().Left, Size().Top, 100 / kBRScreenFactor, 100 / kBRScreenFactor);
  document_->documentLayout();  // made here, on the owner's thread, not lazily on a run's worker
}

TBRCustomRichText::~TBRCustomRichText() = default;

void TBRCustomRichText::SetRichText(const std::string& text) {
  QTextDocument& doc = RunDocument();
  if (richtext::IsRtf(text)) {
    try {
      richtext::LoadRtf(doc, text);
      return;
    } catch (const Exception&) {
      // Not readable as RTF: shown as the plain text it is, below.
    }
  }
  doc.setPlainText(text::Cp1252ToQString(text));
}

QTextDocument& TBRCustomRichText::RunDocument() const { return runDocument_ ? *runDocument_ : *document_; }

std::string TBRCustomRichText::RichText() const { return richtext::SaveRtf(*document_); }

void TBRCustomRichText::BeginPrinting() {
  TBRPrintable::BeginPrinting();
  nextPosition_ = 0;
  placed_ = 0;
  printDocument_.reset();
  // A run on a worker lays out its own copy: a document's layout objects
  // belong to the document's thread.
  runDocument_.reset();
  if (QThread::currentThread() != document_->thread()) runDocument_ = richtext::CloneDocument(*document_);
}

void TBRCustomRichText::EndPrinting() {
  range_.Release();
  printDocument_.reset();
  runDocument_.reset();
  TBRPrintable::EndPrinting();
}

void TBRCustomRichText::PrintAt(double ofsX, double ofsY) {
  if (!IsPrintable() || !Printer()) return;
  TBRPrinter& s = *Printer();
  printing::TCanvas& canvas = s.PageCanvas();
  const TBRPrintableSize& z = Size();
  const int dpiX = canvas.DpiX(), dpiY = canvas.DpiY();
  const int x0 = s.ToDeviceX(ofsX + z.Left), y0 = s.ToDeviceY(ofsY + z.Top);
  const int x1 = s.ToDeviceX(ofsX + z.Left + z.Width), y1 = s.ToDeviceY(ofsY + z.Top + z.Height);
  if (Finished()) {
    nextPosition_ = 0;
    range_.Release();
    printDocument_ = StartPrintDocument(RunDocument());
  }
  QTextDocument& doc = printDocument_ ? *printDocument_ : RunDocument();
  const int length = doc.characterCount();  // text length + 1: everything fitted
  richtext::FormatRequest request;
  request.from = nextPosition_;
  request.rectTwips = QRect(QPoint(Twips(x0, dpiX), Twips(y0, dpiY)), QPoint(Twips(x1, dpiX), Twips(y1, dpiY)));
  request.pageTwips = QRect(0, 0, Twips(s.ToDeviceWidth(s.Settings().PaperWidth()), dpiX),
                            Twips(s.ToDeviceHeight(s.Settings().PaperLength()), dpiY));
  request.dpiX = dpiX;
  request.dpiY = dpiY;
  // On a fresh page a first line that never fits is taken clipped.
  request.forceLine = MustProgress;
  int answer = range_.Format(doc, request);
  TBRCustomBand* band = ParentBand();
  const bool stretch = AutoStretch && band && !doc.isEmpty();
  double expansion = 0;
  bool expanded = false;
  if (answer < length && stretch) {
    // Measure while growing, then render once.
    while (answer < length && band->CanExpand(kGrowStep)) {
      double newExtra = 0;
      band->ExpandBand(kGrowStep, newExtra, expanded);
      expansion = newExtra;
      request.rectTwips.setBottom(Twips(s.ToDeviceY(ofsY + z.Top + z.Height + expansion), dpiY));
      answer = range_.Format(doc, request);
    }
  }
  // Render exactly the lines that fitted: a line cut by the rectangle would
  // show up again (in search and text extraction) on the next page.
  request.painter = &canvas.Painter();
  request.to = answer;
  canvas.Painter().save();
  range_.Format(doc, request);
  canvas.Painter().restore();
  canvas.DrawnOver(QRect(QPoint(x0, y0), QPoint(x1, s.ToDeviceY(ofsY + z.Top + z.Height + expansion))));
  if (answer > nextPosition_) ++placed_;
  nextPosition_ = answer;
  SetFinished(!stretch || answer >= length);
  if (Finished()) range_.Release();
  PaintOwnFrame(ofsX, ofsY);
}

void TBRCustomRichText::MeasureStretchedHeight(double& height) {
  std::string text;
  CurrentFieldText(text);
  richtext::FormatRange measure;
  richtext::FormatRequest request;
  request.rectTwips = QRect(0, 0, Twips(LayoutWidth(), 96), 1440 * 1000);
  measure.Format(RunDocument(), request);
  height = measure.LastHeightTwips() / 15.0;
}

void TBRCustomRichText::Paint(printing::TCanvas& canvas) {
  if (Printing()) return;
  if (!Transparent()) {
    canvas.Brush().SetStyle(TBrushStyle::bsSolid);
    canvas.Brush().SetColor(Color());
    canvas.FillRect(QRect(0, 0, Width(), Height()));
  }
  // The text as an edit two pixels smaller than the control shows it.
  QPainter& p = canvas.Painter();
  p.save();
  p.translate(1, 1);
  const double scale = DesignZoom() / 100.0;
  p.scale(scale, scale);
  // A copy: the run's format engine keeps its own layout of the document.
  const std::unique_ptr<QTextDocument> view = richtext::CloneDocument(*document_);
  view->setTextWidth(std::max(0, Width() - 2) / scale);
  view->drawContents(&p, QRectF(0, 0, std::max(0, Width() - 2) / scale, std::max(0, Height() - 2) / scale));
  p.restore();
  PaintCornerMarks(canvas);
  PaintDesignFrame(canvas, true);
}

// --- TBRDBRichText -------------------------------------------------------------------------

void TBRDBRichText::SetDataSet(TDataSet* ds) {
  if (dataSet_) dataSet_->RemoveFreeNotification(this);
  dataSet_ = ds;
  if (ds) ds->FreeNotification(this);
}

void TBRDBRichText::Notification(TComponent* component, TOperation operation) {
  TBRCustomRichText::Notification(component, operation);
  if (operation == TOperation::opRemove && component == dataSet_) {
    dataSet_ = nullptr;
    field_ = nullptr;
  }
}

void TBRDBRichText::BeginPrinting() {
  TBRCustomRichText::BeginPrinting();
  field_ = dataSet_ ? dataSet_->FindField(DataField) : nullptr;
}

void TBRDBRichText::EndPrinting() {
  field_ = nullptr;
  TBRCustomRichText::EndPrinting();
}

void TBRDBRichText::CurrentFieldText(std::string& text) {
  text.clear();
  if (!IsPrintable()) return;
  field_ = dataSet_ ? dataSet_->FindField(DataField) : nullptr;
  if (!field_) return;
  try {
    const TFieldType t = field_->DataType();
    if (field_->IsBlob() || t == ftMemo || t == ftBlob || t == ftFmtMemo) {
      SetRichText(field_->AsString());
    } else if (t == ftString || t == ftFixedChar || t == ftWideString) {
      text = field_->DisplayText();
    }
  } catch (const std::exception&) {
    text.clear();
  }
}

void TBRDBRichText::PrintAt(double ofsX, double ofsY) {
  // A new record starts its text from the beginning; a continued one keeps it.
  if (Finished() && field_) {
    try {
      const TFieldType t = field_->DataType();
      if (field_->IsBlob() || t == ftMemo || t == ftBlob || t == ftFmtMemo || t == ftString)
        SetRichText(field_->AsString());
    } catch (const std::exception&) {
      SetRichText("");
    }
  }
  TBRCustomRichText::PrintAt(ofsX, ofsY);
}

void TBRDBRichText::MeasureStretchedHeight(double& height) { TBRCustomRichText::MeasureStretchedHeight(height); }

// --- TBRRichText ---------------------------------------------------------------------------

void TBRRichText::TakeParentText() {
  if (parentRichEdit_) SetRichText(richtext::SaveRtf(*parentRichEdit_));
}

void TBRRichText::SetParentRichEdit(QTextDocument* edit) {
  parentRichEdit_ = edit;
  if (edit && QThread::currentThread() == edit->thread()) TakeParentText();
}

void TBRRichText::SetLines(const std::string& text) {
  SetRichText(text);
  if (parentRichEdit_ && QThread::currentThread() == parentRichEdit_->thread()) {
    if (richtext::IsRtf(text)) {
      try {
        richtext::LoadRtf(*parentRichEdit_, text);
        return;
      } catch (const Exception&) {
        // Not readable as RTF: shown as the plain text it is, below.
      }
    }
    parentRichEdit_->setPlainText(text::Cp1252ToQString(text));
  }
}

void TBRRichText::PrepareThreadedRun() { TakeParentText(); }

void TBRRichText::BeginPrinting() {
  // On the edit's own thread the text is taken now; a run on a worker took
  // it in PrepareThreadedRun, before the worker started.
  if (parentRichEdit_ && QThread::currentThread() == parentRichEdit_->thread()) TakeParentText();
  TBRCustomRichText::BeginPrinting();
}

void TBRRichText::DefineProperties(TFiler& filer) {
  TBRCustomRichText::DefineProperties(filer);
  // A stored reference names a control of the original's form; form rich
  // edits are no components here, so the host binds the edit in code. The
  // reference is read and dropped so that such reports load.
  filer.DefineProperty("ParentRichEdit", [](TReader& r) { r.ReadIdent(); }, nullptr, false);
}
