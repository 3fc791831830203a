// The data-aware rich edit on a memo field of a text table, its stored form,
// find and replace, formatting, units and the Linux failure paths.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "controls/db_rich_edit.h"
#include "controls/intl.h"
#include "controls/rich_edit_form.h"
#include "platform/component/filer.h"
#include "platform/component/stream.h"
#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/db.h"
#include "platform/data/field.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/richtext/rtf_writer.h"
#include "rich_test_support.h"
#include "texttable/txt_dataset.h"

namespace {

// Reads as "Hallo fett", a line break and "zweite". The bold word starts at offset 6 and is 4
// characters long, which the selections in the tests rely on.
const std::string kRtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Hallo {\\b fett}\\par zweite}";

// Each test gets its own text table on disk with one RTF memo and one plain memo, and a data
// source over it. Message boxes are answered by a hook with answer_ and their texts are kept in
// messages_, so no test waits for a user.
class DbRichEditTest : public ::testing::Test {
protected:
  void SetUp() override {
    richtest::SetUpRichEnvironment();
    // The process id separates test programs running at the same time, the counter separates the
    // tests within one run.
    dir_ = std::filesystem::temp_directory_path() / ("tv-rich-" + std::to_string(::getpid()) + "-" + std::to_string(++n_));
    std::filesystem::create_directories(dir_);
    // The stream is a temporary and closes at the end of the statement, so the header is on disk
    // before the table opens it.
    std::ofstream(dir_ / "Notes.tlk", std::ios::binary) << "Name:C:20::\r\nNotiz:C:0::\r\n~\r\n";
    table_ = std::make_unique<TtxtDataset>(nullptr);
    table_->SetDatabaseName(dir_.string() + "/");
    table_->SetTableName("Notes.tlk");
    table_->Open();
    for (const auto& [name, notiz] : {std::pair<std::string, std::string>{"rich", kRtf}, {"plain", "just text"}}) {
      table_->Append();
      table_->FieldByName("Name")->SetAsString(name);
      table_->FieldByName("Notiz")->SetAsString(notiz);
      table_->Post();
    }
    // Saving, closing and reopening puts the tests on records that went through the file, not just
    // on those appended in memory.
    table_->SaveTable();
    table_->Close();
    table_->Open();
    table_->First();
    source_ = std::make_unique<TDataSource>(nullptr);
    source_->SetDataSet(table_.get());
    // answer_ is read when a box comes up, so a test can change it at any time before that. The
    // lambda holds this, which is why TearDown removes the hook first.
    hook_ = std::make_unique<gui::ScopedMessageBoxHook>([this](const gui::MessageBoxRequest& r) {
      messages_.push_back(r.text.Cp1252());
      return answer_;
    });
  }
  // The order matters: the source points at the table and goes before it, and the table is gone
  // before its directory is deleted.
  void TearDown() override {
    hook_.reset();
    source_.reset();
    table_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Leaves the table standing on the record it found, which is what the bound controls then show.
  // A miss runs to the end of the table and returns false.
  bool Locate(const std::string& name) {
    for (table_->First(); !table_->Eof(); table_->Next())
      if (table_->FieldByName("Name")->AsString() == name) return true;
    return false;
  }
  // Deletion stays with the returned pointer even when a parent is given. Tests must therefore
  // declare the parent window first, so that the control is destroyed before it; otherwise both
  // would delete it.
  std::unique_ptr<TdcDBRichEdit> Bound(QWidget* parent = nullptr) {
    auto e = std::make_unique<TdcDBRichEdit>(parent);
    e->SetDataSource(source_.get());
    e->SetDataField("Notiz");
    return e;
  }

  static inline int n_ = 0;
  std::filesystem::path dir_;
  std::unique_ptr<TtxtDataset> table_;
  std::unique_ptr<TDataSource> source_;
  std::unique_ptr<gui::ScopedMessageBoxHook> hook_;
  std::vector<std::string> messages_;
  int answer_ = gui::IDOK;
};

TEST_F(DbRichEditTest, MemoShowsRtfFormattedAndPlainTextAsText) {
  ASSERT_TRUE(Locate("rich"));
  auto e = Bound();
  EXPECT_TRUE(e->IsContentLoaded());
  EXPECT_EQ(e->Text(), "Hallo fett\r\nzweite");
  e->Select(6, 4);
  EXPECT_TRUE(e->SelAttributes().Style() & richtext::fsBold);
  // Moving the table is enough to reload the control; nothing is called on it in between. A memo
  // without an RTF header is taken as plain text.
  ASSERT_TRUE(Locate("plain"));
  EXPECT_EQ(e->Text(), "just text");
}

TEST_F(DbRichEditTest, TypedEditsAreSavedAsRtf) {
  QWidget top;
  auto e = Bound(&top);
  QLineEdit other(&top);
  top.show();
  top.activateWindow();
  // Focus changes only reach widgets of the active window. Without this wait the control might
  // never gain or lose the focus, and nothing would be posted.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
  ASSERT_TRUE(Locate("plain"));
  e->setFocus();
  e->SetSelStart(0);
  QTest::keyClicks(e.get(), "Neu ");
  // Typing alone puts the table into edit state; the test never calls Edit itself.
  EXPECT_EQ(table_->State(), dsEdit);
  // Leaving the control posts the record.
  other.setFocus();
  QApplication::processEvents();
  EXPECT_EQ(table_->State(), dsBrowse);
  const std::string stored = table_->FieldByName("Notiz")->AsString();
  // The memo was plain before. Once edited it is stored as RTF, with the typed text and the old
  // text in one run.
  EXPECT_EQ(stored.rfind("{\\rtf1", 0), 0u) << stored;
  EXPECT_NE(stored.find("Neu just text"), std::string::npos) << stored;
}

TEST_F(DbRichEditTest, FailedPostOnLeavingKeepsTheFocus) {
  QWidget top;
  auto e = Bound(&top);
  QLineEdit other(&top);
  top.show();
  top.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
  ASSERT_TRUE(Locate("plain"));
  int refusals = 0;
  // Refuses every post, so the record cannot be saved when the focus moves to the other field.
  table_->BeforePost = [&](TDataSet*) {
    ++refusals;
    throw EDatabaseError("Notiz darf so nicht gespeichert werden");
  };
  std::vector<std::string> shown;
  // Collects the error that leaving the control raises. The lambda holds a local by reference, so
  // the former hook is put back before the test ends.
  auto oldHook = SetApplicationExceptionHook([&](const std::exception& ex) { shown.push_back(ex.what()); });
  e->setFocus();
  QTest::keyClicks(e.get(), "x");
  other.setFocus();
  QApplication::processEvents();
  QApplication::processEvents();
  SetApplicationExceptionHook(oldHook);
  // The table outlives the test body, but this handler refers to the local counter and has to be
  // removed first.
  table_->BeforePost = nullptr;
  // One refusal also means that handing the focus back did not start a second post.
  EXPECT_EQ(refusals, 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Notiz darf so nicht gespeichert werden");
  EXPECT_TRUE(e->hasFocus());
  // The failed post leaves the record in edit state, so the typed text is not lost.
  EXPECT_EQ(table_->State(), dsEdit);
  // Drops the pending edit, so the table is not left in edit state for the clean-up.
  table_->Cancel();
}

TEST_F(DbRichEditTest, F2OpensTheEditorAndOkStoresRtfInTheBlob) {
  ASSERT_TRUE(Locate("rich"));
  auto e = Bound();
  bool opened = false;
  // Has to be set up before F2 is pressed: the key press returns only after the modal form closes,
  // and it is this callback that closes it.
  richtest::WhenModal([&](QWidget* w) {
    auto* f = qobject_cast<TdcRichEditForm*>(w);
    ASSERT_NE(f, nullptr);
    opened = true;
    f->Editor()->SelectAll();
    QTest::keyClick(f->Editor(), Qt::Key_I, Qt::ControlModifier);
    f->SaveAndExit();
  });
  QTest::keyClick(e.get(), Qt::Key_F2);
  EXPECT_TRUE(opened);
  // OK in the form only brings the record into edit state. The memo is stored by the Post that
  // follows.
  EXPECT_EQ(table_->State(), dsEdit);
  table_->Post();
  const std::string stored = table_->FieldByName("Notiz")->AsString();
  EXPECT_NE(stored.find("\\i"), std::string::npos) << stored;
  EXPECT_NE(stored.find("Hallo"), std::string::npos) << stored;
}

// After OK a field that is not a blob gets the editor's plain text.
TEST_F(DbRichEditTest, NonBlobFieldReceivesTheEditorsText) {
  ASSERT_TRUE(Locate("plain"));
  TdcDBRichEdit e;
  e.SetDataSource(source_.get());
  e.SetDataField("Name");
  EXPECT_EQ(e.Text(), "plain");
  richtest::WhenModal([&](QWidget* w) {
    auto* f = qobject_cast<TdcRichEditForm*>(w);
    // Offset 5 is the end of "plain", so the typed "er" makes "plainer".
    f->Editor()->SetSelStart(5);
    QTest::keyClicks(f->Editor(), "er");
    f->accept();
  });
  EXPECT_TRUE(e.ExecuteEditor());
  // Passes the control's text on to the field through the data link. The field is read before
  // Post, so this step alone must have carried it over.
  e.DataLink().UpdateRecord();
  EXPECT_EQ(table_->FieldByName("Name")->AsString(), "plainer");
  table_->Post();
}

TEST_F(DbRichEditTest, AutoDisplayOffShowsTheLabelUntilEnter) {
  ASSERT_TRUE(Locate("rich"));
  table_->FieldByName("Notiz")->SetDisplayLabel("Notizen");
  TdcDBRichEdit e;
  // Switched off before the control is bound, so that binding already shows the label instead of
  // loading the memo.
  e.SetAutoDisplay(false);
  e.SetDataSource(source_.get());
  e.SetDataField("Notiz");
  EXPECT_EQ(e.Text(), "(Notizen)");
  EXPECT_FALSE(e.IsContentLoaded());
  QTest::keyClick(&e, Qt::Key_A);
  EXPECT_EQ(e.Text(), "(Notizen)");  // characters are dropped
  // Return is taken as the request to load, not as text: the memo appears without an added line
  // break.
  QTest::keyClick(&e, Qt::Key_Return);
  EXPECT_TRUE(e.IsContentLoaded());
  EXPECT_EQ(e.Text(), "Hallo fett\r\nzweite");
}

TEST_F(DbRichEditTest, DataPropertyStreamsAndReadsBackIdentically) {
  TdcDBRichEdit a;
  a.LoadFromString(kRtf);
  // The component gives the control a form that can be streamed. It keeps a pointer to the
  // control, so the control is declared first and outlives it.
  TdcRichEditComponent ca(nullptr, &a);
  ca.SetName("RichEdit1");
  TMemoryStream stream;
  component::WriteComponentToStream(stream, &ca);
  const std::string bytes = stream.DataString();
  EXPECT_NE(bytes.find("RichEditVersion"), std::string::npos);
  EXPECT_NE(bytes.find("Data"), std::string::npos);
  TdcDBRichEdit b;
  // A value that differs from the stored one, so the later check for 2 proves that reading
  // replaced it.
  b.SetRichEditVersion(7);
  TdcRichEditComponent cb(nullptr, &b);
  // Writing left the position at the end; reading must begin at the start.
  stream.SetPosition(0);
  component::ReadComponentFromStream(stream, &cb);
  EXPECT_EQ(b.RichEditVersion(), 2);
  EXPECT_EQ(b.SaveToString(), a.SaveToString());
  // Bound controls store no "Data".
  auto bound = Bound();
  TdcRichEditComponent cc(nullptr, bound.get());
  TMemoryStream s2;
  component::WriteComponentToStream(s2, &cc);
  // The content of a bound control belongs to the record, not to the form. The search would also
  // hit a longer name containing "Data", so it is stricter than a check for the property alone.
  EXPECT_EQ(s2.DataString().find("Data"), std::string::npos);
}

// Builds the old stream by hand: a bare component is written, its class name is changed to that of
// the rich edit, and the result is read into a real control.
TEST_F(DbRichEditTest, StoredFormWithoutVersionKeepsTheOlderEngine) {
  TdcDBRichEdit e;
  TdcRichEditComponent c(nullptr, &e);
  c.SetName("Old");
  TMemoryStream s;
  {
    // A form written before the version existed: no properties of the control.
    TComponent plain(nullptr);
    plain.SetName("Old");
    component::WriteComponentToStream(s, &plain);
  }
  std::string bytes = s.DataString();
  const size_t at = bytes.find("TComponent");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 10, "TdcDBRichEdit");
  // The byte before the class name holds its length. The new name has 13 characters instead of 10,
  // and with the old length the reader would take the rest of the name for other data.
  bytes[at - 1] = static_cast<char>(13);
  TMemoryStream in(bytes);
  component::ReadComponentFromStream(in, &c);
  // A missing version is read as 1, not as the 2 that a new control writes.
  EXPECT_EQ(e.RichEditVersion(), 1);
  e.LoadFromString(kRtf);
  e.SelectAll();
  e.SetSelectionBackColor(Qt::yellow);
  // With version 1 the background colour has no effect, so the selection still reports white after
  // yellow was set.
  EXPECT_EQ(e.GetSelectionBackColor(), QColor(Qt::white));
}

TEST_F(DbRichEditTest, FindWrapsOnceAndReportsNoMoreMatches) {
  TdcDBRichEdit e;
  e.SetText("alpha beta gamma alpha");
  // The matches are at 0 and 17. From 8 the search finds 17, then wraps to 0; the next would be 17
  // again, past the start at 8, so it reports the end instead.
  e.SetSelStart(8);  // inside "beta"
  int calls = 0;
  // Takes the place of the dialog: the callback runs inside ExecuteFindDialog and presses its
  // buttons through act. It must stay alive until that call returns.
  gui::ScopedFindDialogHook find([&](const gui::FindDialogRequest& rq, const gui::FindDialogActions& act) {
    EXPECT_FALSE(rq.replace);
    ++calls;
    act.findNext("alpha", 0);
    EXPECT_EQ(e.SelStart(), 17);
    act.findNext("alpha", 0);  // wraps
    EXPECT_EQ(e.SelStart(), 0);
    act.findNext("alpha", 0);  // the next one lies beyond the starting point
  });
  e.ExecuteFindDialog();
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "No more matches found");
}

