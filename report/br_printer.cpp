/*
 * Takes a report's drawing page by page and either keeps the pages as images in the page list or
 * sends them to a print job. A run goes BeginDocument, NewPage before each page's drawing, then
 * EndDocument or AbortDocument. The state moves from Idle to Busy to Finished with it, and
 * DiscardPages brings it back to Idle. NewPage chooses where PageCanvas draws and sets the factors
 * that the ToDevice methods use, so coordinates must be converted after NewPage. Print, Save and
 * GetPage work on the stored pages of a run or of a loaded file, and the status window hears of
 * page counts and progress through posted events.
 */
#include "report/br_printer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPainter>
#include <QThread>
#include <QUrl>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/thread_handover.h"

using namespace printing;

namespace {

// In the default rounding mode a tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
std::int32_t Round(double v) { return static_cast<std::int32_t>(std::nearbyint(v)); }

// An inch is 254 units of 0.1 mm, so at 96 dpi a width of 2100 becomes 793.7, rounded to 794
// pixels.
constexpr double kScreenFactor = TPageImage::kDpi / 254.0;
// Stored pages are drawn at a printer's resolution, not the screen's: at 96
// dpi a rule placed a fraction of a pixel above the next band rounds onto
// that band's first row, whose background then covers it.
constexpr double kDrawingFactor = TPageImage::kDrawingDpi / 254.0;

// A link belongs to a source when it starts with the key; the handler receives what follows it.
struct HyperlinkSource {
  std::string key;
  TBRHyperlinkHandler handler;
};

// Guards both the source list and the shell hook. Like those two it is a function-local static,
// built at first use, so registration from another file's static initialiser finds it ready.
std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}
std::vector<HyperlinkSource>& Sources() {
  static std::vector<HyperlinkSource> sources;
  return sources;
}
TBRShellOpen& ShellOpen() {
  static TBRShellOpen open = [](const std::string& url) {
    return QDesktopServices::openUrl(QUrl(text::Utf8ToQString(url)));
  };
  return open;
}

// The link as a URL the shell may open: http, https and file URLs, and
// plain paths (as file URLs). Anything else (other schemes) is refused.
std::string OpenableUrl(const std::string& link) {
  const QString s = text::Cp1252ToQString(link).trimmed();
  if (s.isEmpty()) return {};
  // Strict parsing leaves malformed text invalid instead of repairing it, so the web and file
  // branches below refuse it.
  const QUrl url(s, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // A web link without a host fails here. Its scheme is longer than one letter, so it does not
  // pass as a path either and is refused.
  if (url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty())
    return text::QStringToUtf8(url.toString(QUrl::FullyEncoded));
  // What follows treats a one-letter scheme as a drive: "C:/out/a.pdf" parses with scheme "c", and
  // becomes a file URL because its second character is a colon.
  if (url.isValid() && scheme == "file") return text::QStringToUtf8(url.toString(QUrl::FullyEncoded));
  // A drive letter or no scheme at all: a path.
  if (scheme.isEmpty() || (scheme.size() == 1 && s.size() > 2 && s[1] == ':'))
    return text::QStringToUtf8(QUrl::fromLocalFile(s).toString(QUrl::FullyEncoded));
  // An empty result means refused; HandleHyperlink then returns false without calling the shell.
  return {};
}

// The preview the report windows registered. Without them, and without the
// application's own OnPreview, a preview would show nothing and say nothing.
const TBRPreviewInterfaceFactory& RegisteredPreview() {
  const TBRPreviewInterfaceFactory& factory = PreviewInterfaceFactory();
  // Raised before any window is created, so Preview, PreviewModal and PreparePreview all report
  // the missing windows the same way.
  if (!factory) throw EBRError(MissingReportWindowsMessage());
  return factory;
}

}  // namespace

// One flag for the whole process, not one for each sink: a Load in any sink sets it.
std::atomic<bool>& BRFileLoadedFlag() {
  static std::atomic<bool> flag = false;
  return flag;
}

