// The data-set framework through a small vector-backed data set: lifecycle,
// navigation, editing, calculated and lookup fields, filters, bookmarks,
// searching, data links and the errors of misuse.

#include "test_support.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/format.h"

using namespace datatest;
using ::testing::ElementsAre;

namespace {

// Exercises an in-memory data set from opening to misuse, checking after each step both what the
// data set reports and what reached its listeners. Most tests share the fixture's data set, data
// source and recording link: events and link notifications pile up in two logs, and taking a log
// also empties it, so a test drains the setup noise before the step it wants to judge. The
// expected values rest on five records with IDs 1 to 5. Lookup fields get a fixture of their own
// with two data sets.
class DataSetTest : public DataSetFixture {};

TEST_F(DataSetTest, OpenAndCloseRunTheEventsAndStates) {
  HookEvents();
  Attach();
  EXPECT_EQ(ds->State(), dsInactive);
  ds->Open();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(src->State(), dsBrowse);
  EXPECT_THAT(TakeLog(), ElementsAre("BeforeOpen", "AfterOpen", "AfterScroll"));
  // The link was attached before the open, and hears of it as a single "Active", with no separate
  // scroll.
  EXPECT_THAT(link.Take(), ElementsAre("Active"));
  EXPECT_TRUE(ds->DefaultFields());
  ASSERT_EQ(ds->FieldCount(), 5);
  EXPECT_EQ(ds->Fields()[1]->FieldName(), "Name");
  EXPECT_TRUE(ds->Fields()[0]->Is<TIntegerField>());
  EXPECT_TRUE(ds->Fields()[3]->Is<TBooleanField>());
  EXPECT_EQ(ds->Fields()[1]->Size(), 10);
  // FieldNo counts from one while Fields() counts from zero, so the field at index 1 has number 2.
  EXPECT_EQ(ds->Fields()[1]->FieldNo(), 2);

  ds->Close();
  EXPECT_EQ(ds->State(), dsInactive);
  EXPECT_EQ(src->State(), dsInactive);
  EXPECT_THAT(TakeLog(), ElementsAre("BeforeClose", "AfterClose"));
  EXPECT_THAT(link.Take(), ElementsAre("Inactive"));
  EXPECT_EQ(ds->FieldCount(), 0);  // default fields go with the cursor
}

// While the component is being loaded, Active only remembers the value;
// the data set opens once loading is over.
TEST_F(DataSetTest, ActiveSetWhileLoadingOpensAtLoaded) {
  HookEvents();
  ds->SetStateFlag(csLoading, true);
  ds->SetActive(true);
  EXPECT_FALSE(ds->Active());
  EXPECT_TRUE(TakeLog().empty());
  ds->Loaded();
  EXPECT_TRUE(ds->Active());
  EXPECT_EQ(Id(), 1);
  EXPECT_THAT(TakeLog(), ElementsAre("BeforeOpen", "AfterOpen", "AfterScroll"));
  // Loaded again without a streamed value changes nothing.
  ds->Close();
  // Throws away the two close events, so that the empty log below speaks only for the second
  // Loaded.
  TakeLog();
  ds->Loaded();
  EXPECT_FALSE(ds->Active());
  EXPECT_TRUE(TakeLog().empty());
}

// With no record to stand on, both end flags hold at once and the fields still answer: null, or an
// empty string when read as text. Moving is allowed and changes nothing.
TEST_F(DataSetTest, EmptyDataSetIsAtBothEnds) {
  ds->SetSource({});
  ds->Open();
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "");
  ds->Next();
  EXPECT_TRUE(ds->Eof());
  // Edit on an empty data set starts an insert.
  ds->Edit();
  EXPECT_EQ(ds->State(), dsInsert);
  // Cancelling the insert that Edit began must not leave a blank record behind.
  ds->Cancel();
  EXPECT_TRUE(ds->IsEmpty());
}

// Eof does not mean "on the last record" but "tried to go past it". That is what lets the usual
// while loop visit the last record too.
TEST_F(DataSetTest, NextOnTheLastRecordSetsEofAndStays) {
  ds->Open();
  EXPECT_TRUE(ds->Bof());
  EXPECT_FALSE(ds->Eof());
  EXPECT_EQ(Id(), 1);
  int seen = 0;
  // The body runs for records 1 to 5; the fifth Next finds nothing, sets Eof and stays on 5, so
  // seen ends at 5.
  while (!ds->Eof()) {
    ++seen;
    ds->Next();
  }
  EXPECT_EQ(seen, 5);
  EXPECT_EQ(Id(), 5);  // still on the last record
  // Moving back clears Eof and is a real step from 5, so it lands on 4.
  ds->Prior();
  EXPECT_FALSE(ds->Eof());
  EXPECT_EQ(Id(), 4);
  // Last sets Eof at once, without a further Next, unlike arriving at record 5 by stepping.
  ds->Last();
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(Id(), 5);
  ds->First();
  ds->Prior();
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(Id(), 1);
}

// MoveBy returns the signed number of records really passed, and an end flag is set only when the
// move was cut short. From 1 by 10 only 4 records follow, so it returns 4, stands on 5 and sets
// Eof; from 3 by -5 it returns -2 and sets Bof.
TEST_F(DataSetTest, MoveByReturnsTheDistanceMoved) {
  struct Case {
    int start, distance, moved, id;
    bool bof, eof;
  } cases[] = {
      {1, 2, 2, 3, false, false}, {1, 10, 4, 5, false, true}, {5, -3, -3, 2, false, false},
      {3, -5, -2, 1, true, false}, {3, 0, 0, 3, false, false}, {5, 1, 0, 5, false, true},
  };
  ds->Open();
  for (const Case& c : cases) {
    ds->First();
    // Places the cursor on the starting record without overshooting: for start 5 this is
    // MoveBy(4), which lands on 5 with Eof not yet set. The move under test then has to set the
    // flag itself.
    ds->MoveBy(c.start - 1);
    EXPECT_EQ(ds->MoveBy(c.distance), c.moved) << c.start << " by " << c.distance;
    EXPECT_EQ(Id(), c.id) << c.start << " by " << c.distance;
    EXPECT_EQ(ds->Bof(), c.bof) << c.start << " by " << c.distance;
    EXPECT_EQ(ds->Eof(), c.eof) << c.start << " by " << c.distance;
  }
}

TEST_F(DataSetTest, EditAndPostWriteTheRecord) {
  HookEvents();
  ds->Open();
  ds->Next();
  TakeLog();
  ds->Edit();
  EXPECT_EQ(ds->State(), dsEdit);
  // Entering edit state is not a change; Modified turns true with the first field written.
  EXPECT_FALSE(ds->Modified());
  ds->FieldByName("Name")->SetAsString("Berta");
  EXPECT_TRUE(ds->Modified());
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Berta");
  ds->Post();
  EXPECT_EQ(ds->State(), dsBrowse);
  // Reads the stored rows rather than the edit buffer: row 1 is the second record, column 1 its
  // Name.
  EXPECT_EQ(ds->Snapshot()[1][1].AsString(), "Berta");
  EXPECT_EQ(Id(), 2);
  EXPECT_THAT(TakeLog(), ElementsAre("BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"));
}