// With an empty selection the search starts at the caret: a match at 0 is
// found, and Replace All does not skip a match right after a replacement.
TEST_F(DbRichEditTest, ReplaceAllFromTheCaretReplacesEveryMatch) {
  TdcDBRichEdit e;
  e.SetText("aa");
  e.SetSelStart(0);
  gui::ScopedFindDialogHook find([&](const gui::FindDialogRequest&, const gui::FindDialogActions& act) {
    // The two matches touch, and the first is at the caret. Starting one character later, or
    // skipping one after a replacement, would leave an "a" behind.
    act.replace("a", "b", gui::frReplaceAll);
  });
  e.ExecuteReplaceDialog();
  EXPECT_EQ(e.Text(), "bb");
  e.SetText("abc");
  e.SetSelStart(0);
  // Installed while the first hook is still alive, so this dialog runs a plain search instead of
  // another replacement.
  gui::ScopedFindDialogHook find2([&](const gui::FindDialogRequest&, const gui::FindDialogActions& act) {
    act.findNext("a", 0);
  });
  e.ExecuteFindDialog();
  EXPECT_EQ(e.SelStart(), 0);
  // The match is selected, not just reached: start 0 and length 1 cover the "a".
  EXPECT_EQ(e.SelLength(), 1);
}

TEST_F(DbRichEditTest, FindAndReplaceAndFindTextRange) {
  TdcDBRichEdit e;
  e.LoadFromString("{\\rtf1 one {\\b two} three two}");
  // The text is "one two three two". A range of 5 characters ends inside the first "two" and finds
  // nothing, while 7 characters just include it at offset 4.
  EXPECT_EQ(e.FindTextRange("two", 0, richtext::stMatchCase, 5), -1);
  EXPECT_EQ(e.FindTextRange("two", 0, 0, 7), 4);
  e.SetSelStart(0);
  EXPECT_TRUE(e.FindAndReplace("two", "2", 0));
  EXPECT_EQ(e.Text(), "one 2 three two");
  // Only the first match is replaced, and the caret ends up behind the new text: "one " is 4
  // characters, plus 1 for the "2".
  EXPECT_EQ(e.SelStart(), 5);
  EXPECT_FALSE(e.FindAndReplace("zzz", "y", 0));
}

