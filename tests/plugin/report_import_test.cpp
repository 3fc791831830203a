// The report database's rebuild without a window: every column kind through
// the database's own table and gdftool, damaged and locked tables (left out
// and named, the others copied, the files untouched), the names the
// definition script cannot carry (left out and named, copies beside the
// phone log among them), appends of another process while tables are
// copied.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_transaction.h"
#include "database/transaction/gdf_system.h"
#include "platform/component/control.h"
#include "platform/data/field.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/text.h"
#include "plugin/report_import.h"
#include "file_holder.h"
#include "plugin_environment.h"
#include "private_session_bus.h"
#include "texttable/file_data.h"
#include "texttable/txt_dataset.h"
#include "tests/support/end_child.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

class ReportImportTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = testsupport::MakeTempDir("tv-report-import-") + "/";
    root_ = component::MakeOwned<TForm>();
    root_->SetName("ImportHost");
    ta_ = component::Create<TGTransaction>(root_.get());
    ta_->SetName("TAReport");
    db_ = component::Create<TGDataBase>(root_.get());
    db_->SetName("DBReport");
    db_->SetDatabaseName("PrivateTlkReportTest");
    db_->SetVersionDDLText("0.0.0.0");
    db_->SetTransaction(ta_);
    import_ = component::Create<TtxtDataset>(root_.get());
    importer_ = std::make_unique<TReportImport>(*db_, *ta_, *import_);
  }
  void TearDown() override {
    importer_.reset();
    root_.reset();
    ShutdownSystem();
    testsupport::RemoveTree(folder_);
  }

  std::string Database() const { return folder_ + kReportDatabaseFile; }

  // The rows of a table of the rebuilt database, each "field=value|...".
  std::vector<std::string> Rows(const std::string& table) {
    auto t = component::MakeOwned<TGTable>();
    t->SetDatabase(db_);
    t->SetTableName(table);
    t->Open();
    std::vector<std::string> rows;
    for (t->First(); !t->Eof(); t->Next()) {
      std::string row;
      for (TField* f : t->Fields()) row += (row.empty() ? "" : "|") + f->FieldName() + "=" + f->AsString();
      rows.push_back(row);
    }
    return rows;
  }

  // The notices as engine text, as the expected texts here are written
  // (their names are plain; names the code page cannot spell are checked
  // in their UTF-8 form where the user reads them).
  std::vector<std::string> Notices() const {
    std::vector<std::string> out;
    for (const std::string& n : importer_->Notices()) out.push_back(text::Utf8ToCp1252(n));
    return out;
  }

  // The tables of the rebuilt database, sorted.
  std::vector<std::string> TableNames() {
    TStringList names;
    db_->GetTableNames(names);
    std::vector<std::string> out;
    for (int i = 0; i < names.Count(); ++i) out.push_back(names.Strings(i));
    std::sort(out.begin(), out.end());
    return out;
  }

  // What is left in the data folder besides the text tables ("*.tlk" in
  // any letters).
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder_))
      if (e.path().extension() != ".tlk" && e.path().extension() != ".TLK")
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string folder_;
  component::Owned<TForm> root_;
  TGTransaction* ta_ = nullptr;
  TGDataBase* db_ = nullptr;
  TtxtDataset* import_ = nullptr;
  std::unique_ptr<TReportImport> importer_;
};

const char* const kKinds =
    "Nummer:C:20:Sort:\r\n"
    "Notiz:C:0::\r\n"
    "Anzahl:I:0::\r\n"
    "Aktiv:B:0::\r\n"
    "Preis:N:0::\r\n"
    "Am:D:0::\r\n"
    "Bild:X:4::\r\n"
    "~\r\n"
    "0049,Inland mit Komma\\, und mehr,7,T,0.02,2024-05-06 07:08:09,abc\r\n"
    "0171,,-3,F,1234.5,1999-12-31 23:59:59,\r\n"
    "0800,,,,,,\r\n";