TEST_F(DataSetTest, CancelDiscardsTheEdit) {
  HookEvents();
  ds->Open();
  TakeLog();
  ds->Edit();
  ds->FieldByName("Amount")->SetAsFloat(99);
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("Amount")->AsFloat(), 10.5);
  EXPECT_EQ(ds->Snapshot()[0][2].AsDouble(), 10.5);
  // Counts the writes that reached the store, which shows that the edit was dropped rather than
  // written and taken back.
  EXPECT_EQ(ds->Posts(), 0);
  EXPECT_THAT(TakeLog(), ElementsAre("BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"));
}

// Insert and Append differ only in where the new record goes. The cursor stays on the new record
// after Post, which is why the next Append or Next starts from there.
TEST_F(DataSetTest, InsertPlacesTheRecordBeforeTheCurrentOneAndAppendAtTheEnd) {
  HookEvents();
  ds->Open();
  ds->MoveBy(2);
  TakeLog();
  ds->Insert();
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
  ds->FieldByName("ID")->SetAsInteger(10);
  ds->FieldByName("Name")->SetAsString("Neu");
  ds->Post();
  // The scroll events belong to Insert, because the active record changes when the blank one
  // appears. Post keeps the position and adds just its own pair.
  EXPECT_THAT(TakeLog(), ElementsAre("BeforeInsert", "BeforeScroll", "AfterInsert", "AfterScroll", "BeforePost",
                                     "AfterPost"));
  // MoveBy(2) from record 1 stands on 3, so record 10 goes in between 2 and 3.
  EXPECT_THAT(Ids(), ElementsAre(1, 2, 10, 3, 4, 5));
  EXPECT_EQ(Id(), 10);

  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(11);
  ds->Post();
  EXPECT_THAT(Ids(), ElementsAre(1, 2, 10, 3, 4, 5, 11));
  EXPECT_EQ(Id(), 11);
  ds->Next();
  EXPECT_TRUE(ds->Eof());

  // Values are assigned by column position and the record is posted in the same call: 12 goes to
  // ID, "Fritz" to Name, and the columns without a value stay null.
  ds->AppendRecord({12, "Fritz"});
  EXPECT_THAT(Ids(), ElementsAre(1, 2, 10, 3, 4, 5, 11, 12));
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Fritz");
  EXPECT_TRUE(ds->FieldByName("Amount")->IsNull());
}

TEST_F(DataSetTest, OnNewRecordSetsDefaults) {
  // The handler runs while the blank record is being set up, so its writes count as defaults and
  // Modified stays false until the caller writes a field.
  ds->OnNewRecord = [](TDataSet* d) { d->FieldByName("Active")->SetAsBoolean(true); };
  ds->Open();
  ds->Append();
  EXPECT_TRUE(ds->FieldByName("Active")->AsBoolean());
  EXPECT_FALSE(ds->Modified());  // defaults alone do not make the record modified
  ds->FieldByName("ID")->SetAsInteger(6);
  ds->Post();
  EXPECT_TRUE(ds->Snapshot().back()[3].AsBoolean());
}

// After a delete the cursor takes the following record, or the one before if the last was removed:
// deleting 2 leads to 3, deleting 5 leads to 4. Repeating it therefore empties the data set from
// whatever position it starts.
TEST_F(DataSetTest, DeleteMovesToTheNextRecordOrThePriorAtTheEnd) {
  HookEvents();
  ds->Open();
  ds->Next();
  TakeLog();
  ds->Delete();
  EXPECT_THAT(TakeLog(), ElementsAre("BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"));
  EXPECT_THAT(Ids(), ElementsAre(1, 3, 4, 5));
  EXPECT_EQ(Id(), 3);
  ds->Last();
  ds->Delete();
  EXPECT_EQ(Id(), 4);
  while (!ds->IsEmpty()) ds->Delete();
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  // Unlike Edit, which turns into an insert when there is no record, Delete raises an error.
  EXPECT_EQ(DbError([&] { ds->Delete(); }), data::msg::DataSetEmpty);
}

// Any move must first end an open edit. Whether it is posted or cancelled depends on Modified
// alone, and the Posts counter tells the two apart.
TEST_F(DataSetTest, CheckBrowseModePostsAModifiedRecordAndCancelsAnUnmodifiedOne) {
  ds->Open();
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("Anne");
  ds->Next();  // leaves edit state through CheckBrowseMode
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->Posts(), 1);
  EXPECT_EQ(ds->Snapshot()[0][1].AsString(), "Anne");
  ds->Edit();
  ds->Next();
  // The second edit wrote nothing, so moving on cancels it and the count stays at 1.
  EXPECT_EQ(ds->Posts(), 1);
}

// Closing is the exception to the rule that leaving a record posts its changes: even a modified
// edit is lost.
TEST_F(DataSetTest, CloseDropsAPendingEdit) {
  ds->Open();
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("Xaver");
  ds->Close();
  EXPECT_EQ(ds->Posts(), 0);
  EXPECT_EQ(ds->Snapshot()[0][1].AsString(), "Anna");
}

// The handler picks the outcome through its action argument: daRetry repeats the write, daAbort
// ends the Post with EAbort. Whenever Post fails, the data set stays in edit state, so the caller
// can post again or cancel.
TEST_F(DataSetTest, PostErrorEventCanRetryOrFail) {
  ds->Open();
  int calls = 0;
  ds->OnPostError = [&](TDataSet*, EDatabaseError& e, TDataAction& action) {
    ++calls;
    EXPECT_EQ(e.Message(), "Schreibfehler");
    action = daRetry;
  };
  // Only the next write fails. The retry asked for by the handler therefore succeeds, and the
  // handler is called once.
  ds->FailPosts(1);
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("Retry");
  ds->Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ds->Snapshot()[0][1].AsString(), "Retry");

  // Without a handler the error reaches the caller; the edit stays open and intact.
  ds->OnPostError = nullptr;
  ds->FailPosts(1);
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("Kept");
  EXPECT_EQ(DbError([&] { ds->Post(); }), "Schreibfehler");
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Kept");
  // The one planned failure is used up, so posting the same, still open edit now goes through.
  ds->Post();
  EXPECT_EQ(ds->Snapshot()[0][1].AsString(), "Kept");

  ds->OnPostError = [](TDataSet*, EDatabaseError&, TDataAction& action) { action = daAbort; };
  ds->FailPosts(1);
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("Abort");
  // EAbort replaces the database error, so the caller doesn't see the "Schreibfehler" message
  // here.
  EXPECT_THROW(ds->Post(), EAbort);
  EXPECT_EQ(ds->State(), dsEdit);
  // The aborted post left the edit open. Cancel goes back to the last stored value, "Kept" from
  // the post before.
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Kept");
}

