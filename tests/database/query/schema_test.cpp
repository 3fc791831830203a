// Persistent schema objects: headers and their stored form, the storage's
// built-in lists, defining, finding, dropping and reloading objects.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "database/schema/btree_list.h"
#include "database/schema/data_list.h"
#include "database/schema/persistent_factory.h"
#include "database/schema/schema_headers.h"
#include "database/store/byte_order.h"
#include "database/store/gdf_exception.h"
#include "database/table/index.h"
#include "database/table/item_class.h"
#include "database/table/table.h"
#include "platform/component/typinfo.h"
#include "tests/database/support/schema_fixture.h"

using namespace database;
using namespace database_test;

namespace {

// The address a is the cursor: FirstItem and NextItem set it to the item they return, and a null
// item ends the walk. The tests compare the size of the result before and after a reopen, a drop
// or a lost header to see how many header items came or went.
std::vector<GdfItemAddress> RootItems(TGdfStorage& s) {
  std::vector<GdfItemAddress> out;
  GdfItemAddress a;
  for (GdfItem* e = s.FirstItem(a); e; e = s.NextItem(a)) out.push_back(a);
  return out;
}

// Only EGdfException is turned into text. An exception of another type passes through and fails
// the test that made the call, and "(no error)" stands for a call that returned normally, so a
// comparison with an expected message fails then too.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EGdfException& e) {
    return e.what();
  }
  return "(no error)";
}

using THeaderMaker = std::function<std::unique_ptr<TGHPersistentObject>()>;
// Each instance has the same function type whatever T is, because the unique_ptr to T converts to
// one to TGHPersistentObject. That lets one table hold makers for the whole header hierarchy.
template <class T>
THeaderMaker Maker() {
  return [] { return std::make_unique<T>(); };
}

// Built once, on the first call, and shared by the tests that loop over header classes. A class
// added here also needs an entry in the level map and a higher expected count in
// LevelsFollowTheClassChain.
const std::vector<std::pair<std::string, THeaderMaker>>& HeaderClasses() {
  static const std::vector<std::pair<std::string, THeaderMaker>> all = {
      {"TGHPersistentObject", Maker<TGHPersistentObject>()}, {"TGHPageList", Maker<TGHPageList>()},
      {"TGHItemList", Maker<TGHItemList>()},                 {"TGHDataListBase", Maker<TGHDataListBase>()},
      {"TGHDataList", Maker<TGHDataList>()},                 {"TGHSortableList", Maker<TGHSortableList>()},
      {"TGHBtreeList", Maker<TGHBtreeList>()},               {"TGHField", Maker<TGHField>()},
      {"TGHIntegerField", Maker<TGHIntegerField>()},         {"TGHFloatField", Maker<TGHFloatField>()},
      {"TGHCharField", Maker<TGHCharField>()},               {"TGHItemClass", Maker<TGHItemClass>()},
      {"TGHIndexObject", Maker<TGHIndexObject>()},           {"TGHStorage", Maker<TGHStorage>()},
      {"TGHTable", Maker<TGHTable>()},                       {"TGHIndex", Maker<TGHIndex>()},
      {"TGHResultSet", Maker<TGHResultSet>()},
  };
  return all;
}

// The maker must create the same class as h, or the levels written and the levels read would not
// correspond. The byte string is gone when this returns, so the result can rely only on what
// ReadFrom copied out of it.
std::unique_ptr<TGHPersistentObject> RoundTrip(const TGHPersistentObject& h, const THeaderMaker& make) {
  const std::string item = h.WriteTo();
  auto back = make();
  back->ReadFrom(reinterpret_cast<const std::uint8_t*>(item.data()), item.size());
  return back;
}

// A header's level is the place of its class's own properties in the packed item: the table test
// below finds TGHTable's values at index 5, its level here. Inserting a class into the chain would
// shift the levels below it, and stored items would then be read from the wrong place. Classes on
// separate branches share numbers, as TGHDataListBase and TGHSortableList do with 3.
TEST(SchemaHeaders, LevelsFollowTheClassChain) {
  const std::map<std::string, int> levels = {
      {"TGHPersistentObject", 0}, {"TGHPageList", 1}, {"TGHItemList", 2},    {"TGHDataListBase", 3},
      {"TGHDataList", 4},         {"TGHSortableList", 3}, {"TGHBtreeList", 4}, {"TGHField", 1},
      {"TGHIntegerField", 2},     {"TGHFloatField", 2}, {"TGHCharField", 2},   {"TGHItemClass", 1},
      {"TGHIndexObject", 2},      {"TGHStorage", 5},    {"TGHTable", 5},       {"TGHIndex", 5},
      {"TGHResultSet", 6}};
  // The loop would silently pass over a class removed from the table, so the count is checked
  // first. A class missing from the map instead makes at() throw.
  ASSERT_EQ(HeaderClasses().size(), 17u);
  for (const auto& [name, make] : HeaderClasses()) EXPECT_EQ(make()->HeaderLevel(), levels.at(name)) << name;
}