TEST_F(DbRichEditTest, UnitsUseTheGermanDefaultsAndTheFactor) {
  TdcDBRichEdit e;
  int tw = 0;
  // A twip is 1/1440 of an inch, so one inch gives 1440 and half an inch 720. The second text has
  // a decimal comma, no unit and a trailing blank, and is still accepted.
  ASSERT_TRUE(e.UnitsTextToTwips("1''", tw));
  EXPECT_EQ(tw, 1440);
  ASSERT_TRUE(e.UnitsTextToTwips("0,5 ", tw));
  EXPECT_EQ(tw, 720);
  EXPECT_FALSE(e.UnitsTextToTwips("abc", tw));
  EXPECT_EQ(e.FormatUnitsRounded(0.5), "0,5''");
  e.SetMeasurementUnits(muCentimeters);
  ASSERT_TRUE(e.UnitsTextToTwips("2,537 cm", tw));
  // The conversion counts 2.537 cm to the inch; with 2.54 this text would give about 1438 twips.
  // The way back returns 2.54, which agrees with 2.537 to two decimals.
  EXPECT_EQ(tw, 1440);
  EXPECT_DOUBLE_EQ(e.TwipsToUnits(1440), 2.54);
  // 2.537 / 6 is about 0.4228, shown with two decimals, a comma and the unit.
  EXPECT_EQ(e.FormatUnitsRounded(2.537 / 6), "0,42 cm");
}

