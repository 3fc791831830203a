// A German dialog takes the English texts of a language file by its
// components' objectNames; the data-set dialogs' widget routines.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fstream>

#include "designer/stream/language_ini_file.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/form_routines.h"
#include "designer/ui/widget_language_target.h"
#include "platform/component/control.h"
#include "platform/data/data_source.h"
#include "platform/data/list_dataset.h"
#include "platform/text.h"
#include "private_session_bus.h"

namespace {
// The dialog as the designer's German form has it.
struct GermanDialog {
  // Held by value, and the owner of everything below: the other members are plain pointers to its
  // direct or indirect children, which Qt deletes with it.
  QDialog dialog;
  QLabel* label;
  QGroupBox* group;
  QComboBox* kind;
  QListWidget* list;
  QTabWidget* pages;
  QPlainTextEdit* help;
  QPushButton* ok;
  QPushButton* cancel;
  QDialogButtonBox* buttons;
  QAction* save;
  GermanDialog() {
    // This name does two jobs in the language file: it is the section [TDataSetupForm], and the
    // key TDataSetupForm.Caption inside that section sets the window title.
    dialog.setObjectName("TDataSetupForm");
    dialog.setWindowTitle(QString::fromUtf8("Datenquelle einrichten"));
    auto* layout = new QVBoxLayout(&dialog);
    label = new QLabel(QString::fromUtf8("Tabelle:"), &dialog);
    label->setObjectName("LabelTable");
    label->setToolTip(QString::fromUtf8("Die Tabelle der Datenquelle"));
    group = new QGroupBox(QString::fromUtf8("Felder"), &dialog);
    group->setObjectName("GroupFields");
    auto* inner = new QVBoxLayout(group);
    kind = new QComboBox(group);
    kind->setObjectName("ComboKind");
    kind->addItems({QString::fromUtf8("Tabelle"), QString::fromUtf8("Abfrage")});
    list = new QListWidget(group);
    list->setObjectName("ListOrder");
    list->addItems({QString::fromUtf8("Aufsteigend"), QString::fromUtf8("Absteigend")});
    inner->addWidget(kind);
    inner->addWidget(list);
    pages = new QTabWidget(&dialog);
    pages->setObjectName("Pages");
    // The page widgets have no objectName; their tab texts are reached through the tab widget's
    // own name, as Pages.Item1 and Pages.Item2.
    pages->addTab(new QWidget, QString::fromUtf8("Allgemein"));
    pages->addTab(new QWidget, QString::fromUtf8("Erweitert"));
    help = new QPlainTextEdit(&dialog);
    help->setObjectName("MemoHelp");
    help->setPlainText(QString::fromUtf8("Wählen Sie eine Tabelle.\nDie Felder folgen.\nDann OK."));
    buttons = new QDialogButtonBox(&dialog);
    buttons->setObjectName("Buttons");
    ok = buttons->addButton(QString::fromUtf8("Übernehmen"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ButtonOK");
    cancel = buttons->addButton(QString::fromUtf8("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("ButtonCancel");
    save = new QAction(QString::fromUtf8("Speichern"), &dialog);
    save->setObjectName("ActionSave");
    // The combo and the list already sit in the group's inner layout, and the action is no widget,
    // so none of them is listed here.
    for (QWidget* w : std::initializer_list<QWidget*>{label, group, pages, help, buttons}) layout->addWidget(w);
  }
};

// Gives each test a folder of its own for language files. LanguageFileName and the cache behind it
// outlive a test, so TearDown resets both before the folder goes; otherwise a later test could
// meet the name or the texts of a deleted file.
class DialogLanguage : public ::testing::Test {
protected:
  void SetUp() override { dir_ = testsupport::MakeTempDir("tv-dialog-lang-") + "/"; }
  void TearDown() override {
    LanguageFileName.clear();
    FreeLanguageIniCache();
    testsupport::RemoveTree(dir_);
  }
  std::string dir_;
};

TEST_F(DialogLanguage, AGermanDialogTakesTheTextsOfItsSection) {
  GermanDialog d;
  LanguageFileName = dir_ + "english.lng";
  // The stream is a temporary: it is flushed and closed at the end of this statement, so
  // LoadFormLanguage below reads a complete file. The entries mix plain values with edge cases:
  // quotes, blanks, an empty value, a missing item, an unknown component, a foreign section and a
  // repeated one.
  std::ofstream(LanguageFileName, std::ios::binary)
      << "[TDataSetupForm]\r\n"
         "TDataSetupForm.Caption=\"Set up data source\"\r\n"
         "LabelTable.Caption='Table:'\r\n"
         "LabelTable.Hint=The data source's table\r\n"
         "GroupFields.Caption=Fields\r\n"
         "ComboKind.Item1=Table\r\n"
         "ComboKind.Item2=Query\r\n"
         "ListOrder.Item2=Descending\r\n"
         "Pages.Item1=General\r\n"
         "Pages.Item2=\r\n"
         "MemoHelp.Item1=Choose a table.\r\n"
         "MemoHelp.Item2=Then OK.\r\n"
         "ButtonOK.Caption= Apply \r\n"
         "ButtonCancel.Caption=Cancel\r\n"
         "ActionSave.Caption=Save\r\n"
         "ActionSave.Hint=Save the settings\r\n"
         "Unknown.Caption=nobody\r\n"
         "\r\n"
         "[OtherForm]\r\n"
         "ButtonOK.Caption=Wrong\r\n"
         "[TDataSetupForm]\r\n"
         "GroupFields.Caption=Dropped\r\n";
  LoadFormLanguage(&d.dialog);
  // A pair of double or single quotes around a value is dropped, as here and in 'Table:' below,
  // while the apostrophe inside the hint's text stays.
  EXPECT_EQ(d.dialog.windowTitle(), "Set up data source");
  EXPECT_EQ(d.label->text(), "Table:");
  EXPECT_EQ(d.label->toolTip(), "The data source's table");
  EXPECT_EQ(d.group->title(), "Fields");  // a repeated section counts once
  EXPECT_EQ(d.kind->itemText(0), "Table");
  EXPECT_EQ(d.kind->itemText(1), "Query");
  // Items count from 1 in the file and from 0 in the widget. ListOrder has no Item1, so entry 0
  // stays German, and Item2 replaces entry 1.
  EXPECT_EQ(d.list->item(0)->text(), QString::fromUtf8("Aufsteigend"));
  EXPECT_EQ(d.list->item(1)->text(), "Descending");
  EXPECT_EQ(d.pages->tabText(0), "General");
  EXPECT_EQ(d.pages->tabText(1), QString::fromUtf8("Erweitert"));  // empty: unchanged
  // Unlike the list, a memo is refilled as a whole: the German text had three lines, and the third
  // does not survive beside the two translated ones.
  EXPECT_EQ(d.help->toPlainText(), "Choose a table.\nThen OK.");  // the translation's two lines
  EXPECT_EQ(d.ok->text(), " Apply ");  // blanks are the value's
  EXPECT_EQ(d.cancel->text(), "Cancel");
  EXPECT_EQ(d.save->text(), "Save");
  // A QAction without a tooltip of its own answers with its text, which would be "Save"; the
  // longer text shows that the Hint entry was applied.
  EXPECT_EQ(d.save->toolTip(), "Save the settings");
  d.dialog.resize(420, 380);
  const QString shot = QString::fromStdString(dir_ + "dialog.png");
  ASSERT_TRUE(d.dialog.grab().save(shot));
  // The picture in dir_ disappears with the folder in TearDown; when the environment variable
  // names a directory, a second copy is kept there.
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR")) d.dialog.grab().save(QString(keep) + "/language_dialog.png");
}

TEST_F(DialogLanguage, RefilledMemoLinesLeaveTheRestOfTheDialogToTranslate) {
  // A memo with lines, named components after it (in the walk, its text
  // document's objects come between): refilling the memo frees some of them.
  QDialog dialog;
  dialog.setObjectName("MemoPropertyForm");
  auto* layout = new QVBoxLayout(&dialog);
  auto* memo = new QPlainTextEdit(&dialog);
  memo->setObjectName("MemoEdit");
  memo->setPlainText(QString::fromUtf8("Erste Zeile\nZweite Zeile\nDritte Zeile"));
  layout->addWidget(memo);
  auto* after = new QLabel(QString::fromUtf8("Schriftart"), &dialog);
  after->setObjectName("FontLabel");
  layout->addWidget(after);
  auto* wrap = new QPushButton(QString::fromUtf8("Umbruch"), &dialog);
  wrap->setObjectName("WrapButton");
  layout->addWidget(wrap);
  LanguageFileName = dir_ + "english.lng";
  std::ofstream(LanguageFileName, std::ios::binary) << "[MemoPropertyForm]\r\n"
                                                       "MemoEdit.Item1=First line\r\n"
                                                       "MemoEdit.Item2=Second line\r\n"
                                                       "FontLabel.Caption=Font\r\n"
                                                       "WrapButton.Caption=Wrap\r\n";
  // The second round starts from texts that are already translated. Values are found by objectName
  // and not by the German text, so loading again must give the same result, with the memo refilled
  // once more.
  for (int round = 0; round < 2; ++round) {
    LoadFormLanguage(&dialog);
    EXPECT_EQ(memo->toPlainText(), "First line\nSecond line");
    EXPECT_EQ(after->text(), "Font");
    EXPECT_EQ(wrap->text(), "Wrap");
  }
}

TEST_F(DialogLanguage, AMissingFileIsReportedOncePerAttempt) {
  std::vector<std::string> shown;
  // Takes the place of the message display, so the error is collected here and no box opens.
  ScopedShowMessageHook hook([&](const TMessageText& text, TMsgDlgType type, TMsgDlgButtons, int) {
    EXPECT_EQ(type, TMsgDlgType::mtError);
    shown.push_back(text.Cp1252());
    return static_cast<int>(mrOk);
  });
  GermanDialog d;
  LanguageFileName = dir_ + "fehlt.lng";
  LoadFormLanguage(&d.dialog);
  EXPECT_EQ(shown, (std::vector<std::string>{"File " + LanguageFileName + " not found!"}));
  LoadFormLanguage(&d.dialog);
  // A failed load is not remembered as done: the second call reports the missing file again, which
  // makes two messages for two attempts.
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(d.dialog.windowTitle(), QString::fromUtf8("Datenquelle einrichten"));
}

TEST_F(DialogLanguage, DisablingAFormLeavesPanelsAndCancel) {
  GermanDialog d;
  auto* closeButton = new QPushButton(QString::fromUtf8("Schließen"), &d.dialog);
  // This button stands outside the button box and has no objectName; it carries a modalResult
  // property, and the test expects it to stay usable like the cancel button.
  closeButton->setProperty("modalResult", 2);
  DisableFormControls(&d.dialog);
  EXPECT_FALSE(d.label->isEnabled());
  EXPECT_FALSE(d.kind->isEnabled());
  EXPECT_FALSE(d.help->isEnabled());
  EXPECT_FALSE(d.ok->isEnabled());
  EXPECT_TRUE(d.cancel->isEnabled());
  EXPECT_TRUE(closeButton->isEnabled());
  // Qt disables the children of a disabled widget, so the box itself must stay enabled or the
  // cancel button inside it could not be. The OK button is therefore switched off singly.
  EXPECT_TRUE(d.buttons->isEnabled());
}

TEST_F(DialogLanguage, TheDataSetComboListsTheDataSources) {
  auto owner = component::MakeOwned<TComponent>();
  // These pointers own nothing: the data sets and sources belong to owner, which is declared
  // before the combo and so outlives it.
  std::vector<TDataSource*> sources;
  for (const char* name : {"Kunden", "Anrufe", "Orte"}) {
    auto* ds = component::Create<TListDataSet>(owner.get());
    ds->SetName(name);
    auto* s = component::Create<TDataSource>(owner.get());
    s->SetDataSet(ds);
    sources.push_back(s);
  }
  QComboBox combo;
  combo.addItem("alt");
  // Of the last two arguments the first is the source to select and the second the one to leave
  // out. Three sources less Kunden plus the "(keine)" entry make three rows, and the old entry
  // "alt" is gone. Orte lands at index 2 and is current.
  FillDatasetCombo(&combo, sources, text::Utf8ToCp1252("(keine)"), sources[2], sources[0]);
  ASSERT_EQ(combo.count(), 3);
  EXPECT_EQ(combo.itemText(0), "(keine)");
  EXPECT_EQ(combo.itemText(1), "Anrufe");
  EXPECT_EQ(combo.itemText(2), "Orte");
  EXPECT_EQ(combo.currentIndex(), 2);
  EXPECT_EQ(SelectedDataSource(&combo), sources[2]);
  // With no source to select, the "(keine)" row at index 0 becomes current, and SelectedDataSource
  // answers null for it.
  FillDatasetCombo(&combo, sources, "(keine)", nullptr, nullptr);
  EXPECT_EQ(combo.currentIndex(), 0);
  EXPECT_EQ(SelectedDataSource(&combo), nullptr);
}

}  // namespace
