// The element dialogs by keys and clicks: digit, rotation and factor edits,
// list positions, the memo's empty-line marker, the value map, the mode for
// several elements, the frame dialog and pictures.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "controls/combo_box.h"
#include "controls/mask_edit.h"
#include "designer/stream/language_ini_file.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/element_property_forms.h"
#include "designer/ui/property_controls.h"
#include "designer/ui/up_down.h"
#include "platform/exception.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/text.h"
#include "builder_answer.h"
#include "dialog_print_support.h"
#include "property_dialog_fixture.h"
#include "report/br_frame.h"
#include "texttable/txt_dataset.h"
#include "ui_environment.h"

namespace propdlgtest {
namespace {

using ElementDialog = PropertyDialogTest;

// The filter and the length limit apply to typed keys. The arrow and SetText reach the text by
// other ways.
TEST_F(ElementDialog, DigitEditsDropEveryOtherKeyAndStopAtTheirLength) {
  auto* shape = Add<TBRDesignShape>(Band("Detail1"), "Shape1");
  TShapePropertyForm form(nullptr, *designer, shape);
  form.LoadFrom();
  TdcCustomMaskEdit* edit = form.PenWidthEdit;
  edit->SetText("");
  // Of the five keys only 1 and 2 pass. They also fill the edit, which is why the 3 typed later is
  // refused.
  QTest::keyClicks(edit->Surface(), "a1-,2");
  EXPECT_EQ(edit->Text(), "12");
  QTest::keyClick(edit->Surface(), Qt::Key_Backspace);
  EXPECT_EQ(edit->Text(), "12");  // Backspace is discarded too
  QTest::keyClicks(edit->Surface(), "3");
  EXPECT_EQ(edit->Text(), "12");  // two typed characters at most
  // The arrow replaces the number instead of adding a character, so it still works on a full edit:
  // 12 becomes 13.
  QTest::mouseClick(form.PenWidthUpDown->UpButton(), Qt::LeftButton);
  EXPECT_EQ(edit->Text(), "13");
  form.StoreTo();
  EXPECT_EQ(shape->Pen().Width(), 13);
}

// The dialog shows degrees with a decimal comma, while the label stores tenths of a degree: 45 is
// kept as 450.
TEST_F(ElementDialog, RotationArrowsStepByADegreeAndOkRoundsHalvesToEven) {
  auto* label = Add<TBRDesignLabel>(Band("Detail1"), "Label1");
  TLabelPropertyForm form(nullptr, *designer, label);
  form.LoadFrom();
  TdcCustomMaskEdit* edit = form.Rotation->Edit();
  struct Step {
    const char* start;
    bool up;
    const char* shown;
  };
  // The two ends differ. A step up past 360 is not taken at all, but a step down from 0,5 stops at
  // 0 instead of giving -0,5. Text that is no number stays as it is.
  for (const Step& c : std::vector<Step>{{"90", true, "91"},
                                         {"359", true, "360"},
                                         {"359,5", true, "359,5"},  // 360,5 would exceed 360
                                         {"360", true, "360"},
                                         {"0,5", false, "0"},
                                         {"12", false, "11"},
                                         {"abc", true, "abc"}}) {
    edit->SetText(c.start);
    QTest::mouseClick(c.up ? form.Rotation->UpDown()->UpButton() : form.Rotation->UpDown()->DownButton(),
                      Qt::LeftButton);
    EXPECT_EQ(edit->Text(), c.shown) << c.start;
  }
  edit->SetText("");
  // The x is dropped and the typed point turns into the decimal comma, so five keys leave the four
  // characters 45,5.
  QTest::keyClicks(edit->Surface(), "4x5.5");
  EXPECT_EQ(edit->Text(), "45,5");
  struct Round {
    const char* text;
    int degree;
  };
  // 0,25 degrees are 2.5 tenths and round to 2, while 0,75 are 7.5 tenths and round to 8: a half
  // goes to the even neighbour. "kein" has to follow "90", because the 900 expected for it is the
  // value left by the row before.
  for (const Round& c : std::vector<Round>{{"45", 450}, {"0,25", 2}, {"0,75", 8}, {"90", 900}, {"kein", 900}}) {
    edit->SetText(c.text);
    form.StoreTo();
    EXPECT_EQ(label->Degree(), c.degree) << c.text;
  }
}

TEST_F(ElementDialog, TheExpressionRotationTakesNoControlCharacters) {
  auto* expr = Add<TBRDesignExpr>(Band("Detail1"), "Expr1");
  TExpressionPropertyForm form(nullptr, *designer, expr);
  form.LoadFrom();
  TdcCustomMaskEdit* edit = form.Rotation->Edit();
  edit->SetText("");
  // The fifth digit is refused, so this edit holds four characters at most. Backspace then leaves
  // all four standing.
  QTest::keyClicks(edit->Surface(), "12345");
  EXPECT_EQ(edit->Text(), "1234");
  QTest::keyClick(edit->Surface(), Qt::Key_Backspace);
  EXPECT_EQ(edit->Text(), "1234");
}

// OK tests the expression as "Prüfen" does. One that fails is kept only when
// the user says so; "Nein" leaves the dialog open on it to be put right.
TEST_F(ElementDialog, OkAsksBeforeKeepingAnExpressionThatFails) {
  // The expressions need an open data set behind them: CallFromTime is a field of it, with 75 in
  // its single record, and the misspelt CallFromTme is not.
  OpenTextTable(*designer, "PhoneLog", "CallFromTime:I:0::\r\n~\r\n75\r\n");
  auto* expr = Add<TBRDesignExpr>(Band("PageFooter1", TBRBandType::rbPageFooter), "Expr1");
  struct Case {
    const char* what;
    const char* typed;
    int answer;                  // to the question, when it comes
    // An empty string presses Cancel instead of typing a correction.
    const char* correction;      // typed after "Nein", then OK again; null: none
    bool asked;
    bool ok;                     // the entry routine's result
    const char* kept;
  };
  // The division by zero names an existing field and still brings the question, so a failure in
  // computing counts like an unknown name. An empty expression is accepted without a question.
  const Case cases[] = {
      {"a misspelt field, kept on Ja", "PhoneLog.CallFromTme * 60", mrYes, nullptr, true, true,
       "PhoneLog.CallFromTme * 60"},
      {"a misspelt field, put right after Nein", "PhoneLog.CallFromTme * 60", mrNo, "PhoneLog.CallFromTime * 60",
       true, true, "PhoneLog.CallFromTime * 60"},
      {"a misspelt field, cancelled after Nein", "PhoneLog.CallFromTme * 60", mrNo, "", true, false, "1 + 1"},
      {"a division by zero", "PhoneLog.CallFromTime / 0", mrNo, "", true, false, "1 + 1"},
      {"a sound expression", "PhoneLog.CallFromTime * 60", mrNo, nullptr, false, true, "PhoneLog.CallFromTime * 60"},
      {"no expression", "", mrNo, nullptr, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same expression, so finding "1 + 1" afterwards shows that a
    // cancelled dialog wrote nothing.
    expr->SetExpression("1 + 1");
    std::vector<std::string> questions;
    std::vector<TMsgDlgButtons> buttons;
    ScopedShowMessageHook hook([&](const TMessageText& text, TMsgDlgType, TMsgDlgButtons b, int) {
      questions.push_back(text.Cp1252());
      buttons.push_back(b);
      return c.answer;
    });
    bool stayedOpen = false;
    // The action has to be set up before EditExpressionProperties is called, because that call
    // returns only when the dialog has closed. The clicks inside run while it is still waiting.
    WhenShown<TExpressionPropertyForm>([&](TExpressionPropertyForm& form) {
      form.ExpressionEdit->setText(QString::fromUtf8(c.typed));
      QTest::mouseClick(form.findChild<QPushButton*>("OKButton"), Qt::LeftButton);
      // Without a correction the first OK has already ended the dialog, either with no question or
      // with "Ja", so there is nothing left to press.
      if (!c.correction) return;
      stayedOpen = form.isVisible();
      // After "Nein" the focus is back in the expression, ready for the correction.
      EXPECT_EQ(form.focusWidget(), form.ExpressionEdit);
      if (*c.correction) {
        form.ExpressionEdit->setText(QString::fromUtf8(c.correction));
        QTest::mouseClick(form.findChild<QPushButton*>("OKButton"), Qt::LeftButton);
      } else {
        QTest::mouseClick(form.findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
      }
    });
    EXPECT_EQ(EditExpressionProperties(*designer, nullptr, expr), c.ok);
    EXPECT_EQ(expr->Expression(), c.kept);
    EXPECT_EQ(stayedOpen, c.correction != nullptr);
    // One question for both clicks on OK also shows that the corrected expression raised none. The
    // assertion stops the test here if the count is wrong, since questions[0] and buttons[0] are
    // read below.
    ASSERT_EQ(questions.size(), c.asked ? 1u : 0u);
    if (!c.asked) continue;
    // The hook hands out the text in code page 1252, while the literals here are UTF-8. Without
    // the conversion the umlauts would not match.
    const std::string shown = text::Cp1252ToUtf8(questions[0]);
    EXPECT_TRUE(shown.starts_with("Der Ausdruck enthält einen Fehler:\n")) << shown;
    EXPECT_NE(shown.find("Den Ausdruck trotzdem übernehmen?"), std::string::npos) << shown;
    EXPECT_EQ(buttons[0], (TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}));
    // For an unknown field the message must quote the name that failed. The division by zero has
    // no such name to show.
    if (std::string(c.typed).find("CallFromTme") != std::string::npos)
      EXPECT_NE(shown.find("\"PhoneLog.CallFromTme\""), std::string::npos) << shown;
  }
  // The dialog and its question, as the user meets them.
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR")) {
    // The hook takes the place of the real question, so a message box with the same text is built
    // here for the picture. It is shown without waiting, and the answer is always "Nein".
    ScopedShowMessageHook hook([&](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
      QMessageBox box(QMessageBox::Question, QString::fromUtf8("Bestätigen"), text::Cp1252ToQString(text.Cp1252()),
                      QMessageBox::Yes | QMessageBox::No, QApplication::activeModalWidget());
      box.show();
      box.grab().save(QString(keep) + "/expression_ok_question.png");
      return static_cast<int>(mrNo);
    });
    WhenShown<TExpressionPropertyForm>([&](TExpressionPropertyForm& form) {
      form.ExpressionEdit->setText("PhoneLog.CallFromTme * 60");
      form.grab().save(QString(keep) + "/expression_dialog.png");
      QTest::mouseClick(form.findChild<QPushButton*>("OKButton"), Qt::LeftButton);
      // "Nein" leaves the dialog open, so it has to be closed here or the call below would not
      // return.
      form.reject();
    });
    EditExpressionProperties(*designer, nullptr, expr);
  }
}

// The whole text must read as a number for the factor to be stored: 0,25 is taken, 0,2a is not.
// The number itself may well have decimals.
TEST_F(ElementDialog, TheShapeFactorTakesTheSeparatorAndOnlyAWholeNumber) {
  auto* shape = Add<TBRDesignShape>(Band("Detail1"), "Shape1");
  shape->RoundFactor = 0.5f;
  TShapePropertyForm form(nullptr, *designer, shape);
  form.LoadFrom();
  EXPECT_EQ(form.FactorCombo->Text(), "0,5");
  EXPECT_EQ(form.ShapeCombo->currentIndex(), 2);  // the default rectangle
  EXPECT_TRUE(form.FactorCombo->isEnabled());
  form.FactorCombo->SetText("");
  // The typed point becomes a comma and the a is dropped, which leaves 0,25.
  QTest::keyClicks(form.FactorCombo->Surface(), "0.2a5");
  EXPECT_EQ(form.FactorCombo->Text(), "0,25");
  form.StoreTo();
  EXPECT_FLOAT_EQ(shape->RoundFactor, 0.25f);
  EXPECT_EQ(shape->Shape(), TBRShapeType::brsRoundRect);
  // SetText goes past the key filter, so the bad text reaches StoreTo. The shape then keeps the
  // 0.25 stored before.
  form.FactorCombo->SetText("0,2a");
  form.StoreTo();
  EXPECT_FLOAT_EQ(shape->RoundFactor, 0.25f);
  // Position 0 is the circle, which has no corners to round, so the factor is switched off with
  // it.
  form.ShapeCombo->setCurrentIndex(0);
  EXPECT_FALSE(form.FactorCombo->isEnabled());
}

// The list positions do not follow the order of the enumeration, so loading and storing are each
// checked against a table written out here.
TEST_F(ElementDialog, ShapeAndSystemDataPositionsFollowTheirTables) {
  TBRDesignBand* band = Band("Detail1");
  auto* shape = Add<TBRDesignShape>(band, "Shape1");
  // Seven shapes share six positions: the rectangle and the round rectangle both load at 2.
  const std::vector<std::pair<TBRShapeType, int>> shapes{
      {TBRShapeType::brsCircle, 0},       {TBRShapeType::brsVertLine, 5},     {TBRShapeType::brsHorLine, 1},
      {TBRShapeType::brsTopAndBottom, 4}, {TBRShapeType::brsRightAndLeft, 3}, {TBRShapeType::brsRectangle, 2},
      {TBRShapeType::brsRoundRect, 2}};
  for (const auto& [type, position] : shapes) {
    shape->SetShape(type);
    TShapePropertyForm form(nullptr, *designer, shape);
    form.LoadFrom();
    EXPECT_EQ(form.ShapeCombo->currentIndex(), position);
  }
  // Position 2 stores the round rectangle, so a shape that came in as a plain rectangle leaves the
  // dialog as a round one.
  const std::vector<TBRShapeType> stored{TBRShapeType::brsCircle,       TBRShapeType::brsHorLine,
                                         TBRShapeType::brsRoundRect,    TBRShapeType::brsRightAndLeft,
                                         TBRShapeType::brsTopAndBottom, TBRShapeType::brsVertLine};
  for (int i = 0; i < 6; ++i) {
    TShapePropertyForm form(nullptr, *designer, shape);
    form.LoadFrom();
    form.ShapeCombo->setCurrentIndex(i);
    form.StoreTo();
    EXPECT_EQ(shape->Shape(), stored[static_cast<std::size_t>(i)]) << i;
  }

  auto* sys = Add<TBRDesignSysdata>(band, "Sys1");
  const std::vector<TBRSysDataType> kinds{TBRSysDataType::brsDate,        TBRSysDataType::brsTime,
                                          TBRSysDataType::brsDateTime,    TBRSysDataType::brsDetailCount,
                                          TBRSysDataType::brsDetailNo,    TBRSysDataType::brsPageNumber,
                                          TBRSysDataType::brsReportTitle};
  for (int i = 0; i < 7; ++i) {
    TSysDataPropertyForm form(nullptr, *designer, sys);
    form.LoadFrom();
    form.TypeCombo->setCurrentIndex(i);
    form.StoreTo();
    EXPECT_EQ(sys->Data(), kinds[static_cast<std::size_t>(i)]) << i;
    // A second dialog loads what the first one stored. Coming back to position i shows that both
    // directions use the same table.
    TSysDataPropertyForm again(nullptr, *designer, sys);
    again.LoadFrom();
    EXPECT_EQ(again.TypeCombo->currentIndex(), i);
  }
  // The BlockChange lock keeps the kind of system data from being changed, so the list is
  // disabled.
  Lock(sys, "BlockChange");
  TSysDataPropertyForm locked(nullptr, *designer, sys);
  locked.LoadFrom();
  EXPECT_FALSE(locked.TypeCombo->isEnabled());
}

TEST_F(ElementDialog, TheMemosExpressionButtonPastesTheBuildersExpressionBetweenMarks) {
  auto* memo = Add<TBRDesignMemo>(Band("Detail1"), "Memo1");
  memo->Lines().SetText("Summe: 1+2 Ende");
  TMemoPropertyForm form(nullptr, *designer, memo);
  form.LoadFrom();
  QTextCursor cursor = form.MemoEdit->textCursor();
  // "Summe: " is seven characters long, so positions 7 to 10 enclose exactly "1+2".
  cursor.setPosition(7);
  cursor.setPosition(10, QTextCursor::KeepAnchor);  // "1+2" starts the builder
  form.MemoEdit->setTextCursor(cursor);
  QApplication::clipboard()->setText("vorher");
  QString started;
  // The answer is arranged before the click, because the click opens the builder and comes back
  // only after it has closed.
  designeruitest::AnswerNextBuilder("OKButton", &started);
  QTest::mouseClick(form.ExpressionButton, Qt::LeftButton);
  EXPECT_EQ(started, "1+2");
  EXPECT_EQ(form.MemoEdit->toPlainText(), "Summe: %%STR(1+2)%% Ende");
  // The text reaches the memo through the clipboard, so what the user had there, "vorher", is
  // replaced.
  EXPECT_EQ(QApplication::clipboard()->text(), "%%STR(1+2)%%");
  // Cancelled: nothing pasted.
  designeruitest::AnswerNextBuilder("CancelButton");
  QTest::mouseClick(form.ExpressionButton, Qt::LeftButton);
  EXPECT_EQ(form.MemoEdit->toPlainText(), "Summe: %%STR(1+2)%% Ende");
}

// The marker is the four characters %DEL at the start of a line. The button works on the line that
// holds the caret and needs no selection.
TEST_F(ElementDialog, TheEmptyLineButtonTogglesTheMarkerOfTheCaretLine) {
  auto* memo = Add<TBRDesignMemo>(Band("Detail1"), "Memo1");
  memo->Lines().SetText("Kopf\r\n%DELName\r\nFuss");
  TMemoPropertyForm form(nullptr, *designer, memo);
  form.LoadFrom();
  QTextCursor cursor = form.MemoEdit->textCursor();
  // The line end counts as one character in the edit, so "Kopf" and its end take 0 to 4 and the
  // second line starts at 5.
  cursor.setPosition(8);  // inside "%DELName"
  form.MemoEdit->setTextCursor(cursor);
  QTest::mouseClick(form.EmptyLineButton, Qt::LeftButton);
  EXPECT_EQ(form.MemoEdit->toPlainText(), "Kopf\nName\nFuss");
  // The caret is still on the same line after the marker has gone, so a second click puts it back.
  QTest::mouseClick(form.EmptyLineButton, Qt::LeftButton);
  EXPECT_EQ(form.MemoEdit->toPlainText(), "Kopf\n%DELName\nFuss");
  form.StoreTo();
  EXPECT_EQ(memo->Lines().Count(), 3);
  // The marker is stored as part of the line's text, not as a separate property.
  EXPECT_EQ(memo->Lines().Strings(1), "%DELName");
}

TEST_F(ElementDialog, AMemoOffABandLosesItsStretchAtOnceAndMarksTheDefinition) {
  // The memo's parent is the report itself, not a band, and that alone rules out stretching.
  auto* memo = Add<TBRDesignMemo>(report, "Memo1");
  memo->AutoStretch = true;
  WhenShown<TMemoPropertyForm>([](TMemoPropertyForm& form) {
    EXPECT_FALSE(form.AutoStretch->isEnabled());
    EXPECT_FALSE(form.AutoStretch->isChecked());
    form.reject();
  });
  // The result is false because the dialog was rejected, yet the stretch is gone and the
  // definition is modified: the change is made on opening and Cancel does not undo it.
  EXPECT_FALSE(EditMemoProperties(*designer, nullptr, memo));
  EXPECT_FALSE(memo->AutoStretch);
  EXPECT_TRUE(designer->Modified());
}

TEST_F(ElementDialog, TheValueMapEditsRowsByKeysAndStoresTheFilledOnes) {
  auto* text = Add<TBRDesignDBText>(Band("Detail1"), "DBText1");
  // Each line is one pair with a tab between its two values. The empty line in the middle becomes
  // an empty row of the grid.
  text->MapList().SetText("Ja\tJ\r\n\r\nNein\tN");
  TDBTextMapForm form(nullptr, *designer, text);
  form.LoadFrom();
  QTableWidget* grid = form.Grid;
  // Three lines of the list and one empty row at the end for a new pair.
  ASSERT_EQ(grid->rowCount(), 4);
  EXPECT_EQ(grid->item(0, 0)->text(), "Ja");
  EXPECT_EQ(grid->item(1, 1)->text(), "");
  EXPECT_EQ(grid->item(2, 1)->text(), "N");
  // Down on the last, empty row adds nothing; on a filled last row it adds one.
  grid->setCurrentCell(3, 0);
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(grid->rowCount(), 4);
  // A value in the second column alone is enough for the row to count as filled, both for the Down
  // key and for storing.
  grid->item(3, 1)->setText("V");
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(grid->rowCount(), 5);
  EXPECT_EQ(grid->currentRow(), 4);
  // Up on the new empty row removes it and the row above becomes current.
  QTest::keyClick(grid, Qt::Key_Up);
  EXPECT_EQ(grid->rowCount(), 4);
  EXPECT_EQ(grid->currentRow(), 3);
  form.StoreTo();
  // Of the four rows the empty one is left out. The last is kept without a first value, so its
  // line begins with the tab.
  EXPECT_EQ(text->MapList().Count(), 3);
  EXPECT_EQ(text->MapList().Strings(0), "Ja\tJ");
  EXPECT_EQ(text->MapList().Strings(1), "Nein\tN");
  EXPECT_EQ(text->MapList().Strings(2), "\tV");
  EXPECT_TRUE(designer->Modified());
}

// The percent marks show that a value is an expression. They are taken off before the builder gets
// the text and put round its answer again.
TEST_F(ElementDialog, TheValueMapButtonWrapsTheBuildersExpression) {
  auto* text = Add<TBRDesignDBText>(Band("Detail1"), "DBText1");
  text->MapList().SetText("%%UPPER('x')%%\t1");
  std::string seen;
  // The runner stands in for the builder's window: it notes the expression it was given, returns
  // another and reports OK. The one it replaces is put back below, so other tests do not get this
  // answer.
  const TExpressionBuilderRunner old = SetExpressionBuilderRunner([&](TBRepDesigner*, std::string& expr) {
    seen = expr;
    expr = "LOWER('y')";
    return true;
  });
  TDBTextMapForm form(nullptr, *designer, text);
  form.LoadFrom();
  // The current cell is in the second column, but the button reads and writes the first column of
  // that row.
  form.Grid->setCurrentCell(0, 1);
  QTest::mouseClick(form.ExpressionButton, Qt::LeftButton);
  SetExpressionBuilderRunner(old);
  EXPECT_EQ(seen, "UPPER('x')");
  EXPECT_EQ(form.Grid->item(0, 0)->text(), "%%LOWER('y')%%");
}

// A grayed box stands for "leave each element as it is", so OK writes only the boxes the user has
// set.
TEST_F(ElementDialog, SeveralElementsTakeOnlyTheBoxesThatAreNotGrayed) {
  TBRDesignBand* band = Band("Detail1");
  auto* label = Add<TBRDesignLabel>(band, "Label1");
  auto* shape = Add<TBRDesignShape>(band, "Shape1");
  auto* text = Add<TBRDesignDBText>(band, "DBText1");
  auto* locked = Add<TBRDesignLabel>(band, "Locked1");
  // The locked label is selected with the others but must come out unchanged.
  Lock(locked, "BlockEdit");
  // Two different values make the common box grayed. With equal values the test could not tell
  // "left alone" from "written again".
  label->SetWordWrap(true);
  text->SetWordWrap(false);
  for (TControl* c : std::vector<TControl*>{label, shape, text, locked}) designer->Frame()->SelectControl(c);
  ASSERT_EQ(designer->SelectedCount(), 4);
  WhenShown<TDBTextPropertyForm>([](TDBTextPropertyForm& form) {
    EXPECT_EQ(form.windowTitle(), "");
    EXPECT_FALSE(form.FontButton->isEnabled());
    EXPECT_FALSE(form.MapButton->isEnabled());
    EXPECT_FALSE(form.DataPanel->isVisible());
    EXPECT_EQ(form.WordWrap->checkState(), Qt::PartiallyChecked);
    // No entry is chosen, so OK has no alignment to write to the elements.
    EXPECT_EQ(form.AlignmentCombo->currentIndex(), -1);
    form.Transparent->click();  // from grayed to checked
    EXPECT_EQ(form.Transparent->checkState(), Qt::Checked);
    form.accept();
  });
  // Passing no element makes the dialog work on the whole selection.
  EXPECT_TRUE(EditDBTextProperties(*designer, nullptr, nullptr));
  EXPECT_TRUE(label->Transparent());
  EXPECT_TRUE(text->Transparent());
  EXPECT_FALSE(locked->Transparent());
  EXPECT_TRUE(label->WordWrap());  // grayed: left as it was
  EXPECT_FALSE(text->WordWrap());
  // The shape has no such property, so it has to be passed over without an error while the label
  // and the text are written.
  EXPECT_FALSE(HasPublishedProp(shape, "Transparent"));
  EXPECT_TRUE(designer->Modified());
}

TEST_F(ElementDialog, WithOneDataSourceTheFieldListTakesTheDataSetListsPlaceAt433Pixels) {
  // This table brings the only data source, which is what lets the dialogs do without the list of
  // data sets.
  TtxtDataset* table = OpenTextTable(*designer, "Calls", "Kind:C:5::\r\n~\r\nA\r\n");
  TBRDesignBand* band = Band("Detail1");
  auto* text = Add<TBRDesignDBText>(band, "DBText1");
  auto* rich = Add<TBRDesignDBRichtext>(band, "DBRichtext1");
  rich->SetDataSet(table);
  int seen = 0;
  // Both dialogs are measured by the same checks. The counter proves at the end that each one was
  // really shown, since checks in an action that never runs cannot fail.
  const auto check = [&](QWidget& form, QComboBox* dataSets, QComboBox* fields) {
    ++seen;
    EXPECT_FALSE(dataSets->isVisible());
    EXPECT_TRUE(fields->isVisible());
    EXPECT_EQ(fields->width(), 433);
    if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
      form.grab().save(QString(keep) + "/" + form.metaObject()->className() + ".png");
  };
  WhenShown<TDBTextPropertyForm>([&](TDBTextPropertyForm& form) {
    check(form, form.DataSetCombo, form.FieldCombo);
    form.reject();
  });
  EditDBTextProperties(*designer, nullptr, text);
  // The dialog was rejected, so the binding comes from opening it and not from OK.
  EXPECT_EQ(text->DataSet(), table);  // bound at once to the one source
  WhenShown<TDBRichtextPropertyForm>([&](TDBRichtextPropertyForm& form) {
    check(form, form.DataSetCombo, form.FieldCombo);
    form.reject();
  });
  EditDBRichTextProperties(*designer, nullptr, rich);
  EXPECT_EQ(seen, 2);
}

// The dialog edits one frame as a whole. Settings that are not touched are therefore written too,
// with the values loaded from the frame shown.
TEST_F(ElementDialog, TheFrameDialogWritesTheShownFrameOrEverySelectedOne) {
  TBRDesignBand* band = Band("Detail1");
  auto* a = Add<TBRDesignLabel>(band, "A");
  auto* b = Add<TBRDesignShape>(band, "B");
  auto* c = Add<TBRDesignLabel>(band, "C");
  a->Frame()->SetDrawLeft(true);
  const auto run = [&] {
    WhenShown<TFramePropertyForm>([](TFramePropertyForm& form) {
      form.Frame->Top->setChecked(true);
      // The third entry of the list is the dotted line, checked below as psDot.
      form.Frame->Style->setCurrentIndex(2);
      form.accept();
    });
    EditFrameProperties(*designer, nullptr);
  };
  run();  // nothing selected: the report's frame
  EXPECT_TRUE(report->Frame()->DrawTop());
  EXPECT_EQ(report->Frame()->Style(), TPenStyle::psDot);
  EXPECT_TRUE(designer->Modified());
  designer->Frame()->SelectControl(a);
  run();
  EXPECT_TRUE(a->Frame()->DrawTop());
  // The left line was set before the dialog opened. It is still there because the dialog had
  // loaded it before OK wrote everything back.
  EXPECT_TRUE(a->Frame()->DrawLeft());  // loaded from it, kept
  EXPECT_FALSE(b->Frame()->DrawTop());
  // Selecting adds to the selection, so A is still its first element and all three are written.
  designer->Frame()->SelectControl(b);
  designer->Frame()->SelectControl(c);
  run();
  for (TBRPrintable* p : std::vector<TBRPrintable*>{a, b, c}) {
    EXPECT_TRUE(p->Frame()->DrawTop()) << p->Name();
    // B and C never had a left line. They get it from A, whose frame the dialog had loaded.
    EXPECT_TRUE(p->Frame()->DrawLeft()) << p->Name();  // the first one's frame for all
  }
}

// The entry routine passes the loading error on to its caller. The file name and the picture have
// to be checked separately, because they do not change together.
TEST_F(ElementDialog, APictureThatDoesNotLoadFailsAfterTheFormIsGone) {
  auto* image = Add<TBRDesignImage>(Band("Detail1"), "Image1");
  const std::string bmp = designeruitest::TempDir() + "/bild.bmp";
  QImage pixels(8, 6, QImage::Format_RGB32);
  pixels.fill(Qt::red);
  // A real bitmap comes first, so that the failure below has a picture, a name and AutoSize to act
  // on.
  ASSERT_TRUE(pixels.save(QString::fromStdString(bmp), "BMP"));
  WhenShown<TImagePropertyForm>([&](TImagePropertyForm& form) {
    form.FileEdit->setText(QString::fromStdString(bmp));
    form.AutoSize->setChecked(true);
    form.accept();
  });
  EXPECT_TRUE(EditImageProperties(*designer, nullptr, image));
  EXPECT_EQ(image->Picture().Width(), 8);
  EXPECT_TRUE(image->AutoSize());
  EXPECT_EQ(image->Filename, bmp);

  const std::string missing = designeruitest::TempDir() + "/fehlt.bmp";
  WhenShown<TImagePropertyForm>([&](TImagePropertyForm& form) {
    form.FileEdit->setText(QString::fromStdString(missing));
    form.accept();
  });
  bool formGone = false;
  try {
    EditImageProperties(*designer, nullptr, image);
    ADD_FAILURE() << "no error";
  } catch (const std::exception&) {
    formGone = QApplication::topLevelWidgets().end() ==
               std::find_if(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                            [](QWidget* w) { return dynamic_cast<TImagePropertyForm*>(w) != nullptr; });
  }
  EXPECT_TRUE(formGone);
  // The failed load clears the name and turns AutoSize off, although the dialog's box was not
  // touched. The picture stays, still 8 pixels wide.
  EXPECT_EQ(image->Filename, "");
  EXPECT_FALSE(image->AutoSize());
  EXPECT_EQ(image->Picture().Width(), 8);  // the picture it had

  // A name with a wildcard is a pattern and no file, so the edit opens empty.
  image->Filename = "C:\\Bilder\\*.bmp";
  WhenShown<TImagePropertyForm>([](TImagePropertyForm& form) {
    EXPECT_EQ(form.FileEdit->text(), "");
    form.AutoSize->setChecked(true);
    form.accept();
  });
  EXPECT_TRUE(EditImageProperties(*designer, nullptr, image));
  // With no file named, the ticked box has no effect, and OK leaves the picture alone.
  EXPECT_FALSE(image->AutoSize());
  EXPECT_EQ(image->Picture().Width(), 8);
}

TEST_F(ElementDialog, PicturesComeFromBitmapIconAndMetafileFiles) {
  auto* image = Add<TBRDesignImage>(Band("Detail1"), "Image1");
  const std::string dir = designeruitest::TempDir() + "/";
  QImage pixels(8, 6, QImage::Format_RGB32);
  pixels.fill(Qt::blue);
  ASSERT_TRUE(pixels.save(QString::fromStdString(dir + "p.bmp"), "BMP"));
  ASSERT_TRUE(pixels.save(QString::fromStdString(dir + "p.ico"), "ICO"));
  {
    // A placeable WMF of one by a half inch: header, metafile header, end record.
    std::string wmf;
    // Writes the low byte first, whatever the byte order of the machine: 0x300 goes out as 00 and
    // then 03.
    const auto u16 = [&](int v) { wmf += static_cast<char>(v & 0xFF), wmf += static_cast<char>((v >> 8) & 0xFF); };
    for (int v : {0xCDD7, 0x9AC6, 0, 0, 0, 1440, 720, 1440, 0, 0, 0, 1, 9, 0x300, 12, 0, 0, 3, 0, 0, 3, 0, 0})
      u16(v);
    std::ofstream(dir + "p.wmf", std::ios::binary) << wmf;
  }
  struct Case {
    const char* file;
    const char* graphic;
    int width;
  };
  // Bitmap and icon keep the 8 pixels of the source image. The metafile has a size in inches
  // instead, and its one inch comes out as 96 pixels.
  for (const Case& c : std::vector<Case>{{"p.bmp", "TBitmap", 8}, {"p.ico", "TIcon", 8}, {"p.wmf", "TMetafile", 96}}) {
    WhenShown<TImagePropertyForm>([&](TImagePropertyForm& form) {
      gui::ScopedFileDialogHook files([&](const gui::FileDialogRequest& request) {
        // The request names the folder without the slash at its end, so one is added before
        // comparing.
        EXPECT_EQ(request.initialDir + "/", dir);
        EXPECT_EQ(request.defaultExt, "BMP");
        return gui::FileDialogResult{true, dir + c.file, 1, false};
      });
      // Only the folder of this name matters: the file dialog must start in it. No alt.bmp is ever
      // written, and the chosen file replaces the name before OK.
      form.FileEdit->setText(QString::fromStdString(dir + "alt.bmp"));
      QTest::mouseClick(form.FileButton, Qt::LeftButton);
      form.accept();
    });
    ASSERT_TRUE(EditImageProperties(*designer, nullptr, image)) << c.file;
    ASSERT_NE(image->Picture().Graphic(), nullptr);
    EXPECT_EQ(image->Picture().Graphic()->ClassName(), c.graphic);
    EXPECT_EQ(image->Picture().Width(), c.width) << c.file;
    EXPECT_EQ(image->Filename, dir + c.file);
  }
}

TEST_F(ElementDialog, TheLabelDialogWritesItsControlsAndIsGrabbed) {
  auto* label = Add<TBRDesignLabel>(Band("Detail1"), "Label1");
  label->SetCaption("Alt");
  // The answer starts from the font the dialog asked with and changes only name and weight. The
  // hooks are declared in the test's own scope because they must still be in place when the
  // buttons are clicked.
  gui::ScopedFontDialogHook fonts([](const gui::FontDialogRequest& request) {
    gui::FontDialogResult result{true, request.font};
    result.font.name = "DejaVu Serif";
    result.font.bold = true;
    return result;
  });
  gui::ScopedColorDialogHook colors([](const gui::ColorDialogRequest&) {
    return gui::ColorDialogResult{true, QColor(0, 0, 255)};
  });
  WhenShown<TLabelPropertyForm>([](TLabelPropertyForm& form) {
    form.CaptionEdit->setText("Neu");
    QTest::mouseClick(form.FontButton, Qt::LeftButton);
    QTest::mouseClick(form.ColorButton, Qt::LeftButton);
    form.AlignmentCombo->setCurrentIndex(2);
    form.Rotation->Edit()->SetText("90");
    form.Transparent->setChecked(true);
    const QImage image = form.grab().toImage();
    // The picture is taken before OK, while the controls still show what was entered.
    EXPECT_TRUE(image.save(QString::fromStdString(designeruitest::TempDir() + "/label_dialog.png")));
    if (const char* keep = std::getenv("TELVANTO_GRAB_DIR")) image.save(QString::fromUtf8(keep) + "/label_dialog.png");
    form.accept();
  });
  EXPECT_TRUE(EditLabelProperties(*designer, nullptr, label));
  EXPECT_EQ(label->Caption(), "Neu");
  EXPECT_EQ(label->Font()->Name(), "DejaVu Serif");
  EXPECT_TRUE(label->Font()->Style().Contains(TFontStyle::fsBold));
  // TColor keeps blue in its highest byte and red in its lowest, so pure blue is 0xFF0000 here.
  EXPECT_EQ(label->Color(), static_cast<TColor>(0xFF0000));
  // Position 2 of the list is the centre, so the list does not follow a left, centre, right order
  // counted from 0.
  EXPECT_EQ(label->Alignment(), TAlignment::taCenter);
  EXPECT_EQ(label->Degree(), 900);
  EXPECT_TRUE(label->Transparent());
}

TEST_F(ElementDialog, TheLabelsTextOpensSelectedSoTypingReplacesIt) {
  auto* label = Add<TBRDesignLabel>(Band("Detail1"), "Label1");
  label->SetCaption("Label1");
  WhenShown<TLabelPropertyForm>([](TLabelPropertyForm& form) {
    // The edit the dialog gives the focus to when it becomes active.
    EXPECT_EQ(form.focusWidget(), form.CaptionEdit);
    EXPECT_EQ(form.CaptionEdit->selectedText(), "Label1");
    // No key clears the old caption first. It goes because it is selected; otherwise both texts
    // would end up in the edit.
    QTest::keyClicks(form.CaptionEdit, "Kunde");
    form.accept();
  });
  EXPECT_TRUE(EditLabelProperties(*designer, nullptr, label));
  EXPECT_EQ(label->Caption(), "Kunde");
}

TEST_F(ElementDialog, ALanguageSectionChangesTheLabelDialogsTexts) {
  auto* label = Add<TBRDesignLabel>(Band("Detail1"), "Label1");
  // The language file's name is a global setting, so it applies to each dialog opened until it is
  // cleared again.
  LanguageFileName = designeruitest::TempDir() + "/english.lng";
  // The section carries the form's name, and each key is a component and its property. The form's
  // own title is addressed by the form's name as well.
  std::ofstream(LanguageFileName, std::ios::binary) << "[LabelPropertyForm]\r\n"
                                                       "LabelPropertyForm.Caption=Text field\r\n"
                                                       "WordWrap.Caption=Word wrap\r\n";
  QString caption, box;
  WhenShown<TLabelPropertyForm>([&](TLabelPropertyForm& form) {
    // The texts are copied while the dialog is open, because they are compared only after it has
    // gone.
    caption = form.windowTitle();
    box = form.WordWrap->text();
    form.reject();
  });
  EditLabelProperties(*designer, nullptr, label);
  // Name and cache are both reset before the checks. A cache left behind could hand the English
  // texts to dialogs of later tests.
  LanguageFileName.clear();
  FreeLanguageIniCache();
  EXPECT_EQ(caption, "Text field");
  EXPECT_EQ(box, "Word wrap");
}

}  // namespace
}  // namespace propdlgtest