// Works from the property information of each class, so a newly published property is covered
// without a change here. The values are set to differ from one another, so two properties stored
// in swapped places do not compare equal.
TEST(SchemaHeaders, EveryPropertyOfEveryHeaderClassReadsBack) {
  for (const auto& [name, make] : HeaderClasses()) {
    SCOPED_TRACE(name);
    auto h = make();
    int n = 0;
    std::vector<std::string> checked;
    for (const TPropInfo* p : h->ClassType().AllProps()) {
      if (p->Name == "MaxStructureSize" || p->Name == "MaxFieldCount") continue;  // not stored / computed
      ++n;
      switch (p->Kind) {
        case TTypeKind::tkInteger:
        case TTypeKind::tkInt64:
          // n grows with each property visited, so the first gets 1017 if it is a number, the
          // second 1034, and so on. No two numbers in one header are the same.
          SetOrdProp(h.get(), p->Name, 1000 + 17 * n);
          break;
        case TTypeKind::tkEnumeration:
          // Flips a two-valued property, 0 to 1 or 1 to 0, so the value stored differs from the
          // one a fresh header starts with. Reading back a mere default would then show up.
          SetOrdProp(h.get(), p->Name, 1 - GetOrdProp(h.get(), p->Name));
          break;
        case TTypeKind::tkString:
          SetStrProp(h.get(), p->Name, p->Name + " value");
          break;
        default:
          // This continues the for loop, not the switch: a property of another kind is neither set
          // nor added to the list of those compared later.
          continue;
      }
      checked.push_back(p->Name);
    }
    // From here on the values without coverage in the loop above are set through their own
    // setters: the parent address, the free chains, the spare address and the field count that the
    // loop skips. The chains get 100, 101 and so on, so a shifted chain is noticed.
    h->SetParentAddress({77, 3});
    if (auto* d = dynamic_cast<TGHDataListBase*>(h.get()))
      for (int c = 0; c < kFreeChainCount; ++c) d->SetFreeChain(c, 100 + c);
    if (auto* d = dynamic_cast<TGHDataList*>(h.get())) d->SetSpareAddress({9, 1});
    if (auto* t = dynamic_cast<TGHTable*>(h.get())) t->SetMaxFieldCount(12);
    auto back = RoundTrip(*h, make);
    for (const std::string& prop : checked) {
      // The kind is looked up on the header that was written, which serves for the copy as well
      // because both come from the same maker.
      const TPropInfo* p = GetPropInfo(h.get(), prop);
      if (p->Kind == TTypeKind::tkString) {
        EXPECT_EQ(GetStrProp(back.get(), prop), GetStrProp(h.get(), prop)) << prop;
      } else {
        EXPECT_EQ(GetOrdProp(back.get(), prop), GetOrdProp(h.get(), prop)) << prop;
      }
    }
    EXPECT_EQ(back->ParentAddress(), GdfItemAddress({77, 3}));
    if (auto* d = dynamic_cast<TGHDataListBase*>(back.get())) {
      for (int c = 0; c < kFreeChainCount; ++c) EXPECT_EQ(d->FreeChain(c), 100 + c);
    }
    if (auto* d = dynamic_cast<TGHDataList*>(back.get())) {
      EXPECT_EQ(d->SpareAddress(), GdfItemAddress({9, 1}));
    }
    if (auto* t = dynamic_cast<TGHTable*>(back.get())) {
      EXPECT_EQ(t->MaxFieldCount(), 12);
    }
    // Guards against a pass that tested nothing: if the property list came back empty or was
    // mostly skipped, the comparisons above would have had little or nothing to fail on.
    EXPECT_GE(checked.size(), 4u);
  }
}

TEST(SchemaHeaders, ShortOrEmptyItemsLoadTheDefaults) {
  TGHBtreeList tree;
  // Values other than the defaults are set first, so that the 50 and 0xFFFFFFFF expected below can
  // only come from ReadFrom. It must reset the properties even when it is given a null pointer and
  // no bytes.
  tree.SetBalance(95);
  tree.SetRootPg(4);
  tree.ReadFrom(nullptr, 0);
  EXPECT_EQ(tree.Balance(), 50);
  EXPECT_EQ(tree.RootPg(), 0xFFFFFFFFu);
  EXPECT_EQ(tree.FirstPg(), 0xFFFFFFFFu);
  EXPECT_FALSE(tree.AllowDuplicates());
  // A header written by a class with fewer levels.
  TGHPersistentObject base;
  base.SetObjectName("Old");
  const std::string item = base.WriteTo();
  TGHDataListBase list;
  // The item holds level 0 alone. The name is taken from there, while levels 1 to 3 of the list
  // are absent and fall back to their defaults: slots reused, and -1 in each free chain.
  list.ReadFrom(reinterpret_cast<const std::uint8_t*>(item.data()), item.size());
  EXPECT_EQ(list.ObjectName(), "Old");
  EXPECT_TRUE(list.ReuseSlots());
  for (int c = 0; c < kFreeChainCount; ++c) EXPECT_EQ(list.FreeChain(c), -1);
  TGHField field;
  field.ReadFrom(reinterpret_cast<const std::uint8_t*>(item.data()), item.size());
  EXPECT_EQ(field.FieldIndex(), -1);
  EXPECT_TRUE(field.ixAscending());
  // A value of the wrong width reads as its default.
  THeaderLevelWriter l0, l1, l2, l3, l4;
  // Builds a tree header by hand, one writer per level. Level 4 holds RootPg 7, a second number,
  // and then Balance in only two bytes. Those bytes would read as 95 if the width were ignored,
  // but the expected Balance is the default 50, while RootPg, which comes before it, is still
  // read.
  l0.Text("");
  l4.UInt32(7);
  l4.Int32(0);
  l4.Raw("\x5f\x00", 2);  // Balance with 2 bytes
  THeaderLevelWriter outer;
  // A level is found by its position in the outer record, so the empty levels 1 to 3 must be
  // packed too. Without them the tree's values would sit at index 1 instead of 4.
  for (auto* l : {&l0, &l1, &l2, &l3, &l4}) {
    const std::string packed = l->Pack();
    outer.Raw(packed.data(), static_cast<int>(packed.size()));
  }
  // The packed record starts only after kRecordItemHeader bytes, which are left zero here.
  // ReadFrom expects this prefix in front of the levels.
  std::string odd(kRecordItemHeader, '\0');
  odd += outer.Pack();
  tree.ReadFrom(reinterpret_cast<const std::uint8_t*>(odd.data()), odd.size());
  EXPECT_EQ(tree.RootPg(), 7u);
  EXPECT_EQ(tree.Balance(), 50);
  // A record whose offsets point past the item loads as defaults.
  std::string broken = item;
  // Overwrites two bytes inside the packed record, just past the item prefix, with 65520, far more
  // than the length of this short item. The reader has to compare offsets with the item size
  // before following them; here it gives up the record, and the name "Old" is not recovered.
  PutU16(reinterpret_cast<std::uint8_t*>(broken.data()) + kRecordItemHeader + 2, 0xFFF0);
  TGHPersistentObject damaged;
  damaged.ReadFrom(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size());
  EXPECT_EQ(damaged.ObjectName(), "");
}

