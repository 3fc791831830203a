#pragma once
// The design-time editor of a printable: a plain object bound to one control
// that reads and writes the control's colour, font, text and alignment and
// edits it in a dialog. Printables name their editor class (EditorClass);
// the window layer registers the classes that have a dialog.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/component/graphics.h"
#include "report/br_printable.h"

class TBRPrintableEditor {
public:
  explicit TBRPrintableEditor(TBRPrintable& control) : control_(control) {}
  virtual ~TBRPrintableEditor() = default;
  TBRPrintableEditor(const TBRPrintableEditor&) = delete;
  TBRPrintableEditor& operator=(const TBRPrintableEditor&) = delete;

  virtual TColor ControlColor() const { return 0; }
  virtual TFont* ControlFont() const { return nullptr; }
  virtual const TClassInfo& ControlClass() const { return TBRPrintable::StaticClass(); }
  virtual std::string ControlText() const { return ""; }
  virtual std::string EditorKey() const { return ""; }
  virtual std::string EditorDescription() const { return ""; }
  virtual TAlignment ControlAlignment() const { return TAlignment::taLeftJustify; }
  virtual void WriteControlAlignment(TAlignment value) { (void)value; }
  virtual void WriteControlColor(TColor value) = 0;
  virtual void WriteControlFont(TFont* font) = 0;
  virtual void WriteControlText(const std::string& text) = 0;
  // True when the user accepted the dialog.
  virtual bool EditInDialog() = 0;

  TBRPrintable& Control() const { return control_; }

private:
  TBRPrintable& control_;
};

// A registered editor class: its name and how to bind a new editor.
struct TBRPrintableEditorClass {
  std::string Name;
  std::function<std::unique_ptr<TBRPrintableEditor>(TBRPrintable&)> Create;
};

namespace brdetail {
struct EditorClassRegistry {
  std::mutex mutex;
  std::map<std::string, TBRPrintableEditorClass> classes;
};
inline EditorClassRegistry& EditorClasses() {
  static EditorClassRegistry registry;
  return registry;
}
}  // namespace brdetail

inline void RegisterPrintableEditorClass(TBRPrintableEditorClass cls) {
  auto& r = brdetail::EditorClasses();
  std::lock_guard lock(r.mutex);
  std::string name = cls.Name;
  r.classes.insert_or_assign(std::move(name), std::move(cls));
}

// The editor of the control's EditorClass, bound to it; none when that class
// has no registered dialog (the base editor is abstract).
inline std::unique_ptr<TBRPrintableEditor> CreatePrintableEditor(TBRPrintable& control) {
  std::function<std::unique_ptr<TBRPrintableEditor>(TBRPrintable&)> create;
  {
    auto& r = brdetail::EditorClasses();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(control.EditorClass());
    if (it == r.classes.end()) return nullptr;
    create = it->second.Create;
  }
  return create ? create(control) : nullptr;
}