TEST_F(ReportImportTest, EveryColumnKindReachesTheDatabaseWithItsValues) {
  WriteFile(folder_ + "Kinds.tlk", kKinds);
  // What a killed rebuild left goes at the next one.
  WriteFile(folder_ + "~PrivateTlkReport.a1B2c3", "half a database");
  importer_->Rebuild(folder_);
  ASSERT_TRUE(db_->Connected());
  EXPECT_EQ(db_->LocalFileName(), Database());
  // The column of an unknown kind is left out; the others keep their order.
  const std::vector<std::string> rows = Rows("Kinds");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0],
            "Nummer=0049|Notiz=Inland mit Komma, und mehr|Anzahl=7|Aktiv=True|Preis=0,02|Am=06.05.2024 07:08:09");
  EXPECT_EQ(rows[1], "Nummer=0171|Notiz=|Anzahl=-3|Aktiv=False|Preis=1234,5|Am=31.12.1999 23:59:59");
  EXPECT_EQ(rows[2], "Nummer=0800|Notiz=|Anzahl=|Aktiv=|Preis=|Am=");
  // Exact values, not their display: 0.02 and the second stay as they were.
  auto t = component::MakeOwned<TGTable>();
  t->SetDatabase(db_);
  t->SetTableName("Kinds");
  t->Open();
  EXPECT_EQ(t->FieldByName("Preis")->AsFloat(), 0.02);
  EXPECT_EQ(t->FieldByName("Am")->AsDateTime(), EncodeDateTime(2024, 5, 6, 7, 8, 9, 0));
  EXPECT_EQ(t->FindField("Bild"), nullptr);
  t.reset();
  importer_->Rebuild(folder_);  // the window shown again: a fresh copy
  db_->SetConnected(false);

  const std::string schema = RunCommand(BUILD_GDFTOOL " '" + Database() + "' schema 2>&1");
  for (const char* part : {"TKinds", "Nummer", "Notiz", "Anzahl", "Aktiv", "Preis", "Am"})
    EXPECT_NE(schema.find(part), std::string::npos) << part << "\n" << schema;
  EXPECT_EQ(schema.find("Bild"), std::string::npos) << schema;
  EXPECT_EQ(Leftovers(), std::vector<std::string>{kReportDatabaseFile});
}

TEST_F(ReportImportTest, TheDefinitionScriptHasOneLinePerColumn) {
  TReportImport::Snapshot s;
  s.Table = "PhoneLog";
  s.Columns = {{"CallFrom", 'C', 40}, {"Dauer", 'I', 0}, {"Bild", 'X', 0}, {"Start", 'D', 0}};
  EXPECT_EQ(TReportImport::DefinitionScript(s),
            "drop PhoneLog; drop TPhoneLog; create TGdfItemClass TPhoneLog (\r\n"
            "TGdfCharField CallFrom;\r\n"
            "TGdfIntegerField Dauer;\r\n"
            "\r\n"
            "TGdfDateTimeField Start;\r\n"
            ");\r\n"
            "create table PhoneLog on TPhoneLog;");
}

TEST_F(ReportImportTest, EmptyFolderEmptyTableRouterTableAndFieldInformation) {
  importer_->Rebuild(folder_);
  TStringList names;
  db_->GetTableNames(names);
  EXPECT_EQ(names.Count(), 0);

  WriteFile(folder_ + "Leer.tlk", "Name:C:10::\r\nWert:N:0::\r\n~\r\n");
  WriteFile(folder_ + "SimpleRouter.tlk", plugintest::RouterFixtureText());
  // The field information puts Wert before Name.
  WriteFile(folder_ + "FieldInfo.tlk",
            "FieldName:C:40:Sort:\r\nDisplayLabel:C:40::\r\nVisible:I:0::\r\nDisplayWidth:I:0::\r\nIndex:I:0::\r\n~\r\n"
            "Wert,Der Wert,1,10,0\r\n");
  importer_->Rebuild(folder_);
  TStringList all;
  db_->GetTableNames(all);
  std::vector<std::string> tables;
  for (int i = 0; i < all.Count(); ++i) tables.push_back(all.Strings(i));
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (std::vector<std::string>{"FieldInfo", "Leer", "SimpleRouter"}));
  EXPECT_TRUE(Rows("Leer").empty());
  auto t = component::MakeOwned<TGTable>();
  t->SetDatabase(db_);
  t->SetTableName("Leer");
  t->Open();
  ASSERT_EQ(t->FieldCount(), 2);
  EXPECT_EQ(t->Fields()[0]->FieldName(), "Wert");
  EXPECT_EQ(t->Fields()[1]->FieldName(), "Name");
  t.reset();
  const std::vector<std::string> router = Rows("SimpleRouter");
  ASSERT_EQ(router.size(), 6u);
  EXPECT_EQ(router[1], "Nummer=0049|Information=Inland|CallByCall=01070|Sperren=0|PreisProMin=0,02|EinheitInSec=60");
}

std::string SkipNotice(const std::string& path, const std::string& why) {
  return path + ": " + why + ". Die Tabelle wird nicht in die Berichtsdatenbank \xFC" "bernommen; Berichte \xFC" "ber sie "
         "gehen erst wieder, wenn der Fehler behoben ist.";
}

