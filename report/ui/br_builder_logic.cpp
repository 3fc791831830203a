/*
 * Supplies the text and list rules behind the expression builder: filtering functions by category,
 * composing prompts and calls, gathering data sets and testing an expression. The helpers keep no
 * state of their own. Validation is the exception in weight: it prepares the shared global
 * environment and the optional local one, evaluates the expression once and turns the outcome into
 * a message.
 */
#include "report/ui/br_builder_logic.h"

#include "platform/component/control.h"
#include "platform/component/filer.h"
#include "platform/data/dataset.h"
#include "report/ev_value.h"
#include "report/function_library.h"

const std::vector<std::string>& BRFunctionCategories() {
  static const std::vector<std::string> categories{"All",         "Date & time", "Math & trig", "Statistical",
                                                   "Database",    "Logical",     "Information", "Other"};
  return categories;
}

bool BRFunctionInCategory(const TBRLibraryEntry& entry, int position) {
  if (position == 0) return true;
  // The first character of ArgTypes is the category digit, the rest are argument letters: "2N"
  // belongs to position 2, "Math & trig". An entry with empty ArgTypes shows up only under "All".
  return !entry.ArgTypes.empty() && entry.ArgTypes[0] - '0' == position;
}

std::vector<int> BRFunctionsOfCategory(const TBRLibrary& library, int position) {
  std::vector<int> out;
  for (int i = 0; i < library.Count(); ++i)
    if (const TBRLibraryEntry* e = library.GetEntry(i); e && BRFunctionInCategory(*e, position)) out.push_back(i);
  return out;
}

std::pair<std::string, std::string> BRSplitDescription(const std::string& description) {
  // Only the first bar separates, so later bars remain part of the help text.
  const auto bar = description.find('|');
  if (bar == std::string::npos) return {description, ""};
  return {description.substr(0, bar), description.substr(bar + 1)};
}

std::string BRArgumentLabel(char letter, int number) {
  const std::string n = std::to_string(number);
  switch (letter) {
    case 'N': return "Argument " + n + " - numeric value";
    case 'B': return "Argument " + n + " - logical value";
    case 'S': return "Argument " + n + " - text Value";
    default: return "Argument " + n + " - value";
  }
}

std::string BRFunctionCall(const std::string& name, const std::vector<std::string>& arguments) {
  if (arguments.empty()) return name;
  std::string out = name + "(";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) out += ",";
    out += arguments[i];
  }
  return out + ")";
}

std::string StripLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the pair is dropped and nothing replaces it, so "a\r\nb" becomes "ab"; a lone carriage
    // return or line feed is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

namespace {
void CollectOwned(TComponent* owner, std::vector<std::pair<std::string, TDataSet*>>& out) {
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    TComponent* c = owner->Components(i);
    // A data set is taken and not searched further. Other components are entered only when they
    // are windowed controls.
    if (auto* ds = dynamic_cast<TDataSet*>(c))
      out.emplace_back(ds->Name(), ds);
    else if (dynamic_cast<TWinControl*>(c))
      CollectOwned(c, out);
  }
}
}  // namespace

std::vector<std::pair<std::string, TDataSet*>> CollectDataSets(TComponent* form, bool withDataModules) {
  std::vector<std::pair<std::string, TDataSet*>> out;
  if (form) CollectOwned(form, out);
  if (withDataModules)
    for (TComponent* c : component::GlobalComponents())
      if (dynamic_cast<TDataModule*>(c))
        for (int i = 0; i < c->ComponentCount(); ++i)
          if (auto* ds = dynamic_cast<TDataSet*>(c->Components(i))) out.emplace_back(ds->Name(), ds);
  return out;
}

std::string BRValidateExpression(const std::string& expression, TBREvEnvironment* local,
                                 const TBRDataSetList& dataSets) {
  TBREvEnvironment& global = GlobalExpressionEnvironment();
  global.PrepareAll();
  if (local) local->PrepareAll();
  // Undoes the preparation on each return path, including the one from the catch block, local
  // environment first. The evaluator lives inside the try block, so it is gone before this runs.
  struct Unprepare {
    TBREvEnvironment* local;
    TBREvEnvironment& global;
    ~Unprepare() {
      if (local) local->UnprepareAll();
      global.UnprepareAll();
    }
  } unprepare{local, global};
  // The evaluator takes a non-const pointer, so it gets a copy that must outlive it.
  TBRDataSetList list(dataSets);
  TBREvValue value;
  try {
    TBREvaluator evaluator;
    evaluator.AssignDataSets(&list);
    evaluator.SetEnvironment(local);
    evaluator.EvaluateOnce(StripLineBreaks(expression), value);
  } catch (const std::exception& e) {
    return "ERROR: " + ExceptionTextCp1252(e);
  }
  // Success needs a non-empty text. An error value is kept out of this text, so that its own text
  // follows "ERROR: " below.
  const std::string text = value.Kind == evkError ? std::string() : ValueToText(value);
  if (!text.empty()) return "There are no errors. The result is : " + text;
  return "ERROR: " + (value.Kind == evkError ? ValueToText(value) : std::string());
}
