#pragma once
// The script variables: one list for the whole process, names in upper case
// and cut to 40 characters, values of the expression kinds, in their order
// of creation. Safe to use from a report's worker thread and the GUI thread
// at once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "report/ev_value.h"

inline constexpr std::size_t kScriptVarNameLength = 40;
// Copies the variable's value into value (when given); false when missing.
bool FindScriptVariable(std::string_view name, TBREvValue* value = nullptr);
// Creates or updates the variable; answers the value as stored (an error
// value keeps its kind and loses its message).
TBREvValue SetScriptVariable(std::string_view name, const TBREvValue& value);
bool DeleteScriptVariable(std::string_view name);

struct TScriptVarRec;

// A variable as one function element of a parsed expression found it last.
// Evaluated again (in a loop) with the same name, the element reaches the
// variable's record without upper-casing and searching, for as long as no
// variable has been deleted since; otherwise it looks the name up anew. It
// never holds a variable that does not exist yet.
class TScriptVariableRef {
public:
  TScriptVariableRef() = default;

private:
  friend struct TScriptVariables;
  std::string name_;  // the name as the element gave it, not yet cut or upper-cased
  TScriptVarRec* record_ = nullptr;
  std::uint64_t generation_ = 0;
};
bool FindScriptVariable(TScriptVariableRef& ref, std::string_view name, TBREvValue* value = nullptr);
// As SetScriptVariable; the value as stored goes into stored.
void SetScriptVariable(TScriptVariableRef& ref, std::string_view name, const TBREvValue& value, TBREvValue& stored);
// The variables in their order, as (name, value).
std::vector<std::pair<std::string, TBREvValue>> ScriptVariableList();
// The list exists for the whole process; these start and end it empty.
void CreateScriptVariables();
void FreeScriptVariables();

// A variable as a run of a script names it with a fixed name: the slot
// keeps the variable's record and the value last read or written through
// it, and the record's count of changes then. Read again while nothing has
// changed the variable (a write, its deletion), it copies that value
// without the lock; otherwise it reads the variable anew. A slot belongs to
// one thread.
class TScriptVariableSlot {
public:
  explicit TScriptVariableSlot(std::string_view name);
  TScriptVariableSlot(const TScriptVariableSlot&) = delete;
  TScriptVariableSlot& operator=(const TScriptVariableSlot&) = delete;

  // As GETVAR: the variable's value, or an error value when it is missing.
  void Get(TBREvValue& value) {
    Refresh();
    value.Assign(value_);
  }
  // Value() made the variable's value (or the error value) as it is now.
  void Refresh() {
    if (!changes_ || changes_->load(std::memory_order_acquire) != seen_) RefreshAgain();
  }
  // The value as GETVAR gave it at the last Get, Refresh or Set.
  const TBREvValue& Value() const { return value_; }
  // As SETVAR: creates or updates the variable; the value as stored goes
  // into stored (when wanted), an error value when the variable cannot be
  // made.
  void Set(const TBREvValue& value, TBREvValue* stored);

private:
  friend struct TScriptVariables;
  void RefreshAgain();
  std::string key_;                                      // upper case, cut
  TScriptVarRec* record_ = nullptr;                      // the living record, as of generation_
  std::uint64_t generation_ = 0;
  const std::atomic<std::uint64_t>* changes_ = nullptr;  // the record's count, while value_ holds its value
  std::uint64_t seen_ = 0;
  TBREvValue value_;
};

// The slots of one run of a script, one per variable however its name is
// written.
class TScriptVariableSlots {
public:
  TScriptVariableSlot& For(std::string_view name);

private:
  std::unordered_map<std::string, std::unique_ptr<TScriptVariableSlot>> slots_;
};

// A function element that names a script variable by its first argument:
// GETVAR('X') reads it, SETVAR('X', value) writes it. A compiled script line
// does either through the run's slot of the variable.
class TScriptVariableFunction {
public:
  enum class TUse : std::uint8_t { Get, Set };
  virtual TUse Use() const = 0;

protected:
  ~TScriptVariableFunction() = default;
};
