#pragma once
// The page sink of one report run. The report opens the document, asks for
// a new page whenever one is full and draws on PageCanvas() in device
// pixels (ToDeviceX/Y from 0.1 mm). Pages go into the page store as page
// images at 96 dpi (preview, save) or straight to a printer. The store can
// be printed, saved to a ".BRP" file, or replaced by a loaded file.
//
// Threads: a threaded preview generates on a worker while the GUI thread
// reads pages. State, counters and Cancelled are atomics; the page list
// serialises storing and fetching (its lock before the stream's, never the
// reverse); progress and page counts are posted to the status window.

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/component/component.h"
#include "platform/printing/canvas.h"
#include "platform/printing/page_image.h"
#include "report/br_error.h"
#include "report/br_store_failure.h"
#include "report/page_list.h"
#include "report/printer_settings.h"
#include "report/report_interfaces.h"

class QPainter;

enum class TBRPrinterState : int { PrinterIdle = 0, PrinterBusy = 1, PrinterFinished = 2 };
enum class TBRPrinterDestination : int { DestinationPageStore = 0, DestinationPrinter = 1 };

// Set when a stored-page file was loaded; the preview and the report read and reset it.
std::atomic<bool>& BRFileLoadedFlag();

// Shell opening of hyperlinks (QDesktopServices by default; tests replace it).
using TBRShellOpen = std::function<bool(const std::string& url)>;
void SetShellOpenHook(TBRShellOpen hook);
// A registered source of internal links: gets the sink and the link without its key.
using TBRHyperlinkHandler = std::function<void(TBRPrinter& sink, const std::string& rest)>;
void RegisterHyperlinkSource(const std::string& key, TBRHyperlinkHandler handler);
void ClearHyperlinkSources();

class TBRPrinter : public TPersistent {
public:
  static constexpr double kDefaultFactor = 0.37795;

  explicit TBRPrinter(IBROwnerReport* owner = nullptr);
  ~TBRPrinter() override;

  // Settings, in the order the report applies them.
  void SetPrinterIndex(int index);
  int PrinterIndex() const;
  bool SetPaperSize(TBRPaperSize size);
  void SetPaperWidth(std::int32_t v) { settings_.SetPaperWidth(v); }
  void SetPaperLength(std::int32_t v) { settings_.SetPaperLength(v); }
  bool SetOrientation(TBROrientation o);
  bool SetCopies(std::int32_t copies);
  bool SetOutputBin(TBRBin bin);
  bool SetDuplex(bool duplex);
  TBROrientation Orientation() const { return settings_.Orientation; }
  TBRPaperSize PaperSize() const { return settings_.PaperSize; }
  std::int32_t PageWidth() const;   // oriented, 0.1 mm
  std::int32_t PageLength() const;
  TPrinterSettings& Settings() { return settings_; }
  const TPrinterSettings& Settings() const { return settings_; }
  // A run on a worker thread reads the settings while the preview shows its
  // pages: they are all made before the worker starts and stay as they are
  // until it has ended (neither the run nor the preview window sets them).
  void FreezeSettings(bool frozen) { settingsFrozen_ = frozen; }
  bool SettingsFrozen() const { return settingsFrozen_; }
  std::int32_t FirstPage = 0;
  std::int32_t LastPage = 0;
  std::string Title;

  void SelectDestination(TBRPrinterDestination d) { destination_ = d; }
  TBRPrinterDestination Destination() const { return destination_; }
  void SetCompression(bool value) { pageList_.SetCompression(value); }

  // The run.
  void BeginDocument();
  void NewPage();
  printing::TCanvas& PageCanvas();
  void EndDocument();
  void AbortDocument();
  void Cancel() { cancelled_ = true; }
  bool Cancelled() const { return cancelled_; }
  void DiscardPages();

  std::int32_t ToDeviceX(double x) const;
  std::int32_t ToDeviceY(double y) const;
  std::int32_t ToDeviceWidth(double w) const;
  std::int32_t ToDeviceHeight(double h) const;
  double XFactor() const { return xFactor_; }
  double YFactor() const { return yFactor_; }
  std::int32_t LeftOffset() const { return leftOffset_; }
  std::int32_t TopOffset() const { return topOffset_; }

  void SetProgress(int percent);
  void SetAvailablePages(int count);

  TBRPrinterState State() const { return state_; }
  std::int32_t PageCount() const { return pageCount_; }
  std::int32_t AvailablePages() const { return availablePages_; }
  std::int32_t CurrentPage() const { return currentPage_; }
  int Progress() const { return progress_; }
  bool PrintersExist() const { return printersExist_; }