// Calculated fields have no column; OnCalcFields fills them from the other fields whenever the
// record or the edit buffer changes. The test reads them after opening, after a move, in the
// middle of an edit and after a cancel.
TEST_F(DataSetTest, CalculatedFieldsFollowTheRecordAndTheEdit) {
  AddPersistentFields(ds.get());
  auto* label = component::Create<TStringField>(ds.get());
  label->SetFieldName("Label");
  label->SetSize(30);
  label->SetFieldKind(fkCalculated);
  // Attached last, once name and kind are set: duplicate names are refused at this call, so the
  // name has to be there already.
  label->SetDataSet(ds.get());
  auto* twice = component::Create<TFloatField>(ds.get());
  twice->SetFieldName("Twice");
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(ds.get());
  int calcs = 0;
  ds->OnCalcFields = [&](TDataSet* d) {
    ++calcs;
    d->FieldByName("Label")->SetAsString(d->FieldByName("Name")->AsString() + "#" + d->FieldByName("ID")->AsString());
    // Twice is written only when there is an amount. Record 4 has none, so the field shows null
    // only because the buffer was cleared before the handler ran.
    if (!d->FieldByName("Amount")->IsNull()) d->FieldByName("Twice")->SetAsFloat(2 * d->FieldByName("Amount")->AsFloat());
  };
  ds->Open();
  EXPECT_FALSE(ds->DefaultFields());
  // One more byte per field than its data takes: 31 + 1 for Label and 8 + 1 for Twice, 41 in all.
  EXPECT_EQ(ds->CalcFieldsSize(), (30 + 1) + 1 + (8 + 1));
  // A calculated field has no column in the data and so no positive number.
  EXPECT_LE(label->FieldNo(), 0);
  EXPECT_EQ(label->AsString(), "Anna#1");
  EXPECT_EQ(twice->AsFloat(), 21.0);
  ds->MoveBy(3);
  EXPECT_EQ(label->AsString(), "dieter#4");
  EXPECT_TRUE(twice->IsNull());  // cleared before each calculation
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("Dieter");
  // The label follows the name as soon as it is written, before any Post.
  EXPECT_EQ(label->AsString(), "Dieter#4");
  ds->Cancel();
  EXPECT_EQ(label->AsString(), "dieter#4");
  EXPECT_GT(calcs, 0);
  // Writing a calculated field outside OnCalcFields in browse state is refused.
  EXPECT_EQ(DbError([&] { label->SetAsString("x"); }), data::msg::NotEditing);
  ds->Close();
  // Five fields for the columns and two calculated ones. Default fields would have dropped the
  // count to 0 on closing.
  EXPECT_EQ(ds->FieldCount(), 7);  // persistent fields stay
}

// Two data sets joined by a lookup field: people carry a CityID, and City shows the matching
// CityName. Person 3 points to city 99, which does not exist, for the case without a match. People
// is declared after cities and so is destroyed first, taking its fields along while the lookup
// data set still exists.
class LookupTest : public ::testing::Test {
protected:
  component::Owned<TVectorDataSet> cities = component::MakeOwned<TVectorDataSet>(
      std::vector<ColumnDef>{{"CityID", ftInteger}, {"CityName", ftString, 20}},
      std::vector<std::vector<Variant>>{{10, "Berlin"}, {20, "Hamburg"}});
  component::Owned<TVectorDataSet> people = component::MakeOwned<TVectorDataSet>(
      std::vector<ColumnDef>{{"ID", ftInteger}, {"Name", ftString, 10}, {"CityID", ftInteger}},
      std::vector<std::vector<Variant>>{{1, "A", 10}, {2, "B", 20}, {3, "C", 99}});
  TField* city = nullptr;

  // Builds the column fields by hand because a data set that has persistent fields makes no
  // default ones; with City alone, ID, Name and CityID would be missing.
  void SetUp() override {
    for (auto [name, type, size] : std::vector<ColumnDef>{{"ID", ftInteger}, {"Name", ftString, 10}, {"CityID", ftInteger}}) {
      TField* f = data::DefaultFieldClass(type)(people.get());
      // Only the string column has a size; for the integers it is 0 and left unset.
      if (size) f->SetSize(size);
      f->SetFieldName(name);
      f->SetDataSet(people.get());
    }
    city = component::Create<TStringField>(people.get());
    city->SetFieldName("City");
    city->SetFieldKind(fkLookup);
    city->SetLookupDataSet(cities.get());
    // The key is taken from this field of people and searched for in the lookup key field of
    // cities. The two names happen to be equal but belong to different data sets.
    city->SetKeyFields("CityID");
    city->SetLookupKeyFields("CityID");
    city->SetLookupResultField("CityName");
    city->SetDataSet(people.get());
  }
};

TEST_F(LookupTest, LookupFieldShowsTheValueOfTheOtherDataSet) {
  cities->Open();
  // Parks cities on record 20 so that the check further down can tell whether the lookups moved
  // its cursor.
  cities->Last();
  people->Open();
  EXPECT_EQ(city->AsString(), "Berlin");
  people->Next();
  EXPECT_EQ(city->AsString(), "Hamburg");
  people->Next();
  EXPECT_TRUE(city->IsNull());  // no city 99
  EXPECT_EQ(cities->FieldByName("CityID")->AsInteger(), 20);  // the lookups did not move it
  people->Edit();
  // Changing the key during the edit is enough to look the city up again: 99 becomes 10, and City
  // shows "Berlin" before the Post.
  people->FieldByName("CityID")->SetAsInteger(10);
  EXPECT_EQ(city->AsString(), "Berlin");
  people->Post();
  EXPECT_EQ(city->AsString(), "Berlin");
}

TEST_F(LookupTest, IncompleteLookupDefinitionRefusesToOpen) {
  city->SetLookupResultField("");
  cities->Open();
  EXPECT_EQ(DbError([&] { people->Open(); }), FormatMessage(data::msg::LookupInfoError, {"City"}));
  EXPECT_FALSE(people->Active());
  city->SetLookupResultField("CityName");
  // The definition is complete again but names a key field that people does not have, which gives
  // a different error. The failed open before it left the data set closed, so this is a fresh
  // attempt.
  city->SetKeyFields("Nope");
  EXPECT_EQ(DbError([&] { people->Open(); }), FormatMessage(data::msg::FieldNotFound, {"Nope"}));
  EXPECT_FALSE(people->Active());
}

// The field outlives the data set it looks values up in. Its pointer has to become null when that
// one is freed, or a later read would follow a dangling pointer.
TEST_F(LookupTest, FreedLookupDataSetIsForgotten) {
  cities.reset();
  EXPECT_EQ(city->LookupDataSet(), nullptr);
}

TEST_F(DataSetTest, FilterHidesRecordsFromNavigationAndSearch) {
  // The handler reads the candidate record through the same data set and fields as normal code.
  // Records 2 and 4 are inactive and drop out.
  ds->OnFilterRecord = [](TDataSet* d, bool& accept) { accept = d->FieldByName("Active")->AsBoolean(); };
  ds->SetFiltered(true);
  ds->Open();
  std::vector<int> seen;
  for (ds->First(); !ds->Eof(); ds->Next()) seen.push_back(Id());
  EXPECT_THAT(seen, ElementsAre(1, 3, 5));
  seen.clear();
  // Walking backwards mirrors Eof: Bof is set only by the Prior that finds no accepted record
  // before 1, so 1 is still visited.
  for (ds->Last(); !ds->Bof(); ds->Prior()) seen.push_back(Id());
  EXPECT_THAT(seen, ElementsAre(5, 3, 1));
  EXPECT_EQ(ds->RecordCount(), 5);  // the list's count, filter not applied
  // Record 2 is in the list, but searching skips what the filter hides, as does Lookup for record
  // 4.
  EXPECT_FALSE(ds->Locate("ID", 2, {}));
  EXPECT_TRUE(ds->Lookup("ID", 4, "Name").IsNull());
  EXPECT_TRUE(ds->Locate("ID", 5, {}));
}

