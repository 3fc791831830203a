// The event-script interpreter: statements and skips, the six faults with
// their 0-based line and raw text, the cleaning of *lines, the header
// matching of each section operation and the script variables; loops whose
// lines are parsed once, the nesting limits and the end signal.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <thread>

#include <unistd.h>

#include "designer/elements/script_interpreter.h"
#include "designer/functions/report_functions.h"
#include "platform/component/strings.h"
#include "platform/process_signals.h"
#include "report/function_library.h"

namespace {

std::unique_ptr<TStringList> Lines(std::initializer_list<std::string> lines) {
  auto l = std::make_unique<TStringList>();
  for (const auto& s : lines) l->Add(s);
  return l;
}

// The variables a script left, by name, as text.
std::map<std::string, std::string> Variables() {
  std::map<std::string, std::string> vars;
  for (const auto& [name, value] : ScriptVariableList()) vars[name] = ValueToText(value);
  return vars;
}

class ScriptTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterDesignerFunctions();
    FreeScriptVariables();
  }
  void TearDown() override { FreeScriptVariables(); }
};

struct ScriptCase {
  const char* name;
  std::vector<std::string> lines;
  std::map<std::string, std::string> variables;  // after the run
  std::string result = "";                       // ValueToText of the result; "" = error kind
};

TEST_F(ScriptTest, StatementsBlocksAndSkips) {
  const std::vector<ScriptCase> cases = {
      {"comments and statements", {"// SETVAR('X', 1)", "SETVAR('A', 1)", "   SETVAR('B', 2) ;   ", ""}, {{"A", "1"}, {"B", "2"}}},
      {"lower-case if", {"if (1=1)", "SETVAR('A', 1)", "endif"}, {{"A", "1"}}},
      {"IF without its blank is an expression", {"IF(1=2)", "SETVAR('A', 1)"}, {{"A", "1"}}},
      {"a TAB is no blank", {"\tIF (1=2)", "SETVAR('A', 1)"}, {{"A", "1"}}},
      {"IF and ELSE, condition true",
       {"IF (1=1)", "SETVAR('A', 1)", "ELSE", "SETVAR('B', 1)", "ENDIF", "SETVAR('C', 1)"},
       {{"A", "1"}, {"C", "1"}}},
      {"IF and ELSE, condition false",
       {"IF (1=2)", "SETVAR('A', 1)", "ELSE", "SETVAR('B', 1)", "ENDIF", "SETVAR('C', 1)"},
       {{"B", "1"}, {"C", "1"}}},
      {"nested IF in a skipped part",
       {"IF (1=2)", "IF (1=1)", "SETVAR('A', 1)", "ELSE", "SETVAR('B', 1)", "ENDIF", "SETVAR('C', 1)", "ELSE",
        "SETVAR('D', 1)", "ENDIF"},
       {{"D", "1"}}},
      {"a false IF without ELSE or ENDIF ends quietly", {"SETVAR('A', 1)", "IF (1=2)", "SETVAR('B', 1)"}, {{"A", "1"}}},
      {"BREAKLOOP after three rounds",
       {"SETVAR('N', 0)", "LOOP", "SETVAR('N', GETVAR('N') + 1)", "IF (GETVAR('N') = 3)", "BREAKLOOP", "ENDIF",
        "ENDLOOP", "SETVAR('DONE', GETVAR('N'))"},
       {{"N", "3"}, {"DONE", "3"}}},
      {"BREAK leaves only the IF",
       {"SETVAR('N', 0)", "LOOP", "SETVAR('N', GETVAR('N') + 1)", "IF (GETVAR('N') < 3)", "BREAK", "SETVAR('X', 1)",
        "ENDIF", "IF (GETVAR('N') = 5)", "BREAKLOOP", "ENDIF", "ENDLOOP"},
       {{"N", "5"}}},
      {"BREAK as the innermost loop block leaves the loop",
       {"SETVAR('N', 0)", "LOOP", "SETVAR('N', GETVAR('N') + 1)", "BREAK", "ENDLOOP", "SETVAR('AFTER', 1)"},
       {{"N", "1"}, {"AFTER", "1"}}},
      {"nested loops: BREAKLOOP leaves the inner one",
       {"SETVAR('I', 0)", "SETVAR('J', 0)", "LOOP", "SETVAR('I', GETVAR('I') + 1)", "LOOP",
        "SETVAR('J', GETVAR('J') + 1)", "BREAKLOOP", "ENDLOOP", "IF (GETVAR('I') = 2)", "BREAKLOOP", "ENDIF", "ENDLOOP"},
       {{"I", "2"}, {"J", "2"}}},
      {"RETURN goes on and a later one wins",
       {"RETURN(False)", "SETVAR('A', 1)", "RETURN(3 + 4)"},
       {{"A", "1"}},
       "7"},
      {"RETURN of a Boolean", {"return(1 = 2)"}, {}, "False"},
      {"EXIT ends the run", {"SETVAR('A', 1)", "EXIT", "SETVAR('B', 1)"}, {{"A", "1"}}},
      {"the next header ends the run", {"SETVAR('A', 1)", "[Other.BeforePrint]", "SETVAR('B', 1)"}, {{"A", "1"}}},
      {"a skip passes over a header", {"IF (1=2)", "[X.Y]", "ENDIF", "SETVAR('A', 1)"}, {{"A", "1"}}},
      {"a blank before the \";\" keeps ENDIF from being one", {"ENDIF ;", "SETVAR('A', 1)"}, {{"A", "1"}}},
      {"each line is prepared afresh", {"SETVAR('A', COUNTER)", "SETVAR('B', COUNTER)"}, {{"A", "1"}, {"B", "1"}}},
      {"an expression of error kind is dropped", {"1 +", "NOFUNCTION(1)", "SETVAR('A', 1)"}, {{"A", "1"}}},
  };
  for (const ScriptCase& c : cases) {
    FreeScriptVariables();
    TStringList lines;
    for (const auto& l : c.lines) lines.Add(l);
    TBREvValue result;
    result.SetInteger(99);
    ASSERT_NO_THROW(RunScript(lines, 0, nullptr, result)) << c.name;
    EXPECT_EQ(Variables(), c.variables) << c.name;
    if (c.result.empty())
      EXPECT_EQ(result.Kind, evkError) << c.name;
    else
      EXPECT_EQ(ValueToText(result), c.result) << c.name;
  }
}

