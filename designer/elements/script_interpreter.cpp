#include "designer/elements/script_interpreter.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>

#include "designer/elements/shared_routines.h"
#include "platform/process_signals.h"
#include "platform/text.h"
#include "report/band_rep.h"
#include "report/evaluator.h"
#include "report/function_library.h"

namespace {

bool EqualsNoCase(std::string_view s, std::string_view keyword) {
  if (s.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (text::AsciiUpper(s[i]) != keyword[i]) return false;
  return true;
}

bool StartsNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

std::string UpperText(std::string_view s) { return text::AnsiUpper(s); }

// The cleaned statement inside the line itself.
std::string_view CleanView(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && line[start] == ' ') ++start;
  std::string_view s = line.substr(start, 255);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (!s.empty() && s.back() == ';') s.remove_suffix(1);
  return s;
}

// The statements of the table, told apart on the cleaned text.
enum class TStatement { Comment, If, Loop, EndIf, EndLoop, Else, Break, BreakLoop, Exit, Return, Expression };

TStatement Classify(std::string_view s) {
  if (s.size() >= 2 && s[0] == '/' && s[1] == '/') return TStatement::Comment;
  if (StartsNoCase(s, "IF (")) return TStatement::If;
  if (EqualsNoCase(s, "LOOP")) return TStatement::Loop;
  if (EqualsNoCase(s, "ENDIF")) return TStatement::EndIf;
  if (EqualsNoCase(s, "ENDLOOP")) return TStatement::EndLoop;
  if (EqualsNoCase(s, "ELSE")) return TStatement::Else;
  if (EqualsNoCase(s, "BREAK")) return TStatement::Break;
  if (EqualsNoCase(s, "BREAKLOOP")) return TStatement::BreakLoop;
  if (EqualsNoCase(s, "EXIT")) return TStatement::Exit;
  if (StartsNoCase(s, "RETURN(")) return TStatement::Return;
  return TStatement::Expression;
}

[[noreturn]] void RaiseScriptError(const TStrings& lines, int index, const std::string& text) {
  const std::string n = std::to_string(index);
  throw EScriptError("Script error on line " + n + ": " + text + "\nLine " + n + ": \"" + lines.Strings(index) + "\"");
}

// Scripts that run scripts (a statement that prints a band whose script
// prints again) nest on the call stack, deeply per level.
thread_local int g_runDepth = 0;

enum class TBlockKind : char { IfTrue = 'I', IfFalse = 'i', Loop = 'L' };
struct TBlock {
  TBlockKind Kind;
  int Line;  // the LOOP line of a loop
  bool IsIf() const { return Kind != TBlockKind::Loop; }
};

class TScriptRun {
public:
  TScriptRun(const TStrings& lines, TCustomBandRep* report, TBREvValue& result)
      : lines_(lines), report_(report), result_(result) {}

  void Run(int index) {
    const int count = lines_.Count();
    while (index >= 0 && index < count) {
      if (Cancelled() || Interrupted()) return;
      const std::string_view statement = CleanView(lines_.Strings(index));
      if (!Execute(statement, index)) return;
      ++index;
      if (index < count && !lines_.Strings(index).empty() && lines_.Strings(index)[0] == '[') return;
    }
  }

  TBREvaluator& Evaluator() { return evaluator_; }

private:
  // Answers false when the run ends (EXIT, a skip past the end).
  bool Execute(std::string_view s, int& index) {
    switch (Classify(s)) {
      case TStatement::Comment: return true;
      case TStatement::If: {
        TBREvValue v;
        evaluator_.EvaluateOnce(s.substr(4, s.size() - 5), v);
        if (v.Kind != evkBoolean) Fail(index, "Invalid IF statement");
        if (v.AsBoolean()) {
          Push(TBlockKind::IfTrue, index);
          return true;
        }
        Push(TBlockKind::IfFalse, index);
        return SkipInIf(index, true);
      }
      case TStatement::Loop: Push(TBlockKind::Loop, index); return true;
      case TStatement::EndIf:
        if (stack_.empty() || !stack_.back().IsIf()) Fail(index, "ENDIF without IF");
        stack_.pop_back();
        return true;
      case TStatement::EndLoop:
        if (stack_.empty() || stack_.back().Kind != TBlockKind::Loop) Fail(index, "ENDLOOP without LOOP");
        index = stack_.back().Line;
        return true;
      case TStatement::Else:
        if (stack_.empty() || !stack_.back().IsIf()) Fail(index, "ELSE without IF");
        if (stack_.back().Kind == TBlockKind::IfTrue) return SkipInIf(index, false);
        return true;
      case TStatement::Break:
        if (stack_.empty()) Fail(index, "BREAK outside of LOOP or IF block");
        if (stack_.back().IsIf()) return SkipInIf(index, false);
        return LeaveLoop(index);
      case TStatement::BreakLoop:
        if (std::none_of(stack_.begin(), stack_.end(), [](const TBlock& b) { return b.Kind == TBlockKind::Loop; }))
          Fail(index, "BREAKLOOP outside of LOOP block");
        return LeaveLoop(index);
      case TStatement::Exit: return false;
      case TStatement::Return: {
        TBREvValue v;
        evaluator_.EvaluateOnce(s.substr(7, s.size() - 8), v);
        result_.Assign(v);
        return true;
      }
      case TStatement::Expression:
        if (!s.empty()) {
          TBREvValue v;
          evaluator_.EvaluateOnce(s, v);
        }
        return true;
    }
    return true;
  }

