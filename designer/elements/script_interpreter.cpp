#include "designer/elements/script_interpreter.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "designer/elements/compiled_expression.h"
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

// The statements of the table, told apart on the cleaned text; an empty
// statement is none.
enum class TStatement { None, Comment, If, Loop, EndIf, EndLoop, Else, Break, BreakLoop, Exit, Return, Expression };

TStatement Classify(std::string_view s) {
  if (s.empty()) return TStatement::None;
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

// A line as the run keeps it: classified once, its skip targets found once,
// and the expression of a line that runs again parsed once into its own
// evaluator and laid out as steps (TCompiledExpression), which then compute
// it each time with the current values.
struct TCompiledLine {
  static constexpr int kUnknown = -2;  // not looked for yet; -1: none up to the end
  TStatement Kind = TStatement::Expression;
  bool Header = false;     // the raw line begins with "[": a run stops before it
  bool Evaluated = false;  // its expression has been evaluated once
  int ElseOrEndIf = kUnknown;
  int EndIf = kUnknown;
  int EndLoop = kUnknown;
  std::unique_ptr<TBREvaluator> Tree;
  std::unique_ptr<TCompiledExpression> Compiled;  // Tree laid out, when it could be
};

class TScriptRun {
public:
  TScriptRun(const TStrings& lines, TCustomBandRep* report, TBREvValue& result, TBRDataSetList* dataSets)
      : lines_(lines), report_(report), result_(result), dataSets_(dataSets) {
    evaluator_.AssignDataSets(dataSets_);
    code_.resize(static_cast<std::size_t>(lines_.Count()));
    for (int i = 0; i < lines_.Count(); ++i) {
      const std::string& raw = lines_.Strings(i);
      TCompiledLine& line = code_[static_cast<std::size_t>(i)];
      const std::string_view statement = CleanView(raw);
      line.Kind = Classify(statement);
      line.Header = !raw.empty() && raw[0] == '[';
    }
  }

  void Run(int index) {
    const int count = static_cast<int>(code_.size());
    while (index >= 0 && index < count) {
      if (Cancelled() || Interrupted()) return;
      // Most lines are expressions: they go straight to their evaluation.
      if (code_[static_cast<std::size_t>(index)].Kind == TStatement::Expression)
        Evaluate(index, 0, 0, nullptr);
      else if (!Execute(index))
        return;
      ++index;
      if (index < count && code_[static_cast<std::size_t>(index)].Header) return;
    }
  }

private:
  TCompiledLine& Line(int index) { return code_[static_cast<std::size_t>(index)]; }
  std::string_view Statement(int index) const { return CleanView(lines_.Strings(index)); }

  // Answers false when the run ends (EXIT, a skip past the end).
  bool Execute(int& index) {
    switch (Line(index).Kind) {
      case TStatement::None:
      case TStatement::Comment: return true;
      case TStatement::If: {
        TBREvValue& v = scratch_;
        Evaluate(index, 4, 1, &v);
        if (v.Kind != evkBoolean) Fail(index, "Invalid IF statement");
        if (v.AsBoolean()) {
          Push(TBlockKind::IfTrue, index);
          return true;
        }
        // To the matching ELSE or ENDIF; an ENDIF would only close the block
        // the IF opens (whose opening still counts against the limit).
        if (const int target = SkipTarget(index, true);
            target >= 0 && Line(target).Kind == TStatement::EndIf && stack_.size() < kMaxScriptBlockNesting) {
          index = target;
          return true;
        }
        Push(TBlockKind::IfFalse, index);
        return SkipInIf(index, true);
      }
      case TStatement::Loop: Push(TBlockKind::Loop, index); return true;
      case TStatement::EndIf:
        if (stack_.empty() || !stack_.back().IsIf()) Fail(index, "ENDIF without IF");
        Pop();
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
        if (loops_ == 0) Fail(index, "BREAKLOOP outside of LOOP block");
        return LeaveLoop(index);
      case TStatement::Exit: return false;
      case TStatement::Return: {
        TBREvValue& v = scratch_;
        Evaluate(index, 7, 1, &v);
        result_.Assign(v);
        return true;
      }
      case TStatement::Expression: Evaluate(index, 0, 0, nullptr); return true;
    }
    return true;
  }

  // The statement's expression: the cleaned text without skip characters in
  // front and cut characters at the end. Its first evaluation parses it
  // for that once; one that comes again keeps its parsed form for the run.
  // Its value into value; none wanted when value is null (an expression
  // statement's).
  void Evaluate(int index, std::size_t skip, std::size_t cut, TBREvValue* value) {
    TCompiledLine& line = Line(index);
    if (line.Tree) {
      // As if parsed anew: nothing a function element counted carries over.
      line.Tree->ResetAggregates();
      return Compute(line, value);
    }
    const std::string_view s = Statement(index);
    const std::string_view expression = s.substr(skip, s.size() - skip - cut);
    if (!line.Evaluated) {
      line.Evaluated = true;
      return evaluator_.EvaluateOnce(expression, value ? *value : scratch_);
    }
    line.Tree = std::make_unique<TBREvaluator>();
    line.Tree->AssignDataSets(dataSets_);
    line.Tree->Prepare(expression);
    line.Compiled = TCompiledExpression::Make(*line.Tree, slots_);
    Compute(line, value);
  }

  void Compute(TCompiledLine& line, TBREvValue* value) {
    if (!line.Compiled)
      line.Tree->Value(value ? *value : scratch_);
    else if (value)
      line.Compiled->Value(*value);
    else
      line.Compiled->Run();
  }

  void Push(TBlockKind kind, int index) {
    // Blocks are kept on this stack, not on the call stack; the limit keeps
    // a generated or damaged script from growing it without end.
    if (stack_.size() >= kMaxScriptBlockNesting) Fail(index, "Blocks nested too deeply");
    stack_.push_back({kind, index});
    if (kind == TBlockKind::Loop) ++loops_;
  }

  void Pop() {
    if (stack_.back().Kind == TBlockKind::Loop) --loops_;
    stack_.pop_back();
  }

  // To the matching ENDIF (after a False IF also to its ELSE), which then
  // runs: the ELSE goes on in its part, the ENDIF closes the IF.
  bool SkipInIf(int& index, bool stopAtElse) {
    const int target = SkipTarget(index, stopAtElse);
    if (target < 0) return false;
    index = target;
    return Execute(index);
  }

  int SkipTarget(int index, bool stopAtElse) {
    int& target = stopAtElse ? Line(index).ElseOrEndIf : Line(index).EndIf;
    if (target == TCompiledLine::kUnknown) target = FindInIf(index, stopAtElse);
    return target;
  }

  int FindInIf(int index, bool stopAtElse) {
    int depth = 1;
    for (int i = index + 1; i < static_cast<int>(code_.size()); ++i) {
      const TStatement kind = Line(i).Kind;
      if (kind == TStatement::If)
        ++depth;
      else if (kind == TStatement::EndIf)
        --depth;
      else if (stopAtElse && depth == 1 && kind == TStatement::Else)
        depth = 0;
      if (depth == 0) return i;
    }
    return -1;
  }

  // Past the ENDLOOP of the innermost loop; its blocks are closed.
  bool LeaveLoop(int& index) {
    int& target = Line(index).EndLoop;
    if (target == TCompiledLine::kUnknown) target = FindEndLoop(index);
    if (target < 0) return false;
    while (!stack_.empty()) {
      const bool loop = stack_.back().Kind == TBlockKind::Loop;
      Pop();
      if (loop) break;
    }
    index = target;
    return true;
  }

  int FindEndLoop(int index) {
    int depth = 1;
    for (int i = index + 1; i < static_cast<int>(code_.size()); ++i) {
      const TStatement kind = Line(i).Kind;
      if (kind == TStatement::Loop)
        ++depth;
      else if (kind == TStatement::EndLoop)
        --depth;
      if (depth == 0) return i;
    }
    return -1;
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
  TBRDataSetList* dataSets_;
  TScriptVariableSlots slots_;  // the variables the compiled lines name
  std::vector<TCompiledLine> code_;
  std::vector<TBlock> stack_;
  int loops_ = 0;  // loop entries on the stack
  int sinceCheck_ = 0;
  std::chrono::steady_clock::time_point lastEvents_ = std::chrono::steady_clock::now();
  TBREvValue scratch_;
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
  TScriptRun run(lines, report, result, &dataSets);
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
