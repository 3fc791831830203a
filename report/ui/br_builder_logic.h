#pragma once
// The plain rules of the expression builder: data sets of a form, the
// category filter of the function list, argument prompts, joining a call,
// line breaks and the validation message.

#include <string>
#include <utility>
#include <vector>

#include "report/evaluator.h"

class TComponent;
class TDataSet;
class TBREvEnvironment;
class TBRLibrary;
struct TBRLibraryEntry;

// The categories of the function list; the position is the category digit.
const std::vector<std::string>& BRFunctionCategories();
// Whether an entry belongs to a category position (0, "All", takes every entry).
bool BRFunctionInCategory(const TBRLibraryEntry& entry, int position);
// Library indexes of a category, in library order.
std::vector<int> BRFunctionsOfCategory(const TBRLibrary& library, int position);
// The usage line and the help text of a description ("usage|help").
std::pair<std::string, std::string> BRSplitDescription(const std::string& description);
// "Argument %d - numeric value" etc. for the letters N, B, S and V.
std::string BRArgumentLabel(char letter, int number);
// name(arg1,arg2,...); the bare name without argument letters.
std::string BRFunctionCall(const std::string& name, const std::vector<std::string>& arguments);
// Removes every carriage-return line-feed pair.
std::string StripLineBreaks(const std::string& text);
// The data sets a form owns in component order (recursing into windowed
// controls it owns), then, with data modules, those of every data module.
std::vector<std::pair<std::string, TDataSet*>> CollectDataSets(TComponent* form, bool withDataModules);
// The builder's validation message of an expression.
std::string BRValidateExpression(const std::string& expression, TBREvEnvironment* local,
                                 const TBRDataSetList& dataSets);
