/*
 * Turns paper sizes and bins into device codes and back, and carries settings between
 * TPrinterSettings and the device mode of a TBRPrinterObject. Attach stores the printer object and
 * reads from it; ApplyToPrinter later builds a mode from the run's choices and stores it there.
 * BeginJob takes whatever mode is in force at that moment, so settings have to be applied before
 * the job starts. Both directions pass a local copy of the mode through an event handler, which
 * may alter it or cancel.
 */
#include "report/printer_settings.h"

#include <array>
#include <QPageSize>
#include <cmath>

#include "platform/component/class_info.h"

using namespace printing;

namespace {

// Indexed by the TBRPaperSize ordinal, so the order must follow the enum exactly: A4 is ordinal 9
// and finds "A4 210 x 297 mm". A missing entry would leave a null pointer at the end of the array.
constexpr std::array<const char*, kPaperSizeCount> kPaperNames = {
    "Default size",
    "Letter 8 1/2 x 11 in",
    "Letter Small 8 1/2 x 11 in",
    "Tabloid 11 x 17 in",
    "Ledger 17 x 11 in",
    "Legal 8 1/2 x 14 in",
    "Statement 5 1/2 x 8 1/2 in",
    "Executive 7 1/2 x 10 in",
    "A3 297 x 420 mm",
    "A4 210 x 297 mm",
    "A4 Small 210 x 297 mm",
    "A5 148 x 210 mm",
    "B4 250 x 354 mm",
    "B5 182 x 257 mm",
    "Folio 8 1/2 x 13 in",
    "Quarto 215 x 275 mm",
    "10 x 14 in",
    "11 x 17 in",
    "Note 8 1/2 x 11 in",
    "Envelope #9 3 7/8 x 8 7/8",
    "Envelope #10 4 1/8 x 9 1/2",
    "Envelope #11 4 1/2 x 10 3/8",
    "Envelope #12 4 3/4 x 11",
    "Envelope #14 5 x 11 1/2",
    "C sheet 17 x 22 in",
    "D sheet 22 x 34 in",
    "E sheet 34 x 44 in",
    "Envelope DL 110 x 220 mm",
    "Envelope C5 162 x 229 mm",
    "Envelope C3 324 x 458 mm",
    "Envelope C4 229 x 324 mm",
    "Envelope C6 114 x 162 mm",
    "Envelope C65 114 x 229 mm",
    "Envelope B4 (JIS) 250 x 353 mm",
    "Envelope B5 (JIS) 176 x 250 mm",
    "Envelope B6 176 x 125 mm",
    "Envelope 110 x 230 mm",
    "Envelope Monarch 3.875 x 7.5 in",
    "6 3/4 Envelope 3 5/8 x 6 1/2 in",
    "US Std Fanfold 14 7/8 x 11 in",
    "German Std Fanfold 8 1/2 x 12 in",
    "German Legal Fanfold 8 1/2 x 13 in",
    "B4 (ISO) 250 x 353 mm",
    "Japanese Postcard 100 x 148 mm",
    "9 x 11 in",
    "10 x 11 in",
    "15 x 11 in",
    "Envelope Invite 220 x 220 mm",
    "RESERVED--DO NOT USE",
    "RESERVED--DO NOT USE",
    "Letter Extra 9 1/2 x 12 in",
    "Legal Extra 9 1/2 x 15 in",
    "Tabloid Extra 11.69 x 18 in",
    "A4 Extra 236 x 322 mm",
    "Letter Transverse 11 x 8 1/2 in",
    "A4 Transverse 297 z 210 mm",
    "Letter Extra Transverse 12 x 9 1/2 in",
    "SuperASuperAA4 227 x 356 mm",
    "SuperBSuperBA3 305 x 487 mm",
    "Letter Plus 8.5 x 12.69 in",
    "A4 Plus 210 x 330 mm",
    "A5 Transverse 210 x 148 mm",
    "B5 (JIS) Transverse 257 x 182 mm",
    "A3 Extra 322 x 445 mm",
    "A5 Extra 174 x 235 mm",
    "B5 (ISO) Extra 201 x 276 mm",
    "A2 420 x 594 mm",
    "A3 Transverse 420 z 297 mm",
    "A3 Extra Transverse 445 z 322 mm",
    "Custom Size",
};

// Indexed by the TBRBin ordinal. Codes 1 and 14 appear twice, so the way back is not unique: Upper
// gives 1, but BinOfCode(1) gives First, and code 14 comes back as Cassette, not Last.
constexpr std::array<int, 14> kBinCodes = {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 14};

// One inch is 254 tenths of a millimetre: 75 pixels at 300 dpi give 0.25 * 254 = 63.5, rounded to
// 64. A resolution of zero or less yields 0 instead of a division by zero.
std::int32_t PixelsToTenthMm(int pixels, int dpi) {
  return dpi > 0 ? static_cast<std::int32_t>(std::lround(static_cast<double>(pixels) / dpi * 254.0)) : 0;
}

}  // namespace