// An empty hook turns shell opening off, since HandleHyperlink tests it before the call.
void SetShellOpenHook(TBRShellOpen hook) {
  std::lock_guard lock(HookMutex());
  ShellOpen() = std::move(hook);
}

// Registration order decides: the first key that starts the link wins. With "A" registered before
// "AB", a link "AB1" goes to "A" with the rest "B1", and a second entry under the same key is not
// reached.
void RegisterHyperlinkSource(const std::string& key, TBRHyperlinkHandler handler) {
  std::lock_guard lock(HookMutex());
  Sources().push_back({key, std::move(handler)});
}

// A HandleHyperlink call already under way works on its own copy of the list and still finds the
// old handlers.
void ClearHyperlinkSources() {
  std::lock_guard lock(HookMutex());
  Sources().clear();
}

// --- construction -----------------------------------------------------------------

TBRPrinter::TBRPrinter(IBROwnerReport* owner) : owner_(owner) {
  // Asked once and kept for the sink's life; the setters and Print rely on this answer.
  printersExist_ = PrinterList::PrintersExist();
  if (owner_) {
    settings_.UseStandardprinter = owner_->UseStandardprinter();
    settings_.MemoryLimit = owner_->MemoryLimit();
  }
  // printer_ points either to the application's shared printer, which this sink does not own, or
  // to ownPrinter_. The destructor and SetPrinterIndex test ownPrinter_ to tell the two apart.
  if (settings_.UseStandardprinter) {
    printer_ = &TBRPrinterObject::Global();
  } else {
    ownPrinter_ = std::make_unique<TBRPrinterObject>();
    // A private printer starts with the application printer's selection.
    ownPrinter_->PrinterIndex = TBRPrinterObject::Global().PrinterIndex;
    ownPrinter_->DevMode = TBRPrinterObject::Global().DevMode;
    printer_ = ownPrinter_.get();
  }
  if (printersExist_) settings_.Attach(printer_, this);
  leftOffset_ = settings_.LeftOffset;
  topOffset_ = settings_.TopOffset;
}

TBRPrinter::~TBRPrinter() {
  // A run still Busy is marked cancelled and its pages are released before the members go.
  if (state_ != TBRPrinterState::PrinterIdle) DiscardPages();
  if (ownPrinter_) ownPrinter_->AbortJob();
  // Runs in the destructor's body, while the members the window may still ask for exist.
  if (TBRStatusWindow* status = StatusWindow()) status->SinkDestroyed(*this);
}

// --- settings ------------------------------------------------------------------------

void TBRPrinter::SetPrinterIndex(int index) {
  // The shared printer's selection is not changed from here; only a private printer can be
  // switched. The settings are read from the new printer afterwards, so call this before the
  // setters below.
  if (!printersExist_ || !ownPrinter_) return;
  printer_->SelectPrinter(index);
  settings_.ReadFromPrinter(this);
}

int TBRPrinter::PrinterIndex() const { return printer_->PrinterIndex; }

bool TBRPrinter::SetPaperSize(TBRPaperSize size) {
  // Default is accepted even without a printer; any other size needs a printer that supports it.
  // On false the old size stays.
  if (size != TBRPaperSize::Default && !(printersExist_ && settings_.Supports(size))) return false;
  settings_.PaperSize = size;
  return true;
}

// Whether there is a printer and its driver offers the setting (a DM_ field).
bool TBRPrinter::PrinterHas(std::uint32_t field) const {
  return printersExist_ && printer_->Printer().Default.Has(field);
}

bool TBRPrinter::SetOrientation(TBROrientation o) {
  // As in the three setters below, false means that the driver lacks the field and the setting was
  // left as it was.
  if (!PrinterHas(DM_ORIENTATION)) return false;
  settings_.Orientation = o;
  return true;
}

