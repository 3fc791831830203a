/*
 * Resolves a database name to a live component and lists that database's tables, opening the
 * database itself when no component answers to the name. The search walks the application's global
 * roots through one matching helper; the listing starts with that search and falls back to a
 * temporary database owned by the given data module. A temporary database that connects stays in
 * the module, so a later call with the same name can find it by the ordinary search. One that
 * fails to connect is freed before the call returns.
 */
#include "designer/data/gdf_procs.h"

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_data_set.h"
#include "database/dataset/g_transaction.h"
#include "designer/stream/designer_routines.h"
#include "platform/component/control.h"
#include "platform/component/filer.h"
#include "platform/component/strings.h"
#include "platform/text.h"

namespace {

constexpr const char* kTempDatabase = "_GDF_TEMP_DB";
constexpr const char* kTempTransaction = "_GDF_TEMP_TA";

// The name is compared as given with Name and DatabaseName, but LocalFileName holds a system path,
// so that one is compared with the converted form. A database already being destroyed is passed
// over, since the caller would be left with a dying pointer.
TGDataBase* FindIn(const TComponent* root, const std::string& name) {
  const std::string file = text::StoredPathToUtf8(name);
  for (TComponent* c : root->ComponentList()) {
    auto* db = dynamic_cast<TGDataBase*>(c);
    if (db && !db->IsDestroying() &&
        (component::SameText(db->Name(), name) || component::SameText(db->DatabaseName(), name) ||
         component::SameText(db->LocalFileName(), file)))
      return db;
  }
  return nullptr;
}

bool IsApplicationDatamodule(const TComponent* c) {
  if (!c || !c->Is<TDataModule>()) return false;
  for (TComponent* g : component::GlobalComponents())
    if (g == c) return true;
  return false;
}

// Whether a data set of the module reads through the database.
bool InUse(const TComponent* module, const TGDataBase* db) {
  for (TComponent* c : module->ComponentList())
    if (auto* ds = dynamic_cast<TGDataSet*>(c); ds && ds->Database() == db) return true;
  return false;
}

// A temporary database of the module that no data set uses: the first free
// of "_GDF_TEMP_DB", "_GDF_TEMP_DB1", ..., made when missing.
TGDataBase* FreeTemporaryDatabase(TComponent* module, std::string& suffix) {
  for (int n = 0;; ++n) {
    suffix = n == 0 ? std::string() : std::to_string(n);
    TComponent* existing = module->FindComponent(kTempDatabase + suffix);
    if (!existing) {
      auto* db = component::Create<TGDataBase>(module);
      db->SetName(kTempDatabase + suffix);
      return db;
    }
    // An idle temporary database is reused. If a data set reads through "_GDF_TEMP_DB", or a
    // component of another class has that name, the loop goes on to "_GDF_TEMP_DB1" and suffix
    // becomes "1".
    if (auto* db = dynamic_cast<TGDataBase*>(existing); db && !InUse(module, db)) return db;
  }
}

}  // namespace

TGDataBase* FindGdfDatabase(const std::string& name) {
  const std::vector<TComponent*> globals = component::GlobalComponents();
  for (auto it = globals.rbegin(); it != globals.rend(); ++it)
    if ((*it)->Is<TDataModule>())
      if (TGDataBase* db = FindIn(*it, name)) return db;
  for (auto it = globals.rbegin(); it != globals.rend(); ++it)
    if (!(*it)->Is<TDataModule>())
      if (TGDataBase* db = FindIn(*it, name)) return db;
  return nullptr;
}

void ListGdfTableNames(const std::string& name, TStrings& strings, bool allowTemp, TComponent* dataModule) {
  TGDataBase* db = FindGdfDatabase(name);
  if (!db && allowTemp && IsApplicationDatamodule(dataModule)) {
    std::string suffix;
    db = FreeTemporaryDatabase(dataModule, suffix);
    try {
      // A reused database may still be connected under its earlier name, so it is closed before
      // name and path change.
      db->SetConnected(false);
      if (name.find('.') == std::string::npos) {
        db->SetDatabaseName(name);
        db->SetLocalFileName({});
      } else {
        db->SetDatabaseName(kTempDatabase + suffix);
        db->SetLocalFileName(text::StoredPathToUtf8(name));
      }
      if (!db->Transaction()) {
        auto* transaction = component::Create<TGTransaction>(dataModule);
        db->SetTransaction(transaction);
      }
      TGTransaction* transaction = db->Transaction();
      const std::string wanted = kTempTransaction + suffix;
      if (!component::SameText(transaction->Name(), wanted))
        transaction->SetName(dataModule->FindComponent(wanted) ? UniqueComponentName(dataModule, wanted, false) : wanted);
      db->SetReadOnly(true);
      db->SetConnected(true);
    } catch (const std::exception&) {
      // a name that is neither known nor openable lists nothing
    }
    // The connection decides, not the exception. The transaction goes first, while the database
    // can still be asked for it, and only when the module owns it.
    if (!db->Connected()) {
      if (TGTransaction* transaction = db->Transaction(); transaction && transaction->Owner() == dataModule)
        transaction->Free();
      db->Free();
      db = nullptr;
    }
  }
  if (db) db->GetTableNames(strings);
}

// strings is cleared before source is read, so the two must be different lists.
std::string FillNameList(const TStrings& source, TStrings& strings, const std::string& first, bool onlyFirst) {
  strings.Clear();
  if (!first.empty()) strings.Add(first);
  if (!onlyFirst)
    for (int i = 0; i < source.Count(); ++i) strings.Add(source.Strings(i));
  return first;
}
