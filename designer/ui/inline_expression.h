#pragma once
// Inserting an in-line expression into a text editor: the selection is the
// starting expression, the designer's builder edits it, and the result goes
// over the selection between "%%" marks ("STR(...)" around an expression
// that does not give a string) through the clipboard, whose earlier
// contents are lost.

#include <functional>
#include <string>

class TBRepDesigner;
class TCustomBandRep;

// The text pasted for expr.
std::string InlineExpressionText(const std::string& expr, TCustomBandRep* report);

// copy puts the editor's selection on the clipboard, paste pastes the
// clipboard over it. True when something was pasted. Without inlineMarks the
// expression is pasted as it is (script lines).
bool InsertInlineExpression(TBRepDesigner* designer, const std::function<void()>& copy,
                            const std::function<void()>& paste, bool inlineMarks = true);
