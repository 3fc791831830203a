// The rich-text element's dialog on real widgets: the controls follow the
// caret, formatting acts on the selection or on what is typed next (by
// button and by Ctrl+B, I, U), a new text takes the element's font, the
// ruler's markers set the indents, in-line expressions and the empty-line
// marker go in through the clipboard, and the file commands run through the
// dialog hooks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "controls/mask_edit.h"
#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/brd_expression_builder.h"
#include "designer/ui/richtext_property_form.h"
#include "platform/component/control.h"
#include "platform/files.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/gui/rich_edit.h"
#include "platform/text.h"
#include "ui_environment.h"
#include "../../platform/printing/pdf_tools.h"
#include "builder_answer.h"

namespace {

// A bold, centred second paragraph.
const char* const kBoldCentred =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 plain text\\par\\qc\\b bold centre\\b0\\par}";

// Reads the bytes untranslated, so CR LF and UTF-8 sequences compare exactly. A file that cannot
// be opened gives an empty string and no error, so callers check the content or compare it with an
// earlier reading.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Holds one report, one designer and one rich-text element, and catches the message boxes and file
// dialogs the form would show. A test sets answer, chosenFile and readOnlyTick before it triggers
// a command and then reads what was recorded in messages and requests. The hooks' lambdas look at
// these members when a dialog comes up, so a value may change between two steps of one test.
class RichtextForm : public ::testing::Test {
protected:
  RichtextForm()
      : hook_([this](const TMessageText& text, TMsgDlgType type, TMsgDlgButtons, int) {
          // Kept as Windows-1252 bytes, so an expected text with umlauts must be converted before
          // it is compared.
          messages.push_back(text.Cp1252());
          // Only confirmations get the test's answer. Error and information boxes are closed with
          // OK, so a failing command needs no preparation.
          return type == TMsgDlgType::mtConfirmation ? answer : static_cast<int>(mrOk);
        }),
        files_([this](const gui::FileDialogRequest& r) {
          requests.push_back(r);
          gui::FileDialogResult result;
          // An empty chosenFile stands for a cancelled dialog. This is the starting state, so a
          // test that wants a file must name one.
          result.ok = !chosenFile.empty();
          result.fileName = chosenFile;
          result.readOnly = readOnlyTick;
          return result;
        }) {
    RegisterDesignClasses();
    // The report, the designer and the element are constructed with root and the fixture never
    // deletes them itself. root is declared after the hooks and the recording lists, so it is
    // destroyed before them and a message raised during its teardown still has a list to go to.
    root = component::MakeOwned<TForm>();
    report = new TDesignBandReport(root.get());
    designer = new TBRepDesigner(root.get());
    designer->SetParentControl(report);
    element = new TBRDesignRichtext(root.get());
    element->SetName("Richtext1");
  }

  // LoadFrom reads the element at this moment, so a test must give the element its text, font and
  // flags before it calls this. The form is shown without a modal loop, which lets the test go on
  // driving it; the returned pointer destroys it at the end of the caller's scope.
  std::unique_ptr<TRichtextPropertyForm> Open() {
    auto form = std::make_unique<TRichtextPropertyForm>(nullptr, designer, element);
    form->LoadFrom();
    form->show();
    return form;
  }

  std::string Path(const std::string& name) const { return designeruitest::TempDir() + "/" + name; }

  ScopedShowMessageHook hook_;
  gui::ScopedFileDialogHook files_;
  std::vector<std::string> messages;
  std::vector<gui::FileDialogRequest> requests;
  // Applies to the next confirmation and stays until a test changes it. It does not go back to
  // mrYes by itself.
  int answer = mrYes;
  std::string chosenFile;
  bool readOnlyTick = false;
  component::Owned<TForm> root;
  TDesignBandReport* report = nullptr;
  TBRepDesigner* designer = nullptr;
  TBRDesignRichtext* element = nullptr;
};

