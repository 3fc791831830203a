#pragma once
// The host component that prints report files without a window of the
// host's own: it loads a file (or a stream, or a blob) into a hidden
// report print form and prints it, previews it (in a preview window, or in
// the host's own preview control) or runs the printer setup. The host's
// events and settings go to the report and its loader before each load.

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "designer/elements/design_report.h"
#include "designer/elements/label_report.h"
#include "designer/engine/brd_printer_settings.h"
#include "designer/stream/runtime_loader.h"
#include "platform/component/form_types.h"
#include "report/ui/br_preview.h"

class TBRCustomBand;
class TBRDesignDBImage;
class TField;
class TReportPrintForm;

using TBRDReportFormEvent = TEvent<void(TComponent* form, TRuntimeComponentLoader* brd)>;

class TReportPrinterDialog : public TComponent {
  TV_CLASS(TReportPrinterDialog)
public:
  explicit TReportPrinterDialog(TComponent* owner);
  ~TReportPrinterDialog() override;

  // Published, in their stored order.
  TEvent<void(TStream& data)> OnLoadReport;
  TEvent<void(TObject* sender, bool& moreData)> OnNeedData;
  TEvent<void(TCustomBandRep* sender, bool& printReport)> BeforePrint;
  TEvent<void(TCustomBandRep* sender)> OnStartPage;
  TEvent<void(TCustomBandRep* sender)> OnEndPage;
  TEvent<void(TObject* sender)> AfterPrint;
  TEvent<void(TObject* sender)> AfterPreview;
  TEvent<void(TBRCustomBand* sender, bool& printBand)> BandBeforePrint;
  TBeforeExecuteScriptEvent BeforeExecuteScript;
  TEvent<void(TBRDesignDBImage* sender, TPicture& picture)> DBImageBeforePrint;
  TBRDReportFormEvent AfterReportLoaded;
  TBRDReportFormEvent AfterReportFormCreated;
  TDataSetNotifyEvent BeforeOpenDataset;
  TDataSetNotifyEvent OnCalcFields;
  TEvent<void(TDataSet* query, bool& doCancel)> BeforeGetQueryParams;
  TLabelSettings* LabelSettings() const { return &labelSettings_; }
  void SetLabelSettings(TLabelSettings* value) { labelSettings_.Assign(value); }
  bool ShowFilterBeforePrint = false;
  std::string SessionName;
  bool UseDataModules = false;
  bool UseCurrentDatasets = false;
  bool SaveLoadPrinterSetup = false;
  bool ScriptsEnabled = true;
  bool PrepareAutomatically = false;
  bool PrintIfEmpty = true;
  TBRDPrinterSettings* PrinterSettings() const { return &printerSettings_; }
  void SetPrinterSettings(TBRDPrinterSettings* value) { printerSettings_.Assign(value); }
  // When on, PrinterSettings replace the report's own after every load.
  bool UsePrinterSettings = false;
  bool UseModalPreview = false;
  TFormStyle PrevFormStyle = TFormStyle::fsNormal;
  TWindowState PreviewInitialState = TWindowState::wsMaximized;
  // 0 or less reads as 500.
  int PreviewWidth() const { return previewWidth_ > 0 ? previewWidth_ : 500; }
  void SetPreviewWidth(int v) { previewWidth_ = v; }
  int PreviewHeight() const { return previewHeight_ > 0 ? previewHeight_ : 500; }
  void SetPreviewHeight(int v) { previewHeight_ = v; }
  std::string Version() const { return "1.59.0"; }
  void SetVersion(const std::string&) {}

  // Why a data set of the host cannot open, in the host's words (handed to
  // the engine, see TRuntimeComponentLoader::DatasetOpenFailureReason).
  std::function<std::string(TDataSet* dataSet, const std::string& message)> DatasetOpenFailureReason;

  // Previews go into this control instead of a preview window while it
  // lives.
  QPointer<TBRPreview> BRPreview;

  // False when the user cancelled; UsePrinterSettings is on afterwards and
  // PrinterSettings hold what the dialog left, also after a cancel.
  bool RunPrinterSetup();
  // Whether the file was loaded.
  bool PreviewReportFile(const std::string& fileName);
  bool PrintReportFile(const std::string& fileName);

  // Load into the current report form's engine; false (after one message)
  // when the file is missing or damaged.
  virtual bool LoadFromFile(const std::string& fileName);
  virtual bool LoadFromStream(TStream& stream);
  virtual bool LoadFromBlob(TField* blobField);

  // The current report form and its engine (null when there is none).
  TComponent* ReportForm() const { return reportForm_; }
  TRuntimeComponentLoader* Engine() const { return engine_; }
  TDesignBandReport* Report() const { return report_; }

  void DefineProperties(TFiler& filer) override;

protected:
  virtual void CreateReportForm();
  virtual void FreeReportForm();
  virtual void CopyEventsToReport();
  // Whether the current form edits its report rather than running it.
  virtual bool EditsReport() const { return false; }
  // A report form the subclass made becomes the current one.
  void SetCurrentForm(TComponent* form, TRuntimeComponentLoader* engine, TDesignBandReport* report);
  // Runs one operation of the dialog; forms let go while one runs are freed
  // when the outermost one ends (a preview may still show them).
  template <class F>
  auto Operation(F&& f);
  void Notification(TComponent* component, TOperation operation) override;

private:
  // fileName names the file in a load error's message (empty for a stream
  // or a blob).
  bool LoadWith(const std::function<void()>& load, const std::string& missingFile, const std::string& fileName = {});
  void RetireCurrentForm();

  mutable TLabelSettings labelSettings_;
  mutable TBRDPrinterSettings printerSettings_;
  int previewWidth_ = 500, previewHeight_ = 500;
  TComponent* reportForm_ = nullptr;
  TRuntimeComponentLoader* engine_ = nullptr;
  TDesignBandReport* report_ = nullptr;
  int running_ = 0;
  std::vector<component::Owned<TComponent>> retired_;
};

template <class F>
auto TReportPrinterDialog::Operation(F&& f) {
  ++running_;
  struct Done {
    TReportPrinterDialog* self;
    ~Done() {
      if (--self->running_ == 0) self->retired_.clear();
    }
  } done{this};
  return f();
}