TEST_F(ScriptTest, TheSixFaultsNameTheZeroBasedLineAndItsRawText) {
  struct Fault {
    std::vector<std::string> lines;
    std::string message;
  };
  const std::vector<Fault> faults = {
      {{"ELSE"}, "Script error on line 0: ELSE without IF\nLine 0: \"ELSE\""},
      {{"  ENDIF;"}, "Script error on line 0: ENDIF without IF\nLine 0: \"  ENDIF;\""},
      {{"ENDLOOP"}, "Script error on line 0: ENDLOOP without LOOP\nLine 0: \"ENDLOOP\""},
      {{"BREAK"}, "Script error on line 0: BREAK outside of LOOP or IF block\nLine 0: \"BREAK\""},
      {{"SETVAR('A', 1)", "IF (1)", "ENDIF"}, "Script error on line 1: Invalid IF statement\nLine 1: \"IF (1)\""},
      {{"IF (1=1)", "BREAKLOOP", "ENDIF"},
       "Script error on line 1: BREAKLOOP outside of LOOP block\nLine 1: \"BREAKLOOP\""},
      {{"LOOP", "IF (1=1)", "ENDLOOP"}, "Script error on line 2: ENDLOOP without LOOP\nLine 2: \"ENDLOOP\""},
      {{"IF (NOFUNCTION(1))"},
       "Script error on line 0: Invalid IF statement\nLine 0: \"IF (NOFUNCTION(1))\""},
  };
  for (const Fault& f : faults) {
    TStringList lines;
    for (const auto& l : f.lines) lines.Add(l);
    TBREvValue result;
    try {
      RunScript(lines, 0, nullptr, result);
      ADD_FAILURE() << "no error for " << f.message;
    } catch (const EScriptError& e) {
      EXPECT_EQ(e.Message(), f.message);
    }
  }
  // Statements before the fault took effect.
  EXPECT_TRUE(FindScriptVariable("A"));
}

