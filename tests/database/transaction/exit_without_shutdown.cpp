// A program that uses the object database and ends without ShutdownSystem:
// it commits a record in one transaction, leaves another one open with a
// record of its own and an indexed table row, and returns from main. Run by the transaction tests,
// which read the store afterwards; its configuration comes from
// TELVANTO_WINDIR like every program's.

#include <cstring>
#include <string>

#include "database/schema/data_list.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "database/transaction/gdf_system.h"
#include "database/transaction/system_hooks.h"
#include "database/transaction/transaction.h"

namespace {

void AddRecord(TGdfInTransStorage* s, const std::string& text) {
  auto* list = dynamic_cast<TGdfDataList*>(s->ChildByName("Recs"));
  if (!list) list = static_cast<TGdfDataList*>(s->DefineObject("TGdfDataList", "Recs", true));
  GdfItemAddress a;
  GdfItem* item = list->AllocateItem(static_cast<int>(3 + text.size()), a);
  item[2] = 0;
  std::memcpy(item + 3, text.data(), text.size());
}

}  // namespace

int main() {
  database::RegisterTransactionLayer();
  TGdfTransaction* done = GetSystem().NewTransaction("done");
  TGdfInTransStorage* s = done->OpenStorage("Main", false);
  done->Start(1);
  AddRecord(s, "committed");
  done->Commit(true);

  TGdfTransaction* open = GetSystem().NewTransaction("open");
  TGdfInTransStorage* o = open->OpenStorage("Main", false);
  open->Start(1);
  AddRecord(o, "left open");
  o->ExecuteDDL("create TGdfItemClass TItem (TGdfCharField Name [DefSize=20]); create table Items on TItem;"
                "create index IX_Name on Items (Name)");
  auto* items = dynamic_cast<TGdfTable*>(o->OpenObject("Items"));
  if (!items) return 2;
  items->Insert(nullptr);
  items->FieldByName("Name")->SetAsString("row");
  items->Post();
  return 0;
}
