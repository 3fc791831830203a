/*
 * Resolves the names used in report expressions to evaluable elements. A library holds registered
 * function classes with an index by upper-cased name, and makes a new element per request. An
 * environment is a string list whose objects are named expressions, each with its own evaluator.
 * Preparing an environment is counted, so its evaluators are prepared by the first PrepareAll and
 * released by the matching last UnprepareAll. The shared library and the global environment are
 * built on first use.
 */
#include "report/function_library.h"

#include <QCoreApplication>

#include "platform/clock.h"
#include "platform/component/class_builder.h"
#include "platform/component/filer.h"
#include "platform/exception.h"
#include "platform/text.h"
#include "report/core_functions.h"

// --- library ---------------------------------------------------------------------

void TBRLibrary::Add(TBRFunctionClass functionClass, const std::string& name, const std::string& argTypes,
                     const std::string& vendor, const std::string& description) {
  auto entry = std::make_unique<TBRLibraryEntry>();
  entry->Description = description;
  entry->ArgTypes = argTypes;
  entry->FunctionClass = std::move(functionClass);
  entry->Name = name;
  entry->Vendor = vendor;
  // Count() is still the old size here, which is the index the push_back below gives the entry.
  // try_emplace keeps an existing key, so a second entry of the same name is stored but lookups go
  // on finding the first.
  index_.try_emplace(text::AnsiUpper(entry->Name), Count());
  entries_.push_back(std::move(entry));
}

// Removing an entry moves those behind it down by one, so the whole map is rebuilt. Going upward
// with try_emplace lets the lowest index win: once the first of two same-named entries is gone,
// the second is found.
void TBRLibrary::Reindex() {
  index_.clear();
  for (int i = 0; i < Count(); ++i) index_.try_emplace(text::AnsiUpper(entries_[static_cast<std::size_t>(i)]->Name), i);
}

const TBRLibraryEntry* TBRLibrary::GetEntry(int index) const {
  return index >= 0 && index < Count() ? entries_[static_cast<std::size_t>(index)].get() : nullptr;
}

TBRLibraryEntry* TBRLibrary::GetEntry(int index) {
  return index >= 0 && index < Count() ? entries_[static_cast<std::size_t>(index)].get() : nullptr;
}

int TBRLibrary::IndexOf(std::string_view name) const {
  const auto it = index_.find(text::AnsiUpper(name));
  return it == index_.end() ? -1 : it->second;
}

// An index out of range is ignored. Pointers from GetEntry to other entries stay valid, as the
// vector moves only the owning pointers, but their indexes may change.
void TBRLibrary::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  entries_.erase(entries_.begin() + index);
  Reindex();
}

std::unique_ptr<TBREvElement> TBRLibrary::CreateElement(std::string_view name) const {
  const int i = IndexOf(name);
  // An empty function class, or one that returns null, also ends at the error element, so the
  // caller never gets null.
  if (i >= 0 && entries_[static_cast<std::size_t>(i)]->FunctionClass)
    if (auto element = entries_[static_cast<std::size_t>(i)]->FunctionClass()) return element;
  return std::make_unique<TBREvElementError>(FormatMessage("Unknown function : %s", {name}));
}

// The library and the global environment live until the process ends (they
// are never destroyed, so that evaluators destroyed late still find them).
TBRFunctionLibrary& ReportFunctionLibrary() {
  // Registration goes through the local pointer: calling ReportFunctionLibrary again while this
  // static is being initialised would be undefined behaviour.
  static TBRFunctionLibrary* library = [] {
    auto* lib = new TBRFunctionLibrary;
    RegisterCoreFunctions(*lib);
    return lib;
  }();
  return *library;
}

// The description comes before argTypes here but last in Add. All four are strings, so a swapped
// pair would still compile.
void RegisterReportFunction(TBRFunctionClass functionClass, const std::string& name, const std::string& description,
                            const std::string& argTypes, const std::string& vendor) {
  ReportFunctionLibrary().Add(std::move(functionClass), name, argTypes, vendor, description);
}

// --- named expressions -----------------------------------------------------------

void TBREvEmbeddedFunction::Evaluate(TBREvValue& value) {
  // If A refers to B and B to A, the inner call for A finds the flag set and yields an error value
  // instead of recursing without end. It returns before the guard below exists, so the outer
  // call's flag stays set.
  if (Evaluating) {
    value = TBREvValue::Error("Recursive calls not allowed");
    return;
  }
  Evaluating = true;
  // Clears the flag even when the evaluator throws; otherwise the entry would report recursion
  // from then on.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{Evaluating};
  Evaluator.Value(value);
}