  void Push(TBlockKind kind, int index) {
    // Blocks are kept on this stack, not on the call stack; the limit keeps
    // a generated or damaged script from growing it without end.
    if (stack_.size() >= kMaxScriptBlockNesting) Fail(index, "Blocks nested too deeply");
    stack_.push_back({kind, index});
  }

  // To the matching ENDIF (after a False IF also to its ELSE), which then
  // runs: the ELSE goes on in its part, the ENDIF closes the IF.
  bool SkipInIf(int& index, bool stopAtElse) {
    int depth = 1;
    for (int i = index + 1; i < lines_.Count(); ++i) {
      const std::string_view s = CleanView(lines_.Strings(i));
      if (StartsNoCase(s, "IF ("))
        ++depth;
      else if (EqualsNoCase(s, "ENDIF"))
        --depth;
      else if (stopAtElse && depth == 1 && EqualsNoCase(s, "ELSE"))
        depth = 0;
      if (depth == 0) {
        index = i;
        return Execute(s, index);
      }
    }
    return false;
  }

  // Past the ENDLOOP of the innermost loop; its blocks are closed.
  bool LeaveLoop(int& index) {
    int depth = 1;
    for (int i = index + 1; i < lines_.Count(); ++i) {
      const std::string_view s = CleanView(lines_.Strings(i));
      if (EqualsNoCase(s, "LOOP"))
        ++depth;
      else if (EqualsNoCase(s, "ENDLOOP"))
        --depth;
      if (depth == 0) {
        while (!stack_.empty()) {
          const bool loop = stack_.back().Kind == TBlockKind::Loop;
          stack_.pop_back();
          if (loop) break;
        }
        index = i;
        return true;
      }
    }
    return false;
  }

  [[noreturn]] void Fail(int index, const std::string& text) const { RaiseScriptError(lines_, index, text); }

  // A run cancelled from the preview or its sink ends the script too: an
  // endless LOOP must not outlive the closed preview.
  bool Cancelled() const { return report_ && !report_->Idle() && report_->RunCancelled(); }

  // Every few statements: a script run on the GUI thread lets its pending
  // events in now and then, so that the progress window's cancel and the
  // program's end signal reach it; after that signal the script and its
  // report's run end.
  bool Interrupted() {
    if (++sinceCheck_ < kStatementsPerCheck) return false;
    sinceCheck_ = 0;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastEvents_ >= kEventInterval) {
      lastEvents_ = now;
      QCoreApplication* app = QCoreApplication::instance();
      if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
    }
    if (platform::TerminateRequested()) {
      if (report_ && !report_->Idle()) report_->CancelRun();
      return true;
    }
    return Cancelled();
  }

  static constexpr int kStatementsPerCheck = 64;
  static constexpr std::chrono::milliseconds kEventInterval{50};

  const TStrings& lines_;
  TCustomBandRep* report_;
  TBREvValue& result_;
  std::vector<TBlock> stack_;
  int sinceCheck_ = 0;
  std::chrono::steady_clock::time_point lastEvents_ = std::chrono::steady_clock::now();
  TBREvaluator evaluator_;
};

}  // namespace

std::string CleanScriptLine(std::string_view line) { return std::string(CleanView(line)); }

void RunScript(const TStrings& lines, int firstLine, TCustomBandRep* report, TBREvValue& result) {
  result.SetError();
  if (lines.Count() == 0) return;
  if (g_runDepth >= kMaxNestedScriptRuns)
    RaiseScriptError(lines, std::clamp(firstLine, 0, lines.Count() - 1), "Scripts nested too deeply");
  struct TDepth {
    TDepth() { ++g_runDepth; }
    ~TDepth() { --g_runDepth; }
  } depth;
  TBRDataSetList dataSets = report ? ReportDataSets(report) : TBRDataSetList{};
  const TBRPreparedEnvironment prepared(GlobalExpressionEnvironment());
  TScriptRun run(lines, report, result);
  run.Evaluator().AssignDataSets(&dataSets);
  run.Run(firstLine);
}

