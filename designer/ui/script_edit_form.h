#pragma once
// The script editor of an element or of the report: one page per event
// with the lines of its section of the design report's script. OK rewrites
// the shown events' sections at the end of the script.

#include <string>

#include "designer/ui/brd_property_form.h"

class QPlainTextEdit;
class QTabWidget;
class TBRepDesigner;
class TControl;

class TScriptEditForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TScriptEditForm(QWidget* owner, TBRepDesigner* designer, TControl* element);

  void LoadFrom() override;
  void StoreTo() override;

  QTabWidget* Pages() const { return pages_; }
  // The memo of an event ("BeforePrint" ...), null when its page is removed.
  QPlainTextEdit* Memo(const std::string& event) const;

private:
  TBRepDesigner* designer_;
  TControl* element_;
  QTabWidget* pages_;
};

// The script editor for element (the report or one of its elements).
void EditElementScripts(TControl* element, TBRepDesigner& designer);
