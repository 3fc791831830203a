#include "designer/elements/script_variables.h"

#include <deque>
#include <list>
#include <mutex>
#include <new>
#include <thread>

#include "platform/no_destructor.h"
#include "platform/text.h"

namespace {

// The stored form of a name: upper case, cut before it is looked up, so a
// long name finds its own record again.
std::string VariableKey(std::string_view name) { return text::AnsiUpper(name.substr(0, kScriptVarNameLength)); }

// The value as a variable keeps it: an error without its message.
void StoreValue(TBREvValue& stored, const TBREvValue& value) {
  if (value.Kind == evkError)
    stored.SetError();
  else
    stored.Assign(value);
}

// The variables' lock. What runs under it is a value copied or a list
// step, far shorter than putting a waiter to sleep and waking it.
class TVariablesLock {
public:
  void lock() noexcept {
    while (locked_.exchange(true, std::memory_order_acquire))
      while (locked_.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  void unlock() noexcept { locked_.store(false, std::memory_order_release); }

private:
  std::atomic<bool> locked_{false};
};

}  // namespace

// A variable. Changes counts every write and the deletion; it is changed
// under the lock and read by slots without it, all else only under the
// lock.
struct TScriptVarRec {
  std::string Name;
  std::list<TScriptVarRec*>::iterator Place;  // in the order of creation
  TBREvValue Value;
  std::atomic<std::uint64_t> Changes{0};