bool TBRPrinter::SetCopies(std::int32_t copies) {
  if (!PrinterHas(DM_COPIES)) return false;
  settings_.Copies = copies;
  return true;
}

bool TBRPrinter::SetOutputBin(TBRBin bin) {
  if (!PrinterHas(DM_DEFAULTSOURCE)) return false;
  settings_.OutputBin = bin;
  return true;
}

bool TBRPrinter::SetDuplex(bool duplex) {
  if (!PrinterHas(DM_DUPLEX)) return false;
  settings_.Duplex = duplex;
  return true;
}

// PaperWidth and PaperLength are those of the upright sheet, and landscape swaps them: 2100 by
// 2970 gives a page width of 2970.
std::int32_t TBRPrinter::PageWidth() const {
  return settings_.Orientation == TBROrientation::poLandscape ? settings_.PaperLength() : settings_.PaperWidth();
}

std::int32_t TBRPrinter::PageLength() const {
  return settings_.Orientation == TBROrientation::poLandscape ? settings_.PaperWidth() : settings_.PaperLength();
}

// Positions count from the printable area's corner, so the offset comes off first. At 600 dpi with
// an offset of 50, x = 250 gives 200 * 600 / 254 = 472.4, thus 472. For stored pages the offset is
// 0.
std::int32_t TBRPrinter::ToDeviceX(double x) const { return Round((x - leftOffset_) * xFactor_); }
std::int32_t TBRPrinter::ToDeviceY(double y) const { return Round((y - topOffset_) * yFactor_); }
// Sizes take no offset and are rounded on their own, so they can differ by a pixel from the
// distance between two rounded edges. At 600 dpi and offset 0, a width of 1 gives 2, while x = 1
// and x = 2 land on 2 and 5.
std::int32_t TBRPrinter::ToDeviceWidth(double w) const { return Round(w * xFactor_); }
std::int32_t TBRPrinter::ToDeviceHeight(double h) const { return Round(h * yFactor_); }

// --- messages ---------------------------------------------------------------------------

void TBRPrinter::Post(int message, int wParam) {
  // Under the lock: a window detaches (under the same lock) before it dies.
  std::lock_guard lock(statusMutex_);
  // Without a window the message is dropped; the counters in the sink still hold the value.
  if (!statusWindow_) return;
  auto* event = new TBRMessageEvent(message, wParam);
  platform::HandOver(event);
  // The event queue owns the event from here on and deletes it after delivery.
  QCoreApplication::postEvent(statusWindow_.data(), event);
}

void TBRPrinter::SetProgress(int percent) {
  // Set before the message is posted, so a window that reads the sink on receiving it does not
  // find an older value. SetAvailablePages keeps the same order.
  progress_ = percent;
  Post(BRM_PROGRESS, percent);
}

void TBRPrinter::SetAvailablePages(int count) {
  availablePages_ = count;
  Post(BRM_PAGEAVAILABLE, count);
}

void TBRPrinter::ProcessMessages() {
  // Only the GUI thread pumps its events; a generating worker does not.
  if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
    QCoreApplication::processEvents();
}

// --- the run -------------------------------------------------------------------------------

bool TBRPrinter::PageInRange() const {
  // A bound of 0 or less is no bound. With FirstPage 3 and LastPage 5, pages 3 to 5 are in range;
  // with LastPage 0, every page from 3 on is.
  const std::int32_t n = pageCount_;
  return (FirstPage <= 0 || n >= FirstPage) && (LastPage <= 0 || n <= LastPage);
}

// Also serves a printer run for pages outside the range: they are drawn on an image that is later
// dropped, so the report lays them out and counts them as usual.
void TBRPrinter::OpenPageImage() {
  xFactor_ = yFactor_ = kDrawingFactor;
  // The image's size is in screen pixels while the canvas and the factors use the drawing
  // resolution. A sheet of 2100 by 2970 gives 794 by 1123.
  page_ = std::make_unique<TPageImage>(Round(PageWidth() * kScreenFactor), Round(PageLength() * kScreenFactor));
  pageCanvas_ = std::make_unique<TCanvas>(page_->BeginPaint(TPageImage::kDrawingDpi), TPageImage::kDrawingDpi,
                                          TPageImage::kDrawingDpi);
  printing_ = false;
}

