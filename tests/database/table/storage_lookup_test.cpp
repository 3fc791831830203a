// Storage lookups: tables by name and by header address, the item class of
// a record address or identity, the table cache, and nested definition
// runs storing the schema once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/store/gdf_exception.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "tests/database/support/schema_fixture.h"

using database_test::MessageOf;
using database_test::SchemaFixture;
using database_test::TStoreSession;

namespace {

class StorageLookupTest : public SchemaFixture {
protected:
  void SetUp() override {
    SchemaFixture::SetUp();
    Storage().ExecuteDDL(
        "create TGdfItemClass TPerson (TGdfObjectIDField ThisID; TGdfCharField Name);"
        "parent TPerson; create TGdfItemClass TEmployee (TGdfIntegerField Salary);"
        "create table People on TPerson; create unique index IX on People (Name)");
    Reopen();
  }
  GdfItemAddress Add(TGdfTable& t, const std::string& name, bool employee) {
    t.Insert(employee ? t.BaseStructure()->ClassByName("TEmployee") : nullptr);
    t.FieldByName("Name")->SetAsString(name);
    t.Post();
    return t.CurrentAddress();
  }
};

TEST_F(StorageLookupTest, OpenedObjectByNameRightAfterCreatingATable) {
  Storage().ExecuteDDL("create table Staff on TPerson");
  TGdfTable* staff = Storage().OpenedObjectByName("Staff");
  ASSERT_NE(staff, nullptr);
  EXPECT_FALSE(staff->IsTemplate());
  EXPECT_EQ(staff->ObjectName(), "Staff");
  // Usable at once, as the table import does.
  staff->Insert(nullptr);
  staff->FieldByName("Name")->SetAsString("Anna");
  staff->Post();
  EXPECT_EQ(staff->Count(), 1);
  // The same opened table again, also by another spelling.
  EXPECT_EQ(Storage().OpenedObjectByName("STAFF"), staff);
  EXPECT_EQ(Storage().OpenedObjectByName("Nobody"), nullptr);
  EXPECT_EQ(Storage().OpenedObjectByName("TPerson"), nullptr);     // a class, no table
  EXPECT_EQ(Storage().OpenedObjectByName("People.IX"), nullptr);   // an index
}

TEST_F(StorageLookupTest, TablesByHeaderAddressAndItemClassAt) {
  auto* tmpl = Find<TGdfTable>("People");
  ASSERT_NE(tmpl, nullptr);
  // Without an opened table the template answers.
  EXPECT_EQ(Storage().OpenedTableByAddress(tmpl->OwnAddress()), tmpl);
  EXPECT_EQ(Storage().OpenedTableByAddress(NilItemAddress), nullptr);
  auto* t = static_cast<TGdfTable*>(Storage().OpenObject("People"));
  EXPECT_EQ(Storage().OpenedTableByAddress(tmpl->OwnAddress()), t);
  const GdfItemAddress anna = Add(*t, "Anna", false);
  const GdfItemAddress bert = Add(*t, "Bert", true);
  EXPECT_EQ(Storage().OpenedTableOfItem(anna), t);
  EXPECT_EQ(Storage().ItemClassAt(anna), t->BaseStructure());
  EXPECT_EQ(Storage().ItemClassAt(bert), t->BaseStructure()->ClassByName("TEmployee"));
  EXPECT_EQ(t->CurrentAddress(), bert);  // the table's cursor moved there
  const std::uint8_t* idBytes;
  int idLength;
  ASSERT_TRUE(t->FieldByName("ThisID")->GetData(idBytes, idLength));
  const std::string raw(reinterpret_cast<const char*>(idBytes), static_cast<std::size_t>(idLength));
  EXPECT_EQ(Storage().ItemClassAt(NilItemAddress), nullptr);
  EXPECT_EQ(Storage().ItemClassAt({anna.Page, 77}), nullptr);  // a free slot
  EXPECT_EQ(Storage().ItemClassOfObjectID(raw), t->BaseStructure()->ClassByName("TEmployee"));
  EXPECT_EQ(Storage().ItemClassOfObjectID(std::string(8, '\x01')), nullptr);
  // A page of another list (the index's) belongs to no table.
  TGdfIndex* ix = t->GetIndex(0);
  ASSERT_NE(ix, nullptr);
  EXPECT_EQ(Storage().ItemClassAt({ix->FirstPg(), 0}), nullptr);
  // A freed opened table leaves its template registered again.
  Storage().Forget(t);
  EXPECT_EQ(Storage().OpenedTableByAddress(tmpl->OwnAddress()), tmpl);
  Reopen();
  // Through the template only (nothing opened after the reopen).
  EXPECT_EQ(Storage().OpenedCount(), 0);
  auto* cls = Storage().ItemClassAt(bert);
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->ObjectName(), "TEmployee");
}

