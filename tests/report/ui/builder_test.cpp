// The expression builder and the environment editor, through their plain
// rules and through the widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

#include "page_fixture.h"
#include "platform/gui/dialogs.h"
#include "report/function_library.h"
#include "report/ui/br_builder_logic.h"
#include "report/ui/br_environment_editor.h"
#include "report/ui/br_expression_builder.h"
#include "event_loop_script.h"

using namespace reportuitest;

namespace {

using Script = testsupport::EventLoopScript;

// A script step calls this anew because the builder in front can change between steps. It gives
// null when the active modal widget is no builder, and most steps use the result unchecked, so
// they may run only while one is open.
TBRExpressionBuilder* Builder() {
  // The innermost builder: an embedded one is a child of the modal one.
  auto* modal = qobject_cast<TBRExpressionBuilder*>(QApplication::activeModalWidget());
  if (!modal) return nullptr;
  // Starting from the modal builder gives the right answer when nothing is embedded. Hidden child
  // builders are skipped, and with several visible ones the last in the list wins.
  TBRExpressionBuilder* inner = modal;
  for (TBRExpressionBuilder* b : modal->findChildren<TBRExpressionBuilder*>())
    if (b->isVisible()) inner = b;
  return inner;
}

// The ASSERT leaves this helper only, not the step that called it. A missing item is reported, and
// the caller goes on with whatever was selected before.
void SelectItem(QListWidget* list, const QString& text) {
  const auto items = list->findItems(text, Qt::MatchExactly);
  ASSERT_FALSE(items.isEmpty()) << text.toStdString();
  list->setCurrentItem(items.first());
}

TEST(BuilderRules, CategoryFilterByDigit) {
  const TBRLibrary& lib = ReportFunctionLibrary();
  // Category 0 stands for "All", so its size has to follow the library's own count, whatever is
  // added there.
  EXPECT_EQ(BRFunctionsOfCategory(lib, 0).size(), static_cast<std::size_t>(lib.Count()));
  // BRFunctionsOfCategory gives indexes into the library, not names, so each one is looked up in
  // the same library it was taken from.
  auto names = [&](int category) {
    std::vector<std::string> out;
    for (int i : BRFunctionsOfCategory(lib, category)) out.push_back(lib.GetEntry(i)->Name);
    return out;
  };
  // This compares the whole list in order, so a further function in category 1 changes the
  // expectation. Categories 3 and 7 are checked for single members and can grow freely.
  EXPECT_EQ(names(1), (std::vector<std::string>{"TIME", "DATE"}));
  const auto stats = names(3);
  EXPECT_NE(std::find(stats.begin(), stats.end(), "SUM"), stats.end());
  const auto other = names(7);
  EXPECT_NE(std::find(other.begin(), other.end(), "COPY"), other.end());
  EXPECT_EQ(std::find(other.begin(), other.end(), "SUM"), other.end());
  EXPECT_EQ(BRFunctionCategories()[1], "Date & time");
  EXPECT_EQ(BRFunctionCategories().size(), 8u);
  // An entry whose digit has no category is listed under "All" only.
  TBRLibraryEntry colour;
  // The first character of ArgTypes picks the category. The categories run from 0 to 7, so a
  // leading 9 matches none of them, and the loop below tries 1 to 7.
  colour.ArgTypes = "9NNN";
  EXPECT_TRUE(BRFunctionInCategory(colour, 0));
  for (int c = 1; c < 8; ++c) EXPECT_FALSE(BRFunctionInCategory(colour, c));
}

TEST(BuilderRules, LabelsCallsAndLineBreaks) {
  EXPECT_EQ(BRArgumentLabel('N', 2), "Argument 2 - numeric value");
  EXPECT_EQ(BRArgumentLabel('B', 1), "Argument 1 - logical value");
  EXPECT_EQ(BRArgumentLabel('S', 1), "Argument 1 - text Value");
  EXPECT_EQ(BRArgumentLabel('V', 3), "Argument 3 - value");
  EXPECT_EQ(BRFunctionCall("COPY", {"a", "1", "2"}), "COPY(a,1,2)");
  // Empty arguments keep their commas, so "x" stays the second of three. With no arguments at all,
  // as for TIME, the parentheses go too.
  EXPECT_EQ(BRFunctionCall("IF", {"", "x", ""}), "IF(,x,)");
  EXPECT_EQ(BRFunctionCall("TIME", {}), "TIME");
  // Only the pair CR LF counts as a line break here, also at the very end of the text. A lone CR
  // or a lone LF stays where it is, as the next check shows.
  EXPECT_EQ(StripLineBreaks("1 +\r\n2\r\n"), "1 +2");
  EXPECT_EQ(StripLineBreaks("a\rb\nc"), "a\rb\nc");
  // The library keeps usage and help in one string. The part before the bar becomes the usage line
  // and the part after it the help text, and the bar itself belongs to neither.
  const auto [usage, help] = BRSplitDescription("COPY(<X>, <St>,<Len>)|Returns a substring of string X");
  EXPECT_EQ(usage, "COPY(<X>, <St>,<Len>)");
  EXPECT_EQ(help, "Returns a substring of string X");
}

TEST(BuilderRules, ValidationTexts) {
  struct Case {
    const char* expr;
    const char* message;
  };
  // The messages are compared whole, prefix included. In the last case the line break falls inside
  // the sum: "1+" and "1" on two lines must still give 2.
  const Case cases[] = {{"1+1", "There are no errors. The result is : 2"},
                        {"1/0", "ERROR: Cannot divide by 0"},
                        {"''", "ERROR: "},
                        {"'abc'", "There are no errors. The result is : abc"},
                        {"1<2", "There are no errors. The result is : True"},
                        {"1+\r\n1", "There are no errors. The result is : 2"}};
  for (const Case& c : cases) EXPECT_EQ(BRValidateExpression(c.expr, nullptr, {}), c.message) << c.expr;
  // The function is added as "Twice" and found as "TWICE", and its expression 2*21 is worked out
  // to 42.
  TBREvEnvironment local;
  local.AddFunction("Twice", "2*21");
  EXPECT_EQ(BRValidateExpression("TWICE", &local, {}), "There are no errors. The result is : 42");
  // Validation must hand the environment back unprepared, because the environment editor refuses
  // to change the expressions of a prepared one.
  EXPECT_FALSE(local.IsPrepared());
}

TEST(ExpressionBuilder, CopyFlowAsksThreeArguments) {
  std::vector<std::string> labels;
  // The steps run while ExecuteExpressionBuilder below is still waiting for its dialog. A click
  // that opens or leaves a page stands last in its step, and the next step looks the builder up
  // again and works on what is then showing.
  Script script({
      [] { Builder()->Button("FunctionButton")->click(); },
      [] {
        TBRExpressionBuilder* b = Builder();
        EXPECT_EQ(b->Pages()->currentWidget()->objectName(), "FunctionPage");
        // Page 0 holds the expression itself. It is disabled while the function page is in front,
        // so the text cannot change under a half-made function call.
        EXPECT_FALSE(b->Pages()->widget(0)->isEnabled());
        b->List("CategoryList")->setCurrentRow(7);
        SelectItem(b->List("FunctionList"), "COPY");
        EXPECT_EQ(b->UsageLabel()->text(), "COPY(<X>, <St>,<Len>)");
        b->Button("ContinueButton")->click();
      },
      [&] {
        TBRExpressionBuilder* b = Builder();
        if (const char* keep = std::getenv("TELVANTO_PARAM_PNG")) b->grab().save(keep);
        EXPECT_EQ(b->Pages()->currentWidget()->objectName(), "ParamPage");
        const auto edits = b->ParamEdits();
        // The count is asserted before the edits are indexed. A failure leaves this step only, not
        // the whole test.
        ASSERT_EQ(edits.size(), 3u);
        // The label names count from 1, while the edits are indexed from 0: ArgLabel1 belongs to
        // edits[0].
        for (int i = 1; i <= 3; ++i)
          if (auto* l = b->findChild<QLabel*>(QString("ArgLabel%1").arg(i))) labels.push_back(l->text().toStdString());
        QTest::keyClicks(edits[0], "a");
        QTest::keyClicks(edits[1], "1");
        QTest::keyClicks(edits[2], "2");
        b->Button("ParamOKButton")->click();
      },
      [] {
        TBRExpressionBuilder* b = Builder();
        EXPECT_EQ(b->Pages()->currentIndex(), 0);
        EXPECT_EQ(b->Edit()->toPlainText(), "COPY(a,1,2)");
        b->Button("OKButton")->click();
      },
  });
  script.Start();
  // The builder opens with the given text selected, so the inserted call takes the place of "old"
  // instead of being added to it.
  std::string expr = "old";
  EXPECT_TRUE(ExecuteExpressionBuilder("", expr, nullptr, nullptr));
  EXPECT_EQ(expr, "COPY(a,1,2)");
  EXPECT_EQ(labels, (std::vector<std::string>{"Argument 1 - text Value", "Argument 2 - numeric value",
                                              "Argument 3 - numeric value"}));
  EXPECT_TRUE(script.Finished());
}

TEST(ExpressionBuilder, KeyboardFocusOnTheCategoriesKeepsTheChosenFunction) {
  // The category list starts on "all functions"; tabbing into it must not
  // refill the function list and drop the function the user picked.
  std::string chosen;
  Script script({
      [] { Builder()->Button("FunctionButton")->click(); },
      [&] {
        TBRExpressionBuilder* b = Builder();
        QListWidget* categories = b->List("CategoryList");
        SelectItem(b->List("FunctionList"), "COPY");
        // The event is sent straight to the list, so the check does not depend on the test window
        // really having the keyboard focus. sendEvent returns after the list has handled it, and
        // the row can be read at once.
        QFocusEvent tabIn(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(categories, &tabIn);
        EXPECT_EQ(categories->currentRow(), 0);
        const QListWidgetItem* item = b->List("FunctionList")->currentItem();
        // The text is copied while the page is open, since the list item belongs to the dialog. An
        // empty string means that the selection was lost.
        chosen = item ? item->text().toStdString() : "";
        b->Button("FunctionCancelButton")->click();
      },
      [] { Builder()->Button("CancelButton")->click(); },
  });
  script.Start();
  std::string expr;
  EXPECT_FALSE(ExecuteExpressionBuilder("", expr, nullptr, nullptr));
  EXPECT_EQ(chosen, "COPY");
  EXPECT_TRUE(script.Finished());
}

TEST(ExpressionBuilder, TimeOperatorsAndTwoLines) {
  Script script({
      [] {
        TBRExpressionBuilder* b = Builder();
        const QImage shot = b->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (const char* keep = std::getenv("TELVANTO_BUILDER_PNG")) shot.save(keep);
        EXPECT_EQ(b->Heading()->text(), "Enter the total");
        EXPECT_EQ(b->Edit()->textCursor().selectedText(), "x");
        // The "x" passed in is cleared first, so that TIME stands alone in the edit afterwards.
        b->Button("ClearButton")->click();
        b->Button("FunctionButton")->click();
      },
      [] {
        TBRExpressionBuilder* b = Builder();
        b->List("CategoryList")->setCurrentRow(1);
        SelectItem(b->List("FunctionList"), "TIME");
        b->Button("ContinueButton")->click();
      },
      [] {
        // TIME takes no arguments, so Continue leads straight back to the expression, with no
        // parameter page between.
        TBRExpressionBuilder* b = Builder();
        EXPECT_EQ(b->Edit()->toPlainText(), "TIME");
        b->findChild<QPushButton*>("Op+")->click();
        b->findChild<QPushButton*>("Op<>")->click();
        b->findChild<QPushButton*>("OpAnd")->click();
        // Each operator button inserts its sign with a blank on both sides. " + ", " <> " and "
        // And " in a row therefore leave two blanks wherever they meet.
        EXPECT_EQ(b->Edit()->toPlainText(), "TIME +  <>  And ");
        b->Edit()->setPlainText("1 +\n2");
        b->Button("OKButton")->click();
      },
  });
  script.Start();
  std::string expr = "x";
  EXPECT_TRUE(ExecuteExpressionBuilder("Enter the total", expr, nullptr, nullptr));
  // The two lines come back joined with nothing put between them: "1 +" and "2" give "1 +2".
  EXPECT_EQ(expr, "1 +2");
}

TEST(ExpressionBuilder, CancelGivesFalseAndEmpty) {
  Script script({[] { Builder()->Button("CancelButton")->click(); }});
  script.Start();
  std::string expr = "1+1";
  EXPECT_FALSE(ExecuteExpressionBuilder("", expr, nullptr, nullptr));
  // Cancelling empties the string passed in, so a caller that wants to keep the old expression
  // needs its own copy.
  EXPECT_EQ(expr, "");
}

TEST(ExpressionBuilder, ValidateShowsItsTextThroughTheMessageHook) {
  std::vector<std::string> messages;
  // While the hook lives it answers each message box with OK, so the Validate click comes back
  // without a user. That is why both validations fit into one step.
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& rq) {
    messages.push_back(rq.text.Cp1252());
    return gui::IDOK;
  });
  Script script({[] {
    TBRExpressionBuilder* b = Builder();
    b->Button("ValidateButton")->click();
    b->Edit()->setPlainText("1/0");
    b->Button("ValidateButton")->click();
    b->Button("CancelButton")->click();
  }});
  script.Start();
  std::string expr = "1+1";
  EXPECT_FALSE(ExecuteExpressionBuilder("", expr, nullptr, nullptr));
  EXPECT_EQ(messages, (std::vector<std::string>{"There are no errors. The result is : 2", "ERROR: Cannot divide by 0"}));
}

