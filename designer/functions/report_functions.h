#pragma once
// The designer's functions of report expressions: their registration into
// the engine's function library, the lookups they share (the running design
// reports, their elements and data sets), the application's calculated
// variables, and the hooks of the functions that talk to the user.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/component.h"
#include "report/function_library.h"

class TDataSet;

inline constexpr const char* kDesignerVendor = "Zorv";

// Registers the designer's 84 functions once (later calls do nothing).
void RegisterDesignerFunctions();
// A name the library lacks is registered; for a known name only its
// function class is replaced (description, signature and vendor stay).
void RegisterOrReplaceReportFunction(TBRFunctionClass functionClass, const std::string& name,
                                     const std::string& description, const std::string& argTypes,
                                     const std::string& vendor);
// Removes the library entry of that name (any case); nothing when none.
void UnregisterReportFunction(std::string_view name);

// Base of the designer's functions: runs the function's work and turns
// every exception of it into an error without a message, so that nothing
// is raised into the evaluator.
template <void (*Work)(const TBREvElementFunction& self, TBREvValue& value)>
class TBREvDesignerFunction : public TBREvElementFunction {
public:
  void Compute(TBREvValue& value) override {
    try {
      Work(*this, value);
    } catch (...) {
      value = TBREvValue::Error();
    }
  }
};

void ComputePageCount(const TBREvElementFunction& self, TBREvValue& value);
// PAGECOUNT: the page count of the label report's advance run (the report
// printer dialog registers it again when it prepares automatically).
using TBREvPageCountFunction = TBREvDesignerFunction<ComputePageCount>;

// COUNTER: counts its own evaluations; ResetAggregate starts again. It takes
// no aggregate step and is no aggregate.
class TBREvCounterFunction : public TBREvElementFunction {
public:
  TBREvCounterFunction() { KeepsState = true; }
  void Compute(TBREvValue& value) override;
  void ResetAggregate() override { count_ = 0; }

private:
  std::int32_t count_ = 0;
};

// What each function is registered with, by name.
struct TDesignerFunctionSpec {
  TBRFunctionClass FunctionClass;
  std::string ArgTypes;
  std::string Description;
};
using TDesignerFunctionTable = std::map<std::string, TDesignerFunctionSpec, std::less<>>;
// The spec of a function whose work is Work.
template <void (*Work)(const TBREvElementFunction& self, TBREvValue& value)>
TDesignerFunctionSpec DesignerSpec(std::string argTypes, std::string description) {
  return {FunctionClassOf<TBREvDesignerFunction<Work>>(), std::move(argTypes), std::move(description)};
}
// The specs of the value functions (dates, times, texts, data sets, files).
void AddValueFunctions(TDesignerFunctionTable& table);
// The running-report and element functions, and the colours.
void AddElementFunctions(TDesignerFunctionTable& table);
// The functions that talk to the user or keep variables.
void AddDialogFunctions(TDesignerFunctionTable& table);
// Names in registration order.
const std::vector<std::string>& DesignerFunctionOrder();

// --- lookups ----------------------------------------------------------------------------

// The element or data component of that name on a window of a running design
// (forms last to first, then, unless formsOnly, data modules last to first).
TComponent* FindRunningReportComponent(std::string_view name, bool formsOnly);
// The component of that name a report run can see (running reports last to
// first: owner, the loader's first data module, its database owner; then
// data modules and forms last to first). Null unless it is of cls and, with
// a field name, a data set holding that field.
TComponent* FindReportComponent(std::string_view name, const TClassInfo& cls, std::string_view fieldName = {});
// The data set of that name (with that field when one is named).
TDataSet* FindReportDataSet(std::string_view name, std::string_view fieldName = {});
// Whether the running design report's loader has the element's lock flag
// set; false without a running design report.
bool IsElementLocked(const TComponent* element, std::string_view flagName);

// --- the application's calculated variables ----------------------------------------------

using TOnCalcVarEvent = TEvent<void(int varIndex, const std::string& varIndexStr, std::string& value)>;

// The handler created last is the active one; destroying any handler leaves
// none active.
class TBRExprHandler : public TComponent {
  TV_CLASS(TBRExprHandler)
public:
  explicit TBRExprHandler(TComponent* owner);
  ~TBRExprHandler() override;
  TOnCalcVarEvent OnCalcVar;

protected:
  virtual void Activate();
};
TBRExprHandler* ActiveExprHandler();

// --- the user -----------------------------------------------------------------------------

// The input dialog of INPUTBOX: caption, prompt and the offered text; true
// with the entered text on OK. The designer's windows install it; without
// it INPUTBOX answers as if cancelled.
using TDesignerInputBoxHook =
    std::function<bool(const std::string& caption, const std::string& prompt, std::string& value)>;
TDesignerInputBoxHook SetDesignerInputBoxHook(TDesignerInputBoxHook hook);