// Reads the raw level instead of relying on ReadFrom, since a round trip alone cannot show that a
// value is written twice or left out. The two copies of 12 and the missing 99 are part of the
// stored form.
TEST(SchemaHeaders, TableStoresMaxFieldCountTwiceAndNoStructureSize) {
  TGHTable t;
  t.SetBaseStructureName("Base");
  t.SetMaxFieldCount(12);
  t.SetMaxStructureSize(99);
  const std::string item = t.WriteTo();
  // Points into item, as level5 does later, so item must stay unchanged and alive while the reader
  // is in use.
  const auto* rec = reinterpret_cast<const std::uint8_t*>(item.data()) + kRecordItemHeader;
  const std::uint8_t* level5;
  int n;
  ASSERT_TRUE(CheckedPackedField(rec, item.size() - kRecordItemHeader, 5, level5, n));
  THeaderLevelReader r(level5, n);
  EXPECT_EQ(r.Text(), "Base");
  EXPECT_EQ(r.Int32(0), 12);
  EXPECT_EQ(r.Int32(0), 12);
  const std::uint8_t* extra;
  int len;
  // Raw fails once the level has no value left. Both copies of the field count have been consumed
  // by then, so this shows that the structure size 99 was not written; accordingly it reads back
  // as 0 below.
  EXPECT_FALSE(r.Raw(extra, len));
  TGHTable back;
  back.ReadFrom(reinterpret_cast<const std::uint8_t*>(item.data()), item.size());
  EXPECT_EQ(back.MaxFieldCount(), 12);
  EXPECT_EQ(back.MaxStructureSize(), 0);
}

using SchemaTest = SchemaFixture;

