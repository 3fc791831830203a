// Tables: the record cursor over a class tree, its state machine and
// messages, events around post and delete, and records surviving a reopen.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "database/store/byte_order.h"
#include "database/store/gdf_exception.h"
#include "database/store/packed_record.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "tests/database/support/schema_fixture.h"

using database_test::MessageOf;
using database_test::SchemaFixture;

namespace {

class TableTest : public SchemaFixture {
protected:
  void SetUp() override {
    SchemaFixture::SetUp();
    TGdfStorage& s = Storage();
    s.DefineObject("TGdfItemClass", "Person", false);
    s.DefineObject("TGdfCharField", "Name", true);
    s.DefineObject("TGdfIntegerField", "Age", true);
    auto* city = static_cast<TGdfField*>(s.DefineObject("TGdfCharField", "City", true));
    city->Hdr()->SetDefaultValue("Bonn");
    s.DefineObject("TGdfByteArrayField", "Raw", true);
    s.DefineObject("TGdfItemClass", "Employee", false);
    s.DefineObject("TGdfIntegerField", "Salary", true);
    s.CloseDefinitions(nullptr);
    s.DefineObject("TGdfItemClass", "Other", false);
    s.DefineObject("TGdfIntegerField", "X", true);
    s.CloseDefinitions(nullptr);
    auto* t = static_cast<TGdfTable*>(s.DefineObject("TGdfTable", "People", true));
    t->Hdr()->SetBaseStructureName("Person");
    Reopen();
  }
  TGdfTable& People() {
    if (!people_) people_ = static_cast<TGdfTable*>(Storage().OpenObject("People"));
    return *people_;
  }
  void ReopenAll() {
    people_ = nullptr;
    Reopen();
  }
  GdfItemAddress Add(const std::string& name, int age) {
    TGdfTable& t = People();
    t.Insert(nullptr);
    t.FieldByName("Name")->SetAsString(name);
    static_cast<TGdfIntegerField*>(t.FieldByName("Age"))->SetValue(age);
    t.Post();
    return t.CurrentAddress();
  }
  std::vector<std::string> Names(bool backward = false) {
    std::vector<std::string> out;
    TGdfTable& t = People();
    if (backward) {
      for (t.Last(); !t.Eof(); t.Prior()) out.push_back(t.FieldByName("Name")->GetAsString());
    } else {
      for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("Name")->GetAsString());
    }
    return out;
  }
  // A post listener that writes n to heard.
  static TGdfEventCallback Hears(std::vector<int>& heard, int n) {
    return [&heard, n](TGdfPersistentObject*, TGdfItemClass*) { heard.push_back(n); };
  }
  // Listeners of People's posts, one for each subscriber but the last
  // (kept for one that joins later), listener i writing i to heard.
  void ListenToPosts(std::vector<int>& subscribers, std::vector<int>& heard) {
    for (std::size_t i = 0; i + 1 < subscribers.size(); ++i)
      People().GetEvents()->ListenerFor(&subscribers[i])->AfterPost = Hears(heard, static_cast<int>(i));
  }
  TGdfTable* people_ = nullptr;
};

}  // namespace

TEST_F(TableTest, InsertPostAndReadBackAfterReopen) {
  const GdfItemAddress a = Add("Anna", 31);
  Add("Bert", 45);
  TGdfTable& t = People();
  t.Insert(Storage().ItemClassByPath("Person.Employee"));
  t.FieldByName("Name")->SetAsString("Cleo");
  t.FieldByName("Salary")->SetAsString("5000");
  t.Post();
  EXPECT_EQ(t.CurrentClass()->ObjectName(), "Employee");
  EXPECT_EQ(t.Count(), 3);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Anna", "Bert", "Cleo"}));
  EXPECT_EQ(Names(true), (std::vector<std::string>{"Cleo", "Bert", "Anna"}));
  ReopenAll();
  TGdfTable& r = People();
  EXPECT_EQ(r.Count(), 3);
  r.First();
  EXPECT_EQ(r.CurrentAddress(), a);
  EXPECT_EQ(r.FieldByName("Age")->GetAsString(), "31");
  EXPECT_EQ(r.FieldByName("City")->GetAsString(), "Bonn");  // the default is written
  r.Last();
  EXPECT_EQ(r.CurrentClass()->ObjectName(), "Employee");
  EXPECT_EQ(r.FieldByName("Salary")->GetAsString(), "5000");
  EXPECT_TRUE(r.FieldByName("Age")->IsNull());
  // The stored record: class address at 3-8, values from 13.
  const GdfItem* item = r.ItemAt(r.CurrentAddress());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(GdfItemAddress::Load(item + 3), Storage().ItemClassByPath("Person.Employee")->OwnAddress());
  // Name, Age, City, Raw inherited, then Salary.
  EXPECT_EQ(r.CurrentClass()->FieldCount(), 5);
  EXPECT_EQ(PackedFieldCount(item + 13), 5);
}