void TBRPrinter::StorePageImage() {
  if (!page_) return;
  // The canvas draws through the painter that BeginPaint returned, so it is finished and released
  // before EndPaint.
  if (pageCanvas_) pageCanvas_->PageFinished();
  pageCanvas_.reset();
  page_->EndPaint();
  // Moved out before storing, so that after a failure DropPageImage finds no page and does not end
  // its painting a second time.
  std::unique_ptr<TPageImage> page = std::move(page_);
  try {
    // Only a stream error turns into a store failure that ends the run; other exceptions pass
    // through unchanged.
    pageList_.AddPage(*page);
  } catch (const EStreamError& e) {
    StoreFailed(e);
  }
}

void TBRPrinter::StoreFailed(const Exception& cause) {
  TBRStoreFailure failure;
  const std::string file = pageList_.Stream() ? pageList_.Stream()->TempFileName() : std::string();
  failure.Folder = file.empty() ? platform::TempFolder() : platform::ExtractFilePath(file);
  failure.StoredPages = pageList_.PageCount();
  failure.CauseUtf8 = cause.Text().Utf8();
  {
    // The lock ends with this block: the messages processed below may lead to StoreFailure(),
    // which takes the same non-recursive mutex.
    std::lock_guard lock(storeFailureMutex_);
    storeFailure_ = failure;
  }
  // The run is over with the pages stored; the page that failed does not
  // count, and the preview hears of it now, not when its window closes.
  DropPageImage();
  // If the 13th page fails after 12 were stored, the count falls from 13 to 12.
  pageCount_ = failure.StoredPages;
  // Finished before messages run, so handlers see the run as over; a later EndDocument or
  // AbortDocument then returns at once.
  state_ = TBRPrinterState::PrinterFinished;
  SetAvailablePages(failure.StoredPages);
  ProcessMessages();
  throw EBRStoreFailed(std::move(failure));
}

std::optional<TBRStoreFailure> TBRPrinter::StoreFailure() const {
  // Returns a copy made under the lock, because the generating thread may write the failure while
  // the preview reads it.
  std::lock_guard lock(storeFailureMutex_);
  return storeFailure_;
}

void TBRPrinter::ClearStoreFailure() {
  std::lock_guard lock(storeFailureMutex_);
  storeFailure_.reset();
  storeFailureTold_ = false;
}

void TBRPrinter::RequireWholeStore(TBRStoredPagesUse use) const {
  if (const std::optional<TBRStoreFailure> failure = StoreFailure())
    throw EBRError(TMessageText::FromUtf8(failure->RefusalUtf8(use)));
}

void TBRPrinter::DropPageImage() {
  pageCanvas_.reset();
  if (page_) page_->EndPaint();
  page_.reset();
}

void TBRPrinter::BeginDocument() {
  DropPageImage();
  availablePages_ = 0;
  // A Cancel given before the document begins does not carry over into the run.
  cancelled_ = false;
  if (destination_ == TBRPrinterDestination::DestinationPrinter) {
    settings_.ApplyToPrinter(this);
    leftOffset_ = settings_.LeftOffset;
    topOffset_ = settings_.TopOffset;
  } else {
    // Stored pages hold the whole sheet from its corner; Print shifts them by the printer's
    // offsets when it plays them.
    leftOffset_ = topOffset_ = 0;
  }
  if (state_ != TBRPrinterState::PrinterIdle) throw EBRError("BRPrinter not ready");
  ClearStoreFailure();
  currentPage_ = 0;
  pageCount_ = 0;
  printing_ = false;
  if (destination_ == TBRPrinterDestination::DestinationPageStore) {
    pageList_.SetStream(TBRStream::ConstructInMemory(settings_.MemoryLimit));
    pageList_.Clear();
    xFactor_ = yFactor_ = kDrawingFactor;
  } else {
    xFactor_ = settings_.XResolution / 254.0;
    yFactor_ = settings_.YResolution / 254.0;
    // Below 0.1 means less than 25.4 dpi, as when the resolution is 0; such a factor would shrink
    // the drawing to almost nothing.
    if (xFactor_ < 0.1) xFactor_ = kDefaultFactor;
    if (yFactor_ < 0.1) yFactor_ = kDefaultFactor;
  }
  // Set last, so an exception from the steps above does not leave the sink Busy.
  state_ = TBRPrinterState::PrinterBusy;
}

