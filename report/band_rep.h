#pragma once
// The banded report: the root of bands and printables, its page and printer
// settings, the run that turns the bands into pages on a page sink, and the
// entry points (print, prepare into the page store, preview).

#include <QObject>
#include <QThread>
#include <exception>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/component/form_types.h"
#include "platform/component/strings.h"
#include "report/br_bands.h"
#include "report/br_controllers.h"
#include "report/br_page.h"
#include "report/br_printer.h"
#include "report/br_zoom_state.h"
#include "report/evaluator.h"
#include "report/function_library.h"

class QWidget;
class TBRImage;
class TBRExpr;
class TBRPrintDialog;

enum class TBRReportOption : int { FirstPageHeader, LastPageFooter, Compression };
using TBRReportOptions = TEnumSet<TBRReportOption>;

// A stored measure a read refused (INF, NAN, beyond what a page holds).
struct TBRRefusedMeasure {
  // The name of the band or printable whose measure it is; the report's own
  // for its page.
  std::string Component;
  // As streamed: "Page.TopMargin", "Size.Height".
  std::string Property;
  // The file's text: "INF", "NAN", "1E21".
  std::string Stored;
};

using TBRReportBeforePrintEvent = std::function<void(TCustomBandRep* sender, bool& printReport)>;
using TBRNotifyEvent = std::function<void(TCustomBandRep* sender)>;

class TCustomBandRep : public TBRBasePanel, public IBROwnerReport, public IBRNotifyReport {
  TV_CLASS(TCustomBandRep)
public:
  explicit TCustomBandRep(TComponent* owner);
  ~TCustomBandRep() override;

  // Published.
  std::function<void(TObject*)> OnAfterPrint;
  std::function<void(TObject*)> OnAfterPreview;
  std::function<void(TBRPrinter&)> OnPreview;
  TBRReportBeforePrintEvent BeforePrint;
  TBRNotifyEvent OnStartPage;
  TBRNotifyEvent OnEndPage;
  TBROnNeedDataEvent OnNeedData;
  std::string BackImageControl;
  TStringList Description;
  TBRReportOptions Options{TBRReportOption::FirstPageHeader, TBRReportOption::LastPageFooter};
  TBRPage Page;
  TBandRepPrinterSettings PrinterSettings;
  std::string ReportTitle;
  bool ShowProgressWindow = true;
  TBRUnit Units = TBRUnit::MM;
  virtual void WriteUnits(TBRUnit value);
  bool SnapToGrid = true;
  // The preview window: style, state, size (0 or less reads as 500),
  // panels shown and the zoom it opens with.
  TFormStyle PrevFormStyle = TFormStyle::fsNormal;
  TWindowState PreviewInitialState = TWindowState::wsNormal;
  int PreviewWidth() const { return previewWidth_ > 0 ? previewWidth_ : 500; }
  void SetPreviewWidth(int v) { previewWidth_ = v; }
  int PreviewHeight() const { return previewHeight_ > 0 ? previewHeight_ : 500; }
  void SetPreviewHeight(int v) { previewHeight_ = v; }
  bool PrevShowThumbs = true;
  bool PrevShowSearch = true;
  TBRZoomState PrevInitialZoom = TBRZoomState::brZoomToFit;
  // Design-view zoom; values outside 1..300 are ignored.
  void WriteZoom(int value) override;
  TBREvEnvironment& Functions() { return *functions_; }
  TDataSet* DataSet() const;
  void SetDataSet(TDataSet* ds);
  bool PrintIfEmpty() const;
  virtual void WritePrintIfEmpty(bool value);
  TBRController* MasterController() const { return master_.get(); }
  // The printer setup of this report's previews in place of the engine's
  // dialog (a report class with a dialog of its own sets it): answers
  // whether the user accepted; the dialog keeps the choices for the sink.
  std::function<bool(TBRPrintDialog& dialog, QWidget* parent)> PrinterSetupOverride;

