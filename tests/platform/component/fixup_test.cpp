/*
 * Checks how references between components are resolved while roots are read from a stream, and
 * when Loaded is called. Most tests turn a text fixture into binary and read it into a root; a
 * reference into a root that does not exist yet waits in a global list until that root is read,
 * the reference is redirected or its component is freed. Inside a global loading bracket Loaded is
 * held back until NotifyGlobalLoading, which has to come before EndGlobalLoading. The last tests
 * cover renaming during reading, creating the root by class name and a Loaded that throws.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/component/class_builder.h"
#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "test_model.h"

using namespace component;

using namespace testmodel;

namespace {

class ComponentFixups : public ::testing::Test {
protected:
  void SetUp() override { RegisterTestClasses(); }
  // Pending references outlive the reader that found them, so leftovers from one test would
  // distort PendingFixupCount in the next.
  void TearDown() override { RemoveFixupReferences(nullptr, {}); }

  // Fills a root that the caller owns. Stream and reader are gone on return, so whatever is
  // resolved later cannot depend on them.
  static void ReadText(const std::string& text, TComponent* root) {
    TMemoryStream binary(component::TextToBinary(text));
    TReader reader(binary);
    reader.ReadRootComponent(root);
  }
};

// The suffix depends on which roots are alive, so all three must exist at once: the first keeps
// DataModule1, the next two become DataModule1_1 and DataModule1_2.
TEST_F(ComponentFixups, ClashingRootIsReadAsNameUnderscoreN) {
  auto first = component::MakeOwned<TTestDataModule>();
  auto second = component::MakeOwned<TTestDataModule>();
  auto third = component::MakeOwned<TTestDataModule>();
  ReadText(Crlf(fixtures::kDataModuleText), first.get());
  ReadText(Crlf(fixtures::kDataModuleText), second.get());
  ReadText(Crlf(fixtures::kDataModuleText), third.get());
  EXPECT_EQ(first->Name(), "DataModule1");
  EXPECT_EQ(second->Name(), "DataModule1_1");
  EXPECT_EQ(third->Name(), "DataModule1_2");
  // References inside a root resolve within that root.
  auto* t2 = DynamicCast<TTestTable>(second->FindComponent("Table2"));
  EXPECT_EQ(t2->MasterSource(), second->FindComponent("Table1"));
  // Once the name is free again the next root gets it plain.
  first.reset();
  auto fourth = component::MakeOwned<TTestDataModule>();
  ReadText(Crlf(fixtures::kDataModuleText), fourth.get());
  EXPECT_EQ(fourth->Name(), "DataModule1");
}

TEST_F(ComponentFixups, ReferenceToALaterRootWaitsInTheGlobalList) {
  auto form = component::MakeOwned<TTestForm>();
  ReadText(Crlf(fixtures::FormText()), form.get());
  auto* label = DynamicCast<TTestLabel>(form->FindComponent("Label1"));
  // Label1 asks for DataModule1.Table1, but no root of that name exists yet, so the property stays
  // null and one entry is pending.
  EXPECT_EQ(label->Link(), nullptr);
  EXPECT_EQ(PendingFixupCount(), 1);
  std::vector<std::string> names;
  GetFixupReferenceNames(form.get(), names);
  // Only the root part of the reference is listed, without Table1.
  EXPECT_EQ(names, std::vector<std::string>{"DataModule1"});

  auto dm = component::MakeOwned<TTestDataModule>();
  // Reading the awaited root is enough to set the link; the test makes no separate call to resolve
  // it.
  ReadText(Crlf(fixtures::kDataModuleText), dm.get());
  EXPECT_EQ(label->Link(), dm->FindComponent("Table1"));
  EXPECT_EQ(PendingFixupCount(), 0);
}

TEST_F(ComponentFixups, RedirectedReferencesFollowARenamedRoot) {
  auto existing = component::MakeOwned<TTestDataModule>();
  existing->SetName("DataModule1");
  // This table carries the same name in the older DataModule1. A reference that was not rewritten
  // would find it instead of the new one.
  auto* foreign = component::Create<TTestTable>(existing.get());
  foreign->SetName("Table1");

  // A second definition: its data module is read as DataModule1_1 and the
  // form's references are redirected to it before they are resolved.
  auto form = component::MakeOwned<TTestForm>();
  BeginGlobalLoading();
  auto dm = component::MakeOwned<TTestDataModule>();
  ReadText(Crlf(fixtures::kDataModuleText), dm.get());
  ASSERT_EQ(dm->Name(), "DataModule1_1");
  std::string text = Crlf(fixtures::FormText());
  // The loader rewrites the references before reading (text fix-up).
  for (auto pos = text.find("DataModule1."); pos != std::string::npos; pos = text.find("DataModule1.", pos + 1))
    text.replace(pos, 12, "DataModule1_1.");
  ReadText(text, form.get());
  auto* label = DynamicCast<TTestLabel>(form->FindComponent("Label1"));
  // The link is already set although the bracket is still open: references are resolved before
  // Loaded runs.
  EXPECT_EQ(label->Link(), dm->FindComponent("Table1"));

  // Loaded runs only when the bracket says so.
  auto* t1 = DynamicCast<TTestTable>(dm->FindComponent("Table1"));
  EXPECT_EQ(t1->LoadedCalls, 0);
  EXPECT_TRUE(t1->IsLoading());
  NotifyGlobalLoading();
  EndGlobalLoading();
  EXPECT_EQ(t1->LoadedCalls, 1);
  EXPECT_FALSE(form->IsLoading());
  EXPECT_FALSE(label->IsLoading());
}

TEST_F(ComponentFixups, RedirectFixupReferencesRetargetsPendingNames) {
  auto form = component::MakeOwned<TTestForm>();
  ReadText(Crlf(fixtures::FormText()), form.get());
  auto* label = DynamicCast<TTestLabel>(form->FindComponent("Label1"));
  auto dm = component::MakeOwned<TTestDataModule>();
  dm->SetName("Other");
  auto* t = component::Create<TTestTable>(dm.get());
  t->SetName("Table1");
  // Redirecting also resolves at once, so Other and its Table1 have to be in place before this
  // call.
  RedirectFixupReferences(form.get(), "DataModule1", "Other");
  EXPECT_EQ(label->Link(), t);
  EXPECT_EQ(PendingFixupCount(), 0);
}

TEST_F(ComponentFixups, FreeingAComponentDropsItsPendingReferences) {
  auto form = component::MakeOwned<TTestForm>();
  ReadText(Crlf(fixtures::FormText()), form.get());
  EXPECT_EQ(PendingFixupCount(), 1);
  form.reset();
  EXPECT_EQ(PendingFixupCount(), 0);
  // The data module arriving later finds nothing dangling to patch.
  auto dm = component::MakeOwned<TTestDataModule>();
  // No expectation follows. A leftover entry would make this read write to the freed Label1.
  ReadText(Crlf(fixtures::kDataModuleText), dm.get());
}

TEST_F(ComponentFixups, ComponentFreedDuringGlobalLoadingIsNotCalledLoaded) {
  BeginGlobalLoading();
  auto dm = component::MakeOwned<TTestDataModule>();
  ReadText(Crlf(fixtures::kDataModuleText), dm.get());
  dm->FindComponent("Table2")->Free();
  NotifyGlobalLoading();  // must not touch the freed table
  EndGlobalLoading();
  // Table1 still gets its call, so removing Table2 leaves the rest of the waiting components
  // intact.
  EXPECT_EQ(DynamicCast<TTestTable>(dm->FindComponent("Table1"))->LoadedCalls, 1);
}

TEST_F(ComponentFixups, SetNameEventRenamesChildren) {
  auto form = component::MakeOwned<TTestForm>();
  TMemoryStream binary(component::TextToBinary(Crlf(fixtures::kSmallFormText)));
  TReader reader(binary);
  // The name is passed by reference, and changing it here decides what the component is called.
  // Without a component the handler leaves it alone; the root stays F while the child L becomes
  // RenamedL.
  reader.OnSetName = [](TReader&, TComponent* c, std::string& name) {
    if (c) name = "Renamed" + name;
  };
  reader.ReadRootComponent(form.get());
  EXPECT_EQ(form->Name(), "F");
  EXPECT_NE(form->FindComponent("RenamedL"), nullptr);
}

TEST_F(ComponentFixups, ReadingWithoutRootCreatesItByClassName) {
  TMemoryStream binary(component::TextToBinary(Crlf(fixtures::kSmallFormText)));
  TReader reader(binary);
  // With no root passed in, the reader creates one from the class name in the stream, and the
  // caller takes ownership of the result.
  component::Owned<TComponent> root(reader.ReadRootComponent(nullptr));
  EXPECT_EQ(root->ClassName(), "TTestForm");
  EXPECT_EQ(root->ComponentCount(), 1);
}

// A table whose deferred work fails, as a data set does when its database is missing.
class TFailsWhenLoaded : public TTestTable {
  TV_CLASS(TFailsWhenLoaded)
public:
  explicit TFailsWhenLoaded(TComponent* owner) : TTestTable(owner) {}
  // The base runs first, so the call is counted before the exception leaves. The name in the
  // message lets the test tell B from C.
  void Loaded() override {
    TTestTable::Loaded();
    throw EInvalidOperation("Tabelle " + Name() + " kann nicht geöffnet werden");
  }
};

const TClassInfo& TFailsWhenLoaded::StaticClass() {
  // The static local is built once and lives until the program ends, so references to it stay
  // valid after registration. Creatable lets the reader make an instance from the class name
  // alone.
  static const TClassInfo info =
      component::ClassBuilder<TFailsWhenLoaded>("TFailsWhenLoaded", &TTestTable::StaticClass()).Creatable().Build();
  return info;
}

// A and D surround two failing tables, so the test shows that loading goes on after an error and
// that the first error, from B, is the one that reaches the caller.
TEST_F(ComponentFixups, FailingLoadedLeavesNoComponentHalfLoaded) {
  RegisterClass(TFailsWhenLoaded::StaticClass());
  const std::string text = Crlf(R"(object DataModule9: TTestDataModule
  object A: TTestTable
    Active = True
  end
  object B: TFailsWhenLoaded
  end
  object C: TFailsWhenLoaded
  end
  object D: TTestTable
    Active = True
  end
end
)");
  auto dm = component::MakeOwned<TTestDataModule>();
  try {
    ReadText(text, dm.get());
    FAIL() << "no error";
  } catch (const EInvalidOperation& e) {
    EXPECT_NE(std::string(e.what()).find("Tabelle B"), std::string::npos) << e.what();  // the first one
  }
  // ASSERT, because the loop below would pass without checking anything if the list were empty.
  ASSERT_EQ(dm->ComponentCount(), 4);
  for (TComponent* c : dm->ComponentList()) {
    EXPECT_FALSE(c->IsLoading()) << c->Name();
    // The cast holds because all four are TTestTable or derived from it. B and C count 1 as well,
    // since their base call came before the throw.
    EXPECT_EQ(static_cast<TTestTable*>(c)->LoadedCalls, 1) << c->Name();
  }
  EXPECT_FALSE(dm->IsLoading());
  // D comes after both failures and still had its Active value when its Loaded ran.
  EXPECT_TRUE(static_cast<TTestTable*>(dm->FindComponent("D"))->ActiveWhenLoaded);
}

}  // namespace