TEST_F(RichtextForm, OpensWithTheCaretsBoldAndAlignment) {
  element->SetLines(kBoldCentred);
  element->AutoStretch = true;
  auto form = Open();
  EXPECT_EQ(form->windowTitle(), "Richtext");
  EXPECT_TRUE(form->AutoStretchBox()->isChecked());
  TCustomRichEdit* e = form->Editor();
  EXPECT_EQ(e->Text(), "plain text\r\nbold centre");
  // A paragraph break counts as one position here: "plain text" takes 0 to 9, the break 10, and
  // "bold centre" starts at 11, so 14 lies after "bol".
  e->SetSelStart(14);  // in "bold centre"
  EXPECT_TRUE(form->Tool("BoldButton")->isChecked());
  EXPECT_TRUE(form->Tool("CenterAlign")->isChecked());
  EXPECT_FALSE(form->Tool("LeftAlign")->isChecked());
  // RTF gives sizes in half points, so \fs20 in the source shows as 10.
  EXPECT_EQ(form->FontSize()->Text(), "10");
  EXPECT_EQ(form->FontName()->currentText(), "Arial");
  e->SetSelStart(2);
  EXPECT_FALSE(form->Tool("BoldButton")->isChecked());
  EXPECT_TRUE(form->Tool("LeftAlign")->isChecked());
  EXPECT_FALSE(form->Updating);
  // Setting the variable keeps a picture of the form; without it the test runs the same and writes
  // nothing.
  if (const char* keep = std::getenv("TELVANTO_RICHTEXT_PNG")) form->grab().save(keep);
}

TEST_F(RichtextForm, ToolButtonsShowPicturesAndTheMenusTheirKeys) {
  auto form = Open();
  // Brings both icons to one size and one pixel format, since images of different formats would
  // not compare reliably.
  const auto picture = [](const QIcon& icon) {
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  };
  // A theme name, or the designer's own picture (":..."), per button.
  const std::pair<const char*, const char*> tools[] = {
      {"OpenButton", "document-open"},
      {"SaveButton", "document-save"},
      {"PrintButton", "document-print"},
      {"UndoButton", "edit-undo"},
      {"CutButton", "edit-cut"},
      {"CopyButton", "edit-copy"},
      {"PasteButton", "edit-paste"},
      {"ExpressionButton", ":/designer/icons/expression.svg"},
      {"EmptyLineButton", ":/designer/icons/empty_line.svg"},
      {"BoldButton", "format-text-bold"},
      {"ItalicButton", "format-text-italic"},
      {"UnderlineButton", "format-text-underline"},
      {"LeftAlign", "format-justify-left"},
      {"CenterAlign", "format-justify-center"},
      {"RightAlign", "format-justify-right"},
      {"BulletsButton", "format-list-unordered"},
  };
  for (const auto& [name, icon] : tools) {
    QToolButton* b = form->Tool(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_FALSE(b->icon().isNull()) << name;
    EXPECT_FALSE(b->icon().pixmap(16, 16).isNull()) << name;
    EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly) << name;
    EXPECT_FALSE(b->text().isEmpty()) << name;
    // A theme icon is recognised by its name. A picture from the resources has no theme name to
    // compare, so its pixels are compared with a freshly loaded copy.
    if (icon[0] == ':') {
      const QImage own = picture(QIcon(QString::fromLatin1(icon)));
      // Stops here when the resource cannot be loaded, so the failure names the missing picture
      // and not a difference between two pictures.
      ASSERT_FALSE(own.isNull()) << icon;
      EXPECT_EQ(picture(b->icon()), own) << name;
    } else {
      EXPECT_EQ(b->icon().name(), icon) << name;
    }
  }
  EXPECT_EQ(form->Tool("BoldButton")->text(), "F");
  EXPECT_EQ(form->Tool("OpenButton")->toolTip(), QString::fromUtf8("Öffnen"));

  // The file keys act in the window; the editor keeps its own edit keys.
  struct Key {
    const char* item;
    QKeySequence key;
    // A window shortcut fires wherever the focus is in the form. With a widget shortcut the menu
    // item still shows its key, but the key press is left to the editor; if both took it, Qt would
    // find it ambiguous or the command could run twice.
    Qt::ShortcutContext context;
  };
  const Key keys[] = {
      {"FileNewItem", QKeySequence(Qt::CTRL | Qt::Key_N), Qt::WindowShortcut},
      {"FileOpenItem", QKeySequence(Qt::CTRL | Qt::Key_O), Qt::WindowShortcut},
      {"FileSaveItem", QKeySequence(Qt::CTRL | Qt::Key_S), Qt::WindowShortcut},
      {"FilePrintItem", QKeySequence(Qt::CTRL | Qt::Key_P), Qt::WindowShortcut},
      {"EditUndoItem", QKeySequence(Qt::CTRL | Qt::Key_Z), Qt::WidgetShortcut},
      {"EditCutItem", QKeySequence(Qt::CTRL | Qt::Key_X), Qt::WidgetShortcut},
      {"EditCopyItem", QKeySequence(Qt::CTRL | Qt::Key_C), Qt::WidgetShortcut},
      {"EditPasteItem", QKeySequence(Qt::CTRL | Qt::Key_V), Qt::WidgetShortcut},
  };
  for (const Key& k : keys) {
    EXPECT_EQ(form->MenuAction(k.item)->shortcut(), k.key) << k.item;
    EXPECT_EQ(form->MenuAction(k.item)->shortcutContext(), k.context) << k.item;
  }
  form->activateWindow();
  // Window shortcuts fire only in the active window, so the Ctrl+S below would go nowhere before
  // this has succeeded.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  TCustomRichEdit* e = form->Editor();
  e->setFocus();
  QTest::keyClicks(e, "Hallo");
  chosenFile.clear();  // the dialog is cancelled
  QTest::keyClick(e, Qt::Key_S, Qt::ControlModifier);
  // Exactly one request shows that the key reached the save command once. The text has no file
  // name yet, so saving has to ask for one, and the cancelled dialog leaves nothing on disk.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].save);
  // Ctrl+Z undoes the typing once, in the editor.
  QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier);
  // The five typed letters form a single undo step, so one Ctrl+Z has to empty the editor.
  EXPECT_EQ(e->Text(), "");
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR")) form->grab().save(QString(keep) + "/richtext-form.png");
}

