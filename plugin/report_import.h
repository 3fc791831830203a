#pragma once
// The report database's rebuild: every text table of the data folder copied
// into a new object database "PrivateTlkReport.gdf", one database table per
// text table. No widgets: the report window runs it when it is shown.
//
// The call server appends to its tables at any time, so a table is read
// without shutting out writers, as one snapshot, and never written back. The
// new database is built in a temporary file beside the old one and takes
// its name only when every table is in: a failed rebuild leaves no database
// that looks complete. After a failed rebuild the database refuses to
// connect until a rebuild succeeds: no report reads data the rebuild did
// not make (an older copy, or another window's).
//
// Messages for the user (the notices, a failure's words) are UTF-8 and name
// every file exactly as the system does; what goes to the report engine
// (MissingTableReason) is engine text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/files.h"
#include "texttable/file_data.h"

class TGDataBase;
class TGTransaction;
class TtxtDataset;

// The file of the report database in a data folder (with a trailing "/").
inline constexpr const char* kReportDatabaseFile = "PrivateTlkReport.gdf";

// The report database cannot be made anew: its old file cannot be thrown
// away, or the new one cannot be made or take its name. The message holds
// the database's own words first ("cannot create new database: <file>"),
// for the automation caller and its log, then Explanation(): which file or
// folder, why and what to do, as the report window's user reads it (UTF-8).
class EReportDatabaseNotRenewed : public EInOutError {
public:
  EReportDatabaseNotRenewed(const std::string& file, std::string explanation);
  const std::string& Explanation() const noexcept { return explanation_; }
  const char* ClassName() const noexcept override { return "EInOutError"; }

private:
  std::string explanation_;
};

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
  // text-table data set the rows are read through. The importer takes the
  // database's BeforeConnect while it lives (the refusal after a failed
  // rebuild).
  TReportImport(TGDataBase& db, TGTransaction& ta, TtxtDataset& import);
  ~TReportImport();
  TReportImport(const TReportImport&) = delete;
  TReportImport& operator=(const TReportImport&) = delete;

  // How long a table that another program holds exclusively is tried again.
  void SetLockRetry(std::chrono::milliseconds value) { lockRetry_ = value; }

  // Throws the old database away and builds a new one from every "*.tlk"
  // of dataFolder (ending in "/"), then connects the database to it. A
  // table the database cannot take is left out and named in Notices and
  // SkippedTables, the others are copied: one whose file is empty, cannot
  // be read or is damaged (its header or a record), whose file or column
  // names the database cannot carry (TableNameFault, ColumnNameFault), or
  // whose names are those of a table kept before it, ignoring case. Of
  // such tables the one kept is the programs' own file, spelled as they
  // write it (texttable/table_files.h), else the one whose file name comes
  // first in byte order: the file the programs' case-insensitive lookup
  // opens. On a failure of the database itself nothing of the new database
  // is left and the error is raised (EReportDatabaseNotRenewed when the old
  // file cannot go or the new one cannot take its place); until a Rebuild
  // succeeds, the database then refuses to connect, saying why.
  void Rebuild(const std::string& dataFolder);
  // After a failed Rebuild: raises why the database is refused
  // (EDatabaseError), so that no report reads the file under its name.
  void RequireRebuilt() const;
  // The words the user reads of a failed Rebuild (UTF-8): the explanation
  // of an EReportDatabaseNotRenewed, else the error's text.
  static std::string FailureText(const std::exception& e);

  // Copies one text table into the connected database. A table whose
  // names the database cannot carry, or whose records cannot be read, is
  // refused (EDatabaseError naming the file) before its database table is
  // made.
  void ImportTextTable(const std::string& path);

  // What the last Rebuild or ImportTextTable left out and why, one message
  // per table naming its file (an empty file is skipped, not refused), in
  // UTF-8.
  std::vector<std::string> Notices() const;

  // A table the last Rebuild or ImportTextTable left out: its name (the
  // file name without extension), its file and the message of its notice
  // (UTF-8). A report over it is told why the table is missing.
  struct Skipped {
    std::string Table;
    std::string Path;
    std::string Message;
  };
  const std::vector<Skipped>& SkippedTables() const { return skipped_; }

  // Why a report cannot open table of the connected database, in words for
  // its user (engine text, as the table's name): the last Rebuild's
  // failure, the notice of a table it left out, or that the data folder
  // holds no such table (an empty name: that no table is chosen). Empty
  // when the table is there.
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
  // Throws the old database file target away (EReportDatabaseNotRenewed
  // when it cannot go).
  static void RemoveOldDatabase(const std::string& target);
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
  // The message of a table left out because of error (UTF-8; the file is
  // put in front unless error names it).
  static std::string DamagedTableNotice(const std::string& path, const std::string& error);
  // Takes back what was written of a table whose copy failed with error
  // (UTF-8, naming its file) and notes it as left out. A database that
  // cannot be brought back to the tables before it ends the rebuild
  // (EDatabaseError).
  void LeaveOut(const Snapshot& table, const std::string& error);
  // Notes a table that is left out, with its message (UTF-8).
  void Skip(const std::string& path, std::string message);

  TGDataBase& db_;
  TGTransaction& ta_;
  TtxtDataset& import_;
  std::chrono::milliseconds lockRetry_{2000};
  std::vector<Skipped> skipped_;
  std::string dataFolder_;  // of the last Rebuild (UTF-8)
  // Why the database is refused after the last Rebuild failed, as a report
  // hears it (UTF-8); empty after success.
  std::string refusal_;
};
