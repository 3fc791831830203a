/*
 * Keeps a TFieldLinkPairing behind a dialog whose widgets merely mirror it. The two button slots
 * change pairing_ and then call Refresh, which rebuilds the widgets from the model, so no pairing
 * state lives in the widgets. Labels are Cp1252 in the model and QString in the widgets, and are
 * converted on the way in and out. The caller reads the outcome through Result after the dialog
 * has run.
 */
#include "designer/ui/db_setup_fieldlist_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "designer/ui/form_routines.h"
#include "designer/ui/widget_language_target.h"
#include "platform/text.h"

namespace {
}  // namespace

TDBSetupFieldlistForm::TDBSetupFieldlistForm(const std::string& detailLabels, const TDataSet* master,
                                             const std::string& links, QWidget* parent)
    : QDialog(parent) {
  setObjectName("DBSetupFieldListForm");
  auto* grid = new QGridLayout;
  auto* masterLabel = new QLabel(QString::fromUtf8("Masterfeld"), this);
  masterLabel->setObjectName("MasterFieldLabel");
  masterField_ = new QComboBox(this);
  masterField_->setObjectName("MasterFieldComboBox");
  masterLabel->setBuddy(masterField_);
  auto* detailLabel = new QLabel(QString::fromUtf8("Detailfeld"), this);
  detailLabel->setObjectName("DetailFieldLabel");
  detailField_ = new QLineEdit(this);
  detailField_->setObjectName("DetailFieldEdit");
  detailField_->setReadOnly(true);
  add_ = new QPushButton(QString::fromUtf8("Hinzufügen"), this);
  add_->setObjectName("AddButton");
  grid->addWidget(masterLabel, 0, 0);
  grid->addWidget(detailLabel, 0, 1);
  grid->addWidget(masterField_, 1, 0);
  grid->addWidget(detailField_, 1, 1);
  grid->addWidget(add_, 1, 2);

  auto* group = new QGroupBox(QString::fromUtf8("Verbundene Felder"), this);
  group->setObjectName("JoinedFieldsGroupBox");
  joined_ = new QListWidget(group);
  joined_->setObjectName("JoinedFieldsListBox");
  clear_ = new QPushButton(QString::fromUtf8("Löschen"), group);
  clear_->setObjectName("ClearButton");
  auto* groupLayout = new QHBoxLayout(group);
  groupLayout->addWidget(joined_);
  groupLayout->addWidget(clear_, 0, Qt::AlignTop);

  const TOkCancelButtons buttons = MakeOkCancelButtons(this);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(group);
  layout->addLayout(buttons.row);

  connect(add_, &QPushButton::clicked, this, &TDBSetupFieldlistForm::AddClicked);
  connect(clear_, &QPushButton::clicked, this, &TDBSetupFieldlistForm::ClearClicked);

  // Setup has to precede Refresh, which reads pairing_; the language is loaded last, when the
  // widgets exist and carry their object names.
  pairing_.Setup(detailLabels, master, links);
  Refresh();
  LoadFormLanguage(this, "DBSetupFieldListForm");
}

void TDBSetupFieldlistForm::Refresh() {
  joined_->clear();
  for (const std::string& line : pairing_.PairLines()) joined_->addItem(text::Cp1252ToQString(line));
  masterField_->clear();
  for (const std::string& label : pairing_.Offered()) masterField_->addItem(text::Cp1252ToQString(label));
  if (pairing_.CanAdd()) {
    detailField_->setText(text::Cp1252ToQString(pairing_.NextDetail()));
    add_->setEnabled(true);
    // The first offered master label is preselected so that repeated clicks on the add button pair
    // fields in list order. With nothing offered the index is -1, which AddClicked turns away.
    masterField_->setCurrentIndex(masterField_->count() > 0 ? 0 : -1);
  } else {
    detailField_->clear();
    add_->setEnabled(false);
    masterField_->setCurrentIndex(-1);
  }
  clear_->setEnabled(pairing_.CanClear());
}

void TDBSetupFieldlistForm::AddClicked() {
  if (masterField_->currentIndex() < 0) return;
  // Just the master label is passed: pairing_ itself knows which detail field is next, the one
  // Refresh showed through NextDetail.
  pairing_.Add(text::QStringToCp1252(masterField_->currentText()));
  Refresh();
}

void TDBSetupFieldlistForm::ClearClicked() {
  pairing_.Clear();
  Refresh();
}
