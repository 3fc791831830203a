/*
 * Takes a selection through the expression builder and back into an editor, with the clipboard as
 * the channel in both directions. The caller's copy fills it, the builder edits the text in
 * cp1252, and the caller's paste takes the result.
 */
#include "designer/ui/inline_expression.h"

#include <QClipboard>
#include <QGuiApplication>

#include "designer/elements/design_report.h"
#include "designer/elements/shared_routines.h"
#include "designer/engine/rep_designer.h"
#include "designer/ui/brd_expression_builder.h"
#include "platform/text.h"

std::string InlineExpressionText(const std::string& expr, TCustomBandRep* report) {
  // Preset so that a throwing test leaves it true: Total then becomes %%STR(Total)%%.
  bool nonString = true;
  try {
    nonString = IsNonStringExpression(expr, report);
  } catch (const std::exception&) {
    // An expression that does not evaluate counts as no string.
  }
  const std::string inner = nonString ? "STR(" + expr + ")" : expr;
  return "%%" + inner + "%%";
}

bool InsertInlineExpression(TBRepDesigner* designer, const std::function<void()>& copy,
                            const std::function<void()>& paste, bool inlineMarks) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Emptied first: if copy puts nothing there, the builder starts from empty text, not from older
  // clipboard contents.
  clipboard->clear();
  copy();
  std::string expr = text::QStringToCp1252(clipboard->text());
  if (!ExecuteDesignerExpressionBuilder("", expr, designer, nullptr) || expr.empty()) return false;
  const std::string pasted = inlineMarks ? InlineExpressionText(expr, designer ? designer->BReport() : nullptr) : expr;
  clipboard->setText(text::Cp1252ToQString(pasted));
  paste();
  return true;
}
