// Index definitions: filled by the data set on Update, looked up by name and
// by leading fields, streamed with a component only when it keeps its
// definitions.

#include <gtest/gtest.h>

#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/component/control.h"
#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "platform/component/stream.h"
#include "platform/data/index_defs.h"
#include "test_support.h"
#include "tests/platform/component/text_form.h"

using namespace datatest;

namespace {

// The people data set with two orders and a switch that keeps the
// definitions in its stream.
class TIndexedPeople : public TVectorDataSet {
  TV_CLASS(TIndexedPeople)
public:
  // The list is given this data set so that its Update can call UpdateIndexDefs. It starts out
  // empty and not yet updated.
  explicit TIndexedPeople(TComponent* owner)
      : TVectorDataSet(owner, PeopleColumns(), PeopleRows()), indexDefs_(std::make_unique<TIndexDefs>(this)) {}
  TIndexDefs* IndexDefs() const { return indexDefs_.get(); }
  bool StoreDefs() const { return storeDefs_; }
  void SetStoreDefs(bool v) { storeDefs_ = v; }
  // An empty list is not written even with the switch on, so the stream holds no empty IndexDefs
  // block. FieldDefsStored follows the same rule.
  bool IndexDefsStored() const { return storeDefs_ && indexDefs_->Count() > 0; }
  // The property getter is const but FieldDefs is called on a non-const object, hence the cast. It
  // returns the data set's own list, not a copy.
  TFieldDefs* Defs() const { return &const_cast<TIndexedPeople*>(this)->FieldDefs(); }
  bool FieldDefsStored() const { return storeDefs_ && Defs()->Count() > 0; }
  // Counts the calls of UpdateIndexDefs, which lets the tests tell a list that was refilled from
  // one that was left alone or read from a stream.
  int updates = 0;

  // Clearing comes first because the names are the same each time, and a second run would
  // otherwise fail as a duplicate. The tests address the entries by position, so ByName must stay
  // at 0 and ById at 1.
  void UpdateIndexDefs() override {
    ++updates;
    indexDefs_->Clear();
    indexDefs_->Add("ByName", "Name;Born", {}, "Born");
    indexDefs_->Add("ById", "ID", {ixPrimary, ixUnique});
  }

private:
  std::unique_ptr<TIndexDefs> indexDefs_;
  // Must agree with the default given to the StoreDefs property below, since a value equal to the
  // default is left out of the stream.
  bool storeDefs_ = false;
};

// The root of the streamed tree; it owns the data set, which is therefore written as a nested
// object.
class TIndexedModule : public TDataModule {
  TV_CLASS(TIndexedModule)
public:
  explicit TIndexedModule(TComponent* owner) : TDataModule(owner) {}
};

}  // namespace

// The description is built once, on the first call. Both lists have a getter but no setter, so
// reading a stream fills the existing list. Each Stored condition belongs to the property named
// just before it.
const TClassInfo& TIndexedPeople::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TIndexedPeople>("TIndexedPeople", &TListDataSet::StaticClass())
          .Creatable()
          .Object<TFieldDefs>("FieldDefs", &TIndexedPeople::Defs, nullptr)
          .Stored(&TIndexedPeople::FieldDefsStored)
          .Object<TIndexDefs>("IndexDefs", &TIndexedPeople::IndexDefs, nullptr)
          .Stored(&TIndexedPeople::IndexDefsStored)
          .Bool("StoreDefs", &TIndexedPeople::StoreDefs, &TIndexedPeople::SetStoreDefs, false)
          .Build();
  return info;
}

const TClassInfo& TIndexedModule::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TIndexedModule>("TIndexedModule", &TDataModule::StaticClass()).Creatable().Build();
  return info;
}

