#include <gtest/gtest.h>

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>

#include "designer/stream/designer_hooks.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/designer_ui.h"
#include "platform/gui/dialogs.h"
#include "platform/text.h"

namespace {

// Installs the desktop for one test and puts the headless hooks back after it.
class DesignerUi : public ::testing::Test {
protected:
  ScopedShowMessageHook keepMessages{nullptr};
  void SetUp() override { InstallDesignerUi(); }
  void TearDown() override { designer::SetDesktopHooks({}); }
};

TEST_F(DesignerUi, MessagesGoToTheMessageBox) {
  std::vector<gui::MessageBoxRequest> boxes;
  gui::ScopedMessageBoxHook boxHook([&](const gui::MessageBoxRequest& r) {
    boxes.push_back(r);
    return (r.flags & 0xF) == gui::MB_YESNOCANCEL ? gui::IDNO : gui::IDOK;
  });
  ShowRuntimeError("Datei fehlt");
  const int answer = ShowMessageHook(text::Utf8ToCp1252("Änderungen speichern?"), TMsgDlgType::mtConfirmation,
                                     TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel}, 0);
  EXPECT_EQ(answer, mrNo);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Datei fehlt");
  EXPECT_EQ(boxes[0].caption, "Fehler");
  EXPECT_EQ(boxes[0].flags, gui::MB_OK | gui::MB_ICONERROR);
  EXPECT_EQ(boxes[1].caption, text::Utf8ToCp1252("Bestätigen"));
  EXPECT_EQ(boxes[1].flags, gui::MB_YESNOCANCEL | gui::MB_ICONQUESTION);
}

TEST_F(DesignerUi, TheClipboardIsTheApplications) {
  designer::SetClipboardText(text::Utf8ToCp1252("object Label1: TBRLabel\r\n  Caption = 'Grüße'\r\nend\r\n"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QString::fromUtf8("object Label1: TBRLabel\r\n  Caption = 'Grüße'\r\nend\r\n"));
  QGuiApplication::clipboard()->setText(QStringLiteral("von außen"));
  EXPECT_EQ(designer::ClipboardText(), text::Utf8ToCp1252("von außen"));
}

TEST_F(DesignerUi, TheHourglassShowsWhileItLives) {
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  {
    designer::THourglass outer;
    designer::THourglass inner;
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
