#pragma once
// The bands of a report: horizontal strips printed as a whole at the
// report's current position, with page and column breaks, growth of
// stretching controls across pages, child and linked bands.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/component/strings.h"
#include "report/br_printable.h"
#include "report/br_unit_values.h"
#include "report/ev_value.h"
#include "report/evaluator.h"

class QRect;
class TDataSet;
class TBRCustomController;
class TBRController;
class TBRExpr;

enum class TBRBandType : int {
  rbTitle, rbPageHeader, rbDetail, rbPageFooter, rbSummary, rbGroupHeader, rbGroupFooter, rbSubDetail,
  rbColumnHeader, rbOverlay, rbChild
};

// Set while a band moves to a new column or page; one per run thread, so
// that runs on several threads do not disturb each other.
bool& PageBreakPending();

struct TBRBandSize {
  double Height = 20;
  double Width = 40;
};

using TBRBandBeforePrintEvent = std::function<void(TBRCustomBand* sender, bool& printBand)>;
using TBRBandAfterPrintEvent = std::function<void(TBRCustomBand* sender, bool bandPrinted)>;
using TBROnNeedDataEvent = std::function<void(TObject* sender, bool& moreData)>;

class TBRCustomBand : public TBRBasePanel {
  TV_CLASS(TBRCustomBand)
  TV_NOTIFIED_BY_LINKS(TBRCustomBand)
public:
  explicit TBRCustomBand(TComponent* owner);
  ~TBRCustomBand() override;

  virtual TBRBandType BandType() const { return type_; }
  virtual void BandCaption(std::string& text) const;
  virtual void DefaultBandName(std::string& text) const;
  // The band forgets the report when it is freed (a free-notification link).
  virtual void BindReport(TCustomBandRep* report);
  TCustomBandRep* ParentReport() const { return parentReport_; }

  const TBRBandSize& BandSize() const { return size_; }
  // The stored form of the size ("Size.Values").
  TBRUnitValues* SizeValues() const { return sizeValues_.get(); }
  void SetBandHeight(double h);
  void SetBandWidth(double w);

  TBRBandAfterPrintEvent AfterPrint;
  TBRBandBeforePrintEvent BeforePrint;
  bool AlignToBottom = false;
  bool TransparentBand = false;
  bool ForceNewColumn = false;
  bool ForceNewPage = false;
  bool PreCaluculateBandHeight = false;
  bool KeepOnOnePage = false;
  TBRCustomBand* LinkBand() const { return linkBand_; }
  void SetLinkBand(TBRCustomBand* band);
  bool HasChild() const { return ChildBand() != nullptr; }
  void SetHasChild(bool value);

  // The controller printing this band as its detail band (aggregates).
  TBRCustomController* Controller = nullptr;
  double ExtraHeight = 0;

  virtual void PrintBand();
  void MakeSpace();
  double StackHeight(bool withLinks) const;
  double ExpandedHeight();
  bool CanExpand(double extra) const;
  bool ExpandBand(double extra, double& newExtra, bool& expanded);
  TBRCustomBand* ChildBand() const;
  void AdvanceY();

  void SetParent(TWinControl* parent) override;
  void SetBounds(int left, int top, int width, int height) override;
  // The report's layout places the band (pixels; the width in 0.1 mm).
  void PlaceBand(int left, int top, double width);

  // Design view: the panel, the ruler, the outline, the frame and the
  // band-type caption at the lower left.
  void Paint(printing::TCanvas& canvas) override;

  void DefineProperties(TFiler& filer) override;

protected:
  void SetType(TBRBandType t);
  void Notification(TComponent* component, TOperation operation) override;
  void BeforeDestruction() override;
  void ApplyZoom() override;
  // The report rebuilds its band list and layout (a link or type changed).
  void BandListChanged();
  // What the design view's band-type caption must not cover (band
  // coordinates): the visible controls; a design layer adds what it draws.
  virtual void CaptionObstacles(printing::TCanvas& canvas, std::vector<QRect>& taken) const;

private:
  void ApplyBounds();
  // Selects the ruler font and answers the caption and where it stands:
  // at the lower left, else the nearest free place in the band; empty
  // when the band has none.
  QRect CaptionArea(printing::TCanvas& canvas, std::string& caption) const;
  TBRBandType type_ = TBRBandType::rbDetail;
  TCustomBandRep* parentReport_ = nullptr;
  TBRBandSize size_;
  std::unique_ptr<TBRUnitValues> sizeValues_;
  TBRCustomBand* linkBand_ = nullptr;
  bool applying_ = false;
};

