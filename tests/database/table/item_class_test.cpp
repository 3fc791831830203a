// Item classes: structure building, field values through the provider,
// inheritance across opened copies and interface objects.

#include <gtest/gtest.h>

#include <cstring>

#include "database/schema/data_list.h"
#include "database/schema/item_provider.h"
#include "database/store/byte_order.h"
#include "database/store/gdf_exception.h"
#include "database/store/item_address.h"
#include "database/store/packed_record.h"
#include "database/table/item_class.h"
#include "tests/database/support/schema_fixture.h"

using namespace database;
using namespace database_test;

namespace {

// Checks how item classes build their field tables and how fields read packed records. SetUp
// declares a small class tree and an empty list, AddRecord writes raw records into that list, and
// a TGdfItemProvider bound to the root class points the fields at one record. Value then turns a
// field's bytes into text the tests can compare. A provider needs an address before its fields
// show a value, and a class that matches the record before a sub-class's own field does. The later
// tests turn to opened copies of classes and to interface objects.
class ItemClassTest : public SchemaFixture {
protected:
  // The third argument of DefineObject tells whether the definition is closed at once. Person
  // stays open, so Name, Age, Employee and Manager nest inside it. CloseDefinition ends Employee
  // alone, which makes Manager its sibling; without that call Manager would become a sub-class of
  // Employee and the path "Person.Manager" would not exist.
  void SetUp() override {
    SchemaFixture::SetUp();
    TGdfStorage& s = Storage();
    s.DefineObject("TGdfItemClass", "Person", false);
    s.DefineObject("TGdfCharField", "Name", true);
    s.DefineObject("TGdfIntegerField", "Age", true);
    s.DefineObject("TGdfItemClass", "Employee", false);
    s.DefineObject("TGdfIntegerField", "Salary", true);
    s.CloseDefinition();
    s.DefineObject("TGdfItemClass", "Manager", false);
    s.DefineObject("TGdfIntegerField", "Budget", true);
    s.CloseDefinitions(nullptr);
    s.DefineObject("TGdfDataList", "Records", true);
  }
  TGdfItemClass* Cls(const std::string& path) { return Find<TGdfItemClass>(path); }