TEST_F(DataSetTest, BookmarksReturnToTheirRecord) {
  ds->Open();
  ds->MoveBy(2);
  const TBookmark third = ds->GetBookmark();
  // A bookmark of this data set is four bytes long, the size of the 32-bit integer from which the
  // misuse test builds one by hand.
  ASSERT_EQ(third.size(), 4u);
  ds->First();
  const TBookmark first = ds->GetBookmark();
  ds->Last();
  const TBookmark last = ds->GetBookmark();
  ds->GotoBookmark(third);
  EXPECT_EQ(Id(), 3);
  // The result is the sign of the order: -1 when the first bookmark lies before the second, 1 when
  // after. An empty bookmark sorts before a real one and equals another empty one.
  EXPECT_EQ(ds->CompareBookmarks(first, third), -1);
  EXPECT_EQ(ds->CompareBookmarks(third, third), 0);
  EXPECT_EQ(ds->CompareBookmarks(last, third), 1);
  EXPECT_EQ(ds->CompareBookmarks({}, third), -1);
  EXPECT_EQ(ds->CompareBookmarks({}, {}), 0);
  EXPECT_TRUE(ds->BookmarkValid(last));
  EXPECT_FALSE(ds->BookmarkValid({}));

  ds->Last();
  // Deletes the record that "last" points to. The bookmark itself is unchanged but no longer
  // valid.
  ds->Delete();
  EXPECT_FALSE(ds->BookmarkValid(last));
  ds->First();
  EXPECT_EQ(DbError([&] { ds->GotoBookmark(last); }), data::msg::RecordNotFound);
  EXPECT_EQ(Id(), 1);  // the window is intact
  // A step after the failed jump shows that the underlying position was kept as well, not just the
  // row on display.
  ds->Next();
  EXPECT_EQ(Id(), 2);
  // No bookmark while inserting a record that has none yet.
  ds->Insert();
  EXPECT_TRUE(ds->GetBookmark().empty());
  ds->Cancel();
}

// The table covers exact and partial text, case, several keys, null and values of another type.
// The text "5" finds the integer 5, while "fünf" cannot be converted and simply counts as not
// found instead of raising an error.
TEST_F(DataSetTest, LocateFindsByOneOrMoreFieldsWithOptions) {
  HookEvents();
  ds->Open();
  TakeLog();
  struct Case {
    const char* fields;
    Variant keys;
    TLocateOptions options;
    int id;  // 0: not found
  } cases[] = {
      {"Name", "Carla", {}, 3},
      {"Name", "carla", {}, 0},
      {"Name", "carla", {loCaseInsensitive}, 3},
      {"Name", "Ber", {loPartialKey}, 2},
      {"Name", "ber", {loPartialKey}, 0},
      {"Name", "DIE", {loPartialKey, loCaseInsensitive}, 4},
      {"ID;Name", VarArrayOf({4, "dieter"}), {}, 4},
      {"ID;Name", VarArrayOf({4, "Dieter"}), {}, 0},
      {"Amount", Variant::Null(), {}, 4},
      {"Amount", 30.25, {}, 3},
      {"ID", "5", {}, 5},
      {"ID", "fünf", {}, 0},
      {"Active", false, {}, 2},
  };
  for (const Case& c : cases) {
    // Starts from record 1, which no case searches for. A hit therefore has to move and raise the
    // scroll events, and a miss can be recognised by the cursor still being on 1.
    ds->First();
    TakeLog();
    const bool found = ds->Locate(c.fields, c.keys, c.options);
    EXPECT_EQ(found, c.id != 0) << c.fields << " " << VarToStr(c.keys);
    if (c.id) {
      EXPECT_EQ(Id(), c.id) << c.fields << " " << VarToStr(c.keys);
      EXPECT_THAT(TakeLog(), ElementsAre("BeforeScroll", "AfterScroll"));
    } else {
      EXPECT_EQ(Id(), 1) << "a failed search leaves the cursor";
      EXPECT_TRUE(TakeLog().empty());
    }
  }
  // Two field names need an array with two values; a single value raises an error instead of being
  // matched to the first field.
  EXPECT_THROW(ds->Locate("ID;Name", 1, {}), EDatabaseError);  // one value for two fields
  EXPECT_EQ(DbError([&] { ds->Locate("Nope", 1, {}); }), FormatMessage(data::msg::FieldNotFound, {"Nope"}));
}

// Lookup scans the records as Locate does but must stay invisible: no events, no link calls, no
// change of position.
TEST_F(DataSetTest, LookupReturnsValuesWithoutMovingTheCursor) {
  HookEvents();
  Attach();
  ds->Open();
  ds->Next();
  TakeLog();
  link.Take();
  EXPECT_EQ(ds->Lookup("ID", 3, "Name"), Variant("Carla"));
  EXPECT_TRUE(ds->Lookup("ID", 9, "Name").IsNull());
  // Several result fields come back as an array in the order of the field list, here 5 and 50.0.
  const Variant both = ds->Lookup("Name", "Emil", "ID;Amount");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both.AsArray()[0].AsInteger(), 5);
  EXPECT_EQ(both.AsArray()[1].AsDouble(), 50.0);
  EXPECT_EQ(Id(), 2);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_TRUE(link.Take().empty());
  // The search for ID 9 ran through the whole list. Had the scan's position remained, this step
  // would not lead from 2 to 3.
  ds->Next();  // the cursor is repositioned after the scan
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(ds->RecNo(), 3);
}

// The link keeps a window of one row, so each real step shifts it and shows up as Scrolled(1) or
// Scrolled(-1). The order matters to controls: UpdateData must come before the write, so that they
// can still hand in their text.
TEST_F(DataSetTest, DataLinkSeesScrollEditAndPostInOrder) {
  Attach();
  ds->Open();
  link.Take();
  ds->Next();
  EXPECT_THAT(link.Take(), ElementsAre("Scrolled(1)"));
  ds->Edit();
  // The dash stands for a change of the whole record; a write to one field names that field
  // instead, as the next check shows.
  EXPECT_THAT(link.Take(), ElementsAre("Editing", "RecordChanged(-)"));
  ds->FieldByName("Name")->SetAsString("B");
  EXPECT_THAT(link.Take(), ElementsAre("RecordChanged(Name)"));
  ds->Post();
  EXPECT_THAT(link.Take(), ElementsAre("UpdateData", "NotEditing", "DataSetChanged"));
  ds->Edit();
  ds->Cancel();
  EXPECT_THAT(link.Take(), ElementsAre("Editing", "RecordChanged(-)", "NotEditing", "DataSetChanged"));
  ds->Insert();
  // An insert changes the rows themselves, so the link is told DataSetChanged rather than
  // RecordChanged.
  EXPECT_THAT(link.Take(), ElementsAre("Editing", "DataSetChanged"));
  ds->Cancel();
  EXPECT_THAT(link.Take(), ElementsAre("NotEditing", "DataSetChanged"));
  EXPECT_EQ(Id(), 2);  // back on the record the insert started at
  ds->Delete();
  EXPECT_THAT(link.Take(), ElementsAre("DataSetChanged"));
  ds->Last();
  // A jump to an end rebuilds the window, so it is reported as changed data and not as a scroll
  // distance.
  EXPECT_THAT(link.Take(), ElementsAre("DataSetChanged"));
  ds->Prior();
  EXPECT_THAT(link.Take(), ElementsAre("Scrolled(-1)"));
  ds->Next();
  EXPECT_THAT(link.Take(), ElementsAre("Scrolled(1)"));
  ds->Next();  // on the last record: Eof, no move
  EXPECT_THAT(link.Take(), ElementsAre("Scrolled(0)"));
  EXPECT_TRUE(ds->Eof());
  ds->Next();  // already at the end: nothing moves, nothing is told
  EXPECT_TRUE(link.Take().empty());
  ds->FieldByName("Name")->FocusControl();
  EXPECT_THAT(link.Take(), ElementsAre("FocusControl(Name)"));
  ds->Close();
  EXPECT_THAT(link.Take(), ElementsAre("Inactive"));
}

