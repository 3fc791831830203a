#include "texttable/txt_dataset.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/data/field.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "private_session_bus.h"
#include "texttable/file_data.h"
#include "tests/support/file_size_limit.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

const char* const kAllTypes =
    "Name:C:20:Sort:\r\n"
    "Notiz:C:0::\r\n"
    "Anzahl:I:0::\r\n"
    "Aktiv:B:0::\r\n"
    "Preis:N:0::\r\n"
    "Zeit:D:0::\r\n"
    "~\r\n"
    "Anna,Zeile\\Neins\\, zwei\\Tdrei\\\\,3,T,0.5,2024-02-29 13:05:09,\r\n"
    "Bernd,,-7,F,1E20,,\r\n"
    ",,,,,,\r\n";

class TxtDatasetTest : public ::testing::Test {
protected:
  void SetUp() override { dir_ = testsupport::MakeTempDir("tv-txt-") + "/"; }
  void TearDown() override { testsupport::RemoveTree(dir_); }
  std::unique_ptr<TtxtDataset> Open(const std::string& table, const std::string& text) {
    WriteFile(dir_ + table, text);
    auto t = std::make_unique<TtxtDataset>(nullptr);
    t->SetDatabaseName(dir_);
    t->SetTableName(table);
    t->Open();
    return t;
  }
  std::string dir_;
};

TEST_F(TxtDatasetTest, EveryTypeReadsAndWritesByteForByte) {
  auto t = Open("All.tlk", kAllTypes);
  ASSERT_EQ(t->ListCount(), 3);
  EXPECT_EQ(t->IndexFieldNames(), "Name");
  // Sorted by Name: the all-null record (empty name) comes first.
  t->First();
  EXPECT_TRUE(t->FieldByName("Name")->IsNull());
  t->Next();
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Anna");
  EXPECT_EQ(t->FieldByName("Notiz")->AsString(), "Zeile\r\neins, zwei\tdrei\\");
  EXPECT_EQ(t->FieldByName("Anzahl")->AsInteger(), 3);
  EXPECT_TRUE(t->FieldByName("Aktiv")->AsBoolean());
  EXPECT_DOUBLE_EQ(t->FieldByName("Preis")->AsFloat(), 0.5);
  EXPECT_DOUBLE_EQ(t->FieldByName("Zeit")->AsDateTime(), EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 0));
  t->Next();
  EXPECT_EQ(t->FieldByName("Anzahl")->AsInteger(), -7);
  EXPECT_TRUE(t->FieldByName("Zeit")->IsNull());
  t->SaveTable();
  const std::string expected = std::string(
                                   "Name:C:20:Sort:\r\nNotiz:C:0::\r\nAnzahl:I:0::\r\nAktiv:B:0::\r\nPreis:N:0::\r\n"
                                   "Zeit:D:0::\r\n~\r\n") +
                               ",,,,,,\r\n"
                               "Anna,Zeile\\Neins\\, zwei\\Tdrei\\\\,3,T,0.5,2024-02-29 13:05:09,\r\n"
                               "Bernd,,-7,F,1E20,,\r\n";
  EXPECT_EQ(ReadFile(dir_ + "All.tlk"), expected);
}

TEST_F(TxtDatasetTest, LineEndsBlankLinesShortLongAndHugeRecords) {
  const std::string memo(12000, 'm');
  auto t = Open("Mix.tlk", "A:C:5::\nB:I:0::\r~\r\nabcdefgh,1,extra,\r\n\nzz\r" + memo + ",2");
  ASSERT_EQ(t->ListCount(), 3);
  t->First();
  EXPECT_EQ(t->FieldByName("A")->AsString(), "abcde");  // cut to the field size
  EXPECT_EQ(t->FieldByName("B")->AsInteger(), 1);
  t->Next();
  EXPECT_EQ(t->FieldByName("A")->AsString(), "zz");
  EXPECT_TRUE(t->FieldByName("B")->IsNull());
  t->Next();
  EXPECT_EQ(t->FieldByName("A")->AsString(), "mmmmm");
  EXPECT_EQ(t->FieldByName("B")->AsInteger(), 2);

  auto memoTable = Open("Memo.tlk", "M:C:0::\r\n~\r\n" + memo + ",\r\n");
  memoTable->First();
  EXPECT_EQ(memoTable->FieldByName("M")->AsString().size(), memo.size());
}

TEST_F(TxtDatasetTest, MissingTildeGivesFieldsAndNoRecords) {
  auto t = Open("NoTilde.tlk", "A:C:5::\r\nB:I:0::\r\n");
  EXPECT_EQ(t->FieldCount(), 2);
  EXPECT_EQ(t->ListCount(), 0);
}

