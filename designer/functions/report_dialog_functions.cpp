// The designer's functions that talk to the user (message boxes, the input
// box) and keep variables (script variables, the application's calculated
// variables). A box asked for by a run on a worker thread (the threaded
// preview) is shown on the GUI thread; a run cancelled meanwhile gets the
// cancel answer without a box.

#include <mutex>
#include <new>

#include "designer/elements/script_interpreter.h"
#include "designer/functions/report_functions.h"
#include "designer/stream/runtime_messages.h"
#include "platform/format.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/run_on_gui_thread.h"
#include "platform/text.h"
#include "report/band_rep.h"

namespace {

using Fn = TBREvElementFunction;

TDesignerInputBoxHook& InputBoxHook() {
  static TDesignerInputBoxHook hook;
  return hook;
}

// Whether the run this thread works for has been cancelled.
bool RunCancelled() {
  const TCustomBandRep* report = TCustomBandRep::GeneratingReport();
  return report && report->RunCancelled();
}

// Runs work on the GUI thread; false when the run was cancelled first.
bool OnGuiThread(const std::function<void()>& work) {
  if (RunCancelled()) return false;
  return gui::RunOnGuiThread(work, RunCancelled);
}

template <int Buttons, int Yes>
void ComputeBox(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 1 || f.Argument(0).Kind != evkString) return v.SetError();
  const std::string text(f.Argument(0).AsString());
  int answer = mrCancel;
  OnGuiThread([&] {
    answer = ShowDesignerMessage(text, TMsgDlgType::mtInformation, TMsgDlgButtons::FromBits(Buttons));
  });
  v.SetBoolean(answer == Yes);
}

constexpr int Bit(TMsgDlgBtn b) { return 1 << static_cast<int>(b); }

// A variable's value as the text the input box offers.
std::string OfferedText(std::string_view name) {
  TBREvValue value;
  if (!FindScriptVariable(name, &value)) return {};
  switch (value.Kind) {
    case evkInteger:
    case evkFloat:
    case evkString:
    case evkBoolean: return ValueToText(value);
    default: return {};
  }
}

// The entered text in the variable's kind; a text that does not read as
// that kind makes the variable a string.
TBREvValue EnteredValue(TBREvValueKind kind, const std::string& entry) {
  switch (kind) {
    case evkInteger: {
      int i = 0;
      if (TryStrToInt(entry, i)) return TBREvValue::Integer(i);
      break;
    }
    case evkFloat: {
      // The box offers a float in the report's form ("1,5"): both decimal
      // separators read back.
      double d = 0;
      if (TryStrToFloat(entry, d, NeutralFormatSettings()) || TryStrToFloat(entry, d, ReportFormatSettings()))
        return TBREvValue::Float(d);
      break;
    }
    case evkBoolean: {
      if (text::AnsiSameText(entry, "TRUE") || entry == "1") return TBREvValue::Boolean(true);
      if (text::AnsiSameText(entry, "FALSE") || entry == "0") return TBREvValue::Boolean(false);
      break;
    }
    default: break;
  }
  return TBREvValue::String(entry);
}

void ComputeInputBox(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 3) return v.SetError();
  for (int i = 0; i < 3; ++i)
    if (f.Argument(i).Kind != evkString) return v.SetError();
  const std::string caption(f.Argument(0).AsString()), prompt(f.Argument(1).AsString()),
      name(f.Argument(2).AsString());
  std::string entry = OfferedText(name);
  bool ok = false;
  OnGuiThread([&] {
    const TDesignerInputBoxHook& hook = InputBoxHook();
    ok = hook ? hook(caption, prompt, entry) : gui::InputQuery(caption, prompt, entry);
  });
  if (!ok) return v.SetBoolean(false);
  // A missing variable is made a string variable.
  TBREvValue current = TBREvValue::String("");
  FindScriptVariable(name, &current);
  SetScriptVariable(name, EnteredValue(current.Kind, entry));
  v.SetBoolean(true);
}

