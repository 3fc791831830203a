/*
 * Mirrors one data field in a check box and writes clicks back to it. A change of the data, the
 * binding or the two stored texts runs the same refresh, which derives the check mark from the
 * field's text, so a bound box keeps no value of its own.
 */
#include "controls/db_check_box.h"

#include <QSignalBlocker>

#include "platform/data/data_link.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/exception.h"

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent), link_(std::make_unique<TFieldDataLink>()) {
  link_->OnDataChange = [this](TFieldDataLink*) { DataChange(); };
  link_->OnActiveChange = [this](TFieldDataLink*) { DataChange(); };
}

TDBCheckBox::~TDBCheckBox() = default;

TDataSource* TDBCheckBox::DataSource() const { return link_->DataSource(); }
void TDBCheckBox::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  DataChange();
}
const std::string& TDBCheckBox::DataField() const { return link_->FieldName(); }
void TDBCheckBox::SetDataField(const std::string& name) {
  link_->SetFieldName(name);
  DataChange();
}
TField* TDBCheckBox::Field() const { return link_->Field(); }

void TDBCheckBox::SetValueChecked(const std::string& v) {
  valueChecked_ = v;
  DataChange();
}
void TDBCheckBox::SetValueUnchecked(const std::string& v) {
  valueUnchecked_ = v;
  DataChange();
}

void TDBCheckBox::DataChange() {
  // Showing the field's value must not look like a user's toggle to connected slots.
  const QSignalBlocker block(this);
  TField* f = link_->Field();
  setChecked(f && f->Text() == valueChecked_);
}

void TDBCheckBox::nextCheckState() {
  TField* f = link_->Field();
  if (!f) {
    QCheckBox::nextCheckState();
    return;
  }
  if (readOnly_) return;
  GuardedCall([&] {
    if (!link_->Edit()) return;
    // With Y and N as the two texts, a box showing Y writes N; a field with some other text shows
    // unchecked and so gets Y.
    f->SetText(isChecked() ? valueUnchecked_ : valueChecked_);
    DataChange();
  });
}