// A damaged table says which file and what is wrong: the header line with
// its fault, or the record line and field whose value cannot be read.
TEST_F(TxtDatasetTest, DamagedTableNamesItsFileAndLine) {
  struct Case {
    const char* text;
    std::string message;  // behind "<path>: "
  };
  const Case cases[] = {
      {"A:C:5::\r\n:C:5::\r\n~\r\n", "Kopfzeile 2: Feldname fehlt"},
      {":::\r\n:::\r\n~\r\n", "Kopfzeile 1: Feldname fehlt"},
      {"A:C:5::\r\nB:X:0::\r\n~\r\n", "Kopfzeile 2: Feld 'B' ist von einem unbekannten Typ"},
      {"A:C:5::\r\nMatchCo", "Kopfzeile 2: Feld 'MatchCo' ist von einem unbekannten Typ"},
      {"A:C:5::\r\nB:I:0::\r\na:C:5::\r\n~\r\n", "Kopfzeile 3: Doppelter Feldname 'a'"},
      {"Nummer:C:2147483646:Sort:\r\n~\r\n0711,\r\n",
       "Kopfzeile 1: Feld 'Nummer': die Gr\xF6\xDF" "e 2147483646 ist gr\xF6\xDF" "er als 8192"},
      {"A:I:0::\r\nNummer:C:2147483647::\r\n~\r\n",
       "Kopfzeile 2: Feld 'Nummer': die Gr\xF6\xDF" "e 2147483647 ist gr\xF6\xDF" "er als 8192"},
      {"A:C:8193::\r\n~\r\n", "Kopfzeile 1: Feld 'A': die Gr\xF6\xDF" "e 8193 ist gr\xF6\xDF" "er als 8192"},
      {"A:C:5::\r\nT:D:0::\r\n~\r\nx,2024-01-02 03:04:05,\r\n\r\ny,gestern,\r\n",
       "Zeile 6, Feld 'T': 'gestern' ist kein g\xFCltiges Datum und Zeit"},
      {"T:D:0::\n~\nsoon,\n", "Zeile 3, Feld 'T': 'soon' ist kein g\xFCltiges Datum und Zeit"},
  };
  // The messages are engine text: a folder "Büro" (UTF-8 on disk) is named
  // in cp1252.
  std::filesystem::create_directories(dir_ + "B\xC3\xBCro");
  const std::pair<std::string, std::string> folders[] = {{dir_, dir_}, {dir_ + "B\xC3\xBCro/", dir_ + "B\xFCro/"}};
  for (const auto& [folder, shown] : folders) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      WriteFile(folder + "Damaged.tlk", c.text);
      TtxtDataset t(nullptr);
      t.SetDatabaseName(folder);
      t.SetTableName("damaged.TLK");
      try {
        t.Open();
        ADD_FAILURE() << "opened";
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), shown + "Damaged.tlk: " + c.message);
      }
      EXPECT_FALSE(t.Active());
    }
  }
}

// The widest string column a header may declare opens and cuts its values
// to that width; a wider one is refused above (DamagedTableNamesItsFileAndLine).
TEST_F(TxtDatasetTest, WidestDeclaredStringColumnOpens) {
  auto t = Open("Wide.tlk", "A:C:8192::\r\nB:I:0::\r\n~\r\n" + std::string(9000, 'a') + ",7,\r\n");
  t->First();
  EXPECT_EQ(t->FieldByName("A")->Size(), 8192);
  EXPECT_EQ(t->FieldByName("A")->AsString(), std::string(8192, 'a'));
  EXPECT_EQ(t->FieldByName("B")->AsInteger(), 7);
}