TEST_F(RichtextForm, FormattingActsOnTheSelectionOrOnWhatIsTypedNext) {
  auto form = Open();
  TCustomRichEdit* e = form->Editor();
  e->setFocus();
  QTest::keyClicks(e, "one two");
  // Selection: "two" gets bold, "one" not.
  e->Select(4, 3);
  form->Tool("BoldButton")->click();
  e->Select(5, 0);
  EXPECT_TRUE(e->SelAttributes().Style() & richtext::fsBold);
  e->Select(1, 0);
  EXPECT_FALSE(e->SelAttributes().Style() & richtext::fsBold);
  // No selection: the typing attributes.
  e->Select(7, 0);
  form->Tool("ItalicButton")->click();
  QTest::keyClicks(e, "X");
  e->Select(7, 1);
  EXPECT_EQ(e->SelText(), "X");
  EXPECT_TRUE(e->SelAttributes().Style() & richtext::fsItalic);
  e->Select(2, 0);
  EXPECT_FALSE(e->SelAttributes().Style() & richtext::fsItalic);
  // Paragraph commands.
  form->Tool("BulletsButton")->click();
  EXPECT_EQ(e->Paragraph().Numbering(), richtext::TNumberingStyle::nsBullet);
  form->Tool("RightAlign")->click();
  EXPECT_EQ(e->Paragraph().GetAlignment(), richtext::Alignment::Right);
  form->Tool("CenterAlign")->click();
  EXPECT_EQ(e->Paragraph().GetAlignment(), richtext::Alignment::Center);
  // A size that is no number: the conversion error, the size stays.
  e->Select(0, 3);
  const int before = e->SelAttributes().Size();
  QWidget* size = form->FontSize()->Surface();
  form->FontSize()->SelectAll();
  QTest::keyClicks(size, "abc");
  // Each key stroke may raise a message of its own for "a" and "ab", so only the last one is
  // compared with the full input.
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), text::Utf8ToCp1252("'abc' ist kein gültiger Integerwert"));
  EXPECT_EQ(e->SelAttributes().Size(), before);
  form->FontSize()->SelectAll();
  QTest::keyClicks(size, "14");
  // The size 14 has to be on "one" alone. The caret at 5, inside "two", still finds the size noted
  // before the bad input.
  e->Select(1, 0);
  EXPECT_EQ(e->SelAttributes().Size(), 14);
  e->Select(5, 0);
  EXPECT_EQ(e->SelAttributes().Size(), before);
}

