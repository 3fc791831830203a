#pragma once
// The host dialogs' printer settings: the report's printer settings and two
// print offsets (millimetres) that are only stored here and applied by the
// design report while it prints.

#include "report/br_page.h"

class TCustomBandRep;

class TBRDPrinterSettings : public TBandRepPrinterSettings {
  TV_CLASS(TBRDPrinterSettings)
public:
  TBRDPrinterSettings() = default;
  double PrintOffsetVerticalMM = 0;
  double PrintOffsetHorizontalMM = 0;
  // Kept beside the engine's values: the page orientation the settings
  // were taken with.
  TBROrientation Orientation = TBROrientation::poPortrait;
  void Assign(const TPersistent* source) override;
};

// Copies the settings the host dialogs carry between a report and their
// own settings (not MemoryLimit, PrintQuality, Collate, ColorOption, nor the
// offsets): printer, orientation, copies, duplex, page range, bin, metafile
// printing, standard printer, custom bin and paper codes.
void CopyPrinterSettingsToReport(const TBRDPrinterSettings& settings, TCustomBandRep& report);
void CopyPrinterSettingsFromReport(const TCustomBandRep& report, TBRDPrinterSettings& settings);