TEST_F(ScriptTest, RunStartsAtTheFirstLineGiven) {
  auto lines = Lines({"[R.BeforePrint]", "SETVAR('A', 1)", "[R.AfterPrint]", "SETVAR('B', 1)"});
  TBREvValue result;
  RunScript(*lines, 3, nullptr, result);
  EXPECT_EQ(Variables(), (std::map<std::string, std::string>{{"B", "1"}}));
  TStringList empty;
  result.SetInteger(1);
  RunScript(empty, 0, nullptr, result);
  EXPECT_EQ(result.Kind, evkError);
}

TEST_F(ScriptTest, CleaningALine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"   a ;", "a "},  // trailing blanks go before the ";"
      {"a;;", "a;"},
      {"  a  ;  ", "a  "},
      {"\tA ", "\tA"},
      {" ", ""},
      {"", ""},
      {std::string(3, ' ') + std::string(300, 'x'), std::string(255, 'x')},
      {std::string(250, 'x') + "     y", std::string(250, 'x')},
  };
  for (const auto& [raw, cleaned] : cases) EXPECT_EQ(CleanScriptLine(raw), cleaned) << raw;
  // A statement longer than 255 characters is cut, and its cut text is what
  // is evaluated: here a call without its closing parenthesis.
  auto lines = Lines({"SETVAR('A', '" + std::string(260, 'x') + "')", "SETVAR('B', 1)"});
  TBREvValue result;
  RunScript(*lines, 0, nullptr, result);
  EXPECT_FALSE(FindScriptVariable("A"));
  EXPECT_TRUE(FindScriptVariable("B"));
}

TEST_F(ScriptTest, HeaderMatchingByOperation) {
  auto script = Lines({"[Detail.BeforePrint]", "SETVAR('A', 1)", "RETURN(True)", "[detail.afterprint]",
                              "x", "[Report.StartPage]", "y"});
  TStringList section;
  // Running: any case.
  ExtractScriptSection(*script, "DETAIL", "beforeprint", section);
  EXPECT_EQ(section.Text(), "SETVAR('A', 1)\r\nRETURN(True)\r\n");
  ExtractScriptSection(*script, "Detail", "AfterPrint", section);
  EXPECT_EQ(section.Text(), "x\r\n");
  ExtractScriptSection(*script, "Nothing", "BeforePrint", section);
  EXPECT_EQ(section.Count(), 0);
  // The editor's locate and delete: exact case.
  int count = 0, index = 0;
  LocateScriptSection(*script, "Detail", "AfterPrint", count, index);
  EXPECT_EQ(index, -1);
  LocateScriptSection(*script, "Detail", "BeforePrint", count, index);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(count, 3);
  LocateScriptSection(*script, "Report", "StartPage", count, index);
  EXPECT_EQ(index, 5);
  EXPECT_EQ(count, 2);
  DeleteScriptSection(*script, "detail", "beforeprint");
  EXPECT_EQ(script->Count(), 7);
  DeleteScriptSection(*script, "Detail", "BeforePrint");
  EXPECT_EQ(script->Text(), "[detail.afterprint]\r\nx\r\n[Report.StartPage]\r\ny\r\n");
  // The mark: anywhere, any case.
  EXPECT_TRUE(ScriptMentionsElement(*script, "DETAIL"));
  EXPECT_TRUE(ScriptMentionsElement(*script, "report"));
  EXPECT_FALSE(ScriptMentionsElement(*script, "Repor"));
  auto inline_ = Lines({"x := 1 // see [Label1.AfterPrint]"});
  EXPECT_TRUE(ScriptMentionsElement(*inline_, "label1"));
  // Renaming: the old name's exact case.
  RenameScriptElement(*script, "Detail", "Body");
  EXPECT_EQ(script->Strings(0), "[detail.afterprint]");
  RenameScriptElement(*script, "detail", "Body");
  EXPECT_EQ(script->Strings(0), "[Body.afterprint]");
}