// Tables the database cannot take, whatever layer refuses them (a column
// name too long for the stored definition or for a schema header, a record
// too large for a page behind many written-out pages) are left out, each
// with a notice naming its file and the cause in the user's words; the
// intact phone log between them is copied, nothing of the others is left
// in the database, and the database is whole.
TEST_F(ReportImportTest, TablesTheDatabaseCannotTakeAreLeftOutAndTheDatabaseStaysWhole) {
  const std::string phoneLog = "Nummer:C:20::\r\nAm:D:0::\r\n~\r\n0171555,2024-01-02 03:04:05\r\n0301111,2024-01-03 04:05:06\r\n";
  std::string manyThenOneTooLarge = "Nr:I:0::\r\nNotiz:C:0::\r\n~\r\n";
  for (int i = 0; i < 5000; ++i) manyThenOneTooLarge += std::to_string(i) + ",Notiz " + std::to_string(i) + "\r\n";
  manyThenOneTooLarge += "5000," + std::string(20000, 'n') + "\r\n";
  struct Case {
    std::string file, text;
    std::vector<std::string> why;  // pieces of the notice behind the file
  } cases[] = {
      {"Lang16000.tlk", "S" + std::string(15999, 'x') + ":C:10::\r\n~\r\nAnna\r\n",
       {"die Spaltennamen sind zusammen zu lang f\xFCr die Berichtsdatenbank", "Spaltenname, \"Sxxxxxxxxxxxxxxxxxxxxxxx\x85\", hat 16000 Zeichen",
        "Bitte k\xFCrzen Sie die Spaltennamen"}},
      {"Lang65600.tlk", "Name:C:10::\r\nS" + std::string(65599, 'y') + ":I:0::\r\n~\r\nAnna,1\r\n",
       {"die Spaltennamen sind zusammen zu lang f\xFCr die Berichtsdatenbank", "hat 65600 Zeichen",
        "erlaubt sind 65535"}},
      {"ZuGross.tlk", manyThenOneTooLarge,
       {"Datensatz 5001: mit ", " Bytes zu gro\xDF f\xFCr die Berichtsdatenbank (erlaubt sind ",
        "Bitte k\xFCrzen Sie seine Texte"}},
  };
  WriteFile(folder_ + "PhoneLog.tlk", phoneLog);
  for (const Case& c : cases) WriteFile(folder_ + c.file, c.text);
  importer_->Rebuild(folder_);
  ASSERT_TRUE(db_->Connected());
  EXPECT_EQ(TableNames(), std::vector<std::string>{"PhoneLog"});
  EXPECT_EQ(Rows("PhoneLog"), (std::vector<std::string>{"Nummer=0171555|Am=02.01.2024 03:04:05",
                                                        "Nummer=0301111|Am=03.01.2024 04:05:06"}));
  const std::vector<std::string> notices = Notices();
  ASSERT_EQ(notices.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.file);
    const std::string& notice = notices[i];
    EXPECT_TRUE(notice.starts_with(folder_ + c.file + ": ")) << notice;
    EXPECT_TRUE(notice.ends_with(". Die Tabelle wird nicht in die Berichtsdatenbank \xFC" "bernommen; Berichte \xFC" "ber "
                                 "sie gehen erst wieder, wenn der Fehler behoben ist."))
        << notice;
    for (const std::string& piece : c.why) EXPECT_NE(notice.find(piece), std::string::npos) << piece << "\n" << notice;
    // Not the database's own words.
    for (const char* internal : {"too large", "Record", "header"})
      EXPECT_EQ(notice.find(internal), std::string::npos) << internal << "\n" << notice;
    EXPECT_LT(notice.size(), 600u) << notice;  // a long name is not repeated whole
    EXPECT_EQ(importer_->MissingTableReason(c.file.substr(0, c.file.size() - 4)), notice);
    EXPECT_EQ(ReadFile(folder_ + c.file), c.text);
  }
  db_->SetConnected(false);
  const std::string verified = RunCommand(BUILD_GDFTOOL " '" + Database() + "' verify 2>&1; echo rc=$?");
  EXPECT_NE(verified.find("rc=0"), std::string::npos) << verified;
  const std::string schema = RunCommand(BUILD_GDFTOOL " '" + Database() + "' schema 2>&1");
  for (const char* gone : {"Lang16000", "Lang65600", "ZuGross"}) EXPECT_EQ(schema.find(gone), std::string::npos) << gone;
  EXPECT_EQ(Leftovers(), std::vector<std::string>{kReportDatabaseFile});
}

