// The text-table side of the whole-process benchmark: opens a table, counts
// its rows and sums one integer column through the data-set interface,
// saves the table and exits. Prints "<rows>,<sum>".
#include <cstdio>
#include <exception>

#include "platform/data/field.h"
#include "texttable/txt_dataset.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TABLE FIELD\n", argv[0]);
    return 2;
  }
  try {
    TtxtDataset table(nullptr);
    table.SetFullTableName(argv[1]);
    table.Open();
    TField* field = table.FieldByName(argv[2]);
    long long rows = 0, sum = 0;
    for (table.First(); !table.Eof(); table.Next()) {
      ++rows;
      if (!field->IsNull()) sum += field->AsInteger();
    }
    table.SaveTable();
    table.Close();
    std::printf("%lld,%lld\n", rows, sum);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
