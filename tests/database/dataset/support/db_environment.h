#pragma once
// A private database system for a test (the database tests' system folder:
// "korvalis.ini" with an alias "Main" and the temporary path), a fixture
// with a database component in its transaction there and, for timers, the
// process's Qt core application.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_transaction.h"
#include "tests/database/support/system_folder.h"

namespace gdatatest {

// The one core application of the test process (timers need its loop).
inline void EnsureCoreApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_database_dataset";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QCoreApplication> app = std::make_unique<QCoreApplication>(argc, argv);
}

using DbEnvironment = database_test::TSystemFolder;

// A database component and its transaction in a private system; the
// database goes before its transaction after each test.
class DbFixture : public ::testing::Test {
protected:
  void TearDown() override {
    db.reset();
    trans.reset();
  }
  // The database as alias over a new file of the folder, connected, with
  // ddl run when given.
  void CreateAndConnect(const std::string& alias, const std::string& file, const std::string& ddl = {}) {
    db->SetDatabaseName(alias);
    db->SetTransaction(trans.get());
    db->CreateDatabase(env.File(file), false);
    db->ConnectDatabase();
    if (!ddl.empty()) db->ExecuteDDL(ddl);
  }

  DbEnvironment env;
  component::Owned<TGTransaction> trans = component::MakeOwned<TGTransaction>();
  component::Owned<TGDataBase> db = component::MakeOwned<TGDataBase>();
};

}  // namespace gdatatest
