/*
 * A store keeps extra named values for elements of a form, in one add-on per element that holds
 * them as Name=Value lines. Setting a value creates the add-on when needed, and clearing the last
 * value frees it again. The store also follows the life of the elements: while removals are
 * tracked, freeing an element frees its add-on, otherwise the add-on stays behind without an
 * element until it is removed explicitly.
 */
#include <gtest/gtest.h>

#include "designer/stream/property_addons.h"
#include "platform/component/control.h"
#include "report/band_rep.h"
#include "tests/designer/support/design_doubles.h"

namespace {

// A host form owning the report's elements and the store, as in the designer.
class PropertyAddons : public ::testing::Test {
protected:
  // The form must stay the first member: members are initialised in the order of declaration, and
  // the ones below take it as their owner.
  component::Owned<TForm> form = component::MakeOwned<TForm>();
  TPropertyAddons* addons = component::Create<TPropertyAddons>(form.get());
  TBandRep* report = component::Create<TBandRep>(form.get());
  TBRBand* band = component::Create<TBRBand>(form.get());
  TBRDesignLabel* label = component::Create<TBRDesignLabel>(form.get());
  void SetUp() override {
    report->SetParent(form.get());
    band->SetParent(report);
    band->SetName("Band1");
    label->SetParent(band);
    label->SetName("Text");
  }
};

TEST_F(PropertyAddons, ValuesPerElementByName) {
  EXPECT_EQ(addons->FindAddon(label), nullptr);
  EXPECT_EQ(addons->GetValue(label, "Note", "def"), "def");
  // The first value creates the add-on, and the later ones for this label go into the same one,
  // which the count of 1 at the end confirms.
  addons->SetValue(label, "Note", "eins");
  addons->SetValue(label, "Other", "x");
  addons->SetValue(label, "NOTE", "zwei");  // the line is replaced in place, under the name given
  TPropertyAddon* addon = addons->FindAddon(label);
  ASSERT_NE(addon, nullptr);
  EXPECT_EQ(addon->Component(), label);
  EXPECT_EQ(addon->Properties()->Text(), "NOTE=zwei\r\nOther=x\r\n");
  EXPECT_EQ(addons->GetValue(label, "note"), "zwei");
  EXPECT_EQ(addons->GetValue(band, "Note", "def"), "def");
  EXPECT_EQ(addons->ComponentCount(), 1);
}

TEST_F(PropertyAddons, BooleanAndIntegerValues) {
  struct Case {
    const char* stored;
    bool asBool;
    int asInt;
  };
  const Case cases[] = {
      {" true ", true, 0}, {"TRUE", true, 0}, {"1", false, 1}, {"False", false, 0},
      {" 12 ", false, 12}, {"$10", false, 16}, {"zwölf", false, 0}, {"99999999999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Every round overwrites the same value V, so each case is read from a single line.
    addons->SetValue(label, "V", c.stored);
    // Only the word true counts, in any case and with blanks around it; the text 1 is an integer
    // but not a true boolean. Integers may have blanks or be hexadecimal, so $10 gives 16, while
    // 99999999999 does not fit into 32 bits and gives 0.
    EXPECT_EQ(addons->GetBoolValue(label, "V"), c.asBool);
    EXPECT_EQ(addons->GetIntValue(label, "V"), c.asInt);  // a hand-edited value never raises
  }
  EXPECT_FALSE(addons->GetBoolValue(band, "V"));
  EXPECT_EQ(addons->GetIntValue(band, "V"), 0);
}

TEST_F(PropertyAddons, ClearingTheLastValueFreesTheAddon) {
  addons->SetIntValue(label, "GroupID", 3);
  EXPECT_EQ(addons->GetValue(label, "GroupID"), "3");
  addons->SetBoolValue(label, "BlockMove", true);
  EXPECT_EQ(addons->GetValue(label, "BlockMove"), "True");
  // False is stored by removing the line, not as the text False. GroupID is still there, so the
  // add-on has to survive.
  addons->SetBoolValue(label, "BlockMove", false);
  ASSERT_NE(addons->FindAddon(label), nullptr);
  // Zero removes its line in the same way. It was the last one, so the add-on goes with it and the
  // count falls to 0.
  addons->SetIntValue(label, "GroupID", 0);
  EXPECT_EQ(addons->FindAddon(label), nullptr);
  EXPECT_EQ(addons->ComponentCount(), 0);
  addons->SetBoolValue(label, "BlockMove", false);  // nothing to remove
  EXPECT_EQ(addons->ComponentCount(), 0);
}

TEST_F(PropertyAddons, LineBreaksAreStoredOnOneLine) {
  addons->SetValue(label, "Text", "erste\r\nzweite");
  // The line break is written as the mark \~n, since a real one would split the value into two
  // lines of the list.
  EXPECT_EQ(addons->FindAddon(label)->Properties()->Strings(0), "Text=erste\\~nzweite");
  EXPECT_EQ(addons->GetValue(label, "Text"), "erste\r\nzweite");
  // The mark is also accepted with a capital N when the value is read.
  addons->FindAddon(label)->Properties()->SetStrings(0, "Text=a\\~Nb");
  EXPECT_EQ(addons->GetValue(label, "Text"), "a\r\nb");
}

TEST_F(PropertyAddons, AnUnnamedElementIsNamedFirst) {
  auto* second = component::Create<TBRDesignLabel>(form.get());
  auto* label1 = component::Create<TBRDesignLabel>(form.get());
  label1->SetName("Label1");
  // The element gets a name from its class before the value is stored. Label1 is taken, so it
  // becomes Label2.
  addons->SetBoolValue(second, "BlockEdit", true);
  EXPECT_EQ(second->Name(), "Label2");
  // An engine class, shorter than the design classes, gives its name without "T".
  auto* shape = component::Create<TBRLabel>(form.get());
  addons->SetBoolValue(shape, "BlockEdit", true);
  EXPECT_EQ(shape->Name(), "BRLabel1");
}

TEST_F(PropertyAddons, RemovalFreesTheAddonOnlyWhileTracking) {
  auto* other = component::Create<TBRDesignLabel>(form.get());
  other->SetName("Other");
  addons->SetBoolValue(label, "BlockMove", true);
  addons->SetBoolValue(other, "BlockMove", true);
  // Re-owned while tracking is off (as for writing): the add-on stays.
  addons->SetTrackRemovals(false);
  // Inserting the label into the report takes it away from the form, and the next line brings it
  // back. Neither move may cost the add-on.
  report->InsertComponent(label);
  form->InsertComponent(label);
  EXPECT_EQ(addons->FindAddon(label)->Component(), label);
  // Freed while tracking is off: the add-on stays without element.
  other->Free();
  EXPECT_EQ(addons->ComponentCount(), 2);
  // Only the add-on whose element was freed goes; the one of the label remains, so the count falls
  // from 2 to 1.
  addons->RemoveOrphans();
  EXPECT_EQ(addons->ComponentCount(), 1);
  addons->SetTrackRemovals(true);
  label->Free();
  EXPECT_EQ(addons->ComponentCount(), 0);
}

TEST_F(PropertyAddons, AStoreOutsideTheFormHearsOfFreedElements) {
  // This store has no owner in common with the elements, so it cannot learn of their end as a
  // fellow component of the form.
  auto store = component::MakeOwned<TPropertyAddons>();
  store->SetBoolValue(label, "BlockMove", true);
  store->SetBoolValue(band, "BlockMove", true);
  label->Free();
  EXPECT_EQ(store->ComponentCount(), 1);
  store->SetTrackRemovals(false);
  band->Free();
  ASSERT_EQ(store->ComponentCount(), 1);
  // The reference is cleared even while tracking is off, so the add-on that stays never points to
  // a freed band.
  EXPECT_EQ(static_cast<TPropertyAddon*>(store->Components(0))->Component(), nullptr);
  store->Clear();
  EXPECT_EQ(store->ComponentCount(), 0);
}

}  // namespace
