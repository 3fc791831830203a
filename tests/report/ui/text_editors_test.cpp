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

#include "page_fixture.h"
#include "platform/gui/dialogs.h"
#include "report/ui/br_expression_builder.h"
#include "report/ui/br_text_editors.h"

using namespace reportuitest;

namespace {

TBRLabelEditorForm* Form() { return qobject_cast<TBRLabelEditorForm*>(QApplication::activeModalWidget()); }

TEST(TextControlEditor, AcceptWritesSizeAndOptions) {
  TBRTextControlSettings s{"Total", 100, 20, true, false, false, ""};
  QTimer::singleShot(10, [] {
    TBRLabelEditorForm* f = Form();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->windowTitle(), "Text Settings");
    EXPECT_EQ(f->TextEdit()->text(), "Total");
    EXPECT_EQ(f->WidthEdit()->text(), "100");
    f->TextEdit()->setText("Sum");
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
  TBRLabelEditorForm f(false);
  f.show();
  f.WidthEdit()->clear();
  QTest::keyClicks(f.WidthEdit(), "12a345");
  EXPECT_EQ(f.WidthEdit()->text(), "1234");
}

TEST(TextControlEditor, BadWidthOrHeightKeepsTheDialogOpen) {
  std::vector<std::string> messages;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& rq) {
    messages.push_back(rq.text);
    return gui::IDOK;
  });
  gui::InstallMessageBoxExceptionHook();
  TBRTextControlSettings s{"Total", 100, 20, true, false, false, ""};
  bool stayedOpen = false, widthFocused = false, heightFocused = false;
  QTimer::singleShot(10, [&] {
    TBRLabelEditorForm* f = Form();
    ASSERT_TRUE(f);
    f->TextEdit()->setText("changed");
    f->WidthEdit()->clear();
    f->OKButton()->click();
    QApplication::processEvents();
    stayedOpen = f->isVisible();
    widthFocused = QApplication::focusWidget() == f->WidthEdit();
    f->WidthEdit()->setText("50");
    f->HeightEdit()->clear();
    f->OKButton()->click();
    QApplication::processEvents();
    heightFocused = QApplication::focusWidget() == f->HeightEdit();
    f->CancelButton()->click();
  });
  EXPECT_FALSE(EditTextControl(s));
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(widthFocused);
  EXPECT_TRUE(heightFocused);
  EXPECT_EQ(messages.size(), 2u);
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
    QTimer::singleShot(10, [] {
      auto* b = qobject_cast<TBRExpressionBuilder*>(QApplication::activeModalWidget());
      ASSERT_TRUE(b);
      EXPECT_EQ(b->Heading()->text(), "Enter expression:");
      EXPECT_EQ(b->Edit()->toPlainText(), "1+1");
      b->Edit()->setPlainText("COUNT");
      b->Button("OKButton")->click();
    });
    f->BuilderButton()->click();
    EXPECT_EQ(f->TextEdit()->text(), "COUNT");
    f->MaskBox()->setEditText("0");
    f->OKButton()->click();
  });
  ASSERT_TRUE(EditExprControl(s, nullptr));
  EXPECT_EQ(s.Text, "COUNT");
  EXPECT_EQ(s.Mask, "0");
  EXPECT_EQ(s.Width, 80);
}

}  // namespace