// --- sections ------------------------------------------------------------------------------

void ExtractScriptSection(const TStrings& script, std::string_view element, std::string_view event, TStrings& lines) {
  lines.Clear();
  const std::string header = UpperText("[" + std::string(element) + "." + std::string(event) + "]");
  for (int i = 0; i < script.Count(); ++i) {
    if (UpperText(script.Strings(i)) != header) continue;
    for (int j = i + 1; j < script.Count(); ++j) {
      const std::string& line = script.Strings(j);
      if (!line.empty() && line[0] == '[') break;
      lines.Add(line);
    }
    return;
  }
}

void LocateScriptSection(const TStrings& script, std::string_view element, std::string_view event, int& count,
                         int& index) {
  const std::string header = "[" + std::string(element) + "." + std::string(event) + "]";
  index = -1;
  count = 0;
  for (int i = 0; i < script.Count(); ++i) {
    if (script.Strings(i) != header) continue;
    index = i;
    count = 1;
    while (i + count < script.Count()) {
      const std::string& line = script.Strings(i + count);
      if (!line.empty() && line[0] == '[') break;
      ++count;
    }
    return;
  }
}

void DeleteScriptSection(TStrings& script, std::string_view element, std::string_view event) {
  int count = 0, index = -1;
  LocateScriptSection(script, element, event, count, index);
  if (index < 0) return;
  script.BeginUpdate();
  for (int i = 0; i < count; ++i) script.Delete(index);
  script.EndUpdate();
}

bool ScriptMentionsElement(const TStrings& script, std::string_view element) {
  return UpperText(script.Text()).find(UpperText("[" + std::string(element) + ".")) != std::string::npos;
}

void RenameScriptElement(TStrings& script, std::string_view oldName, std::string_view newName) {
  const std::string prefix = "[" + std::string(oldName) + ".";
  for (int i = 0; i < script.Count(); ++i) {
    const std::string& line = script.Strings(i);
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    script.SetStrings(i, "[" + std::string(newName) + "." + line.substr(prefix.size(), 255));
  }
}

// --- variables -----------------------------------------------------------------------------

namespace {

struct TScriptVarRec {
  std::string Name;
  TBREvValue Value;
};

struct TScriptVariables {
  std::mutex Mutex;
  std::list<TScriptVarRec> Records;
  std::list<TScriptVarRec>::iterator Find(const std::string& key) {
    return std::find_if(Records.begin(), Records.end(), [&](const TScriptVarRec& r) { return r.Name == key; });
  }
};

TScriptVariables& Variables() {
  static TScriptVariables* variables = new TScriptVariables;  // lives to the process end, used by any thread
  return *variables;
}

// The stored form of a name: upper case, cut before it is looked up, so a
// long name finds its own record again.
std::string VariableKey(std::string_view name) { return UpperText(name.substr(0, kScriptVarNameLength)); }

}  // namespace

bool FindScriptVariable(std::string_view name, TBREvValue* value) {
  TScriptVariables& vars = Variables();
  const std::string key = VariableKey(name);
  std::lock_guard lock(vars.Mutex);
  auto it = vars.Find(key);
  if (it == vars.Records.end()) return false;
  if (value) value->Assign(it->Value);
  return true;
}

TBREvValue SetScriptVariable(std::string_view name, const TBREvValue& value) {
  TScriptVariables& vars = Variables();
  const std::string key = VariableKey(name);
  TBREvValue stored;
  if (value.Kind == evkError)
    stored.SetError();
  else
    stored.Assign(value);
  std::lock_guard lock(vars.Mutex);
  auto it = vars.Find(key);
  if (it == vars.Records.end())
    vars.Records.push_back({key, stored});
  else
    it->Value.Assign(stored);
  return stored;
}

bool DeleteScriptVariable(std::string_view name) {
  TScriptVariables& vars = Variables();
  const std::string key = VariableKey(name);
  std::lock_guard lock(vars.Mutex);
  auto it = vars.Find(key);
  if (it == vars.Records.end()) return false;
  vars.Records.erase(it);
  return true;
}

std::vector<std::pair<std::string, TBREvValue>> ScriptVariableList() {
  TScriptVariables& vars = Variables();
  std::lock_guard lock(vars.Mutex);
  std::vector<std::pair<std::string, TBREvValue>> list;
  for (const TScriptVarRec& r : vars.Records) list.emplace_back(r.Name, r.Value);
  return list;
}

void CreateScriptVariables() { FreeScriptVariables(); }

void FreeScriptVariables() {
  TScriptVariables& vars = Variables();
  std::lock_guard lock(vars.Mutex);
  vars.Records.clear();
}