TEST_F(ScriptTest, VariablesLiveAcrossRunsAndIgnoreCase) {
  auto first = Lines({"SETVAR('total', 5)", "SETVAR('TOTAL', GETVAR('Total') + 1)"});
  TBREvValue result;
  RunScript(*first, 0, nullptr, result);
  auto second = Lines({"RETURN(GETVAR('ToTaL'))"});
  RunScript(*second, 0, nullptr, result);
  EXPECT_EQ(ValueToText(result), "6");
  EXPECT_EQ(ScriptVariableList().size(), 1u);
  EXPECT_EQ(ScriptVariableList()[0].first, "TOTAL");
  // Kinds are kept; an error keeps its kind without a message.
  SetScriptVariable("f", TBREvValue::Float(1.5));
  SetScriptVariable("s", TBREvValue::String("text"));
  SetScriptVariable("b", TBREvValue::Boolean(true));
  const TBREvValue stored = SetScriptVariable("e", TBREvValue::Error("broken"));
  EXPECT_EQ(stored.Kind, evkError);
  EXPECT_EQ(stored.AsString(), "");
  TBREvValue v;
  ASSERT_TRUE(FindScriptVariable("F", &v));
  EXPECT_EQ(v.Kind, evkFloat);
  ASSERT_TRUE(FindScriptVariable("S", &v));
  EXPECT_EQ(v.AsString(), "text");
  EXPECT_TRUE(DeleteScriptVariable("B"));
  EXPECT_FALSE(DeleteScriptVariable("B"));
  EXPECT_FALSE(FindScriptVariable("B"));
}

TEST_F(ScriptTest, ALongNameFindsItsOwnRecordAgain) {
  const std::string name(60, 'v');
  for (int i = 0; i < 5; ++i) SetScriptVariable(name, TBREvValue::Integer(i));
  ASSERT_EQ(ScriptVariableList().size(), 1u);
  EXPECT_EQ(ScriptVariableList()[0].first.size(), kScriptVarNameLength);
  TBREvValue v;
  ASSERT_TRUE(FindScriptVariable(name, &v));
  EXPECT_EQ(v.AsInteger(), 4);
  // The first 40 characters name it.
  EXPECT_TRUE(FindScriptVariable(name.substr(0, 40) + "other"));
  EXPECT_TRUE(DeleteScriptVariable(name));
  EXPECT_TRUE(ScriptVariableList().empty());
}

// The variables keep their order of creation through updates and deletes;
// a deleted name set again comes last; any case finds the one record.
TEST_F(ScriptTest, VariablesKeepTheirOrderAcrossUpdatesAndDeletes) {
  for (const char* name : {"one", "Two", "THREE", "four"}) SetScriptVariable(name, TBREvValue::Integer(1));
  SetScriptVariable("two", TBREvValue::Integer(2));
  EXPECT_TRUE(DeleteScriptVariable("Three"));
  SetScriptVariable("three", TBREvValue::Integer(3));
  SetScriptVariable("FOUR", TBREvValue::Integer(4));
  std::vector<std::string> names;
  for (const auto& [name, value] : ScriptVariableList()) names.push_back(name + "=" + ValueToText(value));
  EXPECT_EQ(names, (std::vector<std::string>{"ONE=1", "TWO=2", "FOUR=4", "THREE=3"}));
  EXPECT_TRUE(DeleteScriptVariable("one"));
  EXPECT_FALSE(FindScriptVariable("ONE"));
  TBREvValue v;
  ASSERT_TRUE(FindScriptVariable("tHrEe", &v));
  EXPECT_EQ(v.AsInteger(), 3);
  FreeScriptVariables();
  EXPECT_FALSE(FindScriptVariable("two"));
  SetScriptVariable("two", TBREvValue::Integer(5));
  ASSERT_EQ(ScriptVariableList().size(), 1u);
}

// FREEVARS: all script variables freed in the middle of a script.
class TBREvFreeVariablesFunction : public TBREvElementFunction {
public:
  void Compute(TBREvValue& value) override {
    FreeScriptVariables();
    value.SetBoolean(true);
  }
};