TEST_F(TableTest, EditCancelAndUnchangedEdit) {
  const GdfItemAddress a = Add("Anna", 31);
  TGdfTable& t = People();
  t.First();
  t.Edit();
  EXPECT_EQ(MessageOf([&] { t.Edit(); }), "Already in Edit-Mode");
  t.FieldByName("Name")->SetAsString("Anne");
  t.Cancel();
  EXPECT_EQ(t.FieldByName("Name")->GetAsString(), "Anna");
  // Moving the cursor abandons an edit.
  t.Edit();
  t.FieldByName("Name")->SetAsString("Anne");
  t.First();
  EXPECT_EQ(t.ListState, 1);
  EXPECT_EQ(t.FieldByName("Name")->GetAsString(), "Anna");
  // An edit that changes nothing writes nothing.
  const std::uint32_t stamp = database::GetU32(t.ItemAt(a) + 9);
  const auto updates = t.Hdr()->UpdateCount();
  t.Edit();
  t.Post();
  EXPECT_EQ(t.Hdr()->UpdateCount(), updates);
  EXPECT_EQ(database::GetU32(t.ItemAt(a) + 9), stamp);
  // A growing edit keeps the address (the record may move behind a stub).
  t.Edit();
  static_cast<TGdfByteArrayField*>(t.FieldByName("Raw"))->SetBytes(std::string(7000, 'r'));
  t.Post();
  EXPECT_EQ(t.CurrentAddress(), a);
  ReopenAll();
  People().First();
  EXPECT_EQ(People().CurrentAddress(), a);
  EXPECT_EQ(static_cast<TGdfByteArrayField*>(People().FieldByName("Raw"))->GetBytes(), std::string(7000, 'r'));
  EXPECT_EQ(People().FieldByName("Name")->GetAsString(), "Anna");
}

TEST_F(TableTest, StateMachineMessages) {
  TGdfTable& t = People();
  t.First();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(MessageOf([&] { t.Edit(); }).rfind("Cannot edit EOF: ", 0), 0u);
  EXPECT_EQ(MessageOf([&] { t.DeleteCurrent(false); }).rfind("Cannot delete EOF: ", 0), 0u);
  EXPECT_EQ(MessageOf([&] { t.Insert(Storage().ItemClassByPath("Other")); }), "Try to append unknown class");
  EXPECT_EQ(MessageOf([&] { t.FieldByName("Name")->SetAsString("x"); }), "Cannot edit");
  // Post outside edit state does nothing.
  t.Post();
  EXPECT_EQ(t.Count(), 0);
  // An insert without a modified field is written, with null or default values.
  t.Insert(nullptr);
  t.Post();
  EXPECT_EQ(t.Count(), 1);
  t.First();
  EXPECT_FALSE(t.Eof());
  EXPECT_TRUE(t.FieldByName("Name")->IsNull());
  EXPECT_EQ(t.FieldByName("City")->GetAsString(), "Bonn");
}

TEST_F(TableTest, DeleteMovesOn) {
  Add("A", 1);
  const GdfItemAddress b = Add("B", 2);
  Add("C", 3);
  TGdfTable& t = People();
  t.First();
  t.Next();
  EXPECT_EQ(t.CurrentAddress(), b);
  t.Delete();
  EXPECT_EQ(t.FieldByName("Name")->GetAsString(), "C");
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "C"}));
  t.First();
  t.DeleteCurrent(true);
  EXPECT_EQ(t.FieldByName("Name")->GetAsString(), "C");
  EXPECT_EQ(t.Count(), 1);
  ReopenAll();
  EXPECT_EQ(Names(), (std::vector<std::string>{"C"}));
}