// The width a string column declares: a number from 1 to 8192 gives a
// string of that width; 0 or less, or a text that is no number, a memo
// whose whole value is read, however long; a width above 8192, even one
// beyond every integer, is refused naming the file, the header line and
// the field, never read as an unbounded memo.
TEST_F(TxtDatasetTest, DeclaredStringWidths) {
  struct Case {
    const char* width;
    TFieldType type;  // ftUnknown: refused
    int size;         // of the opened field
  };
  const Case cases[] = {
      {"8193", ftUnknown, 0},
      {"2147483648", ftUnknown, 0},
      {"4294967296", ftUnknown, 0},
      {"4294967301", ftUnknown, 0},  // 5 in 32 bits
      {"18446744073709551616", ftUnknown, 0},
      {"+4294967296", ftUnknown, 0},
      {" 99999999999999999999999", ftUnknown, 0},
      {"8192", ftString, 8192},
      {"1", ftString, 1},
      {"+5", ftString, 5},
      {" 5", ftString, 5},
      {"0", ftMemo, 0},
      {"-0", ftMemo, 0},
      {"-1", ftMemo, 0},
      {"-5", ftMemo, 0},
      {"-2147483648", ftMemo, 0},
      {"-2147483649", ftMemo, 0},
      {"-18446744073709551616", ftMemo, 0},
      {"$FFFFFFFF", ftMemo, 0},  // -1 in hexadecimal
      {"", ftMemo, 0},
      {"abc", ftMemo, 0},
      {"5 ", ftMemo, 0},
  };
  // Longer than any declared width.
  const std::string value = "Anna" + std::string(10000, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("width '") + c.width + "'");
    WriteFile(dir_ + "Widths.tlk", std::string("Nr:I:0::\r\nName:C:") + c.width + ":Sort:\r\n~\r\n7," + value + ",\r\n");
    TtxtDataset t(nullptr);
    t.SetDatabaseName(dir_);
    t.SetTableName("Widths.tlk");
    if (c.type == ftUnknown) {
      try {
        t.Open();
        ADD_FAILURE() << "opened";
      } catch (const EDatabaseError& e) {
        const std::string declared = std::string(c.width).substr(c.width[0] == ' ' ? 1 : 0);
        EXPECT_EQ(std::string(e.what()), dir_ + "Widths.tlk: Kopfzeile 2: Feld 'Name': die Gr\xF6\xDF" "e " +
                                             declared + " ist gr\xF6\xDF" "er als 8192");
      }
      EXPECT_FALSE(t.Active());
      continue;
    }
    ASSERT_NO_THROW(t.Open());
    TField* name = t.FieldByName("Name");
    EXPECT_EQ(name->DataType(), c.type);
    EXPECT_EQ(name->Size(), c.size);
    t.First();
    EXPECT_EQ(name->AsString(), c.type == ftString ? value.substr(0, static_cast<std::size_t>(c.size)) : value);
    EXPECT_EQ(t.FieldByName("Nr")->AsInteger(), 7);
  }
}

TEST_F(TxtDatasetTest, MissingFileCannotOpen) {
  TtxtDataset t(nullptr);
  t.SetDatabaseName(dir_);
  t.SetTableName("Missing.tlk");
  try {
    t.Open();
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot Open " + dir_ + "Missing.tlk");
  }
  EXPECT_FALSE(t.Active());
}

// A table in a folder whose name cp1252 lacks ("Łódź") opens, takes the
// folder's field information, saves and appends under that name; only a
// message shows "?" for the characters beyond cp1252.
TEST_F(TxtDatasetTest, TableInAFolderWhoseNameCp1252LacksOpensSavesAndAppends) {
  const std::string folder = dir_ + "\xC5\x81\xC3\xB3" "d\xC5\xBA/";
  std::filesystem::create_directories(folder);
  WriteFile(folder + "Kunden.tlk", "Name:C:20::\r\nOrt:C:20::\r\n~\r\nAnna,Berlin,\r\n");
  WriteFile(folder + "FieldInfo.tlk",
            "FieldName:C:30:Sort:\r\nDisplayLabel:C:40::\r\nVisible:I:0::\r\nDisplayWidth:I:0::\r\nIndex:I:0::\r\n~\r\n"
            "Ort,Stadt,1,,,\r\n");
  {
    TtxtDataset t(nullptr);
    t.SetDatabaseName(folder);
    t.SetTableName("Kunden.tlk");
    t.Open();
    t.First();
    EXPECT_EQ(t.FieldByName("Name")->AsString(), "Anna");
    EXPECT_EQ(t.FieldByName("Ort")->DisplayLabel(), "Stadt");
    t.Edit();
    t.FieldByName("Ort")->SetAsString("\xD6" "dland");  // "Ödland", a value in cp1252
    t.Post();
    t.Close();
  }
  EXPECT_EQ(ReadFile(folder + "Kunden.tlk"), "Name:C:20::\r\nOrt:C:20::\r\n~\r\nAnna,\xD6" "dland,\r\n");
  {
    TtxtDataset t(nullptr);
    t.SetDatabaseName(folder);
    t.SetTableName("Kunden.tlk");
    t.Open();
    TFileData record(t.FieldDefs(), "Bernd,Bonn,");
    t.AppendRecord(record);
    t.Close();
  }
  EXPECT_EQ(ReadFile(folder + "Kunden.tlk"),
            "Name:C:20::\r\nOrt:C:20::\r\n~\r\nAnna,\xD6" "dland,\r\nBernd,Bonn,\r\n");
  TtxtDataset missing(nullptr);
  missing.SetDatabaseName(folder);
  missing.SetTableName("Fehlt.tlk");
  try {
    missing.Open();
    ADD_FAILURE() << "opened";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot Open " + dir_ + "?\xF3" "d?/Fehlt.tlk");
  }
}

