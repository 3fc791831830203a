/*
 * Carries what a host dialog gives an engine: the band, picture and query-parameter handlers and
 * the link to the dialog itself. SetHostDialog stores the dialog and its printer settings in the
 * link and has the dialog notify the engine when it goes. The engine passes that notification on
 * to Forget, and from then on PrintOffsetsMM answers false instead of reading settings of a freed
 * dialog.
 */
#include "designer/engine/hosted_engine.h"

#include "designer/engine/brd_printer_settings.h"
#include "platform/component/component.h"

// --- the host dialog link -----------------------------------------------------------------------

void TBRDHostDialogLink::Set(TComponent* engine, TComponent* dialog, const TBRDPrinterSettings* settings) {
  // The old dialog's notification is withdrawn only when another dialog, or none, takes its place.
  if (dialog_ && dialog_ != dialog) dialog_->RemoveFreeNotification(engine);
  dialog_ = dialog;
  // The settings are held by pointer and last no longer than the dialog, so without a dialog none
  // are kept.
  settings_ = dialog ? settings : nullptr;
  if (dialog) dialog->FreeNotification(engine);
}

void TBRDHostDialogLink::Forget(const TComponent* removed) {
  if (removed && removed == dialog_) {
    dialog_ = nullptr;
    settings_ = nullptr;
  }
}

bool TBRDHostDialogLink::PrintOffsetsMM(double& vertical, double& horizontal) const {
  // On false both arguments keep the values the caller gave them.
  if (!dialog_ || !settings_) return false;
  vertical = settings_->PrintOffsetVerticalMM;
  horizontal = settings_->PrintOffsetHorizontalMM;
  return true;
}

// --- the hooks ---------------------------------------------------------------------------

void TBRDHostedEngineHooks::BandBeforePrint(TBRCustomBand* band, bool& printBand) {
  // Without a handler printBand stays as the caller set it.
  if (BandBeforePrintEvent) BandBeforePrintEvent(band, printBand);
}

void TBRDHostedEngineHooks::DBImageBeforePrint(TBRDesignDBImage* element, TPicture& picture) {
  if (DBImageBeforePrintEvent) DBImageBeforePrintEvent(element, picture);
}

bool TBRDHostedEngineHooks::PrintOffsetsMM(double& vertical, double& horizontal) const {
  return hostDialog_.PrintOffsetsMM(vertical, horizontal);
}

void TBRDHostedEngineHooks::SetBandBeforePrint(std::function<void(TBRCustomBand*, bool&)> handler) {
  BandBeforePrintEvent = std::move(handler);
}

void TBRDHostedEngineHooks::SetDBImageBeforePrint(std::function<void(TBRDesignDBImage*, TPicture&)> handler) {
  DBImageBeforePrintEvent = std::move(handler);
}

void TBRDHostedEngineHooks::SetBeforeGetQueryParams(std::function<void(TDataSet*, bool&)> handler) {
  BeforeGetQueryParams = std::move(handler);
}

void TBRDHostedEngineHooks::SetHostDialog(TComponent* dialog, const TBRDPrinterSettings* settings,
                                          bool saveLoadPrinterSetup) {
  hostDialog_.Set(engine_, dialog, settings);
  SaveLoadPrinterSetup = saveLoadPrinterSetup;
}
