/*
 * Binds a scroll box to one page sink and keeps a single page of it on screen. The sink's messages
 * reach the preview through its status object, which forwards them to the Handle methods; these
 * fetch the awaited page or pass the numbers on to the callbacks. The three ways of zooming all
 * end in UpdateImageSize, which alone resizes the image widget. The sink pointer is held by both
 * the preview and its image, so the two have to be changed together, and before the image is asked
 * for a page.
 */
#include "report/ui/br_preview.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTreeWidget>
#include <cmath>

#include "platform/text.h"
#include "report/br_printer.h"
#include "report/printer_settings.h"
#include "report/ui/br_page_drawing.h"

namespace {
// Screen pixels per 0.1 mm.
constexpr double kScreenFactor = printing::TPageImage::kDpi / 254.0;
int Round(double v) { return static_cast<int>(std::lround(v)); }
}  // namespace

QSize BRPageSizeAt100(const TBRPrinter* sink) {
  if (!sink) {
    // Without a sink: Letter's millimetres taken as pixels.
    double w = 0, l = 0;
    PaperSizeDimensions(TBRPaperSize::Letter, w, l);
    return QSize(Round(w), Round(l));
  }
  return QSize(Round(sink->PageWidth() * kScreenFactor), Round(sink->PageLength() * kScreenFactor));
}

// --- TBRPreviewImage ------------------------------------------------------------

TBRPreviewImage::TBRPreviewImage(QWidget* parent) : QWidget(parent) {
  setObjectName("PreviewImage");
  resize(100, 50);
}

// The old page is dropped before the sink is asked, so a page that is not available leaves the
// widget without one rather than showing the previous page under the new number.
void TBRPreviewImage::SetPage(int number) {
  pageNumber_ = number;
  page_.reset();
  if (sink_) page_ = sink_->GetPage(number);
  update();
}

void TBRPreviewImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  BRDrawPage(painter, rect(), page_.get(), Designing);
}

// --- TBRPreviewStatus -----------------------------------------------------------

TBRPreviewStatus::TBRPreviewStatus(TBRPreview& preview) : TBRStatusWindow(&preview), preview_(preview) {}

void TBRPreviewStatus::SinkDestroyed(TBRPrinter& sink) { preview_.HandleSinkDestroyed(sink); }

void TBRPreviewStatus::OnProgress(int percent) {
  TBRStatusWindow::OnProgress(percent);
  preview_.HandleProgress(percent);
}

void TBRPreviewStatus::OnPageAvailable(int count) {
  TBRStatusWindow::OnPageAvailable(count);
  preview_.HandlePageAvailable(count);
}

// --- TBRPreview -------------------------------------------------------------------

TBRPreview::TBRPreview(QWidget* parent)
    : QScrollArea(parent), image_(new TBRPreviewImage), status_(new TBRPreviewStatus(*this)) {
  setObjectName("Preview");
  resize(250, 250);
  // The image keeps the size UpdateImageSize gives it; a resizable widget would be stretched to
  // the box and the zoom lost.
  setWidgetResizable(false);
  setAlignment(Qt::AlignCenter);
  setWidget(image_);
  setFocusPolicy(Qt::StrongFocus);
  setBackgroundRole(QPalette::Dark);
}

// Runs while the image and status objects still exist, because AttachPrinter uses both. It takes
// the status object out of the sink before it goes away.
TBRPreview::~TBRPreview() { AttachPrinter(nullptr); }

void TBRPreview::AttachPrinter(TBRPrinter* sink) {
  // The old sink is released only if it still reports to this preview. If another status window
  // has been set on it since, that one stays untouched.
  if (sink_ && sink_->StatusWindow() == status_) {
    TBRPrinter* old = sink_;
    old->SetStatusWindow(nullptr);
    old->SetShowingPreview(false);
  }
  sink_ = sink;
  image_->SetPrinter(sink);
  if (sink_) {
    sink_->SetStatusWindow(status_);
    sink_->SetShowingPreview(true);
  }
  pageNumber_ = 1;
  image_->SetPage(1);
  image_->update();
  FillOutline();
}

void TBRPreview::HandleSinkDestroyed(TBRPrinter& sink) {
  // A late message from a sink that has already been replaced must not detach the current one.
  if (&sink != sink_) return;
  sink_ = nullptr;
  // Cleared before SetPage, which would otherwise ask the dying sink for a page.
  image_->SetPrinter(nullptr);
  image_->SetPage(pageNumber_);
  // A sink that is gone has no pages (nor a run) left to show.
  if (OnPageAvailable) OnPageAvailable(*this, 0);
}

void TBRPreview::SetPageNumber(int number) {
  // The current number is let through while its page is missing, so repeating the call tries to
  // fetch it again.
  if (number == pageNumber_ && image_->HasPage()) return;
  if (number <= 0 || !sink_ || number > sink_->PageCount()) return;
  image_->SetPage(number);
  pageNumber_ = number;
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
}