// The order of the built-in objects is checked as well as their names and classes, because
// children are compared by index. A new built-in list therefore has to be added at its place in
// the table.
TEST_F(SchemaTest, NewStoreHasTheBuiltInListsAndReopeningCreatesNothing) {
  TGdfStorage& s = Storage();
  EXPECT_EQ(s.OwnAddress(), GdfItemAddress({1, 0}));
  EXPECT_EQ(s.Hdr()->SpareAddress(), GdfItemAddress({1, 1}));
  EXPECT_EQ(s.ObjectName(), "$ROOT");
  // The identity index, the blob chunk classes and table, then the lists.
  const std::vector<std::pair<std::string, std::string>> builtIns = {{"$ID", "TGdfIndex"},
                                                                     {"TBlobClassNode", "TGdfItemClass"},
                                                                     {"$BLOB", "TGdfTable"},
                                                                     {"$UPDATE_LIST", "TGdfServerUpdateList"},
                                                                     {"$FREE_LIST", "TGdfDataListBase"}};
  ASSERT_EQ(s.ObjectsCount(), static_cast<int>(builtIns.size()));
  for (int i = 0; i < s.ObjectsCount(); ++i) {
    EXPECT_EQ(s.Child(i)->ObjectName(), builtIns[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(s.Child(i)->ClassName(), builtIns[static_cast<std::size_t>(i)].second);
  }
  EXPECT_NE(s.FindByPath("TBlobClassNode.TBlobClass"), nullptr);
  // The key of an index is itself a chain of nested schema objects, reached by a dotted path from
  // the index through its order and structure down to the reference.
  EXPECT_NE(s.FindByPath("$BLOB.IDX_POSITION.IDX$Order.IDX$Structure.REF$$BLOB"), nullptr);
  EXPECT_NE(s.FindByPath("$ID.IDX$Order.IDX$Structure.REF$ThisID"), nullptr);
  // The item count is taken before the reopen, since a second set of built-in objects would show
  // as extra root items even if lookups by name still succeeded.
  const std::size_t items = RootItems(s).size();
  Reopen();
  EXPECT_EQ(RootItems(Storage()).size(), items);
  EXPECT_EQ(Storage().ObjectsCount(), static_cast<int>(builtIns.size()));
  auto* blob = dynamic_cast<TGdfTable*>(Storage().FindByPath("$BLOB"));
  ASSERT_NE(blob, nullptr);
  EXPECT_TRUE(blob->Hdr()->ReuseSlots());
  EXPECT_EQ(blob->Hdr()->BaseStructureName(), "TBlobClassNode");
  // Neither 80 nor 95 is the default of 50, so these balances must have been set when the store
  // was made and then read back from its items.
  EXPECT_EQ(dynamic_cast<TGdfBtreeList*>(Storage().FindByPath("$BLOB.IDX_POSITION"))->Hdr()->Balance(), 80);
  EXPECT_EQ(dynamic_cast<TGdfBtreeList*>(Storage().FindByPath("$ID"))->Hdr()->Balance(), 95);
  EXPECT_NE(Storage().BlobTable(), nullptr);
  EXPECT_NE(Storage().IdIndex(), nullptr);
  // Finding objects by path and asking for the blob table or identity index leaves this count
  // alone; it rises with OpenObject, as FindByPathAndFullName shows.
  EXPECT_EQ(Storage().OpenedCount(), 0);
  EXPECT_NE(Storage().FreeList(), nullptr);
  EXPECT_TRUE(Storage().FreeList()->SystemList);
}

// The same schema is checked twice, by a forked process with a session of its own and by a
// reopened session here, so nothing can pass merely because objects were still in memory.
TEST_F(SchemaTest, ObjectsOfEveryKindAreReopened) {
  const std::vector<std::pair<std::string, std::string>> lists = {
      {"TGdfPageList", "PL"},       {"TGdfItemList", "IL"},  {"TGdfDataListBase", "DB"},
      {"TGdfDataList", "DL"},       {"TGdfSortableList", "SL"}, {"TGdfBtreeList", "BL"},
      {"TGdfTable", "TB"},          {"TGdfIndex", "IX"},     {"TGdfResultSet", "RS"},
      {"TGdfServerUpdateList", "UL"}};
  for (const auto& [cls, name] : lists) Define(cls, name);
  TGdfStorage& s = Storage();
  // With false as the last argument the object stays open and later definitions go into it; the
  // fields pass true and take no children. Employee thus lands in Person and Salary in Employee.
  // CloseDefinitions ends the nesting, which is why IDX$Key is again a child of the storage.
  s.DefineObject("TGdfItemClass", "Person", false);
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"TGdfBooleanField", "Active"},  {"TGdfIntegerField", "Age"},       {"TGdfFloatField", "Height"},
      {"TGdfDateTimeField", "Born"},   {"TGdfCharField", "Name"},         {"TGdfByteArrayField", "Raw"},
      {"TGdfObjectIDField", "ThisID"}, {"TGdfShortReferenceField", "Boss"}, {"TGdfReferenceField", "Home"},
      {"TGdfBlobField", "Photo"}};
  for (const auto& [cls, name] : fields) s.DefineObject(cls, name, true);
  s.DefineObject("TGdfItemClass", "Employee", false);
  s.DefineObject("TGdfIntegerField", "Salary", true);
  s.CloseDefinitions(nullptr);
  s.DefineObject("TGdfIndexObject", "IDX$Key", false);
  s.DefineObject("TGdfObjectIDField", "ThisID", true);
  s.CloseDefinitions(nullptr);
  Find<TGdfBtreeList>("BL")->Hdr()->SetBalance(80);
  Find<TGdfIndexObject>("IDX$Key")->Hdr()->SetBaseObjectClass("Person");
  // Must come before the fork: the other process opens the file itself and finds only what has
  // been written there.
  session->Commit();
  // Another process reads the schema from the file.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reports through its exit status, since a failure recorded in its own copy of the
    // test framework would not reach the parent. The numbers tell the checks apart, and a later
    // failing check replaces an earlier number. Leaving by _exit keeps the child from running the
    // destructors of the inherited session and the remaining tests.
    int code = 0;
    try {
      TStoreSession other(std::make_shared<TGdfLocalFiler>(dir.File("schema.gdf"), true, "OTHER"));
      other.Start(true);
      TGdfStorage& st = other.Storage();
      for (const auto& [cls, name] : lists)
        if (!st.ChildByName(name) || st.ChildByName(name)->ClassName() != cls) code = 1;
      auto* p = dynamic_cast<TGdfItemClass*>(st.FindByPath("Person"));
      if (!p || p->FieldCount() != static_cast<int>(fields.size())) code = 2;
      auto* e = dynamic_cast<TGdfItemClass*>(st.FindByPath("Person.Employee"));
      if (!e || e->FieldByName("Salary")->FieldIndex() != static_cast<int>(fields.size())) code = 3;
      auto* bl = dynamic_cast<TGdfBtreeList*>(st.FindByPath("BL"));
      if (!bl || bl->Hdr()->Balance() != 80) code = 4;
      other.Commit();
    } catch (...) {
      code = 5;
    }
    ::_exit(code);
  }
  int status = 0;
  // Waits for the child to end before the file is opened again, so the two sessions do not overlap
  // at that point.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  Open(false);
  for (const auto& [cls, name] : lists) {
    TGdfPersistentObject* o = Find(name);
    ASSERT_NE(o, nullptr) << name;
    EXPECT_EQ(o->ClassName(), cls);
    EXPECT_EQ(o->Header()->ObjectClassName(), cls);
  }
  EXPECT_EQ(Find<TGdfBtreeList>("BL")->Hdr()->Balance(), 80);
  auto* person = Find<TGdfItemClass>("Person");
  ASSERT_NE(person, nullptr);
  ASSERT_EQ(person->FieldCount(), static_cast<int>(fields.size()));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(person->Field(static_cast<int>(i))->ObjectName(), fields[i].second);
    EXPECT_EQ(person->Field(static_cast<int>(i))->ClassName(), fields[i].first);
    EXPECT_EQ(person->Field(static_cast<int>(i))->FieldIndex(), static_cast<int>(i));
  }
  EXPECT_NE(person->ThisIDField(), nullptr);
  EXPECT_EQ(person->ReferenceFields().size(), 2u);
  auto* employee = Find<TGdfItemClass>("Person.Employee");
  ASSERT_NE(employee, nullptr);
  EXPECT_EQ(employee->ParentClass(), person);
  // Inherited fields come first and count as the sub-class's own: ten from Person plus Salary make
  // eleven, and Salary gets index 10, the next free place.
  EXPECT_EQ(employee->FieldCount(), static_cast<int>(fields.size()) + 1);
  EXPECT_EQ(employee->FieldByName("Salary")->FieldIndex(), static_cast<int>(fields.size()));
  EXPECT_EQ(Find<TGdfIndexObject>("IDX$Key")->Hdr()->BaseObjectClass(), "Person");
}