TEST_F(RichtextForm, CtrlBIAndUToggleTheirStylesAsTheButtonsDo) {
  auto form = Open();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  TCustomRichEdit* e = form->Editor();
  e->setFocus();
  QTest::keyClicks(e, "one two");
  const struct {
    Qt::Key key;
    const char* button;
    unsigned style;
  } keys[] = {{Qt::Key_B, "BoldButton", richtext::fsBold},
              {Qt::Key_I, "ItalicButton", richtext::fsItalic},
              {Qt::Key_U, "UnderlineButton", richtext::fsUnderline}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.button);
    // On the selection "two": on, then off again; "one" stays plain.
    e->Select(4, 3);
    QTest::keyClick(e, k.key, Qt::ControlModifier);
    EXPECT_TRUE(form->Tool(k.button)->isChecked());
    e->Select(5, 0);
    EXPECT_TRUE(e->SelAttributes().Style() & k.style);
    e->Select(1, 0);
    EXPECT_FALSE(e->SelAttributes().Style() & k.style);
    e->Select(4, 3);
    QTest::keyClick(e, k.key, Qt::ControlModifier);
    EXPECT_FALSE(form->Tool(k.button)->isChecked());
    e->Select(5, 0);
    EXPECT_FALSE(e->SelAttributes().Style() & k.style);
  }
  EXPECT_EQ(e->Text(), "one two");
  // No selection: what is typed next.
  e->Select(7, 0);
  QTest::keyClick(e, Qt::Key_B, Qt::ControlModifier);
  QTest::keyClicks(e, "X");
  e->Select(7, 1);
  EXPECT_EQ(e->SelText(), "X");
  EXPECT_TRUE(e->SelAttributes().Style() & richtext::fsBold);
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR")) form->grab().save(QString(keep) + "/richtext-editor-ctrl-b.png");
  // A read-only text keeps its styles.
  e->SetReadOnly(true);
  // "one" is still plain, as only the X was made bold, so any bold found at position 1 would have
  // come from this key press.
  e->Select(0, 3);
  QTest::keyClick(e, Qt::Key_B, Qt::ControlModifier);
  e->Select(1, 0);
  EXPECT_FALSE(e->SelAttributes().Style() & richtext::fsBold);
  EXPECT_FALSE(form->Tool("BoldButton")->isChecked());
}

TEST_F(RichtextForm, ANewTextIsWrittenInTheElementsFont) {
  report->Font()->SetName("Liberation Serif");
  report->Font()->SetSize(14);
  auto* band = new TBRDesignBand(root.get());
  band->SetName("TitleBand1");
  // The element sits in the band and the band in the report. Through this chain the element gets
  // the report's font as long as it has none of its own.
  band->SetParent(report);
  element->SetParent(band);
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::string name;
    int size;
  };
  // The order matters: both cases use the same element, and once the second has set the element's
  // own font, the inherited one no longer shows.
  const Case cases[] = {
      {"the report's font, through band and element", [] {}, "Liberation Serif", 14},
      {"the element's own font", [this] {
         element->Font()->SetName("DejaVu Sans");
         element->Font()->SetSize(11);
       }, "DejaVu Sans", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setUp();
    // The round before stored "Hallo" in the element. It must be empty again, because a stored
    // text brings its own font and the element's would not be used.
    element->SetLines("");
    auto form = Open();
    TCustomRichEdit* e = form->Editor();
    EXPECT_EQ(e->SelAttributes().Name(), c.name);
    EXPECT_EQ(e->SelAttributes().Size(), c.size);
    EXPECT_EQ(form->FontName()->currentText().toStdString(), c.name);
    EXPECT_EQ(form->FontSize()->Text(), std::to_string(c.size));
    // What is typed is stored in that font.
    e->setFocus();
    QTest::keyClicks(e, "Hallo");
    form->StoreTo();
    // A second, independent editor reads the stored text, so the font must really be in the
    // element's RTF and not just in the state of the open form.
    TCustomRichEdit back;
    back.LoadFromString(element->Lines());
    back.SelectAll();
    EXPECT_EQ(back.SelAttributes().Name(), c.name);
    EXPECT_EQ(back.SelAttributes().Size(), c.size);
    if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"); keep && &c == &cases[0])
      form->grab().save(QString(keep) + "/richtext-editor-report-font.png");
  }
  // A text that names its fonts keeps them.
  element->SetLines(kBoldCentred);
  // The element's own font is still DejaVu Sans 11 from the last case, so Arial 10 can only have
  // come from the text itself.
  auto form = Open();
  EXPECT_EQ(form->Editor()->SelAttributes().Name(), "Arial");
  EXPECT_EQ(form->Editor()->SelAttributes().Size(), 10);
}

