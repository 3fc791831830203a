// The table dialog's probe of a database file the report does not know
// yet: a temporary read-only database opened by path, its 50 table names
// listed, then one table's fields, indexes and item classes read, and the
// temporary database freed again. The peer opens a SQLite file of the same
// schema read-only (sqlite3_open_v2) and reads sqlite_master,
// PRAGMA table_info and PRAGMA index_list of one table. Both check what
// they read against the schema.

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/run_benchmarks.h"
#include "bench/support/short_mode.h"
#include "bench/support/sqlite_exec.h"
#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_transaction.h"
#include "database/transaction/system_hooks.h"
#include "designer/data/gdf_procs.h"
#include "platform/component/control.h"
#include "platform/component/strings.h"
#include "platform/data/index_defs.h"
#include "tests/database/support/system_folder.h"

namespace {

constexpr int kTables = 50;
constexpr int kFields = 8;
constexpr int kIndexes = 2;

std::string TableName(int t) { return "Table" + std::to_string(t); }

// Makes both database files once, with the same 50 tables, and closes them again so that each
// probe starts from a file on disk. The data module lives on as the owner under which the probe's
// temporary database is found.
class Fixture {
public:
  Fixture() {
    gdf_ = folder_.File("bridge.gdf");
    sqlitePath_ = folder_.File("bridge.sqlite");
    auto trans = component::MakeOwned<TGTransaction>();
    auto db = component::MakeOwned<TGDataBase>();
    db->SetDatabaseName("Bench");
    db->SetTransaction(trans.get());
    db->CreateDatabase(gdf_, false);
    db->ConnectDatabase();
    sqlite3* lite = nullptr;
    sqlite3_open(sqlitePath_.c_str(), &lite);
    // One transaction around the whole schema spares SQLite a commit for each of the 150
    // statements.
    bench_data::SqliteExec(lite, "BEGIN");
    for (int t = 0; t < kTables; ++t) {
      const std::string name = TableName(t);
      std::string fields, columns;
      for (int f = 0; f < kFields; ++f) {
        // Even fields are text of 40 characters and odd ones integers, so F0, F2, F4 and F6 are
        // text in both files.
        const bool text = f % 2 == 0;
        fields += std::string(text ? "TGdfCharField" : "TGdfIntegerField") + " F" + std::to_string(f) +
                  (text ? " [DefSize=40]" : "") + ";";
        columns += std::string(f ? ", " : "") + "F" + std::to_string(f) + (text ? " VARCHAR(40)" : " INTEGER");
      }
      // One call carries four statements, in the order they depend on each other. For t = 3 they
      // make the item class TTable3, the table Table3 on it, IX_Table3_A over F0 and IX_Table3_B
      // over F1 and F2.
      db->ExecuteDDL("create TGdfItemClass T" + name + " (" + fields + ");create table " + name + " on T" + name +
                     ";create index IX_" + name + "_A on " + name + " (F0);create index IX_" + name + "_B on " +
                     name + " (F1, F2)");
      bench_data::SqliteExec(lite, ("CREATE TABLE " + name + " (" + columns + ")").c_str());
      bench_data::SqliteExec(lite, ("CREATE INDEX IX_" + name + "_A ON " + name + " (F0)").c_str());
      bench_data::SqliteExec(lite, ("CREATE INDEX IX_" + name + "_B ON " + name + " (F1, F2)").c_str());
    }
    bench_data::SqliteExec(lite, "COMMIT");
    sqlite3_close(lite);
    // The schema is committed before the connection closes, because the probes read it later
    // through connections of their own.
    trans->Commit();
    db->SetConnected(false);
    module_ = component::MakeOwned<TDataModule>();
    module_->SetName("BridgeModule");
  }

