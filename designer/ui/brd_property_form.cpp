/*
 * Runs the property dialogs and finds the window they open over. A window is tied to a component
 * by storing the component's address as a dynamic property, which is only compared and never
 * dereferenced.
 */
#include "designer/ui/brd_property_form.h"

#include <QApplication>
#include <QPointer>
#include <QVariant>

#include "designer/ui/widget_language_target.h"
#include "platform/component/component.h"

namespace {

constexpr const char* kComponentProperty = "tvComponent";

}  // namespace

TBRDPropertyForm::TBRDPropertyForm(QWidget* owner) : QDialog(owner) { setModal(true); }

TBRDPropertyForm::~TBRDPropertyForm() = default;

void TBRDPropertyForm::accept() {
  // A refusal skips QDialog::accept, so exec keeps running and StoreTo is not reached.
  if (CheckInput()) QDialog::accept();
}

bool ExecutePropertyForm(QWidget* owner, const std::string& section, const TPropertyFormFactory& create) {
  std::unique_ptr<TBRDPropertyForm> form = create(owner);
  if (!form) return false;
  if (form->objectName().isEmpty()) form->setObjectName(QString::fromStdString(section));
  LoadFormLanguage(form.get(), section);
  form->LoadFrom();
  // A form deleted while it ran (with its owner window) counts as cancelled.
  const QPointer<TBRDPropertyForm> alive(form.get());
  const int result = form->exec();
  if (!alive) {
    (void)form.release();  // Qt freed it with its parent
    return false;
  }
  if (result != QDialog::Accepted) return false;
  form->StoreTo();
  return true;
}

void BindComponentWindow(QWidget* window, TComponent* component) {
  if (window) window->setProperty(kComponentProperty, QVariant::fromValue(reinterpret_cast<quintptr>(component)));
}

QWidget* ComponentWindow(TComponent* component) {
  // The outer loop climbs the owners, so a window bound to the component itself wins over one
  // bound to an owner.
  for (TComponent* c = component; c; c = c->Owner()) {
    const auto key = reinterpret_cast<quintptr>(c);
    // A window without the property yields 0, which cannot match because c is not null here.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->property(kComponentProperty).value<quintptr>() == key) return w;
  }
  return QApplication::activeWindow();
}
