#pragma once
// The window the page sink shows while it prints: a gauge, the percentage in
// words and a Cancel button that cancels the printing. Escape and the
// window's close button cancel too; the print hides the window when it ends.

#include <QDialog>
#include <memory>

#include "report/report_interfaces.h"

class QProgressBar;
class QLabel;
class QPushButton;
class TBRProgressForm;

class TBRProgressStatus : public TBRStatusWindow {
  Q_OBJECT
public:
  explicit TBRProgressStatus(TBRProgressForm& form);

protected:
  void OnProgress(int percent) override;

private:
  TBRProgressForm& form_;
};

class TBRProgressForm : public QDialog {
  Q_OBJECT
public:
  explicit TBRProgressForm(TBRPrinter* sink, QWidget* parent = nullptr);
  TBRPrinter* Printer() const { return sink_; }
  TBRStatusWindow* StatusWindow() const { return status_; }
  QProgressBar* Gauge() const { return gauge_; }
  QLabel* Info() const { return info_; }
  QPushButton* CancelButton() const { return cancel_; }
  // A BRM_PROGRESS arrived: shows the sink's percentage at multiples of 5.
  void UpdateProgress();
  // Escape and the close button: the print is cancelled; the window stays
  // until the print has wound up and hides it.
  void reject() override;

private:
  TBRPrinter* sink_;
  TBRProgressStatus* status_;
  QProgressBar* gauge_;
  QLabel* info_;
  QPushButton* cancel_;
};

// The factory the page sink uses for its printing progress window. The
// window belongs to the window the print was started from (the modal one,
// else the active one): a modal designer or preview would otherwise shut
// it off from every click and key.
std::unique_ptr<IBRProgressWindow> CreateProgressWindow(TBRPrinter& sink);