TEST_F(SchemaTest, SetPropertiesTable) {
  auto* tree = Define<TGdfBtreeList>("TGdfBtreeList", "Tree");
  Storage().DefineObject("TGdfItemClass", "Person", false);
  Storage().DefineObject("TGdfCharField", "Name", true);
  Storage().CloseDefinitions(nullptr);
  auto* person = Find<TGdfItemClass>("Person");
  auto* name = Find<TGdfField>("Person.Name");
  struct TCase {
    TGdfPersistentObject* Target;
    std::string Text;
    std::function<bool()> Holds;
  };
  // The cases run in order on the same objects, so they can't be rearranged: the third expects the
  // 80 set by the second, and the fourth relies on its AllowDuplicates. Texts are name=value parts
  // separated by semicolons and trimmed, and "Name.DefSize" reaches a property of the child Name.
  // Unknown names, bad values and junk are passed over without an exception, and the good parts of
  // the same text still take effect.
  const std::vector<TCase> cases = {
      {tree, "Balance=95", [&] { return tree->Hdr()->Balance() == 95; }},
      {tree, " Balance = 80 ;AllowDuplicates=True", [&] { return tree->Hdr()->Balance() == 80 && tree->Hdr()->AllowDuplicates(); }},
      {tree, "Balance=x;NoSuchProperty=1;=;junk", [&] { return tree->Hdr()->Balance() == 80; }},
      {tree, "AllowDuplicates=Maybe;Balance=60", [&] { return tree->Hdr()->AllowDuplicates() && tree->Hdr()->Balance() == 60; }},
      {person, "Name.DefSize=20;Name.DefaultValue= abc ", [&] { return name->Hdr()->DefSize() == 20 && name->Hdr()->DefaultValue() == "abc"; }},
      {person, "Missing.DefSize=3;InterfaceAlias=IPerson", [&] { return person->Hdr()->InterfaceAlias() == "IPerson"; }},
      {person, "Name.ixAscending=False", [&] { return !name->Hdr()->ixAscending(); }},
  };
  for (const auto& c : cases) {
    EXPECT_NO_THROW(c.Target->SetProperties(c.Text)) << c.Text;
    EXPECT_TRUE(c.Holds()) << c.Text;
  }
  Reopen();
  // The last value from the table, 60, is what must have been stored. Objects are looked up again
  // because those used above belong to the session before the reopen.
  EXPECT_EQ(Find<TGdfBtreeList>("Tree")->Hdr()->Balance(), 60);
  EXPECT_EQ(Find<TGdfField>("Person.Name")->Hdr()->DefSize(), 20);
}

TEST_F(SchemaTest, FindByPathAndFullName) {
  Storage().DefineObject("TGdfItemClass", "Person", false);
  Storage().DefineObject("TGdfCharField", "Name", true);
  Storage().DefineObject("TGdfItemClass", "Employee", false);
  Storage().DefineObject("TGdfIntegerField", "Salary", true);
  Storage().CloseDefinitions(nullptr);
  EXPECT_EQ(Find("Person")->FullName(), "Person");
  EXPECT_EQ(Find("Person.Name")->FullName(), "Person.Name");
  // Lookup ignores case, while FullName returns the names as they were defined.
  EXPECT_EQ(Find("person.employee.SALARY")->FullName(), "Person.Employee.Salary");
  EXPECT_EQ(Find("Person.Nobody"), nullptr);
  EXPECT_EQ(Find("Nobody.Name"), nullptr);
  // OpenObject hands out an instance separate from the one in the schema tree. ClassObject leads
  // back to the tree's object, the template that Find returns.
  TGdfPersistentObject* opened = Storage().OpenObject("Person.Employee");
  ASSERT_NE(opened, nullptr);
  EXPECT_FALSE(opened->IsTemplate());
  EXPECT_EQ(opened->ClassObject(), Find("Person.Employee"));
  // Opened on its own, the sub-class keeps the inherited fields.
  EXPECT_EQ(static_cast<TGdfItemClass*>(opened)->FieldCount(), 2);
  EXPECT_TRUE(static_cast<TGdfItemClass*>(opened)->InheritsFrom(Find<TGdfItemClass>("Person")));
  EXPECT_EQ(Storage().OpenedCount(), 1);
  EXPECT_EQ(MessageOf([&] { Storage().OpenObject("Person.Boss"); }), "Objekt: Person.Boss existiert nicht.");
  EXPECT_EQ(MessageOf([&] { Storage().LoadSchema(); }), "Struktur kann nicht neu eingelesen werden");
  // Forget gives up the opened instance and lowers the count again; the schema object it was
  // opened from is not dropped.
  EXPECT_TRUE(Storage().Forget(opened));
  EXPECT_EQ(Storage().OpenedCount(), 0);
}