  // The standard bands: the first band of the type.
  TBRCustomBand* FindBand(TBRBandType type) const;
  // All bands on the report, in child order.
  std::vector<TBRCustomBand*> Bands() const;

  // Design view. The band list holds every band of the report in layout
  // order; the layout stacks them from the top margin (below the page while
  // they are hidden) at the margins' and columns' widths.
  const std::vector<TBRCustomBand*>& BandList() const { return bandList_; }
  void RegisterBand(TBRCustomBand* band);
  void UnregisterBand(TBRCustomBand* band);
  void RebuildBandList();
  void LayoutBands();
  // A band's type or links changed.
  void BandListChanged();
  // While set, the bands are laid out below the page (an advance run hides
  // them so that the user does not see them jump).
  bool BandsHidden() const { return bandsHidden_; }
  void SetBandsHidden(bool flag);
  int BandRotation() const { return bandRotation_; }
  void SetBandRotation(int count);
  // The design changed: the view repaints (once until the next paint).
  void DesignChanged();
  bool DesignChangePending() const { return designChangePending_; }
  // The page or the zoom changed: the control takes the page's size in
  // zoomed pixels and the bands are laid out again.
  void PageChanged();
  // Design view: the panel, the ruler, margins, page frame, column guides.
  void Paint(printing::TCanvas& canvas) override;
  virtual void PaintColumnGuides(printing::TCanvas& canvas);
  virtual void PaintMargins(printing::TCanvas& canvas);
  virtual void PaintPageFrame(printing::TCanvas& canvas);
  void SetBounds(int left, int top, int width, int height) override;
  void Loaded() override;

  // Entry points.
  void PrintReport();
  void PrepareReport();
  void PreviewReport();
  // Generates on a worker thread while the preview shows the pages as they
  // come; returns when the preview has closed and the worker has ended.
  void PreviewModal();
  void CancelRun();
  virtual void GenerateReport(bool compositePart);
  virtual void ExecuteDataLoop();
  virtual void BindControllerBands() {}
  virtual void AddAggregateExpression(TBRExpr* expression);
  void ApplyPrinterSettings();

  // The run's state and services.
  bool Idle() const { return idle_; }
  bool Cancelled() const { return cancelled_; }
  // Cancelled, or its page sink asked to cancel (the progress window).
  bool RunCancelled() const;
  // The report whose run the calling thread is generating, or null: work
  // done for a run (a dialog a report function shows) can tell when the
  // run was cancelled.
  static TCustomBandRep* GeneratingReport();
  double CurrentX = 0;
  double CurrentY = -1;
  int CurrentColumn = 1;
  double ColumnTopY = 0;
  int PageNumber() const { return pageNumber_; }
  double FooterSpace = 0;
  bool FinalPass = false;
  bool TitleFlag = false;
  // Set while bands print as part of a page or column break: they never move
  // and ignore ForceNewPage/ForceNewColumn.
  bool InBreak() const { return breakDepth_ > 0; }
  TBRPrinter* PageSink() const { return sink_.get(); }
  std::unique_ptr<TBRPrinter> TakePageSink() { return std::move(sink_); }
  TBRDataSetList& RunDataSets() { return dataSets_; }
  void PrintBand(TBRCustomBand* band);
  double AvailableSpace() const;
  void AdvanceColumn();
  void BreakToNewPage();
  void BreakToNewColumn();
  void StartNewPage();
  void EndPage();
  void RecomputeFooterSpace();
  // The printables on the report and on its bands (through nested panels).
  std::vector<TBRPrintable*> AllPrintables() const;
  int TextHeight(const TFont& font, const std::string& text) const;
  int TextWidth(const TFont& font, const std::string& text) const;
  // The measures at 96 dpi as a report gives them while it prints no page:
  // also for a control that is on no report.
  static int DesignTextHeight(const TFont& font);
  static int DesignTextWidth(const TFont& font, const std::string& text);
  int RecordCount() const;
  int RecordNumber() const;

