#pragma once
// The designer's Qt dialogs take their texts from the language file by
// objectName: the dialog's window title, a label's, button's, group box's or
// action's text, tool tips, combo box and list items, tab texts and the
// lines of a plain-text edit.

#include <string>

#include "designer/stream/language_ini_file.h"

class QWidget;

class TWidgetLanguageTarget : public ILanguageTarget {
public:
  explicit TWidgetLanguageTarget(QWidget* dialog) : dialog_(dialog) {}
  std::string Name() const override;
  void SetCaption(const std::string& text) override;
  void ForEachComponent(const std::function<void(ILanguageComponent&)>& fn) override;

private:
  QWidget* dialog_;
};

// Applies the language file's section (default: the dialog's objectName).
void LoadFormLanguage(QWidget* dialog, const std::string& section = {});