// Lines that run again keep their parsed form, yet compute with the values
// of the moment: script variables, named expressions, and functions that
// count (as if parsed anew each time, as before).
TEST_F(ScriptTest, LoopLinesSeeTheCurrentValuesEachRound) {
  GlobalExpressionEnvironment().AddFunction("DOUBLEDROUND", "GETVAR('I') * 2");
  auto script = Lines({
      "SETVAR('I', 0)",
      "SETVAR('SUM', 0)",
      "SETVAR('COUNTED', 0)",
      "SETVAR('TEXT', '')",
      "LOOP",
      "  SETVAR('I', GETVAR('I') + 1)",
      "  SETVAR('SUM', GETVAR('SUM') + DOUBLEDROUND)",
      "  SETVAR('COUNTED', GETVAR('COUNTED') + COUNTER)",
      "  SETVAR('TEXT', GETVAR('TEXT') + STR(GETVAR('I')))",
      "  IF (GETVAR('I') = 2)",
      "    SETVAR('TEXT', GETVAR('TEXT') + '-')",
      "  ELSE",
      "    RETURN(GETVAR('I') * 10)",
      "  ENDIF",
      "  IF (GETVAR('I') >= 5)",
      "    BREAKLOOP",
      "  ENDIF",
      "ENDLOOP",
  });
  TBREvValue result;
  RunScript(*script, 0, nullptr, result);
  GlobalExpressionEnvironment().DeleteFunction("DOUBLEDROUND");
  const auto vars = Variables();
  EXPECT_EQ(vars.at("I"), "5");
  EXPECT_EQ(vars.at("SUM"), "30");     // 2 + 4 + 6 + 8 + 10
  EXPECT_EQ(vars.at("COUNTED"), "5");  // COUNTER answers 1 at every evaluation
  EXPECT_EQ(vars.at("TEXT"), "12-345");
  EXPECT_EQ(ValueToText(result), "50");
}

// A loop's lines keep the variables they reached, and must not keep one
// that is gone: a variable deleted and made again, all variables freed, a
// name that changes from round to round, and one read before it exists.
TEST_F(ScriptTest, LoopLinesFollowVariablesDeletedAndMadeAgain) {
  RegisterReportFunction(FunctionClassOf<TBREvFreeVariablesFunction>(), "FREEVARS", "FREEVARS|test", "7", "Test");
  auto script = Lines({
      "SETVAR('N', 0)",
      "SETVAR('A', 'a')",
      "SETVAR('B', 'b')",
      "SETVAR('NAME', 'A')",
      "SETVAR('LOG', '')",
      "LOOP",
      "  SETVAR('N', GETVAR('N') + 1)",
      "  SETVAR('LOG', GETVAR('LOG') + GETVAR(GETVAR('NAME')) + IF(VAREXISTS('LATE'), STR(GETVAR('LATE')), '-'))",
      "  IF (GETVAR('N') >= 3)",
      "    SETVAR('LATE', GETVAR('N'))",
      "  ENDIF",
      "  IF (GETVAR('NAME') = 'A')",
      "    SETVAR('NAME', 'B')",
      "  ELSE",
      "    SETVAR('NAME', 'A')",
      "  ENDIF",
      "  IF (GETVAR('N') >= 5)",
      "    BREAKLOOP",
      "  ENDIF",
      "ENDLOOP",
      "SETVAR('LOG', GETVAR('LOG') + '|')",
      "SETVAR('N', 0)",
      "SETVAR('X', 0)",
      "LOOP",
      "  SETVAR('N', GETVAR('N') + 1)",
      "  SETVAR('LOG', GETVAR('LOG') + STR(GETVAR('X')))",
      "  DELETEVAR('X')",
      "  SETVAR('X', GETVAR('N') * 10)",
      "  IF (GETVAR('N') >= 4)",
      "    BREAKLOOP",
      "  ENDIF",
      "ENDLOOP",
      "RETURN(GETVAR('LOG'))",
      // Everything freed, once here and once in the next loop's second
      // round: its names start again from nothing.
      "FREEVARS",
      "SETVAR('N', 0)",
      "LOOP",
      "  SETVAR('N', GETVAR('N') + 1)",
      "  IF (GETVAR('N') = 2)",
      "    FREEVARS",
      "    SETVAR('N', 5)",
      "  ENDIF",
      "  SETVAR('LOG', STR(GETVAR('N')))",
      "  IF (GETVAR('N') >= 6)",
      "    BREAKLOOP",
      "  ENDIF",
      "ENDLOOP",
  });
  TBREvValue result;
  RunScript(*script, 0, nullptr, result);
  TBRFunctionLibrary& library = ReportFunctionLibrary();
  library.Delete(library.IndexOf("FREEVARS"));
  EXPECT_EQ(ValueToText(result), "a-b-a-b3a4|0102030");
  // After the last free only what the loop set again is there.
  EXPECT_EQ(Variables(), (std::map<std::string, std::string>{{"N", "6"}, {"LOG", "6"}}));
}