void PaperSizeName(TBRPaperSize size, std::string& name) {
  const int i = static_cast<int>(size);
  name = i >= 0 && i < kPaperSizeCount ? kPaperNames[static_cast<std::size_t>(i)] : "";
}

std::string PaperSizeName(TBRPaperSize size) {
  std::string name;
  PaperSizeName(size, name);
  return name;
}

// Custom has ordinal 69 but its device code is DMPAPER_USER; the other sizes use their ordinal as
// the code, so reordering the enum would change what is sent to the device.
int PaperCodeOfSize(TBRPaperSize size) {
  return size == TBRPaperSize::Custom ? DMPAPER_USER : static_cast<int>(size);
}

// The lookup gets the plain ordinal, so Custom asks for code 69; the second test rejects it
// whatever the table holds there. Callers should use the two outputs only when the result is true.
bool PaperSizeDimensions(TBRPaperSize size, double& widthMm, double& lengthMm) {
  return PaperCodeDimensions(static_cast<int>(size), widthMm, lengthMm) && size != TBRPaperSize::Custom;
}

// There is no range check, so the bin must be one of the enumerators.
int BinCode(TBRBin bin) { return kBinCodes[static_cast<std::size_t>(bin)]; }

TBRBin BinOfCode(int code) {
  for (std::size_t i = 0; i < kBinCodes.size(); ++i)
    if (kBinCodes[i] == code) return static_cast<TBRBin>(i);
  return TBRBin::First;
}

// The zero-based find result is shifted by one, so "b" in "abc" gives 2 and 0 is free to mean
// absent.
int SubstringPos(const std::string& sub, const std::string& s) {
  const auto k = s.find(sub);
  return k == std::string::npos ? 0 : static_cast<int>(k) + 1;
}

// --- printer object ------------------------------------------------------------

TBRPrinterObject& TBRPrinterObject::Global() {
  static TBRPrinterObject global;
  return global;
}

void TBRPrinterObject::SelectPrinter(int index) {
  PrinterIndex = index;
  // The old mode described the previous printer. Clearing its Fields makes CurrentMode fall back
  // to the new printer's default.
  DevMode = {};
}

// Fields decides alone: a stored mode with at least one bit set is used whole and is not merged
// with the default.
DevMode TBRPrinterObject::CurrentMode() const { return DevMode.Fields ? DevMode : Printer().Default; }

// Mode and title are set before Begin. The returned reference stays valid only until the next
// BeginJob replaces Job.
TPrintJob& TBRPrinterObject::BeginJob() {
  AbortJob();
  Job = std::make_unique<TPrintJob>(PrinterIndex);
  Job->SetDeviceMode(CurrentMode());
  Job->SetTitle(Title);
  Job->Begin();
  return *Job;
}

// The finished job object stays in Job, so callers must ask JobRunning rather than test the
// pointer.
void TBRPrinterObject::EndJob() {
  if (Job) Job->End();
}

void TBRPrinterObject::AbortJob() {
  if (Job && Job->Running()) Job->Abort();
}

// --- settings ----------------------------------------------------------------------

std::int32_t TPrinterSettings::PaperWidth() const {
  double w = 0, l = 0;
  // A known size wins over the stored value, so SetPaperWidth shows no effect until PaperSize is
  // one without table dimensions, such as Custom. A table width of 215.9 mm is returned as 2159.
  if (PaperSizeDimensions(PaperSize, w, l)) return static_cast<std::int32_t>(std::lround(w * 10));
  return paperWidth_;
}

std::int32_t TPrinterSettings::PaperLength() const {
  double w = 0, l = 0;
  if (PaperSizeDimensions(PaperSize, w, l)) return static_cast<std::int32_t>(std::lround(l * 10));
  return paperLength_;
}

void TPrinterSettings::Attach(TBRPrinterObject* printer, TObject* sender) {
  printer_ = printer;
  // Without an installed printer the pointer is still kept, but the settings hold their earlier
  // values. Passing null detaches.
  if (printer_ && PrinterList::PrintersExist()) ReadFromPrinter(sender);
}

