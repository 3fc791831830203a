// The plug-in program's messages show their umlauts, and the paths they
// name, as written: engine text (Windows-1252) converted once for the
// screen, and the report import's notices in the system's UTF-8.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <QVariantList>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_transaction.h"
#include "database/transaction/gdf_system.h"
#include "platform/component/control.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/text.h"
#include "plugin/edit_router.h"
#include "plugin/print_telvanto.h"
#include "plugin/report_import.h"
#include "plugin/tlk_simple_router.h"
#include "plugin_environment.h"
#include "private_session_bus.h"
#include "texttable/txt_dataset.h"

namespace {

// The temporary stream is closed at the end of the statement, so the file is complete when the
// function returns. An existing file is replaced.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// What the user reads of the error a step raises.
QString ShownError(const std::function<void()>& step) {
  try {
    step();
  } catch (const Exception& e) {
    // Message() holds Windows-1252 and is converted exactly once. If UTF-8 had slipped into it,
    // each umlaut would come out as two wrong characters and the comparison would fail.
    return text::Cp1252ToQString(e.Message());
  }
  // A step that succeeds also yields a text, so a test can require success by comparing with it.
  return QStringLiteral("(no error)");
}

// Sets up the report import with its database, transaction and text table below a folder with an
// umlaut in its path, so every message that names a path also tests its encoding.
class PluginErrorTexts : public ::testing::Test {
protected:
  void SetUp() override {
    // A data folder whose path holds an umlaut.
    folder_ = testsupport::MakeTempDir("tv-error-texts-") + "/B\xC3\xBCro/";
    // Only the temporary parent exists so far; the umlaut folder has to be created.
    std::filesystem::create_directories(folder_);
    root_ = component::MakeOwned<TForm>();
    root_->SetName("ErrorTextsHost");
    ta_ = component::Create<TGTransaction>(root_.get());
    db_ = component::Create<TGDataBase>(root_.get());
    db_->SetDatabaseName("PrivateTlkReportErrors");
    db_->SetVersionDDLText("0.0.0.0");
    db_->SetTransaction(ta_);
    import_ = component::Create<TtxtDataset>(root_.get());
    // The importer works on the three components, so it is built last and released first.
    importer_ = std::make_unique<TReportImport>(*db_, *ta_, *import_);
  }
  void TearDown() override {
    importer_.reset();
    // Releasing the form also ends the components it owns, and only then is the database system
    // shut down.
    root_.reset();
    ShutdownSystem();
    // Cuts the last folder name off to remove the whole temporary directory. The name is 6 bytes
    // long, not 5, because the umlaut takes two in UTF-8.
    testsupport::RemoveTree(folder_.substr(0, folder_.size() - std::string("B\xC3\xBCro/").size()));
  }