// --- environments ----------------------------------------------------------------

namespace {
// Set while any environment unprepares, so that its entries' evaluators do
// not unprepare the global environment on the way.
bool unprepareInProgress = false;
}  // namespace

const TClassInfo& TBREvEnvironment::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBREvEnvironment>("TBREvEnvironment", &TStringList::StaticClass()).Build();
  return info;
}

// With destroying_ set, PrepareAll and UnprepareAll return at once if they are called while the
// entries go. The object pointers are nulled so that the base class is not left with pointers to
// deleted entries.
TBREvEnvironment::~TBREvEnvironment() {
  destroying_ = true;
  for (int i = 0; i < Count(); ++i) delete static_cast<TBREvEmbeddedFunction*>(Objects(i));
  objects_.assign(objects_.size(), nullptr);
}

TBREvEmbeddedFunction* TBREvEnvironment::EntryAt(int index) const {
  auto* entry = static_cast<TBREvEmbeddedFunction*>(Objects(index));
  if (!entry) {
    // A name read without its expression gets an empty one.
    entry = new TBREvEmbeddedFunction(std::string());
    // Stored in the list so that later calls return the same entry and the environment frees it;
    // this is why a const method has to cast.
    const_cast<TBREvEnvironment*>(this)->SetObjects(index, entry);
  }
  return entry;
}

void TBREvEnvironment::AddFunction(const std::string& rawName, const std::string& expression) {
  const std::string name = text::AnsiUpper(rawName);
  // An existing name keeps its expression; the new one is dropped.
  if (IndexOf(name) >= 0) return;
  auto entry = std::make_unique<TBREvEmbeddedFunction>(expression);
  TBREvEmbeddedFunction* raw = entry.get();
  AddObject(name, entry.release());
  // A further PrepareAll would only raise the count, so an entry added to a prepared environment
  // has to be prepared here.
  if (prepareCount_ > 0) {
    raw->Evaluator.AssignDataSets(&DataSetList());
    raw->Evaluator.SetEnvironment(this);
    raw->Evaluator.Prepare(raw->Expression);
  }
}

void TBREvEnvironment::DeleteFunction(std::string_view name) {
  const int i = IndexOf(text::AnsiUpper(name));
  if (i >= 0) Delete(i);
}

// The entry is freed at the end of the scope, after its row has left the list. Wrappers made by
// Element hold a plain pointer to it and must not be evaluated afterwards.
void TBREvEnvironment::Delete(int index) {
  CheckIndex(index);
  std::unique_ptr<TBREvEmbeddedFunction> entry(static_cast<TBREvEmbeddedFunction*>(Objects(index)));
  TStringList::Delete(index);
}

void TBREvEnvironment::Clear() {
  std::vector<std::unique_ptr<TBREvEmbeddedFunction>> entries;
  for (int i = 0; i < Count(); ++i) entries.emplace_back(static_cast<TBREvEmbeddedFunction*>(Objects(i)));
  TStringList::Clear();
}

TBREvEmbeddedFunction* TBREvEnvironment::Entry(std::string_view name) const {
  const int i = IndexOf(text::AnsiUpper(name));
  return i >= 0 ? EntryAt(i) : nullptr;
}

std::unique_ptr<TBREvElement> TBREvEnvironment::Element(std::string_view name) {
  if (TBREvEmbeddedFunction* entry = Entry(name)) return std::make_unique<TBREvElementWrapper>(entry);
  return std::make_unique<TBREvElementError>(FormatMessage("Unknown function : %s", {name}));
}

// The result stays owned by the entry's evaluator. It can go straight to the setters below, which
// ignore null and elements of another kind.
TBREvElement* TBREvEnvironment::GetConstant(std::string_view name) const {
  TBREvEmbeddedFunction* entry = Entry(name);
  if (!entry || !entry->Evaluator.Prepared() || !entry->Evaluator.FiFo() || entry->Evaluator.FiFo()->Count() == 0)
    return nullptr;
  return entry->Evaluator.FiFo()->Element(0);
}

void TBREvEnvironment::SetStringValue(TBREvElement* element, const std::string& text) {
  if (element && element->Kind() == TBREvElement::TKind::String)
    static_cast<TBREvElementString*>(element)->SetText(text);
}