void TPrinterSettings::ReadFromPrinter(TObject* sender) {
  if (!printer_) return;
  const PrinterInfo& info = printer_->Printer();
  Device = info.Name;
  Driver = info.Driver.substr(0, 63);
  Port = info.Port;
  DevMode mode = printer_->CurrentMode();
  bool cancel = false;
  if (OnGetPrinterSettings) {
    // The handler works on the local copy, so its changes reach these settings but not the printer
    // object. On cancel only Device, Driver and Port have been updated.
    OnGetPrinterSettings(sender, cancel, &mode);
    if (cancel) return;
  }
  XResolution = info.XResolution;
  YResolution = info.YResolution;
  Copies = mode.Has(DM_COPIES) ? mode.Copies : 1;
  OutputBin = mode.Has(DM_DEFAULTSOURCE) ? BinOfCode(mode.DefaultSource) : TBRBin::First;
  // Copies and the bin fall back to fixed values when their field is absent, whereas both duplex
  // members keep what they had.
  if (mode.Has(DM_DUPLEX)) {
    Duplex = mode.Duplex != DMDUP_SIMPLEX;
    ExtendedDuplex = mode.Duplex;
  }
  LeftOffset = PixelsToTenthMm(info.OffsetX, info.XResolution);
  TopOffset = PixelsToTenthMm(info.OffsetY, info.YResolution);
  PaperSize = TBRPaperSize::Default;
  // The search runs over device codes and starts at 1; a code that matches no size leaves
  // PaperSize at Default.
  if (mode.Has(DM_PAPERSIZE))
    for (int s = 1; s < kPaperSizeCount; ++s)
      if (PaperCodeOfSize(static_cast<TBRPaperSize>(s)) == mode.PaperSize) {
        PaperSize = static_cast<TBRPaperSize>(s);
        break;
      }
  // The physical paper of the mode.
  const QSizeF mm = PageSizeOf(mode).size(QPageSize::Millimeter);
  const bool landscape = mode.Has(DM_ORIENTATION) && mode.Orientation == DMORIENT_LANDSCAPE;
  // Landscape exchanges the sides: a page reported as 297 x 210 mm is stored as width 2100 and
  // length 2970.
  paperWidth_ = static_cast<std::int32_t>(std::lround((landscape ? mm.height() : mm.width()) * 10));
  paperLength_ = static_cast<std::int32_t>(std::lround((landscape ? mm.width() : mm.height()) * 10));
  // Bits are set by ordinal, not by device code, so DMPAPER_USER sets bit 69. Codes without a
  // matching size are skipped, and bit 0 stays clear.
  SupportedSizes.reset();
  for (int code : info.PaperCodes)
    for (int s = 1; s < kPaperSizeCount; ++s)
      if (PaperCodeOfSize(static_cast<TBRPaperSize>(s)) == code) {
        SupportedSizes.set(static_cast<std::size_t>(s));
        break;
      }
  PrintQuality = mode.PrintQuality;
  Collate = mode.Collate;
  ColorOption = mode.Color;
}

void TPrinterSettings::ApplyToPrinter(TObject* sender) {
  if (!printer_) return;
  const PrinterInfo& info = printer_->Printer();
  Device = info.Name;
  // Starting from the mode in force carries over fields that are not written below, such as the
  // print quality.
  DevMode mode = printer_->CurrentMode();
  // The mode holds 16-bit tenths of a millimetre, so a side must not exceed 32767, about 3.27 m.
  mode.PaperLength = static_cast<std::int16_t>(PaperLength());
  mode.PaperWidth = static_cast<std::int16_t>(PaperWidth());
  mode.Fields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  // The paper code is written only if the printer's default mode has that field. With Default the
  // code already in the mode stays, even when UseCustomPaperCode is set.
  if (info.Default.Has(DM_PAPERSIZE) && PaperSize != TBRPaperSize::Default) {
    mode.PaperSize = static_cast<std::int16_t>(UseCustomPaperCode ? CustomPaperCode : PaperCodeOfSize(PaperSize));
    mode.Fields |= DM_PAPERSIZE;
  }
  mode.Copies = static_cast<std::int16_t>(Copies);
  mode.Fields |= DM_COPIES;
  // A nonzero ExtendedDuplex takes precedence; Duplex counts only while it is 0. ReadFromPrinter
  // fills ExtendedDuplex with the device's own code, so after such a read that code is what goes
  // back.
  mode.Duplex = static_cast<std::int16_t>(ExtendedDuplex != 0 ? ExtendedDuplex : Duplex ? DMDUP_HORIZONTAL : DMDUP_SIMPLEX);
  mode.Fields |= DM_DUPLEX;
  mode.DefaultSource = static_cast<std::int16_t>(UseCustomBinCode ? CustomBinCode : BinCode(OutputBin));
  mode.Fields |= DM_DEFAULTSOURCE;
  mode.Orientation = Orientation == TBROrientation::poLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  mode.Fields |= DM_ORIENTATION;
  // Collate goes into the mode without its field bit.
  mode.Collate = static_cast<std::int16_t>(Collate);
  bool cancel = false;
  if (OnApplyPrinterSettings) OnApplyPrinterSettings(sender, cancel, &mode);
  // Storing the mode sets its Fields, so CurrentMode returns it from now on, until SelectPrinter
  // clears it. A cancel leaves the previous mode in force.
  if (!cancel) printer_->DevMode = mode;
}