TEST_F(SchemaTest, DefineObjectErrors) {
  Define("TGdfDataList", "D");
  // Names that differ only in case clash. The message repeats the name as the caller wrote it, not
  // as it is stored.
  EXPECT_EQ(MessageOf([&] { Define("TGdfDataList", "d"); }), "d existiert bereits in $ROOT");
  EXPECT_EQ(MessageOf([&] { Define("TNoSuchClass", "X"); }), "Class: TNoSuchClass kann nicht generiert werden");
  EXPECT_EQ(Find("X"), nullptr);
}

// Both page chains of the list are put to use first, its own and that of its $SPARE, because
// dropping the list has to free the two of them.
TEST_F(SchemaTest, DropObjectRemovesItsRootItemsAndFreesItsPages) {
  const std::size_t before = RootItems(Storage()).size();
  auto* list = Define<TGdfDataList>("TGdfDataList", "D");
  EXPECT_EQ(RootItems(Storage()).size(), before + 2);  // the list and its $SPARE
  GdfItemAddress a;
  for (int i = 0; i < 40; ++i) list->AllocateItem(1000, a);
  // The address still holds the last item allocated. Growing that item from 1000 to 7000 bytes
  // moves its content to the spare list, which has nothing in it before.
  list->ResizeItem(7000, a);  // into $SPARE
  EXPECT_GE(list->CountPg(), 5);
  EXPECT_EQ(list->Spare()->Count(), 1);
  // Page numbers are kept as plain values, since the list object belongs to the session that
  // Reopen ends. They serve at the end to ask for pages that should no longer exist.
  const std::uint32_t firstPage = list->FirstPg();
  const std::uint32_t sparePage = list->Spare()->FirstPg();
  Reopen();
  Find("D")->DropObject();
  EXPECT_EQ(Find("D"), nullptr);
  EXPECT_EQ(RootItems(Storage()).size(), before);
  Reopen();
  EXPECT_EQ(RootItems(Storage()).size(), before);
  EXPECT_EQ(session->Reader().GetPage(firstPage, kLoad), nullptr);
  EXPECT_EQ(session->Reader().GetPage(sparePage, kLoad), nullptr);
}

TEST_F(SchemaTest, OrphansGoOnAWritableLoadAndStayOnAReadOnlyOne) {
  Storage().DefineObject("TGdfItemClass", "Person", false);
  Storage().DefineObject("TGdfCharField", "Name", true);
  Storage().CloseDefinitions(nullptr);
  const std::size_t items = RootItems(Storage()).size();
  // The class's header goes; its field's header stays behind.
  Storage().DeleteHeaderItem(Find("Person")->OwnAddress());
  // Passing true loads read-only. Of the two items the class and its field had, one was deleted
  // above and the orphaned field is hidden but still stored, hence items - 1. The first writable
  // load removes it, giving items - 2, and the second finds nothing more to remove.
  Reopen(true);
  EXPECT_EQ(Find("Person"), nullptr);
  EXPECT_EQ(RootItems(Storage()).size(), items - 1);
  Reopen(false);
  EXPECT_EQ(RootItems(Storage()).size(), items - 2);
  Reopen(false);
  EXPECT_EQ(RootItems(Storage()).size(), items - 2);
}

// The storage's child of that name as loaded so far (nothing is read for it).
TGdfPersistentObject* Peek(TGdfStorage& s, const std::string& name) {
  // Goes through PeekChild, because Child and ChildByName would resolve the object and so spoil
  // the checks made on it. The name must match exactly, including case.
  for (int i = 0; i < s.ObjectsCount(); ++i)
    if (s.PeekChild(i)->ObjectName() == name) return s.PeekChild(i);
  return nullptr;
}