// A damaged table (its header without the "~" line, a record the data set
// cannot read) is left out with a notice naming its file and why; the other
// tables are copied, the file is untouched, and a report over the table
// hears the notice. Once the file is repaired the next rebuild copies it.
TEST_F(ReportImportTest, DamagedTablesAreLeftOutNamedAndTheOthersAreCopied) {
  const std::string good = "Name:C:10::\r\nWann:D:0::\r\n~\r\nAnna,2024-01-02 03:04:05\r\n";
  struct Case {
    const char* table;
    std::string text;
    std::string why;  // besides the file
  } cases[] = {
      {"Ohne", "Name:C:10::\r\nAnna\r\n", "Tabellenkopf ohne Abschlusszeile \"~\""},
      {"Datum", "Name:C:10::\r\nWann:D:0::\r\n~\r\nAnna,2024-01-02 03:04:05\r\nBerta,2024-13-45 99:00:00\r\n",
       "Zeile 5, Feld 'Wann': Ung\xFCltiges Argument f\xFCr Datumskodierung"},
  };
  WriteFile(folder_ + "Good.tlk", good);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string path = folder_ + c.table + ".tlk";
    WriteFile(path, c.text);
    importer_->Rebuild(folder_);
    ASSERT_TRUE(db_->Connected());
    EXPECT_EQ(TableNames(), std::vector<std::string>{"Good"});
    EXPECT_EQ(Rows("Good"), std::vector<std::string>{"Name=Anna|Wann=02.01.2024 03:04:05"});
    const std::string notice = SkipNotice(path, c.why);
    EXPECT_EQ(Notices(), std::vector<std::string>{notice});
    ASSERT_EQ(importer_->SkippedTables().size(), 1u);
    EXPECT_EQ(importer_->SkippedTables()[0].Table, c.table);
    EXPECT_EQ(importer_->SkippedTables()[0].Path, path);
    EXPECT_EQ(importer_->MissingTableReason(c.table), notice);
    EXPECT_EQ(importer_->MissingTableReason("GOOD"), "");
    EXPECT_EQ(ReadFile(path), c.text);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{kReportDatabaseFile});
    // Repaired (here: taken away), the next rebuild has nothing to say.
    std::filesystem::remove(path);
    importer_->Rebuild(folder_);
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(importer_->MissingTableReason(c.table),
              "Die Tabelle " + std::string(c.table) + " gibt es in der Berichtsdatenbank nicht: im Datenordner " +
                  folder_ + " liegt keine Datei " + c.table + ".tlk. Bitte w\xE4hlen Sie im Designer eine vorhandene "
                  "Tabelle.");
  }
  EXPECT_EQ(importer_->MissingTableReason(""),
            "Die Datenmenge nennt keine Tabelle der Berichtsdatenbank. Bitte w\xE4hlen Sie im Designer eine Tabelle.");
}

// Names the definition script cannot carry (file names that are no plain
// identifiers or are words of the database, column names so, two columns or
// two tables whose names differ only in case): that table is left out,
// named with the reason, the others are copied and nothing of it is left in
// the database. The file is untouched; once its name is mended the next
// rebuild copies it.
TEST_F(ReportImportTest, TablesWhoseNamesTheDatabaseCannotTakeAreLeftOutNamed) {
  const std::string good = "Name:C:10::\r\nWann:D:0::\r\n~\r\nAnna,2024-01-02 03:04:05\r\n";
  const std::string notIdentifier =
      "der Dateiname ist als Tabellenname der Berichtsdatenbank nicht erlaubt (nur Buchstaben ohne Umlaute, Ziffern "
      "und \"_\", am Anfang keine Ziffer); benennen Sie die Datei um";
  const std::string taken = " ist in der Berichtsdatenbank schon an die Tabelle aus " + folder_ +
                            "Good.tlk vergeben (Gro\xDF-/Kleinschreibung z\xE4hlt dort nicht); \xFC" "bernommen wird "
                            "jene Datei, diese wird ausgelassen. Ist sie eine Kopie, entfernen Sie sie aus dem "
                            "Datenordner; sonst benennen Sie sie um.";
  struct Case {
    const char* file;
    std::string text;
    std::string notice;  // behind the file's path and ": "
    bool tableThere;     // a report over its name finds the kept table
  } cases[] = {
      {"Mit Blank.tlk", good, SkipNotice("", notIdentifier).substr(2), false},
      {"Semi;kolon.tlk", good, SkipNotice("", notIdentifier).substr(2), false},
      {"1 2.tlk", good, SkipNotice("", notIdentifier).substr(2), false},
      {"Table.tlk", good,
       SkipNotice("", "der Tabellenname \"Table\" ist ein Wort der Berichtsdatenbank selbst; benennen Sie die Datei "
                      "um").substr(2),
       false},
      {"Unique.tlk", good,
       SkipNotice("", "der Tabellenname \"Unique\" ist ein Wort der Berichtsdatenbank selbst; benennen Sie die Datei "
                      "um").substr(2),
       false},
      {"Able.tlk", good,
       SkipNotice("", "die Berichtsdatenbank braucht zur Tabelle den Namen \"TAble\", und der ist ein Wort der "
                      "Datenbank selbst; benennen Sie die Datei um").substr(2),
       false},
      {"Spalte.tlk", "Name:C:10::\r\nmein Feld:I:0::\r\n~\r\n",
       SkipNotice("", "Spalte \"mein Feld\": der Name ist als Datenbankfeld nicht erlaubt (nur Buchstaben ohne "
                      "Umlaute, Ziffern und \"_\", am Anfang keine Ziffer); benennen Sie die Spalte im Tabellenkopf "
                      "um").substr(2),
       false},
      {"Doppelt.tlk", "Name:C:10::\r\nNAME:I:0::\r\n~\r\n",
       SkipNotice("", "Spalte \"NAME\": der Name kommt in der Tabelle schon vor (Gro\xDF-/Kleinschreibung z\xE4hlt "
                      "nicht); benennen Sie eine der Spalten im Tabellenkopf um").substr(2),
       false},
      {"TGood.tlk", good, "der Name \"TGood\"" + taken, false},  // the item class of Good.tlk
      {"good.tlk", good, "der Name \"good\"" + taken, true},      // Good.tlk in other letters
  };
  WriteFile(folder_ + "Good.tlk", good);
  const std::string goodBefore = ReadFile(folder_ + "Good.tlk");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = folder_ + c.file;
    const std::string table = std::string(c.file).substr(0, std::string(c.file).size() - 4);
    WriteFile(path, c.text);
    ASSERT_NO_THROW(importer_->Rebuild(folder_));
    ASSERT_TRUE(db_->Connected());
    EXPECT_EQ(TableNames(), std::vector<std::string>{"Good"});
    EXPECT_EQ(Rows("Good"), std::vector<std::string>{"Name=Anna|Wann=02.01.2024 03:04:05"});
    const std::string notice = path + ": " + c.notice;
    EXPECT_EQ(Notices(), std::vector<std::string>{notice});
    ASSERT_EQ(importer_->SkippedTables().size(), 1u);
    EXPECT_EQ(importer_->SkippedTables()[0].Path, path);
    EXPECT_EQ(importer_->MissingTableReason(table), c.tableThere ? "" : notice);
    EXPECT_EQ(importer_->MissingTableReason("Good"), "");
    EXPECT_EQ(ReadFile(path), c.text);
    EXPECT_EQ(ReadFile(folder_ + "Good.tlk"), goodBefore);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{kReportDatabaseFile});
    // Repaired (here: renamed), the next rebuild copies it.
    std::filesystem::rename(path, folder_ + "Mended.tlk");
    if (std::string(c.file) == "Spalte.tlk" || std::string(c.file) == "Doppelt.tlk")
      WriteFile(folder_ + "Mended.tlk", "Name:C:10::\r\nmein_Feld:I:0::\r\n~\r\nBerta,2\r\n");
    importer_->Rebuild(folder_);
    EXPECT_TRUE(Notices().empty()) << Notices().front();
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"Good", "Mended"}));
    std::filesystem::remove(folder_ + "Mended.tlk");
  }
  // Copied on its own, such a table is refused, naming the file and why.
  const std::string blank = folder_ + "Mit Blank.tlk";
  WriteFile(blank, good);
  try {
    importer_->ImportTextTable(blank);
    ADD_FAILURE() << "copied";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), blank + ": " + notIdentifier);
  }
}

