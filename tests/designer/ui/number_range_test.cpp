// Typed numbers against the range of their up-down: the refusal texts, and
// every number edit of the property dialogs refusing a value outside its
// range on OK (the dialog stays open, names the field, puts the focus on the
// edit) and writing an allowed one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "controls/mask_edit.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/band_property_forms.h"
#include "designer/ui/brd_options_form.h"
#include "designer/ui/element_property_forms.h"
#include "designer/ui/number_range.h"
#include "designer/ui/report_property_form.h"
#include "designer/ui/richtext_property_form.h"
#include "platform/gui/rich_edit.h"
#include "platform/text.h"
#include "property_dialog_fixture.h"
#include "report/br_frame.h"
#include "report/printer_settings.h"
#include "ui_environment.h"

namespace propdlgtest {
namespace {

// Checks the range rule at two levels: the refusal text computed for a typed string, and real
// property dialogs in which that text must appear. The dialogs are modal, so the user's part is
// queued on a zero timer before the dialog is opened and then runs inside its event loop. Refusals
// do not open a message box; a hook collects them in messages, which the case loops empty before
// each row. Texts are compared in code page 1252, so the UTF-8 literals of this file are converted
// first.
constexpr double kOpen = std::numeric_limits<double>::infinity();

TEST(NumberRange, RefusalsNameTheFieldAndTheRange) {
  struct Row {
    const char* text;
    TNumberRange range;
    const char* refusal;  // UTF-8; empty: accepted
  };
  // The third member is true for whole numbers and false where a fraction such as 12,5 is allowed.
  // The fourth, false here, makes an empty text or one that is no number a refusal; the two ranges
  // below leave it out and accept such texts.
  const TNumberRange count{1, 100, true, false};
  const TNumberRange width{1, 32000};
  // An infinite upper bound changes the second sentence to "Erlaubt sind Werte ab 0", as there is
  // no upper limit to name. INF as typed text is refused all the same.
  const TNumberRange measure{0, kOpen, false};
  // A refusal quotes the text as typed, so "00" is not shortened to 0. The number of twenty digits
  // is beyond a signed 64-bit integer and must still get the range message, not the one for a text
  // that is no integer. Blanks around a number do not matter, and $FFFF is 65535, well above 100.
  const Row rows[] = {
      {"12", count, ""},
      {" 100 ", count, ""},
      {"0", count, "0 ist kein gültiger Wert für Feld 'Zeilenanzahl'. Der erlaubte Bereich ist 1 bis 100"},
      {"-3", count, "-3 ist kein gültiger Wert für Feld 'Zeilenanzahl'. Der erlaubte Bereich ist 1 bis 100"},
      {"999999999", count,
       "999999999 ist kein gültiger Wert für Feld 'Zeilenanzahl'. Der erlaubte Bereich ist 1 bis 100"},
      {"12345678901234567890", count,
       "12345678901234567890 ist kein gültiger Wert für Feld 'Zeilenanzahl'. Der erlaubte Bereich ist 1 bis 100"},
      {"", count, "Feld 'Zeilenanzahl' muß einen Wert haben. Der erlaubte Bereich ist 1 bis 100"},
      {"abc", count,
       "'abc' ist kein gültiger Integerwert für Feld 'Zeilenanzahl'. Der erlaubte Bereich ist 1 bis 100"},
      {"2,5", count,
       "'2,5' ist kein gültiger Integerwert für Feld 'Zeilenanzahl'. Der erlaubte Bereich ist 1 bis 100"},
      // Hex, as the platform's integer conversion reads it.
      {"$FFFF", count, "$FFFF ist kein gültiger Wert für Feld 'Zeilenanzahl'. Der erlaubte Bereich ist 1 bis 100"},
      // Edits whose dialogs keep the old value for a text that is no number.
      {"", width, ""},
      {"abc", width, ""},
      {"00", width, "00 ist kein gültiger Wert für Feld 'Zeilenanzahl'. Der erlaubte Bereich ist 1 bis 32000"},
      {"12,5", measure, ""},
      {"0", measure, ""},
      {"-", measure, ""},
      {"-0,5", measure, "-0,5 ist kein gültiger Wert für Feld 'Zeilenanzahl'. Erlaubt sind Werte ab 0"},
      {"INF", measure, "INF ist kein gültiger Wert für Feld 'Zeilenanzahl'. Erlaubt sind Werte ab 0"},
      {"NAN", measure, "NAN ist kein gültiger Wert für Feld 'Zeilenanzahl'. Erlaubt sind Werte ab 0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    // The input is converted too, since the function takes and returns code page 1252; with a
    // UTF-8 text the umlauts would differ byte by byte.
    EXPECT_EQ(NumberRangeRefusal("Zeilenanzahl", text::Utf8ToCp1252(r.text), r.range),
              text::Utf8ToCp1252(r.refusal));
  }
}

TEST(NumberRange, FieldCaptionsLoseTheirShortcutMarkAndColon) {
  EXPECT_EQ(FieldCaption("&Oben"), "Oben");
  EXPECT_EQ(FieldCaption(QString::fromUtf8("Gittergröße &X:")), text::Utf8ToCp1252("Gittergröße X"));
  // The blank after the colon goes as well, so the caption ends in a letter when it is put between
  // quotes in a message.
  EXPECT_EQ(FieldCaption("Spalten pro Seite: "), "Spalten pro Seite");
  // A doubled ampersand is the escape for a literal one and leaves a single "&", while a single
  // one just marks the shortcut letter.
  EXPECT_EQ(FieldCaption("A && B"), "A & B");
}

class NumberDialogs : public PropertyDialogTest {
protected:
  // The hook answers mrOk at once, so a refusal cannot stop a test by waiting for a click.
  NumberDialogs()
      : hook_([this](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
          messages.push_back(text.Cp1252());
          return static_cast<int>(mrOk);
        }) {}
  ScopedShowMessageHook hook_;
  std::vector<std::string> messages;
};

// One number edit of one dialog: a value outside its range, the refusal
// OK gives, then a value inside it and what OK wrote.
struct EditCase {
  const char* what;
  // Blocks until the dialog is closed and gives true for OK. The frame and options dialogs are
  // called without using a result, so their rows return true themselves and rely on check alone.
  std::function<bool()> open;  // the dialog's entry routine
  // This is the Qt object name that findChild looks up, not the caption; the caption appears in
  // the refusal.
  const char* edit;            // the edit's name
  const char* refused;
  const char* refusal;  // UTF-8
  const char* accepted;
  std::function<void()> check;
};

// Each row runs a whole dialog: the refused value and OK, then the allowed value and OK again in
// the same dialog. One pass thus shows both that the refusal keeps the dialog open and that it
// leaves the dialog usable.
TEST_F(NumberDialogs, EveryNumberEditRefusesAValueOutsideItsUpDownOnOk) {
  TBRDesignBand* detail = Band("Detail1");
  auto* loop = Add<TBRDesignLoopband>(report, "Loop1");
  auto* group = Add<TBRDesignGroup>(report, "Group1");
  auto* shape = Add<TBRDesignShape>(detail, "Shape1");
  auto* label = Add<TBRDesignLabel>(detail, "Label1");
  auto* expr = Add<TBRDesignExpr>(detail, "Expr1");
  expr->SetExpression("1");
  // Differs from the 4 entered later, so the row for the first label proves a write.
  report->LabelSettings().FirstLabel = 2;
  auto* labels = Add<TBRDesignLoopband>(report, "LabelBand");
  // The label count of the report dialog ends up in this band's print count: the last row enters
  // 24 and finds it here in place of 5.
  labels->SetPrintCount(5);
  // The rows share one report and run in order, so what a row writes is still there for the next
  // one. Rotations are typed in degrees and stored in tenths: 45 becomes 450 and 90 becomes 900.
  const EditCase cases[] = {
      {"frame dialog", [this] { EditFrameProperties(*designer, nullptr); return true; }, "FrameWidth", "0",
       "0 ist kein gültiger Wert für Feld 'Dicke'. Der erlaubte Bereich ist 1 bis 32000", "7",
       [this] { EXPECT_EQ(report->Frame()->Width(), 7); }},
      {"group band frame", [&] { return EditGroupProperties(*designer, nullptr, group); }, "FrameWidth", "00",
       "00 ist kein gültiger Wert für Feld 'Dicke'. Der erlaubte Bereich ist 1 bis 32000", "3",
       [&] { EXPECT_EQ(group->Frame()->Width(), 3); }},
      {"loop band print count",
       [&] {
         TBRCustomBand* band = loop;
         return EditBandProperties(*designer, nullptr, band);
       },
       // Four digits at most: a pasted sign is what leaves the range.
       "PrintCountEdit", "-1",
       "-1 ist kein gültiger Wert für Feld 'Druckanzahl'. Der erlaubte Bereich ist 0 bis 32000", "12",
       [&] { EXPECT_EQ(loop->PrintCount(), 12); }},
      {"shape pen", [&] { return EditShapeProperties(*designer, nullptr, shape); }, "PenWidthEdit", "0",
       "0 ist kein gültiger Wert für Feld 'Dicke'. Der erlaubte Bereich ist 1 bis 32000", "4",
       [&] { EXPECT_EQ(shape->Pen().Width(), 4); }},
      {"grid x", [this] { EditDesignerOptions(report, *designer); return true; }, "GridSizeXEdit", "99999",
       "99999 ist kein gültiger Wert für Feld 'Gittergröße X'. Der erlaubte Bereich ist 1 bis 32000", "16",
       [this] { EXPECT_EQ(designer->GridSizeX(), 16); }},
      {"keyboard y", [this] { EditDesignerOptions(report, *designer); return true; }, "KeyboardMoveYEdit", "0",
       "0 ist kein gültiger Wert für Feld 'Gittergröße Y für Tastatur'. Der erlaubte Bereich ist 1 bis 32000", "3",
       [this] { EXPECT_EQ(designer->KeyboardMoveY(), 3); }},
      {"label rotation", [&] { return EditLabelProperties(*designer, nullptr, label); }, "RotationEdit", "361",
       "361 ist kein gültiger Wert für Feld 'Rotation'. Der erlaubte Bereich ist 0 bis 360", "45",
       [&] { EXPECT_EQ(label->Degree(), 450); }},
      {"expression rotation", [&] { return EditExpressionProperties(*designer, nullptr, expr); }, "RotationEdit",
       "9999", "9999 ist kein gültiger Wert für Feld 'Rotation'. Der erlaubte Bereich ist 0 bis 360", "90",
       [&] { EXPECT_EQ(expr->Degree(), 900); }},
      {"report top margin", [this] { return EditReportProperties(*designer, report); }, "TopEdit", "-5",
       "-5 ist kein gültiger Wert für Feld 'Oben'. Der erlaubte Bereich ist 0 bis 297 mm", "5",
       [this] { EXPECT_DOUBLE_EQ(GetFloatPropByName(&report->Page, "TopMargin"), 5); }},
      {"report columns", [this] { return EditReportProperties(*designer, report); }, "ColumnsEdit", "1001",
       "1001 ist kein gültiger Wert für Feld 'Spaltenanzahl'. Der erlaubte Bereich ist 1 bis 1000", "2",
       [this] { EXPECT_EQ(report->Page.Columns(), 2); }},
      {"report first label", [this] { return EditReportProperties(*designer, report); }, "FirstLabelEdit", "1,5",
       "'1,5' ist kein gültiger Integerwert für Feld 'Erstes Etikett'. Der erlaubte Bereich ist 0 bis 32000", "4",
       [this] { EXPECT_EQ(report->LabelSettings().FirstLabel, 4); }},
      {"report label count", [this] { return EditReportProperties(*designer, report); }, "LabelCountEdit", "32001",
       "32001 ist kein gültiger Wert für Feld 'Etikettenanzahl'. Der erlaubte Bereich ist 0 bis 32000", "24",
       [&] { EXPECT_EQ(labels->PrintCount(), 24); }},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The count of exactly one message below holds per row, so the refusal of the row before has
    // to go.
    messages.clear();
    bool stayedOpen = false, focused = false, pageShown = false;
    // Queued before the dialog opens, because c.open() does not return until it is closed. The
    // lambda may hold the local flags by reference, as it runs while c.open() is still on the
    // stack.
    QTimer::singleShot(0, [&] {
      auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!form) {
        ADD_FAILURE() << "no dialog";
        return;
      }
      auto* edit = form->findChild<TdcCustomMaskEdit*>(c.edit);
      auto* ok = form->findChild<QPushButton*>("OKButton");
      if (!edit || !ok) {
        ADD_FAILURE() << "no edit or no OK";
        // The dialog has to be closed on this path too; otherwise its event loop would go on and
        // the test would hang.
        form->reject();
        return;
      }
      // Another tab in front: the refusal shows the edit's page.
      for (QTabWidget* tabs : form->findChildren<QTabWidget*>())
        if (tabs->objectName() == "PageControl") tabs->setCurrentIndex(tabs->count() - 1);
      edit->SetText(c.refused);
      // click() runs the OK handler before it returns, so the state after the refusal can be read
      // in the next lines, before the second OK closes the dialog.
      ok->click();
      stayedOpen = form->isVisible();
      // The focus sits on the widget inside the edit, hence Surface(). focusWidget() asks the form
      // for its own focus child, which also works when the window is not the active one.
      focused = form->focusWidget() == edit->Surface();
      // A widget on a hidden tab page is not visible, so this is true only if the refusal brought
      // the edit's page back to the front.
      pageShown = edit->isVisible();
      edit->SetText(c.accepted);
      ok->click();
      // Closing the dialog here lets c.open() return false, so the row fails instead of hanging.
      if (form->isVisible()) {
        ADD_FAILURE() << "the allowed value was refused";
        form->reject();
      }
    });
    EXPECT_TRUE(c.open());
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(focused);
    EXPECT_TRUE(pageShown);
    // One message means that the refused value was reported once and the allowed one not at all.
    // It is an ASSERT because messages[0] is read next.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], text::Utf8ToCp1252(c.refusal));
    c.check();
  }
}

// Every measure of the report dialog on OK: infinite, undefined, or beyond
// what the paper holds (a margin beyond the paper's side, a column spacing
// beyond the page, a paper beyond what prints) is refused with a message
// that names the field and the limit with its unit, the dialog stays open,
// and the page keeps its value.
TEST_F(NumberDialogs, TheReportDialogRefusesMeasuresThePaperCannotHold) {
  struct Case {
    const char* edit;
    const char* field;
    const char* text;
    const char* range;  // the refusal's second sentence
  };
  // A4 is 210 by 297 mm. Top and bottom margins are measured against the length, left and right
  // margins and the column spacing against the width.
  const char* const a4Length = "Der erlaubte Bereich ist 0 bis 297 mm";
  const char* const a4Width = "Der erlaubte Bereich ist 0 bis 210 mm";
  // A side of the paper starts at 1 mm, while a margin or spacing may be 0.
  const char* const anyPaper = "Der erlaubte Bereich ist 1 bis 3276,7 mm";
  std::vector<Case> cases;
  // 1e308 is still finite in a double, so it has to fail at the limit and not at a check for
  // infinity. 298 is the first whole number above the 297 mm of the paper.
  for (const char* text : {"1e308", "99999999999999999999", "INF", "NAN", "-INF", "298"}) {
    cases.push_back({"TopEdit", "Oben", text, a4Length});
    cases.push_back({"BottomEdit", "Unten", text, a4Length});
  }
  // Here 211 is just above the 210 mm of the width.
  for (const char* text : {"1e308", "99999999999999999999", "INF", "NAN", "211"}) {
    cases.push_back({"LeftEdit", "Links", text, a4Width});
    cases.push_back({"RightEdit", "Rechts", text, a4Width});
    cases.push_back({"ColumnSpaceEdit", "Spaltenabstand", text, a4Width});
  }
  // A custom paper: its sides are finite and within what prints.
  for (const char* text : {"1e308", "99999999999999999999", "INF", "NAN", "100001"}) {
    cases.push_back({"WidthEdit", "Breite", text, anyPaper});
    cases.push_back({"LengthEdit", "Länge", text, anyPaper});
  }
  // The limits in the table are those of A4, so the paper is set before the first row.
  report->Page.SetPaperSize(TBRPaperSize::A4);
  double then[TBRPage::kValueCount];
  // Taken once for the whole table: no row may change the page, so the same values must hold after
  // each of them.
  report->Page.StoredValues(then);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " \"" + c.text + "\"");
    messages.clear();
    bool stayedOpen = false;
    QTimer::singleShot(0, [&] {
      auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!form) {
        ADD_FAILURE() << "no dialog";
        return;
      }
      auto* edit = form->findChild<TdcCustomMaskEdit*>(c.edit);
      auto* ok = form->findChild<QPushButton*>("OKButton");
      if (!edit || !ok) {
        ADD_FAILURE() << "no edit or no OK";
        form->reject();
        return;
      }
      // The two rows for the paper's sides switch the dialog to a custom paper first. The other
      // rows stay on A4, from which their limits of 297 and 210 mm come.
      if (std::string(c.edit) == "WidthEdit" || std::string(c.edit) == "LengthEdit") {
        auto* papers = form->findChild<QComboBox*>("PaperList");
        papers->setCurrentIndex(papers->findText(QString::fromLatin1(PaperSizeName(TBRPaperSize::Custom).c_str())));
      }
      edit->SetText(c.text);
      ok->click();
      stayedOpen = form->isVisible();
      // The dialog is left by a cancel in each row, which is why the entry routine has to return
      // false below. Nothing typed, nor the switch to a custom paper, may reach the page.
      form->reject();
    });
    EXPECT_FALSE(EditReportProperties(*designer, report));
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], text::Utf8ToCp1252(std::string(c.text) + " ist kein gültiger Wert für Feld '" + c.field +
                                              "'. " + c.range));
    double now[TBRPage::kValueCount];
    report->Page.StoredValues(now);
    // Compared exactly and not with a tolerance, because the values have to be untouched, not
    // merely close after a conversion to millimetres and back.
    for (int i = 0; i < TBRPage::kValueCount; ++i) EXPECT_EQ(now[i], then[i]) << TBRPage::kValueNames[i];
    EXPECT_EQ(report->Page.PaperSize(), TBRPaperSize::A4);
  }
}

