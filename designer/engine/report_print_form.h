#pragma once
// The hidden form in which the host dialogs print and preview report files:
// a form root owning the design report "BandReport" and its loader
// "BRDLoader1" (the print-only loader). No widget: it is never shown.

#include <string>

#include "designer/engine/designer_settings_file.h"
#include "platform/component/control.h"

class TDesignBandReport;
class TBRDLoader;

// What the designer's forms store for their design report: Arial 10 point,
// first-page header and last-page footer, one portrait column, no ruler,
// one copy, snapping to the grid, millimetres at zoom 100, no frame lines,
// no label settings, not prepared automatically.
void SetStoredReportSettings(TDesignBandReport& report);

class TReportPrintForm : public TForm {
  TV_CLASS(TReportPrintForm)
public:
  // Sets the report and the loader up and reads the loader's part of the
  // designer settings file (when it exists).
  explicit TReportPrintForm(TComponent* owner);
  ~TReportPrintForm() override;

  TDesignBandReport* BandReport() const { return bandReport_; }
  TBRDLoader* BRDLoader1() const { return loader_; }
  // From the settings file; the host dialog's value wins when it sets one.
  const TBRDLoaderSettings& LoaderSettings() const { return settings_; }

private:
  TDesignBandReport* bandReport_ = nullptr;  // owned as a component
  TBRDLoader* loader_ = nullptr;  // owned as a component
  TBRDLoaderSettings settings_;
};
