#pragma once
// Paper sizes and bins of the report engine, and the device-mode side of a
// run: TPrinterSettings reads the selected printer's device mode and writes
// the run's choices back into it.

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/printing/dev_mode.h"
#include "platform/printing/print_job.h"

class TObject;

enum class TBRPaperSize : int {
  Default, Letter, LetterSmall, Tabloid, Ledger, Legal, Statement, Executive, A3, A4, A4Small, A5, B4, B5,
  Folio, Quarto, br10X14, br11X17, Note, Env9, Env10, Env11, Env12, Env14, CSheet, DSheet, ESheet, EnvDL,
  EnvC5, EnvC3, EnvC4, EnvC6, EnvC65, EnvB4, EnvB5, EnvB6, EnvItaly, EnvMonarch, EnvPersonal, FanfoldUSStd,
  FanfoldGerStd, FanfoldGerLegal, B4ISO, PostcardJap, br9X11, br10X11, br15X11, EnvInvite, Reserved1,
  Reserved2, LetterExtra, LegalExtra, TabloidExtra, A4Extra, LetterTrans, A4Trans, LetterExtraTrans,
  SuperASuperAA4, SuperBSuperBA3, LetterPlus, A4Plus, A5Trans, B5Trans, A3Extra, A5Extra, B5Extra, A2,
  A3Trans, A3ExtraTrans, Custom
};
inline constexpr int kPaperSizeCount = 70;

enum class TBRBin : int {
  First, Upper, Lower, Middle, Manual, Envelope, EnvManual, Auto, Tractor, SmallFormat, LargeFormat,
  LargeCapacity, Cassette, Last
};

enum class TBROrientation : int { poPortrait, poLandscape };

// The display name of a paper size.
void PaperSizeName(TBRPaperSize size, std::string& name);
std::string PaperSizeName(TBRPaperSize size);
// The device paper code of a size: its ordinal, 256 for Custom.
int PaperCodeOfSize(TBRPaperSize size);
// Portrait width and length in millimetres of sizes 1..68 (false otherwise).
bool PaperSizeDimensions(TBRPaperSize size, double& widthMm, double& lengthMm);
// The device bin code of a bin, and the first bin of a code (First when none).
int BinCode(TBRBin bin);
TBRBin BinOfCode(int code);
// 1-based position of sub in s, 0 when absent.
int SubstringPos(const std::string& sub, const std::string& s);

// A printer object as the page sink draws on it: the selected printer, its
// device mode, the job title and the running job.
class TBRPrinterObject {
public:
  // The application's printer object.
  static TBRPrinterObject& Global();
  int PrinterIndex = -1;
  printing::DevMode DevMode;  // empty Fields: the printer's default
  std::string Title;
  std::unique_ptr<printing::TPrintJob> Job;
  bool JobRunning() const { return Job && Job->Running(); }
  const printing::PrinterInfo& Printer() const { return printing::PrinterList::Printer(PrinterIndex); }
  // Selects a printer and drops the device mode, so that its default is fetched.
  void SelectPrinter(int index);
  // The device mode in force (the printer's default when none is set).
  printing::DevMode CurrentMode() const;
  // Starts a job with the device mode in force; aborts one still running.
  printing::TPrintJob& BeginJob();
  void EndJob();
  void AbortJob();
};

using TBRPrinterEvent = std::function<void(TObject* sender, bool& cancel, printing::DevMode* devMode)>;

class TPrinterSettings {
public:
  TPrinterSettings() = default;

  std::string Device, Driver, Port;
  std::int32_t Copies = 1;
  bool Duplex = false;
  std::int32_t ExtendedDuplex = 0;
  TBROrientation Orientation = TBROrientation::poPortrait;
  TBRBin OutputBin = TBRBin::Auto;
  TBRPaperSize PaperSize = TBRPaperSize::A4;
  std::bitset<kPaperSizeCount> SupportedSizes;  // index = ordinal (1..69)
  bool UseStandardprinter = false;
  bool PrintMetaFile = false;
  bool UseCustomBinCode = false;
  std::int32_t CustomBinCode = 0;
  bool UseCustomPaperCode = false;
  std::int32_t CustomPaperCode = 0;
  std::int32_t PrintQuality = 0;
  std::int32_t Collate = 0;
  std::int32_t ColorOption = 0;
  std::int32_t MemoryLimit = 250000;
  std::int32_t XResolution = 96;
  std::int32_t YResolution = 96;
  std::int32_t LeftOffset = 0;  // 0.1 mm
  std::int32_t TopOffset = 0;
  TBRPrinterEvent OnGetPrinterSettings;
  TBRPrinterEvent OnApplyPrinterSettings;

  // Paper width and length in 0.1 mm: the table's for sizes 1..68, else the stored values.
  std::int32_t PaperWidth() const;
  std::int32_t PaperLength() const;
  void SetPaperWidth(std::int32_t v) { paperWidth_ = v; }
  void SetPaperLength(std::int32_t v) { paperLength_ = v; }
  bool Supports(TBRPaperSize size) const { return SupportedSizes.test(static_cast<std::size_t>(size)); }

  // Attaches a printer object and reads the settings from it.
  void Attach(TBRPrinterObject* printer, TObject* sender);
  TBRPrinterObject* Printer() const { return printer_; }
  void ReadFromPrinter(TObject* sender);
  // Writes the run's choices into the printer object's device mode.
  void ApplyToPrinter(TObject* sender);

private:
  TBRPrinterObject* printer_ = nullptr;
  std::int32_t paperWidth_ = 2100;
  std::int32_t paperLength_ = 2970;
};