TEST_F(TxtDatasetTest, TableNamesResolveWithoutRegardToCase) {
  WriteFile(dir_ + "PhoneBook.tlk", "A:C:5::\r\n~\r\nx,\r\n");
  TtxtDataset t(nullptr);
  t.SetFullTableName(dir_ + "PHONEBOOK.TLK");
  t.Open();
  EXPECT_EQ(t.ListCount(), 1);
}

TEST_F(TxtDatasetTest, HeaderLinesOfASortedTable) {
  TtxtDataset t(nullptr);
  t.FieldDefs().Add("ID", ftString, 12);
  t.FieldDefs().Add("UserID", ftInteger);
  t.FieldDefs().Add("DirectDial", ftInteger);
  t.Open();
  t.SetIndexFieldNames("ID");
  EXPECT_EQ(t.TableText(), "ID:C:12:Sort:\r\nUserID:I:0::\r\nDirectDial:I:0::\r\n~\r\n");
}

TEST_F(TxtDatasetTest, IndexFieldNamesStopAtTheFirstUnknownName) {
  auto t = Open("Idx.tlk", "DialCode:C:10::\r\nUserID:I:0::\r\n~\r\nb,2,\r\na,1,\r\nc,1,\r\n");
  t->SetIndexFieldNames("UserID;Nope;DialCode");
  EXPECT_EQ(t->IndexFieldNames(), "UserID");
  t->First();
  EXPECT_EQ(t->FieldByName("UserID")->AsInteger(), 1);
}

TEST_F(TxtDatasetTest, GivenIndexWinsOverSortLine) {
  WriteFile(dir_ + "S.tlk", "A:C:5:Sort:\r\nB:I:0::\r\n~\r\na,2,\r\nb,1,\r\n");
  TtxtDataset t(nullptr);
  t.SetDatabaseName(dir_);
  t.SetTableName("S.tlk");
  t.SetIndexName("B");
  t.Open();
  t.First();
  EXPECT_EQ(t.FieldByName("A")->AsString(), "b");
}

TEST_F(TxtDatasetTest, PostingAnIndexFieldMovesTheRecordAndTheCursorFollows) {
  auto t = Open("Move.tlk", "N:I:0:Sort:\r\n~\r\n1,\r\n2,\r\n3,\r\n");
  t->First();
  t->Edit();
  t->FieldByName("N")->SetAsInteger(10);
  t->Post();
  EXPECT_EQ(t->FieldByName("N")->AsInteger(), 10);
  EXPECT_EQ(t->RecNo(), 3);
  t->First();
  EXPECT_EQ(t->FieldByName("N")->AsInteger(), 2);
  // An inserted record goes to its sorted place.
  t->Append();
  t->FieldByName("N")->SetAsInteger(5);
  t->Post();
  EXPECT_EQ(t->RecNo(), 3);
  EXPECT_TRUE(t->Changed());
}

TEST_F(TxtDatasetTest, SeekNearestTable) {
  auto t = Open("Seek.tlk", "N:I:0:Sort:\r\nS:C:10::\r\n~\r\n10,a,\r\n20,b,\r\n30,c,\r\n");
  struct Case {
    std::vector<Variant> keys;
    int recNo;
  } cases[] = {
      {{Variant(20)}, 2},
      {{Variant(15)}, 2},
      {{Variant(14.6)}, 2},           // rounded
      {{Variant("25")}, 3},           // a string converted
      {{Variant(99)}, 1},             // beyond every record: the cursor stays
      {{Variant(10), Variant("x")}, 1},  // more keys than index fields: no move
  };
  for (const auto& c : cases) {
    t->First();
    t->SeekNearest(c.keys);
    EXPECT_EQ(t->RecNo(), c.recNo);
  }
  // Floating-point keys beyond the integers: below every record is the
  // first one, above every record or not a number leaves the cursor.
  const struct {
    double key;
    int recNo;
  } wide[] = {{-1e10, 1}, {1e10, 3}, {std::nan(""), 3}, {2147483647.4, 3}, {-2147483648.4, 1}};
  for (const auto& c : wide) {
    SCOPED_TRACE(c.key);
    t->Last();
    t->SeekNearest({Variant(c.key)});
    EXPECT_EQ(t->RecNo(), c.recNo);
  }
}