TEST_F(DbRichEditTest, FormattingOperations) {
  TdcDBRichEdit e;
  e.LoadFromString(kRtf);
  e.Select(0, 5);
  e.SetSelectionFont("Liberation Serif", 14, Qt::red, richtext::fsItalic);
  const richtext::CharFormat cf = e.SelAttributes().Get();
  EXPECT_EQ(cf.name, "Liberation Serif");
  EXPECT_EQ(cf.size, 14);
  EXPECT_TRUE(cf.italic);
  EXPECT_EQ(cf.color, QColor(Qt::red));
  e.SetSelectionEffect(richtext::fsStrikeOut, true);
  EXPECT_TRUE(e.SelAttributes().Style() & richtext::fsStrikeOut);
  e.SetSelectionBackColor(Qt::yellow);
  EXPECT_EQ(e.GetSelectionBackColor(), QColor(Qt::yellow));
  e.SetSelectionBackColor(QColor());  // -1: highlight removed through RTF
  EXPECT_NE(e.GetSelectionBackColor(), QColor(Qt::yellow));
  // Removing the highlight rewrites the selection as RTF, so this checks that neither the text nor
  // the selected length suffered.
  EXPECT_EQ(e.Text(), "Hallo fett\r\nzweite");
  EXPECT_EQ(e.SelLength(), 5);
  e.SetBullets(true);
  EXPECT_TRUE(e.GetParagraphFormat().bullet);
  // 720 twips, half an inch, is the hanging indent that comes with a bullet.
  EXPECT_EQ(e.GetParagraphFormat().offset, 720);
  richtext::ParagraphFormat pf;
  pf.startIndent = 360;
  // Forty tab stops at 100 to 4000 twips, more than a paragraph takes; 32 of them are kept.
  pf.tabs = std::vector<int>(40, 0);
  for (int i = 0; i < 40; ++i) pf.tabs[static_cast<size_t>(i)] = (i + 1) * 100;
  // The mask decides which parts are applied. The alignment comes in as the translated text from
  // the dialog, not from pf, so the comparison depends on the strings in Intl().
  e.SetParagraphFormat(richtext::pfmAlignment | richtext::pfmStartIndent | richtext::pfmTabStops,
                       Intl().RichEdit().ParagraphDialog.AlignRight, pf);
  int first = 0, right = 0, offset = 0;
  e.GetIndents(first, right, offset);
  EXPECT_EQ(first, 360);
  EXPECT_EQ(e.GetParagraphFormat().alignment, richtext::Alignment::Right);
  EXPECT_EQ(e.GetParagraphFormat().tabs.size(), 32u);
  e.SetParagraphFormat(richtext::pfmAlignment, "anything", pf);
  // A text that names no known alignment counts as centred; it is neither refused nor ignored.
  EXPECT_EQ(e.GetParagraphFormat().alignment, richtext::Alignment::Center);
}

