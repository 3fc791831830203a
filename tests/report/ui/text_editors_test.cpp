// The text and expression control dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <QListWidget>

#include "../band_rep_fixture.h"
#include "page_fixture.h"
#include "report/br_error.h"
#include "report/br_graphic_controls.h"
#include "platform/gui/dialogs.h"
#include "report/ui/br_expression_builder.h"
#include "report/ui/br_text_editors.h"

using namespace reportuitest;

namespace {

// Drives the text and expression dialogs from inside their own event loops and checks what they
// write back. A test that runs a dialog modally first queues a 10 ms single-shot callback, then
// makes the edit call, which blocks. The callback finds the dialog as the active modal widget,
// checks and fills its fields and clicks a button, and that click lets the call return. The order
// matters, since nothing after the call runs until the dialog closes. The first tests edit a plain
// settings struct; the later ones go through editor objects bound to a control in a report
// fixture.
TBRLabelEditorForm* Form() { return qobject_cast<TBRLabelEditorForm*>(QApplication::activeModalWidget()); }

TEST(TextControlEditor, AcceptWritesSizeAndOptions) {
  // The three flags start as the opposite of what the callback sets, so an option that is not
  // written back fails its check.
  TBRTextControlSettings s{"Total", 100, 20, true, false, false, ""};
  QTimer::singleShot(10, [] {
    TBRLabelEditorForm* f = Form();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->windowTitle(), "Text Settings");
    EXPECT_EQ(f->TextEdit()->text(), "Total");
    EXPECT_EQ(f->WidthEdit()->text(), "100");
    f->TextEdit()->setText("Sum");
    // Four digits are the most the field takes, so 1234 is the longest width that can come back.
    f->WidthEdit()->setText("1234");
    f->HeightEdit()->setText("45");
    f->AutoSizeBox()->setChecked(false);
    f->StretchBox()->setChecked(true);
    f->TransparentBox()->setChecked(true);
    f->OKButton()->click();
  });
  ASSERT_TRUE(EditTextControl(s));
  EXPECT_EQ(s.Text, "Sum");
  EXPECT_EQ(s.Width, 1234);
  EXPECT_EQ(s.Height, 45);
  EXPECT_FALSE(s.AutoSize);
  EXPECT_TRUE(s.Stretch);
  EXPECT_TRUE(s.Transparent);
}

TEST(TextControlEditor, FieldsTakeFourDigitsOnly) {
  // Shown without a modal loop, so the test can type into it directly and needs no timer.
  TBRLabelEditorForm f(false);
  f.show();
  f.WidthEdit()->clear();
  // Key events pass through the field's input checks, whereas QLineEdit does not validate text
  // given to setText. The letter is refused, 1, 2, 3 and 4 fill the field, and 5 no longer fits.
  QTest::keyClicks(f.WidthEdit(), "12a345");
  EXPECT_EQ(f.WidthEdit()->text(), "1234");
}

TEST(TextControlEditor, BadWidthOrHeightKeepsTheDialogOpen) {
  std::vector<std::string> messages;
  // Takes the place of the real message box: it records the text and answers at once, so no second
  // modal window waits for a click. The vector is declared first because the hook refers to it for
  // as long as it lives.
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& rq) {
    messages.push_back(rq.text.Cp1252());
    return gui::IDOK;
  });
  gui::InstallMessageBoxExceptionHook();
  TBRTextControlSettings s{"Total", 100, 20, true, false, false, ""};
  // The callback stores what it sees here, because visibility and focus can only be read while the
  // dialog is still open.
  bool stayedOpen = false, widthFocused = false, heightFocused = false;
  QTimer::singleShot(10, [&] {
    TBRLabelEditorForm* f = Form();
    ASSERT_TRUE(f);
    f->TextEdit()->setText("changed");
    f->WidthEdit()->clear();
    f->OKButton()->click();
    // Lets events queued by the refused click run before visibility and focus are read.
    QApplication::processEvents();
    stayedOpen = f->isVisible();
    widthFocused = QApplication::focusWidget() == f->WidthEdit();
    // The width is made valid again before the height is cleared, so the second refusal can only
    // come from the height.
    f->WidthEdit()->setText("50");
    f->HeightEdit()->clear();
    f->OKButton()->click();
    QApplication::processEvents();
    heightFocused = QApplication::focusWidget() == f->HeightEdit();
    // Neither refused OK ends the modal call, so Cancel has to, and it makes the call return
    // false.
    f->CancelButton()->click();
  });
  EXPECT_FALSE(EditTextControl(s));
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(widthFocused);
  EXPECT_TRUE(heightFocused);
  // One message for each refused OK.
  EXPECT_EQ(messages.size(), 2u);
  // The text field held "changed" at both refusals, so this also shows that a valid field is not
  // written when another one is bad.
  EXPECT_EQ(s.Text, "Total");
  EXPECT_EQ(s.Width, 100);
  EXPECT_EQ(s.Height, 20);
}