  std::string folder_;  // UTF-8, with a trailing "/"
  component::Owned<TForm> root_;
  // Owned by root_; these pointers must not be used or deleted once it is reset.
  TGTransaction* ta_ = nullptr;
  TGDataBase* db_ = nullptr;
  TtxtDataset* import_ = nullptr;
  std::unique_ptr<TReportImport> importer_;
};

// The report database's rebuild: one table file at a time in the folder,
// and the notice the rebuild leaves it out with.
TEST_F(PluginErrorTexts, TheReportImportNamesTheTableFileAndShowsItsUmlauts) {
  // A table is a header line for each column, a closing "~" and then the rows.
  const std::string good = "Name:C:10::\r\n~\r\nAnna\r\n";
  const std::string f = folder_;
  // The literal is split after \xBC because the following "b" is a hex digit and would be read as
  // part of the escape.
  const std::string leftOut = ". Die Tabelle wird nicht in die Berichtsdatenbank \xC3\xBC" "bernommen; Berichte \xC3\xBC"
                              "ber sie gehen erst wieder, wenn der Fehler behoben ist.";
  const std::string rule = "(nur Buchstaben ohne Umlaute, Ziffern und \"_\", am Anfang keine Ziffer)";
  // text is the file's content in Windows-1252, whereas file and shown are UTF-8. The \xDF in a
  // column name must therefore appear as \xC3\x9F in the notice.
  struct Case {
    const char* file;  // UTF-8
    std::string text;
    std::string shown;  // UTF-8: what the user reads
  };
  const Case cases[] = {
      {"\xC3\x9C" "bersicht.tlk", good,
       f + "\xC3\x9C" "bersicht.tlk: der Dateiname ist als Tabellenname der Berichtsdatenbank nicht erlaubt " + rule +
           "; benennen Sie die Datei um" + leftOut},
      {"Spalte.tlk", "Stra\xDF" "e:C:10::\r\n~\r\n",
       f + "Spalte.tlk: Spalte \"Stra\xC3\x9F" "e\": der Name ist als Datenbankfeld nicht erlaubt " + rule +
           "; benennen Sie die Spalte im Tabellenkopf um" + leftOut},
      {"Doppelt.tlk", "Name:C:10::\r\nNAME:I:0::\r\n~\r\n",
       f + "Doppelt.tlk: Spalte \"NAME\": der Name kommt in der Tabelle schon vor "
           "(Gro\xC3\x9F-/Kleinschreibung z\xC3\xA4hlt nicht); benennen Sie eine der Spalten im Tabellenkopf um" +
           leftOut},
      {"good.tlk", good,
       f + "good.tlk: der Name \"good\" ist in der Berichtsdatenbank schon an die Tabelle aus " + f +
           "Good.tlk vergeben (Gro\xC3\x9F-/Kleinschreibung z\xC3\xA4hlt dort nicht); \xC3\xBC" "bernommen wird jene "
           "Datei, diese wird ausgelassen. Ist sie eine Kopie, entfernen Sie sie aus dem Datenordner; sonst benennen "
           "Sie sie um."},
  };
  // This valid table stays in place for all rows. It must cause no notice itself, and it is the
  // one "good.tlk" collides with, which needs a file system that tells the two spellings apart.
  WriteFile(folder_ + "Good.tlk", good);
  for (const Case& c : cases) {
    WriteFile(folder_ + c.file, c.text);
    // A table that is refused does not make the rebuild raise; it is reported through Notices()
    // alone.
    EXPECT_EQ(ShownError([&] { importer_->Rebuild(folder_); }), QStringLiteral("(no error)")) << c.file;
    // Exactly one notice also shows that each rebuild starts its list afresh.
    ASSERT_EQ(importer_->Notices().size(), 1u) << c.file;
    EXPECT_EQ(importer_->Notices()[0], c.shown) << c.file;
    // Without this the next rebuild would report this file again.
    std::filesystem::remove(folder_ + c.file);
  }
  // An empty table and a damaged one are left out with a notice each.
  WriteFile(folder_ + "Leer.tlk", "");
  WriteFile(folder_ + "Ohne.tlk", "Name:C:10::\r\nAnna\r\n");
  importer_->Rebuild(folder_);
  std::vector<std::string> notices = importer_->Notices();
  // The test does not depend on the order in which the folder's files are read.
  std::sort(notices.begin(), notices.end());
  EXPECT_EQ(notices, (std::vector<std::string>{
                         f + "Leer.tlk: die Datei ist leer und hat keinen Tabellenkopf; sie wird nicht in die "
                             "Berichtsdatenbank \xC3\xBC" "bernommen",
                         f + "Ohne.tlk: Tabellenkopf ohne Abschlusszeile \"~\". Die Tabelle wird nicht in die "
                             "Berichtsdatenbank \xC3\xBC" "bernommen; Berichte \xC3\xBC" "ber sie gehen erst wieder, "
                             "wenn der Fehler behoben ist.",
                     }));
}

TEST_F(PluginErrorTexts, TheReportWindowAndTheRouterNameTheirFolderAndTable) {
  // A data folder that is not there.
  TfPrintTelvanto window(folder_ + "Fehlt/");
  // The window can be built on a missing folder; the error comes with ShowStep. The system's
  // reason is Windows-1252 and is converted to fit the UTF-8 around it.
  EXPECT_EQ(ShownError([&] { window.ShowStep(); }),
            QString::fromUtf8("Der Datenordner " + folder_ + "Fehlt/ kann nicht ge\xC3\xB6" "ffnet werden: " +
                              text::Cp1252ToUtf8(platform::SystemErrorReason(ENOENT)) +
                              " Bitte pr\xC3\xBC" "fen Sie, ob der Ordner besteht und lesbar ist."));
  // A router table that will not open: the caller hears which one.
  std::filesystem::create_directories(folder_ + "DATA");
  // Building the router does not raise either, although the folder holds no table; the failure
  // reaches the caller with the lookup.
  TfEditRouter router(folder_ + "DATA/");
  TTlkSimpleRouter automation(&router);
  const QString shown =
      ShownError([&] { automation.Invoke(QStringLiteral("GetBestNumber"), QVariantList{"0123", false, 0.0, 0}); });
  // Only the part naming the table is fixed; the reason after it is left open.
  EXPECT_TRUE(shown.startsWith(QString::fromUtf8("Routertabelle " + folder_ + "DATA/SimpleRouter.tlk: ")))
      << shown.toStdString();
}

}  // namespace