// A reference keeps its variable through names in any case and lets go of
// it when it is deleted or all are freed; it never finds a variable before
// it exists.
TEST_F(ScriptTest, AVariableReferenceFollowsItsName) {
  TScriptVariableRef ref;
  TBREvValue v, stored;
  EXPECT_FALSE(FindScriptVariable(ref, "x", &v));
  SetScriptVariable("X", TBREvValue::Integer(1));
  ASSERT_TRUE(FindScriptVariable(ref, "x", &v));
  EXPECT_EQ(v.AsInteger(), 1);
  SetScriptVariable(ref, "X", TBREvValue::Integer(2), stored);
  EXPECT_EQ(stored.AsInteger(), 2);
  ASSERT_TRUE(FindScriptVariable("x", &v));
  EXPECT_EQ(v.AsInteger(), 2);
  // Another variable through the same reference, then back.
  SetScriptVariable(ref, "y", TBREvValue::String("why"), stored);
  ASSERT_TRUE(FindScriptVariable(ref, "x", &v));
  EXPECT_EQ(v.AsInteger(), 2);
  ASSERT_TRUE(FindScriptVariable(ref, "Y", &v));
  EXPECT_EQ(v.AsString(), "why");
  // Deleted: gone for the reference too; made again: found again.
  EXPECT_TRUE(DeleteScriptVariable("y"));
  EXPECT_FALSE(FindScriptVariable(ref, "Y", &v));
  SetScriptVariable("y", TBREvValue::Integer(3));
  ASSERT_TRUE(FindScriptVariable(ref, "Y", &v));
  EXPECT_EQ(v.AsInteger(), 3);
  // Another variable deleted: this one stays.
  EXPECT_TRUE(DeleteScriptVariable("x"));
  ASSERT_TRUE(FindScriptVariable(ref, "Y", &v));
  EXPECT_EQ(v.AsInteger(), 3);
  FreeScriptVariables();
  EXPECT_FALSE(FindScriptVariable(ref, "Y", &v));
  // Set through a reference after the free: one record, in upper case,
  // an error stored without its message.
  SetScriptVariable(ref, "y", TBREvValue::Error("broken"), stored);
  EXPECT_EQ(stored.Kind, evkError);
  EXPECT_EQ(stored.AsString(), "");
  ASSERT_EQ(ScriptVariableList().size(), 1u);
  EXPECT_EQ(ScriptVariableList()[0].first, "Y");
  // A long name through a reference finds the record of its first 40 characters.
  const std::string name(60, 'v');
  SetScriptVariable(ref, name, TBREvValue::Integer(4), stored);
  ASSERT_TRUE(FindScriptVariable(ref, name.substr(0, 40) + "other", &v));
  EXPECT_EQ(v.AsInteger(), 4);
  EXPECT_EQ(ScriptVariableList().size(), 2u);
}