TEST(ExprControlEditor, MaskAndBuilderButton) {
  TBRTextControlSettings s{"1+1", 80, 16, false, false, false, "#,##0.00"};
  QTimer::singleShot(10, [] {
    TBRLabelEditorForm* f = Form();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->windowTitle(), "Expression settings");
    EXPECT_EQ(f->MaskBox()->currentText(), "#,##0.00");
    // Must be queued before the builder button is clicked: that click blocks in the builder's own
    // modal loop, and this inner callback is what closes it.
    QTimer::singleShot(10, [] {
      auto* b = qobject_cast<TBRExpressionBuilder*>(QApplication::activeModalWidget());
      ASSERT_TRUE(b);
      EXPECT_EQ(b->Heading()->text(), "Enter expression:");
      EXPECT_EQ(b->Edit()->toPlainText(), "1+1");
      b->Edit()->setPlainText("COUNT");
      b->Button("OKButton")->click();
    });
    f->BuilderButton()->click();
    // The click has returned by now, so the builder's accepted text has already replaced "1+1" in
    // the dialog's field.
    EXPECT_EQ(f->TextEdit()->text(), "COUNT");
    f->MaskBox()->setEditText("0");
    f->OKButton()->click();
  });
  ASSERT_TRUE(EditExprControl(s, nullptr));
  EXPECT_EQ(s.Text, "COUNT");
  EXPECT_EQ(s.Mask, "0");
  // The callback never touches the width field, so 80 has to survive the trip through the dialog's
  // text.
  EXPECT_EQ(s.Width, 80);
}

// --- the editors bound to a control ---------------------------------------------------------

using reporttest::BandRepFixture;

// Each control finds its editor class by name; only text and expression
// controls have one.
TEST(PrintableEditor, ControlsNameTheirEditorClass) {
  // Has to come before the lookup by class name below. The other tests construct their editors
  // directly and do without it.
  RegisterTextControlEditors();
  BandRepFixture f;
  TBRBand* band = f.Band("Detail", TBRBandType::rbDetail, 300);
  struct Case {
    TBRPrintable* control;
    const char* editorClass;
    const char* key;  // nullptr: no editor
  };
  const Case cases[] = {
      {f.Label(band, "Label1", "Total"), "TBRLabelEditor", "BRLABEL"},
      {f.Control<TBRExpr>(band, "Expr1", 0, 0, 300, 40), "TBRExprEditor", "BREXPR"},
      {f.Control<TBRMemo>(band, "Memo1", 0, 0, 300, 40), "TBRPrintableEditor", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editorClass);
    EXPECT_EQ(c.control->EditorClass(), c.editorClass);
    std::unique_ptr<TBRPrintableEditor> editor = CreatePrintableEditor(*c.control);
    // The memo does name an editor class, but creation yields null for it; the loop moves on
    // before the pointer would be used.
    if (!c.key) {
      EXPECT_EQ(editor, nullptr);
      continue;
    }
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->EditorKey(), c.key);
    // Addresses are compared: the editor must refer to this very control, not to an equal one.
    EXPECT_EQ(&editor->Control(), c.control);
  }
}

TEST(PrintableEditor, LabelEditorReadsAndWritesItsControl) {
  BandRepFixture f;
  TBRBand* band = f.Band("Detail", TBRBandType::rbDetail, 300);
  TBRLabel* label = f.Label(band, "Label1", "Total");
  TBRLabelEditor editor(*label);
  EXPECT_EQ(editor.EditorDescription(), "Text Control");
  EXPECT_EQ(&editor.ControlClass(), &TBRLabel::StaticClass());
  EXPECT_EQ(editor.ControlText(), "Total");
  // Each value is written through the editor and read from the label itself, so an editor that
  // only remembered the value would fail.
  editor.WriteControlText("Sum");
  EXPECT_EQ(label->Caption(), "Sum");
  editor.WriteControlColor(clRed);
  EXPECT_EQ(label->Color(), clRed);
  EXPECT_EQ(editor.ControlColor(), clRed);
  TFont font;
  font.SetName("Courier New");
  font.SetSize(14);
  editor.WriteControlFont(&font);
  ASSERT_NE(editor.ControlFont(), nullptr);
  EXPECT_EQ(editor.ControlFont()->Name(), "Courier New");
  EXPECT_EQ(label->Font()->Size(), 14);
  editor.WriteControlAlignment(TAlignment::taRightJustify);
  EXPECT_EQ(label->Alignment(), TAlignment::taRightJustify);
  EXPECT_EQ(editor.ControlAlignment(), TAlignment::taRightJustify);
}