class TBRBand : public TBRCustomBand {
  TV_CLASS(TBRBand)
public:
  explicit TBRBand(TComponent* owner) : TBRCustomBand(owner) {}
  void SetBandType(TBRBandType t) {
    SetType(t);
    BandListChanged();
  }
};

class TBRChildBand : public TBRCustomBand {
  TV_CLASS(TBRChildBand)
  TV_NOTIFIED_BY_LINKS(TBRChildBand)
public:
  explicit TBRChildBand(TComponent* owner);
  TBRCustomBand* ParentBand() const { return parentBand_; }
  void SetParentBand(TBRCustomBand* band);
  // While a page footer's child prints it counts as a page footer.
  void SwitchType(TBRBandType t) { SetType(t); }

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  TBRCustomBand* parentBand_ = nullptr;
};

class TBRGroup : public TBRCustomBand {
  TV_CLASS(TBRGroup)
  TV_NOTIFIED_BY_LINKS(TBRGroup)
public:
  explicit TBRGroup(TComponent* owner);
  ~TBRGroup() override;
  std::string Expression;
  TBRCustomBand* FooterBand() const { return footerBand_; }
  void SetFooterBand(TBRCustomBand* band);
  TComponent* Master() const { return master_; }
  void SetMaster(TComponent* master);
  bool ReprintOnNewPage = false;

  // Group state of a run.
  bool Changed = false;
  bool HasValue = false;
  bool Open = false;
  int Page = 1;
  TBREvValue Value;
  void Prepare();
  void Unprepare();
  void CheckChange();
  void CheckReprint();
  void SetParent(TWinControl* parent) override;

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  TBRCustomBand* footerBand_ = nullptr;
  TComponent* master_ = nullptr;
  std::unique_ptr<TBREvaluator> evaluator_;
};

class TBRControllerBand : public TBRCustomBand {
  TV_CLASS(TBRControllerBand)
public:
  explicit TBRControllerBand(TComponent* owner);
  ~TBRControllerBand() override;
  TBRCustomController* BandController() const { return controller_.get(); }
  TComponent* Master() const;
  void SetMaster(TComponent* master);
  bool PrintBefore() const;
  void SetPrintBefore(bool v);
  virtual void PublishEnvironmentValue();
  virtual void WithdrawEnvironmentValue();
  virtual void EnvironmentExpression(std::string& text) const { text.clear(); }
  void BindReport(TCustomBandRep* report) override;
  void SetParent(TWinControl* parent) override;

protected:
  virtual std::unique_ptr<TBRCustomController> CreateController();
  void MakeController();
  void ChangeName(const std::string& newName) override;

private:
  std::unique_ptr<TBRCustomController> controller_;
  bool published_ = false;
};

class TBRSubDetail : public TBRControllerBand {
  TV_CLASS(TBRSubDetail)
public:
  explicit TBRSubDetail(TComponent* owner);
  TBRController* SubController() const;
  TDataSet* DataSet() const;
  void SetDataSet(TDataSet* ds);
  TBRCustomBand* HeaderBand() const;
  void SetHeaderBand(TBRCustomBand* band);
  TBRCustomBand* FooterBand() const;
  void SetFooterBand(TBRCustomBand* band);
  bool PrintIfEmpty() const;
  void SetPrintIfEmpty(bool v);
  void SetOnNeedData(TBROnNeedDataEvent e);
  void AddAggregate(TBRExpr* expression);
  void BandCaption(std::string& text) const override { text = "Sub Detail"; }
};

class TBRLoopBand : public TBRControllerBand {
  TV_CLASS(TBRLoopBand)
public:
  explicit TBRLoopBand(TComponent* owner);
  int PrintCount() const;
  void SetPrintCount(int v);
  void BandCaption(std::string& text) const override { text = "Loop Band"; }
  void DefaultBandName(std::string& text) const override { text = "LoopBand"; }
  void EnvironmentExpression(std::string& text) const override;

protected:
  std::unique_ptr<TBRCustomController> CreateController() override;
};

class TBRStringsBand : public TBRControllerBand {
  TV_CLASS(TBRStringsBand)
public:
  explicit TBRStringsBand(TComponent* owner);
  TStrings& Items() const;
  void BandCaption(std::string& text) const override { text = "Strings Band"; }
  void DefaultBandName(std::string& text) const override { text = "StringsBand"; }
  void EnvironmentExpression(std::string& text) const override { text = "''"; }

protected:
  std::unique_ptr<TBRCustomController> CreateController() override;
};