TEST_F(StorageLookupTest, TableCacheHandsOutTheSameTable) {
  auto* t = static_cast<TGdfTable*>(Storage().OpenObject("People"));
  const int opened = Storage().OpenedCount();
  Add(*t, "Anna", false);
  t->Edit();
  t->FieldByName("Name")->SetAsString("Changed");
  Storage().CacheTable(t);
  EXPECT_EQ(Storage().OpenedCount(), opened - 1);
  EXPECT_EQ(Storage().CachedTableCount(), 1);
  EXPECT_EQ(t->ListState, 1);  // a cached table does not keep an edit
  auto* again = static_cast<TGdfTable*>(Storage().OpenObject("People"));
  EXPECT_EQ(again, t);
  EXPECT_EQ(Storage().CachedTableCount(), 0);
  EXPECT_EQ(Storage().OpenedCount(), opened);
  t->First();
  EXPECT_EQ(t->FieldByName("Name")->GetAsString(), "Anna");
  // A second table of the same name replaces the cached one.
  auto* other = static_cast<TGdfTable*>(Storage().OpenObject("People"));
  EXPECT_NE(other, t);
  Storage().CacheTable(t);
  Storage().CacheTable(other);
  EXPECT_EQ(Storage().CachedTableCount(), 1);
  EXPECT_EQ(Storage().OpenObject("People"), other);
  // Forget takes a table out of the cache as well.
  Storage().CacheTable(other);
  EXPECT_TRUE(Storage().Forget(other));
  EXPECT_EQ(Storage().CachedTableCount(), 0);
  // Cached tables do not block a reload of the schema.
  Storage().CacheTable(static_cast<TGdfTable*>(Storage().OpenObject("People")));
  EXPECT_EQ(MessageOf([&] { Storage().LoadSchema(); }), "<no exception>");
  EXPECT_EQ(Storage().CachedTableCount(), 0);
}

// Reports, for every run inside another run, whether the schema was still
// waiting to be stored when it returned.
class TNestingStorage : public TGdfStorage {
public:
  void ExecuteDDL(const std::string& text) override {
    const bool inner = DDLDepth() > 0;
    TGdfStorage::ExecuteDDL(text);
    if (inner)
      InnerLeftUnstored.push_back(HasDirtyHeaders());
    else
      OuterLeftUnstored.push_back(HasDirtyHeaders());
  }
  std::vector<bool> InnerLeftUnstored;
  std::vector<bool> OuterLeftUnstored;
};

TEST(NestedDdlTest, InnerRunsLeaveStoringToTheOuterRun) {
  database_test::TTempDir dir;
  auto owned = std::make_unique<TNestingStorage>();
  TNestingStorage* storage = owned.get();
  {
    TStoreSession s(std::make_shared<TGdfLocalFiler>(dir.File("nest.gdf"), false, "NEST"), std::move(owned));
    s.Start(false);
    storage->InnerLeftUnstored.clear();
    storage->OuterLeftUnstored.clear();
    storage->ExecuteDDL(
        "create TGdfItemClass TCalls (TGdfCharField Name; TGdfIntegerField Count);"
        "create table Calls on TCalls;"
        "create index A1 on Calls (Name); create unique index A2 on Calls (Count)");
    // Each index statement ran its own definition text inside the outer run;
    // none of them stored the schema, the outer run stored it once at its end.
    ASSERT_EQ(storage->InnerLeftUnstored.size(), 2u);
    EXPECT_EQ(storage->InnerLeftUnstored, std::vector<bool>({true, true}));
    EXPECT_EQ(storage->OuterLeftUnstored, std::vector<bool>({false}));
    s.Commit();
  }
  TStoreSession s(std::make_shared<TGdfLocalFiler>(dir.File("nest.gdf"), false, "NEST"));
  s.Start(true);
  EXPECT_NE(s.Storage().FindByPath("Calls.A1"), nullptr);
  EXPECT_NE(s.Storage().FindByPath("Calls.A2"), nullptr);
}

}  // namespace