TEST(PrintableEditor, ExprEditorNeedsAnExpressionControl) {
  BandRepFixture f;
  TBRBand* band = f.Band("Detail", TBRBandType::rbDetail, 300);
  TBRLabel* label = f.Label(band, "Label1", "Total");
  // The braces matter: with parentheses the statement would declare a pointer named label instead
  // of constructing an editor, and nothing would throw. The same goes for the shape below.
  EXPECT_THROW(TBRExprEditor{*label}, EBRError);
  TBRShape shape(nullptr);
  EXPECT_THROW(TBRLabelEditor{shape}, EBRError);
  auto* expr = f.Control<TBRExpr>(band, "Expr1", 0, 0, 300, 40);
  expr->SetExpression("1+1");
  TBRExprEditor editor(*expr);
  EXPECT_EQ(editor.EditorDescription(), "Expression Control");
  EXPECT_EQ(&editor.ControlClass(), &TBRExpr::StaticClass());
  EXPECT_EQ(editor.ControlText(), "1+1");
  editor.WriteControlText("2*3");
  EXPECT_EQ(expr->Expression(), "2*3");
}

// The dialog shows the size in the report's units (mm here) and writes the
// accepted fields back into the control; a size left as shown keeps its
// exact value; Cancel writes nothing.
TEST(PrintableEditor, LabelDialogEditsTheControl) {
  BandRepFixture f;
  TBRBand* band = f.Band("Detail", TBRBandType::rbDetail, 300);
  TBRLabel* label = f.Control<TBRLabel>(band, "Label1", 10, 20, 305, 42);  // 30.5 x 4.2 mm
  label->SetAutoSize(false);
  label->SetCaption("Total");
  label->SetSize(10, 20, 305, 42);
  // AutoSize goes on last, after caption and size are set; the checks below count on the size
  // still being 305 x 42.
  label->SetAutoSize(true);
  label->AutoStretch = false;
  label->SetTransparent(false);
  TBRLabelEditor editor(*label);
  QTimer::singleShot(10, [] {
    TBRLabelEditorForm* form = Form();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "Text Settings");
    EXPECT_EQ(form->TextEdit()->text(), "Total");
    // 305 tenths of a millimetre are 30.5 mm but show as 30, and 42 show as 4. The fields drop the
    // fraction, which is why an untouched field must not be written back.
    EXPECT_EQ(form->WidthEdit()->text(), "30");
    EXPECT_EQ(form->HeightEdit()->text(), "4");
    form->CancelButton()->click();
  });
  EXPECT_FALSE(editor.EditInDialog());
  EXPECT_EQ(label->Caption(), "Total");
  EXPECT_DOUBLE_EQ(label->Size().Width, 305);

  QTimer::singleShot(10, [] {
    TBRLabelEditorForm* form = Form();
    ASSERT_TRUE(form);
    // The width field is left alone on purpose. Writing its 30 back would turn 305 into 300.
    form->TextEdit()->setText("Grand total");
    form->HeightEdit()->setText("12");
    form->AutoSizeBox()->setChecked(false);
    form->StretchBox()->setChecked(true);
    form->TransparentBox()->setChecked(true);
    form->OKButton()->click();
  });
  ASSERT_TRUE(editor.EditInDialog());
  EXPECT_EQ(label->Caption(), "Grand total");
  EXPECT_DOUBLE_EQ(label->Size().Width, 305);  // shown as 30, left alone
  // 12 mm typed are 120 tenths.
  EXPECT_DOUBLE_EQ(label->Size().Height, 120);
  EXPECT_DOUBLE_EQ(label->Size().Left, 10);
  EXPECT_DOUBLE_EQ(label->Size().Top, 20);
  EXPECT_FALSE(label->AutoSize());
  EXPECT_TRUE(label->AutoStretch);
  EXPECT_TRUE(label->Transparent());

  // Inches: 254 (0.1 mm) show as 1 and 2 inches write 508.
  f.report_->Units = TBRUnit::Inches;
  label->SetSize(0, 0, 254, 254);
  QTimer::singleShot(10, [] {
    TBRLabelEditorForm* form = Form();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->WidthEdit()->text(), "1");
    form->WidthEdit()->setText("2");
    form->OKButton()->click();
  });
  ASSERT_TRUE(editor.EditInDialog());
  // Compared with a tolerance because the inch conversion may leave a rounding error. The height
  // field was not touched, so 254 stays.
  EXPECT_NEAR(label->Size().Width, 508, 1e-9);
  EXPECT_NEAR(label->Size().Height, 254, 1e-9);
}