TEST_F(TxtDatasetTest, LookupResortsAndAnswersOnlyAnExactKey) {
  auto t = Open("L.tlk", "Name:C:10:Sort:\r\nNr:I:0::\r\n~\r\nb,2,\r\na,3,\r\nc,1,\r\n");
  EXPECT_EQ(t->Lookup("Nr", Variant(1), "Name").AsString(), "c");
  EXPECT_EQ(t->IndexFieldNames(), "Nr");
  EXPECT_TRUE(t->Lookup("Nr", Variant(4), "Name").IsNull());
  EXPECT_TRUE(t->Lookup("Name", Variant("bb"), "Nr").IsNull());
  EXPECT_EQ(t->Lookup("name", Variant("a"), "Nr").AsInteger(), 3);
  // A key on a field the table lacks cannot be matched: the record the
  // cursor stands on does not answer for it.
  t->First();
  EXPECT_TRUE(t->Lookup("Nope", Variant(7), "Name").IsNull());
  t->First();
  EXPECT_TRUE(t->Lookup("Nr;Nope", VarArrayOf({Variant(1), Variant(9)}), "Name").IsNull());
  EXPECT_EQ(t->Lookup("Nr", Variant(1), "Name").AsString(), "c");
}

TEST_F(TxtDatasetTest, RecordAtGrows) {
  auto t = Open("R.tlk", "A:I:0::\r\n~\r\n1,\r\n2,\r\n3,\r\n");
  EXPECT_EQ(t->RecordAt(5, false), nullptr);
  EXPECT_EQ(t->RecordAt(-1, true), nullptr);
  TFileData* r = t->RecordAt(5, true);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(t->ListCount(), 6);
  EXPECT_TRUE(r->Value(0).IsNull());
}

TEST_F(TxtDatasetTest, CloseWritesOnlyAChangedTable) {
  auto t = Open("C.tlk", "A:C:5::\r\n~\r\nx,\r\n");
  struct stat before {};
  stat((dir_ + "C.tlk").c_str(), &before);
  t->Close();
  struct stat after {};
  stat((dir_ + "C.tlk").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);  // never rewritten

  t->Open();
  t->First();
  t->Edit();
  t->FieldByName("A")->SetAsString("y");
  t->Cancel();
  t->Close();
  EXPECT_EQ(ReadFile(dir_ + "C.tlk"), "A:C:5::\r\n~\r\nx,\r\n");

  t->Open();
  t->First();
  t->Edit();
  t->FieldByName("A")->SetAsString("z");  // an edit still open at close is dropped
  t->Close();
  EXPECT_EQ(ReadFile(dir_ + "C.tlk"), "A:C:5::\r\n~\r\nx,\r\n");
}

TEST_F(TxtDatasetTest, MemoryOnlyTableLeavesNoFile) {
  TtxtDataset t(nullptr);
  t.SetDatabaseName(dir_);
  t.FieldDefs().Add("A", ftString, 10);
  t.Open();
  EXPECT_EQ(t.ListCount(), 0);
  t.Append();
  t.FieldByName("A")->SetAsString("x");
  t.Post();
  t.Close();
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(TxtDatasetTest, AppendToClosedOpenAndMissingTables) {
  const char* header = "A:C:5::\r\nB:I:0::\r\n~\r\n";
  WriteFile(dir_ + "Log.tlk", std::string(header) + "a,1,");  // last line without a line end
  TtxtDataset t(nullptr);
  t.SetDatabaseName(dir_);
  t.SetTableName("Log.tlk");
  t.Open();
  TFileData rec(t.FieldDefs(), "b,2,");
  t.Close();
  t.AppendRecord(rec);
  EXPECT_EQ(ReadFile(dir_ + "Log.tlk"), std::string(header) + "a,1,\r\nb,2,\r\n");
  t.Open();
  t.AppendRecord(rec);
  EXPECT_EQ(t.ListCount(), 3);
  EXPECT_FALSE(t.Changed());

  // A missing file is created with its header.
  t.Close();
  std::filesystem::remove(dir_ + "Log.tlk");
  t.AppendRecord(rec);
  EXPECT_EQ(ReadFile(dir_ + "Log.tlk"), std::string(header) + "b,2,\r\n");
  // So is an empty file (left by a creation that never got written): the
  // record must not become its first header line.
  WriteFile(dir_ + "Log.tlk", "");
  t.AppendRecord(rec);
  EXPECT_EQ(ReadFile(dir_ + "Log.tlk"), std::string(header) + "b,2,\r\n");
  t.Open();
  EXPECT_EQ(t.ListCount(), 1);
  t.Close();

  // Without field definitions there is no table to make.
  TtxtDataset bare(nullptr);
  bare.SetDatabaseName(dir_);
  bare.SetTableName("Nothing.tlk");
  EXPECT_THROW(bare.AppendRecord(TFileData()), EFOpenError);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "Nothing.tlk"));
}