TEST_F(RichtextForm, IndentMarkersDraggedSetTheIndents) {
  struct Case {
    TRulerMarker::Kind marker;
    int dx;
    // The left indent is counted from the first-line indent. When the first marker moves to 23,
    // left becomes -23, and 23 - 23 = 0 keeps the left marker where it was.
    int first, left, right;
  };
  // Markers start at 0 indents: first and left at 2, right 14 from the end.
  const Case cases[] = {
      {TRulerMarker::FirstIndent, 30, 23, -23, 0},  // trunc((32 + 5 - 6) * 3/4) = 23; the left marker stays
      {TRulerMarker::FirstIndent, 7, 6, -6, 0},     // trunc((9 + 5 - 6) * 3/4) = 6
      {TRulerMarker::LeftIndent, 20, 0, 15, 0},     // trunc((22 + 5 - 6) * 3/4) = 15
      {TRulerMarker::LeftIndent, 0, 0, 0, 0},
      {TRulerMarker::RightIndent, -40, 0, 0, 30},   // trunc((54 + 5 - 2) * 3/4) - 12 = 30
      {TRulerMarker::RightIndent, 0, 0, 0, 0},
  };
  // Each case gets a new text and a new form, so the markers are back at zero indents and the
  // expected numbers do not build on the drag before. The two cases with a dx of 0 show that a
  // mere click leaves the indents at 0: for the right marker trunc((14 + 5 - 2) * 3/4) - 12 = 0.
  for (const Case& c : cases) {
    element->SetLines("{\\rtf1 line}");
    auto form = Open();
    TRulerMarker* marker = form->Marker(c.marker);
    TRulerMarker* left = form->Marker(TRulerMarker::LeftIndent);
    const int leftBefore = left->x();
    // The drag grabs the marker at x = 5, its middle, and the sums in the table rest on that.
    // Another width would make them wrong, so the test stops here first.
    ASSERT_EQ(marker->width(), 10);
    QTest::mousePress(marker, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(form->Dragging);
    // Points are relative to the marker, so the move carries the whole distance dx and the release
    // names the marker's middle again.
    QTest::mouseMove(marker, QPoint(5 + c.dx, 5));
    QTest::mouseRelease(marker, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(form->Dragging);
    richtext::TParaAttributes& p = form->Editor()->Paragraph();
    EXPECT_EQ(p.FirstIndent(), c.first) << c.marker << " " << c.dx;
    EXPECT_EQ(p.LeftIndent(), c.left) << c.marker << " " << c.dx;
    EXPECT_EQ(p.RightIndent(), c.right) << c.marker << " " << c.dx;
    if (c.marker == TRulerMarker::FirstIndent) {
      // The indents are whole numbers cut off by trunc, so the left marker may land one pixel
      // beside its old place when it is set again from them.
      EXPECT_LE(std::abs(left->x() - leftBefore), 1);
    }
  }
}

TEST_F(RichtextForm, ExpressionsAndTheEmptyLineMarkerGoThroughTheClipboard) {
  auto form = Open();
  TCustomRichEdit* e = form->Editor();
  e->SetText("Summe: 1+2 Ende\r\nzweite Zeile");
  e->Select(7, 3);  // "1+2" is the starting expression
  // An old clipboard text, so that the check below can tell whether the insertion really went
  // through the clipboard and replaced it.
  QGuiApplication::clipboard()->setText("vorher");
  QString started;
  // The answer is prepared before the click, as the builder comes up during the click and must be
  // closed for it to return. started receives the expression the builder opened with.
  designeruitest::AnswerNextBuilder("OKButton", &started);
  form->Tool("ExpressionButton")->click();
  EXPECT_EQ(started, "1+2");
  // The number expression is wrapped in STR( ) and set between %% marks, and the result takes the
  // place of the selected "1+2".
  EXPECT_EQ(e->Lines().Strings(0), "Summe: %%STR(1+2)%% Ende");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "%%STR(1+2)%%");
  // A string expression stays as it is.
  e->Select(0, 0);
  designeruitest::AnswerNextBuilder("OKButton", nullptr, "'x'");
  form->MenuAction("InsertExpressionItem")->trigger();
  EXPECT_EQ(e->Lines().Strings(0), "%%'x'%%Summe: %%STR(1+2)%% Ende");
  // The marker goes to the start of the caret's line.
  e->Select(e->Lines().Strings(0).size() + 1 + 4, 0);
  form->Tool("EmptyLineButton")->click();
  EXPECT_EQ(e->Lines().Strings(1), "%DELzweite Zeile");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "%DEL");
}

