// The designer's expression builder on a design engine whose report lists a
// text table: field captions, the function list, argument rows with an
// embedded builder, operators, the close button and the test message.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "designer/elements/design_report.h"
#include "designer/engine/rep_designer.h"
#include "designer/functions/report_functions.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/brd_expression_builder.h"
#include "designer/ui/designer_ui.h"
#include "platform/gui/dialogs.h"
#include "platform/component/control.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/text.h"
#include "texttable/txt_dataset.h"
#include "ui_environment.h"
#include "event_loop_script.h"

namespace {

using Script = testsupport::EventLoopScript;

// The innermost visible designer builder.
TBRDExpressionBuilder* Builder() {
  // Null whenever the active modal widget is something other than a builder; the steps below that
  // use the result unchecked rely on a builder being modal.
  auto* modal = qobject_cast<TBRDExpressionBuilder*>(QApplication::activeModalWidget());
  if (!modal) return nullptr;
  TBRDExpressionBuilder* inner = modal;
  // findChildren searches the whole subtree and the last visible match wins, so a builder embedded
  // for an argument takes precedence. With none visible the modal builder itself is the answer.
  for (TBRDExpressionBuilder* b : modal->findChildren<TBRDExpressionBuilder*>())
    if (b->isVisible()) inner = b;
  return inner;
}

// Keeps the rows' order, so comparing the result also checks how a list is sorted.
QStringList Items(QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// The text must match the whole row: "Name" alone would not find "Name  (Kundenname)".
// ASSERT_FALSE returns from this helper only, so after a miss the calling step runs on with the
// old selection.
void SelectItem(QListWidget* list, const QString& text) {
  const auto items = list->findItems(text, Qt::MatchExactly);
  ASSERT_FALSE(items.isEmpty()) << text.toStdString();
  list->setCurrentItem(items.first());
}

// Builds a form that serves as owner for a report, a design engine and an opened text table, with
// messages caught by a hook instead of shown. A test hands its user actions to Run as steps and
// checks what they recorded once the builder has ended.
class DesignerBuilder : public ::testing::Test {
protected:
  DesignerBuilder()
      : hook_([this](const TMessageText& text, TMsgDlgType type, TMsgDlgButtons, int) {
          // Recorded in Windows-1252, so expected texts with umlauts have to be converted before
          // they are compared.
          messages.push_back(text.Cp1252());
          kinds.push_back(type);
          // Answering at once means no message box waits for a click, and a step can test several
          // expressions in a row.
          return static_cast<int>(mrOk);
        }) {
    // The fixture is built anew for each test, so both registrations run repeatedly in one process
    // and have to bear that.
    RegisterDesignClasses();
    RegisterDesignerFunctions();
    // The components below get root as their owner; the fixture keeps plain pointers to some of
    // them and deletes none itself.
    root = component::MakeOwned<TForm>();
    report = new TDesignBandReport(root.get());
    report->SetName("BandReport");
    designer = new TBRepDesigner(root.get());
    designer->SetParentControl(report);
    designer->SetDatabaseOwner(root.get());
    const std::string dir = designeruitest::TempDir() + "/";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the table opens it. Binary mode keeps the "\r\n" line ends as written. The field definitions
    // end at the "~" line, and one row of data follows.
    std::ofstream(dir + "Kunden.tlk", std::ios::binary)
        << "Name:C:20::\r\nOrt:C:20::\r\n__Intern:C:5::\r\nVersteckt:C:5::\r\nGeheim:C:5::\r\n~\r\nAnja,Bonn,x,y,z\r\n";
    table = new TtxtDataset(root.get());
    table->SetName("Kunden");
    table->SetDatabaseName(dir);
    table->SetTableName("Kunden.tlk");
    table->Open();
    // The five fields cover the cases of the field list: Name gets a different label, Ort one
    // equal to its name, Versteckt is made invisible, Geheim is refused by the callback below, and
    // __Intern is left out with no setting made here.
    table->FieldByName("Name")->SetDisplayLabel("Kundenname");
    table->FieldByName("Ort")->SetDisplayLabel("Ort");
    table->FieldByName("Versteckt")->SetVisible(false);
    // The builder lists the table under the dataset's name, "Kunden", not under the name of this
    // source.
    auto* source = new TDataSource(root.get());
    source->SetName("KundenSource");
    source->SetDataSet(table);
    // The answer goes back through the reference parameter: true for all fields but Geheim.
    designer->OnShowDatafield = [](TField* field, bool& show) { show = field->FieldName() != "Geheim"; };
  }

  // Runs the builder with the steps; the builder's answer and expression.
  bool Run(std::string& expr, std::vector<std::function<void()>> steps, const std::string& heading = {}) {
    Script script(std::move(steps));
    // Has to come before the builder call, which returns only when a step has ended the builder.
    script.Start();
    // expr goes in as the starting text and comes back as the result; on a cancel it comes back
    // empty.
    const bool ok = ExecuteDesignerExpressionBuilder(heading, expr, designer, nullptr);
    // A builder that ended too early would leave later steps, and the expectations in them, unrun
    // without a sound; this turns that into a failure.
    EXPECT_TRUE(script.Finished());
    return ok;
  }

  // Declared first and so destroyed last: a message shown while root is being freed still finds
  // the hook and both vectors alive. The hook's lambda touches the vectors only when a message
  // arrives, so it may be set up before they are constructed.
  ScopedShowMessageHook hook_;
  std::vector<std::string> messages;
  std::vector<TMsgDlgType> kinds;
  component::Owned<TForm> root;
  TDesignBandReport* report = nullptr;
  TBRepDesigner* designer = nullptr;
  TtxtDataset* table = nullptr;
};

TEST_F(DesignerBuilder, GermanFormAndFieldCaptionsInsertTheFieldName) {
  QStringList fields;
  // The line end does not survive: "1 +\r\n" with the field picked comes back as "1 +Kunden.Name",
  // with nothing between the plus and the name.
  std::string expr = "1 +\r\n";
  const bool ok = Run(expr, {
      [&] {
        TBRDExpressionBuilder* b = Builder();
        EXPECT_EQ(b->windowTitle(), "Berechneter Ausdruck");
        EXPECT_EQ(b->Heading()->text(), "Ausdruck:");
        EXPECT_EQ(b->Button("DatabaseFieldButton")->text(), "&Datenfeld");
        EXPECT_EQ(b->Button("ValidateButton")->text(), QString::fromUtf8("Prüfen"));
        EXPECT_EQ(b->Edit()->geometry(), QRect(20, 36, 365, 125));
        // A picture to look at, saved only if the variable is set; the outcome of the test does
        // not depend on it.
        if (const char* keep = std::getenv("TELVANTO_BUILDER_PNG")) b->grab().save(keep);
        // Moving to the end also drops any selection, so the field name follows "1 +" instead of
        // replacing it or landing in front.
        QTextCursor c = b->Edit()->textCursor();
        c.movePosition(QTextCursor::End);
        b->Edit()->setTextCursor(c);
        b->Button("DatabaseFieldButton")->click();
      },
      [&] {
        TBRDExpressionBuilder* b = Builder();
        EXPECT_EQ(b->Pages()->currentWidget()->objectName(), "FieldPage");
        EXPECT_EQ(Items(b->List("DataSetList")), QStringList{"Kunden"});
        // Copied out as strings because the list is gone by the time Run returns and the fields
        // are compared.
        fields = Items(b->List("FieldList"));
        SelectItem(b->List("FieldList"), "Name  (Kundenname)");
      },
      [&] {
        // A double-click is OK.
        QListWidget* list = Builder()->List("FieldList");
        // visualItemRect gives viewport coordinates, which is why the clicks go to the viewport
        // and not to the list itself.
        const QRect r = list->visualItemRect(list->currentItem());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
      },
      [&] {
        TBRDExpressionBuilder* b = Builder();
        EXPECT_EQ(b->Pages()->currentWidget()->objectName(), "MainPage");
        // If the double-click did not leave the field page, the failure is already recorded;
        // cancelling the page lets the next step's OK end the builder normally.
        if (b->Pages()->currentWidget()->objectName() != "MainPage") b->Button("FieldCancelButton")->click();
      },
      [&] { Builder()->Button("OKButton")->click(); },
  });
  EXPECT_TRUE(ok);
  // Hidden, "__" and refused fields are left out; a label equal to the name is not repeated.
  EXPECT_EQ(fields, (QStringList{"Name  (Kundenname)", "Ort"}));
  EXPECT_EQ(expr, "1 +Kunden.Name");
}

TEST_F(DesignerBuilder, CategoriesSortedWithoutColourFunctions) {
  QStringList categories, all, dates;
  std::string expr;
  Run(expr, {
      [] { Builder()->Button("FunctionButton")->click(); },
      [&] {
        TBRDExpressionBuilder* b = Builder();
        categories = Items(b->List("CategoryList"));
        // Read before a category is picked, so this is the full list that goes with "Alle".
        all = Items(b->List("FunctionList"));
        // Row 1 is "Datum/Zeit" in the order checked below. The function list is refilled during
        // this call, so it can be read on the next line.
        b->List("CategoryList")->setCurrentRow(1);
        dates = Items(b->List("FunctionList"));
        // This only leaves the function page; the builder itself is cancelled from the main page
        // in the next step.
        b->Button("FunctionCancelButton")->click();
      },
      [] { Builder()->Button("CancelButton")->click(); },
  });
  // The categories are not alphabetical, as "Statistik" stands before "Datenbank"; the sort check
  // below concerns the functions.
  EXPECT_EQ(categories, (QStringList{"Alle", "Datum/Zeit", "Mathematisch", "Statistik", "Datenbank", "Logisch",
                                     "Information", "Andere"}));
  // An empty list would pass the sort check and the colour checks without proving anything.
  ASSERT_FALSE(all.isEmpty());
  QStringList sorted = all;
  sorted.sort();
  EXPECT_EQ(all, sorted);
  EXPECT_TRUE(all.contains("COPY"));
  // Only the colour names are left out; a function that deals with colours stays in the list.
  EXPECT_TRUE(all.contains("SETCOLOR"));
  for (const char* colour : {"BLACK", "MAROON", "GREEN"}) EXPECT_FALSE(all.contains(colour)) << colour;
  EXPECT_TRUE(dates.contains("DATE"));
  EXPECT_FALSE(dates.contains("COPY"));
}

TEST_F(DesignerBuilder, ArgumentRowsWithAnEmbeddedBuilderJoinWithCommaBlank) {
  QString nestedHeading;
  bool nestedEmbedded = false;
  std::vector<QString> labels;
  std::string expr;
  const bool ok = Run(expr, {
      [] { Builder()->Button("FunctionButton")->click(); },
      [] {
        TBRDExpressionBuilder* b = Builder();
        SelectItem(b->List("FunctionList"), "COPY");
        b->Button("ContinueButton")->click();
      },
      [&] {
        TBRDExpressionBuilder* b = Builder();
        EXPECT_EQ(b->Pages()->currentWidget()->objectName(), "ParamPage");
        // The labels are numbered from 1 but ParamEdits() is indexed from 0, so entries 1 and 2
        // below belong to arguments 2 and 3.
        for (int i = 1; i <= 3; ++i) labels.push_back(b->findChild<QLabel*>(QString("ArgLabel%1").arg(i))->text());
        b->ParamEdits()[1]->setText("1");
        b->ParamEdits()[2]->setText("2");
        // Comes last in the step because the next one expects the embedded builder to be open,
        // with the other two arguments already filled in.
        b->findChild<QPushButton*>("ArgButton1")->click();
      },
      [&] {
        TBRDExpressionBuilder* inner = Builder();
        auto* outer = qobject_cast<TBRDExpressionBuilder*>(QApplication::activeModalWidget());
        // Builder() falls back to the modal builder when nothing is embedded, so the two must
        // differ before the parent means anything.
        nestedEmbedded = inner != outer && inner->parentWidget() == outer;
        nestedHeading = inner->Heading()->text();
        if (const char* keep = std::getenv("TELVANTO_NESTED_PNG")) outer->grab().save(keep);
        inner->Edit()->setPlainText("'abc'");
        inner->Button("OKButton")->click();
      },
      [] { Builder()->Button("ParamOKButton")->click(); },
      [] { Builder()->Button("OKButton")->click(); },
  });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(nestedEmbedded);
  // Only the start is compared; what follows the bracket is left open.
  EXPECT_TRUE(nestedHeading.startsWith("Enter 1. parameter for COPY(")) << nestedHeading.toStdString();
  EXPECT_EQ(labels, (std::vector<QString>{"Argument 1 - text Value", "Argument 2 - numeric value",
                                          "Argument 3 - numeric value"}));
  // 'abc' comes from the embedded builder, 1 and 2 from the typed rows, and ", " goes between
  // them.
  EXPECT_EQ(expr, "COPY('abc', 1, 2)");
}

TEST_F(DesignerBuilder, OperatorsInsertLowerCaseWords) {
  std::string expr;
  const bool ok = Run(expr, {
      [] {
        TBRDExpressionBuilder* b = Builder();
        // The cursor is not moved between the clicks, so each operator lands behind the one
        // before.
        for (const char* op : {"OpNot", "OpAnd", "OpOr", "Op<>", "Op+"})
          b->findChild<QPushButton*>(op)->click();
        // The captions are German, while the inserted words are "and" and "or".
        EXPECT_EQ(b->findChild<QPushButton*>("OpAnd")->text(), "UND");
        EXPECT_EQ(b->findChild<QPushButton*>("OpOr")->text(), "ODER");
        b->Button("OKButton")->click();
      },
  });
  EXPECT_TRUE(ok);
  // Every operator brings a blank on both sides, so neighbours are two blanks apart: " not " and "
  // and " give " not  and ".
  EXPECT_EQ(expr, " not  and  or  <>  + ");
}

// Escape on a selection page does what its "Abbrechen" does: back to the
// main page with the expression as it was, the builder open. On the main page
// Escape cancels the builder.
TEST_F(DesignerBuilder, EscapeOnASelectionPageReturnsToTheExpression) {
  struct SubPage {
    const char* page;
    std::vector<std::function<void()>> open;  // one step per event loop turn
  };
  // Builder() is looked up when the step runs, since no builder exists while the table is being
  // filled. The captured pointer refers to a string literal and stays valid.
  const auto click = [](const char* button) { return [button] { Builder()->Button(button)->click(); }; };
  const SubPage pages[] = {
      {"FieldPage", {click("DatabaseFieldButton")}},
      {"FunctionPage", {click("FunctionButton")}},
      {"VariablePage", {click("VariableButton")}},
      {"ParamPage",
       {click("FunctionButton"),
        [] {
          // The argument page is reached only by way of a chosen function, so this case needs two
          // steps where the others need one.
          SelectItem(Builder()->List("FunctionList"), "COPY");
          Builder()->Button("ContinueButton")->click();
        }}},
  };
  for (const SubPage& p : pages) {
    SCOPED_TRACE(p.page);
    std::string expr = "Kunden.Ort + ";
    std::string shown, afterEscape, typed;
    bool open = false;
    // A copy, as the table is const and two more steps are added for this page.
    std::vector<std::function<void()>> steps = p.open;
    // This step and the next capture locals of the current pass by reference, which holds because
    // Run returns before the pass ends.
    steps.push_back([&] {
      TBRDExpressionBuilder* b = Builder();
      QWidget* page = b->Pages()->currentWidget();
      shown = page->objectName().toStdString();
      // The key goes where the user's would: the page's first list or edit.
      QWidget* target = page->findChild<QListWidget*>();
      // Reached only on a page without a list.
      if (!target) target = page->findChild<QLineEdit*>();
      if (!target) {
        ADD_FAILURE() << "no list or edit on the page";
        return;
      }
      target->setFocus();
      QTest::keyClick(target, Qt::Key_Escape);
    });
    steps.push_back([&] {
      TBRDExpressionBuilder* b = Builder();
      // If Escape had closed the whole builder, open would stay false and the check after Run
      // would fail.
      open = b && b->isVisible();
      if (!b) return;
      afterEscape = b->Pages()->currentWidget()->objectName().toStdString();
      typed = text::QStringToCp1252(b->Edit()->toPlainText());
      // Leaving with OK shows that the expression also reaches the caller unchanged, trailing
      // blank included.
      b->Button("OKButton")->click();
    });
    const bool ok = Run(expr, std::move(steps));
    EXPECT_EQ(shown, p.page);
    EXPECT_TRUE(open);
    EXPECT_EQ(afterEscape, "MainPage");
    EXPECT_EQ(typed, "Kunden.Ort + ");
    EXPECT_TRUE(ok);
    EXPECT_EQ(expr, "Kunden.Ort + ");
  }
  std::string expr = "Kunden.Ort";
  // The same key on the main page ends the builder: the answer is false and "Kunden.Ort" comes
  // back as an empty string.
  const bool ok = Run(expr, {[] { QTest::keyClick(Builder()->Edit(), Qt::Key_Escape); }});
  EXPECT_FALSE(ok);
  EXPECT_EQ(expr, "");
}

TEST_F(DesignerBuilder, CloseButtonGivesFalseAndAnEmptyExpression) {
  std::string expr = "Kunden.Ort";
  const bool ok = Run(expr, {[] { Builder()->close(); }});
  EXPECT_FALSE(ok);
  // A cancelled builder empties the caller's string; a caller that wants to keep the old
  // expression needs its own copy.
  EXPECT_EQ(expr, "");
}

TEST_F(DesignerBuilder, TestMessagesGoThroughTheHookOverTheReportsDataSets) {
  std::string expr;
  Run(expr, {
      [] {
        TBRDExpressionBuilder* b = Builder();
        // Kunden.Ort is evaluated on the table's row and gives "Bonn"; 1/0 fails during evaluation
        // and is the one case reported as mtError.
        for (const char* e : {"1+1", "''", "Kunden.Ort", "1/0"}) {
          b->Edit()->setPlainText(e);
          // The hook answers within the click, so all four expressions fit into one step and their
          // messages arrive in this order.
          b->Button("ValidateButton")->click();
        }
        b->Button("CancelButton")->click();
      },
  });
  EXPECT_EQ(messages, (std::vector<std::string>{"There are no errors. The result is : 2", "ERROR: ",
                                                "There are no errors. The result is : Bonn",
                                                text::Utf8ToCp1252("Der Ausdruck enthält einen Fehler:\n") +
                                                    "Division durch 0."}));
  EXPECT_EQ(kinds, (std::vector<TMsgDlgType>{TMsgDlgType::mtInformation, TMsgDlgType::mtInformation,
                                             TMsgDlgType::mtInformation, TMsgDlgType::mtError}));
}

// A misspelt field is an error in German that names it as written and
// points to the list of fields, not an English "Information".
TEST_F(DesignerBuilder, TestOfAnUnknownFieldIsAGermanErrorNamingItAndPointingToTheFieldList) {
  struct Case {
    const char* expression;
    const char* named;  // as the box must quote it
  };
  // An unknown field of a known table, a table the report does not have, a bare word and an
  // unknown function. The message quotes just the name: "* 60" and "(1)" are not part of it.
  const Case cases[] = {
      {"Kunden.Ortt * 60", "\"Kunden.Ortt\""},
      {"PhoneLog.CallFromTme * 60", "\"PhoneLog.CallFromTme\""},
      {"Nirgends", "\"Nirgends\""},
      {"Zahl(1)", "\"Zahl\""},
  };
  std::string expr;
  Run(expr, {
      [&] {
        TBRDExpressionBuilder* b = Builder();
        for (const Case& c : cases) {
          b->Edit()->setPlainText(c.expression);
          b->Button("ValidateButton")->click();
        }
        b->Button("CancelButton")->click();
      },
  });
  // The loop indexes cases and kinds by the message count, so a different number must stop the
  // test here.
  ASSERT_EQ(messages.size(), std::size(cases));
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // The literals compared below are UTF-8, the recorded messages Windows-1252.
    const std::string shown = text::Cp1252ToUtf8(messages[i]);
    EXPECT_EQ(kinds[i], TMsgDlgType::mtError) << shown;
    EXPECT_TRUE(shown.starts_with("Der Ausdruck enthält einen Fehler:\nUnbekanntes Datenfeld oder unbekannte Funktion "))
        << shown;
    EXPECT_NE(shown.find(cases[i].named), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"Datenfeld\" unter \"Verfügbare Felder\""), std::string::npos) << shown;
    EXPECT_EQ(shown.find("ERROR"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Unknown"), std::string::npos) << shown;
  }
  // The builder and its box, as the user meets them.
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR")) {
    InstallDesignerUi();
    // The hook answers the request itself and paints a box from its caption and text. show() does
    // not block, so the box lives just long enough to be grabbed and the builder remains the
    // active modal widget.
    gui::ScopedMessageBoxHook box([&](const gui::MessageBoxRequest& r) {
      TBRDExpressionBuilder* b = Builder();
      b->grab().save(text::Utf8ToQString(keep) + "/builder_with_error.png");
      QMessageBox m(QMessageBox::Critical, text::Cp1252ToQString(r.caption), r.ShownText(), QMessageBox::Ok, b);
      m.show();
      m.grab().save(text::Utf8ToQString(keep) + "/builder_error_box.png");
      return gui::IDOK;
    });
    Run(expr, {
        [&] {
          TBRDExpressionBuilder* b = Builder();
          b->Edit()->setPlainText("PhoneLog.CallFromTme * 60");
          b->Button("ValidateButton")->click();
          b->Button("CancelButton")->click();
        },
    });
  }
}

TEST_F(DesignerBuilder, EmbeddedInAPanelFillsItAndWaits) {
  QWidget panel;
  panel.resize(500, 450);
  panel.show();
  std::string expr = "x";
  bool embedded = false;
  Script script({[&] {
    // Searched from the panel because Builder() starts at the active modal widget, and a builder
    // embedded in a plain panel is not one.
    auto* b = panel.findChild<TBRDExpressionBuilder*>();
    ASSERT_NE(b, nullptr);
    // The old text is selected when the builder opens, so typing would replace it.
    embedded = b->parentWidget() == &panel && b->pos() == QPoint(0, 0) && b->Edit()->textCursor().selectedText() == "x";
    EXPECT_EQ(Items(b->List("DataSetList")), QStringList{"Kunden"});
    b->Edit()->setPlainText("Kunden.Name");
    b->Button("OKButton")->click();
  }});
  script.Start();
  // The last argument embeds the builder in the panel. The call still returns only after the step
  // has clicked OK, so expr is final on the next line.
  EXPECT_TRUE(ExecuteDesignerExpressionBuilder("Kopf", expr, designer, nullptr, &panel));
  EXPECT_TRUE(embedded);
  EXPECT_EQ(expr, "Kunden.Name");
}

}  // namespace