namespace {

using componenttest::ReadTextForm;
using componenttest::TextForm;

TEST(IndexDefs, UpdateAsksTheDataSetOnceUntilSomethingChanges) {
  auto ds = component::MakeOwned<TIndexedPeople>();
  TIndexDefs& defs = *ds->IndexDefs();
  EXPECT_FALSE(defs.Updated());
  defs.Update();
  defs.Update();
  // The first Update marks the list as updated, so the second one does not reach the data set.
  EXPECT_EQ(ds->updates, 1);
  ASSERT_EQ(defs.Count(), 2);
  EXPECT_EQ(defs.Items(0)->Name(), "ByName");
  EXPECT_EQ(defs.Items(0)->Fields(), "Name;Born");
  EXPECT_EQ(defs.Items(0)->DescFields(), "Born");
  EXPECT_TRUE(defs.Items(1)->Options().Contains(ixUnique));
  EXPECT_FALSE(defs.Items(0)->Options().Contains(ixUnique));

  // A change from outside makes the list unconfirmed again.
  defs.Items(1)->SetFields("ID;Name");
  EXPECT_FALSE(defs.Updated());
  defs.Update();
  EXPECT_EQ(ds->updates, 2);
  // The refill discards the change made from outside: "ID;Name" is back to "ID".
  EXPECT_EQ(defs.Items(1)->Fields(), "ID");
}

TEST(IndexDefs, LookupsByNameAndByLeadingFields) {
  auto ds = component::MakeOwned<TIndexedPeople>();
  TIndexDefs& defs = *ds->IndexDefs();
  defs.Update();
  EXPECT_EQ(defs.IndexOf("byname"), 0);
  EXPECT_EQ(defs.Find("BYID"), defs.Items(1));
  EXPECT_EQ(defs.Find("Other"), nullptr);

  struct Case {
    const char* fields;
    const char* expected;  // "" for none
  };
  for (const Case& c : std::vector<Case>{{"Name", "ByName"},
                                         {"name;born", "ByName"},
                                         {"Born", ""},          // not a leading field
                                         {"Name;Born;ID", ""},  // longer than every key
                                         {"ID", "ById"},
                                         {"", ""}}) {
    // The given fields must be the first fields of a key, in order and without regard to case.
    // "Name" leads "Name;Born", while "Born" is only its second field. An empty list finds
    // nothing, although it could be said to lead every key.
    const TIndexDef* def = defs.FindIndexForFields(c.fields);
    EXPECT_EQ(def ? def->Name() : std::string(), c.expected) << c.fields;
  }
}

TEST(IndexDefs, DescendingFieldsAreWholeNames) {
  auto ds = component::MakeOwned<TIndexedPeople>();
  TIndexDef& def = ds->IndexDefs()->Add("ByNames", "Name;FirstName", {}, "FirstName");
  EXPECT_TRUE(def.IsDescending("firstname"));
  EXPECT_FALSE(def.IsDescending("Name"));  // a part of "FirstName" is not the field Name
  // With this option each field of the index is descending, even Name, which is not among the
  // descending fields.
  def.SetOptions({ixDescending});
  EXPECT_TRUE(def.IsDescending("Name"));
}

TEST(IndexDefs, ADuplicateNameIsRefused) {
  auto ds = component::MakeOwned<TIndexedPeople>();
  ds->IndexDefs()->Add("ByName", "Name");
  // The message quotes the name as passed in the refused call, not the spelling already in the
  // list.
  EXPECT_EQ(DbError([&] { ds->IndexDefs()->Add("BYNAME", "Born"); }), "Doppelter Indexname 'BYNAME'");
  TIndexDef& other = ds->IndexDefs()->Add("Other", "Born");
  // Renaming goes through the same duplicate check as adding, and a refused rename keeps the old
  // name.
  EXPECT_NE(DbError([&] { other.SetName("byname"); }), "");
  EXPECT_EQ(other.Name(), "Other");
  // Two entries remain, so the refused Add left nothing behind in the list.
  EXPECT_EQ(ds->IndexDefs()->Count(), 2);
}

TEST(IndexDefs, StreamedOnlyWhenTheDataSetKeepsItsDefinitions) {
  // The reader creates objects from the class names in the text, so both classes have to be
  // registered before anything is read back.
  RegisterClasses({&TIndexedPeople::StaticClass(), &TIndexedModule::StaticClass()});
  auto module = component::MakeOwned<TIndexedModule>();
  module->SetName("Module1");
  // The module owns the data set and frees it, so there is no delete here, and the pointer is
  // invalid once the module is reset.
  auto* ds = new TIndexedPeople(module.get());
  ds->SetName("People");
  ds->IndexDefs()->Update();

  // Without StoreDefs the definitions stay out of the stream.
  EXPECT_EQ(TextForm(module.get()),
            "object Module1: TIndexedModule\r\n"
            "  object People: TIndexedPeople\r\n"
            "  end\r\n"
            "end\r\n");

  ds->SetStoreDefs(true);
  const std::string text = TextForm(module.get());
  // There is no FieldDefs block although StoreDefs is on: nothing has filled that list, and an
  // empty list is not stored.
  EXPECT_EQ(text,
            "object Module1: TIndexedModule\r\n"
            "  object People: TIndexedPeople\r\n"
            "    IndexDefs = <\r\n"
            "      item\r\n"
            "        Name = 'ByName'\r\n"
            "        DescFields = 'Born'\r\n"
            "        Fields = 'Name;Born'\r\n"
            "      end\r\n"
            "      item\r\n"
            "        Name = 'ById'\r\n"
            "        Fields = 'ID'\r\n"
            "        Options = [ixPrimary, ixUnique]\r\n"
            "      end>\r\n"
            "    StoreDefs = True\r\n"
            "  end\r\n"
            "end\r\n");

  // Read back, the definitions are there before the data set is asked.
  module.reset();  // a data module's name is global
  auto again = component::MakeOwned<TIndexedModule>();
  ReadTextForm(text, again.get());
  auto* read = component::DynamicCast<TIndexedPeople>(again->FindComponent("People"));
  ASSERT_TRUE(read);
  // Zero shows that the two definitions came from the stream and not from UpdateIndexDefs.
  EXPECT_EQ(read->updates, 0);
  ASSERT_EQ(read->IndexDefs()->Count(), 2);
  EXPECT_EQ(read->IndexDefs()->Items(1)->Options(), (TIndexOptions{ixPrimary, ixUnique}));
  EXPECT_EQ(read->IndexDefs()->Items(0)->DescFields(), "Born");
  // Writing the copy again must give the identical text, which also covers properties not checked
  // one by one.
  EXPECT_EQ(TextForm(again.get()), text);
}

TEST(FieldDefs, StreamedWithTheDataSetAndReadBackWithTheirNumbers) {
  RegisterClasses({&TIndexedPeople::StaticClass(), &TIndexedModule::StaticClass()});
  auto module = component::MakeOwned<TIndexedModule>();
  module->SetName("Module2");
  auto* ds = new TIndexedPeople(module.get());
  ds->SetName("People");
  // Fills the definitions from the columns while the data set is still closed.
  ds->FieldDefs().Update();
  // Entry 1 is Name. The flag is off by default and would not appear in the stream, so it is set
  // to have something to read back.
  ds->FieldDefs()[1].SetRequired(true);
  ds->SetStoreDefs(true);
  const std::string text = TextForm(module.get());
  // Only values that differ from their default are written, so ID shows neither Required nor Size.
  // The field number is not written either.
  EXPECT_NE(text.find("    FieldDefs = <\r\n"
                      "      item\r\n"
                      "        Name = 'ID'\r\n"
                      "        DataType = ftInteger\r\n"
                      "      end\r\n"
                      "      item\r\n"
                      "        Name = 'Name'\r\n"
                      "        DataType = ftString\r\n"
                      "        Required = True\r\n"
                      "        Size = 10\r\n"
                      "      end\r\n"),
            std::string::npos)
      << text;

  module.reset();
  auto again = component::MakeOwned<TIndexedModule>();
  ReadTextForm(text, again.get());
  auto* read = component::DynamicCast<TIndexedPeople>(again->FindComponent("People"));
  ASSERT_TRUE(read);
  TFieldDefs& defs = read->FieldDefs();
  ASSERT_EQ(defs.Count(), 5);
  EXPECT_EQ(defs[4].Name(), "Born");
  EXPECT_EQ(defs[4].DataType(), ftDateTime);
  // The number follows from the position in the list: the fifth entry gets 5.
  EXPECT_EQ(defs[4].FieldNo(), 5);
  EXPECT_EQ(defs.Find("name")->Size(), 10);
  EXPECT_TRUE(defs.Find("name")->Required());
  EXPECT_EQ(TextForm(again.get()), text);

  // Opened, the data set reads its own definitions again.
  read->Open();
  EXPECT_EQ(read->FieldByName("Name")->AsString(), "Anna");
  // Opening replaces the definitions read from the stream instead of adding to them, so there are
  // still five and not ten.
  EXPECT_EQ(read->FieldDefs().Count(), 5);
}

}  // namespace
