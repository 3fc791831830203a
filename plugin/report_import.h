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
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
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
  // One text table as of one moment: its header, and the file held open
  // for its records, which are streamed from it in bounded pieces when the
  // table is copied (memory does not grow with the table). Held open, the
  // file is read as it was even when its owner replaces it meanwhile.
  struct Snapshot {
    std::string Path;   // the table's file (a path, UTF-8)
    std::string Table;  // the file name without extension
    std::vector<Column> Columns;
    std::string Header;              // as the data set reads it, "~" line included
    std::size_t HeaderLineFeeds = 0;  // LF bytes in it (record line numbers count on)
    std::int64_t RecordsAt = 0;       // the first record byte in the file
    std::int64_t End = 0;             // the snapshot's end in the file
    platform::TFileHandle File;
    // A file without a byte (or only a first line still being written) has
    // no header: it is no table and is skipped.
    bool Empty() const { return End == 0; }
  };

  // db and ta are the report window's database and transaction, import the
  // text-table data set the rows are read through.
  TReportImport(TGDataBase& db, TGTransaction& ta, TtxtDataset& import);

  // How long a table that another program holds exclusively is tried again.
  void SetLockRetry(std::chrono::milliseconds value) { lockRetry_ = value; }

  // The tables the programs write under their own names: the "*.tlk" files
  // of templateFolder (the call server's templates) and files (names in the
  // data folder). Of tables whose names are the same ignoring case, the
  // file spelled exactly so is the one copied.
  void SetOwnTables(std::string templateFolder, std::vector<std::string> files);

  // Throws the old database away and builds a new one from every "*.tlk"
  // of dataFolder (ending in "/"), then connects the database to it. A
  // table the database cannot take is left out and named in Notices and
  // SkippedTables, the others are copied: one whose file is empty, cannot
  // be read or is damaged (its header or a record), whose file or column
  // names the database cannot carry (TableNameFault, ColumnNameFault), or
  // whose names are those of a table kept before it, ignoring case. Of
  // such tables the one kept is the own table's file spelled exactly as
  // SetOwnTables names it, else the one whose file name comes first in
  // byte order: the file the programs' case-insensitive lookup opens. On a
  // failure of the database itself nothing of the new database is left and
  // the error is raised.
  void Rebuild(const std::string& dataFolder);

  // Copies one text table into the connected database. A table whose
  // names the database cannot carry, or whose records cannot be read, is
  // refused (EDatabaseError naming the file) before its database table is
  // made.
  void ImportTextTable(const std::string& path);

  // What the last Rebuild or ImportTextTable left out and why, one message
  // per table naming its file (an empty file is skipped, not refused).
  std::vector<std::string> Notices() const;

  // A table the last Rebuild or ImportTextTable left out: its name (the
  // file name without extension), its file (UTF-8) and the message of its
  // notice. A report over it is told why the table is missing.
  struct Skipped {
    std::string Table;
    std::string Path;
    std::string Message;
  };
  const std::vector<Skipped>& SkippedTables() const { return skipped_; }

  // Why a report cannot open table of the connected database, in words for
  // its user: the notice of a table the last Rebuild left out, that Rebuild's
  // failure, or that the data folder holds no such table (an empty name:
  // that no table is chosen). Empty when the table is there.
  std::string MissingTableReason(const std::string& table);

  // The table as of one moment, read without shutting out writers: its
  // header now, its records when it is copied. An unterminated last line
  // that another program still has the file open for is an append in
  // flight and is left out.
  Snapshot ReadSnapshot(const std::string& path) const;

  // The definition script for a table (drop, item class, table).
  static std::string DefinitionScript(const Snapshot& table);

  // Why the definition script cannot carry a table's name (the table and
  // its item class, "T" and the name, must be plain identifiers and no
  // word of its own), in the user's words; empty when it can.
  static std::string TableNameFault(const std::string& table);
  // Why it cannot carry the table's columns (plain identifiers, no two the
  // same ignoring case); empty when it can.
  static std::string ColumnNameFault(const Snapshot& table);

private:
  // The work of Rebuild, which notes its failure.
  void BuildDatabase(const std::string& dataFolder);
  // The files of the data folder whose table names the database can take,
  // each name once ignoring case (with its item class's); the others are
  // left out, named.
  std::vector<std::string> FilesWithUsableNames(const std::string& dataFolder);
  // Copies the table into the database, its records streamed from its file.
  void Import(Snapshot& table);
  // Opens the data set on the table's header: its fields in the data set's
  // order, the header checked as every opening checks it.
  void OpenHeader(const Snapshot& table);
  // Calls visit(record, row) for each record of the table (row counts from
  // 0), reading the file in bounded pieces; a record line that cannot be
  // read raises the data set's message for it.
  void ForEachRecord(Snapshot& table, const std::function<void(const TFileData&, int)>& visit) const;
  // The message of an empty table that is skipped.
  static std::string EmptyTableNotice(const std::string& path);
  // The message of a table left out because of error (which names the file).
  static std::string DamagedTableNotice(const std::string& path, const std::string& error);
  // Takes back what was written of a table whose copy failed with error
  // (naming its file) and notes it as left out. A database that cannot be
  // brought back to the tables before it ends the rebuild (EDatabaseError).
  void LeaveOut(const Snapshot& table, const std::string& error);
  // Notes a table that is left out, with its message.
  void Skip(const std::string& path, std::string message);

  TGDataBase& db_;
  TGTransaction& ta_;
  TtxtDataset& import_;
  std::chrono::milliseconds lockRetry_{2000};
  std::string templateFolder_;             // the own tables' templates (UTF-8)
  std::vector<std::string> ownTableFiles_;  // further own tables' file names
  std::vector<Skipped> skipped_;
  std::string dataFolder_;  // of the last Rebuild (UTF-8)
  std::string failure_;     // the message of its failure, empty after success
};
