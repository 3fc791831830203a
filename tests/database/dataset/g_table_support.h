#pragma once
// A database file opened in a transaction of the process's system (with its
// own configuration folder), and TGTable data sets over it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/dataset/g_table.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "database/transaction/gdf_system.h"
#include "database/transaction/transaction.h"
#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "support/db_environment.h"
#include "tests/platform/data/recording_link.h"
#include "tests/platform/data/test_support.h"

namespace gtable_test {

// A table data set on a given storage.
class TStorageTable : public TGTable {
public:
  TStorageTable(TComponent* owner, TGdfStorage* storage) : TGTable(owner) { storage_ = storage; }

protected:
  TGdfStorage* ResolveStorage() override { return storage_; }
};

// The data events a control would see, in one log.
using TRecordingLink = datatest::RecordingLink;

// The message of the error of type E a step raises ("" when none).
using datatest::DbError;

class TStoreFixture : public ::testing::Test {
protected:
  void SetUp() override {
    transaction_ = GetSystem().NewTransaction("T");
    storage_ = transaction_->OpenStorage("Main", false);
    transaction_->Start(1);
  }
  void TearDown() override {
    sources_.clear();
    tables_.clear();
    ShutdownSystem();
  }

  TStorageTable* NewTable(const std::string& name) {
    tables_.push_back(component::MakeOwned<TStorageTable>(storage_));
    tables_.back()->SetTableNameProp(name);
    return tables_.back().get();
  }
  // "Cities" open as the master of "People" (not opened) by the field City.
  std::pair<TStorageTable*, TStorageTable*> CitiesAndPeople() {
    TStorageTable* master = NewTable("Cities");
    TStorageTable* detail = NewTable("People");
    sources_.push_back(component::MakeOwned<TDataSource>());
    sources_.back()->SetDataSet(master);
    master->Open();
    detail->SetMasterSource(sources_.back().get());
    detail->SetMasterFields("City");
    return {master, detail};
  }
  TGdfTable* Raw(const std::string& name) {
    auto* t = dynamic_cast<TGdfTable*>(storage_->OpenObject(name));
    EXPECT_NE(t, nullptr) << name;
    return t;
  }

  // First, so the system and its folder outlive everything below.
  gdatatest::DbEnvironment env_;
  TGdfTransaction* transaction_ = nullptr;
  TGdfInTransStorage* storage_ = nullptr;
  std::vector<component::Owned<TStorageTable>> tables_;
  std::vector<component::Owned<TDataSource>> sources_;
};

}  // namespace gtable_test