TEST_F(RichtextForm, SaveAsksForANameAndOverwriteNoWritesNothing) {
  auto form = Open();
  TCustomRichEdit* e = form->Editor();
  e->setFocus();
  QTest::keyClicks(e, "Gruss aus Bonn");
  // Untitled: Save is Save As.
  const std::string target = Path("brief.rtf");
  // A file left in the folder would bring up the overwrite question and change the course of the
  // first save.
  std::remove(target.c_str());
  chosenFile = target;
  form->MenuAction("FileSaveItem")->trigger();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].save);
  EXPECT_EQ(requests[0].filter, "Rich Text Files (*.RTF)|*.RTF|Text Files (*.TXT)|*.TXT");
  EXPECT_EQ(form->FileName, target);
  EXPECT_FALSE(e->Modified());
  EXPECT_TRUE(ReadFile(target).starts_with("{\\rtf1"));
  // Overwrite answered No: the file stays as it was.
  const std::string saved = ReadFile(target);
  // The save cleared the modified flag; typing sets it again, which the check after the refused
  // overwrite and the New command below both need.
  QTest::keyClicks(e, " und Koeln");
  answer = mrNo;
  form->MenuAction("FileSaveAsItem")->trigger();
  EXPECT_EQ(messages.back(), "OK to overwrite " + target);
  EXPECT_EQ(ReadFile(target), saved);
  EXPECT_TRUE(e->Modified());
  // New on modified text clears it without asking.
  const std::size_t asked = messages.size();
  form->MenuAction("FileNewItem")->trigger();
  EXPECT_EQ(messages.size(), asked);
  EXPECT_EQ(e->Text(), "");
  EXPECT_EQ(form->FileName, "Untitled");
  // The saved words come back through another program.
  const std::string dir = designeruitest::TempDir();
  // A profile of its own: soffice would otherwise hand the job to another running instance.
  const std::string cmd = "cd '" + dir + "' && soffice -env:UserInstallation=file://" + dir +
                          "/soffice-profile --headless --convert-to txt:Text --outdir '" + dir + "' '" + target +
                          "' >/dev/null 2>&1";
  // The converter names its output after the input, so brief.rtf becomes brief.txt. soffice must
  // be on the path, and the text is read only after it has ended with 0. The file holds the first
  // save, without " und Koeln".
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_NE(ReadFile(Path("brief.txt")).find("Gruss aus Bonn"), std::string::npos);
}

