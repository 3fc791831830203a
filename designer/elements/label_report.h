#pragma once
// The designer's report class: a banded report that prints sheets of labels.
// Before each output it rearranges itself for the label settings (how many
// labels, from which position of a partly used first sheet), optionally runs
// once in advance to learn the page count, and afterwards undoes all of it.
// TBREChildBand is the child band of the row gap and of the spacers that
// skip used label positions.

#include <functional>
#include <string>
#include <vector>

#include "platform/component/class_info.h"
#include "report/band_rep.h"
#include "report/br_bands.h"

class QWidget;
class TBRPrintDialog;
class TEBandRep;

class TLabelSettings : public TPersistent {
  TV_CLASS(TLabelSettings)
public:
  TLabelSettings() = default;
  void Assign(const TPersistent* source) override;
  // 1-based position of the first label on the first sheet (up to 1: no skipping).
  int FirstLabel = 0;
  // Labels to print.
  int LabelCount = 0;
};

// The whole rows of height pitch that fit into space, at least 1 (a label
// taller than the page still takes a row of its own); 7.9999999 rows count
// as 8, since measures come from unit conversions.
int LabelRowsThatFit(double space, double pitch);

class TEBandRep : public TBandRep {
  TV_CLASS(TEBandRep)
public:
  explicit TEBandRep(TComponent* owner);
  ~TEBandRep() override;

  TLabelSettings& LabelSettings() { return labelSettings_; }
  const TLabelSettings& LabelSettings() const { return labelSettings_; }
  bool PrepareAutomatically = false;
  // Pages of the advance run; 0 when there was none.
  int PreparedPageCount() const { return preparedPageCount_; }
  bool LabelLayoutApplied() const { return applied_; }

  // True: go on with the output. A second call before RemoveLabelLayout
  // answers true at once. A call that fails undoes what it did and raises.
  virtual bool ApplyLabelLayout();
  virtual void RemoveLabelLayout();

  // The outputs with the label layout applied around them, removed on every
  // path (also when the output raises).
  void PrintWithLabelLayout();
  void PreviewWithLabelLayout();
  void PreviewModalWithLabelLayout();

  // This report's print dialog (bin, duplex, copies, printer, orientation,
  // range); Tag 1 and nothing changed when cancelled. Answers whether the
  // user accepted. The dialog comes from the designer's windows
  // (SetLabelPrinterSetupRunner); without them it answers false.
  bool RunPrinterSetupDialog(TBRPrintDialog& dialog, QWidget* parent = nullptr);

  void GenerateReport(bool compositePart) override;

  // Bands made for a run: the skip band and the spacers.
  TBRCustomBand* SkipBand() const { return skipBand_; }
  const std::vector<TBRCustomBand*>& SpacerBands() const { return spacers_; }

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  void BuildSkipBands(TBRCustomBand* labelBand);
  void FreeRunBands();
  void RunAdvance();
  TLabelSettings labelSettings_;
  bool applied_ = false;
  TBRCustomBand* skipBand_ = nullptr;
  std::vector<TBRCustomBand*> spacers_;
  TBRCustomBand* labelBand_ = nullptr;
  TComponent* labelBandMaster_ = nullptr;
  int preparedPageCount_ = 0;
  bool savedBandsHidden_ = false;
  bool bandsHiddenForRun_ = false;
};

// The body of RunPrinterSetupDialog: the designer's windows install it.
using TLabelPrinterSetupRunner = std::function<bool(TEBandRep& report, TBRPrintDialog& dialog, QWidget* parent)>;
TLabelPrinterSetupRunner SetLabelPrinterSetupRunner(TLabelPrinterSetupRunner runner);

// Makes the designer's functions known to the expressions of every report
// made from here on; each report runs it when it is made. The functions'
// layer installs it when the program registers that layer
// (RegisterDesignerFunctionsLayer, functions/function_hooks.h); until then
// making a report raises EInvalidOperation with this message.
using TDesignerFunctionsRegistration = void (*)();
void SetDesignerFunctionsRegistration(TDesignerFunctionsRegistration registration);
std::string MissingDesignerFunctionsMessage();

class TBREChildBand : public TBRChildBand {
  TV_CLASS(TBREChildBand)
public:
  explicit TBREChildBand(TComponent* owner);
  // How often the band came to print on the current page.
  int PagePrints = 0;
  // The user's handler, called after the page counting.
  TEvent<void(TBRCustomBand* sender, bool& printBand)> BeforePrint;

  // Counts the prints of a page; a band named "RowSpace" under a label band
  // leaves the gap out after the last row of a column.
  virtual void CountPagePrints(TBRCustomBand* sender, bool& printBand);
  // A run binds its bands first: the counting starts afresh.
  void BindReport(TCustomBandRep* report) override;

private:
  int lastPage_ = 0;
};

// Registers TEBandRep and TBREChildBand for reading stored reports.
void RegisterLabelReportClasses();