using testsupport::FileSizeLimit;

TEST_F(TxtDatasetTest, FailedAppendWritesNothingKeepsTheLineAndWritesItNextTime) {
  const std::string header = "A:C:5::\r\nB:I:0::\r\n~\r\n";
  WriteFile(dir_ + "Log.tlk", header + "a,1,\r\n");
  const auto size = static_cast<rlim_t>(std::filesystem::file_size(dir_ + "Log.tlk"));
  TtxtDataset t(nullptr);
  t.SetDatabaseName(dir_);
  t.SetTableName("Log.tlk");
  t.Open();
  const TFileData first(t.FieldDefs(), "01234,2,");
  const TFileData second(t.FieldDefs(), "c,3,");
  t.Close();
  for (rlim_t room : {rlim_t{0}, rlim_t{2}}) {
    SCOPED_TRACE(room);
    {
      FileSizeLimit full(size + room);  // "01" fits, the rest does not
      EXPECT_THROW(t.AppendRecord(first), Exception);
    }
    EXPECT_EQ(ReadFile(dir_ + "Log.tlk"), header + "a,1,\r\n") << "no fragment of the line";
  }
  EXPECT_EQ(t.PendingAppends(), 2u);
  EXPECT_EQ(t.PendingLines(), (std::vector<std::string>{"01234,2,", "01234,2,"}));
  {
    // Written on their own, they are still kept while the file is full.
    FileSizeLimit full(size);
    EXPECT_THROW(t.WritePendingAppends(), Exception);
    EXPECT_EQ(t.PendingAppends(), 2u);
  }
  t.AppendRecord(second);
  EXPECT_EQ(t.PendingAppends(), 0u);
  EXPECT_EQ(ReadFile(dir_ + "Log.tlk"), header + "a,1,\r\n01234,2,\r\n01234,2,\r\nc,3,\r\n");
  t.Open();
  EXPECT_EQ(t.ListCount(), 4);
}

TEST_F(TxtDatasetTest, FieldInformationAppliesByFieldName) {
  WriteFile(dir_ + "FieldInfo.tlk",
            "FieldName:C:30:Sort:\r\nDisplayLabel:C:40::\r\nVisible:I:0::\r\nDisplayWidth:I:0::\r\nIndex:I:0::\r\n~\r\n"
            "Name,Der Name,1,25,,\r\nTelefon0,Telefon,0,,0,\r\n");
  auto t = Open("PhoneBook.tlk", "Name:C:30::\r\nTelefon0:C:20::\r\n~\r\n");
  EXPECT_EQ(t->FieldByName("Name")->DisplayLabel(), "Der Name");
  EXPECT_EQ(t->FieldByName("Name")->DisplayWidth(), 25);
  EXPECT_EQ(t->FieldByName("Telefon0")->DisplayLabel(), "Telefon");
  EXPECT_FALSE(t->FieldByName("Telefon0")->Visible());
  EXPECT_EQ(t->FieldByName("Telefon0")->Index(), 0);
}

// A snapshot taken by the caller is read instead of the file, only up to its
// size, and only by the next opening; the file itself is neither read nor
// written.
TEST_F(TxtDatasetTest, ASnapshotIsReadInsteadOfTheFileUpToItsSize) {
  const std::string onDisk = "Wer:C:10::\r\nWie:I:0::\r\n~\r\nAnna,1,\r\nBerta,2,\r\nCarl,3,\r\n";
  WriteFile(dir_ + "Log.tlk", onDisk);
  // The copy holds two records and, behind its size, the start of a third.
  const std::string copy = "Wer:C:10::\r\nWie:I:0::\r\n~\r\nAnna,1,\r\nBerta,2";
  const std::size_t size = copy.size();
  const std::string bytes = copy + "\r\nDora,4,\r\n";
  TRecordStore::Bytes text = TRecordStore::Allocate(bytes.size());
  std::copy(bytes.begin(), bytes.end(), text.get());
  TtxtDataset t(nullptr);
  t.SetReadOnly(true);
  t.SetFullTableName(dir_ + "Log.tlk");
  t.SetSnapshot(std::move(text), size);
  t.Open();
  ASSERT_EQ(t.ListCount(), 2);
  t.Last();
  EXPECT_EQ(t.FieldByName("Wer")->AsString(), "Berta");  // a hand-written last line without its end
  EXPECT_EQ(t.FieldByName("Wie")->AsInteger(), 2);
  t.Close();
  EXPECT_EQ(ReadFile(dir_ + "Log.tlk"), onDisk);
  t.Open();  // the snapshot served one opening: now the file
  EXPECT_EQ(t.ListCount(), 3);
}