TEST(ExpressionBuilder, VariablePageInsertsTheSelectedName) {
  TBREvEnvironment local;
  local.AddFunction("Rate", "19");
  Script script({
      [] { Builder()->Button("VariableButton")->click(); },
      [] {
        TBRExpressionBuilder* b = Builder();
        QListWidget* vars = b->List("VariableList");
        // The local function comes first in the list and further names follow it. RATE is already
        // selected when the page opens, and the OK button below relies on that.
        ASSERT_GE(vars->count(), 2);
        EXPECT_EQ(vars->item(0)->text(), "RATE");
        EXPECT_EQ(b->ValueLabel()->text(), "Value : 19");
        b->Button("VariableOKButton")->click();
      },
      [] { Builder()->Button("OKButton")->click(); },
  });
  script.Start();
  std::string expr;
  EXPECT_TRUE(ExecuteExpressionBuilder("", expr, nullptr, &local));
  EXPECT_EQ(expr, "RATE");
}

TEST(ExpressionBuilder, ClosingEndsNestedPagesAndBuilders) {
  // The outer builder closes while an argument's embedded builder waits
  // inside its parameter page: every loop ends, the call returns cancelled.
  bool embeddedSeen = false;
  Script script({
      [] { Builder()->Button("FunctionButton")->click(); },
      [] {
        TBRExpressionBuilder* b = Builder();
        SelectItem(b->List("FunctionList"), "COPY");
        b->Button("ContinueButton")->click();
      },
      [] {
        auto* more = Builder()->findChild<QPushButton*>("ArgButton1");
        ASSERT_TRUE(more) << "the parameter page is not showing";
        more->click();
      },
      [&] {
        TBRExpressionBuilder* inner = Builder();
        auto* outer = qobject_cast<TBRExpressionBuilder*>(QApplication::activeModalWidget());
        // Builder() falls back to the modal builder when nothing is embedded, so comparing it with
        // the outer one proves that a second builder is really open.
        embeddedSeen = inner && inner != outer && inner->Heading()->text() == "Enter 1. parameter for COPY(<X>, <St>,<Len>)";
        // The outer window is closed, not the embedded one, so the inner builder and the parameter
        // page have to end without a click of their own.
        if (outer) outer->close();
      },
  });
  script.Start();
  std::string expr = "keep";
  EXPECT_FALSE(ExecuteExpressionBuilder("", expr, nullptr, nullptr));
  EXPECT_EQ(expr, "");
  EXPECT_TRUE(embeddedSeen);
  EXPECT_TRUE(script.Finished());
}