  void Store(const TBREvValue& value) {
    StoreValue(Value, value);
    Changed();
  }
  void Changed() { Changes.store(Changes.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
};

// In their order of creation, found by name through the index: a print
// with many variables must not search the list at every access. Records
// are never freed: a deleted one waits in Spare for the next variable made,
// so that a slot may still read its count. Generation counts the
// deletions: a reference that saw the same count still holds a living
// record. Everything here is used with Mutex held.
struct TScriptVariables {
  TVariablesLock Mutex;
  std::deque<TScriptVarRec> Pool;
  std::vector<TScriptVarRec*> Spare;
  std::list<TScriptVarRec*> Order;
  std::unordered_map<std::string, TScriptVarRec*> Index;
  std::uint64_t Generation = 1;

  TScriptVarRec* Find(const std::string& key) const {
    const auto it = Index.find(key);
    return it == Index.end() ? nullptr : it->second;
  }
  // The record of the name, through the reference when it is still good.
  TScriptVarRec* Find(TScriptVariableRef& ref, std::string_view name) {
    if (ref.record_ && ref.generation_ == Generation && ref.name_ == name) return ref.record_;
    TScriptVarRec* record = Find(VariableKey(name));
    if (!record) {
      ref.record_ = nullptr;
      return nullptr;
    }
    Bind(ref, name, *record);
    return record;
  }
  void Bind(TScriptVariableRef& ref, std::string_view name, TScriptVarRec& record) const {
    ref.name_.assign(name);
    ref.record_ = &record;
    ref.generation_ = Generation;
  }
  // The slot's record, looked up again after a deletion and while there
  // was none.
  TScriptVarRec* Find(TScriptVariableSlot& slot) {
    if (!slot.record_ || slot.generation_ != Generation) {
      slot.record_ = Find(slot.key_);
      slot.generation_ = Generation;
    }
    return slot.record_;
  }
  TScriptVarRec& Add(std::string key) {
    TScriptVarRec* record;
    if (Spare.empty()) {
      record = &Pool.emplace_back();
    } else {
      record = Spare.back();
      Spare.pop_back();
    }
    record->Name = std::move(key);
    record->Place = Order.insert(Order.end(), record);
    Index.emplace(record->Name, record);
    return *record;
  }
  void Remove(TScriptVarRec& record) {
    ++Generation;
    Index.erase(record.Name);
    Order.erase(record.Place);
    record.Store(TBREvValue::Error());
    Spare.push_back(&record);
  }
};

namespace {

[[gnu::always_inline]] inline TScriptVariables& Variables() {
  static platform::NoDestructor<TScriptVariables> variables;  // lives to the process end, used by any thread
  return *variables;
}

}  // namespace

bool FindScriptVariable(std::string_view name, TBREvValue* value) {
  TScriptVariables& vars = Variables();
  const std::string key = VariableKey(name);
  std::lock_guard lock(vars.Mutex);
  const TScriptVarRec* record = vars.Find(key);
  if (!record) return false;
  if (value) value->Assign(record->Value);
  return true;
}

bool FindScriptVariable(TScriptVariableRef& ref, std::string_view name, TBREvValue* value) {
  TScriptVariables& vars = Variables();
  std::lock_guard lock(vars.Mutex);
  const TScriptVarRec* record = vars.Find(ref, name);
  if (!record) return false;
  if (value) value->Assign(record->Value);
  return true;
}

TBREvValue SetScriptVariable(std::string_view name, const TBREvValue& value) {
  TScriptVariableRef ref;
  TBREvValue stored;
  SetScriptVariable(ref, name, value, stored);
  return stored;
}

void SetScriptVariable(TScriptVariableRef& ref, std::string_view name, const TBREvValue& value, TBREvValue& stored) {
  TScriptVariables& vars = Variables();
  {
    std::lock_guard lock(vars.Mutex);
    TScriptVarRec* record = vars.Find(ref, name);
    if (!record) {
      record = &vars.Add(VariableKey(name));
      vars.Bind(ref, name, *record);
    }
    record->Store(value);
  }
  StoreValue(stored, value);  // also when value is stored itself
}

bool DeleteScriptVariable(std::string_view name) {
  TScriptVariables& vars = Variables();
  const std::string key = VariableKey(name);
  std::lock_guard lock(vars.Mutex);
  TScriptVarRec* record = vars.Find(key);
  if (!record) return false;
  vars.Remove(*record);
  return true;
}

std::vector<std::pair<std::string, TBREvValue>> ScriptVariableList() {
  TScriptVariables& vars = Variables();
  std::lock_guard lock(vars.Mutex);
  std::vector<std::pair<std::string, TBREvValue>> list;
  list.reserve(vars.Order.size());
  for (const TScriptVarRec* record : vars.Order) list.emplace_back(record->Name, record->Value);
  return list;
}

void CreateScriptVariables() { FreeScriptVariables(); }

void FreeScriptVariables() {
  TScriptVariables& vars = Variables();
  std::lock_guard lock(vars.Mutex);
  while (!vars.Order.empty()) vars.Remove(*vars.Order.front());
}

// --- slots ---------------------------------------------------------------------------------

TScriptVariableSlot::TScriptVariableSlot(std::string_view name) : key_(VariableKey(name)) {}

void TScriptVariableSlot::RefreshAgain() {
  TScriptVariables& vars = Variables();
  std::lock_guard lock(vars.Mutex);
  const TScriptVarRec* record = vars.Find(*this);
  if (!record) {
    changes_ = nullptr;
    return value_.SetError();
  }
  value_.Assign(record->Value);
  changes_ = &record->Changes;
  seen_ = record->Changes.load(std::memory_order_relaxed);
}

void TScriptVariableSlot::Set(const TBREvValue& value, TBREvValue* stored) {
  TScriptVariables& vars = Variables();
  changes_ = nullptr;  // value_ is another value's until the record has it
  StoreValue(value_, value);
  try {
    std::lock_guard lock(vars.Mutex);
    TScriptVarRec* record = vars.Find(*this);
    if (!record) record_ = record = &vars.Add(key_);
    record->Value.Assign(value_);
    record->Changed();
    changes_ = &record->Changes;
    seen_ = record->Changes.load(std::memory_order_relaxed);
  } catch (const std::bad_alloc&) {
    if (stored) stored->SetError();  // no room for a new variable
    return;
  }
  if (stored) stored->Assign(value_);
}

TScriptVariableSlot& TScriptVariableSlots::For(std::string_view name) {
  const std::string key = VariableKey(name);
  std::unique_ptr<TScriptVariableSlot>& slot = slots_[key];
  if (!slot) slot = std::make_unique<TScriptVariableSlot>(name);
  return *slot;
}