  const std::string& Gdf() const { return gdf_; }
  const std::string& SqlitePath() const { return sqlitePath_; }
  TDataModule* Module() const { return module_.get(); }

private:
  // Declared first and therefore destroyed last, after the module.
  database_test::TSystemFolder folder_;
  std::string gdf_, sqlitePath_;
  component::Owned<TDataModule> module_;
};

// The first benchmark to call this pays for building the files, outside its timed loop; the other
// one reuses them.
Fixture& Data() {
  static Fixture f;
  return f;
}

// What one probe saw.
struct Probe {
  int tables = 0, fields = 0, indexes = 0, classes = 0;
  // Tables, fields and classes must match exactly, while the index count is only a lower bound: an
  // engine may list more indexes than the two created here.
  bool Right() const { return tables == kTables && fields == kFields && indexes >= kIndexes && classes == 1; }
};

// Each round goes through the whole life of the dialog: list the names, look up the database by
// the same path, read one table from the middle (Table25), then free everything. The check against
// the schema is inside the timed part, as it is for SQLite.
void BM_TableDialogProbe(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    Probe p;
    TStringList names;
    ListGdfTableNames(f.Gdf(), names, true, f.Module());
    p.tables = names.Count();
    {
      // The inner block ends the table's life before the temporary database it is attached to is
      // freed below.
      auto probe = component::MakeOwned<TGTable>();
      probe->SetDatabase(FindGdfDatabase(f.Gdf()));
      probe->SetTableNameProp(TableName(kTables / 2));
      probe->FieldDefs().Update();
      p.fields = probe->FieldDefs().Count();
      probe->IndexDefs()->Update();
      for (int i = 0; i < probe->IndexDefs()->Count(); ++i)
        if (!probe->IndexDefs()->Items(i)->Name().empty()) ++p.indexes;
      std::vector<std::string> classes;
      probe->GetStructureNames(classes);
      p.classes = static_cast<int>(classes.size());
    }
    // The dialog closes: the next probe opens the file anew.
    if (TComponent* db = f.Module()->FindComponent("_GDF_TEMP_DB")) {
      auto* gdb = static_cast<TGDataBase*>(db);
      // The transaction is fetched while the database still exists, since it cannot be asked for
      // it after Free.
      TComponent* trans = gdb->Transaction();
      gdb->Free();
      if (trans) trans->Free();
    }
    if (!p.Right()) {
      state.SkipWithError("the probe saw another schema than was made");
      break;
    }
    benchmark::DoNotOptimize(p);
  }
  // The value 1 is multiplied by the number of iterations and divided by the elapsed time, which
  // gives probes per second.
  state.counters["probes_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TableDialogProbe)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(bench_short::Once);

// Returns the number of rows whose first column is not null, or -1 when the statement does not
// compile. That -1 makes Probe::Right() fail for tables, fields and indexes alike. Asking for the
// column as text makes SQLite really deliver the value instead of just stepping over the row.
int Count(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return -1;
  int n = 0;
  while (sqlite3_step(st) == SQLITE_ROW)
    if (sqlite3_column_text(st, 0)) ++n;
  sqlite3_finalize(st);
  return n;
}

void BM_SqliteSchemaProbe(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    Probe p;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(f.SqlitePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      state.SkipWithError("SQLite would not open its file");
      break;
    }
    p.tables = Count(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    const std::string table = TableName(kTables / 2);
    p.fields = Count(db, "PRAGMA table_info(" + table + ")");
    p.indexes = Count(db, "PRAGMA index_list(" + table + ")");
    p.classes = 1;  // SQLite has no item classes
    sqlite3_close(db);
    if (!p.Right()) {
      state.SkipWithError("SQLite saw another schema than was made");
      break;
    }
    benchmark::DoNotOptimize(p);
  }
  state.counters["probes_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SqliteSchemaProbe)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(bench_short::Once);

}  // namespace

// The layers this program's benchmarks stand on, joined as a program's main joins them.
int main(int argc, char** argv) {
  database::RegisterTransactionLayer();
  return benchsupport::RunBenchmarks(argc, argv);
}