TEST(EnvironmentEditor, AddsAndEditsEntries) {
  TBREvEnvironment local;
  local.AddFunction("Net", "100");
  Script script({
      [] {
        auto* e = qobject_cast<TBREnvironmentEditor*>(QApplication::activeModalWidget());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->windowTitle(), "User Defined Functions Edtor");
        EXPECT_TRUE(e->LocalButton()->isChecked());
        EXPECT_EQ(e->Grid()->rowCount(), 1);
        e->Button("AddButton")->click();
      },
      [] {
        auto* e = qobject_cast<TBREnvironmentEditor*>(QApplication::activeModalWidget());
        EXPECT_TRUE(e->NewEntryPanel()->isVisible());
        EXPECT_FALSE(e->Button("AddButton")->isVisible());
        QTest::keyClicks(e->NameEdit(), "Gross");
        // The name is upper-cased when it is stored, but the expression is kept as typed.
        QTest::keyClicks(e->ExpressionEdit(), "NET*1.19");
        e->Button("NewEntryOKButton")->click();
      },
      [] {
        auto* e = qobject_cast<TBREnvironmentEditor*>(QApplication::activeModalWidget());
        ASSERT_EQ(e->Grid()->rowCount(), 2);
        EXPECT_EQ(e->Grid()->item(1, 0)->text(), "GROSS");
        EXPECT_EQ(e->Grid()->item(1, 1)->text(), "NET*1.19");
        // Typing into the grid: a new name (upper-cased) and a new expression.
        e->Grid()->item(0, 1)->setText("200");
        // Renaming must keep the entry itself: the "200" entered just before has to be found under
        // NETTO afterwards.
        e->Grid()->item(0, 0)->setText("netto");
        // Switching refills the grid from the global environment, so the edits above must have
        // reached the local one by now. The checks after the dialog closes show that they did.
        e->GlobalButton()->setChecked(true);
        EXPECT_GE(e->Grid()->rowCount(), 3);  // AppStartTime, AppStartDate, AppName
        if (const char* keep = std::getenv("TELVANTO_ENVEDIT_PNG")) e->grab().save(keep);
        e->Button("CloseButton")->click();
      },
  });
  script.Start();
  ShowEnvironmentEditor(&local, true, nullptr);
  EXPECT_TRUE(script.Finished());
  // Still two entries: the rename replaced NET instead of adding a third. The count is asserted
  // because the lines below use the entries directly.
  ASSERT_EQ(local.Count(), 2);
  EXPECT_EQ(local.Strings(0), "NETTO");
  EXPECT_EQ(local.Entry("NETTO")->Expression, "200");
  EXPECT_EQ(local.Entry("GROSS")->Expression, "NET*1.19");
}

