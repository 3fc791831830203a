// The designer's own messages are engine text (Windows-1252): their umlauts
// and the paths they name (the system's UTF-8, converted once) show as
// written when the message box converts them for the screen.
#include <gtest/gtest.h>

#include <QString>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "designer/data/legacy_datasets.h"
#include "designer/stream/designer_texts.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tests/designer/support/rep_designer_fixture.h"
#include "texttable/txt_dataset.h"

namespace {

class DesignerErrorTexts : public ::testing::Test, public designertest::EngineFixture {
protected:
  DesignerErrorTexts() {
    // The designer's German texts, as a window without a language file has them.
    AssignDesignerRuntimeTexts(*designer->RuntimeMessages());
    folder = designertest::TempDir() + "/B\xC3\xBCro " + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  std::string folder;  // UTF-8, with an umlaut
};

// What the user reads of the message a step shows (or of the error it raises).
QString Shown(const std::vector<std::string>& messages, const std::function<void()>& step) {
  const std::size_t before = messages.size();
  try {
    step();
  } catch (const Exception& e) {
    return text::Cp1252ToQString(e.Message());
  }
  return messages.size() > before ? text::Cp1252ToQString(messages.back()) : QStringLiteral("(no message)");
}

TEST_F(DesignerErrorTexts, ShowTheirUmlautsAndThePathsTheyName) {
  RegisterClasses({&TtxtDataset::StaticClass()});
  std::ofstream(folder + "/Leer.BR2").flush();
  std::filesystem::create_directories(folder + "/Ordner.BR2");
  // A report whose table goes away after it was saved.
  const std::string tlk = folder + "/Archiv.tlk", books = folder + "/B\xC3\xBC" "cher.BR2";
  std::ofstream(tlk, std::ios::binary) << "Nummer:C:20::\r\n~\r\n0891\r\n";
  auto* table = new TtxtDataset(designer->DatamoduleAt(0));
  table->SetName("Anrufe");
  table->SetDatabaseName(folder + "/");
  table->SetTableName("Archiv.tlk");
  table->Open();
  ASSERT_TRUE(designer->SaveReport(books));
  std::filesystem::remove(tlk);

  struct Case {
    const char* name;
    std::function<void()> step;
    std::string shown;  // UTF-8: what the user reads
    bool whole;         // else the text starts so (a reason of the system's follows)
  };
  const std::string f = folder;
  const Case cases[] = {
      {"missing report", [&] { designer->OpenReport(f + "/fehlt.BR2"); },
       "Reportdatei " + f + "/fehlt.BR2 nicht gefunden!", true},
      {"empty report", [&] { designer->OpenReport(f + "/Leer.BR2"); },
       "Error loading report. " + f + "/Leer.BR2: Datei ist leer", true},
      {"report that is a folder", [&] { designer->OpenReport(f + "/Ordner.BR2"); },
       "Reportdatei fehlerhaft! " + f + "/Ordner.BR2: Datei " + f +
           "/Ordner.BR2 kann nicht gelesen werden. Der Pfad bezeichnet einen Ordner, keine Datei.",
       true},
      {"save into a missing folder", [&] { designer->SaveReport(f + "/fehlt/Neu.BR2"); },
       "Fehler beim Schreiben von " + f + "/fehlt/Neu.BR2! " +
           text::Cp1252ToUtf8(platform::SystemErrorReason(ENOENT)),
       true},
      {"table that will not open", [&] { designer->OpenReport(books); },
       "Report B\xC3\xBC" "cher.BR2:\n\nFehler beim \xC3\x96" "ffnen der Tabelle Archiv.tlk\nDatenmenge: Anrufe\n", false},
      {"unsaved report",
       [&] {
         designer->MarkModified(true);
         designer->ConfirmDiscardChanges();
       },
       "Der aktuelle Report wurde noch nicht gespeichert! Trotzdem fortfahren?", true},
      {"data module beyond the list", [&] { designer->DatamoduleAt(7); },
       "Listenindex \xC3\xBC" "berschreitet das Maximum (7)", true},
      {"older database engine",
       [&] {
         auto* old = new TTable(root.get());
         old->SetName("Alt");
         old->Open();
       },
       "Alt: Die Datenbank-Engine (IDAPI32.DLL) ist unter Linux nicht verf\xC3\xBCgbar", true},
  };
  for (const Case& c : cases) {
    const QString shown = Shown(Messages, c.step);
    const QString expected = QString::fromUtf8(c.shown);
    if (c.whole)
      EXPECT_EQ(shown, expected) << c.name << ": " << shown.toStdString();
    else
      EXPECT_TRUE(shown.startsWith(expected)) << c.name << ": " << shown.toStdString();
  }
}

}  // namespace