// Two threads set and read variables through their own references while a
// third deletes and frees them: every value read is one that was set.
TEST_F(ScriptTest, VariableReferencesAreSafeAcrossThreads) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  auto worker = [&](const char* name, int base) {
    TScriptVariableRef setter, getter;
    TBREvValue v, stored;
    for (int i = 0; i < 20000; ++i) {
      SetScriptVariable(setter, name, TBREvValue::Integer(base + i % 1000), stored);
      if (FindScriptVariable(getter, name, &v) &&
          (v.Kind != evkInteger || v.AsInteger() < base || v.AsInteger() >= base + 1000))
        ++wrong;
    }
  };
  std::thread deleter([&] {
    while (!stop) {
      DeleteScriptVariable("first");
      FreeScriptVariables();
      std::this_thread::yield();
    }
  });
  std::thread a(worker, "first", 0), b(worker, "second", 5000);
  a.join();
  b.join();
  stop = true;
  deleter.join();
  EXPECT_EQ(wrong.load(), 0);
}

// An operator's variable operands, in a loop's later rounds as in its
// first: the left one is read before a right side that sets it; one
// deleted and made again, or missing and made later, is read as it is now.
TEST_F(ScriptTest, LoopLinesReadOperandsInTheirOrderAndAsTheyAreNow) {
  auto script = Lines({
      "SETVAR('N', 0)",
      "SETVAR('A', 1)",
      "SETVAR('D', 7)",
      "SETVAR('LOG', '')",
      "LOOP",
      "  SETVAR('N', GETVAR('N') + 1)",
      "  SETVAR('LOG', GETVAR('LOG') + STR(GETVAR('A') + SETVAR('A', GETVAR('A') * 2)) + ',')",
      "  SETVAR('LOG', GETVAR('LOG') + STR(2 * GETVAR('D')) + ';')",
      "  DELETEVAR('D')",
      "  SETVAR('D', GETVAR('N') * 100)",
      "  SETVAR('E', GETVAR('LATER') + 1)",
      "  IF (GETVAR('N') = 3)",
      "    SETVAR('LATER', 40)",
      "  ENDIF",
      "  IF (GETVAR('N') >= 4)",
      "    BREAKLOOP",
      "  ENDIF",
      "ENDLOOP",
  });
  TBREvValue result;
  RunScript(*script, 0, nullptr, result);
  const auto vars = Variables();
  EXPECT_EQ(vars.at("LOG"), "3,14;6,200;12,400;24,600;");
  EXPECT_EQ(vars.at("A"), "16");
  EXPECT_EQ(vars.at("E"), "41");
}

// A fault in a later round still names its line and raw text; the run
// after it parses its lines anew.
TEST_F(ScriptTest, AFaultInALaterRoundNamesItsLine) {
  auto script = Lines({
      "SETVAR('I', 0)",
      "LOOP",
      "SETVAR('I', GETVAR('I') + 1)",
      "  IF (IF(GETVAR('I') < 3, GETVAR('I') > 0, 1));  ",
      "ENDIF",
      "ENDLOOP",
  });
  for (int run = 0; run < 2; ++run) {
    TBREvValue result;
    try {
      RunScript(*script, 0, nullptr, result);
      ADD_FAILURE() << "no error";
    } catch (const EScriptError& e) {
      EXPECT_STREQ(e.what(),
                   "Script error on line 3: Invalid IF statement\nLine 3: \"  IF (IF(GETVAR('I') < 3, GETVAR('I') > 0, 1));  \"");
    }
    EXPECT_EQ(Variables().at("I"), "3");
  }
}

