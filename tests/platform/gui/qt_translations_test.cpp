// Qt's own texts in German once the program's loader ran: the standard
// buttons under a question and the titles of Qt's dialogs.
#include "platform/gui/qt_translations.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>

#include <utility>
#include <vector>

#include "platform/gui/dialogs.h"

namespace {

// Installs the translations for one test and takes them away again, so
// that the other tests of this program see Qt's own texts.
class QtTranslationsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");  // nothing loaded yet
    translator_ = gui::InstallQtTranslations();
    ASSERT_NE(translator_, nullptr) << "qtbase_de.qm not found (package qt6-translations-l10n)";
  }
  void TearDown() override {
    QCoreApplication::removeTranslator(translator_);
    delete translator_;
  }
  QTranslator* translator_ = nullptr;
};

TEST_F(QtTranslationsTest, StandardButtonsAndDialogTitlesAreGerman) {
  const std::vector<std::pair<QString, QString>> texts = {
      {QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Ja"},
      {QCoreApplication::translate("QPlatformTheme", "&No"), "&Nein"},
      {QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen"},
      {QCoreApplication::translate("QFontDialog", "Select Font"), QString::fromUtf8("Schriftart ausw\xC3\xA4hlen")},
      {QCoreApplication::translate("QFileDialog", "Save As"), "Speichern unter"},
      {QCoreApplication::translate("QPrintDialog", "Print"), "Drucken"},
      {QCoreApplication::translate("QPrintWidget", "Printer"), "Drucker"},
      {QCoreApplication::translate("QPrintPreviewDialog", "Page Setup"), "Seite einrichten"},
  };
  for (const auto& [got, want] : texts) EXPECT_EQ(got, want);
  // Called again, the loader keeps the one translator.
  EXPECT_EQ(gui::InstallQtTranslations(), translator_);
  QFontDialog font;
  EXPECT_EQ(font.windowTitle(), QString::fromUtf8("Schriftart ausw\xC3\xA4hlen"));
}

// The program's own question box: German text, German buttons.
TEST_F(QtTranslationsTest, AQuestionBoxAnswersInGerman) {
  QStringList buttons;
  QTimer::singleShot(50, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    box->button(QMessageBox::Cancel)->click();
  });
  const int answer = gui::MessageBox("Speichern?", "Frage", gui::MB_YESNOCANCEL | gui::MB_ICONQUESTION);
  EXPECT_EQ(answer, gui::IDCANCEL);
  buttons.sort();
  EXPECT_EQ(buttons, QStringList({"&Ja", "&Nein", "Abbrechen"}));
}

}  // namespace
