#pragma once
// The report database's rebuild: every text table of the data folder copied
// into a new object database "PrivateTlkReport.gdf", one database table per
// text table. No widgets: the report window runs it when it is shown.
//
// The call server appends to its tables at any time, so a table is read
// without shutting out writers, as one snapshot, and never written back. The
// new database is built in a temporary file beside the old one and takes
// its name only when every table is in: a failed rebuild leaves no database
// that looks complete.

#include <chrono>
#include <string>
#include <vector>

#include "texttable/file_data.h"

class TGDataBase;
class TGTransaction;
class TtxtDataset;

// The file of the report database in a data folder (with a trailing "/").
inline constexpr const char* kReportDatabaseFile = "PrivateTlkReport.gdf";

class TReportImport {
public:
  // A column of a text table as its header gives it: name, type letter and
  // size.
  struct Column {
    std::string Name;
    char Letter = 0;
    int Size = 0;
  };
  // One text table read as of one moment.
  struct Snapshot {
    std::string Path;   // the table's file
    std::string Table;  // the file name without extension
    std::vector<Column> Columns;
    TRecordStore::Bytes Text;  // its bytes, handed on to the data set
    std::size_t Size = 0;      // how many of them
  };

  // db and ta are the report window's database and transaction, import the
  // text-table data set the rows are read through.
  TReportImport(TGDataBase& db, TGTransaction& ta, TtxtDataset& import);

  // How long a table that another program holds exclusively is tried again.
  void SetLockRetry(std::chrono::milliseconds value) { lockRetry_ = value; }

  // Throws the old database away and builds a new one from every "*.tlk"
  // of dataFolder (ending in "/"), then connects the database to it. On a
  // failure nothing of the new database is left and the error, naming the
  // table file, is raised.
  void Rebuild(const std::string& dataFolder);

  // Copies one text table into the connected database.
  void ImportTextTable(const std::string& path);

  // The table's bytes as of one moment, read without shutting out writers.
  // An unterminated last line that another program still has the file open
  // for is an append in flight and is left out.
  Snapshot ReadSnapshot(const std::string& path) const;

  // The definition script for a table (drop, item class, table).
  static std::string DefinitionScript(const Snapshot& table);

  // Refuses names the definition script cannot carry: each table, its item
  // class and its columns must be plain identifiers, no keyword, and no two
  // schema names of all tables may differ only in case.
  static void CheckNames(const std::vector<Snapshot>& tables);

private:
  // Moves the table's text into the data set.
  void Import(Snapshot& table);

  TGDataBase& db_;
  TGTransaction& ta_;
  TtxtDataset& import_;
  std::chrono::milliseconds lockRetry_{2000};
};
