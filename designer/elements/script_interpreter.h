#pragma once
// Event scripts of a designed report: one section per element and event
// ("[Element.Event]" and the lines up to the next header) in the report's
// Script list, run line by line. Every line is a statement: IF/ELSE/ENDIF,
// LOOP/ENDLOOP, BREAK, BREAKLOOP, EXIT, RETURN(value), a comment, or a
// report expression evaluated for its effect. The process-wide script
// variables that SETVAR and its kin keep across runs and reports come with
// it (script_variables.h).

#include <cstddef>
#include <string>
#include <string_view>

#include "designer/elements/script_variables.h"
#include "platform/component/strings.h"
#include "platform/exception.h"
#include "report/ev_value.h"

class TCustomBandRep;

// A script that cannot go on: "Script error on line N: <text>" and the line.
TELVANTO_EXCEPTION(EScriptError, Exception);

// A statement as the interpreter reads it: no blanks around it (only the
// space counts, a TAB does not), at most 255 characters, one trailing ";"
// taken off.
std::string CleanScriptLine(std::string_view line);

// How deep IF and LOOP blocks may nest in a script, and how deep scripts may
// run inside scripts (a statement whose work runs another script); deeper
// is a script error ("Blocks nested too deeply", "Scripts nested too
// deeply") instead of exhausting memory or the stack.
inline constexpr std::size_t kMaxScriptBlockNesting = 1000;
inline constexpr int kMaxNestedScriptRuns = 64;

// Runs lines from firstLine up to the next section header or the end.
// result is an error value until a RETURN( gives it a value. Expressions see
// the fields of the report's data sources. A report run that is cancelled
// (from the preview or the sink) ends the script after its current
// statement; so does the program's end signal (SIGTERM), which cancels the
// report's run as well. On the GUI thread the run lets pending events in
// every 50 ms or so, so that a cancel can reach it during an endless LOOP.
// Each statement is read once per run; an expression that runs again (in
// a loop) is parsed once and computed from then on with the current values.
// Raises EScriptError for the six faults of the block structure and for
// nesting beyond the limits above.
void RunScript(const TStrings& lines, int firstLine, TCustomBandRep* report, TBREvValue& result);

// Sections. Running a section and the script mark find a header in any
// case; the script editor's locate and delete need the exact case; renaming
// matches the old name's exact case.
void ExtractScriptSection(const TStrings& script, std::string_view element, std::string_view event, TStrings& lines);
// index -1 when there is no such header; count includes the header.
void LocateScriptSection(const TStrings& script, std::string_view element, std::string_view event, int& count,
                         int& index);
void DeleteScriptSection(TStrings& script, std::string_view element, std::string_view event);
// True when "[" + element + "." occurs anywhere in the script (any case).
bool ScriptMentionsElement(const TStrings& script, std::string_view element);
void RenameScriptElement(TStrings& script, std::string_view oldName, std::string_view newName);