void TBRPrinter::NewPage() {
  if (state_ != TBRPrinterState::PrinterBusy) throw EBRError("Illegal call to NewPage");
  // The first call has no earlier page to finish. Later calls finish the previous page before the
  // counters move on, and only then count it as available.
  if (currentPage_ > 0) {
    if (destination_ == TBRPrinterDestination::DestinationPageStore)
      StorePageImage();
    else if (!printing_)
      DropPageImage();
    // A printed page ends when the next printed page begins (or the job ends).
    SetAvailablePages(availablePages_ + 1);
  }
  ++pageCount_;
  ++currentPage_;
  // Pages out of range take this way even when printing. A job begun earlier stays open meanwhile
  // and is closed by EndDocument.
  if (destination_ == TBRPrinterDestination::DestinationPageStore || !PageInRange()) {
    OpenPageImage();
    return;
  }
  // The job starts at the first page in range, not at the first page of the report. BeginJob
  // already provides its first sheet, so Job->NewPage is only for the later ones.
  if (!printer_->JobRunning()) {
    printer_->Title = Title;
    printer_->BeginJob();
  } else {
    printer_->Job->NewPage();
  }
  pageCanvas_.reset();
  page_.reset();
  printing_ = true;
  // An earlier page out of range left the drawing factors here, so the printer's are set again for
  // each printed page.
  xFactor_ = settings_.XResolution / 254.0;
  yFactor_ = settings_.YResolution / 254.0;
  if (yFactor_ < 0.1) yFactor_ = 1;
}

TCanvas& TBRPrinter::PageCanvas() {
  // The canvas belongs to the current page, so fetch it again after each NewPage. Before the first
  // NewPage there is none and the call raises.
  if (printing_ && printer_->JobRunning()) return printer_->Job->Canvas();
  if (!pageCanvas_) throw EBRError("Illegal call to NewPage");
  return *pageCanvas_;
}

void TBRPrinter::EndDocument() {
  // Makes a second end harmless, as well as one that follows a store failure, which has already
  // set Finished.
  if (state_ != TBRPrinterState::PrinterBusy) return;
  if (destination_ == TBRPrinterDestination::DestinationPrinter) {
    DropPageImage();
    printing_ = false;
    try {
      // No job is running when no page was in range.
      if (printer_->JobRunning()) printer_->EndJob();
    } catch (...) {
      // The job has ended all the same, its file not kept: the run is over,
      // printed it is not.
      state_ = TBRPrinterState::PrinterFinished;
      throw;
    }
  } else if (pageCount_ > 0) {
    // NewPage stores only the page before the one it opens, so the last page is stored here. A
    // failure leaves through StoreFailed, and the lines below do not run.
    StorePageImage();
  }
  // The header first: a Save taken while messages run below must already
  // see the whole page count.
  if (destination_ == TBRPrinterDestination::DestinationPageStore) pageList_.WriteFileHeader();
  state_ = TBRPrinterState::PrinterFinished;
  // The last page becomes available only now: a run of three pages posts 1 and 2 from NewPage and
  // 3 from here.
  SetAvailablePages(availablePages_ + 1);
  ProcessMessages();
  if (destination_ != TBRPrinterDestination::DestinationPageStore && AfterPrint) AfterPrint(*this);
}