TEST(EnvironmentEditor, PreparedExpressionsStayUnchanged) {
  TBREvEnvironment local;
  local.AddFunction("Net", "100");
  local.PrepareAll();
  TBREnvironmentEditor editor(&local, false, nullptr);
  EXPECT_FALSE(editor.GlobalButton()->isEnabled());
  // Setting the item's text acts like typing into the cell. The editor refuses the change and puts
  // the old text back, so the grid and the environment stay in step.
  editor.Grid()->item(0, 1)->setText("999");
  EXPECT_EQ(local.Entry("NET")->Expression, "100");
  EXPECT_EQ(editor.Grid()->item(0, 1)->text(), "100");
  local.UnprepareAll();
  // Without a local environment there is nothing to show under Local, so the editor starts on the
  // global one and the choice is disabled.
  TBREnvironmentEditor globalOnly(nullptr, true, nullptr);
  EXPECT_FALSE(globalOnly.LocalButton()->isEnabled());
  EXPECT_TRUE(globalOnly.GlobalButton()->isChecked());
}

}  // namespace

namespace {

TEST(EnvironmentEditor, EditRunsAnEmbeddedBuilder) {
  TBREvEnvironment local;
  local.AddFunction("Net", "100");
  bool embedded = false;
  Script script({
      [] {
        auto* e = qobject_cast<TBREnvironmentEditor*>(QApplication::activeModalWidget());
        ASSERT_TRUE(e);
        // Edit works on the current row, so a cell of the NET entry has to be chosen first.
        e->Grid()->setCurrentCell(0, 1);
        e->Button("EditButton")->click();
      },
      [&] {
        auto* e = qobject_cast<TBREnvironmentEditor*>(QApplication::activeModalWidget());
        // The editor stays the active modal widget while its builder is open. Builder() would
        // therefore give null here, and the builder is looked up as a child of the editor.
        auto* b = e->findChild<TBRExpressionBuilder*>();
        ASSERT_TRUE(b);
        // Embedded means a frameless child inside the editor, not a window of its own.
        embedded = b->parentWidget() == e && !b->isWindow() && (b->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(b->Heading()->text(), "NET");
        EXPECT_EQ(b->Edit()->toPlainText(), "100");
        b->Edit()->setPlainText("100 *\n2");
        b->Button("OKButton")->click();
      },
      [] {
        auto* e = qobject_cast<TBREnvironmentEditor*>(QApplication::activeModalWidget());
        // OK writes the result into the grid with its line break removed, and the same text must
        // be in the environment after closing.
        EXPECT_EQ(e->Grid()->item(0, 1)->text(), "100 *2");
        e->close();
      },
  });
  script.Start();
  ShowEnvironmentEditor(&local, true, nullptr);
  EXPECT_TRUE(script.Finished());
  EXPECT_TRUE(embedded);
  EXPECT_EQ(local.Entry("NET")->Expression, "100 *2");
}

}  // namespace
