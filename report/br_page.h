#pragma once
// The report's page description (paper and margins) and its stored printer
// choices. Both stream as sub-objects of the report: the page's measures
// travel in its "Values" list (0.1 mm), paper, orientation and bins by name.

#include <cstdint>

#include "platform/component/component.h"
#include "report/br_frame.h"
#include "report/printer_settings.h"

class TCustomBandRep;

const TEnumInfo& BRPaperSizeInfo();
const TEnumInfo& BRBinInfo();
const TEnumInfo& BROrientationInfo();
const TEnumInfo& BRUnitInfo();

// Paper and margins. The engine reads and writes the measures in 0.1 mm; the
// published measures show them in the report's units.
class TBRPage : public TPersistent {
  TV_CLASS(TBRPage)
public:
  TBRPage() = default;
  double TopMargin = 100, BottomMargin = 100, LeftMargin = 100, RightMargin = 100;
  double ColumnSpace = 0;
  double Width() const { return width_; }
  double Length() const { return length_; }
  // Only while PaperSize is Custom.
  void SetWidth(double v);
  void SetLength(double v);
  int Columns() const { return columns_; }
  void SetColumns(int v) {
    if (v > 0 && v != columns_) {
      columns_ = v;
      Changed();
    }
  }
  TBROrientation Orientation() const { return orientation_; }
  void SetOrientation(TBROrientation o);
  TBRPaperSize PaperSize() const { return paperSize_; }
  void SetPaperSize(TBRPaperSize size);
  bool Ruler = true;

  // Units of the published measures (the report's); the report supplies
  // the font size of character units.
  TBRUnit Units = TBRUnit::MM;
  TCustomBandRep* Report = nullptr;
  // A measure in 0.1 mm shown in Units, and back.
  double Shown(double native, bool horizontal) const;
  double Native(double shown, bool horizontal) const;

  // The stored order of "Values".
  static constexpr int kValueCount = 7;
  static constexpr const char* kValueNames[kValueCount] = {"BottomMargin", "Length",      "TopMargin",  "Width",
                                                           "LeftMargin",   "RightMargin", "ColumnSpace"};
  void StoredValues(double (&v)[kValueCount]) const;
  void SetStoredValues(const double (&v)[kValueCount]);
  void DefineProperties(TFiler& filer) override;
  void Assign(const TPersistent* source) override;
  // The report takes the page's size and relayouts its bands; code that
  // writes the margins directly calls it.
  void Changed();

private:
  double width_ = 2100, length_ = 2970;
  int columns_ = 1;
  TBROrientation orientation_ = TBROrientation::poPortrait;
  TBRPaperSize paperSize_ = TBRPaperSize::A4;
};

class TBandRepPrinterSettings : public TPersistent {
  TV_CLASS(TBandRepPrinterSettings)
public:
  TBandRepPrinterSettings() = default;
  std::int32_t Copies = 1;
  TBRBin OutputBin = TBRBin::Auto;
  bool Duplex = false;
  std::int32_t FirstPage = 0, LastPage = 0;
  bool UseStandardprinter = false;
  bool UseCustomBinCode = false;
  std::int32_t CustomBinCode = 0;
  std::int32_t ExtendedDuplex = 0;
  bool UseCustomPaperCode = false;
  std::int32_t CustomPaperCode = 0;
  bool PrintMetaFile = false;
  std::int32_t MemoryLimit = 250000;
  std::int32_t PrintQuality = 0;
  std::int32_t Collate = 0;
  std::int32_t ColorOption = 0;
  // Not published: the printer (-1 = the default one).
  int PrinterIndex = -1;
  void Assign(const TPersistent* source) override;
};