// Here the range is checked while typing, without an OK. The form is shown without its own modal
// loop, so the test drives it directly and needs no timer.
TEST_F(NumberDialogs, TheRichTextFontSizeTakesNoSizeBeyondItsUpDown) {
  auto* element = Add<TBRDesignRichtext>(Band("Detail1"), "Richtext1");
  TRichtextPropertyForm form(nullptr, designer, element);
  form.LoadFrom();
  form.show();
  TCustomRichEdit* editor = form.Editor();
  const int before = editor->SelAttributes().Size();
  // The first digit must replace the size shown; otherwise the keys would be added to the old
  // number.
  form.FontSize()->SelectAll();
  QTest::keyClicks(form.FontSize()->Surface(), "150");
  // "1" and "15" were sizes; "150" is refused.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            text::Utf8ToCp1252("150 ist kein gültiger Wert für Feld 'Schriftgröße'. Der erlaubte Bereich ist 0 bis 100"));
  // The text keeps the last size that was allowed: "1" and "15" were applied as they were typed,
  // and the refused "150" changed nothing.
  EXPECT_EQ(editor->SelAttributes().Size(), 15);
  // Makes sure that 15 was not the size from the start, which would make the check above pass
  // without any typing.
  EXPECT_NE(before, 15);
}

}  // namespace
}  // namespace propdlgtest
