#pragma once
// A store with a storage opened on it, committed and reopened on request
// (a reopen reads everything from the file through a fresh filer, reader
// and storage).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "database/schema/storage.h"
#include "database/store/local_filer.h"
#include "database/table/index.h"
#include "database/table/table.h"
#include "platform/exception.h"
#include "tests/database/support/store_session.h"

namespace database_test {

// The message of the exception a step raises, or "<no exception>".
inline std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "<no exception>";
}

class SchemaFixture : public ::testing::Test {
protected:
  void SetUp() override { Open(false); }
  void Open(bool readOnly) {
    session.reset();
    session = std::make_unique<TStoreSession>(
        std::make_shared<TGdfLocalFiler>(dir.File("schema.gdf"), readOnly, "SCHEMA"));
    session->Start(readOnly);
  }
  void Reopen(bool readOnly = false) {
    session->Commit();
    Open(readOnly);
  }
  TGdfStorage& Storage() { return session->Storage(); }
  template <class T = TGdfPersistentObject>
  T* Define(const std::string& cls, const std::string& name) {
    return static_cast<T*>(Storage().DefineObject(cls, name, true));
  }
  template <class T = TGdfPersistentObject>
  T* Find(const std::string& path) {
    return dynamic_cast<T*>(Storage().FindByPath(path));
  }

  TTempDir dir;
  std::unique_ptr<TStoreSession> session;
};

// The tables of a definition script in a committed store, and one of them
// opened on first use (ReopenAll lets go of it with the storage).
class TableFixture : public SchemaFixture {
protected:
  TableFixture(std::string script, std::string table) : script_(std::move(script)), tableName_(std::move(table)) {}
  void SetUp() override {
    SchemaFixture::SetUp();
    Storage().ExecuteDDL(script_);
    Reopen();
  }
  TGdfTable& Table() {
    if (!table_) table_ = static_cast<TGdfTable*>(Storage().OpenObject(tableName_));
    return *table_;
  }
  void ReopenAll() {
    table_ = nullptr;
    Reopen();
  }
  // The table's index of that name; nullptr when it has none.
  TGdfIndex* FindIndex(const std::string& name) {
    for (int i = 0; i < Table().IndexCount(); ++i)
      if (Table().GetIndex(i)->ObjectName() == name) return Table().GetIndex(i);
    return nullptr;
  }
  TGdfIndex& Index(const std::string& name) {
    if (TGdfIndex* index = FindIndex(name)) return *index;
    throw Exception("no index " + name);
  }

private:
  std::string script_, tableName_;
  TGdfTable* table_ = nullptr;
};

}  // namespace database_test
