/*
 * These tests cover small helpers of the designer: finding a free component name, renaming a data
 * set, ending a path with a separator, searching a string list and finding the data source of a
 * data set. Each test builds its own owner component, because the name and data source lookups
 * work on what that owner holds.
 */
#include <gtest/gtest.h>

#include "designer/stream/designer_routines.h"
#include "platform/component/strings.h"
#include "platform/data/data_source.h"
#include "platform/data/list_dataset.h"

namespace {

TEST(DesignerRoutines, UniqueComponentNames) {
  auto owner = component::MakeOwned<TComponent>();
  for (const char* name : {"Label1", "label2", "Query5"}) component::Create<TComponent>(owner.get())->SetName(name);
  struct Case {
    const char* base;
    bool tryPlain;
    const char* expected;
  };
  const Case cases[] = {
      {"Label1", true, "Label3"},   // taken, digits dropped, next free number (case ignored)
      {"Label", true, "Label"},     // free as it is
      {"Label", false, "Label3"},   // plain not allowed
      {"Query", true, "Query"},
      {"Query", false, "Query1"},
      {"Query5", true, "Query1"},
      {"Table", false, "Table1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(UniqueComponentName(owner.get(), c.base, c.tryPlain), c.expected);
  }
  // Without an owner no name can clash, yet the digits are still dropped and counting restarts, so
  // Label7 gives Label1 and not Label7.
  EXPECT_EQ(UniqueComponentName(nullptr, "Label7", false), "Label1");
}

TEST(DesignerRoutines, RenamingADataSetDropsLeadingUnderscores) {
  auto owner = component::MakeOwned<TComponent>();
  auto* ds = component::Create<TListDataSet>(owner.get());
  ds->SetName("Query1");
  component::Create<TComponent>(owner.get())->SetName("Taken");
  RenameDatasetComponent(ds, "__Kunden");
  EXPECT_EQ(ds->Name(), "Kunden");
  RenameDatasetComponent(ds, "___");
  EXPECT_EQ(ds->Name(), "Kunden");  // nothing left: the old name stays
  // A component name may not begin with a digit. The exception must leave the old name in place,
  // which the next check confirms.
  EXPECT_THROW(RenameDatasetComponent(ds, "1Kunden"), EComponentError);
  EXPECT_EQ(ds->Name(), "Kunden");
  EXPECT_THROW(RenameDatasetComponent(ds, "Taken"), EComponentError);
  EXPECT_EQ(ds->Name(), "Kunden");
  // The name without underscores is taken: the rename fails, the old name comes back.
  EXPECT_THROW(RenameDatasetComponent(ds, "_Taken"), EComponentError);
  EXPECT_EQ(ds->Name(), "Kunden");
}

TEST(DesignerRoutines, PathsListsAndDataSources) {
  EXPECT_EQ(AddTrailingBackslash(""), "");
  EXPECT_EQ(AddTrailingBackslash("/data"), "/data/");
  EXPECT_EQ(AddTrailingBackslash("/data/"), "/data/");
  // A backslash at the end already counts as a separator, so no slash is added behind it, although
  // the helper itself appends a forward slash.
  EXPECT_EQ(AddTrailingBackslash("C:\\DATA\\"), "C:\\DATA\\");

  TStringList list;
  list.SetText("Eins\r\nZwei\r\n");
  EXPECT_TRUE(ListContainsText(list, "EINS"));
  // Whole lines are compared, so the beginning of Eins is no match.
  EXPECT_FALSE(ListContainsText(list, "Ein"));

  auto owner = component::MakeOwned<TComponent>();
  auto* ds = component::Create<TListDataSet>(owner.get());
  auto* other = component::Create<TListDataSet>(owner.get());
  // Created before the matching sources, so a search that took the first data source without
  // looking at its data set would return this one.
  auto* unrelated = component::Create<TDataSource>(owner.get());
  unrelated->SetDataSet(other);
  EXPECT_EQ(FindDataSourceOf(ds), nullptr);
  auto* first = component::Create<TDataSource>(owner.get());
  auto* second = component::Create<TDataSource>(owner.get());
  first->SetDataSet(ds);
  second->SetDataSet(ds);
  // Both sources now point to ds, and the one created first wins.
  EXPECT_EQ(FindDataSourceOf(ds), first);
  EXPECT_EQ(FindDataSourceOf(nullptr), nullptr);
}

}  // namespace