TEST_F(SchemaTest, AChildOfTheStorageIsReadWhenFirstHandedOut) {
  Storage().ExecuteDDL(
      "create TGdfItemClass TGood (TGdfCharField Name; TGdfIntegerField Age);create table Good on TGood;"
      "create index IXG on Good (Name);create TGdfItemClass TOther (TGdfCharField Name);create table Other on TOther");
  // Taken while the schema is still fully known, to compare with the index read on demand after
  // the reopen.
  const int keyFields = Find<TGdfIndex>("Good.IXG")->KeyStructure()->FieldCount();
  Reopen(true);
  TGdfStorage& s = Storage();
  for (const char* name : {"Good", "TGood", "Other", "TOther"}) {
    TGdfPersistentObject* o = Peek(s, name);
    ASSERT_NE(o, nullptr) << name;
    // Before it is resolved, a child already has its name and class but none of its own children.
    EXPECT_FALSE(o->Resolved()) << name;
    EXPECT_EQ(o->ObjectsCount(), 0) << name;
  }
  EXPECT_EQ(Peek(s, "Good")->ClassName(), "TGdfTable");
  EXPECT_EQ(Peek(s, "TGood")->ClassName(), "TGdfItemClass");
  const int waiting = s.UnresolvedCount();
  // The table brings its class along, nothing else.
  auto* good = dynamic_cast<TGdfTable*>(s.ChildByName("Good"));
  ASSERT_NE(good, nullptr);
  EXPECT_TRUE(good->Resolved());
  ASSERT_NE(good->BaseStructure(), nullptr);
  EXPECT_EQ(good->BaseStructure(), Peek(s, "TGood"));
  EXPECT_EQ(good->BaseStructure()->FieldCount(), 2);
  EXPECT_EQ(good->BaseStructure()->Field(1)->ObjectName(), "Age");
  auto* ix = dynamic_cast<TGdfIndex*>(good->ChildByName("IXG"));
  ASSERT_NE(ix, nullptr);
  EXPECT_EQ(ix->KeyStructure()->FieldCount(), keyFields);
  EXPECT_EQ(ix->KeyStructure()->Field(0)->ObjectName(), "Name");
  // Two fewer are waiting: the table Good and its class TGood. The index IXG came along as part of
  // the table and is not counted separately.
  EXPECT_EQ(s.UnresolvedCount(), waiting - 2);
  EXPECT_FALSE(Peek(s, "Other")->Resolved());
  // Walking the children by index resolves each one handed out.
  for (int i = 0; i < s.ObjectsCount(); ++i) EXPECT_TRUE(s.Child(i)->Resolved()) << s.PeekChild(i)->ObjectName();
  EXPECT_EQ(s.UnresolvedCount(), 0);
  EXPECT_EQ(dynamic_cast<TGdfTable*>(s.ChildByName("Other"))->BaseStructure(), s.ChildByName("TOther"));
}

TEST_F(SchemaTest, ADamagedClassMetOnlyOnDemandFailsEachTimeItIsAskedFor) {
  Storage().ExecuteDDL(
      "create TGdfItemClass TGood (TGdfCharField Name);create table Good on TGood;"
      "create TGdfItemClass TBad (TGdfCharField Name; TGdfIntegerField Age);create table Bad on TBad");
  // A field of TBad claims a place the class does not have.
  Find<TGdfField>("TBad.Age")->Hdr()->SetFieldIndex(7);
  const GdfItemAddress bad = Find("TBad")->OwnAddress();
  Reopen();
  TGdfStorage& s = Storage();
  // TBad has two fields, so valid places are 0 and 1. The index 7 stored for Age is detected when
  // the class is resolved, not when the storage is loaded.
  const std::string damaged =
      "Damaged class TBad at " + AddressToText(bad) + ": field Age has FieldIndex 7, the class has 2 fields";
  // The rest of the schema is whole.
  auto* good = dynamic_cast<TGdfTable*>(s.ChildByName("Good"));
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(good->BaseStructure()->FieldCount(), 1);
  // The class, and the table that needs it, raise the damage every time;
  // nothing half-read stays behind.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(MessageOf([&] { s.ChildByName("TBad"); }), damaged);
    EXPECT_EQ(MessageOf([&] { s.OpenObject("Bad"); }), damaged);
    EXPECT_EQ(MessageOf([&] { s.FindByPath("TBad.Age"); }), damaged);
    EXPECT_FALSE(Peek(s, "TBad")->Resolved());
    EXPECT_EQ(Peek(s, "TBad")->ObjectsCount(), 0);
    EXPECT_FALSE(Peek(s, "Bad")->Resolved());
    EXPECT_EQ(Peek(s, "Bad")->ObjectsCount(), 0);
  }
  EXPECT_EQ(s.OpenedCount(), 0);
  // A partly read tree, with an opened table and the failed class, is
  // stored and freed whole.
  TGdfPersistentObject* opened = s.OpenObject("Good");
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(s.OpenedCount(), 1);
  EXPECT_TRUE(s.Forget(opened));
  // The count is compared across a writable reopen, which removes orphans. The fields of the
  // damaged class must not be taken for such and deleted merely because their class could not be
  // resolved.
  const std::size_t items = RootItems(s).size();
  Reopen();
  EXPECT_EQ(RootItems(Storage()).size(), items);
  EXPECT_EQ(MessageOf([&] { Storage().ChildByName("TBad"); }), damaged);
  // Ends the session inside the test, directly after a failed resolve, so that tearing down the
  // partly read tree is part of what is tested.
  session.reset();
}

TEST_F(SchemaTest, AHeaderOfAnUnknownClassStillFailsTheLoad) {
  Storage().ExecuteDDL("create TGdfItemClass TPerson (TGdfCharField Name);create table People on TPerson");
  // Deep in the tree, below a child of the storage that nobody asks for.
  Find("TPerson.Name")->Header()->SetObjectClassName("TNoSuchField");
  session->Commit();
  // Open itself raises the error, before any child is asked for. Creating the objects needs their
  // class names at once, unlike a wrong field index, which waits until its class is resolved.
  EXPECT_EQ(MessageOf([&] { Open(true); }), "Cannot create TNoSuchField");
}

