#pragma once
// The base of the designer's modal property dialogs and their one life
// cycle. A form holds what it edits from its constructor on; LoadFrom puts
// the values into the controls, StoreTo writes them back. Only
// ExecutePropertyForm runs a form: it creates the form under the owner
// window, applies the language file's section, loads, runs it modally,
// writes back only when the user chose OK and exec() has returned, and frees
// the form on every path. An error of the write-back therefore leaves the
// entry routine after the form is gone, for the caller's guard to show.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class TComponent;

class TBRDPropertyForm : public QDialog {
  Q_OBJECT
public:
  explicit TBRDPropertyForm(QWidget* owner);
  ~TBRDPropertyForm() override;

  // The edited values into the controls (after the language texts).
  virtual void LoadFrom() = 0;
  // The controls back into the edited object; called only after OK.
  virtual void StoreTo() = 0;
  // Whether the controls hold what may be written; a form that refuses has
  // told the user why, and stays open.
  virtual bool CheckInput() { return true; }
  // OK: closes only when CheckInput agrees.
  void accept() override;
};

using TPropertyFormFactory = std::function<std::unique_ptr<TBRDPropertyForm>(QWidget* owner)>;

// The life cycle above; section names the language file's section (and the
// form's objectName when it has none). True when the user chose OK.
bool ExecutePropertyForm(QWidget* owner, const std::string& section, const TPropertyFormFactory& create);

// The same for a form class whose constructor takes (owner, args...).
template <class Form, class... Args>
bool ExecutePropertyForm(QWidget* owner, const std::string& section, Args&&... args) {
  return ExecutePropertyForm(owner, section, [&](QWidget* parent) -> std::unique_ptr<TBRDPropertyForm> {
    return std::make_unique<Form>(parent, std::forward<Args>(args)...);
  });
}

// A window that shows a component root (the designer main window over its
// form) names it here, so dialogs owned by the component open over it.
void BindComponentWindow(QWidget* window, TComponent* component);
// The window bound to component or to the nearest of its owners; else the
// application's active window (null without one).
QWidget* ComponentWindow(TComponent* component);