// A link with several rows shows a window that moves only when the active record would leave it.
// Scrolled carries the distance the window shifted, not the distance the cursor went.
TEST_F(DataSetTest, GridLinkSeesTheBufferWindow) {
  Attach();
  ds->Open();
  link.SetBufferCount(3);
  link.Take();
  EXPECT_EQ(ds->BufferCount(), 3);
  EXPECT_EQ(link.RecordCount(), 3);
  EXPECT_EQ(link.ActiveRecord(), 0);
  EXPECT_THAT(LinkRows(), ElementsAre(1, 2, 3));

  // Step three goes from 3 to 4, past the last row, so the window shifts by 1. Step five is
  // already on 5 and only sets Eof, hence Scrolled(0). Step seven moves by -2 from 4: the first
  // step stays inside rows 3 to 5, the second shifts them, so the result is Scrolled(-1).
  struct Step {
    int move;
    const char* event;
    int activeRecord;
    std::vector<int> rows;
  } steps[] = {
      {1, "Scrolled(0)", 1, {1, 2, 3}},
      {1, "Scrolled(0)", 2, {1, 2, 3}},
      {1, "Scrolled(1)", 2, {2, 3, 4}},
      {1, "Scrolled(1)", 2, {3, 4, 5}},
      {1, "Scrolled(0)", 2, {3, 4, 5}},
      {-1, "Scrolled(0)", 1, {3, 4, 5}},
      {-2, "Scrolled(-1)", 0, {2, 3, 4}},
      {-1, "Scrolled(-1)", 0, {1, 2, 3}},
  };
  for (const Step& s : steps) {
    ds->MoveBy(s.move);
    EXPECT_THAT(link.Take(), ElementsAre(s.event)) << "move " << s.move;
    EXPECT_EQ(link.ActiveRecord(), s.activeRecord);
    EXPECT_EQ(LinkRows(), s.rows);
  }
  ds->Last();
  EXPECT_THAT(link.Take(), ElementsAre("DataSetChanged"));
  EXPECT_EQ(link.ActiveRecord(), 2);
  EXPECT_THAT(LinkRows(), ElementsAre(3, 4, 5));
  EXPECT_EQ(ds->RecNo(), 5);

  ds->SetRecNo(2);
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(link.ActiveRecord(), 1);  // centred
  EXPECT_THAT(LinkRows(), ElementsAre(1, 2, 3));

  // A second, smaller link keeps its own slice around the active record.
  RecordingLink small;
  small.SetDataSource(src.get());
  EXPECT_EQ(small.RecordCount(), 1);
  EXPECT_EQ(small.ActiveRecord(), 0);
  link.SetBufferCount(1);
  // With both links asking for one row the data set shrinks its window to match, and the active
  // record must survive the shrinking.
  EXPECT_EQ(ds->BufferCount(), 1);
  EXPECT_EQ(Id(), 2);
  ds->Next();
  EXPECT_EQ(Id(), 3);
  EXPECT_THAT(LinkRows(), ElementsAre(3));
}

// The buffer window turns many times round on a long walk, both ways, and
// keeps its rows in order when it is resized or a record is inserted in the
// middle of a turn.
TEST_F(DataSetTest, ALongWalkKeepsTheLinksRowsInOrder) {
  std::vector<std::vector<Variant>> rows;
  for (int i = 1; i <= 40; ++i) rows.push_back({i, "N" + std::to_string(i), Variant::Null(), true, Variant::Null()});
  ds->SetSource(rows);
  Attach();
  ds->Open();
  link.SetBufferCount(4);
  // Names a window of four by its last row: window(26) is 23, 24, 25, 26.
  auto window = [](int last) { return std::vector<int>{last - 3, last - 2, last - 1, last}; };
  for (int id = 2; id <= 40; ++id) {
    ds->Next();
    ASSERT_EQ(Id(), id);
    // Up to record 4 the window stands still at 1 to 4; from then on the active record is its
    // bottom row. At id 10 the rows are 7 to 10.
    ASSERT_EQ(LinkRows(), window(std::max(id, 4))) << id;
  }
  for (int id = 39; id >= 23; --id) {
    ds->Prior();
    ASSERT_EQ(Id(), id);
    // Going back, the window rests at 37 to 40 until the active record reaches its top row, then
    // moves with it: at id 36 the rows are 36 to 39, at 23 they are 23 to 26.
    ASSERT_EQ(LinkRows(), window(std::min(id + 3, 40))) << id;
  }
  // Standing at 23 with rows 23..26: a larger window keeps them and reads on.
  link.SetBufferCount(6);
  EXPECT_EQ(Id(), 23);
  const std::vector<int> grown = LinkRows();
  ASSERT_EQ(grown.size(), 6u);
  // Checks that the rows are consecutive, not which ones they are, since the window may grow at
  // either side.
  for (std::size_t i = 1; i < grown.size(); ++i) EXPECT_EQ(grown[i], grown[i - 1] + 1);
  EXPECT_NE(std::find(grown.begin(), grown.end(), 23), grown.end());
  // A smaller one keeps the active record among its rows.
  link.SetBufferCount(3);
  EXPECT_EQ(Id(), 23);
  const std::vector<int> shrunk = LinkRows();
  ASSERT_EQ(shrunk.size(), 3u);
  EXPECT_EQ(shrunk[2] - shrunk[0], 2);
  EXPECT_NE(std::find(shrunk.begin(), shrunk.end(), 23), shrunk.end());
  // An inserted record takes the active row; the others move down in order.
  ds->Next();
  ds->Next();
  // Two steps from 23 lead to 25, so record 100 is placed between 24 and 25.
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(100);
  ds->Post();
  EXPECT_EQ(Id(), 100);
  const std::vector<int> after = LinkRows();
  EXPECT_NE(std::find(after.begin(), after.end(), 100), after.end());
  // More steps than needed: the first leads from 100 to 25, the sixteenth reaches 40, and the rest
  // must leave cursor and rows alone.
  for (int i = 0; i < 30; ++i) ds->Next();
  EXPECT_EQ(Id(), 40);
  EXPECT_EQ(LinkRows(), (std::vector<int>{38, 39, 40}));
}

// A link that also logs the browse check sent before the data set moves.
class BrowseCheckLink : public RecordingLink {
public:
  using TDataLink::SetChecksBrowseMode;

protected:
  void CheckBrowseMode() override { events.push_back("CheckBrowseMode"); }
};