  // Stored pages.
  std::unique_ptr<printing::TPageImage> GetPage(std::int32_t pageNumber);
  // OnPreview, else the registered preview; with neither they raise
  // EBRError (MissingReportWindowsMessage).
  void Preview();
  void PreviewModal();
  // The preview's own settings, given before a threaded run starts.
  void PreparePreview();
  void Print();
  void Load(const std::string& fileName);
  void Save(const std::string& fileName);
  // A page the store could not take ended the run (state Finished at once,
  // counts back to the pages stored; the status window is told by a posted
  // page count). Empty while every page was stored.
  std::optional<TBRStoreFailure> StoreFailure() const;
  // The stored pages are the whole report: else raises EBRError saying why
  // they are not used as asked. Print and Save ask it.
  void RequireWholeStore(TBRStoredPagesUse use) const;
  // The preview has told the user of the failure: the run's end does not
  // pass its EBRStoreFailed on again.
  void SetStoreFailureTold() { storeFailureTold_ = true; }
  bool StoreFailureTold() const { return storeFailureTold_; }
  bool LoadedFromFile() const { return loadedFromFile_; }
  void SetLoadedFromFile(bool v) { loadedFromFile_ = v; }
  TBRPageList& PageList() { return pageList_; }
  // The outline of the pages, for the preview's tree.
  std::vector<TBROutlineEntry>& Outline() { return pageList_.Outline(); }

  void SetShowingPreview(bool value);
  bool ShowingPreview() const { return showingPreview_; }
  void NotifyPreviewClosed();
  // Opens file and http(s) links with the shell; "INT:" links go to the sources.
  bool HandleHyperlink(const std::string& link);

  IBROwnerReport* OwnerReport() const { return owner_; }
  IBRNotifyReport* NotifyReport() const { return notify_; }
  void SetNotifyReport(IBRNotifyReport* report) { notify_ = report; }
  // The window told of progress and pages; a generating worker posts to it
  // while the GUI thread swaps it, hence the lock.
  TBRStatusWindow* StatusWindow() const {
    std::lock_guard lock(statusMutex_);
    return statusWindow_.data();
  }
  void SetStatusWindow(TBRStatusWindow* window) {
    std::lock_guard lock(statusMutex_);
    statusWindow_ = window;
  }
  TBRStatusWindow* StandardPreviewWindow() const { return previewWindow_.data(); }
  TBRPrinterObject& PrinterObject() { return *printer_; }

  std::function<void(TBRPrinter&)> AfterPrint;
  std::function<void(TBRPrinter&)> AfterPreview;
  std::function<void(TBRPrinter&)> OnPreview;

private:
  bool PrinterHas(std::uint32_t field) const;
  bool PageInRange() const;
  void OpenPageImage();
  void StorePageImage();
  void DropPageImage();
  [[noreturn]] void StoreFailed(const Exception& cause);
  void ClearStoreFailure();
  void ProcessMessages();
  void Post(int message, int wParam);

  IBROwnerReport* owner_;
  IBRNotifyReport* notify_ = nullptr;
  TBRPrinterObject* printer_;
  std::unique_ptr<TBRPrinterObject> ownPrinter_;
  TPrinterSettings settings_;
  TBRPageList pageList_;
  TBRPrinterDestination destination_ = TBRPrinterDestination::DestinationPageStore;
  std::atomic<TBRPrinterState> state_ = TBRPrinterState::PrinterIdle;
  std::atomic<std::int32_t> pageCount_ = 0;
  std::atomic<std::int32_t> availablePages_ = 0;
  std::atomic<std::int32_t> currentPage_ = 0;
  std::atomic<int> progress_ = 0;
  std::atomic<bool> cancelled_ = false;
  // The last print of stored pages was stopped (the flag above is its).
  bool printStopped_ = false;
  std::atomic<bool> settingsFrozen_ = false;
  std::int32_t leftOffset_ = 0, topOffset_ = 0;
  double xFactor_ = kDefaultFactor, yFactor_ = kDefaultFactor;
  bool printersExist_ = false;
  bool showingPreview_ = false;
  bool loadedFromFile_ = false;
  bool printing_ = false;  // the open page goes to the printer job
  std::unique_ptr<printing::TPageImage> page_;
  std::unique_ptr<printing::TCanvas> pageCanvas_;
  mutable std::mutex statusMutex_;
  QPointer<TBRStatusWindow> statusWindow_;
  QPointer<TBRStatusWindow> previewWindow_;
  // Written by the generating thread, read by the preview.
  mutable std::mutex storeFailureMutex_;
  std::optional<TBRStoreFailure> storeFailure_;
  std::atomic<bool> storeFailureTold_ = false;
};