// Copies a file manager makes beside the programs' own tables (the same
// name in other letters or with its extension in capitals, "PhoneLog
// (Kopie).tlk") and a table named only by digits are left out, each named
// with why; for a name taken twice the notice says which file is kept.
// The file the programs write under the name is the one kept, whatever
// the others' byte order and with no templates beside the data folder;
// among other tables the first in byte order. Every other table is copied.
TEST_F(ReportImportTest, CopiesBesideATableAreLeftOutNamedAndTheProgramsOwnFileIsKept) {
  const auto table = [](const char* row) { return "Wer:C:10::\r\n~\r\n" + std::string(row) + "\r\n"; };
  struct Own {
    const char* file;                 // as the programs write it
    std::vector<const char*> copies;  // beside it, each first in byte order or not
  };
  const Own owns[] = {
      {"PhoneLog.tlk", {"PHONELOG.tlk", "PhoneLog.TLK", "phonelog.tlk"}},
      {"ErrorLog.tlk", {"ERRORLOG.tlk"}},
      {"Phonebook.tlk", {"PHONEBOOK.tlk", "phonebook.tlk"}},  // as a new data folder gets it
      {"Routing.tlk", {"ROUTING.tlk"}},
      {"UserData.tlk", {"USERDATA.tlk"}},
      {"SimpleRouter.tlk", {"SIMPLEROUTER.tlk"}},
  };
  std::map<std::string, std::string> files = {
      {"PhoneLog (Kopie).tlk", table("eigen")},
      {"1 2.tlk", table("Kopie")},
      {"Kunden.tlk", table("Anna")},
      {"kunden.tlk", table("Berta")},
  };
  for (const Own& own : owns) {
    files[own.file] = table("eigen");
    for (const char* copy : own.copies) files[copy] = table("Kopie");
  }
  for (const auto& [name, text] : files) WriteFile(folder_ + name, text);
  ASSERT_NO_THROW(importer_->Rebuild(folder_));
  ASSERT_TRUE(db_->Connected());
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"ErrorLog", "Kunden", "PhoneLog", "Phonebook", "Routing",
                                                    "SimpleRouter", "UserData"}));
  for (const Own& own : owns) {
    const std::string name = std::string(own.file).substr(0, std::string(own.file).size() - 4);
    EXPECT_EQ(Rows(name), std::vector<std::string>{"Wer=eigen"}) << own.file;
  }
  EXPECT_EQ(Rows("Kunden"), std::vector<std::string>{"Wer=Anna"});

  const std::string notIdentifier = "der Dateiname ist als Tabellenname der Berichtsdatenbank nicht erlaubt (nur "
                                    "Buchstaben ohne Umlaute, Ziffern und \"_\", am Anfang keine Ziffer); benennen Sie "
                                    "die Datei um";
  const auto takenBy = [&](const std::string& copy, const std::string& kept) {
    const std::string name = copy.substr(0, copy.size() - 4);
    return folder_ + copy + ": der Name \"" + name + "\" ist in der Berichtsdatenbank schon an die Tabelle aus " +
           folder_ + kept + " vergeben (Gro\xDF-/Kleinschreibung z\xE4hlt dort nicht); \xFC" "bernommen wird jene "
           "Datei, diese wird ausgelassen. Ist sie eine Kopie, entfernen Sie sie aus dem Datenordner; sonst benennen "
           "Sie sie um.";
  };
  std::vector<std::string> expected = {SkipNotice(folder_ + "1 2.tlk", notIdentifier),
                                       SkipNotice(folder_ + "PhoneLog (Kopie).tlk", notIdentifier),
                                       takenBy("kunden.tlk", "Kunden.tlk")};
  for (const Own& own : owns)
    for (const char* copy : own.copies) expected.push_back(takenBy(copy, own.file));
  // In the order of the files.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Notices(), expected);
  // A report over the phone log, however it spells it, finds the kept one.
  for (const char* name : {"PhoneLog", "phonelog", "PHONELOG"}) EXPECT_EQ(importer_->MissingTableReason(name), "");
  EXPECT_EQ(importer_->MissingTableReason("PhoneLog (Kopie)"),
            SkipNotice(folder_ + "PhoneLog (Kopie).tlk", notIdentifier));
  for (const auto& [name, text] : files) EXPECT_EQ(ReadFile(folder_ + name), text) << name;
  EXPECT_EQ(Leftovers(), std::vector<std::string>{kReportDatabaseFile});

  // A table the programs name two ways: of both files, the one the program
  // reads is kept (the call server opens the phone book as PhoneBook.tlk).
  db_->SetConnected(false);
  WriteFile(folder_ + "PhoneBook.tlk", table("gelesen"));
  importer_->Rebuild(folder_);
  EXPECT_EQ(Rows("PhoneBook"), std::vector<std::string>{"Wer=gelesen"});
  EXPECT_EQ(Rows("PhoneLog"), std::vector<std::string>{"Wer=eigen"});
  const std::vector<std::string> notices = Notices();
  EXPECT_NE(std::find(notices.begin(), notices.end(), takenBy("Phonebook.tlk", "PhoneBook.tlk")), notices.end());
}