// A step of a walk in browse state reaches a plain link as one call, its
// scroll; a link that ends edits of its own (through any source) hears of
// the move first; in edit state every link does.
TEST_F(DataSetTest, AStepOfAWalkTellsALinkOnceUnlessItChecksBrowseMode) {
  BrowseCheckLink plain;
  src->SetDataSet(ds.get());
  plain.SetDataSource(src.get());
  ds->Open();
  plain.Take();
  for (int id = 2; id <= 5; ++id) {
    ds->Next();
    ASSERT_EQ(Id(), id);
    // The link logs browse checks too, so a single entry proves that none was sent.
    EXPECT_THAT(plain.Take(), ElementsAre("Scrolled(1)")) << id;
  }
  ds->First();
  EXPECT_THAT(plain.Take(), ElementsAre("DataSetChanged"));

  // A checking link on a second source: both links hear of every move.
  auto other = component::MakeOwned<TDataSource>();
  other->SetDataSet(ds.get());
  BrowseCheckLink checking;
  checking.SetChecksBrowseMode(true);
  checking.SetDataSource(other.get());
  checking.Take();
  ds->Next();
  // One checking link is enough for the data set to announce a move to all links, including the
  // plain one on the other source.
  EXPECT_THAT(plain.Take(), ElementsAre("CheckBrowseMode", "Scrolled(1)"));
  EXPECT_THAT(checking.Take(), ElementsAre("CheckBrowseMode", "Scrolled(1)"));
  // Asked for after it was attached, and given up again.
  checking.SetChecksBrowseMode(false);
  ds->Next();
  EXPECT_THAT(plain.Take(), ElementsAre("Scrolled(1)"));
  checking.Take();
  // Switched on while attached, it must take effect with the very next move, without attaching the
  // link again.
  checking.SetChecksBrowseMode(true);
  ds->Next();
  EXPECT_THAT(plain.Take(), ElementsAre("CheckBrowseMode", "Scrolled(1)"));
  // Gone with its source: a step costs the plain link one call again.
  checking.SetDataSource(nullptr);
  other.reset();
  ds->Prior();
  EXPECT_THAT(plain.Take(), ElementsAre("Scrolled(-1)"));

  // An edit is ended before the move, and the plain link is told first.
  ds->Edit();
  plain.Take();
  ds->Next();
  // The first check announces the move, UpdateData lets controls hand in their values, and the
  // second check comes as the edit is being ended. Nothing was modified, so the edit is cancelled,
  // which accounts for NotEditing and DataSetChanged ahead of the scroll.
  EXPECT_THAT(plain.Take(), ElementsAre("CheckBrowseMode", "UpdateData", "CheckBrowseMode", "NotEditing",
                                        "DataSetChanged", "Scrolled(1)"));
  EXPECT_EQ(ds->State(), dsBrowse);
  plain.SetDataSource(nullptr);
}

// While controls are disabled the moves go unreported and are made up for by one notification on
// enabling. Which one depends on what happened: DataSetChanged after mere moves, LayoutChanged
// once the state has changed, even if it is back to browse.
TEST_F(DataSetTest, DisabledControlsGetOneNotificationAtTheEnd) {
  Attach();
  ds->Open();
  link.Take();
  ds->DisableControls();
  EXPECT_TRUE(ds->ControlsDisabled());
  ds->Next();
  ds->Next();
  EXPECT_TRUE(link.Take().empty());
  ds->EnableControls();
  EXPECT_THAT(link.Take(), ElementsAre("DataSetChanged"));

  ds->DisableControls();
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("Q");
  ds->Post();
  EXPECT_TRUE(link.Take().empty());
  ds->EnableControls();
  EXPECT_THAT(link.Take(), ElementsAre("LayoutChanged"));  // the state changed meanwhile

  ds->DisableControls();
  ds->DisableControls();
  ds->Close();  // closing still reaches the links
  EXPECT_THAT(link.Take(), ElementsAre("Inactive"));
  // Two disables need two enables. The links already know that the data set is closed, so neither
  // call sends anything more.
  ds->EnableControls();
  ds->EnableControls();
  EXPECT_TRUE(link.Take().empty());
  EXPECT_EQ(src->State(), dsInactive);
}

// A field link narrows the notifications to one field. On the way back, it writes to that field
// only when asked by a post, and only if the control has reported a change through Modified().
TEST_F(DataSetTest, FieldDataLinkFollowsItsField) {
  TFieldDataLink fl;
  int changes = 0, updates = 0;
  fl.OnDataChange = [&](TFieldDataLink*) { ++changes; };
  fl.OnUpdateData = [&](TFieldDataLink* l) {
    ++updates;
    l->Field()->SetAsString("Zed");
  };
  fl.SetFieldName("Name");
  src->SetDataSet(ds.get());
  fl.SetDataSource(src.get());
  // The name is resolved when the data set opens. Until then there is no field object, and after
  // closing there is none again.
  EXPECT_EQ(fl.Field(), nullptr);
  ds->Open();
  ASSERT_EQ(fl.Field(), ds->FieldByName("Name"));
  EXPECT_EQ(changes, 1);
  ds->Next();
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(fl.CanModify());
  EXPECT_TRUE(fl.Edit());
  EXPECT_EQ(ds->State(), dsEdit);
  // Taken after Edit, which may report a change of its own, so that the comparison covers just the
  // write to ID.
  const int before = changes;
  ds->FieldByName("ID")->SetAsInteger(22);  // another field: not this link's business
  EXPECT_EQ(changes, before);
  // Without this call Post would not ask the link for its value, and "Zed" would never be written.
  fl.Modified();
  ds->Post();
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(ds->Snapshot()[1][1].AsString(), "Zed");
  ds->Edit();
  ds->Post();
  // The first post also cleared the mark, so a later edit without a new Modified() causes no
  // update.
  EXPECT_EQ(updates, 1);  // nothing modified through the control

  // With automatic editing off, the link may no longer start an edit: Edit returns false and the
  // data set stays in browse state.
  src->SetAutoEdit(false);
  EXPECT_FALSE(fl.Edit());
  EXPECT_EQ(ds->State(), dsBrowse);
  ds->Close();
  EXPECT_EQ(fl.Field(), nullptr);
}

TEST_F(DataSetTest, LayoutChangesReachTheLinks) {
  Attach();
  ds->Open();
  link.Take();
  // Moving Amount to the front pushes ID to index 1. The order is changed while the data set is
  // open, which, unlike size or kind, is allowed.
  ds->FieldByName("Amount")->SetIndex(0);
  EXPECT_EQ(ds->Fields()[0]->FieldName(), "Amount");
  EXPECT_EQ(ds->Fields()[1]->FieldName(), "ID");
  EXPECT_EQ(ds->FieldByName("Amount")->Index(), 0);
  EXPECT_THAT(link.Take(), ElementsAre("LayoutChanged"));
  ds->FieldByName("ID")->SetVisible(false);
  ds->FieldByName("ID")->SetDisplayLabel("Nummer");
  EXPECT_THAT(link.Take(), ElementsAre("LayoutChanged", "LayoutChanged"));
  EXPECT_EQ(ds->FieldByName("ID")->DisplayName(), "Nummer");
  // A display format alters only how values are shown, so the link is told to redraw the data
  // rather than rebuild the layout.
  dynamic_cast<TFloatField*>(ds->FieldByName("Amount"))->SetDisplayFormat("0.00");
  EXPECT_THAT(link.Take(), ElementsAre("DataSetChanged"));
}

