#pragma once
// The print dialog as the program shows it: the printers the engine prints
// to (the virtual "PDF" printer first, then the system's), the chosen
// printer's paper and orientation, the page range and the copies. It starts
// from a print-dialog request and gives back the same result as a scripted
// runner does.

#include <QDialog>

#include <vector>

#include "report/ui/br_print_dialog.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QSpinBox;

class TBRPrintDialogWindow : public QDialog {
  Q_OBJECT
public:
  explicit TBRPrintDialogWindow(const TBRPrintDialogRequest& request, QWidget* parent = nullptr);

  // The choices as they stand (ok set by the caller after exec).
  TBRPrintDialogResult Result() const;
  // The printer list's entries in order: printing::PrinterList indexes.
  const std::vector<int>& ListedPrinters() const { return listed_; }

private:
  // Fills the page settings from the printer's device mode.
  void ShowPrinter(int listPosition, const printing::DevMode& mode);

  std::vector<int> listed_;
  printing::DevMode mode_;  // the device mode the choices go into
  QComboBox* printers_ = nullptr;
  QLabel* type_ = nullptr;
  QLabel* where_ = nullptr;
  QComboBox* paper_ = nullptr;
  QRadioButton* portrait_ = nullptr;
  QRadioButton* landscape_ = nullptr;
  QRadioButton* allPages_ = nullptr;
  QRadioButton* selection_ = nullptr;
  QRadioButton* pages_ = nullptr;
  QSpinBox* from_ = nullptr;
  QSpinBox* to_ = nullptr;
  QSpinBox* copies_ = nullptr;
  QCheckBox* collate_ = nullptr;
  QCheckBox* toFile_ = nullptr;
};
