/*
 * Produces the same rows on each run and carries them from text files into an object database.
 * CellValue computes a cell from table, row and column alone, so a test can recompute an expected
 * value instead of storing it. WriteTextTable turns these values into a file; ImportTable reads
 * the file back, derives the table definition from its field definitions and copies the records.
 * ImportIntoNewDatabase runs both for each table inside one transaction and commits at the end.
 */
#include "tests/database/dataset/support/tlk_import.h"

#include <filesystem>
#include <stdexcept>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_transaction.h"
#include "database/schema/storage.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "database/transaction/transaction.h"
#include "lists/text_utils.h"
#include "platform/component/stream.h"
#include "platform/datetime.h"
#include "texttable/txt_dataset.h"

namespace gdatatest {

namespace {

// The store's declaration of a text table's field: class, name and, for
// strings, the size.
std::string StoreField(const TFieldDef& def) {
  std::string cls;
  // Memos share the character class with strings but get no size below: a string ID of size 12
  // gives "TGdfCharField ID [DefSize=12]", a memo Notes just "TGdfCharField Notes".
  switch (def.DataType()) {
    case ftInteger: cls = "TGdfIntegerField"; break;
    case ftFloat: cls = "TGdfFloatField"; break;
    case ftDateTime: cls = "TGdfDateTimeField"; break;
    case ftBoolean: cls = "TGdfBooleanField"; break;
    default: cls = "TGdfCharField"; break;  // strings, memos and the rest
  }
  std::string field = cls + " " + def.Name();
  if (def.DataType() == ftString) field += " [DefSize=" + std::to_string(def.Size()) + "]";
  return field;
}

}  // namespace

const std::vector<Column> kPhoneBook = {{"ID", ftString, 12},     {"DialCode", ftString, 10}, {"Name", ftString, 40},
                                        {"Telefon0", ftString, 30}, {"UserID", ftInteger, 0},  {"Private", ftBoolean, 0},
                                        {"Rate", ftFloat, 0}};
const std::vector<Column> kUserData = {{"ID", ftInteger, 0},       {"Name", ftString, 20}, {"Von", ftDateTime, 0},
                                       {"Limit", ftInteger, 0},    {"Notes", ftMemo, 0},   {"CallTo", ftString, 40}};
const std::vector<Column> kPhoneLog = {{"CallFrom", ftString, 40},      {"CallFromStart", ftDateTime, 0},
                                       {"CallFromStop", ftDateTime, 0}, {"CallFromStopReason", ftInteger, 0},
                                       {"CalledTo", ftString, 40},      {"CallUser", ftInteger, 0},
                                       {"CallUserName", ftString, 20},  {"LCRfromPricePerMin", ftFloat, 0}};
const std::vector<Column> kErrorLog = {{"At", ftDateTime, 0}, {"Text", ftString, 80}};

// The alphabet repeats, so a cut or shifted note shows up in a comparison; the last character,
// index 299, is 'n' (299 % 26 = 13).
const std::string kLongNote = [] {
  std::string s;
  for (int i = 0; i < 300; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}();

// Depends on nothing but its arguments. A table or column name not listed here falls through to
// the final Null.
Variant CellValue(const std::string& table, int row, const Column& c) {
  const std::string n = c.name;
  if (table == "PhoneBook") {
    if (n == "ID") return Variant("PB" + std::to_string(1000 + row));
    // Row 0 and each fourth row after it are Null; row 29 gives 29 * 37 % 1000 = 73.
    if (n == "DialCode") return row % 4 == 0 ? Variant::Null() : Variant(std::to_string(row * 37 % 1000));
    if (n == "Name") return Variant(std::string("Entry \xE4\xF6\xFC ") + std::to_string(row));
    if (n == "Telefon0") return Variant("+49 30 " + std::to_string(5550000 + row));
    if (n == "UserID") return Variant(row % kUsers);
    if (n == "Private") return row % 3 == 0 ? Variant::Null() : Variant(row % 2 == 0);
    // Steps of 0.125 are exact in binary, so equality checks hold. Row 16 gives a real 0, distinct
    // from the Null of row 15.
    if (n == "Rate") return row % 5 == 0 ? Variant::Null() : Variant(row * 0.125 - 2);
  } else if (table == "UserData") {
    if (n == "ID") return Variant(row);
    if (n == "Name") return Variant("User" + std::to_string(row));
    if (n == "Von") return row == 3 ? Variant::Null() : Variant::FromDateTime(EncodeDate(2020, 1, 1) + row + 0.001234);
    if (n == "Limit") return row == 2 ? Variant::Null() : Variant(row * 60);
    if (n == "Notes") return row == 1 ? Variant(kLongNote) : (row == 4 ? Variant("short") : Variant::Null());
    if (n == "CallTo") return Variant("0" + std::to_string(170000 + row));
  } else if (table == "PhoneLog") {
    // 97 calls a day, about 890 seconds apart, plus 0 to 999 milliseconds. The millisecond part
    // drops back every 1000 rows, but by less than one step, so start times keep rising with the
    // row.
    const TDateTime start = EncodeDate(2024, 3, 1) + row / 97.0 + (row % 1000) / 86400000.0;
    if (n == "CallFrom") return Variant("+49 89 " + std::to_string(100000 + row * 13 % 9000));
    if (n == "CallFromStart") return Variant::FromDateTime(start);
    if (n == "CallFromStop") return row % 11 == 0 ? Variant::Null() : Variant::FromDateTime(start + (row % 600) / 86400.0);
    if (n == "CallFromStopReason") return Variant(row % 4 == 0 ? 0x3490 : 0);
    if (n == "CalledTo") return row % 7 == 0 ? Variant::Null() : Variant("0" + std::to_string(30000000 + row));
    if (n == "CallUser") return Variant(row % (kUsers - 1));  // users 0..5
    // Must use the same modulus as CallUser, so that the name agrees with the UserData row of that
    // ID.
    if (n == "CallUserName") return Variant("User" + std::to_string(row % (kUsers - 1)));
    if (n == "LCRfromPricePerMin") return Variant((row % 20) * 0.0125);
  }
  return Variant::Null();
}

// ErrorLog gets 0 rows: it is still created with its columns, but stays empty.
int RowCount(const std::string& table) {
  if (table == "PhoneBook") return 40;
  if (table == "UserData") return kUsers;
  if (table == "PhoneLog") return kLogRows;
  return 0;
}

const std::vector<Column>& Columns(const std::string& table) {
  if (table == "PhoneBook") return kPhoneBook;
  if (table == "UserData") return kUserData;
  if (table == "PhoneLog") return kPhoneLog;
  return kErrorLog;
}

const std::vector<std::string> kTables = {"PhoneBook", "UserData", "PhoneLog", "ErrorLog"};

void WriteTextTable(const std::string& folder, const std::string& table) {
  TtxtDataset t(nullptr);
  for (const Column& c : Columns(table)) t.FieldDefs().Add(c.name, c.type, c.size);
  t.Open();  // a memory table, saved to its file as the call server saves the user data
  for (int r = 0; r < RowCount(table); ++r) {
    t.Append();
    for (const Column& c : Columns(table)) {
      const Variant v = CellValue(table, r, c);
      // Nulls are left unassigned, so the field keeps the state Append gave it.
      if (!v.IsNull()) t.FieldByName(c.name)->SetAsVariant(v);
    }
    t.Post();
  }
  // The stream is local and closes on return, before ImportTable opens the same file.
  TFileStream out(folder + table + ".tlk", fmCreate);
  t.SaveToStream(out);
}

void ImportTable(TGDataBase& db, const std::string& folder, const std::string& fileName) {
  TtxtDataset src(nullptr);
  src.SetDatabaseName(folder);
  src.SetTableName(fileName);
  src.SetReadOnly(true);
  src.Open();
  // The file name decides the table name: PhoneLog.tlk becomes table PhoneLog on item class
  // TPhoneLog.
  const std::string name = FileNameWithoutExt(fileName);
  std::string fields;
  for (const auto& def : src.FieldDefs()) fields += StoreField(*def) + ";";
  // The class comes first because the table statement refers to it. The indexes join the same
  // text, so they exist before the first record is posted.
  std::string ddl = "create TGdfItemClass T" + name + " (" + fields + ");create table " + name + " on T" + name;
  if (name == "PhoneLog") ddl += ";create index IX_CallUser on PhoneLog (CallUser)";
  if (name == "UserData") ddl += ";create index IX_ID on UserData (ID)";
  db.ExecuteDDL(ddl);
  // The cast gives null for an object of another kind too, so both cases end in the exception.
  auto* table = dynamic_cast<TGdfTable*>(db.Storage()->OpenObject(name));
  if (!table) throw std::runtime_error("imported table missing: " + name);
  for (src.First(); !src.Eof(); src.Next()) {
    table->Insert(nullptr);
    for (TField* f : src.Fields()) {
      if (f->IsNull()) continue;
      TGdfField* target = table->CurrentItemClass() ? table->CurrentItemClass()->FieldByName(f->FieldName())
                                                    : table->FieldByName(f->FieldName());
      if (!target) throw std::runtime_error("imported field missing: " + f->FieldName());
      if (f->DataType() == ftString || f->DataType() == ftMemo)
        target->SetAsString(f->AsString());
      else
        target->SetAsVariant(f->AsVariant());
    }
    table->Post();
  }
  db.Storage()->Forget(table);
}

void ImportIntoNewDatabase(const std::string& file, const std::string& folder, const std::vector<std::string>& tables,
                           const std::string& ddl) {
  std::filesystem::create_directories(folder);
  // Declared before db and so destroyed after it, since db is given a pointer to this transaction.
  auto trans = component::MakeOwned<TGTransaction>();
  auto db = component::MakeOwned<TGDataBase>();
  db->SetDatabaseName("Import");
  db->SetTransaction(trans.get());
  db->CreateDatabase(file, false);
  db->ConnectDatabase();
  for (const std::string& t : tables) {
    WriteTextTable(folder, t);
    ImportTable(*db, folder, t + ".tlk");
  }
  // Runs after the imports, so the statements can refer to the filled tables, and before Commit,
  // so they belong to the same transaction. An exception up to here skips the commit.
  if (!ddl.empty()) db->ExecuteDDL(ddl);
  trans->Commit();
  db->SetConnected(false);
}

}  // namespace gdatatest
