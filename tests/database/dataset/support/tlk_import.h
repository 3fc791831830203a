#pragma once
// The call server's tables as a fixture: written as text tables (".tlk")
// and imported into an object database the way the report window does (the
// definition text through the database component, records through the
// store's table). PhoneLog and UserData carry an index on the user.

#include <string>
#include <vector>

#include "platform/data/db.h"
#include "platform/variant.h"

class TGDataBase;

namespace gdatatest {

struct Column {
  const char* name;
  TFieldType type;
  int size;
};

extern const std::vector<Column> kPhoneBook;
extern const std::vector<Column> kUserData;
extern const std::vector<Column> kPhoneLog;
extern const std::vector<Column> kErrorLog;

inline constexpr int kLogRows = 5000;
inline constexpr int kUsers = 7;  // user 6 has no calls

// A 300-character note of user 1.
extern const std::string kLongNote;

// The value of a row's column; Null for the gaps the fixture leaves.
Variant CellValue(const std::string& table, int row, const Column& c);
int RowCount(const std::string& table);
const std::vector<Column>& Columns(const std::string& table);

// PhoneBook, UserData, PhoneLog and ErrorLog.
extern const std::vector<std::string> kTables;

// Writes a table through the call server's text-table component into
// folder (ending in "/") as table + ".tlk".
void WriteTextTable(const std::string& folder, const std::string& table);
// The report window's import of one text table into the connected database
// (its transaction left open for the caller to commit).
void ImportTable(TGDataBase& db, const std::string& folder, const std::string& fileName);

// A new database file holding the tables, written as text tables into
// folder (made when missing) and imported, then ddl run; committed and
// disconnected.
void ImportIntoNewDatabase(const std::string& file, const std::string& folder, const std::vector<std::string>& tables,
                           const std::string& ddl = {});

}  // namespace gdatatest
