// Record identities: ThisID assigned on insert, "$ID" lookups with their
// cache, guarded edits, taken identities refused before the write, and
// the identity factory raised above a store's identities.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "database/schema/persistent_factory.h"
#include "database/store/gdf_exception.h"
#include "database/table/field_types.h"
#include "database/table/index.h"
#include "database/table/table.h"
#include "tests/database/support/schema_fixture.h"

using database_test::MessageOf;
using database_test::TableFixture;

namespace {

std::string IdBytes(const TGdfField* f) {
  const std::uint8_t* p;
  int n;
  return f->GetData(p, n) ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : "";
}

class IdentityTest : public TableFixture {
protected:
  IdentityTest()
      : TableFixture("create TGdfItemClass TPerson (TGdfObjectIDField ThisID; TGdfCharField Name);"
                     "create table People on TPerson",
                     "People") {}
  TGdfTable& People() { return Table(); }
  TGdfObjectIDField& ThisID() { return *static_cast<TGdfObjectIDField*>(People().FieldByName("ThisID")); }
  std::string Add(const std::string& name) {
    People().Insert(nullptr);
    People().FieldByName("Name")->SetAsString(name);
    People().Post();
    return IdBytes(&ThisID());
  }
};

}  // namespace

TEST_F(IdentityTest, InsertAssignsAndRegisters) {
  const std::string a = Add("Anna");
  const GdfItemAddress at = People().CurrentAddress();
  const std::string b = Add("Bert");
  ASSERT_EQ(a.size(), 8u);
  EXPECT_LT(a, b);  // creation order, byte-wise
  GdfItemAddress found;
  ASSERT_TRUE(Storage().LookupObjectID(a, found));
  EXPECT_EQ(found, at);
  const int hits = Storage().IdCacheHits();
  ASSERT_TRUE(Storage().LookupObjectID(a, found));
  EXPECT_EQ(Storage().IdCacheHits(), hits + 1);  // answered from the cache
  EXPECT_EQ(found, at);
  EXPECT_FALSE(Storage().LookupObjectID(std::string(8, '\0'), found));
  EXPECT_EQ(found, NilItemAddress);
  EXPECT_FALSE(Storage().LookupObjectID(std::string(8, '\x7f'), found));
  EXPECT_EQ(Storage().VerifyIdIndex(false), 0);
  ReopenAll();
  ASSERT_TRUE(Storage().LookupObjectID(b, found));
  People().Provider()->SetAddress(found);
  EXPECT_EQ(People().FieldByName("Name")->GetAsString(), "Bert");
}

TEST_F(IdentityTest, GuardsAndDeletes) {
  const std::string a = Add("Anna");
  const GdfItemAddress at = People().CurrentAddress();
  People().Edit();
  ThisID().SetValue(12345);
  EXPECT_EQ(MessageOf([&] { People().Post(); }), "ThisID may not be modified");
  // A taken identity is refused before anything is written.
  People().Insert(nullptr);
  ThisID().SetIDBytes(a);
  const std::int64_t value = ThisID().GetValue();
  EXPECT_EQ(MessageOf([&] { People().Post(); }), "Key Violation on ThisID: " + std::to_string(value));
  EXPECT_EQ(People().Count(), 1);
  // The cache follows the changes of "$ID".
  GdfItemAddress found;
  ASSERT_TRUE(Storage().LookupObjectID(a, found));
  People().Provider()->SetAddress(at);
  People().DeleteCurrent(false);
  EXPECT_FALSE(Storage().LookupObjectID(a, found));
  EXPECT_EQ(Storage().VerifyIdIndex(false), 0);
}

TEST_F(IdentityTest, VerifyFindsDanglingEntries) {
  Add("Anna");
  const std::string ghost("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  ASSERT_TRUE(Storage().RegisterObjectID(ghost, GdfItemAddress{People().CurrentAddress().Page, 77}));
  EXPECT_EQ(Storage().VerifyIdIndex(false), 1);
  Storage().ExecuteDDL("rebuild $ID");  // removes them
  EXPECT_EQ(Storage().VerifyIdIndex(false), 0);
  GdfItemAddress found;
  EXPECT_FALSE(Storage().LookupObjectID(ghost, found));
}

TEST_F(IdentityTest, FactoryRaisedAboveStoredIdentities) {
  Add("Anna");
  // An identity a second ahead of this process's clock, as a process making
  // many identities per millisecond may have left it. (Kept small: the
  // factory is shared by every test of this program.)
  const std::uint64_t now = ObjectIDValue(PersistentObjectFactory().NewObjectID());
  const std::uint64_t later = now + (std::uint64_t{1000} << 22);
  std::string ahead(8, '\0');
  for (int i = 0; i < 8; ++i) ahead[static_cast<std::size_t>(i)] = static_cast<char>(later >> (8 * (7 - i)));
  People().Insert(nullptr);
  ThisID().SetIDBytes(ahead);
  People().Post();
  ReopenAll();
  const GdfObjectID next = PersistentObjectFactory().NewObjectID();
  EXPECT_GT(std::string(reinterpret_cast<const char*>(next.data()), 8), ahead);
  // And the next record's identity does not collide.
  EXPECT_GT(Add("Bert"), ahead);
}
