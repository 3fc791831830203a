// The memo editor over a memo field of a real text table, and over the
// component's own lines.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>

#include "controls/intl.h"
#include "controls/memo_dialog.h"
#include "edit_fixture.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/gui/dialogs.h"
#include "texttable/txt_dataset.h"

namespace {

using namespace controlstest;

// Runs step while the modal editor is open.
void WhileOpen(std::function<void(TdcMemoDlg*)> step) {
  // The editor blocks its caller in an event loop of its own, so the step is queued beforehand and
  // runs inside that loop. It is copied because this function returns before it runs. Each call
  // serves one opening, and the step has to close the dialog or the caller stays blocked.
  QTimer::singleShot(0, [step] {
    auto* dlg = qobject_cast<TdcMemoDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    step(dlg);
  });
}

class MemoEditor : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    std::string tmpl = (std::filesystem::temp_directory_path() / "tvmemo.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl + "/";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // Open reads it. The \N in the row is read as a line break within the field.
    std::ofstream(dir_ + "Notes.tlk", std::ios::binary)
        << "ID:I:0:Sort:\r\nNotes:C:0::\r\n~\r\n1,Zeile 1\\NZeile 2,\r\n";
    table_ = Open();
    source_ = component::MakeOwned<TDataSource>();
    source_->SetDataSet(table_.get());
    memo_ = component::MakeOwned<TdcMemoDialog>();
    memo_->SetDataSource(source_.get());
    memo_->SetDataField("Notes");
    memo_->SetCaption("Notizen");
  }
  void TearDown() override {
    // Taken down from the user to the used: the memo component refers to the source and the source
    // to the table. The folder goes last.
    memo_.reset();
    source_.reset();
    table_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Returns a new dataset on the first record. Besides SetUp, a test uses it to read back what was
  // really written to the file.
  component::Owned<TtxtDataset> Open() {
    auto t = component::MakeOwned<TtxtDataset>();
    t->SetDatabaseName(dir_);
    t->SetTableName("Notes.tlk");
    t->Open();
    t->First();
    return t;
  }
  std::string dir_;
  component::Owned<TtxtDataset> table_;
  component::Owned<TDataSource> source_;
  component::Owned<TdcMemoDialog> memo_;
};

TEST_F(MemoEditor, LinesRoundTripThroughTheFile) {
  WhileOpen([](TdcMemoDlg* dlg) {
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Notizen"));
    EXPECT_EQ(dlg->Memo()->toPlainText(), QStringLiteral("Zeile 1\nZeile 2"));
    EXPECT_FALSE(dlg->OKButton()->isEnabled());  // nothing changed yet
    EXPECT_EQ(dlg->OKButton()->text(), QStringLiteral("&OK"));
    EXPECT_EQ(dlg->CancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(dlg->CancelButton()->isVisible());
    // The caret is moved to the end so that the new line is appended to the text.
    dlg->Memo()->moveCursor(QTextCursor::End);
    QTest::keyClick(dlg->Memo(), Qt::Key_Return);
    QTest::keyClicks(dlg->Memo(), QStringLiteral("dritte"));
    EXPECT_TRUE(dlg->OKButton()->isEnabled());
    QTest::mouseClick(dlg->OKButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(ShowMemoEditor(nullptr, *memo_, true));
  EXPECT_EQ(table_->FieldByName("Notes")->AsString(), "Zeile 1\r\nZeile 2\r\ndritte");
  table_->Post();
  // Post and SaveTable bring the change to the file; the second dataset then reads it from there,
  // not from this table's memory. The memo shows plain \n, while the field holds \r\n.
  table_->SaveTable();
  auto fresh = Open();
  EXPECT_EQ(fresh->FieldByName("Notes")->AsString(), "Zeile 1\r\nZeile 2\r\ndritte");
}

TEST_F(MemoEditor, EscapeAfterAChangeAsksAndNoKeepsItOpen) {
  std::vector<std::string> asked;
  // The hook captures this by reference, so the step can change the answer between the two Escape
  // keys: No keeps the dialog open, Yes closes it.
  int answer = gui::IDNO;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    asked.push_back(r.text.Cp1252());
    // The low four bits of the flags hold the set of buttons; the mask drops icon and other flags.
    EXPECT_EQ(r.flags & 0x0F, unsigned(gui::MB_YESNO));
    return answer;
  });
  bool stillOpen = false;
  WhileOpen([&](TdcMemoDlg* dlg) {
    QTest::keyClicks(dlg->Memo(), QStringLiteral("neu"));
    QTest::keyClick(dlg->Memo(), Qt::Key_Escape);
    stillOpen = dlg->isVisible();
    answer = gui::IDYES;
    QTest::keyClick(dlg->Memo(), Qt::Key_Escape);
  });
  EXPECT_FALSE(ShowMemoEditor(nullptr, *memo_, true));
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "Changes have been made!  Are you sure you wish to cancel?");
  EXPECT_EQ(table_->FieldByName("Notes")->AsString(), "Zeile 1\r\nZeile 2");
  // A cancelled edit must also leave the dataset out of edit state, not only the text unchanged.
  EXPECT_EQ(table_->State(), dsBrowse);
}

TEST_F(MemoEditor, UnchangedEscapeAndF2CloseWithoutAsking) {
  int asked = 0;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest&) {
    ++asked;
    return gui::IDYES;
  });
  WhileOpen([](TdcMemoDlg* dlg) { QTest::keyClick(dlg->Memo(), Qt::Key_Escape); });
  EXPECT_FALSE(ShowMemoEditor(nullptr, *memo_, true));
  // F2 accepts the text: the call returns true after a change, and no question is asked. The count
  // at the end covers both openings.
  WhileOpen([](TdcMemoDlg* dlg) {
    QTest::keyClicks(dlg->Memo(), QStringLiteral("x"));
    QTest::keyClick(dlg->Memo(), Qt::Key_F2);
  });
  EXPECT_TRUE(ShowMemoEditor(nullptr, *memo_, true));
  EXPECT_EQ(asked, 0);
}