// SETVAR and GETVAR keep the variable they reached: a loop's line reaches
// it again without a search, a compiled script line through its run's slot.
// A variable that is missing, or that could not be made for want of memory,
// gives the error value.
class TBREvSetVarFunction final : public TScriptVariableFunction, public TBREvElementFunction {
public:
  TUse Use() const override { return TUse::Set; }
  void Compute(TBREvValue& v) override {
    if (ArgumentCount() != 2 || Argument(0).Kind != evkString) return v.SetError();
    try {
      SetScriptVariable(variable_, Argument(0).AsString(), Argument(1), v);
    } catch (const std::bad_alloc&) {
      v.SetError();
    }
  }

private:
  TScriptVariableRef variable_;
};

class TBREvGetVarFunction final : public TScriptVariableFunction, public TBREvElementFunction {
public:
  TUse Use() const override { return TUse::Get; }
  void Compute(TBREvValue& v) override {
    if (ArgumentCount() != 1 || Argument(0).Kind != evkString) return v.SetError();
    try {
      if (!FindScriptVariable(variable_, Argument(0).AsString(), &v)) v.SetError();
    } catch (const std::bad_alloc&) {
      v.SetError();
    }
  }

private:
  TScriptVariableRef variable_;
};

void ComputeVarExists(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 1 || f.Argument(0).Kind != evkString) return v.SetError();
  v.SetBoolean(FindScriptVariable(f.Argument(0).AsString()));
}

void ComputeDeleteVar(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 1 || f.Argument(0).Kind != evkString) return v.SetError();
  v.SetBoolean(DeleteScriptVariable(f.Argument(0).AsString()));
}

void ComputeVar(const Fn& f, TBREvValue& v) {
  TBRExprHandler* handler = ActiveExprHandler();
  if (f.ArgumentCount() != 1 || !handler) return v.SetError();
  const TBREvValue& a = f.Argument(0);
  if (a.Kind != evkInteger && a.Kind != evkString) return v.SetError();
  std::string value;
  if (handler->OnCalcVar) {
    if (a.Kind == evkInteger)
      handler->OnCalcVar(a.AsInteger(), std::string(), value);
    else
      handler->OnCalcVar(9999, std::string(a.AsString()), value);
  }
  v.SetString(value);
}

}  // namespace

TDesignerInputBoxHook SetDesignerInputBoxHook(TDesignerInputBoxHook hook) {
  std::swap(InputBoxHook(), hook);
  return hook;
}

void AddDialogFunctions(TDesignerFunctionTable& t) {
  t["VAR"] = DesignerSpec<ComputeVar>("7N", "VAR(<I>)|Application-calculated variable");
  t["SETVAR"] = {FunctionClassOf<TBREvSetVarFunction>(), "7SS",
                 "SETVAR(<Name>,<Value>)|Sets an internal variable with a given value"};
  t["GETVAR"] = {FunctionClassOf<TBREvGetVarFunction>(), "7S",
                 "GETVAR(<Name>)|Returns a variable's value set with \"SetVar\""};
  t["VAREXISTS"] =
      DesignerSpec<ComputeVarExists>("7S", "VAREXISTS(<Name>)|Checks if a variable has been created with \"SetVar\"");
  t["DELETEVAR"] = DesignerSpec<ComputeDeleteVar>("7S", "DELETEVAR(<Name>)|Deletes a variable created with \"SetVar\"");
  t["OKBOX"] = DesignerSpec<ComputeBox<Bit(TMsgDlgBtn::mbOK), mrOk>>("7S", "OKBOX(<Text>)|Shows a message dialog with OK button");
  t["OKCANCELBOX"] = DesignerSpec<ComputeBox<Bit(TMsgDlgBtn::mbOK) | Bit(TMsgDlgBtn::mbCancel), mrOk>>(
      "7S", "OKCANCELBOX(<Text>)|Shows a message dialog with OK and CANCEL buttons, returns TRUE or FALSE");
  t["YESNOBOX"] = DesignerSpec<ComputeBox<Bit(TMsgDlgBtn::mbYes) | Bit(TMsgDlgBtn::mbNo), mrYes>>(
      "7S", "YESNOBOX(<Text>)|Shows a message dialog with YES and NO buttons, returns TRUE or FALSE");
  t["INPUTBOX"] = DesignerSpec<ComputeInputBox>(
      "7SSS",
      "INPUTBOX(<TITLE>,<TEXT>,<VARNAME>)|Asks the user for a string and stores it in the VARNAME variable, returns "
      "TRUE or FALSE");
}
