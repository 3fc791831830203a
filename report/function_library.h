#pragma once
// The function library of report expressions (registered function classes
// with usage text, argument signature and vendor), the environments of
// named expressions (the global one and one per report), and the elements
// that refer to their entries.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/component/strings.h"
#include "report/evaluator.h"

// A function class: makes a new element of that function.
using TBRFunctionClass = std::function<std::unique_ptr<TBREvElementFunction>()>;

template <class T>
TBRFunctionClass FunctionClassOf() {
  return []() -> std::unique_ptr<TBREvElementFunction> { return std::make_unique<T>(); };
}

struct TBRLibraryEntry {
  std::string Description;  // usage "|" help text
  std::string ArgTypes;     // category digit, then N, S, B or V per argument
  TBRFunctionClass FunctionClass;
  std::string Name;  // upper case
  std::string Vendor;
};

class TBRLibrary {
public:
  virtual ~TBRLibrary() = default;
  void Add(TBRFunctionClass functionClass, const std::string& name, const std::string& argTypes,
           const std::string& vendor, const std::string& description);
  int Count() const { return static_cast<int>(entries_.size()); }
  // Null for an index out of range.
  const TBRLibraryEntry* GetEntry(int index) const;
  TBRLibraryEntry* GetEntry(int index);
  // The first entry of that name, ignoring case; -1 when none.
  int IndexOf(std::string_view name) const;
  void Delete(int index);
  // A new element of the named function, or TBREvElementError
  // "Unknown function : <name as given>".
  std::unique_ptr<TBREvElement> CreateElement(std::string_view name) const;

private:
  void Reindex();
  std::vector<std::unique_ptr<TBRLibraryEntry>> entries_;
  // Upper-case name -> index of the first entry of that name: every
  // function call of every expression is looked up here.
  std::unordered_map<std::string, int> index_;
};

class TBRFunctionLibrary : public TBRLibrary {};

// The process-wide library with the 21 core functions (vendor "Quendal").
TBRFunctionLibrary& ReportFunctionLibrary();
void RegisterReportFunction(TBRFunctionClass functionClass, const std::string& name,
                            const std::string& description, const std::string& argTypes,
                            const std::string& vendor);

// One named expression with its own evaluator.
class TBREvEmbeddedFunction : public TObject {
public:
  explicit TBREvEmbeddedFunction(std::string expression) : Expression(std::move(expression)) {}
  void Evaluate(TBREvValue& value);
  void ResetAggregate() { Evaluator.ResetAggregates(); }
  std::string Expression;
  TBREvaluator Evaluator;
  bool Evaluating = false;
};

class TBREvElementWrapper final : public TBREvElement {
public:
  explicit TBREvElementWrapper(TBREvEmbeddedFunction* entry) : Entry(entry) {}
  void Evaluate(TBRFiFo&, TBREvValue& value) override { Entry->Evaluate(value); }
  TBREvEmbeddedFunction* Entry;
};

class TBREvEnvironment : public TStringList {
  TV_CLASS(TBREvEnvironment)
public:
  TBREvEnvironment() = default;
  ~TBREvEnvironment() override;

  void AddFunction(const std::string& name, const std::string& expression);
  void DeleteFunction(std::string_view name);
  // A wrapper for the entry of the upper-cased name, or TBREvElementError
  // "Unknown function : <name as written>". The caller owns it.
  std::unique_ptr<TBREvElement> Element(std::string_view name);
  TBREvEmbeddedFunction* Entry(std::string_view name) const;
  // The first element of the entry's prepared sequence, or null.
  TBREvElement* GetConstant(std::string_view name) const;
  static void SetStringValue(TBREvElement* element, const std::string& text);
  static void SetIntegerValue(TBREvElement* element, std::int32_t number);
  static void SetValue(TBREvElement* element, const TBREvValue& value);

  void PrepareAll();
  void UnprepareAll();
  bool IsPrepared() const { return prepareCount_ > 0; }
  int PrepareCount() const { return prepareCount_; }

  void AssignDataSets(TBRDataSetList* list);
  TBRDataSetList& DataSetList();

  void Clear() override;
  void Delete(int index) override;
  void DefineProperties(TFiler& filer) override;

private:
  TBREvEmbeddedFunction* EntryAt(int index) const;
  int prepareCount_ = 0;
  bool destroying_ = false;
  TBRDataSetListHolder dataSets_;
};

// The global environment: AppStartTime, AppStartDate and AppName, made at
// first use from the process's clock.
TBREvEnvironment& GlobalExpressionEnvironment();

// An environment prepared for as long as the object lives.
class TBRPreparedEnvironment {
public:
  explicit TBRPreparedEnvironment(TBREvEnvironment& environment) : environment_(environment) {
    environment_.PrepareAll();
  }
  ~TBRPreparedEnvironment() { environment_.UnprepareAll(); }
  TBRPreparedEnvironment(const TBRPreparedEnvironment&) = delete;
  TBRPreparedEnvironment& operator=(const TBRPreparedEnvironment&) = delete;

private:
  TBREvEnvironment& environment_;
};