void TBRPrinter::AbortDocument() {
  if (state_ != TBRPrinterState::PrinterBusy) return;
  if (destination_ == TBRPrinterDestination::DestinationPrinter) {
    DropPageImage();
    printer_->AbortJob();
    printing_ = false;
  } else {
    // The page being drawn is kept as it stands and counts as the last page of the stopped run.
    StorePageImage();
    // The header tells the number of pages stored, not the first page's 1.
    pageList_.WriteFileHeader();
  }
  state_ = TBRPrinterState::PrinterFinished;
  // The status window learns that the run is over, with the pages it left.
  SetAvailablePages(destination_ == TBRPrinterDestination::DestinationPageStore ? pageCount_ : availablePages_);
}

void TBRPrinter::DiscardPages() {
  // The flag stays set after the reset to Idle, so a generator that polls Cancelled() still learns
  // that it must stop. The next BeginDocument clears it.
  if (state_ == TBRPrinterState::PrinterBusy) cancelled_ = true;
  DropPageImage();
  if (printing_) printer_->AbortJob();
  printing_ = false;
  // Taking the stream out and resetting it frees the stored pages at once.
  pageList_.TakeStream().reset();
  pageList_.Clear();
  ClearStoreFailure();
  pageCount_ = 0;
  currentPage_ = 0;
  availablePages_ = 0;
  state_ = TBRPrinterState::PrinterIdle;
}

// --- stored pages ---------------------------------------------------------------------------

std::unique_ptr<TPageImage> TBRPrinter::GetPage(std::int32_t n) {
  const TBRPrinterState s = state_;
  // While Busy, pageCount_ includes the page still being drawn; AvailablePages() counts the
  // finished ones.
  if (s == TBRPrinterState::PrinterIdle || n < 1 || n > pageCount_) return nullptr;
  return pageList_.GetPage(n);
}

void TBRPrinter::Preview() {
  if (OnPreview) {
    OnPreview(*this);
    return;
  }
  // The first call gets the factory, the second creates the preview; a null preview shows nothing.
  // previewWindow_ is a QPointer and becomes null when the window is destroyed.
  if (auto preview = RegisteredPreview()()) previewWindow_ = preview->ShowPreview(*this);
}

void TBRPrinter::PreviewModal() {
  if (OnPreview) {
    OnPreview(*this);
    return;
  }
  if (auto preview = RegisteredPreview()()) preview->ShowPreviewModal(*this);
}

void TBRPrinter::PreparePreview() {
  if (OnPreview) return;  // the application's own preview sets nothing
  // Raises when no preview is registered, so a threaded run can fail here before its worker
  // starts.
  if (auto preview = RegisteredPreview()()) preview->PrepareSink(*this);
}