TEST_F(DbRichEditTest, NoOleNoWordOnLinux) {
  TdcDBRichEdit e;
  EXPECT_FALSE(e.InsertObject());
  EXPECT_FALSE(e.PrintWithWord("doc"));
  // Two calls failed but only one box appeared, and its text is about Word: inserting an object
  // fails without a message.
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], Intl().UserMessages().RichEditMSWordNotFound);
  // Visibility is worked out here, so it has to run before the actions are read, and again after
  // each change of the read-only state.
  e.UpdateContextMenu();
  EXPECT_FALSE(e.ContextAction(rpoPopupInsertObject)->isVisible());
}

TEST_F(DbRichEditTest, ReadOnlyContextMenuOffersViewAndNoFormatting) {
  TdcDBRichEdit e;
  e.SetReadOnlyProperty(true);
  e.UpdateContextMenu();
  // Opening the editor stays possible for a read-only control; only the caption changes, and it
  // changes back below.
  EXPECT_EQ(e.ContextAction(rpoPopupEdit)->text(), "&View");
  EXPECT_TRUE(e.ContextAction(rpoPopupFind)->isVisible());
  EXPECT_FALSE(e.ContextAction(rpoPopupFont)->isVisible());
  EXPECT_FALSE(e.ContextAction(rpoPopupParagraph)->isVisible());
  e.SetReadOnlyProperty(false);
  e.UpdateContextMenu();
  EXPECT_EQ(e.ContextAction(rpoPopupEdit)->text(), "&Edit");
  EXPECT_TRUE(e.ContextAction(rpoPopupFont)->isVisible());
  EXPECT_FALSE(e.ContextAction(rpoPopupBold)->isVisible());  // not in the default options
}