void TBREvEnvironment::SetIntegerValue(TBREvElement* element, std::int32_t number) {
  if (element && element->Kind() == TBREvElement::TKind::Constant)
    static_cast<TBREvElementConstant*>(element)->Value = TBREvValue::Integer(number);
}

// A constant takes a value of any kind, a string element only a string; other combinations change
// nothing.
void TBREvEnvironment::SetValue(TBREvElement* element, const TBREvValue& value) {
  if (!element) return;
  if (element->Kind() == TBREvElement::TKind::Constant)
    static_cast<TBREvElementConstant*>(element)->Value = value;
  else if (element->Kind() == TBREvElement::TKind::String && value.Kind == evkString)
    static_cast<TBREvElementString*>(element)->SetText(std::string(value.AsString()));
}

void TBREvEnvironment::PrepareAll() {
  if (destroying_) return;
  // Only the step from 0 to 1 prepares. After two PrepareAll calls, one UnprepareAll leaves the
  // count at 1 and the evaluators prepared.
  if (prepareCount_++ != 0) return;
  TBRDataSetList& list = DataSetList();
  for (int i = 0; i < Count(); ++i) {
    TBREvEmbeddedFunction* entry = EntryAt(i);
    entry->Evaluator.AssignDataSets(&list);
    entry->Evaluator.SetEnvironment(this);
    entry->Evaluator.Prepare(entry->Expression);
  }
}

void TBREvEnvironment::UnprepareAll() {
  if (destroying_) return;
  if (this == &GlobalExpressionEnvironment() && unprepareInProgress) return;
  // Only the outermost call clears the flag. A nested call for another environment leaves it set,
  // so the rest of the outer loop is still covered.
  const bool outer = !unprepareInProgress;
  unprepareInProgress = true;
  struct Reset {
    bool outer;
    ~Reset() {
      if (outer) unprepareInProgress = false;
    }
  } reset{outer};
  if (prepareCount_ <= 0) return;
  // The comparison sees the count before it is lowered, so 1 means the last user is leaving.
  if (prepareCount_-- == 1)
    for (int i = 0; i < Count(); ++i) EntryAt(i)->Evaluator.Unprepare();
}

void TBREvEnvironment::AssignDataSets(TBRDataSetList* list) { dataSets_.Assign(list); }

TBRDataSetList& TBREvEnvironment::DataSetList() { return dataSets_.Get(); }

// Expressions are matched to names by position, so the names must be in the list before DATA is
// read.
void TBREvEnvironment::DefineProperties(TFiler& filer) {
  TStringList::DefineProperties(filer);
  filer.DefineProperty(
      "DATA",
      [this](TReader& r) {
        r.ReadListBegin();
        int i = 0;
        while (!r.EndOfList()) {
          std::string expression = r.ReadString();
          // Surplus expressions are read but dropped: with two names and three expressions, the
          // third only moves the reader on to the list end.
          if (i < Count()) {
            delete static_cast<TBREvEmbeddedFunction*>(Objects(i));
            SetObjects(i, new TBREvEmbeddedFunction(std::move(expression)));
          }
          ++i;
        }
        r.ReadListEnd();
      },
      [this](TWriter& w) {
        w.WriteListBegin();
        // EntryAt supplies an empty expression where none exists, which keeps one string per name.
        for (int i = 0; i < Count(); ++i) w.WriteString(EntryAt(i)->Expression);
        w.WriteListEnd();
      },
      true);
}

TBREvEnvironment& GlobalExpressionEnvironment() {
  static TBREvEnvironment* global = [] {
    auto* envp = new TBREvEnvironment;
    TBREvEnvironment& env = *envp;
    // Read once, so both start entries show the moment of the first call, not that of evaluation.
    // The quotes added below turn each text into a string literal of the expression language.
    const double now = Clock::Current().Now();
    const TFormatSettings& fs = ReportFormatSettings();
    std::string app;
    if (QCoreApplication::instance()) app = text::QStringToCp1252(QCoreApplication::applicationName());
    env.AddFunction("AppStartTime", "'" + FormatDateTime(fs.LongTimeFormat, now, fs) + "'");
    env.AddFunction("AppStartDate", "'" + FormatDateTime(fs.ShortDateFormat, now, fs) + "'");
    env.AddFunction("AppName", "'" + app + "'");
    return envp;
  }();
  return *global;
}
