// The input dialog of the INPUTBOX function: its layout in dialog units of
// its font, the offered text selected, Return as OK and Escape as Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "designer/functions/report_functions.h"
#include "designer/elements/script_interpreter.h"
#include "designer/ui/designer_ui.h"
#include "designer/ui/input_box.h"
#include "report/evaluator.h"
#include "platform/text.h"

namespace {

// Scales v by n/d and rounds to the nearest integer, halves away from zero: 38 units at a
// character width of 7 are 38 * 7 / 4 = 66.5, which gives 67. Truncating instead would put the
// expected positions one pixel off.
int MulDiv(int v, int n, int d) { return static_cast<int>(std::lround(double(v) * n / d)); }

// Runs action on the input box once it is shown modally.
void WhenShown(std::function<void(TDesignerInputBox&)> action) {
  // Has to be called before the box opens, since the timer fires in the box's own event loop. The
  // action must close the box itself, by key or button, because nothing here does it afterwards.
  QTimer::singleShot(0, [action] {
    auto* box = dynamic_cast<TDesignerInputBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    action(*box);
  });
}

TEST(InputBox, LaysOutInDialogUnitsOfItsFont) {
  TDesignerInputBox box("Eingabe", "Anzahl der Kopien:", "12,5");
  QFont font("DejaVu Sans");
  font.setPointSize(10);
  box.setFont(font);
  // The average character of the font: the 52 letters and their height.
  const QFontMetrics metrics(font);
  // Integer division drops the fraction, so a total of 400 gives 7. AverageCharSize has to cut off
  // in the same way.
  const int x = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52;
  const int y = metrics.height();
  // Fatal, because every size below is computed from x and y.
  ASSERT_EQ(TDesignerInputBox::AverageCharSize(font), QSize(x, y));
  // A horizontal dialog unit is a quarter of the average width, a vertical one an eighth of the
  // height. With x = 7 and y = 15 the 180 by 63 units become 315 by 118 pixels.
  EXPECT_EQ(box.size(), QSize(MulDiv(180, x, 4), MulDiv(63, y, 8)));
  EXPECT_EQ(box.Prompt()->pos(), QPoint(MulDiv(8, x, 4), MulDiv(8, y, 8)));
  EXPECT_EQ(box.Edit()->pos(), QPoint(MulDiv(8, x, 4), MulDiv(19, y, 8)));
  EXPECT_EQ(box.Edit()->width(), MulDiv(164, x, 4));
  // OK covers units 38 to 88 and Cancel 92 to 142. That leaves 38 on either side of the 180 and a
  // gap of 4 between them.
  EXPECT_EQ(box.OkButton()->geometry(), QRect(MulDiv(38, x, 4), MulDiv(41, y, 8), MulDiv(50, x, 4), MulDiv(14, y, 8)));
  EXPECT_EQ(box.CancelButton()->geometry(),
            QRect(MulDiv(92, x, 4), MulDiv(41, y, 8), MulDiv(50, x, 4), MulDiv(14, y, 8)));
  // A bigger font makes a bigger box.
  const QSize small = box.size();
  font.setPointSize(14);
  // The box already exists, so the change of font alone has to lay it out anew.
  box.setFont(font);
  EXPECT_GT(box.width(), small.width());
  EXPECT_GT(box.height(), small.height());
  // Texts, buttons and window.
  EXPECT_EQ(box.windowTitle(), "Eingabe");
  EXPECT_EQ(box.Prompt()->text(), "Anzahl der Kopien:");
  EXPECT_EQ(box.OkButton()->text(), "OK");
  EXPECT_EQ(box.CancelButton()->text(), "Abbrechen");
  EXPECT_TRUE(box.OkButton()->isDefault());
  EXPECT_EQ(box.Edit()->maxLength(), 255);
  EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Two pixels of tolerance absorb the rounding when odd sizes are halved. The check comes after
    // the font change, so the grown box must be centred too.
    EXPECT_LE((box.geometry().center() - screen->geometry().center()).manhattanLength(), 2);
  }
  if (std::getenv("TELVANTO_KEEP_TEST_FILES")) box.grab().save(QDir::tempPath() + "/input_box.png");
  // The offered text, all of it selected.
  EXPECT_EQ(box.Edit()->text(), "12,5");
  // With everything selected, the first key typed replaces the offered text.
  EXPECT_EQ(box.Edit()->selectedText(), "12,5");
}