TEST_F(RichtextForm, AFailedSaveShowsItsErrorKeepsTheFileAndStopsTheOpen) {
  auto form = Open();
  TCustomRichEdit* e = form->Editor();
  const std::string target = Path("offen.rtf");
  e->SetText("erste Fassung");
  chosenFile = target;
  // Yes also answers the overwrite question, should the file exist already.
  answer = mrYes;
  ASSERT_TRUE(form->FileSaveAs());
  const std::string saved = ReadFile(target);
  e->setFocus();
  QTest::keyClicks(e, " geaendert");
  ASSERT_TRUE(e->Modified());
  requests.clear();
  messages.clear();
  {
    // While this handle holds the file open for writing, the form's save is expected to fail.
    // Opening first asks about the changes, gets Yes, tries to save and then has to give up. The
    // block closes the handle before the later steps use the file again.
    platform::TFileHandle writer(target, platform::FileMode::ReadWrite);
    form->Tool("OpenButton")->click();
  }
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Save changes to " + target + "?");
  EXPECT_NE(messages[1].find(target), std::string::npos) << messages[1];
  // The open stopped before its dialog; text and file are kept.
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(ReadFile(target), saved);
  EXPECT_NE(e->Text().find("geaendert"), std::string::npos);
  // Cancel stops silently; No opens and takes the read-only tick.
  answer = mrCancel;
  messages.clear();
  EXPECT_FALSE(form->FileOpen());
  // Only the question itself: Cancel must neither try to save nor report an error.
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_TRUE(requests.empty());
  answer = mrNo;
  readOnlyTick = true;
  // chosenFile still names the saved file, so No drops " geaendert" and loads "erste Fassung" back
  // from disk.
  EXPECT_TRUE(form->FileOpen());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].save);
  EXPECT_EQ(e->Text(), "erste Fassung");
  EXPECT_TRUE(e->ReadOnly());
  EXPECT_FALSE(e->Modified());
}

// A file named beyond ASCII: saved under its own name (the folder entry
// holds its UTF-8 bytes); the questions name it in the messages' code page.
TEST_F(RichtextForm, AFileNamedBeyondAsciiIsSavedUnderItsNameAndNamedInTheQuestions) {
  auto form = Open();
  TCustomRichEdit* e = form->Editor();
  const std::string folder = Path("B\xC3\xBCro");
  std::filesystem::create_directories(folder);
  // The literal is split before the "e" because e is a hex digit: written in one piece, \x9Fe
  // would be read as a single escape.
  const std::string target = folder + "/Gr\xC3\xBC\xC3\x9F" "e.rtf";  // Grüße
  std::filesystem::remove(target);
  e->SetText("Gruss");
  chosenFile = target;
  ASSERT_TRUE(form->FileSaveAs());
  EXPECT_EQ(form->FileName, target);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().native());
  // The whole listing is compared, so a second entry under a wrongly encoded name would be noticed
  // too.
  EXPECT_EQ(names, std::vector<std::string>{"Gr\xC3\xBC\xC3\x9F" "e.rtf"});
  answer = mrNo;
  messages.clear();
  ASSERT_FALSE(form->FileSaveAs());
  ASSERT_EQ(messages.size(), 1u);
  // The message holds one byte for an umlaut where the path holds two, so both are turned into
  // Unicode before they are compared.
  EXPECT_EQ(text::Cp1252ToQString(messages[0]), QString::fromUtf8("OK to overwrite " + target));
  // Opening asks about changes only when there are some, and the save above left none, so
  // something is typed first.
  e->setFocus();
  QTest::keyClicks(e, " und mehr");
  answer = mrCancel;
  messages.clear();
  EXPECT_FALSE(form->FileOpen());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(text::Cp1252ToQString(messages[0]), QString::fromUtf8("Save changes to " + target + "?"));
}

TEST_F(RichtextForm, LoadingATextFileOverASelectionKeepsTheFormAlive) {
  // Replacing the document while text is selected leaves the editor briefly
  // without a cursor; the form's selection handler still reads the
  // attributes then.
  const std::string plain = Path("notiz.txt");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the form opens it.
  std::ofstream(plain, std::ios::binary) << "erste Zeile\r\nzweite Zeile\r\n";
  auto form = Open();
  TCustomRichEdit* e = form->Editor();
  e->setFocus();
  QTest::keyClicks(e, "etwas Text");
  QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
  // Without a selection the load below would not reach the case this test is for.
  ASSERT_FALSE(e->textCursor().selectedText().isEmpty());
  answer = mrNo;
  chosenFile = plain;
  EXPECT_TRUE(form->FileOpen());
  EXPECT_EQ(e->Text(), "erste Zeile\r\nzweite Zeile\r\n");
  e->SetSelStart(3);
  EXPECT_FALSE(form->Tool("BoldButton")->isChecked());
  EXPECT_TRUE(form->Tool("LeftAlign")->isChecked());
}

