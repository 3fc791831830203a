#pragma once
// The report engine's print dialog: the platform's print dialog plus the raw
// device-mode values chosen in it (bin, paper, duplex, quality, colour,
// collate, orientation). The dialog itself runs behind a replaceable runner:
// the program shows TBRPrintDialogWindow, tests script the answers.

#include <functional>
#include <string>

#include "platform/component/component.h"
#include "platform/printing/dev_mode.h"

class QWidget;
class QPrinter;
class TBRPrinterObject;

enum class TPrintDialogOption { poPrintToFile, poPageNums, poSelection, poWarning, poHelp, poDisablePrintToFile };
using TPrintDialogOptions = TEnumSet<TPrintDialogOption>;
enum class TPrintRange { prAllPages, prSelection, prPageNums };

// What the dialog starts with.
struct TBRPrintDialogRequest {
  int printerIndex = -1;  // printing::PrinterList index
  printing::DevMode devMode;
  int minPage = 0, maxPage = 0, fromPage = 0, toPage = 0;
  TPrintDialogOptions options;
  TPrintRange printRange = TPrintRange::prAllPages;
  bool printToFile = false;
  bool collate = false;
  int copies = 1;
  QWidget* parent = nullptr;
};

// What the user chose.
struct TBRPrintDialogResult {
  bool ok = false;
  int printerIndex = -1;
  printing::DevMode devMode;
  TPrintRange printRange = TPrintRange::prAllPages;
  int fromPage = 0, toPage = 0;
  bool printToFile = false;
  int copies = 1;  // 1 when the driver makes the copies itself
};

using TBRPrintDialogRunner = std::function<TBRPrintDialogResult(const TBRPrintDialogRequest&)>;
// nullptr restores TBRPrintDialogWindow; returns the old runner.
TBRPrintDialogRunner SetPrintDialogRunner(TBRPrintDialogRunner runner);
TBRPrintDialogResult RunPrintDialog(const TBRPrintDialogRequest& request);

// The runner's Qt side, usable on its own: a QPrinter set up from the
// request, and the result read back from it.
void SetUpPrinter(QPrinter& printer, const TBRPrintDialogRequest& request);
TBRPrintDialogResult ResultOfPrinter(const QPrinter& printer);

class TBRCommonDialog : public TComponent {
public:
  explicit TBRCommonDialog(TComponent* owner = nullptr);
  bool Ctl3D = true;
  int HelpContext = 0;
  std::function<void(TBRCommonDialog&)> OnShow;
  std::function<void(TBRCommonDialog&)> OnClose;
  // Runs the dialog call with OnShow before and OnClose after it, and gives
  // the focus back to the window that had it (also when the call fails).
  bool RunTaskModal(const std::function<bool()>& dialog);
  virtual bool RunDialog() = 0;
};

class TBRBasePrintDialog : public TBRCommonDialog {
public:
  explicit TBRBasePrintDialog(TComponent* owner = nullptr);
  // The application's printer object unless another is given.
  TBRPrinterObject& PrinterObject() const { return *printer_; }
  void SetPrinterObject(TBRPrinterObject& printer) { printer_ = &printer; }

private:
  TBRPrinterObject* printer_;
};

class TBRPrintDialog : public TBRBasePrintDialog {
public:
  explicit TBRPrintDialog(TComponent* owner = nullptr) : TBRBasePrintDialog(owner) {}

  bool Execute() { return RunDialog(); }
  bool RunDialog() override;

  int Copies() const { return copies_; }
  // Also sets the printer object's copy count.
  void SetCopies(int copies);
  int FromPage = 0, ToPage = 0, MinPage = 0, MaxPage = 0;
  TPrintDialogOptions Options;
  bool PrintToFile = false;
  TPrintRange PrintRange = TPrintRange::prAllPages;
  int Collate = 0;
  int OutputBin = 0, PaperSize = 0, PrintQuality = 0, ColorOption = 0, DuplexCode = 0;
  double Paperwidth = 0, Paperlength = 0;
  bool Duplex = false;
  std::int16_t Orientation = 0;
  std::uint32_t FieldMask = 0;
  QWidget* Parent = nullptr;

private:
  int copies_ = 0;
};