TEST_F(SchemaTest, OnlySchemaSettersMoveSchemaTAN) {
  auto* tree = Define<TGdfBtreeList>("TGdfBtreeList", "Tree");
  Storage().DefineObject("TGdfItemClass", "Person", false);
  Storage().DefineObject("TGdfCharField", "Name", true);
  Storage().CloseDefinitions(nullptr);
  Reopen();
  const std::uint32_t stamp = session->Reader().GetStamp();
  const std::uint32_t before = Storage().Hdr()->SchemaTAN();
  // If the two were equal from the start, the last check would hold even with no setter moving
  // SchemaTAN. The reopen above provides a session with a newer stamp.
  ASSERT_NE(before, stamp);
  tree = Find<TGdfBtreeList>("Tree");
  auto* name = Find<TGdfField>("Person.Name");
  // Data properties.
  tree->Hdr()->SetBalance(70);
  tree->Hdr()->SetRootPg(3);
  tree->Hdr()->SetCountUnused(5);
  tree->Hdr()->SetCountIt(9);
  name->Hdr()->SetDefSize(4);
  name->Hdr()->SetUserInfo(4);
  name->Hdr()->SetFieldIndex(0);  // unchanged
  tree->Hdr()->SetObjectName("Tree");  // unchanged
  EXPECT_EQ(Storage().Hdr()->SchemaTAN(), before);
  // The data setters did mark the header as changed, so the unmoved SchemaTAN is not just the
  // result of calls without effect.
  EXPECT_TRUE(tree->Header()->Dirty);
  // Schema properties.
  name->Hdr()->SetixAscending(true);  // even to the same value
  // SetixAscending moves SchemaTAN to the session's stamp without comparing values, whereas
  // SetFieldIndex and SetObjectName above left it alone when given the value already held.
  EXPECT_EQ(Storage().Hdr()->SchemaTAN(), stamp);
}

TEST_F(SchemaTest, XmlWritesChildrenAsObjects) {
  Storage().DefineObject("TGdfItemClass", "Person", false);
  Storage().DefineObject("TGdfCharField", "Name", true);
  Storage().CloseDefinitions(nullptr);
  std::ostringstream out;
  {
    GdfXmlWriter w(out);
    w.WriteObject(Find("Person"));
    // Flushed, and the writer's scope closed, before the text is taken from the stream; otherwise
    // the end of the output could still be missing.
    w.Flush();
  }
  const std::string xml = out.str();
  const auto objects = xml.find("<Objects>");
  ASSERT_NE(objects, std::string::npos) << xml;
  const auto field = xml.find("<TGdfCharField", objects);
  ASSERT_NE(field, std::string::npos) << xml;
  EXPECT_LT(field, xml.find("</Objects>"));
  EXPECT_NE(xml.find(">Person</ObjectName>"), std::string::npos) << xml;
  EXPECT_NE(xml.find(">Name</ObjectName>"), std::string::npos) << xml;
  // The parent is written once; later mentions refer to it.
  EXPECT_NE(xml.find("<TGdfItemClass reference=\"1\" />"), std::string::npos) << xml;
}

// The names are those stored in headers as the object's class, so a class that drops out of the
// factory makes existing files fail to load, as the unknown-class test shows.
TEST(ObjectFactory, ClassesByName) {
  auto& f = PersistentObjectFactory();
  for (const char* name : {"TGdfPersistentObject", "TGdfPageList", "TGdfItemList", "TGdfDataListBase", "TGdfDataList",
                           "TGdfSortableList", "TGdfBtreeList", "TGdfItemClass", "TGdfIndexObject", "TGdfField",
                           "TGdfBooleanField", "TGdfIntegerField", "TGdfFloatField", "TGdfDateTimeField",
                           "TGdfCharField", "TGdfByteArrayField", "TGdfObjectIDField", "TGdfShortReferenceField",
                           "TGdfReferenceField", "TGdfBlobField", "TGdfTable", "TGdfIndex", "TGdfServerUpdateList",
                           "TBlobClassNode", "TBlobClass", "TGdfResultSet"}) {
    ASSERT_NE(f.ClassByName(name), nullptr) << name;
    EXPECT_EQ(f.ClassByName(name)->Name(), name);
    std::unique_ptr<TPersistent> p(f.CreateObject(name));
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->ClassName(), name);
  }
  EXPECT_NE(f.ClassByName("tgdfbtreelist"), nullptr);
  // CreateObject made a TBlobClass in the loop above; CreatePersistent is narrower and returns
  // null for a registered class that is no schema object.
  EXPECT_EQ(f.CreatePersistent("TBlobClass"), nullptr);  // not a schema object
  EXPECT_TRUE(f.IsRegisteredDescendant("TGdfShortReferenceField", TGdfField::StaticClass()));
  EXPECT_FALSE(f.IsRegisteredDescendant("TGdfTable", TGdfField::StaticClass()));
  // Registered with the XML persistence's global factory.
  auto& g = TGxmlGlobalFactory::Instance();
  bool found = false;
  // Compares addresses, so it is this very factory that must be registered, not another one that
  // knows the same names.
  for (int i = 0; i < g.FactoryCount(); ++i) found = found || g.Factory(i) == &f;
  EXPECT_TRUE(found);
}

}  // namespace
