#pragma once
// A store with a storage opened on it, committed and reopened on request
// (a reopen reads everything from the file through a fresh filer, reader
// and storage).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "database/local_filer.h"
#include "platform/exception.h"
#include "database/storage.h"
#include "support/store_session.h"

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

}  // namespace database_test