// A table another program holds exclusively is tried again for a while,
// then left out with a notice naming it; the other tables are copied.
TEST_F(ReportImportTest, ATableLockedByAnotherProgramIsTriedAgainThenLeftOutNamed) {
  const std::string path = folder_ + "PhoneLog.tlk";
  const std::string text = "Wer:C:10::\r\n~\r\nAnna\r\n";
  WriteFile(path, text);
  WriteFile(folder_ + "Router.tlk", "Nummer:C:10::\r\n~\r\n030\r\n");
  importer_->SetLockRetry(std::chrono::milliseconds(300));
  {
    plugintest::THolder holder(path, true);
    importer_->Rebuild(folder_);
    EXPECT_EQ(TableNames(), std::vector<std::string>{"Router"});
    EXPECT_EQ(Notices(),
              std::vector<std::string>{"Datei " + path + " kann nicht ge\xF6" "ffnet werden. Der Prozess kann nicht auf "
                                       "die Datei zugreifen, da sie von einem anderen Prozess verwendet wird. Die Tabelle "
                                       "wird nicht in die Berichtsdatenbank \xFC" "bernommen; Berichte \xFC" "ber sie gehen "
                                       "erst wieder, wenn der Fehler behoben ist."});
    db_->SetConnected(false);  // as the window does when it closes
  }
  EXPECT_EQ(ReadFile(path), text);
  importer_->Rebuild(folder_);
  EXPECT_EQ(Rows("PhoneLog"), std::vector<std::string>{"Wer=Anna"});
  EXPECT_TRUE(Notices().empty());
}

// An unterminated last line is an append in flight while another program
// has the table open for writing, and a hand-written last record otherwise.
TEST_F(ReportImportTest, AnUnterminatedLastLineWaitsOnlyWhileItIsBeingWritten) {
  const std::string path = folder_ + "PhoneLog.tlk";
  WriteFile(path, "Wer:C:10::\r\nWie:I:0::\r\n~\r\nAnna,1\r\nBerta,2");
  {
    plugintest::THolder writer(path, false);
    importer_->Rebuild(folder_);
    EXPECT_EQ(Rows("PhoneLog"), std::vector<std::string>{"Wer=Anna|Wie=1"});
  }
  importer_->Rebuild(folder_);
  EXPECT_EQ(Rows("PhoneLog"), (std::vector<std::string>{"Wer=Anna|Wie=1", "Wer=Berta|Wie=2"}));
}

