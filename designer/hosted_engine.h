#pragma once
// What the host dialogs hand an engine beyond the run-time loader's own
// events: the band and picture hooks, the query-parameter hook and the
// dialog it belongs to (its printer settings and SaveLoadPrinterSetup). The
// design engine and the print window's loader implement it; a plain
// run-time loader does not, and then these stay unset.

#include <functional>

class TBRCustomBand;
class TBRDesignDBImage;
class TBRDPrinterSettings;
class TComponent;
class TDataSet;
class TPicture;

class IBRDHostedEngine {
public:
  virtual ~IBRDHostedEngine() = default;
  virtual void SetBandBeforePrint(std::function<void(TBRCustomBand* band, bool& printBand)> handler) = 0;
  virtual void SetDBImageBeforePrint(std::function<void(TBRDesignDBImage* element, TPicture& picture)> handler) = 0;
  virtual void SetBeforeGetQueryParams(std::function<void(TDataSet* query, bool& doCancel)> handler) = 0;
  // The dialog the engine belongs to, with its printer settings.
  virtual void SetHostDialog(TComponent* dialog, const TBRDPrinterSettings* settings, bool saveLoadPrinterSetup) = 0;
};
