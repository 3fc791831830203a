// The editor form opened from the control: formatting, Save and Exit,
// read-only, Esc, Ctrl+Z, Save As text, the close question; its picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "controls/combo_box.h"
#include "controls/db_rich_edit.h"
#include "controls/rich_edit_form.h"
#include "controls/rich_ruler.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/rich_dialogs.h"
#include "rich_test_support.h"

namespace {

// \fs20 counts half points, so the text is 10 points; the font dialog test relies on that, and
// several tests on the first five characters being "Hallo".
const std::string kRtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs20 Hallo Welt\\par zweite Zeile}";

// A message box is answered by the hook, which notes its text in Windows-1252 and returns answer_.
// Since answer_ is read at that moment, a test can change it while the form is open.
class RichEditFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    richtest::SetUpRichEnvironment();
    hook_ = std::make_unique<gui::ScopedMessageBoxHook>([this](const gui::MessageBoxRequest& r) {
      messages_.push_back(r.text.Cp1252());
      return answer_;
    });
    edit_.LoadFromString(kRtf);
  }
  // Opens the editor with F2 and runs fn on the form.
  bool OpenEditor(std::function<void(TdcRichEditForm*)> fn) {
    // ExecuteEditor blocks while the form is open, so the callback is registered first and runs
    // from inside it. ran shows that a form came up at all; otherwise the checks in fn would be
    // skipped unnoticed.
    bool ran = false;
    richtest::WhenModal([&](QWidget* w) {
      auto* form = qobject_cast<TdcRichEditForm*>(w);
      ASSERT_NE(form, nullptr);
      ran = true;
      fn(form);
      // A test may leave the form open. The first call can still be held up by the close question
      // when answer_ is IDCANCEL; the qualified QDialog::done skips any override, so the modal
      // loop ends and ExecuteEditor returns.
      if (form->isVisible()) form->done(QDialog::Rejected);
      if (form->isVisible()) form->QDialog::done(QDialog::Rejected);
    });
    const bool ok = edit_.ExecuteEditor();
    EXPECT_TRUE(ran);
    return ok;
  }
  richtest::Env env_;
  TdcDBRichEdit edit_;
  std::unique_ptr<gui::ScopedMessageBoxHook> hook_;
  std::vector<std::string> messages_;
  int answer_ = gui::IDOK;
};