TEST_F(RichtextForm, LoadsUtf8AndWindows1252TextFilesAsTheSameText) {
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"utf8.txt", "Gr\xC3\xBC\xC3\x9F" "e aus dem B\xC3\xBC" "ro\r\n"},
      {"utf8-bom.txt", "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e aus dem B\xC3\xBC" "ro\r\n"},
      {"cp1252.txt", "Gr\xFC\xDF" "e aus dem B\xFC" "ro\r\n"},
  };
  for (const auto& f : files) {
    const std::string path = Path(f.name);
    std::ofstream(path, std::ios::binary) << f.bytes;
    auto form = Open();
    answer = mrNo;
    chosenFile = path;
    ASSERT_TRUE(form->FileOpen()) << f.name;
    EXPECT_EQ(form->Editor()->Text(), "Gr\xFC\xDF" "e aus dem B\xFC" "ro\r\n") << f.name;
  }
}

TEST_F(RichtextForm, OkAndEndCopyTheTextIntoTheElement) {
  element->SetLines("{\\rtf1 alt}");
  element->SetColor(clWhite);
  // The order matters: the cancelled round comes last and must find the text that "Ende" stored in
  // the round before.
  for (const char* how : {"OK", "Ende", "Abbrechen"}) {
    // EditRichTextProperties returns only when its dialog is closed, so the test's steps are
    // queued beforehand and run from the timer inside the dialog's own event loop.
    QTimer::singleShot(20, [how] {
      auto* form = qobject_cast<TRichtextPropertyForm*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      form->Editor()->SetText(std::string("neu ") + how);
      form->AutoStretchBox()->setChecked(true);
      if (std::string(how) == "Ende")
        form->MenuAction("FileExitItem")->trigger();
      else if (std::string(how) == "OK")
        form->findChild<QPushButton*>("OKButton")->click();
      else
        form->findChild<QPushButton*>("CancelButton")->click();
    });
    const bool ok = EditRichTextProperties(*designer, nullptr, element);
    TCustomRichEdit back;
    back.LoadFromString(element->Lines());
    if (std::string(how) == "Abbrechen") {
      EXPECT_FALSE(ok);
      EXPECT_EQ(back.Text(), "neu Ende");
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(back.Text(), std::string("neu ") + how);
      EXPECT_TRUE(element->AutoStretch);
    }
  }
}

TEST_F(RichtextForm, TheEditedTextPrintsWithItsBoldFace) {
  report->ShowProgressWindow = false;
  // The title becomes the name of the PDF file that is read back below.
  report->ReportTitle = "richtext element";
  auto* band = new TBRDesignBand(root.get());
  band->SetName("DetailBand1");
  band->SetBandType(TBRBandType::rbDetail);
  band->SetParent(report);
  band->SetBandHeight(300);
  element->SetParent(band);
  element->SetSize(0, 0, 1500, 200);
  QTimer::singleShot(20, [] {
    auto* form = qobject_cast<TRichtextPropertyForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    TCustomRichEdit* e = form->Editor();
    e->setFocus();
    QTest::keyClicks(e, "Gedruckt ");
    // Nothing is selected, so the click sets the style for the word typed next and "Gedruckt "
    // stays regular.
    form->Tool("BoldButton")->click();
    QTest::keyClicks(e, "Fettschrift");
    form->FontName()->setEditText("Liberation Sans");
    e->SelectAll();
    // Only the font name changes over the whole text. The bold of the second word has to survive
    // this and be stored with OK.
    e->SelAttributes().SetName("Liberation Sans");
    form->findChild<QPushButton*>("OKButton")->click();
  });
  ASSERT_TRUE(EditRichTextProperties(*designer, nullptr, element));
  report->RunPrint(false);
  const std::string pdf = designeruitest::PdfDir() + "/richtext element.pdf";
  const QString text = pdftools::PdfText(pdf);
  EXPECT_TRUE(text.contains("Gedruckt Fettschrift")) << text.toStdString();
  const QString fonts = pdftools::Run("pdffonts", {QString::fromStdString(pdf)});
  // pdffonts lists the names of the fonts in the PDF, and a bold face carries "Bold" in its name.
  // The word was therefore printed with a real bold face.
  EXPECT_TRUE(fonts.contains("Bold")) << fonts.toStdString();
}

}  // namespace
