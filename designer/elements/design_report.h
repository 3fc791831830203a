#pragma once
// The report of every designed report: a label report with the event
// scripts of the report and its elements, the band print rules of the
// designer (print switch, condition, page filters, no page footer on the
// last page), the fields' display labels on data-field elements, the printer
// by name, the host's paper offsets and a design background. It is bound to
// the component that edits or loads it and lists itself among the running
// reports while it prints.

#include <memory>
#include <string>
#include <vector>

#include "designer/elements/design_report_link.h"
#include "designer/elements/label_report.h"
#include "platform/component/control.h"
#include "platform/component/picture.h"
#include "platform/component/strings.h"
#include "report/ev_value.h"

class IBRDesignReportHost;
class TBRDesignBand;
class TRuntimeComponentLoader;

using TBeforeExecuteScriptEvent =
    TEvent<void(TObject* sender, const std::string& eventName, TStrings* script, bool& executeScript)>;

class TDesignBandReport : public TEBandRep, public IBRDesignReport {
  TV_CLASS(TDesignBandReport)
public:
  explicit TDesignBandReport(TComponent* owner);
  ~TDesignBandReport() override;

  // Published.
  TBitmap* DesignBackground() const { return designBackground_.get(); }
  void WriteDesignBackground(const TBitmap* picture);
  int DesignBackgroundDX = 0, DesignBackgroundDY = 0;
  // The ruler panel of the designer's window, repainted with the report.
  TControl* RulerPanel() const { return rulerPanel_; }
  void SetRulerPanel(TControl* panel);
  TStringList& Script() { return script_; }
  void SetScript(const TStrings* lines);
  // The printer at the stored index ('' for none); a name sets the index of
  // the first installed printer of that name in any case, an unknown name
  // changes nothing.
  std::string PrinterName() const;
  void SetPrinterName(const std::string& name);
  TBeforeExecuteScriptEvent BeforeExecuteScript;
  // The user's report events (the engine's slots of these names carry the
  // report's own hooks while it prints).
  TEvent<void(TCustomBandRep* sender, bool& printReport)> BeforePrint;
  TEvent<void(TObject* sender)> AfterPrint;
  TEvent<void(TCustomBandRep* sender)> OnStartPage;
  TEvent<void(TCustomBandRep* sender)> OnEndPage;
  TEvent<void(TObject* sender)> AfterPreview;

  // The component that edits or loads the report: the first run-time
  // loader of its owner.
  TRuntimeComponentLoader* BoundLoader() const override;
  IBRDesignReportHost* Host() const;
  IBRDesignReportHost* DesignEngine() const override;
  bool SummaryPrinted() const { return summaryPrinted_; }
  bool HooksInstalled() const { return hooksInstalled_; }

  // The output entry points of the host dialogs and the designer. A preview
  // that fails shows the error and keeps no pages; a print passes it on.
  void RunPreview(bool hideBands);
  void RunPrint(bool hideBands);
  void RunPreviewModal();
  // Runs the script section [element name.eventName]; result is an error
  // value unless it RETURNs one.
  void RunElementScript(TComponent* element, const std::string& eventName, TBREvValue& result);
  // Data-field elements show their fields' display labels, expressions
  // their expressions.
  void RefreshElementCaptions();

  virtual void DragOver(TObject* sender, TObject* source, int x, int y, TDragState state, bool& accept);
  virtual void DragDrop(TObject* sender, TObject* source, int x, int y);
  void BandAfterPrint(TBRCustomBand* band) override;
  void BandBeforePrint(TBRCustomBand* band, bool& printBand) override;
  void DBImageBeforePrint(TBRDesignDBImage* element, TPicture& picture) override;
  virtual bool PromptQueryParams();
  // Empties the report before a new definition is built.
  virtual void ResetReport();
  // The preparation for printing, and its undo.
  bool ApplyLabelLayout() override;
  void RemoveLabelLayout() override;

  const TStrings& ScriptLines() const override { return script_; }
  void PaintElementFrame(const TBRPrintable& element, printing::TCanvas& canvas) override;
  void Paint(printing::TCanvas& canvas) override;
  // The clipboard keys of the design engine.
  void KeyDown(int& key, TShiftState shift) override;

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  void InstallHooks();
  void RemoveHooks();
  void ApplyPageFooterRules();
  void SetRichTextsEnabled(bool fromEditor);
  // Ends a failed preview: the error shown, no pages kept.
  void PreviewFailed(const std::exception* error);
  void PaintBackground(printing::TCanvas& canvas);

  std::unique_ptr<TBitmap> designBackground_;
  TControl* rulerPanel_ = nullptr;
  TStringList script_;
  mutable TRuntimeComponentLoader* loader_ = nullptr;
  bool summaryPrinted_ = false;
  bool hooksInstalled_ = false;
  // What the preparation changed, for its undo.
  struct TSaved {
    TBRReportBeforePrintEvent BeforePrint;
    std::function<void(TObject*)> AfterPrint, AfterPreview;
    TBRNotifyEvent OnStartPage, OnEndPage;
    double TopMargin = 0, BottomMargin = 0, LeftMargin = 0;
    TBRReportOptions Options;
    std::vector<std::pair<TBRCustomBand*, bool>> FooterEnabled;
  } saved_;
  TBRDesignBand* summaryBand_ = nullptr;
  TBRCustomBand* labelBand_ = nullptr;
};

// Registers the design report, bands and elements for reading definitions.
void RegisterDesignClasses();