void TBRPreview::SetZoom(int zoom) {
  // Values outside 2 to 2000 are ignored here, whereas the fitting methods clamp to that range.
  if (zoom < 2 || zoom > 2000) return;
  zoom_ = zoom;
  zoomState_ = TBRZoomState::brZoomOther;
  UpdateImageSize();
}

// Measures the inside of the frame, not the viewport, so the fitted zoom does not depend on
// whether scroll bars are showing.
QSize TBRPreview::BoxSize() const { return contentsRect().size(); }

void TBRPreview::UpdateImageSize() {
  QSize size;
  if (sink_) {
    // The 4 extra pixels are what BRDrawPage uses around the paper: one for the border at the left
    // or top, one for the border opposite and two for the shadow.
    size = QSize(Round(sink_->PageWidth() / 100.0 * zoom_ * kScreenFactor) + 4,
                 Round(sink_->PageLength() / 100.0 * zoom_ * kScreenFactor) + 4);
  } else {
    const QSize letter = BRPageSizeAt100(nullptr);
    size = QSize(Round(letter.width() / 100.0 * zoom_), Round(letter.height() / 100.0 * zoom_));
  }
  image_->SetZoom(zoom_);
  image_->resize(size);
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
}

void TBRPreview::ZoomToFit() {
  const QSize page = BRPageSizeAt100(sink_);
  const QSize box = BoxSize();
  if (page.width() <= 0 || page.height() <= 0) return;
  // The tighter direction wins, with 5 percent left free. Without a sink the page is about 216 by
  // 279, so a box of 500 by 400 gives 220 and 136, and the zoom becomes 136.
  const int zx = Round(static_cast<double>(box.width()) / page.width() * 95);
  const int zy = Round(static_cast<double>(box.height()) / page.height() * 95);
  zoom_ = std::clamp(std::min(zx, zy), 2, 2000);
  zoomState_ = TBRZoomState::brZoomToFit;
  UpdateImageSize();
}

void TBRPreview::ZoomToWidth() {
  const QSize page = BRPageSizeAt100(sink_);
  if (page.width() <= 0) return;
  // Only the width counts, so a tall page may need vertical scrolling.
  zoom_ = std::clamp(Round(static_cast<double>(BoxSize().width()) / page.width() * (sink_ ? 90 : 95)), 2, 2000);
  zoomState_ = TBRZoomState::brZoomToWidth;
  UpdateImageSize();
}

void TBRPreview::ApplyZoomState() {
  switch (zoomState_) {
    case TBRZoomState::brZoomToFit: ZoomToFit(); break;
    case TBRZoomState::brZoomToWidth: ZoomToWidth(); break;
    case TBRZoomState::brZoomOther: UpdateImageSize(); break;
  }
}

void TBRPreview::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  ApplyZoomState();
}

void TBRPreview::focusInEvent(QFocusEvent* e) {
  QScrollArea::focusInEvent(e);
  ApplyZoomState();
}

void TBRPreview::HandlePageAvailable(int count) {
  // Acts only when the page being waited for arrives: with page 1 awaited, count 1 fetches it and
  // count 2 is merely passed on. The zoom goes to page width first, and later resizes then follow
  // that state.
  if (sink_ && count == pageNumber_ && !image_->HasPage() && sink_->AvailablePages() >= count) {
    ZoomToWidth();
    image_->SetPage(pageNumber_);
  }
  if (OnPageAvailable) OnPageAvailable(*this, count);
}

void TBRPreview::HandleProgress(int percent) {
  if (OnProgressUpdate) OnProgressUpdate(*this, percent);
}

void TBRPreview::SetOutline(QTreeWidget* outline) {
  outline_ = outline;
  FillOutline();
}

void TBRPreview::FillOutline() {
  // The pointer turns null by itself when the tree widget is destroyed.
  if (!outline_) return;
  outline_->clear();
  if (!sink_) return;
  // Entries nest by level under the last entry of the level above.
  std::vector<QTreeWidgetItem*> parents;
  for (const TBROutlineEntry& e : sink_->Outline()) {
    // Negative levels count as 0. An entry whose level exceeds the number of levels held so far
    // becomes a top-level item.
    const auto level = static_cast<std::size_t>(std::max(0, e.Level));
    QTreeWidgetItem* item = level == 0 || parents.size() < level
                                ? new QTreeWidgetItem(outline_.data())
                                : new QTreeWidgetItem(parents[level - 1]);
    item->setText(0, text::Cp1252ToQString(e.Title));
    item->setData(0, Qt::UserRole, e.Page);
    // Cutting the list forgets deeper items of the finished branch. For levels 0, 1, 0, 1 the
    // second level 1 entry goes under the second level 0 entry.
    parents.resize(level + 1);
    parents[level] = item;
  }
}