  // A record item: 13-byte record header, then the packed values.
  GdfItemAddress AddRecord(TGdfDataList* list, const std::vector<std::string>& values) {
    std::vector<std::uint8_t> rec(4096);
    TPackedRecordWriter w;
    // The packed part is a two-byte count, a two-byte end offset for each value, then the bytes.
    // For {"Ann", "42", "5000"} that is 8 + 9 = 17 bytes, so the item is 30 bytes long with its
    // header.
    w.Start(rec.data(), static_cast<int>(values.size()), rec.size());
    for (const auto& v : values) w.WriteBytes(v.data(), static_cast<int>(v.size()));
    const std::size_t size = w.Finish();
    GdfItemAddress a;
    GdfItem* item = list->AllocateItem(static_cast<int>(kRecordItemHeader + size), a);
    // The record's class address sits at byte 3 of the header. It is nil here, so the item itself
    // names no class and the tests that need one set provider.ItemClass.
    NilItemAddress.Store(item + 3);
    std::memcpy(item + kRecordItemHeader, rec.data(), size);
    return a;
  }
  static std::string Value(TGdfField* f) {
    const std::uint8_t* p;
    int n;
    // p and n have no value until FieldData succeeds, so they may be read only after this check.
    // The bytes are returned raw, whatever the field's type, which is why an integer field can
    // hold the text "42" here.
    if (!f->FieldData(p, n)) return "(null)";
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
  }
};

TEST_F(ItemClassTest, StructureInheritsFieldsFirst) {
  TGdfItemClass* person = Cls("Person");
  TGdfItemClass* employee = Cls("Person.Employee");
  ASSERT_NE(employee, nullptr);
  EXPECT_EQ(person->FieldCount(), 2);
  EXPECT_EQ(employee->FieldCount(), 3);
  // Inherited fields are the parent's own field objects, not copies, so pointer equality is the
  // right test.
  EXPECT_EQ(employee->Field(0), person->FieldByName("Name"));
  // The lower-case name also shows that the lookup ignores case.
  EXPECT_EQ(employee->FieldByName("salary")->FieldIndex(), 2);  // first own field after the inherited ones
  EXPECT_EQ(Cls("Person.Manager")->FieldByName("Budget")->FieldIndex(), 2);
  EXPECT_EQ(employee->ParentClass(), person);
  EXPECT_EQ(employee->RootClass(), person);
  EXPECT_EQ(person->ClassByName("Manager"), Cls("Person.Manager"));
  EXPECT_EQ(employee->ClassByName("Manager"), nullptr);  // not a descendant of Employee
  // The count takes in the class itself: Person, Employee and Manager.
  EXPECT_EQ(person->ClassCount(), 3);
  EXPECT_EQ(person->ClassByAddress(employee->OwnAddress()), employee);
  EXPECT_EQ(person->MaxFieldCount(), 3);
}

TEST_F(ItemClassTest, BuildStructureRefusesDuplicateAndMissingFieldIndexes) {
  TGdfItemClass* person = Cls("Person");
  auto* age = static_cast<TGdfField*>(person->FieldByName("Age"));
  // Name already has index 0. The change goes into the stored header and shows when BuildStructure
  // runs again.
  age->Hdr()->SetFieldIndex(0);
  try {
    person->BuildStructure();
    FAIL() << "no error";
  } catch (const EGdfException& e) {
    EXPECT_STREQ(e.what(), "Fields: Age and Name have the same FieldIndex: 0");
  }
  // A stored index beyond the fields there are is refused before it sizes
  // the field table (a damaged file must not make the reader allocate
  // gigabytes); one within them that leaves a gap names the gap.
  const std::string at = AddressToText(person->OwnAddress());
  // Person has two fields, so the valid indexes are 0 and 1. An index of 3 or 0x7FFFFFF0 is out of
  // range, while 1 and -1 pass the range check but leave index 0 without a field.
  const struct {
    std::int32_t name, age;
    std::string message;
  } cases[] = {
      {0, 3, "Damaged class Person at " + at + ": field Age has FieldIndex 3, the class has 2 fields"},
      {0, 0x7FFFFFF0, "Damaged class Person at " + at + ": field Age has FieldIndex 2147483632, the class has 2 fields"},
      {1, -1, "No Field for FieldIndex: 0"},
  };
  auto* name = static_cast<TGdfField*>(person->FieldByName("Name"));
  for (const auto& c : cases) {
    name->Hdr()->SetFieldIndex(c.name);
    age->Hdr()->SetFieldIndex(c.age);
    try {
      person->BuildStructure();
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const EGdfException& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // Valid indexes must build again after the refused attempts, so a failed build may not leave the
  // class in a state that blocks the next one.
  name->Hdr()->SetFieldIndex(0);
  age->Hdr()->SetFieldIndex(1);
  EXPECT_NO_THROW(person->BuildStructure());
  EXPECT_EQ(person->FieldCount(), 2);
}

TEST_F(ItemClassTest, ValuesThroughTheProvider) {
  auto* list = Find<TGdfDataList>("Records");
  TGdfItemClass* person = Cls("Person");
  TGdfItemClass* employee = Cls("Person.Employee");
  TGdfItemClass* manager = Cls("Person.Manager");
  const GdfItemAddress full = AddRecord(list, {"Ann", "42", "5000"});
  const GdfItemAddress shorter = AddRecord(list, {"Bob"});  // written when the class had one field
  TGdfItemProvider provider(list, 0, kRecordItemHeader);
  // Binding the root class serves its sub-classes too: Salary and Budget below read through this
  // provider without a binding of their own.
  person->BindProvider(&provider);
  // Salary and Budget both have index 2. The provider's class decides which of them may read the
  // third value.
  provider.ItemClass = employee;
  provider.SetAddress(full);
  EXPECT_EQ(Value(person->FieldByName("Name")), "Ann");
  EXPECT_EQ(Value(employee->FieldByName("Salary")), "5000");
  // A sibling class's field reads nothing, although the record has a value there.
  EXPECT_EQ(Value(manager->FieldByName("Budget")), "(null)");
  provider.SetAddress(shorter);
  EXPECT_EQ(Value(person->FieldByName("Name")), "Bob");
  EXPECT_EQ(Value(person->FieldByName("Age")), "(null)");
  EXPECT_EQ(Value(employee->FieldByName("Salary")), "(null)");
  provider.SetAddress(NilItemAddress);
  EXPECT_EQ(Value(person->FieldByName("Name")), "(null)");
}

TEST_F(ItemClassTest, ProviderFollowsItemsThatMove) {
  auto* list = Find<TGdfDataList>("Records");
  TGdfItemClass* person = Cls("Person");
  const GdfItemAddress a = AddRecord(list, {"first", "1"});
  const GdfItemAddress b = AddRecord(list, {"second", "2"});
  TGdfItemProvider provider(list, 0, kRecordItemHeader);
  person->BindProvider(&provider);
  provider.ItemClass = person;
  // The address is set once, before the resizes. The reads afterwards must find the bytes again
  // from the address, because a pointer kept from the first read would point at the item's old
  // place.
  provider.SetAddress(b);
  EXPECT_EQ(Value(person->FieldByName("Name")), "second");
  // Growing the other record moves the bytes of this one within the page.
  GdfItemAddress moving = a;
  list->ResizeItem(3000, moving);
  list->ResizeItem(7500, moving);
  EXPECT_EQ(Value(person->FieldByName("Name")), "second");
  EXPECT_EQ(Value(person->FieldByName("Age")), "2");
}

TEST_F(ItemClassTest, DamagedRecordOffsetsReadNothing) {
  auto* list = Find<TGdfDataList>("Records");
  TGdfItemClass* person = Cls("Person");
  const GdfItemAddress a = AddRecord(list, {"Ann", "42"});
  GdfItem* item = list->ItemForWrite(a);
  // Byte 2 of the packed part is the end offset of value 0, after the two-byte count. Value 1
  // starts where value 0 ends, so this one bad offset spoils both Name and Age.
  PutU16(item + kRecordItemHeader + 2, 0x7FFF);  // end of value 0 far past the item
  TGdfItemProvider provider(list, 0, kRecordItemHeader);
  person->BindProvider(&provider);
  provider.SetAddress(a);
  EXPECT_EQ(Value(person->FieldByName("Name")), "(null)");
  EXPECT_EQ(Value(person->FieldByName("Age")), "(null)");
}

TEST_F(ItemClassTest, InheritsFromHoldsAcrossOpenedCopies) {
  // OpenObject gives objects separate from the templates that Cls finds. InheritsFrom therefore
  // cannot rely on comparing pointers and must recognise the same class in both sets.
  auto* opened = static_cast<TGdfItemClass*>(Storage().OpenObject("Person"));
  ASSERT_FALSE(opened->IsTemplate());
  TGdfItemClass* openedEmployee = opened->ClassByName("Employee");
  ASSERT_NE(openedEmployee, nullptr);
  EXPECT_NE(openedEmployee, Cls("Person.Employee"));
  EXPECT_TRUE(openedEmployee->InheritsFrom(Cls("Person")));
  EXPECT_TRUE(Cls("Person.Employee")->InheritsFrom(opened));
  // A class counts as inheriting from itself, here even when one side is the opened copy and the
  // other the template.
  EXPECT_TRUE(openedEmployee->InheritsFrom(Cls("Person.Employee")));
  EXPECT_FALSE(openedEmployee->InheritsFrom(Cls("Person.Manager")));
  EXPECT_FALSE(opened->InheritsFrom(openedEmployee));
  // The opened copy shares the template's header.
  EXPECT_EQ(opened->Header(), Cls("Person")->Header());
  Reopen();
  EXPECT_TRUE(Cls("Person.Employee")->InheritsFrom(Cls("Person")));
}

TEST_F(ItemClassTest, InterfacePropertiesLinkByName) {
  TGdfStorage& s = Storage();
  // The store's own chunk classes TBlobClassNode and TBlobClass link to
  // their declared interfaces. A class named like a declared interface
  // whose field has the wrong class gets none.
  s.DefineObject("TGdfItemClass", "TGdfInterfaceObject", false);
  s.DefineObject("TGdfCharField", "ThisID", true);
  s.CloseDefinitions(nullptr);
  Reopen();
  auto* node = Cls("TBlobClassNode");
  auto* intf = dynamic_cast<TBlobClassNode*>(node->InterfaceObject());
  ASSERT_NE(intf, nullptr);
  EXPECT_EQ(intf->BlobID, node->FieldByName("BlobID"));
  EXPECT_EQ(intf->Position, node->FieldByName("Position"));
  EXPECT_EQ(intf->Data, node->FieldByName("Data"));
  EXPECT_EQ(intf->ItemClass(), node);
  auto* full = dynamic_cast<TBlobClass*>(Cls("TBlobClassNode.TBlobClass")->InterfaceObject());
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->BlobSize, Cls("TBlobClassNode.TBlobClass")->FieldByName("BlobSize"));
  EXPECT_EQ(Cls("TGdfInterfaceObject")->InterfaceObject(), nullptr);
  // No registered class of that name and no automatic interfaces: none.
  EXPECT_EQ(Cls("Person")->InterfaceObject(), nullptr);
}

TEST_F(ItemClassTest, AutomaticInterfacesAreGeneratedForValidNames) {
  TGdfStorage& s = Storage();
  // The switch is set before the classes are defined. Without it a class such as Person in the
  // test above, whose name has no registered interface, gets no interface object.
  s.AutoInterfaces = true;
  s.DefineObject("TGdfItemClass", "Gadget", false);
  s.DefineObject("TGdfIntegerField", "Size", true);
  // Gadget is still open at this point, so Widget becomes its sub-class.
  s.DefineObject("TGdfItemClass", "Widget", false);
  s.CloseDefinitions(nullptr);
  // The blank makes the name unusable for a generated class. The item class itself is still
  // created; it just has no interface object.
  s.DefineObject("TGdfItemClass", "Not valid", true);
  auto* gadget = Cls("Gadget");
  ASSERT_NE(gadget->InterfaceObject(), nullptr);
  ASSERT_NE(s.GeneratedClass("Gadget"), nullptr);
  EXPECT_EQ(s.GeneratedClass("Gadget")->Name(), "Gadget");
  EXPECT_TRUE(s.GeneratedClass("Gadget")->InheritsFrom(TGdfInterfaceStruct::StaticClass()));
  EXPECT_EQ(gadget->InterfaceObject()->ItemClass(), gadget);
  // A sub-class's generated class derives from its parent's.
  ASSERT_NE(s.GeneratedClass("Widget"), nullptr);
  EXPECT_TRUE(s.GeneratedClass("Widget")->InheritsFrom(*s.GeneratedClass("Gadget")));
  EXPECT_EQ(Cls("Not valid")->InterfaceObject(), nullptr);
}

}  // namespace
