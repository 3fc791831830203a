/*
 * Checks what InstallDesignerUi puts behind the designer's calls: message boxes, the clipboard and
 * the wait cursor. The fixture installs it before each test and empties the desktop hooks
 * afterwards, since they are state shared by the whole process. The message tests catch each box
 * request with a ScopedMessageBoxHook, which records it and answers at once, so no modal box waits
 * for a user. The clipboard and cursor tests compare the designer's side with the state Qt keeps
 * for the application.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>

#include <filesystem>
#include <functional>
#include <system_error>

#include "designer/stream/designer_hooks.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/designer_ui.h"
#include "designer/ui/field_property_form.h"
#include "platform/component/control.h"
#include "platform/exception.h"
#include "platform/gui/dialogs.h"
#include "platform/text.h"
#include "texttable/txt_dataset.h"

namespace {

// Installs the desktop for one test and puts the headless hooks back after it.
class DesignerUi : public ::testing::Test {
protected:
  // As a member it is made before SetUp and destroyed after TearDown, so its scope encloses the
  // message handler that InstallDesignerUi sets.
  ScopedShowMessageHook keepMessages{nullptr};
  void SetUp() override { InstallDesignerUi(); }
  void TearDown() override { designer::SetDesktopHooks({}); }
};

TEST_F(DesignerUi, MessagesGoToTheMessageBox) {
  std::vector<gui::MessageBoxRequest> boxes;
  gui::ScopedMessageBoxHook boxHook([&](const gui::MessageBoxRequest& r) {
    boxes.push_back(r);
    // The low four bits hold the button set and the icon lies above them, so MB_YESNOCANCEL |
    // MB_ICONQUESTION still matches and gets IDNO; the error box gets IDOK.
    return (r.flags & 0xF) == gui::MB_YESNOCANCEL ? gui::IDNO : gui::IDOK;
  });
  ShowRuntimeError("Datei fehlt");
  const int answer = ShowMessageHook(text::Utf8ToCp1252("Änderungen speichern?"), TMsgDlgType::mtConfirmation,
                                     TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel}, 0);
  EXPECT_EQ(answer, mrNo);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text.Cp1252(), "Datei fehlt");
  EXPECT_EQ(boxes[0].caption, "Fehler");
  EXPECT_EQ(boxes[0].flags, gui::MB_OK | gui::MB_ICONERROR);
  EXPECT_EQ(boxes[1].caption, text::Utf8ToCp1252("Bestätigen"));
  EXPECT_EQ(boxes[1].flags, gui::MB_YESNOCANCEL | gui::MB_ICONQUESTION);
}

// An exception's text reaches the box through the designer's hook as the
// user reads it: a file named beyond the code page whole (a data set whose
// table does not open, as the field dialog says it), a library's UTF-8 text
// once (not read as Windows-1252 and encoded again).
TEST_F(DesignerUi, AnExceptionsTextReachesTheBoxAsWritten) {
  // The literal is split before the d because a hex escape takes every hex digit that follows. Ł
  // and ź have no place in Windows-1252, ó has.
  const std::string lodz = "\xC5\x81\xC3\xB3" "d\xC5\xBA";  // Łódź
  const std::string folder = "/nonexistent/" + lodz + "/";
  std::vector<gui::MessageBoxRequest> boxes;
  gui::ScopedMessageBoxHook boxHook([&](const gui::MessageBoxRequest& r) {
    boxes.push_back(r);
    return gui::IDOK;
  });
  auto form = component::MakeOwned<TForm>();
  auto* table = component::Create<TtxtDataset>(form.get());
  table->SetName("Kunden");
  table->SetDatabaseName(folder);
  table->SetTableName("Kunden.tlk");
  const std::filesystem::filesystem_error library("cannot open", std::filesystem::path(folder + "a.BR2"),
                                                  std::make_error_code(std::errc::permission_denied));
  const std::string libraryText = library.what();
  struct Case {
    const char* name;
    std::function<void()> tell;
    std::string shown;
  };
  const Case cases[] = {
      {"the field dialog's data set",
       [&] {
         try {
           table->Open();
           ADD_FAILURE() << "the table opened";
         } catch (const Exception& e) {
           ReportDataSetNotOpened(*table, e);
         }
       },
       "Die Datenmenge Kunden l\xC3\xA4sst sich nicht \xC3\xB6" "ffnen: Cannot Open " + folder +
           "Kunden.tlk Die Feldliste zeigt nur die Felder, die sie schon hat; pr\xC3\xBC" "fen Sie die "
           "Einstellungen der Datenmenge."},
      {"a library's exception", [&] { ShowRuntimeError(ExceptionText(library)); }, libraryText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The library words its own message, so this makes sure the folder's name is in it; without
    // the name the case would prove nothing about the encoding.
    ASSERT_NE(c.shown.find(lodz), std::string::npos);
    boxes.clear();
    c.tell();
    ASSERT_EQ(boxes.size(), 1u);
    // ShownText must keep the letters beyond the code page, while Cp1252 gives the same text as
    // far as Windows-1252 can hold it.
    EXPECT_EQ(text::QStringToUtf8(boxes[0].ShownText()), c.shown);
    EXPECT_EQ(boxes[0].text.Cp1252(), text::Utf8ToCp1252(c.shown));
    EXPECT_EQ(boxes[0].caption, "Fehler");
  }
}

TEST_F(DesignerUi, TheClipboardIsTheApplications) {
  // The designer's side speaks Windows-1252 and Qt's Unicode, so both directions must convert: ü
  // is one byte here but two in UTF-8.
  designer::SetClipboardText(text::Utf8ToCp1252("object Label1: TBRLabel\r\n  Caption = 'Grüße'\r\nend\r\n"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QString::fromUtf8("object Label1: TBRLabel\r\n  Caption = 'Grüße'\r\nend\r\n"));
  QGuiApplication::clipboard()->setText(QStringLiteral("von außen"));
  EXPECT_EQ(designer::ClipboardText(), text::Utf8ToCp1252("von außen"));
}

TEST_F(DesignerUi, TheHourglassShowsWhileItLives) {
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  {
    // Qt keeps override cursors on a stack. Two nested hourglasses show that each one takes back
    // what it set: one entry left over would make the check after the block fail.
    designer::THourglass outer;
    designer::THourglass inner;
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
