/*
 * Declares the controller tree of a run. The base class holds the links, the lists of
 * sub-controllers and groups, and the default pass; the derived classes replace RunLoop with a
 * walk over records, a counter or a list of strings. The last two also override CurrentValue,
 * which PublishValue passes on to expressions.
 */
#pragma once
// Controllers decide which band prints when: the master controller of a
// report walks its data set (or asks OnNeedData), printing group headers,
// sub-controllers, the detail band and group footers; loop and strings
// controllers repeat one band.

#include <memory>
#include <vector>

#include "platform/component/component.h"
#include "platform/component/strings.h"
#include "report/br_bands.h"

class TBREmbeddedEntry;
class TBREvEmbeddedFunction;

class TBRCustomController : public TComponent {
  TV_CLASS(TBRCustomController)
  TV_NOTIFIED_BY_LINKS(TBRCustomController)
public:
  // creator: the component that made it; standing: the band or report that
  // stands for it (other controllers' and groups' Master).
  TBRCustomController(TComponent* creator, TComponent* standing);
  ~TBRCustomController() override;

  TComponent* Creator() const { return creator_; }
  TComponent* Standing() const { return standing_; }
  TComponent* ControllerMaster() const { return master_; }
  void SetControllerMaster(TComponent* master);
  TCustomBandRep* ParentReport() const { return report_; }
  void SetParentReport(TCustomBandRep* r) { report_ = r; }
  // Read by the base and the data controller; the loop and strings controllers ignore it.
  bool PrintIfEmpty = true;
  bool PrintBefore() const { return printBefore_; }
  // Takes effect at the next CollectSubControllers, which sorts sub-controllers into before_ and
  // after_.
  virtual void WritePrintBefore(bool v) { printBefore_ = v; }
  const std::vector<TBRGroup*>& Groups() const { return groups_; }

  // A controller without a value of its own answers an error value.
  virtual void CurrentValue(TBREvValue& value) { value.SetError(); }
  virtual void CollectSubControllers();
  virtual void RunLoop();
  virtual void PrepareRun();
  virtual void FinishRun();
  virtual void RunFollowingSubControllers();
  virtual void RunPrecedingSubControllers();
  virtual void PrintEmpty();
  virtual void AddDataSetsToReport() {}
  virtual void PublishValue();
  // Appends the controller's bands in layout order (the report's band list).
  virtual void ListBands(std::vector<TBRCustomBand*>& list) const;

  void ReprintGroupHeaders();
  void AddAggregate(TBRExpr* expression);
  void NotifyAggregates();

protected:
  void Notification(TComponent* component, TOperation operation) override;
  bool Cancelled() const;
  // Pointers owned elsewhere and valid only as of the last CollectSubControllers. before_ runs
  // ahead of the controller's own band, after_ behind it; groups_ goes from outermost to
  // innermost.
  std::vector<TBRCustomController*> before_, after_;
  std::vector<TBRGroup*> groups_;

private:
  TComponent* creator_;
  TComponent* standing_;
  TComponent* master_ = nullptr;
  TCustomBandRep* report_ = nullptr;
  bool printBefore_ = false;
  std::vector<TBRExpr*> aggregates_;
  // Set from PrepareRun to FinishRun; null switches PublishValue off.
  TBREvEmbeddedFunction* entry_ = nullptr;
};

class TBRController : public TBRCustomController {
  TV_CLASS(TBRController)
  TV_NOTIFIED_BY_LINKS(TBRController)
public:
  using TBRCustomController::TBRCustomController;
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* ds);
  // Each of the three bands may be null and is then left out of printing and of the band list.
  TBRCustomBand* DetailBand = nullptr;
  TBRCustomBand* HeaderBand = nullptr;
  TBRCustomBand* FooterBand = nullptr;
  TBROnNeedDataEvent OnNeedData;
  int DetailNumber() const { return detailNumber_; }

  void RunLoop() override;
  void PrintEmpty() override;
  void AddDataSetsToReport() override;
  void ListBands(std::vector<TBRCustomBand*>& list) const override;

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  bool CheckGroups();
  void PrintGroupHeaders();
  void PrintGroupFooters();
  void PrintBand(TBRCustomBand* band);
  TDataSet* dataSet_ = nullptr;
  // Counts from 1 within a run and keeps the last number afterwards; RunLoop sets it back to 0.
  int detailNumber_ = 0;
};

class TBRLoopController : public TBRCustomController {
  TV_CLASS(TBRLoopController)
public:
  using TBRCustomController::TBRCustomController;
  int PrintCount = 0;
  int Counter() const { return counter_; }
  void CurrentValue(TBREvValue& value) override { value.SetInteger(counter_); }
  void RunLoop() override;

private:
  // Zero-based, and back at 0 when the loop ends or is cancelled.
  int counter_ = 0;
};

class TBRStringsController : public TBRCustomController {
  TV_CLASS(TBRStringsController)
public:
  using TBRCustomController::TBRCustomController;
  TStringList Items;
  void CurrentValue(TBREvValue& value) override;
  void RunLoop() override;

private:
  // -1 whenever no loop is running.
  int index_ = -1;
};
