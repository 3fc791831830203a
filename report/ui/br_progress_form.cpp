/*
 * Shows the progress of a running print and passes a cancel on to the page sink. A progress
 * message reaches TBRProgressStatus, which lets its base class handle it and then has the form
 * read the percentage from the sink. The form handles events while it updates, so its button can
 * react during the print. TBRProgressWindow wraps the form behind the interface that the factory
 * returns.
 */
#include "report/ui/br_progress_form.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/gui/dialogs.h"
#include "report/br_printer.h"

TBRProgressStatus::TBRProgressStatus(TBRProgressForm& form) : TBRStatusWindow(&form), form_(form) {}

void TBRProgressStatus::OnProgress(int percent) {
  TBRStatusWindow::OnProgress(percent);
  form_.UpdateProgress();
}

TBRProgressForm::TBRProgressForm(TBRPrinter* sink, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), sink_(sink), status_(new TBRProgressStatus(*this)) {
  setObjectName("BRProgressForm");
  setWindowTitle("Printing progress");
  gauge_ = new QProgressBar(this);
  gauge_->setObjectName("Gauge");
  gauge_->setRange(0, 100);
  gauge_->setValue(0);
  info_ = new QLabel(this);
  info_->setObjectName("Info");
  info_->setAlignment(Qt::AlignCenter);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("CancelButton");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gauge_);
  layout->addWidget(info_);
  layout->addWidget(cancel_, 0, Qt::AlignHCenter);
  resize(320, 110);
  // On a 1920 x 1080 screen at 0,0 the 320 x 110 dialog goes to 959 - 159 = 800 and 539 - 54 =
  // 485.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (sink_) sink_->Cancel();
  });
}

void TBRProgressForm::reject() {
  // QDialog::reject is not called, as it would hide the dialog at once.
  if (sink_) sink_->Cancel();
}

void TBRProgressForm::UpdateProgress() {
  if (!sink_) return;
  const int percent = sink_->Progress();
  // 34 and 36 change nothing, 35 does; a run that jumps over 35 shows its next text at 40 at the
  // earliest.
  if (percent % 5 != 0) return;
  gauge_->setValue(std::clamp(percent, 0, 100));
  info_->setText(QString::number(percent) + "% " + " Completed");
  // Lets the gauge repaint and a click on Cancel arrive while the print keeps this thread busy.
  QCoreApplication::processEvents();
}

namespace {

// The form is a child of its owner window, which may be destroyed first
// (and the form with it): held by a guarded pointer.
class TBRProgressWindow final : public IBRProgressWindow {
public:
  TBRProgressWindow(TBRPrinter& sink, QWidget* owner) : form_(new TBRProgressForm(&sink, owner)) {}
  // The pointer is null once the owner has destroyed the form, and deleting null does nothing.
  ~TBRProgressWindow() override { delete form_.data(); }
  TBRProgressWindow(const TBRProgressWindow&) = delete;
  TBRProgressWindow& operator=(const TBRProgressWindow&) = delete;
  TBRStatusWindow* StatusWindow() override { return form_ ? form_->StatusWindow() : nullptr; }
  void Show() override {
    if (!form_) return;
    form_->show();
    // Cancel and Escape answer at once, without a click into it first.
    form_->raise();
    form_->activateWindow();
  }
  void Hide() override {
    if (form_) form_->hide();
  }

private:
  QPointer<TBRProgressForm> form_;
};

}  // namespace

std::unique_ptr<IBRProgressWindow> CreateProgressWindow(TBRPrinter& sink) {
  // A print starting now belongs to the window the user acts in.
  return std::make_unique<TBRProgressWindow>(sink, gui::ActiveOwnerWindow());
}