void TBRPrinter::Print() {
  // A finished run with a report attached asks that report to print instead of playing the stored
  // images. Loaded files and PrintMetaFile go on below.
  if (notify_ && !loadedFromFile_ && !settings_.PrintMetaFile && state_ == TBRPrinterState::PrinterFinished) {
    notify_->PostPrintRequest(*this);
    return;
  }
  if (state_ != TBRPrinterState::PrinterFinished || !printersExist_) return;
  RequireWholeStore(TBRStoredPagesUse::Print);
  // The range, clamped to the stored pages; an empty one prints nothing.
  const std::int32_t count = pageList_.PageCount();
  // With 10 stored pages, FirstPage 8 and LastPage 20 print 8 to 10; FirstPage 12 gives an empty
  // range.
  const std::int32_t first = std::max(1, FirstPage > 0 ? FirstPage : 1);
  const std::int32_t last = std::min(count, LastPage > 0 ? LastPage : count);
  if (first > last) return;
  // The stop of an earlier print is not this one's (a Cancel given before
  // this print still is).
  if (std::exchange(printStopped_, false)) cancelled_ = false;
  const bool progress = owner_ && owner_->ShowProgress();
  printer_->Title = Title;
  printer_->AbortJob();
  settings_.ApplyToPrinter(this);
  std::unique_ptr<IBRProgressWindow> progressWindow;
  // The progress window takes over the status messages during the print. The old window is held
  // weakly, so if it closes meanwhile, null is put back.
  QPointer<TBRStatusWindow> oldStatus = StatusWindow();
  try {
    TPrintJob& job = printer_->BeginJob();
    if (progress)
      if (const auto& factory = ProgressWindowFactory()) {
        progressWindow = factory(*this);
        if (progressWindow) {
          progressWindow->Show();
          SetStatusWindow(progressWindow->StatusWindow());
        }
      }
    const double fx = settings_.XResolution / 254.0, fy = settings_.YResolution / 254.0;
    for (std::int32_t n = first; n <= last; ++n) {
      // Lets a Cancel click arrive between pages; without it the loop would not see cancelled_
      // change on the GUI thread.
      ProcessMessages();
      // Counts within the range: for pages 3 to 6, page 4 is 2 of 4, thus 50.
      if (progress) SetProgress(Round(static_cast<double>(n - first + 1) / (last - first + 1) * 100.0));
      if (std::unique_ptr<TPageImage> page = pageList_.GetPage(n)) {
        // The owner's measures are exact. Without an owner the size comes back from rounded
        // pixels: 794 gives 2100.8.
        const double width = owner_ ? owner_->PageWidth() : page->Width() * 254.0 / TPageImage::kDpi;
        const double length = owner_ ? owner_->PageLength() : page->Height() * 254.0 / TPageImage::kDpi;
        // The painter's origin is the printable area's corner, so the sheet begins at a negative
        // position. At 600 dpi with an offset of 50 and a width of 2100, it runs from -118 to
        // 4843.
        const double left = -Round(settings_.LeftOffset * fx), top = -Round(settings_.TopOffset * fy);
        const double right = Round((width - settings_.LeftOffset) * fx);
        const double bottom = Round((length - settings_.TopOffset) * fy);
        page->Play(job.Painter(), QRectF(left, top, right - left, bottom - top));
      }
      // Checked after the page was played, so a stop takes effect once per page and abandons the
      // whole job.
      if (cancelled_) {
        printer_->AbortJob();
        printStopped_ = true;
        break;
      }
      // BeginJob opened the first sheet; a new one is needed only between pages, or an empty sheet
      // would follow the last.
      if (n != last) job.NewPage();
    }
    if (printer_->JobRunning()) printer_->EndJob();
  } catch (...) {
    // A print that failed is not handed on half done (its PDF is not kept).
    printer_->AbortJob();
    if (progressWindow) progressWindow->Hide();
    SetStatusWindow(oldStatus.data());
    throw;
  }
  if (progressWindow) progressWindow->Hide();
  SetStatusWindow(oldStatus.data());
  // Reached after a stopped print too, but not after one that raised.
  if (owner_) owner_->AfterPrint(*this);
}

