// Our side of the whole-process rebuild benchmark: rebuilds the report
// database of a data folder as the report window does, then reads the
// phone log back from it. Prints "<records>,<sum of CallFromTime>", then
// "rebuild-peak <KiB>", the peak resident size when the rebuild was done
// (reading the log back through a table data set costs more than that),
// and "rebuild-ms <milliseconds>", the time of the rebuild alone.
//
//   report-rebuild-run DATA-FOLDER/
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_transaction.h"
#include "database/transaction/gdf_system.h"
#include "database/transaction/system_hooks.h"
#include "platform/data/field.h"
#include "plugin/report_import.h"
#include "tests/support/peak_memory.h"
#include "texttable/txt_dataset.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DATA-FOLDER/\n", argv[0]);
    return 2;
  }
  database::RegisterTransactionLayer();
  int rc = 0;
  try {
    auto root = component::MakeOwned<TComponent>();
    root->SetName("fPrintTelvanto");
    auto* ta = component::Create<TGTransaction>(root.get());
    ta->SetName("TAReport");
    auto* db = component::Create<TGDataBase>(root.get());
    db->SetName("DBReport");
    db->SetDatabaseName("PrivateTlkReport");
    db->SetVersionDDLText("0.0.0.0");
    db->SetTransaction(ta);
    auto* import = component::Create<TtxtDataset>(root.get());
    const auto start = std::chrono::steady_clock::now();
    TReportImport(*db, *ta, *import).Rebuild(argv[1]);
    const double rebuildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The peak of the rebuild itself, before the check reads the log back.
    const long rebuildPeakKiB = testsupport::PeakResidentKiB();
    auto t = component::MakeOwned<TGTable>();
    t->SetDatabase(db);
    t->SetTableName("PhoneLog");
    t->Open();
    long long count = 0, sum = 0;
    TField* time = t->FieldByName("CallFromTime");
    for (t->First(); !t->Eof(); t->Next()) {
      ++count;
      sum += time->AsInteger();
    }
    t.reset();
    db->SetConnected(false);
    std::printf("%lld,%lld\nrebuild-peak %ld\nrebuild-ms %.1f\n", count, sum, rebuildPeakKiB, rebuildMs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    rc = 1;
  }
  ShutdownSystem();
  return rc;
}