// The call server keeps appending while the window is opened and closed:
// no append fails, every record is in the file, and every copy is a clean
// prefix of the log.
TEST_F(ReportImportTest, AppendsOfAnotherProcessGoOnWhileTablesAreCopied) {
  const std::string path = folder_ + "PhoneLog.tlk";
  WriteFile(path, "Nr:I:0::\r\nWer:C:20::\r\n~\r\n");
  constexpr int kRecords = 2000;
  const pid_t child = ::fork();
  if (child == 0) {
    int failed = 0;
    TtxtDataset log(nullptr);
    log.FieldDefs().Add("Nr", ftInteger, 0, false);
    log.FieldDefs().Add("Wer", ftString, 20, false);
    log.SetFullTableName(path);
    for (int i = 1; i <= kRecords; ++i) {
      TFileData record(log.FieldDefs(), std::to_string(i) + ",Anrufer " + std::to_string(i));
      try {
        log.AppendRecord(record);
      } catch (...) {
        ++failed;
      }
      if (i % 64 == 0) ::usleep(1000);
    }
    testsupport::EndChild(failed == 0 ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int last = 0;
  for (int cycle = 0; cycle < 30; ++cycle) {
    importer_->Rebuild(folder_);
    const std::vector<std::string> rows = Rows("PhoneLog");
    for (std::size_t i = 0; i < rows.size(); ++i)
      ASSERT_EQ(rows[i], "Nr=" + std::to_string(i + 1) + "|Wer=Anrufer " + std::to_string(i + 1)) << cycle;
    EXPECT_GE(static_cast<int>(rows.size()), last);
    last = static_cast<int>(rows.size());
    db_->SetConnected(false);  // the window closed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "appends failed";
  importer_->Rebuild(folder_);
  EXPECT_EQ(Rows("PhoneLog").size(), static_cast<std::size_t>(kRecords));
}

std::string EmptyNotice(const std::string& path) {
  return path + ": die Datei ist leer und hat keinen Tabellenkopf; sie wird nicht in die Berichtsdatenbank "
                "\xFC" "bernommen";
}

// An empty file in the data folder holds no table: it is skipped with a
// message naming it and every other table is copied. A file whose first
// line is still being written is no table yet either.
TEST_F(ReportImportTest, AnEmptyFileIsSkippedNamedAndTheOtherTablesAreCopied) {
  const std::string empty = folder_ + "Leer.tlk";
  WriteFile(folder_ + "Anfang.tlk", "Name:C:10::\r\n~\r\nAnna\r\n");
  WriteFile(empty, "");
  WriteFile(folder_ + "Zeta.tlk", "Wert:I:0::\r\n~\r\n5,\r\n");
  for (const char* text : {"", "Wer:C:1"}) {
    SCOPED_TRACE(text);
    WriteFile(empty, text);
    db_->SetConnected(false);  // the holder process would inherit the open database
    {
      // Only an unterminated first line needs a writer to be in flight.
      plugintest::THolder writer(empty, false);
      importer_->Rebuild(folder_);
    }
    ASSERT_TRUE(db_->Connected());
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"Anfang", "Zeta"}));
    EXPECT_EQ(Rows("Anfang"), std::vector<std::string>{"Name=Anna"});
    EXPECT_EQ(Rows("Zeta"), std::vector<std::string>{"Wert=5"});
    EXPECT_EQ(Notices(), std::vector<std::string>{EmptyNotice(empty)});
    EXPECT_EQ(ReadFile(empty), text);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{kReportDatabaseFile});
  }
  // One table copied on its own: the empty one is named, nothing fails.
  WriteFile(empty, "");
  importer_->ImportTextTable(empty);
  EXPECT_EQ(Notices(), std::vector<std::string>{EmptyNotice(empty)});
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"Anfang", "Zeta"}));
  // Once it is gone, the next rebuild has nothing to say.
  std::filesystem::remove(empty);
  importer_->Rebuild(folder_);
  EXPECT_TRUE(Notices().empty());
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"Anfang", "Zeta"}));
}