// Blocks nest up to the limit; deeper is a script error at the first line
// beyond it, also in a generated script far deeper than that; a skipped
// part is never counted.
TEST_F(ScriptTest, BlocksNestedBeyondTheLimitAreAScriptError) {
  struct Case {
    const char* name;
    std::string open;
    int depth;
    std::string error;  // "" = runs to its end
  };
  const int limit = static_cast<int>(kMaxScriptBlockNesting);
  const std::string at = std::to_string(limit);
  const std::vector<Case> cases = {
      {"IFs up to the limit", "IF (1=1)", limit, ""},
      {"LOOPs up to the limit", "LOOP", limit, ""},
      {"one IF more", "IF (1=1)", limit + 1,
       "Script error on line " + at + ": Blocks nested too deeply\nLine " + at + ": \"IF (1=1)\""},
      {"50,000 IFs", "IF (1=1)", 50000,
       "Script error on line " + at + ": Blocks nested too deeply\nLine " + at + ": \"IF (1=1)\""},
      {"50,000 LOOPs", "LOOP", 50000,
       "Script error on line " + at + ": Blocks nested too deeply\nLine " + at + ": \"LOOP\""},
      {"50,000 IFs in a skipped part", "IF (1=2)", 50000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreeScriptVariables();
    TStringList script;
    for (int i = 0; i < c.depth; ++i) script.Add(c.open);
    script.Add("SETVAR('INNERMOST', 1)");
    // LOOPs end at once: the innermost leaves them all.
    if (c.open == "LOOP") script.Add("EXIT");
    for (int i = 0; i < c.depth; ++i) script.Add(c.open == "LOOP" ? "ENDLOOP" : "ENDIF");
    script.Add("SETVAR('AFTER', 1)");
    TBREvValue result;
    std::string error;
    try {
      RunScript(script, 0, nullptr, result);
    } catch (const EScriptError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    const auto vars = Variables();
    const bool inside = c.error.empty() && c.open != "IF (1=2)";
    EXPECT_EQ(vars.count("INNERMOST"), inside ? 1u : 0u);
    EXPECT_EQ(vars.count("AFTER"), c.error.empty() && c.open != "LOOP" ? 1u : 0u);
  }
}

// A function whose work runs a script again (as printing a band runs the
// band's script): the runs nest up to their limit, and the one beyond it is
// a script error that the calling statements see as an error value.
class TBREvRunAgainFunction : public TBREvElementFunction {
public:
  static inline TStrings* Script = nullptr;
  static inline int Depth = 0, Deepest = 0;
  static inline std::string Error;
  void Compute(TBREvValue& value) override {
    ++Depth;
    Deepest = std::max(Deepest, Depth);
    try {
      RunScript(*Script, 0, nullptr, value);
    } catch (const EScriptError& e) {
      if (Error.empty()) Error = e.what();
      value.SetError();
    }
    --Depth;
  }
};

TEST_F(ScriptTest, ScriptsRunningScriptsNestUpToTheirLimit) {
  RegisterReportFunction(FunctionClassOf<TBREvRunAgainFunction>(), "RUNAGAIN", "RUNAGAIN|test", "7", "Test");
  auto script = Lines({"SETVAR('RUNS', GETVAR('RUNS') + 1)", "RUNAGAIN"});
  SetScriptVariable("RUNS", TBREvValue::Integer(0));
  TBRFunctionLibrary& library = ReportFunctionLibrary();
  TBREvRunAgainFunction::Script = script.get();
  TBREvValue result;
  RunScript(*script, 0, nullptr, result);
  library.Delete(library.IndexOf("RUNAGAIN"));
  EXPECT_EQ(TBREvRunAgainFunction::Deepest, kMaxNestedScriptRuns);
  EXPECT_EQ(Variables().at("RUNS"), std::to_string(kMaxNestedScriptRuns));
  EXPECT_EQ(TBREvRunAgainFunction::Error,
            "Script error on line 0: Scripts nested too deeply\nLine 0: \"SETVAR('RUNS', GETVAR('RUNS') + 1)\"");
}

// SIGTERM during an endless LOOP ends the script (in a child process: the
// signal's mark stays for the rest of the process).
TEST(ScriptSignalDeathTest, TheEndSignalEndsAnEndlessLoop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::alarm(20);  // a script that ignores the signal fails by SIGALRM instead of hanging
        RegisterDesignerFunctions();
        const platform::TTerminateSignals signals(std::nullopt, 0);
        std::thread sender([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          ::kill(::getpid(), SIGTERM);
        });
        auto script = Lines({"SETVAR('N', 0)", "LOOP", "SETVAR('N', GETVAR('N') + 1)", "ENDLOOP"});
        TBREvValue result;
        RunScript(*script, 0, nullptr, result);
        sender.join();
        TBREvValue rounds;
        FindScriptVariable("N", &rounds);
        std::_Exit(platform::TerminateRequested() && rounds.AsInteger() > 0 ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