TEST_F(TxtDatasetTest, BrokenFieldInformationNeverStopsATable) {
  WriteFile(dir_ + "FieldInfo.tlk", "Irgendwas:C:30::\r\n~\r\nx,\r\n");
  auto t = Open("T.tlk", "A:C:5::\r\n~\r\nx,\r\n");
  EXPECT_TRUE(t->Active());
  EXPECT_EQ(t->FieldByName("A")->DisplayLabel(), "A");
}

TEST_F(TxtDatasetTest, WriterElsewhereMakesSaveAndAppendFailAndLosesNothing) {
  const std::string text = "A:C:5::\r\n~\r\nx,\r\n";
  auto t = Open("Shared.tlk", text);
  t->First();
  t->Edit();
  t->FieldByName("A")->SetAsString("y");
  t->Post();
  {
    // Another opener holds the table for writing (as the other program
    // does while it appends).
    platform::TFileHandle other(dir_ + "Shared.tlk", platform::FileMode::ReadWrite);
    EXPECT_THROW(t->SaveTable(), EFOpenError);
    EXPECT_THROW(t->AppendRecord(TFileData(t->FieldDefs(), "z,")), EFOpenError);
    EXPECT_THROW(t->Close(), EFOpenError);
    EXPECT_TRUE(t->Active());  // the changes are still there to save
    EXPECT_EQ(ReadFile(dir_ + "Shared.tlk"), text);
  }
  {
    // A read-only reader blocks nothing.
    platform::TFileHandle reader(dir_ + "Shared.tlk", platform::FileMode::ReadOnly);
    t->Close();
  }
  EXPECT_EQ(ReadFile(dir_ + "Shared.tlk"), "A:C:5::\r\n~\r\ny,\r\n");
}

TEST_F(TxtDatasetTest, FailedSaveInDestructorIsReportedAndOldFileStays) {
  const std::string text = "A:C:5::\r\n~\r\nx,\r\n";
  std::string reported;
  auto old = SetApplicationExceptionHook([&](const std::exception& e) { reported = e.what(); });
  {
    auto t = Open("D.tlk", text);
    t->First();
    t->Edit();
    t->FieldByName("A")->SetAsString("y");
    t->Post();
    platform::TFileHandle other(dir_ + "D.tlk", platform::FileMode::ReadWrite);
    EXPECT_NO_THROW(t.reset());
  }
  SetApplicationExceptionHook(old);
  EXPECT_FALSE(reported.empty());
  EXPECT_EQ(ReadFile(dir_ + "D.tlk"), text);
}

TEST_F(TxtDatasetTest, KilledSaveLeavesOldOrNewFileNeverATruncatedOne) {
  std::string oldText = "A:C:0::\r\n~\r\n";
  for (int i = 0; i < 2000; ++i) oldText += "alt" + std::to_string(i) + ",\r\n";
  WriteFile(dir_ + "K.tlk", oldText);
  std::mt19937 rng(4711);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TtxtDataset t(nullptr);
      t.SetDatabaseName(dir_);
      t.SetTableName("K.tlk");
      t.Open();
      for (int n = 0;; ++n) {
        t.First();
        t.Edit();
        t.FieldByName("A")->SetAsString(std::string(5000, static_cast<char>('a' + n % 26)));
        t.Post();
        t.SaveTable();
      }
    }
    usleep(1000 + rng() % 20000);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    TtxtDataset check(nullptr);
    check.SetDatabaseName(dir_);
    check.SetTableName("K.tlk");
    ASSERT_NO_THROW(check.Open());
    EXPECT_EQ(check.ListCount(), 2000) << "round " << round;
    const std::string text = ReadFile(dir_ + "K.tlk");
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  }
}

TEST_F(TxtDatasetTest, AnImpossibleDateStopsTheTableFromOpening) {
  WriteFile(dir_ + "Bad.tlk", "Name:C:20::\r\nZeit:D:0::\r\n~\r\nAnna,2024-02-29 13:05:09,\r\nBernd,2023-02-29 00:00:00,\r\n");
  TtxtDataset t(nullptr);
  t.SetDatabaseName(dir_);
  t.SetTableName("Bad.tlk");
  EXPECT_THROW(t.Open(), EConvertError);
  EXPECT_FALSE(t.Active());
}