TEST_F(MemoEditor, ViewOnlyAndDesignedSize) {
  // Without a data source the dialog works on the component's own lines instead of the field.
  memo_->SetDataSource(nullptr);
  memo_->SetLines({"eins", "zwei"});
  memo_->DlgLeft = -1;
  memo_->DlgTop = 0;
  memo_->SetMemoAttributes({mWordWrap, mViewOnly});
  QSize size;
  // Both start as the opposite of what is expected, so the checks pass only if the step has set
  // them.
  bool cancelShown = true, readOnly = false;
  WhileOpen([&](TdcMemoDlg* dlg) {
    size = dlg->size();
    cancelShown = dlg->CancelButton()->isVisible();
    readOnly = dlg->Memo()->isReadOnly();
    // OK closes the view-only dialog though nothing was changed, while in the editable one it is
    // disabled until the first change.
    QTest::mouseClick(dlg->OKButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(memo_->Execute());
  EXPECT_EQ(size, QSize(561, 395));
  EXPECT_FALSE(cancelShown);
  EXPECT_TRUE(readOnly);
  EXPECT_EQ(memo_->Lines(), (std::vector<std::string>{"eins", "zwei"}));
}

TEST_F(MemoEditor, UnboundLinesAndUserButtons) {
  memo_->SetDataSource(nullptr);
  memo_->SetLines({"a"});
  // Only the first button gets a caption, and only that one is visible in the panel.
  memo_->UserButton1Caption = "Vorlage";
  int initCalls = 0, closeCalls = 0, userClicks = 0;
  memo_->OnInitDialog = [&](TdcMemoDialog*, TdcMemoDlg*) { ++initCalls; };
  memo_->OnCloseDialog = [&](TdcMemoDialog*, TdcMemoDlg*) { ++closeCalls; };
  memo_->OnUserButton1Click = [&](TdcMemoDialog*, TdcMemoDlg*, QPlainTextEdit* m) {
    ++userClicks;
    m->appendPlainText(QStringLiteral("b"));
  };
  WhileOpen([](TdcMemoDlg* dlg) {
    EXPECT_TRUE(dlg->UserButtonPanel()->isVisible());
    EXPECT_TRUE(dlg->UserButton1()->isVisible());
    EXPECT_FALSE(dlg->UserButton2()->isVisible());
    EXPECT_EQ(dlg->UserButton1()->x(), 10);
    EXPECT_EQ(dlg->size(), QSize(561, 396));
    QTest::mouseClick(dlg->UserButton1(), Qt::LeftButton);
    // Ctrl+Return accepts the dialog and adds no line break, so the stored lines are just "a" and
    // the appended "b".
    QTest::keyClick(dlg->Memo(), Qt::Key_Return, Qt::ControlModifier);
  });
  EXPECT_TRUE(ShowMemoEditor(nullptr, *memo_, true));
  EXPECT_EQ(memo_->Lines(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(initCalls, 1);
  EXPECT_EQ(closeCalls, 1);
  EXPECT_EQ(userClicks, 1);
}

// Text replaced while all of it is selected (a user button loading a text):
// the memo keeps working and OK stores the new text.
TEST_F(MemoEditor, TextReplacedOverASelectionIsStored) {
  memo_->UserButton1Caption = "Laden";
  memo_->OnUserButton1Click = [](TdcMemoDialog*, TdcMemoDlg*, QPlainTextEdit* m) {
    m->setPlainText(QStringLiteral("geladen\nzweite"));
  };
  WhileOpen([](TdcMemoDlg* dlg) {
    // Typing first gives the memo a change and some text of its own, all of which the user button
    // then replaces.
    QTest::keyClicks(dlg->Memo(), QStringLiteral("getippt"));
    QTest::keyClick(dlg->Memo(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(dlg->Memo()->textCursor().hasSelection());
    QTest::mouseClick(dlg->UserButton1(), Qt::LeftButton);
    // setPlainText puts in a new text and resets the cursor, so the old selection must be gone. OK
    // has to stay enabled, or the click below would store nothing.
    EXPECT_FALSE(dlg->Memo()->textCursor().hasSelection());
    EXPECT_TRUE(dlg->OKButton()->isEnabled());
    QTest::mouseClick(dlg->OKButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(ShowMemoEditor(nullptr, *memo_, true));
  EXPECT_EQ(table_->FieldByName("Notes")->AsString(), "geladen\r\nzweite");
}

}  // namespace