TEST_F(DbRichEditTest, ClickedUrlGoesToOnUrlOpen) {
  TdcDBRichEdit e;
  e.resize(400, 100);
  e.SetText("see http://example.com/x now");
  e.SetAutoURLDetect(true);
  e.show();
  std::vector<std::string> opened;
  e.OnURLOpen = [&](TdcCustomRichEdit*, const std::string& url, bool& useDefault) {
    opened.push_back(url);
    // Tells the control that the address has been dealt with, so the test starts no browser.
    useDefault = false;
  };
  QTextCursor c(e.document());
  // "see " takes the first 4 characters, so position 8 lies inside the address and position 1
  // before it. cursorRect gives viewport coordinates, as the clicks need.
  c.setPosition(8);
  const QPoint onUrl = e.cursorRect(c).center();
  c.setPosition(1);
  const QPoint offUrl = e.cursorRect(c).center();
  QTest::mouseClick(e.viewport(), Qt::LeftButton, {}, offUrl);
  EXPECT_TRUE(opened.empty());
  QTest::mouseClick(e.viewport(), Qt::LeftButton, {}, onUrl);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "http://example.com/x");
  // Shown underlined, but the text's own format stays as it was.
  EXPECT_EQ(e.SaveToString().find("\\ul"), std::string::npos);
}

TEST_F(DbRichEditTest, GridCopyLoadsTheFirstPieceAndPaints) {
  ASSERT_TRUE(Locate("rich"));
  TdcDBRichEdit e;
  e.resize(200, 40);
  e.LoadFieldLimited(table_->FieldByName("Notiz"), 2);
  // The limit of 2 still gives both lines of this short memo.
  EXPECT_EQ(e.Text(), "Hallo fett\r\nzweite");
  QImage img(200, 40, QImage::Format_RGB32);
  // A new QImage has undefined pixels. Without the white fill, stray dark ones could pass for
  // text.
  img.fill(Qt::white);
  QPainter p(&img);
  e.PaintCopy(p, QRect(0, 0, 200, 40));
  // Ends painting before the pixels are read.
  p.end();
  bool ink = false;
  // One pixel darker than mid grey is enough to prove that text was drawn, and both loops stop at
  // the first.
  for (int y = 0; y < 40 && !ink; ++y)
    for (int x = 0; x < 200 && !ink; ++x) ink = qGray(img.pixel(x, y)) < 128;
  EXPECT_TRUE(ink);
}

}  // namespace