// Records are read from the file's bytes: an untouched table saves
// byte-identical, a table whose lines its writer would not have written saves
// as the writer writes them, and a changed record is written from its values.
TEST_F(TxtDatasetTest, SavingWritesUntouchedLinesAsReadAndChangedOnesFromTheirValues) {
  const std::string lines =
      "Anna,Zeile\\Neins\\, zwei\\Tdrei\\\\,3,T,0.5,2024-02-29 13:05:09,\r\n"
      "Bernd,,-7,F,1.5,,\r\n"
      "Carla,,+8,t,1.50,2024/03/01 10.00.00\n"
      "Dora,,,,,,\r\n";
  const std::string header =
      "Name:C:20:Sort:\r\nNotiz:C:0::\r\nAnzahl:I:0::\r\nAktiv:B:0::\r\nPreis:N:0::\r\nZeit:D:0::\r\n~\r\n";
  {
    auto t = Open("Mix.tlk", header + lines);
    ASSERT_EQ(t->RecordCount(), 4);
    long long sum = 0;
    for (t->First(); !t->Eof(); t->Next()) sum += t->FieldByName("Anzahl")->AsInteger();
    EXPECT_EQ(sum, 4);
    t->SaveTable();
  }
  EXPECT_EQ(ReadFile(dir_ + "Mix.tlk"), header +
                                            "Anna,Zeile\\Neins\\, zwei\\Tdrei\\\\,3,T,0.5,2024-02-29 13:05:09,\r\n"
                                            "Bernd,,-7,F,1.5,,\r\n"
                                            "Carla,,8,T,1.5,2024-03-01 10:00:00,\r\n"
                                            "Dora,,,,,,\r\n");
  {
    auto t = Open("Mix.tlk", ReadFile(dir_ + "Mix.tlk"));
    t->Locate("Name", Variant("Bernd"), {});
    t->Edit();
    t->FieldByName("Preis")->SetAsFloat(2.25);
    t->Post();
    t->Close();
  }
  EXPECT_EQ(ReadFile(dir_ + "Mix.tlk"), header +
                                            "Anna,Zeile\\Neins\\, zwei\\Tdrei\\\\,3,T,0.5,2024-02-29 13:05:09,\r\n"
                                            "Bernd,,-7,F,2.25,,\r\n"
                                            "Carla,,8,T,1.5,2024-03-01 10:00:00,\r\n"
                                            "Dora,,,,,,\r\n");
}

// A table of several MiB (its text kept in huge pages): every row read, a
// sort and a save that keeps the bytes of every untouched line.
TEST_F(TxtDatasetTest, LargeTableReadsSortsAndSavesItsOwnBytes) {
  std::string text = "ID:C:12::\r\nName:C:40::\r\nMinutes:I:0::\r\nPrice:N:0::\r\nStart:D:0::\r\n~\r\n";
  const std::string header = text;
  long long minutes = 0;
  constexpr int kRows = 60000;
  for (int i = 0; i < kRows; ++i) {
    const int id = (i * 7919) % kRows;
    minutes += i % 90;
    text += std::to_string(100000000 + id) + ",Teilnehmer Nummer " + std::to_string(i) + "\\, Platz " +
            std::to_string(i % 7) + "," + std::to_string(i % 90) + ",0.0" + std::to_string(i % 9 + 1) +
            ",2026-11-" + std::to_string(10 + i % 18) + " 10:0" + std::to_string(i % 10) + ":00,\r\n";
  }
  ASSERT_GT(text.size(), std::size_t{4} << 20);  // large enough for the huge-page arena
  {
    auto t = Open("Big.tlk", text);
    ASSERT_EQ(t->RecordCount(), kRows);
    long long sum = 0;
    for (t->First(); !t->Eof(); t->Next()) sum += t->FieldByName("Minutes")->AsInteger();
    EXPECT_EQ(sum, minutes);
    t->SaveTable();
    EXPECT_EQ(ReadFile(dir_ + "Big.tlk"), text);
    t->SetIndexFieldNames("ID");
    std::string last;
    for (t->First(); !t->Eof(); t->Next()) {
      const std::string id = t->FieldByName("ID")->AsString();
      ASSERT_LE(last, id);
      last = id;
    }
    EXPECT_NE(t->FieldByName("Name")->AsString().find(", Platz"), std::string::npos);
    t->SaveTable();
  }
  // Sorted: the same lines in key order, the header naming the sort field.
  const std::string saved = ReadFile(dir_ + "Big.tlk");
  EXPECT_EQ(saved.size(), text.size() + std::string("Sort").size());
  EXPECT_EQ(saved.rfind("ID:C:12:Sort:\r\n", 0), 0u);
  EXPECT_NE(saved.find("\r\n100000000,Teilnehmer Nummer 0\\, Platz 0,0,0.01,2026-11-10 10:00:00,\r\n"),
            std::string::npos);
}

}  // namespace