TEST_F(TableTest, EventsAroundPostAndDelete) {
  TGdfTable& t = People();
  std::vector<std::string> seen;
  bool refuse = false;
  TGdfEventListner* l = t.GetEvents()->ListenerFor(this);
  l->AfterInsert = [&](TGdfPersistentObject*, TGdfItemClass*) { seen.push_back("AfterInsert"); };
  l->BeforePost = [&](TGdfPersistentObject*, TGdfItemClass* c) {
    seen.push_back("BeforePost " + c->ObjectName());
    if (refuse) throw EGdfException("refused", database::kCodeOrdinary);
  };
  l->AfterPost = [&](TGdfPersistentObject*, TGdfItemClass*) { seen.push_back("AfterPost"); };
  l->PostFailed = [&](TGdfPersistentObject*, TGdfItemClass*) { seen.push_back("PostFailed"); };
  l->BeforeDelete = [&](TGdfPersistentObject*, TGdfItemClass*) { seen.push_back("BeforeDelete"); };
  Add("A", 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"AfterInsert", "BeforePost Person", "AfterPost"}));
  seen.clear();
  refuse = true;
  t.Insert(nullptr);
  t.FieldByName("Name")->SetAsString("B");
  EXPECT_EQ(MessageOf([&] { t.Post(); }), "refused");
  EXPECT_EQ(seen, (std::vector<std::string>{"AfterInsert", "BeforePost Person", "PostFailed"}));
  EXPECT_FALSE(t.FieldByName("Name")->Modified());
  EXPECT_EQ(t.ListState, 1);  // browsing again
  EXPECT_EQ(t.Count(), 1);
  refuse = false;
  seen.clear();
  // A record too large for any page is refused before anything is written.
  t.Insert(nullptr);
  static_cast<TGdfByteArrayField*>(t.FieldByName("Raw"))->SetBytes(std::string(9000, 'x'));
  EXPECT_EQ(MessageOf([&] { t.Post(); }).rfind("Record too large: ", 0), 0u);
  EXPECT_EQ(seen, (std::vector<std::string>{"AfterInsert", "BeforePost Person", "PostFailed"}));
  EXPECT_EQ(t.Count(), 1);
  t.Cancel();
  seen.clear();
  t.First();
  t.DeleteCurrent(false);
  EXPECT_EQ(seen, (std::vector<std::string>{"BeforeDelete"}));
  EXPECT_EQ(t.Count(), 0);
  t.GetEvents()->RemoveListener(this);
}

// Every listener hears a post once, in the order they subscribed, whether
// a table has a few of them or many; one that subscribes during a post is
// heard from the next post on.
TEST_F(TableTest, EveryListenerHearsEachPostInOrder) {
  TGdfTable& t = People();
  for (const int count : {3, 12}) {
    std::vector<int> heard;
    std::vector<int> subscribers(static_cast<std::size_t>(count) + 1);
    ListenToPosts(subscribers, heard);
    // The second listener brings in one more the first time it hears.
    t.GetEvents()->ListenerFor(&subscribers[1])->AfterPost = [&](TGdfPersistentObject*, TGdfItemClass*) {
      heard.push_back(1);
      t.GetEvents()->ListenerFor(&subscribers.back())->AfterPost = Hears(heard, count);
    };
    Add("A" + std::to_string(count), 1);
    std::vector<int> expected;
    for (int i = 0; i < count; ++i) expected.push_back(i);
    EXPECT_EQ(heard, expected) << count;
    heard.clear();
    Add("B" + std::to_string(count), 2);
    expected.push_back(count);
    EXPECT_EQ(heard, expected) << count;
    for (int& s : subscribers) t.GetEvents()->RemoveListener(&s);
  }
}

// A listener taken out during a post by one heard before it is not heard
// (nor looked at) any more; one that joins in the same callback, likely in
// the memory the leaver had, is heard from the next post on, at the end.
// One that leaves in its own callback finishes that callback.
TEST_F(TableTest, ListenerLeavingDuringAPostIsNotHeard) {
  TGdfTable& t = People();
  for (const int count : {4, 12}) {
    std::vector<int> heard;
    std::vector<int> subscribers(static_cast<std::size_t>(count) + 1);
    ListenToPosts(subscribers, heard);
    t.GetEvents()->ListenerFor(&subscribers[1])->AfterPost = [&](TGdfPersistentObject*, TGdfItemClass*) {
      heard.push_back(1);
      if (!t.GetEvents()->FindListener(&subscribers[3])) return;
      t.GetEvents()->RemoveListener(&subscribers[3]);
      t.GetEvents()->ListenerFor(&subscribers.back())->AfterPost = Hears(heard, count);
    };
    t.GetEvents()->ListenerFor(&subscribers[2])->AfterPost = [&t, &heard, &subscribers](TGdfPersistentObject*,
                                                                                         TGdfItemClass*) {
      t.GetEvents()->RemoveListener(&subscribers[2]);
      heard.push_back(2);
    };
    Add("A" + std::to_string(count), 1);
    std::vector<int> expected;
    for (int i = 0; i < count; ++i)
      if (i != 3) expected.push_back(i);
    EXPECT_EQ(heard, expected) << count;
    EXPECT_EQ(t.GetEvents()->ListenerCount(), count - 1);
    heard.clear();
    Add("B" + std::to_string(count), 2);
    std::erase(expected, 2);
    expected.push_back(count);
    EXPECT_EQ(heard, expected) << count;
    for (int& s : subscribers) t.GetEvents()->RemoveListener(&s);
  }
}

TEST_F(TableTest, ClassVetoesDeleteSilently) {
  Add("A", 1);
  TGdfTable& t = People();
  t.BaseStructure()->OnBeforeDelete = [](TGdfPersistentObject*, TGdfItemClass*) { throw EAbort("keep"); };
  t.First();
  t.DeleteCurrent(false);
  EXPECT_EQ(t.Count(), 1);
  t.BaseStructure()->OnBeforeDelete = nullptr;
}