TEST_F(DataSetTest, MemoFieldGoesThroughTheBlobStream) {
  auto memo = component::MakeOwned<TVectorDataSet>(
      std::vector<ColumnDef>{{"ID", ftInteger}, {"Notes", ftMemo}},
      std::vector<std::vector<Variant>>{{1, "Hallo\r\nWelt"}, {2, Variant::Null()}});
  memo->Open();
  TField* notes = memo->FieldByName("Notes");
  ASSERT_TRUE(notes->Is<TMemoField>());
  EXPECT_TRUE(notes->IsBlob());
  EXPECT_EQ(notes->AsString(), "Hallo\r\nWelt");
  // The display text is a mere marker, in capitals when there is content and in mixed case when
  // the memo is null. Text returns the content itself.
  EXPECT_EQ(notes->DisplayText(), "(MEMO)");
  EXPECT_EQ(notes->Text(), "Hallo\r\nWelt");
  EXPECT_EQ(notes->AsVariant(), Variant("Hallo\r\nWelt"));
  memo->Next();
  // The same field pointer serves the next record; it reads from whichever record is active.
  EXPECT_TRUE(notes->IsNull());
  EXPECT_EQ(notes->DisplayText(), "(Memo)");
  EXPECT_EQ(DbError([&] { notes->SetAsString("x"); }), data::msg::NotEditing);
  memo->Edit();
  notes->SetAsString("Neu");
  EXPECT_TRUE(memo->Modified());
  memo->Post();
  EXPECT_EQ(memo->Snapshot()[1][1].AsString(), "Neu");
  EXPECT_EQ(dynamic_cast<TBlobField*>(notes)->BlobSize(), 3);
}

// A data set that names a data source as its master, which makes it dependent on whatever that
// source is attached to. This is the link needed to close a circle.
class DetailDataSet : public TVectorDataSet {
public:
  using TVectorDataSet::TVectorDataSet;
  TDataSource* master = nullptr;
  TDataSource* GetDataSource() const override { return master; }
};

TEST_F(DataSetTest, CircularDataLinksAreRefused) {
  auto detail = component::MakeOwned<DetailDataSet>(PeopleColumns());
  detail->master = src.get();
  // The detail depends on src, so making src show the detail would lead back to itself. The
  // attempt is refused before anything is assigned, and src stays without a data set.
  EXPECT_EQ(DbError([&] { src->SetDataSet(detail.get()); }), data::msg::CircularDataLink);
  EXPECT_EQ(src->DataSet(), nullptr);
  src->SetDataSet(ds.get());
  // The question is whether the given data set depends on this source. The detail does through its
  // master; ds is merely shown by src and has no master.
  EXPECT_TRUE(src->IsLinkedTo(detail.get()));
  EXPECT_FALSE(src->IsLinkedTo(ds.get()));
}

// Frees the objects from the inner end outwards: first the data set under the source, then the
// source under the link. In both cases the survivor must lose its pointer and turn inactive.
TEST_F(DataSetTest, FreedDataSetOrSourceLeavesNoDanglingLinks) {
  Attach();
  ds->Open();
  link.Take();
  ds.reset();
  EXPECT_EQ(src->DataSet(), nullptr);
  EXPECT_EQ(src->State(), dsInactive);
  EXPECT_FALSE(link.Active());
  src.reset();
  EXPECT_EQ(link.DataSource(), nullptr);
}

// ---------------------------------------------------------------- misuse

TEST_F(DataSetTest, WritingAFieldInBrowseStateRaisesAndChangesNothing) {
  ds->Open();
  // The messages use single-byte characters, so the umlaut is written as one escaped byte. A hex
  // escape runs on over following hex digits; the "g" after it ends it here.
  const std::string expected = "Datenmenge weder im Editier- noch im Einf\xFCgemodus";
  EXPECT_EQ(DbError([&] { ds->FieldByName("Name")->SetAsString("X"); }), expected);
  EXPECT_EQ(DbError([&] { ds->FieldByName("ID")->Clear(); }), expected);
  EXPECT_EQ(DbError([&] { ds->FieldByName("Born")->SetAsDateTime(1.0); }), expected);
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Anna");
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_FALSE(ds->Modified());
  // Compares the whole stored list with the initial rows, so a stray write to any other column
  // would show up too.
  EXPECT_EQ(ds->Snapshot(), PeopleRows());
  EXPECT_EQ(DbError([&] { ds->Post(); }), expected);
}

// Every misuse raises EDatabaseError and leaves the list, the buffer window
// a grid shows, the current record and the state as they were; the data set
// keeps working afterwards.
TEST_F(DataSetTest, MisuseLeavesListAndWindowIntact) {
  AddPersistentFields(ds.get());
  auto* calc = component::Create<TStringField>(ds.get());
  calc->SetFieldName("Tag");
  calc->SetFieldKind(fkCalculated);
  calc->SetDataSet(ds.get());
  ds->OnCalcFields = [](TDataSet* d) { d->FieldByName("Tag")->SetAsString("#" + d->FieldByName("ID")->AsString()); };
  // Once the data set has a name, its error messages begin with it; the unnamed data set of the
  // other tests gives the bare text.
  ds->SetName("People");
  Attach();
  link.SetBufferCount(3);
  ds->Open();
  ds->MoveBy(3);
  const std::vector<int> rows = LinkRows();
  // Three steps from 1 lead to 4, which shifts the window of three to rows 2 to 4 with the active
  // record at the bottom. A misuse that resets the window could not go unnoticed from here.
  ASSERT_THAT(rows, ElementsAre(2, 3, 4));
  TBookmark gone(4);
  const std::int32_t ninetyNine = 99;
  // Builds a bookmark of the right length for a record that does not exist, so it is the search
  // that fails and not the format.
  std::memcpy(gone.data(), &ninetyNine, 4);
  const std::string prefix = "People: ";
  struct Case {
    const char* what;
    std::function<void()> misuse;
    std::string message;
  } cases[] = {
      {"write in browse", [&] { ds->FieldByName("Name")->SetAsString("X"); }, prefix + data::msg::NotEditing},
      {"clear in browse", [&] { ds->FieldByName("Amount")->Clear(); }, prefix + data::msg::NotEditing},
      {"write calc field in browse", [&] { calc->SetAsString("X"); }, prefix + data::msg::NotEditing},
      {"post in browse", [&] { ds->Post(); }, prefix + data::msg::NotEditing},
      {"update record in browse", [&] { ds->UpdateRecord(); }, prefix + data::msg::NotEditing},
      {"unknown field", [&] { ds->FieldByName("Nope"); }, prefix + "Feld 'Nope' nicht gefunden"},
      {"unknown field in a list", [&] { ds->FieldValues("ID;Nope"); }, prefix + "Feld 'Nope' nicht gefunden"},
      {"unknown locate field", [&] { ds->Locate("Nope", 1, {}); }, prefix + "Feld 'Nope' nicht gefunden"},
      {"unknown lookup result", [&] { ds->Lookup("ID", 1, "Nope"); }, prefix + "Feld 'Nope' nicht gefunden"},
      {"stale bookmark", [&] { ds->GotoBookmark(gone); }, prefix + data::msg::RecordNotFound},
      {"field index", [&] { ds->Fields()[42]; }, prefix + data::msg::FieldIndexError},
      {"structure while open", [&] { ds->FieldByName("Name")->SetSize(3); }, prefix + data::msg::DataSetOpen},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DbError(c.misuse), c.message) << c.what;
    EXPECT_EQ(ds->State(), dsBrowse) << c.what;
    EXPECT_FALSE(ds->Modified()) << c.what;
    EXPECT_EQ(Id(), 4) << c.what;
    // The calculated value has to belong to record 4 still; the searches in the table visit other
    // records and could leave theirs behind.
    EXPECT_EQ(calc->AsString(), "#4") << c.what;
    EXPECT_EQ(LinkRows(), rows) << c.what;
    EXPECT_EQ(link.ActiveRecord(), 2) << c.what;
    EXPECT_EQ(ds->Snapshot(), PeopleRows()) << c.what;
  }
  // Misuse in edit state keeps the edit and its other values.
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("Dora");
  // A failed conversion raises before the value is stored: ID stays 4 and the new name in the same
  // edit is kept.
  EXPECT_EQ(DbError([&] { ds->FieldByName("ID")->SetAsString("vier"); }),
            "People: 'vier' ist kein g\xFCltiger Integerwert f\xFCr Feld 'ID'");
  EXPECT_EQ(DbError([&] { ds->FieldByName("Nope")->SetAsString("x"); }), prefix + "Feld 'Nope' nicht gefunden");
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Dora");
  ds->Post();
  EXPECT_EQ(ds->Snapshot()[3][1].AsString(), "Dora");
  EXPECT_EQ(ds->Snapshot()[3][0].AsInteger(), 4);
  // Still navigable, window and cursor in step.
  ds->Next();
  EXPECT_EQ(Id(), 5);
  EXPECT_EQ(calc->AsString(), "#5");
  EXPECT_THAT(LinkRows(), ElementsAre(3, 4, 5));
}