void TBRPrinter::Load(const std::string& fileName) {
  // A generating thread still writes into the current store.
  if (state_ == TBRPrinterState::PrinterBusy) throw EBRError("BRPrinter not ready");
  // The old pages go before the file is read, so a failed load leaves the sink Idle and empty.
  if (state_ != TBRPrinterState::PrinterIdle) DiscardPages();
  try {
    pageList_.LoadFromFile(fileName);
  } catch (...) {
    pageCount_ = 0;
    state_ = TBRPrinterState::PrinterIdle;
    throw;
  }
  pageCount_ = pageList_.PageCount();
  availablePages_ = pageCount_.load();
  // Loaded pages are measured in screen pixels, which the paper search below turns back into 0.1
  // mm.
  xFactor_ = yFactor_ = kScreenFactor;
  if (pageCount_ > 0) {
    try {
      if (auto page = pageList_.GetPage(1)) {
        // The page size in units of 4 mm against the first 26 paper sizes.
        const int w = static_cast<int>(page->Width() / xFactor_ / 40);
        const int h = static_cast<int>(page->Height() / xFactor_ / 40);
        // A page of 794 by 1123 pixels gives 52 by 74, as does a paper of 210 by 297 mm: 52.5 and
        // 74.25, cut off. The coarse step absorbs the pixel rounding. The search does not stop at
        // a match, so the last one the printer accepts stays.
        for (int s = 1; s <= 26; ++s) {
          double tw = 0, tl = 0;
          PaperSizeDimensions(static_cast<TBRPaperSize>(s), tw, tl);
          const int pw = static_cast<int>(tw / 4), pl = static_cast<int>(tl / 4);
          if (pw == w && pl == h) {
            SetPaperSize(static_cast<TBRPaperSize>(s));
            SetOrientation(TBROrientation::poPortrait);
          }
          if (pw == h && pl == w) {
            SetPaperSize(static_cast<TBRPaperSize>(s));
            SetOrientation(TBROrientation::poLandscape);
          }
        }
      }
    } catch (const EBRError&) {
      // Pages that cannot be shown keep the paper as it is; fetching them reports why.
    }
  }
  state_ = TBRPrinterState::PrinterFinished;
  // Keeps Print from passing the request to the report, which did not produce these pages.
  loadedFromFile_ = true;
  BRFileLoadedFlag() = true;
}

void TBRPrinter::Save(const std::string& fileName) {
  // While Idle or Busy this returns without writing a file and without raising.
  if (state_ != TBRPrinterState::PrinterFinished) return;
  RequireWholeStore(TBRStoredPagesUse::Save);
  pageList_.SaveToFile(fileName);
}

// --- preview and links ------------------------------------------------------------------------

void TBRPrinter::SetShowingPreview(bool value) {
  if (showingPreview_ && !value) {
    // Closing the preview during a run also stops the run.
    if (state_ == TBRPrinterState::PrinterBusy) cancelled_ = true;
    // Cleared before the callback, so a handler that calls this again with false does not trigger
    // AfterPreview twice.
    showingPreview_ = false;
    if (AfterPreview) AfterPreview(*this);
    return;
  }
  showingPreview_ = value;
}

void TBRPrinter::NotifyPreviewClosed() {
  if (notify_) {
    // Nothing after this call may touch a member.
    notify_->PreviewClosed(*this);  // may free this sink
    return;
  }
  // Sets only the flag: unlike SetShowingPreview(false), this neither cancels a run nor calls
  // AfterPreview.
  showingPreview_ = false;
}

bool TBRPrinter::HandleHyperlink(const std::string& link) {
  TBRShellOpen open;
  std::vector<HyperlinkSource> sources;
  {
    // Copies are taken so that handlers and the shell run without the lock; a handler that
    // registers a source would otherwise deadlock.
    std::lock_guard lock(HookMutex());
    open = ShellOpen();
    sources = Sources();
  }
  auto offer = [&](const std::string& l) {
    // With the key "ORDER:", the link "ORDER:17" hands "17" to the handler. True means that a
    // source took the link, not that its handler achieved anything.
    for (const HyperlinkSource& s : sources)
      if (l.compare(0, s.key.size(), s.key) == 0) {
        s.handler(*this, l.substr(s.key.size()));
        return true;
      }
    return false;
  };
  auto shell = [&](const std::string& l) {
    const std::string url = OpenableUrl(l);
    return !url.empty() && open && open(url);
  };
  // The prefix matches in any letter case; a link shorter than four characters is simply compared
  // whole.
  const std::string prefix = text::AsciiUpper(link.substr(0, 4));
  if (prefix == "EXT:") return shell(link.substr(4));
  if (prefix == "INT:") return offer(link.substr(4));
  // Without a prefix the registered sources come first, and the shell gets only what none of them
  // took.
  return offer(link) || shell(link);
}
