#pragma once
// What the host dialogs hand an engine beyond the run-time loader's own
// events: the band and picture hooks, the query-parameter hook and the
// dialog it belongs to (its printer settings and SaveLoadPrinterSetup). The
// design engine and the print window's loader implement it; a plain
// run-time loader does not, and then these stay unset.

#include <functional>

#include "designer/elements/design_report_host.h"
#include "platform/component/class_info.h"

class TBRCustomBand;
class TBRDesignDBImage;
class TBRDPrinterSettings;
class TComponent;
class TDataSet;
class TPicture;

using TBRDBandBeforePrint = TEvent<void(TBRCustomBand* band, bool& printBand)>;
using TBRDDBImageBeforePrint = TEvent<void(TBRDesignDBImage* element, TPicture& picture)>;
using TBRDBeforeGetQueryParams = TEvent<void(TDataSet* query, bool& doCancel)>;

class IBRDHostedEngine {
public:
  virtual ~IBRDHostedEngine() = default;
  virtual void SetBandBeforePrint(std::function<void(TBRCustomBand* band, bool& printBand)> handler) = 0;
  virtual void SetDBImageBeforePrint(std::function<void(TBRDesignDBImage* element, TPicture& picture)> handler) = 0;
  virtual void SetBeforeGetQueryParams(std::function<void(TDataSet* query, bool& doCancel)> handler) = 0;
  // The dialog the engine belongs to, with its printer settings.
  virtual void SetHostDialog(TComponent* dialog, const TBRDPrinterSettings* settings, bool saveLoadPrinterSetup) = 0;
};

// The host dialog an engine belongs to, with its printer settings. The
// engine watches the dialog: a freed dialog is forgotten.
class TBRDHostDialogLink {
public:
  TComponent* Dialog() const { return dialog_; }
  void Set(TComponent* engine, TComponent* dialog, const TBRDPrinterSettings* settings);
  // The engine's removal notification: forgets a freed dialog.
  void Forget(const TComponent* removed);
  // The dialog's print offsets; false without a dialog.
  bool PrintOffsetsMM(double& vertical, double& horizontal) const;

private:
  TComponent* dialog_ = nullptr;
  const TBRDPrinterSettings* settings_ = nullptr;
};

// What the design engine and the print window's loader do alike for their
// host: the band, picture and query-parameter hooks, and the dialog link
// with its print offsets. engine is the component that holds these hooks;
// it watches the dialog and calls ForgetHostDialog on a removal.
class TBRDHostedEngineHooks : public IBRDesignReportHost, public IBRDHostedEngine {
public:
  explicit TBRDHostedEngineHooks(TComponent* engine) : engine_(engine) {}
  TBRDHostedEngineHooks(const TBRDHostedEngineHooks&) = delete;
  TBRDHostedEngineHooks& operator=(const TBRDHostedEngineHooks&) = delete;

  TBRDBandBeforePrint BandBeforePrintEvent;
  TBRDDBImageBeforePrint DBImageBeforePrintEvent;
  TBRDBeforeGetQueryParams BeforeGetQueryParams;
  bool SaveLoadPrinterSetup = false;

  void BandBeforePrint(TBRCustomBand* band, bool& printBand) override;
  void DBImageBeforePrint(TBRDesignDBImage* element, TPicture& picture) override;
  bool PrintOffsetsMM(double& vertical, double& horizontal) const override;

  void SetBandBeforePrint(std::function<void(TBRCustomBand* band, bool& printBand)> handler) override;
  void SetDBImageBeforePrint(std::function<void(TBRDesignDBImage* element, TPicture& picture)> handler) override;
  void SetBeforeGetQueryParams(std::function<void(TDataSet* query, bool& doCancel)> handler) override;
  void SetHostDialog(TComponent* dialog, const TBRDPrinterSettings* settings, bool saveLoadPrinterSetup) override;
  // The host dialog the engine belongs to; null for none.
  TComponent* HostDialog() const { return hostDialog_.Dialog(); }

protected:
  void ForgetHostDialog(const TComponent* removed) { hostDialog_.Forget(removed); }

private:
  TComponent* engine_;
  TBRDHostDialogLink hostDialog_;
};