TEST_F(RichEditFormTest, FormatsAndSavesAndExits) {
  const bool ok = OpenEditor([](TdcRichEditForm* f) {
    TdcCustomRichEdit* ed = f->Editor();
    EXPECT_EQ(ed->objectName(), "RichEdit1");
    EXPECT_EQ(f->windowTitle(), "Edit Rich Text");
    EXPECT_EQ(ed->Text(), "Hallo Welt\r\nzweite Zeile");
    ed->Select(0, 5);
    QTest::keyClick(ed, Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(f->Button("BoldButton")->isChecked());
    f->Button("CenterButton")->click();
    EXPECT_EQ(f->FontNameCombo()->Text(), "Liberation Sans");
    f->FontNameCombo()->SetText("Liberation Mono");
    // ChooseFontName stands in for the user's choice and carries the combo box's text over to the
    // selection.
    f->ChooseFontName();
    ed->Select(0, 5);
    EXPECT_EQ(ed->SelAttributes().Name(), "Liberation Mono");
    EXPECT_NE(f->FontNameCombo()->palette().color(QPalette::Text), QColor(Qt::red));
    // A face the list lacks shows in red.
    ed->SelAttributes().SetName("No Such Face");
    f->UpdateStates();
    EXPECT_EQ(f->FontNameCombo()->Text(), "No Such Face");
    EXPECT_EQ(f->FontNameCombo()->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(ed->GetParagraphFormat().alignment, richtext::Alignment::Center);
    QTest::keyClick(ed, Qt::Key_S, Qt::ControlModifier);  // Save and Exit
  });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(edit_.Modified());
  // From here on the caller's own control is checked, to prove that the formatting came back along
  // with the text.
  edit_.Select(0, 5);
  EXPECT_TRUE(edit_.SelAttributes().Style() & richtext::fsBold);
  EXPECT_EQ(edit_.GetParagraphFormat().alignment, richtext::Alignment::Center);
}

TEST_F(RichEditFormTest, GrabbedPictureShowsBarsRulerAndText) {
  OpenEditor([](TdcRichEditForm* f) {
    // Pending layout and paint events are handled first so that the picture shows the finished
    // window.
    QApplication::processEvents();
    const QImage img = f->grab().toImage();
    img.save(QString::fromStdString(std::string(richtest::PdfDir().path().toStdString()) + "/editor.png"));
    if (const char* out = std::getenv("RICHTEXT_GRAB")) img.save(out);
    EXPECT_EQ(f->size(), QSize(610, 455));
    EXPECT_TRUE(f->ToolBar()->isVisible());
    EXPECT_TRUE(f->FormatBar()->isVisible());
    EXPECT_TRUE(f->Ruler()->isVisible());
    EXPECT_TRUE(f->StatusBar()->isVisible());
    // The ruler's inner strip is white.
    const QPoint inRuler = f->Ruler()->mapTo(f, QPoint(f->Ruler()->width() / 2, f->Ruler()->height() / 2 + 1));
    // The picture is of the whole form, so the ruler's point was mapped into its coordinates.
    // Lightness 255 occurs only for pure white.
    EXPECT_EQ(img.pixelColor(inRuler.x() + 3, inRuler.y()).lightness(), 255);
  });
}

// Read-only hides the items that load, format or store the text, while Print stays. Esc closes
// without a question and ExecuteEditor returns false.
TEST_F(RichEditFormTest, ReadOnlyShowsNoBarsAndEscCloses) {
  edit_.SetReadOnlyProperty(true);
  const bool ok = OpenEditor([](TdcRichEditForm* f) {
    EXPECT_FALSE(f->ToolBar()->isVisible());
    EXPECT_FALSE(f->FormatBar()->isVisible());
    EXPECT_FALSE(f->StatusBar()->isVisible());
    EXPECT_FALSE(f->Ruler()->isVisible());
    EXPECT_FALSE(f->Item("Load")->isVisible());
    EXPECT_FALSE(f->Item("SaveAs")->isVisible());
    EXPECT_FALSE(f->Item("SaveExit")->isVisible());
    EXPECT_FALSE(f->Item("Format")->isVisible());
    EXPECT_TRUE(f->Item("Print")->isVisible());
    QTest::keyClick(f->Editor(), Qt::Key_Escape);
    EXPECT_FALSE(f->isVisible());
  });
  EXPECT_FALSE(ok);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(RichEditFormTest, EscUndoesWithoutCloseOnEscape) {
  // Without this option Esc takes back the last typing and leaves the form open.
  edit_.SetEditorOptions(kDefaultEditorOptions & ~reoCloseOnEscape);
  OpenEditor([](TdcRichEditForm* f) {
    TdcCustomRichEdit* ed = f->Editor();
    ed->SetSelStart(0);
    QTest::keyClicks(ed, "X");
    EXPECT_EQ(ed->Text().substr(0, 6), "XHallo");
    QTest::keyClick(ed, Qt::Key_Escape);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(ed->Text().substr(0, 5), "Hallo");
    // Clearing the flag keeps the close at the end of OpenEditor from asking about changes.
    ed->SetModified(false);
  });
}

TEST_F(RichEditFormTest, CtrlZPressRefreshesAndReleaseUndoesOnce) {
  OpenEditor([](TdcRichEditForm* f) {
    TdcCustomRichEdit* ed = f->Editor();
    ed->SetSelStart(0);
    QTest::keyClicks(ed, "A");
    // Moving the caret makes A and Z separate undo steps, so undoing twice would show by the A
    // disappearing.
    ed->SetSelStart(ed->TextLength());
    QTest::keyClicks(ed, "Z");
    // Press and release are sent apart because the undo hangs on the release; a keyClick would
    // hide which of the two did it.
    QTest::keyPress(ed, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(ed->Text().find("ZeileZ"), std::string::npos);  // the press did not undo
    EXPECT_TRUE(f->Item("Undo")->isEnabled());
    QTest::keyRelease(ed, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ed->Text().find("ZeileZ"), std::string::npos);
    EXPECT_EQ(ed->Text().substr(0, 6), "AHallo");  // once only
    ed->SetModified(false);
  });
}

TEST_F(RichEditFormTest, LockStatePanels) {
  // The function replaces the real state of the lock keys, so the result does not depend on the
  // keyboard.
  TdcRichEditForm::SetLockStateFunction([](int key) { return key == Qt::Key_CapsLock; });
  OpenEditor([](TdcRichEditForm* f) {
    QTest::keyClick(f->Editor(), Qt::Key_Shift);
    EXPECT_EQ(f->StatusPanel(1)->text(), "CAP");
    EXPECT_EQ(f->StatusPanel(2)->text(), "");
  });
  // The function is static and outlives the fixture; left in place it would affect later tests.
  TdcRichEditForm::SetLockStateFunction(nullptr);
}

TEST_F(RichEditFormTest, SaveAsTextWritesPlainTextAndAsksBeforeOverwriting) {
  edit_.SetEditorOptions(kDefaultEditorOptions | reoShowSaveAs);
  const std::string path = richtest::PdfDir().path().toStdString() + "/saved.txt";
  // The first save must find no file, so that of the two saves only the second one asks.
  std::filesystem::remove(path);
  int dialogs = 0;
  gui::ScopedFileDialogHook files([&](const gui::FileDialogRequest& rq) {
    ++dialogs;
    EXPECT_TRUE(rq.save);
    EXPECT_EQ(rq.filter, "Rich Text Files (*.RTF)|*.RTF|Text Files (*.TXT)|*.TXT");
    EXPECT_EQ(rq.defaultExt, "rtf");
    gui::FileDialogResult r;
    r.ok = true;
    r.fileName = path;
    // Filter indexes count from 1, so 2 picks Text Files.
    r.filterIndex = 2;
    return r;
  });
  OpenEditor([&](TdcRichEditForm* f) {
    EXPECT_TRUE(f->Item("SaveAs")->isVisible());
    f->Item("SaveAs")->trigger();
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "Hallo Welt\r\nzweite Zeile");
    // Writing as text must not leave the editor itself in plain text mode.
    EXPECT_FALSE(f->Editor()->PlainText());
    answer_ = gui::IDNO;
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before the form looks at the file.
    std::ofstream(path) << "keep";
    f->Item("SaveAs")->trigger();
    std::ifstream again(path);
    std::string kept;
    again >> kept;
    EXPECT_EQ(kept, "keep");
  });
  EXPECT_EQ(dialogs, 2);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "OK to overwrite " + path);
}

// A text file loaded over selected text: the format bar is updated while
// the editor replaces its text and afterwards shows the loaded text.
TEST_F(RichEditFormTest, LoadingATextFileOverASelection) {
  edit_.SetEditorOptions(kDefaultEditorOptions | reoShowLoad);
  const std::string path = richtest::PdfDir().path().toStdString() + "/loaded.txt";
  std::ofstream(path, std::ios::binary) << "geladen\r\nzweite Zeile";
  gui::ScopedFileDialogHook files([&](const gui::FileDialogRequest& rq) {
    EXPECT_FALSE(rq.save);
    gui::FileDialogResult r;
    r.ok = true;
    r.fileName = path;
    r.filterIndex = 2;
    return r;
  });
  OpenEditor([&](TdcRichEditForm* f) {
    f->Editor()->SelectAll();
    f->Button("BoldButton")->click();
    ASSERT_TRUE(f->Button("BoldButton")->isChecked());
    f->Item("Load")->trigger();
    EXPECT_EQ(f->Editor()->Text(), "geladen\r\nzweite Zeile");
    EXPECT_EQ(f->Editor()->SelLength(), 0);
    // Whether the loaded text is bold is left open; the button only has to agree with the editor.
    EXPECT_EQ(f->Button("BoldButton")->isChecked(),
              (f->Editor()->SelAttributes().Style() & richtext::fsBold) != 0);
  });
}

// "Load" of a plain text file reads what the file is: UTF-8 (with or
// without a byte order mark), else Windows-1252; all three show the same
// German text. The files' names carry umlauts as the system spells them.
TEST_F(RichEditFormTest, LoadsUtf8AndWindows1252TextFilesAsTheSameText) {
  edit_.SetEditorOptions(kDefaultEditorOptions | reoShowLoad);
  struct Row {
    const char* file;
    // The exact content of the file. The literals below are split before an e because a hex escape
    // takes each hex digit that follows, and e is one: \x9Fe would be read as a single escape.
    std::string bytes;
  };
  const Row rows[] = {
      {"Gr\xC3\xBC\xC3\x9F" "e-utf8.txt", "Gr\xC3\xBC\xC3\x9F" "e aus dem B\xC3\xBCro\nzweite Zeile"},
      {"Gr\xC3\xBC\xC3\x9F" "e-bom.txt", "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e aus dem B\xC3\xBCro\r\nzweite Zeile"},
      {"Gr\xC3\xBC\xC3\x9F" "e-1252.txt", "Gr\xFC\xDF" "e aus dem B\xFCro\r\nzweite Zeile"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string path = richtest::PdfDir().path().toStdString() + "/" + row.file;
    std::ofstream(path, std::ios::binary) << row.bytes;
    // The hook lives for one round of the loop and hands out that round's path.
    gui::ScopedFileDialogHook files([&](const gui::FileDialogRequest&) {
      gui::FileDialogResult r;
      r.ok = true;
      r.fileName = path;
      r.filterIndex = 2;
      return r;
    });
    OpenEditor([&](TdcRichEditForm* f) {
      f->Item("Load")->trigger();
      // Qt separates paragraphs with \n and holds Unicode; Text() gives the same content as
      // Windows-1252 with \r\n. The file with bare \n must come out like the others.
      EXPECT_EQ(f->Editor()->toPlainText(), QString::fromUtf8("Grüße aus dem Büro\nzweite Zeile"));
      EXPECT_EQ(f->Editor()->Text(), "Gr\xFC\xDF" "e aus dem B\xFCro\r\nzweite Zeile");
      if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
        f->grab().save(QString::fromLocal8Bit(keep) + "/rich_edit_loaded_" + QString::fromUtf8(row.file) + ".png");
    });
  }
}

// "Save As" with "Text Files" writes UTF-8, the system's text; rich text
// keeps its own rules (cp1252 escapes). The overwrite question names the
// file as the user reads it.
TEST_F(RichEditFormTest, SaveAsTextWritesUtf8AndRtfKeepsItsOwnRules) {
  edit_.SetEditorOptions(kDefaultEditorOptions | reoShowSaveAs);
  // The escapes fc and df are the Windows-1252 codes of ü and ß; as UTF-8 they become C3 BC and C3
  // 9F in the text file.
  edit_.LoadFromString("{\\rtf1\\ansi\\ansicpg1252 Gr\\'fc\\'dfe aus dem B\\'fcro\\par zweite Zeile}");
  const std::string folder = richtest::PdfDir().path().toStdString();
  const std::string text = folder + "/Gr\xC3\xBC\xC3\x9F" "e.txt";
  const std::string rich = folder + "/Gr\xC3\xBC\xC3\x9F" "e.rtf";
  std::filesystem::remove(text);
  std::filesystem::remove(rich);
  // chosen and filter are captured by reference, so one hook serves the text and the RTF saves
  // with changed values.
  std::string chosen;
  int filter = 2;
  gui::ScopedFileDialogHook files([&](const gui::FileDialogRequest&) {
    gui::FileDialogResult r;
    r.ok = true;
    r.fileName = chosen;
    r.filterIndex = filter;
    return r;
  });
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  answer_ = gui::IDYES;
  OpenEditor([&](TdcRichEditForm* f) {
    chosen = text;
    f->Item("SaveAs")->trigger();
    EXPECT_EQ(read(text), "Gr\xC3\xBC\xC3\x9F" "e aus dem B\xC3\xBCro\r\nzweite Zeile");
    EXPECT_FALSE(f->Editor()->PlainText());
    f->Item("SaveAs")->trigger();  // onto itself: asked, then written again
    EXPECT_EQ(read(text), "Gr\xC3\xBC\xC3\x9F" "e aus dem B\xC3\xBCro\r\nzweite Zeile");
    chosen = rich;
    filter = 1;
    f->Item("SaveAs")->trigger();
    const std::string rtf = read(rich);
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(rtf.find("Gr\\'fc\\'dfe"), std::string::npos) << rtf;
    EXPECT_EQ(rtf.find("\xC3"), std::string::npos);
  });
  // Both files were removed at the start, so of the three saves only the repeated one asks.
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "OK to overwrite " + folder + "/Gr\xFC\xDF" "e.txt");
}

// close() asks, and Yes ends the form as accepted, so ExecuteEditor returns true and the change
// reaches the caller's control.
TEST_F(RichEditFormTest, ClosingAfterAChangeAsksAndYesReturnsOk) {
  answer_ = gui::IDYES;
  const bool ok = OpenEditor([](TdcRichEditForm* f) {
    f->Editor()->SetSelStart(0);
    QTest::keyClicks(f->Editor(), "Neu ");
    f->close();
  });
  EXPECT_TRUE(ok);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Changes have been made!  Do you wish to save your changes?");
  EXPECT_EQ(edit_.Text().substr(0, 9), "Neu Hallo");
}

TEST_F(RichEditFormTest, CancelInTheCloseQuestionKeepsTheFormOpen) {
  answer_ = gui::IDCANCEL;
  OpenEditor([this](TdcRichEditForm* f) {
    f->Editor()->SetSelStart(0);
    QTest::keyClicks(f->Editor(), "x");
    f->close();
    EXPECT_TRUE(f->isVisible());
    // The same change is now dropped with No: the form closes and the caller's text stays as it
    // was.
    answer_ = gui::IDNO;
    f->close();
    EXPECT_FALSE(f->isVisible());
  });
  EXPECT_EQ(edit_.Text().substr(0, 5), "Hallo");
}

TEST_F(RichEditFormTest, AutomaticColourAndHighlight) {
  OpenEditor([](TdcRichEditForm* f) {
    TdcCustomRichEdit* ed = f->Editor();
    ed->Select(0, 5);
    f->ColorMenu()->actions()[9]->trigger();  // Red
    EXPECT_EQ(ed->SelAttributes().Color(), QColor(255, 0, 0));
    f->ColorMenu()->actions().last()->trigger();  // Automatic
    // Automatic stands for the palette's text colour, so it is compared with that and not with a
    // fixed black.
    EXPECT_EQ(ed->SelAttributes().Color(), ed->palette().color(QPalette::Text));
    // The button toggles: the first click sets yellow on the selection, the second takes it away.
    f->Button("HighlightButton")->click();
    EXPECT_EQ(ed->GetSelectionBackColor(), QColor(255, 255, 0));
    f->Button("HighlightButton")->click();
    EXPECT_NE(ed->GetSelectionBackColor(), QColor(255, 255, 0));
    ed->SetModified(false);
  });
}

// The three hooks stand in for the dialogs, check what the form asks for and return chosen values;
// the counters show that each dialog came up once.
TEST_F(RichEditFormTest, PrintPageSetupAndFontGoThroughTheirDialogs) {
  edit_.SetPrintJobName("Notiz drucken");
  int prints = 0, setups = 0, fonts = 0;
  gui::ScopedPrintDialogHook print([&](const gui::PrintDialogRequest& rq) {
    ++prints;
    EXPECT_TRUE(rq.collate);
    gui::PrintDialogResult r;
    r.ok = true;
    r.printerIndex = printing::PrinterList::IndexOf("PDF");
    return r;
  });
  gui::ScopedPageSetupHook setup([&](const gui::PageSetupRequest& rq) {
    ++setups;
    EXPECT_TRUE(rq.inches);
    // Margins are passed in thousandths of an inch: 1000 is 1 inch, and the 2000 and 500 returned
    // below show up as 2.0 and 0.5 in PrintMargins.
    EXPECT_EQ(rq.left, 1000);
    gui::PageSetupResult r;
    r.ok = true;
    r.left = 2000;
    r.top = r.right = r.bottom = 500;
    r.paperSize = rq.paperSize;
    return r;
  });
  gui::ScopedFontDialogHook font([&](const gui::FontDialogRequest& rq) {
    ++fonts;
    EXPECT_EQ(rq.font.name, "Liberation Sans");
    EXPECT_EQ(rq.font.size, 10);
    gui::FontDialogResult r;
    r.ok = true;
    r.font = rq.font;
    r.font.name = "Liberation Serif";
    r.font.size = 16;
    r.font.bold = true;
    return r;
  });
  const bool ok = OpenEditor([](TdcRichEditForm* f) {
    TdcCustomRichEdit* ed = f->Editor();
    f->Item("PageSetup")->trigger();
    EXPECT_DOUBLE_EQ(ed->PrintMargins().Left, 2.0);
    EXPECT_DOUBLE_EQ(ed->PrintMargins().Top, 0.5);
    ed->Select(0, 5);
    f->Item("Font")->trigger();
    const richtext::CharFormat cf = ed->SelAttributes().Get();
    EXPECT_EQ(cf.name, "Liberation Serif");
    EXPECT_EQ(cf.size, 16);
    EXPECT_TRUE(cf.bold);
    f->Item("Print")->trigger();
    const std::string pdf = ed->LastPrintFile();
    // Leaves the callback before pdftotext would be run with an empty name.
    ASSERT_FALSE(pdf.empty());
    EXPECT_NE(pdf.find("Notiz drucken"), std::string::npos) << pdf;
    // The quotes are needed because the job name, with its blank, is part of the path; the final
    // dash sends the text to standard output.
    const std::string text = richtest::RunTool("pdftotext '" + pdf + "' -");
    EXPECT_NE(text.find("Hallo Welt"), std::string::npos) << text;
    f->SaveAndExit();
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(prints, 1);
  EXPECT_EQ(setups, 1);
  EXPECT_EQ(fonts, 1);
  // The caller takes the editor's margins.
  EXPECT_DOUBLE_EQ(edit_.PrintMargins().Left, 2.0);
}

TEST_F(RichEditFormTest, UserSpeedButtonsVisitTheToolBar) {
  QWidget home;
  QToolButton user(&home);
  user.setObjectName("UserButton");
  edit_.SetUserSpeedButton1(&user);
  // Handing the button over hides it at its old place. isVisibleTo is used because home itself is
  // not shown, so isVisible would be false either way.
  EXPECT_FALSE(user.isVisibleTo(&home));
  OpenEditor([&](TdcRichEditForm* f) {
    EXPECT_EQ(user.parentWidget(), f->ToolBar());
    EXPECT_TRUE(user.isVisibleTo(f));
    f->Exit();
  });
  // The button must be back with home before the form is destroyed: it lives on the stack, and a
  // parent deletes its children.
  EXPECT_EQ(user.parentWidget(), &home);
  EXPECT_FALSE(user.isVisibleTo(&home));
}

// A field that is not a blob gets the editor's text back after OK.
TEST(RichEditFormField, NonBlobFieldReceivesTheEditorsText) {
  richtest::SetUpRichEnvironment();
  // Covered with a string field in the data-set tests of the control: here
  // the unbound control takes the editor's RTF.
  TdcDBRichEdit e;
  e.SetText("abc");
  richtest::WhenModal([](QWidget* w) {
    auto* f = qobject_cast<TdcRichEditForm*>(w);
    // The caret goes behind abc so that the typed letters are appended.
    f->Editor()->SetSelStart(3);
    QTest::keyClicks(f->Editor(), "def");
    f->accept();
  });
  EXPECT_TRUE(e.ExecuteEditor());
  EXPECT_EQ(e.Text(), "abcdef");
}

}  // namespace