// Tables are read a piece at a time: records and lines across the piece
// boundaries, a line longer than a piece (its long value in a column of
// another kind, which is not copied), lone CR and LF line ends and CR LF
// pairs split between two pieces all arrive as the data set reads them.
TEST_F(ReportImportTest, LargeTablesArriveWholeAcrossReadPieces) {
  std::string text = "Nr:I:0::\r\nText:C:0::\r\nBild:X:0::\r\n~\r\n";
  std::vector<std::string> expected;
  const char* const ends[] = {"\r\n", "\n", "\r"};
  for (int i = 0; i < 30000; ++i) {
    const std::string memo = "Zeile " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'm');
    // Now and then a line far longer than a piece.
    const std::string picture = i % 9973 == 5 ? std::string(700000, static_cast<char>('a' + i % 26)) : "";
    text += std::to_string(i) + "," + memo + "," + picture + "," + ends[i % 3];
    if (i % 1000 == 0) text += "\r\n";  // a blank line is no record
    expected.push_back("Nr=" + std::to_string(i) + "|Text=" + memo);
  }
  WriteFile(folder_ + "Gross.tlk", text);
  importer_->Rebuild(folder_);
  const std::vector<std::string> rows = Rows("Gross");
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], expected[i]) << i;
  // A bad date deep in a large table is named by its line, as the data set
  // names it; that table is left out, the other one is copied.
  WriteFile(folder_ + "Spaet.tlk", "Nr:I:0::\r\nAm:D:0::\r\n~\r\n" + std::string(40000, '\n') + "1,gestern,\r\n");
  importer_->Rebuild(folder_);
  EXPECT_EQ(Notices(),
            std::vector<std::string>{SkipNotice(folder_ + "Spaet.tlk",
                                                "Zeile 40004, Feld 'Am': 'gestern' ist kein g\xFCltiges Datum und Zeit")});
  EXPECT_EQ(TableNames(), std::vector<std::string>{"Gross"});
  EXPECT_EQ(Rows("Gross").size(), expected.size());
  EXPECT_EQ(Leftovers(), std::vector<std::string>{kReportDatabaseFile});
}

// A table far larger than the page cache: the rebuild commits as its
// changed pages fill the cache, and every record comes back, in the order
// of the file. A bad record behind many such commits leaves the table out,
// named by its line, and nothing of it in the database.
TEST_F(ReportImportTest, ATableLargerThanTheCacheComesBackWholeAcrossCommits) {
  std::string header = "Nr:I:0::\r\nNummer:C:20::\r\nText:C:0::\r\nAm:D:0::\r\n~\r\n";
  std::string text = header;
  std::vector<std::string> expected;
  std::uint64_t x = 88172645463325252ull;
  const auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  const int count = 50000;
  for (int i = 0; i < count; ++i) {
    // Letters that compress poorly: the table takes many pages.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string digits;
    for (int k = 0; k < 60; ++k) digits += kLetters[next() % 62];
    const std::string number = "0" + std::to_string(next() % 1000000000);
    const std::string day = "2026-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + " 12:34:56";
    text += std::to_string(i) + "," + number + "," + digits + "," + day + ",\r\n";
    expected.push_back("Nr=" + std::to_string(i) + "|Nummer=" + number + "|Text=" + digits + "|Am=1" + std::to_string(i % 10) + ".0" +
                       std::to_string(1 + i % 9) + ".2026 12:34:56");
  }
  WriteFile(folder_ + "Viel.tlk", text);
  importer_->Rebuild(folder_);
  // More than the whole page cache (512 pages of 8 KiB) went into the file.
  EXPECT_GT(std::filesystem::file_size(Database()), 512u * 8192u);
  const std::vector<std::string> rows = Rows("Viel");
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], expected[i]) << i;

  // The same table with one bad date as its last record, beside a small
  // one: what was written of it goes again, the small one is copied, and
  // the database is sound.
  WriteFile(folder_ + "Viel.tlk", text + std::to_string(count) + ",0,x,gestern,\r\n");
  WriteFile(folder_ + "Klein.tlk", "Wer:C:10::\r\n~\r\nAnna\r\n");
  importer_->Rebuild(folder_);
  EXPECT_EQ(Notices(),
            std::vector<std::string>{SkipNotice(folder_ + "Viel.tlk", "Zeile " + std::to_string(count + 6) +
                                                                          ", Feld 'Am': 'gestern' ist kein g\xFCltiges "
                                                                          "Datum und Zeit")});
  EXPECT_EQ(TableNames(), std::vector<std::string>{"Klein"});
  EXPECT_EQ(Rows("Klein"), std::vector<std::string>{"Wer=Anna"});
  db_->SetConnected(false);
  const std::string verified = RunCommand(BUILD_GDFTOOL " '" + Database() + "' verify 2>&1; echo rc=$?");
  EXPECT_NE(verified.find("rc=0"), std::string::npos) << verified;
  EXPECT_EQ(RunCommand(BUILD_GDFTOOL " '" + Database() + "' schema 2>&1").find("Viel"), std::string::npos);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{kReportDatabaseFile});
  // Mended, the table is rebuilt again.
  WriteFile(folder_ + "Viel.tlk", text);
  importer_->Rebuild(folder_);
  EXPECT_EQ(Rows("Viel").size(), expected.size());
}

}  // namespace