  void DefineProperties(TFiler& filer) override;
  // Stored measures a read refused: the values kept theirs from before,
  // and the loader tells the user which.
  void RefuseStoredMeasure(TBRRefusedMeasure entry) { refusedMeasures_.push_back(std::move(entry)); }
  std::vector<TBRRefusedMeasure> TakeRefusedMeasures() { return std::exchange(refusedMeasures_, {}); }

  // IBROwnerReport
  double PageWidth() const override { return Page.Width(); }
  double PageLength() const override { return Page.Length(); }
  bool ShowProgress() const override { return ShowProgressWindow; }
  bool UseStandardprinter() const override { return PrinterSettings.UseStandardprinter; }
  std::int32_t MemoryLimit() const override { return PrinterSettings.MemoryLimit; }
  void AfterPrint(TBRPrinter& sink) override;
  // IBRNotifyReport
  void PostPrintRequest(TBRPrinter& sink) override;
  void PreviewClosed(TBRPrinter& sink) override;

protected:
  bool CreatePageSink();
  void PrintPageDecorations();
  // The sink's paper length in the report's orientation.
  double RunPaperLength() const;
  std::unique_ptr<TBRController> master_;

private:
  friend class TBRBreakScope;
  std::vector<TBRRefusedMeasure> refusedMeasures_;
  void CollectDataSets();
  // The preview has shown the user that the store could not take a page
  // of this run.
  bool StoreFailureShown() const;
  // A preview needs OnPreview or the registered report windows: raises
  // EBRError naming the registration before a run starts without them.
  void RequirePreview() const;
  std::unique_ptr<TBREvEnvironment> functions_;
  std::unique_ptr<TBRPrinter> sink_;
  TBRDataSetList dataSets_;
  TBRImage* backImage_ = nullptr;
  std::atomic<bool> idle_ = true;
  std::atomic<bool> cancelled_ = false;
  bool swallowedColumn_ = false;
  int pageNumber_ = 0;
  int breakDepth_ = 0;
  bool pageStarted_ = false;
  bool modalPreview_ = false;
  // A print request that came while the run was ending; done once idle.
  std::atomic<bool> printPending_ = false;
  void FlushPendingPrint();
  // Receiver of the report's posted requests: they die with the report.
  std::unique_ptr<QObject> postTarget_;
  int previewWidth_ = 500, previewHeight_ = 500;
  std::vector<TBRCustomBand*> bandList_;
  bool bandsHidden_ = false;
  int bandRotation_ = 0;
  bool designChangePending_ = false;
  bool sizing_ = false;
  TBREvElement* pageNumberEntry_ = nullptr;
  TBREvElement* columnNumberEntry_ = nullptr;
};

// Runs one report's GenerateReport on its own thread; keeps the report and
// its sink as they were at creation.
class TBRCreateReportThread : public QThread {
public:
  explicit TBRCreateReportThread(TCustomBandRep& report) : report_(report), sink_(report.PageSink()) {}
  TBRPrinter* Sink() const { return sink_; }
  std::exception_ptr Error() const { return error_; }

protected:
  void run() override;

private:
  TCustomBandRep& report_;
  TBRPrinter* sink_;
  std::exception_ptr error_;
};

// Registers every engine class for reading stored reports.
void RegisterReportClasses();

// A stored measure of control (a band, a printable, the report itself) that
// the read refused: recorded on the report the control is on; a control on
// no report fails the read's error event naming it as
// "<control>.<property> = <stored>".
void RefuseStoredMeasure(TReader& reader, TControl& control, const std::string& property, const std::string& stored);

class TBandRep : public TCustomBandRep {
  TV_CLASS(TBandRep)
public:
  explicit TBandRep(TComponent* owner);
  void BindControllerBands() override;
  void ExecuteDataLoop() override;
};
