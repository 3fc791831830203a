#pragma once
// The seams between the page sink and the parts built on it: the report
// that owns a sink, the report a sink notifies, the status window that
// receives posted progress and page counts, and the factories of the
// preview and the printing progress window.

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TBRPrinter;

// Message numbers of the page sink (the platform's user range).
constexpr int BRM_PROGRESS = 0x400;
constexpr int BRM_PAGEAVAILABLE = 0x401;
constexpr int BRM_PRINT = 0x402;
constexpr int BRM_PREVIEWCLOSED = 0x404;

// A posted page-sink message.
class TBRMessageEvent : public QEvent {
public:
  TBRMessageEvent(int message, std::intptr_t wParam, std::intptr_t lParam = 0)
      : QEvent(EventType()), Message(message), WParam(wParam), LParam(lParam) {}
  static QEvent::Type EventType();
  int Message;
  std::intptr_t WParam;
  std::intptr_t LParam;
};

// The report that owns a page sink (the banded report).
class IBROwnerReport {
public:
  virtual ~IBROwnerReport() = default;
  // The report's page in 0.1 mm (oriented).
  virtual double PageWidth() const = 0;
  virtual double PageLength() const = 0;
  virtual bool ShowProgress() const = 0;
  virtual bool UseStandardprinter() const = 0;
  virtual std::int32_t MemoryLimit() const = 0;
  // Calls the report's AfterPrint event, when set.
  virtual void AfterPrint(TBRPrinter& sink) = 0;
};

// The report a sink notifies while it previews.
class IBRNotifyReport {
public:
  virtual ~IBRNotifyReport() = default;
  // BRM_PRINT: posts the request to print the report again, straight to the
  // printer; the report handles it on its own thread later.
  virtual void PostPrintRequest(TBRPrinter& sink) = 0;
  // BRM_PREVIEWCLOSED, handled at once: the report ends the showing and
  // frees the sink, so the sink is not touched after this call.
  virtual void PreviewClosed(TBRPrinter& sink) = 0;
};

// Receives the posted BRM_PROGRESS and BRM_PAGEAVAILABLE of a sink on its
// own (GUI) thread. The preview control and the printing progress window
// derive from it.
class TBRStatusWindow : public QObject {
  Q_OBJECT
public:
  explicit TBRStatusWindow(QObject* parent = nullptr) : QObject(parent) {}
  int LastProgress() const { return lastProgress_; }
  // A sink that posts here is being destroyed: a preview drops its pointer.
  virtual void SinkDestroyed(TBRPrinter& sink) { (void)sink; }
  int LastPagesAvailable() const { return lastPages_; }

Q_SIGNALS:
  void ProgressUpdated(int percent);
  void PagesAvailable(int count);

protected:
  bool event(QEvent* e) override;
  virtual void OnProgress(int percent);
  virtual void OnPageAvailable(int count);

private:
  int lastProgress_ = -1;
  int lastPages_ = 0;
};

// The preview behind TBRPrinter::Preview and PreviewModal.
class IBRPreviewInterface {
public:
  virtual ~IBRPreviewInterface() = default;
  // Shows the preview modeless; returns its status window (or null).
  virtual TBRStatusWindow* ShowPreview(TBRPrinter& sink) = 0;
  virtual void ShowPreviewModal(TBRPrinter& sink) = 0;
  // Gives the sink the settings the preview would give it when it opens
  // (a threaded run takes them before its worker starts).
  virtual void PrepareSink(TBRPrinter& /*sink*/) {}
};
using TBRPreviewInterfaceFactory = std::function<std::unique_ptr<IBRPreviewInterface>()>;
// The registered preview class; none until the program registers the
// report windows (RegisterReportWindows, report/ui/br_standard_preview.h).
void SetPreviewInterfaceFactory(TBRPreviewInterfaceFactory factory);
const TBRPreviewInterfaceFactory& PreviewInterfaceFactory();
// What a preview without a registered preview class raises (EBRError).
std::string MissingReportWindowsMessage();

// The printing progress window of TBRPrinter::Print.
class IBRProgressWindow {
public:
  virtual ~IBRProgressWindow() = default;
  virtual TBRStatusWindow* StatusWindow() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
};
using TBRProgressWindowFactory = std::function<std::unique_ptr<IBRProgressWindow>(TBRPrinter& sink)>;
void SetProgressWindowFactory(TBRProgressWindowFactory factory);
const TBRProgressWindowFactory& ProgressWindowFactory();
