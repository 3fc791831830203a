#include "designer/ui/widget_language_target.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTextBlock>
#include <QWidget>

#include "platform/text.h"

namespace {

class TObjectComponent : public ILanguageComponent {
public:
  explicit TObjectComponent(QObject* o) : o_(o) {}
  std::string Name() const override { return text::QStringToCp1252(o_->objectName()); }

  void SetCaption(const std::string& value) override {
    const QString s = text::Cp1252ToQString(value);
    if (auto* label = qobject_cast<QLabel*>(o_))
      label->setText(s);
    else if (auto* button = qobject_cast<QAbstractButton*>(o_))
      button->setText(s);
    else if (auto* group = qobject_cast<QGroupBox*>(o_))
      group->setTitle(s);
    else if (auto* action = qobject_cast<QAction*>(o_))
      action->setText(s);
    else if (auto* menu = qobject_cast<QMenu*>(o_))
      menu->setTitle(s);
    else if (auto* widget = qobject_cast<QWidget*>(o_); widget && widget->isWindow())
      widget->setWindowTitle(s);
  }

  void SetHint(const std::string& value) override {
    if (auto* widget = qobject_cast<QWidget*>(o_))
      widget->setToolTip(text::Cp1252ToQString(value));
    else if (auto* action = qobject_cast<QAction*>(o_))
      action->setToolTip(text::Cp1252ToQString(value));
  }

  int ListCount(TLanguageList list) const override {
    switch (list) {
      case TLanguageList::Items:
        if (auto* combo = qobject_cast<QComboBox*>(o_)) return combo->count();
        if (auto* items = qobject_cast<QListWidget*>(o_)) return items->count();
        return -1;
      case TLanguageList::Pages:
        if (auto* tabs = qobject_cast<QTabWidget*>(o_)) return tabs->count();
        return -1;
      case TLanguageList::Lines:
        if (auto* edit = qobject_cast<QPlainTextEdit*>(o_))
          return edit->document()->isEmpty() ? 0 : edit->document()->blockCount();
        return -1;
      case TLanguageList::RuntimeMessages: return -1;
    }
    return -1;
  }

  void SetListLine(TLanguageList list, int index, const std::string& value) override {
    const QString s = text::Cp1252ToQString(value);
    if (list == TLanguageList::Items) {
      if (auto* combo = qobject_cast<QComboBox*>(o_))
        combo->setItemText(index, s);
      else if (auto* items = qobject_cast<QListWidget*>(o_); items && items->item(index))
        items->item(index)->setText(s);
    } else if (list == TLanguageList::Pages) {
      if (auto* tabs = qobject_cast<QTabWidget*>(o_)) tabs->setTabText(index, s);
    }
  }

  void ReplaceList(TLanguageList list, const std::vector<std::string>& lines) override {
    auto* edit = qobject_cast<QPlainTextEdit*>(o_);
    if (list != TLanguageList::Lines || !edit) return;
    QStringList all;
    for (const std::string& line : lines) all << text::Cp1252ToQString(line);
    edit->setPlainText(all.join(QLatin1Char('\n')));
  }

private:
  QObject* o_;
};

}  // namespace

std::string TWidgetLanguageTarget::Name() const { return dialog_ ? text::QStringToCp1252(dialog_->objectName()) : std::string(); }

void TWidgetLanguageTarget::SetCaption(const std::string& value) {
  if (dialog_) dialog_->setWindowTitle(text::Cp1252ToQString(value));
}

void TWidgetLanguageTarget::ForEachComponent(const std::function<void(ILanguageComponent&)>& fn) {
  if (!dialog_) return;
  // Refilling a plain-text edit frees text objects of its document that are
  // in this list too: the walk skips what went while it ran.
  QList<QPointer<QObject>> children;
  for (QObject* o : dialog_->findChildren<QObject*>()) children.append(o);
  for (const QPointer<QObject>& o : children) {
    if (!o || o->objectName().isEmpty() || o->objectName().startsWith(QLatin1String("qt_"))) continue;
    TObjectComponent component(o);
    fn(component);
  }
}

void LoadFormLanguage(QWidget* dialog, const std::string& section) {
  if (!dialog) return;
  TWidgetLanguageTarget target(dialog);
  LoadFormLanguage(target, section);
}