TEST(InputBox, ReturnTakesTheTypedTextEscapeKeepsTheOldOne) {
  std::string value = "alt";
  WhenShown([](TDesignerInputBox& box) {
    QTest::keyClicks(box.Edit(), "Gr");  // replaces the selection
    // Inserted directly because key clicks carry ASCII only. Together with the typed "Gr" this
    // makes "Grüße".
    box.Edit()->insert(QString::fromUtf8("üße"));
    QTest::keyClick(box.Edit(), Qt::Key_Return);
  });
  ASSERT_TRUE(RunDesignerInputBox("Titel", "Text:", value));
  // The box works in Unicode, but the value comes back in cp1252, so the expectation is converted
  // first.
  EXPECT_EQ(value, text::Utf8ToCp1252("Grüße"));

  WhenShown([](TDesignerInputBox& box) {
    QTest::keyClicks(box.Edit(), "neu");
    QTest::keyClick(box.Edit(), Qt::Key_Escape);
  });
  // "neu" had been typed, yet Escape returns false and leaves the caller's string as the first
  // round set it.
  EXPECT_FALSE(RunDesignerInputBox("Titel", "Text:", value));
  EXPECT_EQ(value, text::Utf8ToCp1252("Grüße"));

  // Clicking the buttons answers the same.
  WhenShown([](TDesignerInputBox& box) { QTest::mouseClick(box.CancelButton(), Qt::LeftButton); });
  EXPECT_FALSE(RunDesignerInputBox("Titel", "Text:", value));
  WhenShown([](TDesignerInputBox& box) {
    box.Edit()->setText("x");
    QTest::mouseClick(box.OkButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(RunDesignerInputBox("Titel", "Text:", value));
  EXPECT_EQ(value, "x");
}

TEST(InputBox, TheFunctionAsksThroughTheDialog) {
  RegisterDesignerFunctions();
  InstallDesignerUi();
  // Evaluates an expression and returns its result as text. The call blocks while the input box is
  // open, so WhenShown has to be armed before each ask.
  auto ask = [](const std::string& expression) {
    TBREvaluator evaluator;
    TBREvValue value;
    evaluator.EvaluateOnce(expression, value);
    return ValueToText(value);
  };
  // A float offered in the report's form comes back a float unchanged.
  SetScriptVariable("BETRAG", TBREvValue::Float(1.5));
  QString offered;
  WhenShown([&](TDesignerInputBox& box) {
    offered = box.Edit()->selectedText();
    EXPECT_EQ(box.windowTitle(), "Betrag");
    EXPECT_EQ(box.Prompt()->text(), "Wie viel?");
    QTest::keyClick(box.Edit(), Qt::Key_Return);
  });
  // The third argument names the variable, and 'Betrag' finds BETRAG regardless of case. Its value
  // 1.5 is offered with a decimal comma as "1,5".
  EXPECT_EQ(ask("INPUTBOX('Betrag','Wie viel?','Betrag')"), "True");
  EXPECT_EQ(offered, "1,5");
  TBREvValue now;
  ASSERT_TRUE(FindScriptVariable("BETRAG", &now));
  // The unchanged "1,5" has to be read back with the comma as a number; otherwise the variable
  // would turn into a string.
  EXPECT_EQ(now.Kind, evkFloat);
  EXPECT_EQ(now.AsFloat(), 1.5);
  // An integer variable given a text becomes a string variable.
  SetScriptVariable("N", TBREvValue::Integer(5));
  // The typed text replaces the selected 5. As "abc" is no integer, the variable changes its kind
  // instead of refusing the input.
  WhenShown([](TDesignerInputBox& box) {
    QTest::keyClicks(box.Edit(), "abc");
    QTest::keyClick(box.Edit(), Qt::Key_Return);
  });
  EXPECT_EQ(ask("INPUTBOX('T','Number:','N')"), "True");
  ASSERT_TRUE(FindScriptVariable("N", &now));
  EXPECT_EQ(now.Kind, evkString);
  EXPECT_EQ(ValueToText(now), "abc");
  // Escape: false, nothing changes.
  WhenShown([](TDesignerInputBox& box) {
    QTest::keyClicks(box.Edit(), "xyz");
    QTest::keyClick(box.Edit(), Qt::Key_Escape);
  });
  EXPECT_EQ(ask("INPUTBOX('T','Number:','N')"), "False");
  ASSERT_TRUE(FindScriptVariable("N", &now));
  EXPECT_EQ(ValueToText(now), "abc");
  // The hook is global and would outlast this test, so it is removed for whatever runs next.
  SetDesignerInputBoxHook(nullptr);
}

}  // namespace
