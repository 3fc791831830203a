/*
 * Carries printer settings between the host dialogs and a report, and describes the settings class
 * to the component system. Both copy directions run through one field-by-field helper, while the
 * orientation goes to and from the report's Page. Copying one settings object to another runs the
 * inherited Assign first, then takes the members added here.
 */
#include "designer/engine/brd_printer_settings.h"

#include "platform/component/class_builder.h"
#include "report/band_rep.h"

const TClassInfo& TBRDPrinterSettings::StaticClass() {
  using S = TBRDPrinterSettings;
  static const TClassInfo info =
      component::ClassBuilder<S>("TBRDPrinterSettings", &TBandRepPrinterSettings::StaticClass())
          .Float("PrintOffsetVerticalMM", &S::PrintOffsetVerticalMM, &S::PrintOffsetVerticalMM)
          .Float("PrintOffsetHorizontalMM", &S::PrintOffsetHorizontalMM, &S::PrintOffsetHorizontalMM)
          .Build();
  return info;
}

// A source that is only a TBandRepPrinterSettings makes the cast null, so the offsets and the
// orientation here keep their values.
void TBRDPrinterSettings::Assign(const TPersistent* source) {
  TBandRepPrinterSettings::Assign(source);
  if (auto* s = dynamic_cast<const TBRDPrinterSettings*>(source)) {
    PrintOffsetVerticalMM = s->PrintOffsetVerticalMM;
    PrintOffsetHorizontalMM = s->PrintOffsetHorizontalMM;
    Orientation = s->Orientation;
  }
}

namespace {

// The shared part of both directions.
void CopyCommon(const TBandRepPrinterSettings& from, TBandRepPrinterSettings& to) {
  // Base class references let either side be the report's settings or the dialogs'; a field added
  // here is carried in both directions.
  to.PrinterIndex = from.PrinterIndex;
  to.Copies = from.Copies;
  to.Duplex = from.Duplex;
  to.FirstPage = from.FirstPage;
  to.LastPage = from.LastPage;
  to.OutputBin = from.OutputBin;
  to.PrintMetaFile = from.PrintMetaFile;
  to.UseStandardprinter = from.UseStandardprinter;
  to.UseCustomBinCode = from.UseCustomBinCode;
  to.CustomBinCode = from.CustomBinCode;
  to.UseCustomPaperCode = from.UseCustomPaperCode;
  to.CustomPaperCode = from.CustomPaperCode;
  to.ExtendedDuplex = from.ExtendedDuplex;
}

}  // namespace

void CopyPrinterSettingsToReport(const TBRDPrinterSettings& settings, TCustomBandRep& report) {
  CopyCommon(settings, report.PrinterSettings);
  report.Page.SetOrientation(settings.Orientation);
}

void CopyPrinterSettingsFromReport(const TCustomBandRep& report, TBRDPrinterSettings& settings) {
  CopyCommon(report.PrinterSettings, settings);
  settings.Orientation = report.Page.Orientation();
}