// A width that is not a number keeps the dialog open and the control as it was.
TEST(PrintableEditor, BadWidthWritesNothing) {
  // Answers the error message at once; a real box would hold up the callback in the middle of its
  // click.
  gui::ScopedMessageBoxHook hook([](const gui::MessageBoxRequest&) { return gui::IDOK; });
  gui::InstallMessageBoxExceptionHook();
  BandRepFixture f;
  TBRBand* band = f.Band("Detail", TBRBandType::rbDetail, 300);
  TBRLabel* label = f.Label(band, "Label1", "Total");
  label->SetAutoSize(false);
  label->SetSize(0, 0, 300, 40);
  TBRLabelEditor editor(*label);
  bool stayedOpen = false;
  QTimer::singleShot(10, [&] {
    TBRLabelEditorForm* form = Form();
    ASSERT_TRUE(form);
    form->TextEdit()->setText("changed");
    form->WidthEdit()->clear();
    form->OKButton()->click();
    QApplication::processEvents();
    stayedOpen = form->isVisible();
    form->CancelButton()->click();
  });
  EXPECT_FALSE(editor.EditInDialog());
  EXPECT_TRUE(stayedOpen);
  // "changed" was in the text field when OK was refused, so the caption shows that nothing is
  // written in part.
  EXPECT_EQ(label->Caption(), "Total");
  EXPECT_DOUBLE_EQ(label->Size().Width, 300);
}

// The expression dialog edits expression and mask; its "..." button opens
// the builder over the data sets of the form that holds the report.
TEST(PrintableEditor, ExprDialogEditsExpressionAndMask) {
  BandRepFixture f;
  // Supplies the one data set name that the builder's list has to show.
  f.Table("orders", "Amount:N:10:2:\r\n", {"12.50"});
  TBRBand* band = f.Band("Detail", TBRBandType::rbDetail, 300);
  auto* expr = f.Control<TBRExpr>(band, "Expr1", 0, 0, 200, 40);
  expr->SetAutoSize(false);
  expr->SetExpression("1+1");
  expr->SetMask("#,##0.00");
  TBRExprEditor editor(*expr);
  QStringList dataSets;
  QTimer::singleShot(10, [&] {
    auto* form = qobject_cast<TBRExprEditorForm*>(QApplication::activeModalWidget());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "Expression settings");
    EXPECT_EQ(form->TextEdit()->text(), "1+1");
    EXPECT_EQ(form->MaskBox()->currentText(), "#,##0.00");
    // The control is 200 tenths wide, which is 20 mm with no fraction lost.
    EXPECT_EQ(form->WidthEdit()->text(), "20");
    QTimer::singleShot(10, [&] {
      auto* b = qobject_cast<TBRExpressionBuilder*>(QApplication::activeModalWidget());
      ASSERT_TRUE(b);
      EXPECT_EQ(b->Heading()->text(), "Enter expression:");
      QListWidget* sets = b->List("DataSetList");
      // If the builder has no such list, nothing is collected and the comparison after the dialog
      // fails instead of a null pointer being followed.
      for (int i = 0; sets && i < sets->count(); ++i) dataSets << sets->item(i)->text();
      b->Edit()->setPlainText("orders.Amount * 2");
      b->Button("OKButton")->click();
    });
    form->BuilderButton()->click();
    form->MaskBox()->setEditText("0.0");
    form->OKButton()->click();
  });
  ASSERT_TRUE(editor.EditInDialog());
  EXPECT_EQ(dataSets.join(","), "orders");
  EXPECT_EQ(expr->Expression(), "orders.Amount * 2");
  EXPECT_EQ(expr->Mask(), "0.0");
  EXPECT_DOUBLE_EQ(expr->Size().Width, 200);
}

}  // namespace