// Moving, editing and searching all need an open data set and fail with the same message. Cancel
// is tolerated, so cleanup code may call it without asking for the state first.
TEST_F(DataSetTest, OperationsOnAClosedDataSetRaise) {
  const std::string closed = data::msg::DataSetClosed;
  EXPECT_EQ(DbError([&] { ds->Post(); }), closed);
  EXPECT_EQ(DbError([&] { ds->Next(); }), closed);
  EXPECT_EQ(DbError([&] { ds->First(); }), closed);
  EXPECT_EQ(DbError([&] { ds->Edit(); }), closed);
  EXPECT_EQ(DbError([&] { ds->Insert(); }), closed);
  EXPECT_EQ(DbError([&] { ds->Delete(); }), closed);
  EXPECT_EQ(DbError([&] { ds->Lookup("ID", 1, "Name"); }), closed);
  ds->SetName("People");
  EXPECT_EQ(DbError([&] { ds->Post(); }), "People: " + closed);
  ds->Cancel();  // nothing to cancel: no error
  EXPECT_FALSE(ds->Active());
}

TEST_F(DataSetTest, UnknownFieldNameRaisesWithTheName) {
  ds->SetName("People");
  ds->Open();
  EXPECT_EQ(DbError([&] { ds->FieldByName("Nope"); }), "People: Feld 'Nope' nicht gefunden");
  // FindField returns null for an unknown name where FieldByName raises, so it is the one to use
  // for asking whether a field exists.
  EXPECT_EQ(ds->FindField("nope"), nullptr);
  EXPECT_EQ(ds->FindField("name"), ds->FieldByName("Name"));  // names ignore case
  EXPECT_EQ(DbError([&] { ds->GetFieldList("ID;Nope"); }), "People: Feld 'Nope' nicht gefunden");
  EXPECT_EQ(DbError([&] { ds->Fields()[9]; }), std::string("People: ") + data::msg::FieldIndexError);
}

TEST_F(DataSetTest, ReadOnlyDataSetAndFieldRefuseChanges) {
  ds->SetReadOnlyData(true);
  ds->Open();
  EXPECT_FALSE(ds->CanModify());
  EXPECT_EQ(DbError([&] { ds->Edit(); }), data::msg::DataSetReadOnly);
  EXPECT_EQ(DbError([&] { ds->Append(); }), data::msg::DataSetReadOnly);
  EXPECT_EQ(ds->State(), dsBrowse);
  ds->Close();
  // The protection is lifted while the data set is closed, and the fields are fetched again after
  // reopening because closing discarded the default ones.
  ds->SetReadOnlyData(false);
  ds->Open();
  TField* name = ds->FieldByName("Name");
  name->SetReadOnly(true);
  EXPECT_FALSE(name->CanModify());
  // The data set itself may be edited; only writing to this one field is refused, and its old
  // value remains.
  ds->Edit();
  EXPECT_EQ(DbError([&] { name->SetAsString("X"); }), "Feld 'Name' kann nicht ver\xE4ndert werden");
  EXPECT_EQ(name->AsString(), "Anna");
  ds->Cancel();
}

TEST_F(DataSetTest, StructureChangesNeedAClosedDataSet) {
  ds->Open();
  EXPECT_EQ(DbError([&] { ds->FieldByName("ID")->SetFieldKind(fkCalculated); }), data::msg::DataSetOpen);
  EXPECT_EQ(DbError([&] { ds->FieldByName("Name")->SetSize(99); }), data::msg::DataSetOpen);
  EXPECT_EQ(ds->FieldByName("Name")->Size(), 10);
  ds->Close();
  // Possible only after closing: the default fields are gone by then, so the persistent ones do
  // not clash with their names.
  AddPersistentFields(ds.get());
  TField* dup = component::Create<TIntegerField>(ds.get());
  dup->SetFieldName("ID");
  EXPECT_EQ(DbError([&] { dup->SetDataSet(ds.get()); }), FormatMessage(data::msg::DuplicateFieldName, {"ID"}));
  // The refused field was not attached halfway, which leaves it free to be disposed of by itself.
  EXPECT_EQ(dup->DataSet(), nullptr);
  dup->Free();
}

TEST_F(DataSetTest, UnknownFieldTypeRefusesToOpen) {
  auto odd = component::MakeOwned<TVectorDataSet>(std::vector<ColumnDef>{{"ID", ftInteger}, {"Obj", ftADT}});
  EXPECT_EQ(DbError([&] { odd->Open(); }), FormatMessage(data::msg::UnknownFieldType, {"Obj"}));
  EXPECT_FALSE(odd->Active());
  // ID has a usable type, yet it must not stay behind as the only field when opening fails on the
  // second column.
  EXPECT_EQ(odd->FieldCount(), 0);
  odd->Close();
}

// A persistent field is bound to its column by name at opening. Without such a column the open
// fails as a whole, instead of leaving a field that has no data.
TEST_F(DataSetTest, PersistentFieldMissingFromTheDataRefusesToOpen) {
  TField* ghost = component::Create<TIntegerField>(ds.get());
  ghost->SetFieldName("Ghost");
  ghost->SetDataSet(ds.get());
  EXPECT_EQ(DbError([&] { ds->Open(); }), FormatMessage(data::msg::FieldNotFound, {"Ghost"}));
  EXPECT_FALSE(ds->Active());
}

}  // namespace
