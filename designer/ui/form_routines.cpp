/*
 * Gives data-set dialogs shared help with locking their controls, choosing a data source and
 * building the OK and Cancel row. FillDatasetCombo stores source pointers in the items and
 * SelectedDataSource reads them back, so the sources must outlive the combo's use. The modalResult
 * value set by MakeOkCancelButtons is what lets DisableFormControls spare the Cancel button.
 */
#include "designer/ui/form_routines.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/text.h"

namespace {

// Compares the exact class, so a QLabel, though derived from QFrame, is no panel. Panels must stay
// enabled because Qt disables the children of a disabled widget, Cancel included.
bool IsPanel(const QWidget* w) {
  const QMetaObject* meta = w->metaObject();
  return meta == &QWidget::staticMetaObject || meta == &QFrame::staticMetaObject ||
         meta == &QDialogButtonBox::staticMetaObject;
}

bool IsCancelButton(QAbstractButton* button) {
  if (button->property("modalResult").toInt() == 2) return true;
  // The nearest enclosing button box decides.
  for (QWidget* p = button->parentWidget(); p; p = p->parentWidget())
    if (auto* box = qobject_cast<QDialogButtonBox*>(p)) return box->buttonRole(button) == QDialogButtonBox::RejectRole;
  return false;
}

}  // namespace

void DisableFormControls(QWidget* dialog) {
  if (!dialog) return;
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    if (IsPanel(w)) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && IsCancelButton(button)) continue;
    w->setEnabled(false);
  }
}

void FillDatasetCombo(QComboBox* combo, const std::vector<TDataSource*>& dataSources, const std::string& firstCaption,
                      const TDataSource* selected, const TDataSource* exclude) {
  if (!combo) return;
  combo->clear();
  combo->addItem(text::Cp1252ToQString(firstCaption));
  // Row 0, the caption, stays current when selected is null or was skipped.
  int current = 0;
  for (TDataSource* source : dataSources) {
    if (!source || source == exclude || !source->DataSet()) continue;
    combo->addItem(text::Cp1252ToQString(source->DataSet()->Name()), QVariant::fromValue(reinterpret_cast<quintptr>(source)));
    if (source == selected) current = combo->count() - 1;
  }
  combo->setCurrentIndex(current);
}

TDataSource* SelectedDataSource(const QComboBox* combo) {
  // Row 0 is the caption and -1 means no current item, and neither holds a source.
  if (!combo || combo->currentIndex() <= 0) return nullptr;
  return reinterpret_cast<TDataSource*>(combo->currentData().value<quintptr>());
}

TOkCancelButtons MakeOkCancelButtons(QDialog* dialog) {
  auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
  ok->setObjectName("OKButton");
  ok->setDefault(true);
  ok->setProperty("modalResult", 1);
  auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), dialog);
  cancel->setObjectName("CancelButton");
  cancel->setProperty("modalResult", 2);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok);
  row->addWidget(cancel);
  return {ok, cancel, row};
}
