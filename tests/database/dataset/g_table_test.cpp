// TGTable over a real database file: reading every column type, editing
// with the framework's event sequences, bookmarks, Locate and Lookup,
// master-detail ranges and ordering by indexes and temporary indexes.

#include <algorithm>
#include <random>
#include <optional>
#include <tuple>
#include <cmath>
#include <cstring>

#include "database/dataset/g_result_set.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table_query.h"
#include "database/dataset/g_transaction.h"
#include "database/expression/expression_variables.h"
#include "database/query/result_set.h"
#include "database/query/table_op.h"
#include "database/store/byte_order.h"
#include "database/table/index.h"
#include "g_table_support.h"
#include "lists/time_stamp.h"
#include "platform/component/stream.h"
#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/text.h"

using namespace gtable_test;
using ::testing::ElementsAre;

namespace {

// The indexes decide which orders the tests can expect to be served. Name has IX_Name and
// "City;Age|Age" has IX_CityAge, while Age on its own and Note lead no index, so ordering by them
// forces a temporary one. IX_CityAge also begins with City, which lets it carry the master-detail
// range. Adding an index on Age would break the tests that expect TemporaryIndex() to be set.
const char* kSchema =
    "create TGdfItemClass TPerson (TGdfCharField Name [DefSize=20]; TGdfCharField City [DefSize=20]; "
    "TGdfIntegerField Age; TGdfDateTimeField Born; TGdfBooleanField Active; TGdfFloatField Rate; "
    "TGdfCharField Note [DefSize=20]);"
    "create table People on TPerson;"
    "create index IX_Name on People (Name);"
    "create index IX_CityAge on People (City, DESC Age);"
    "create TGdfItemClass TCity (TGdfCharField City [DefSize=20]; TGdfIntegerField Zip);"
    "create table Cities on TCity";

// Variants are used so that a column can be null; the fixture's SetUp skips null values and the
// reading test compares IsNull() on both sides.
struct Person {
  Variant name, city, age, born, active, rate, note;
};

// The date counts in days, so milliseconds are divided by the 86400000 in a day: Born(1980, 1, 2,
// 12345) is that date plus 12.345 seconds. 86399999 gives the last millisecond of the day.
TDateTime Born(int y, int m, int d, int ms = 0) {
  return EncodeDate(static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(m), static_cast<std::uint16_t>(d)) +
         ms / 86400000.0;
}

// The order of the rows is part of the contract: it is the storage order the tests expect, and the
// index of a person here is the index of its address in addresses_. Two ages of 30 provide a tie,
// -7 and 2147483647 the extremes, and the mixed-case names tell byte order from locale order.
// Changing a row means rechecking the expected lists throughout the tests.
std::vector<Person> People() {
  // With the "!" appended the note has 301 characters against a declared size of 20, and the
  // different last character shows up a text cut short even by one.
  const std::string longNote(300, 'x');
  return {
      {Variant("Smith"), Variant("Berlin"), Variant(41), Variant::FromDateTime(Born(1980, 1, 2, 12345)), Variant(true),
       Variant(1.5), Variant(longNote + "!")},
      {Variant("smithers"), Variant("Hamburg"), Variant(-7), Variant::FromDateTime(Born(1999, 12, 31, 86399999)),
       Variant(false), Variant(-0.25), Variant::Null()},
      {Variant("Miller"), Variant("Berlin"), Variant(2147483647), Variant::Null(), Variant::Null(), Variant::Null(),
       Variant("n")},
      {Variant("SMYTHE"), Variant::Null(), Variant(30), Variant::FromDateTime(Born(1975, 6, 15)), Variant(true),
       Variant(3.0), Variant::Null()},
      {Variant("Adams"), Variant("Hamburg"), Variant(30), Variant::FromDateTime(Born(2001, 2, 3)), Variant(false),
       Variant(0.0), Variant::Null()},
  };
}

// The values of one column, walked from the first row to the last.
std::vector<std::string> ColumnValues(TDataSet* ds, const char* field = "Name") {
  // The walk moves the data set's own cursor and leaves it at the end, so a test that needs a
  // certain row must position again afterwards. A null field contributes whatever AsString() gives
  // for it, so nulls cannot be told from empty texts in the result.
  std::vector<std::string> out;
  for (ds->First(); !ds->Eof(); ds->Next()) out.push_back(ds->FieldByName(field)->AsString());
  return out;
}

// The rows are written through the store's own table from Raw(), not through the data set under
// test, so a fault in posting through the data set cannot hide one in reading. The tests open
// their own data sets over this content.
class GTableTest : public TStoreFixture {
protected:
  // The base SetUp runs first because storage_, which comes from it, is used on the next line.
  void SetUp() override {
    TStoreFixture::SetUp();
    storage_->ExecuteDDL(kSchema);
    TGdfTable* t = Raw("People");
    for (const Person& p : People()) {
      // A null class inserts a record of the table's base structure; the test with TVip passes a
      // class instead to get a record of a sub-class.
      t->Insert(nullptr);
      const std::vector<std::pair<const char*, const Variant*>> values = {
          {"Name", &p.name}, {"City", &p.city}, {"Age", &p.age}, {"Born", &p.born},
          {"Active", &p.active}, {"Rate", &p.rate}, {"Note", &p.note}};
      // Null values are not assigned at all, so the column stays unset in the new record and must
      // read back as null.
      for (const auto& [name, v] : values)
        if (!v->IsNull()) t->FieldByName(name)->SetAsVariant(*v);
      t->Post();
      // Taken after Post, when the record has its place, and in the order of People():
      // addresses_[2] is Miller, which the bookmark test relies on.
      addresses_.push_back(t->CurrentAddress());
    }
    TGdfTable* c = Raw("Cities");
    // Berlin and Hamburg each have two people, Bonn none, so a walk over the cities gives two
    // filled detail ranges and then an empty one.
    for (const auto& [city, zip] : std::vector<std::pair<const char*, int>>{{"Berlin", 10115}, {"Hamburg", 20095},
                                                                           {"Bonn", 53111}}) {
      c->Insert(nullptr);
      c->FieldByName("City")->SetAsString(city);
      static_cast<TGdfIntegerField*>(c->FieldByName("Zip"))->SetValue(zip);
      c->Post();
    }
  }
  // Forwards to the free function, which the tests on a fixture not derived from this class call
  // directly.
  static std::vector<std::string> Names(TDataSet* ds, const char* field = "Name") { return ColumnValues(ds, field); }
  std::vector<GdfItemAddress> addresses_;
};

TEST_F(GTableTest, ReadsEveryColumnTypeAsStored) {
  TStorageTable* t = NewTable("People");
  t->Open();
  ASSERT_EQ(t->FieldCount(), 7);
  EXPECT_EQ(t->FieldByName("Name")->ClassName(), "TGStringField");
  EXPECT_EQ(t->FieldByName("Age")->DataType(), ftInteger);
  EXPECT_EQ(t->FieldByName("Born")->DataType(), ftDateTime);
  EXPECT_EQ(t->FieldByName("Active")->DataType(), ftBoolean);
  EXPECT_EQ(t->FieldByName("Rate")->DataType(), ftFloat);
  EXPECT_EQ(t->FieldDefs().Find("Name")->Size(), 20);
  EXPECT_EQ(t->RecordCount(), 5);
  // A fresh copy of the rows that SetUp stored, compared by position; this works because a table
  // without an order is walked in storage order.
  const std::vector<Person> expected = People();
  std::size_t i = 0;
  for (t->First(); !t->Eof(); t->Next(), ++i) {
    // Stops the test before expected[i] is read out of range if the table yields too many rows;
    // the count after the loop catches too few.
    ASSERT_LT(i, expected.size());
    const Person& p = expected[i];
    EXPECT_EQ(t->FieldByName("Name")->AsString(), p.name.AsString());
    EXPECT_EQ(t->FieldByName("City")->IsNull(), p.city.IsNull());
    if (!p.city.IsNull()) {
      EXPECT_EQ(t->FieldByName("City")->AsString(), p.city.AsString());
    }
    EXPECT_EQ(t->FieldByName("Age")->AsInteger(), p.age.AsInteger());
    EXPECT_EQ(t->FieldByName("Born")->IsNull(), p.born.IsNull());
    // Dates to the millisecond: the stored double comes back unchanged.
    if (!p.born.IsNull()) {
      EXPECT_EQ(t->FieldByName("Born")->AsDateTime(), p.born.AsDateTime());
    }
    EXPECT_EQ(t->FieldByName("Active")->IsNull(), p.active.IsNull());
    if (!p.active.IsNull()) {
      EXPECT_EQ(t->FieldByName("Active")->AsBoolean(), p.active.AsBoolean());
    }
    // The null rate is passed over here: Miller has none, and 0.0 for Adams is a real value that
    // must compare equal.
    if (!p.rate.IsNull()) {
      EXPECT_EQ(t->FieldByName("Rate")->AsFloat(), p.rate.AsDouble());
    }
    // A text stored longer than the declared 20 characters comes back whole.
    EXPECT_EQ(t->FieldByName("Note")->AsString(), p.note.IsNull() ? std::string() : p.note.AsString());
    EXPECT_EQ(t->FieldByName("Note")->AsVariant().IsNull(), p.note.IsNull());
  }
  EXPECT_EQ(i, expected.size());
}

// The damaged lengths must make just the affected columns null. Name and Age are stored before
// Born and keep their place, so they still read as before.
TEST_F(GTableTest, StoredLengthThatDoesNotFitItsTypeReadsAsNull) {
  // Damage the first record: Born (8 bytes) shrinks to 3, and Active, the
  // next value, starts 5 bytes early.
  TGdfTable* raw = Raw("People");
  // The pointer leads into the stored record, so the bytes are changed in place and no Post
  // follows.
  GdfItem* item = raw->ItemForWrite(addresses_[0]);
  ASSERT_NE(item, nullptr);
  std::uint8_t* packed = item + database::kRecordHeader;
  const int born = raw->BaseStructure()->FieldByName("Born")->FieldIndex();
  // The packed data starts with a 16-bit word, followed by one 16-bit end offset per field in
  // field order. A value's length is its end minus the end of the one before, so one entry governs
  // two lengths: lowering Born's by 5 takes Born from 8 bytes to 3 and lengthens Active from 1 to
  // 6.
  const std::uint16_t end = database::GetU16(packed + 2 + 2 * born);
  database::PutU16(packed + 2 + 2 * born, static_cast<std::uint16_t>(end - 5));
  TStorageTable* t = NewTable("People");
  t->Open();
  EXPECT_TRUE(t->FieldByName("Born")->IsNull());
  EXPECT_TRUE(t->FieldByName("Active")->IsNull());  // 6 bytes now: not a Boolean
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Smith");
  EXPECT_EQ(t->FieldByName("Age")->AsInteger(), 41);
}

// The sequence of events is checked as a whole after each step, so an event that is missing, extra
// or out of order fails. Each entry made by a handler also carries the state the data set had at
// that moment, for example "BeforeEdit@dsBrowse" but "AfterEdit@dsEdit".
TEST_F(GTableTest, EditPostCancelInsertDeleteWithTheFrameworksEvents) {
  TStorageTable* t = NewTable("People");
  auto src = component::MakeOwned<TDataSource>();
  TRecordingLink link;
  src->SetDataSet(t);
  link.SetDataSource(src.get());
  std::vector<std::string> log;
  // Builds a handler for one event. It writes to the same list as the recording link, so handler
  // calls and link notifications end up interleaved in the order they really happened. The
  // handlers hold a reference to link, which must therefore live as long as they can fire.
  auto note = [&link](const char* name) {
    return [&link, name](TDataSet* d) { link.events.push_back(std::string(name) + "@" + data::StateName(d->State())); };
  };
  t->BeforeEdit = note("BeforeEdit");
  t->AfterEdit = note("AfterEdit");
  t->BeforePost = note("BeforePost");
  t->AfterPost = note("AfterPost");
  t->BeforeCancel = note("BeforeCancel");
  t->AfterCancel = note("AfterCancel");
  t->BeforeInsert = note("BeforeInsert");
  t->AfterInsert = note("AfterInsert");
  t->BeforeDelete = note("BeforeDelete");
  t->AfterDelete = note("AfterDelete");
  t->BeforeScroll = note("BeforeScroll");
  t->AfterScroll = note("AfterScroll");
  t->Open();
  // Throws away what opening recorded, so that the next Take() holds the events of one step alone.
  link.Take();

  t->Next();
  EXPECT_THAT(link.Take(), ElementsAre("BeforeScroll@dsBrowse", "Scrolled(1)", "AfterScroll@dsBrowse"));
  t->Edit();
  EXPECT_THAT(link.Take(), ElementsAre("BeforeEdit@dsBrowse", "Editing", "RecordChanged(-)", "AfterEdit@dsEdit"));
  t->FieldByName("City")->SetAsString("Kiel");
  EXPECT_THAT(link.Take(), ElementsAre("RecordChanged(City)"));
  // Other rows read their stored values; the edited row its edit buffer.
  EXPECT_EQ(t->FieldByName("City")->AsString(), "Kiel");
  // Asking the store's own table while the edit is open shows that an edit has added no record.
  EXPECT_EQ(Raw("People")->Count(), 5);
  t->Post();
  EXPECT_THAT(link.Take(), ElementsAre("UpdateData", "BeforePost@dsEdit", "NotEditing", "DataSetChanged",
                                       "AfterPost@dsBrowse"));
  // The cursor stays on the edited record after the post: the second row, whose name is untouched
  // by the change of City.
  EXPECT_EQ(t->FieldByName("City")->AsString(), "Kiel");
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "smithers");

  t->Edit();
  t->FieldByName("Age")->SetAsInteger(99);
  link.Take();
  t->Cancel();
  EXPECT_THAT(link.Take(), ElementsAre("BeforeCancel@dsEdit", "NotEditing", "DataSetChanged", "AfterCancel@dsBrowse"));
  // Age is back at the stored -7, since the 99 went into the edit buffer alone.
  EXPECT_EQ(t->FieldByName("Age")->AsInteger(), -7);

  t->Append();
  EXPECT_THAT(link.Take(), ElementsAre("BeforeInsert@dsBrowse", "BeforeScroll@dsBrowse", "Editing", "DataSetChanged",
                                       "AfterInsert@dsInsert", "AfterScroll@dsInsert"));
  // A new record starts with null fields, not with the values of the row the cursor came from.
  EXPECT_TRUE(t->FieldByName("Name")->IsNull());
  t->FieldByName("Name")->SetAsString("Zorn");
  t->FieldByName("Born")->SetAsDateTime(Born(1960, 7, 8, 999));
  t->Post();
  link.Take();
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Zorn");
  EXPECT_EQ(t->RecordCount(), 6);

  // Delete: the following record becomes current.
  t->First();
  // First() scrolls too; its events are dropped so that the list below belongs to Delete().
  link.Take();
  t->Delete();
  EXPECT_THAT(link.Take(), ElementsAre("BeforeDelete@dsBrowse", "BeforeScroll@dsBrowse", "DataSetChanged",
                                       "AfterDelete@dsBrowse", "AfterScroll@dsBrowse"));
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "smithers");
  EXPECT_EQ(t->RecordCount(), 5);

  // What was posted is in the store.
  auto* raw = Raw("People");
  std::vector<std::string> names;
  for (raw->First(); !raw->Eof(); raw->Next()) names.push_back(raw->FieldByName("Name")->GetAsString());
  EXPECT_THAT(names, ElementsAre("smithers", "Miller", "SMYTHE", "Adams", "Zorn"));
  raw->First();
  EXPECT_EQ(raw->FieldByName("City")->GetAsString(), "Kiel");
  // Detaches the link while the source and the data set are both still there.
  link.SetDataSource(nullptr);
}

TEST_F(GTableTest, WritingOutsideEditingAndEmptyStringsAsNull) {
  TStorageTable* t = NewTable("People");
  t->Open();
  // The data set is in dsBrowse here, and a field accepts a value only once the data set is in an
  // editing state.
  EXPECT_THROW(t->FieldByName("Name")->SetAsString("x"), EDatabaseError);
  t->Edit();
  t->FieldByName("City")->SetAsString("");
  t->Post();
  EXPECT_TRUE(t->FieldByName("City")->IsNull());
  // A long value assigned is stored whole.
  t->Edit();
  // 250 characters against a declared size of 20: the size describes the column but does not cut
  // the value.
  const std::string longText(250, 'q');
  t->FieldByName("City")->SetAsString(longText);
  t->Post();
  // Closing and reopening makes the check read the store instead of a row still in the buffer.
  // Opening puts the cursor on the first record again, which is the one just edited.
  t->Close();
  t->Open();
  EXPECT_EQ(t->FieldByName("City")->AsString(), longText);
}

TEST_F(GTableTest, BookmarksAreItemAddresses) {
  TStorageTable* t = NewTable("People");
  t->Open();
  t->Next();
  t->Next();
  const TBookmark b = t->GetBookmark();
  // The six bytes are nothing but the record's address, so a bookmark can be compared with what
  // the store reported when the row was posted.
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(TGDataSet::BookmarkAddress(b), addresses_[2]);
  t->First();
  t->GotoBookmark(b);
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Miller");
  EXPECT_TRUE(t->BookmarkValid(b));
  t->First();
  const TBookmark first = t->GetBookmark();
  // Without an order, bookmarks compare by storage position: the first row lies before the third.
  // An empty bookmark compares lower than a real one.
  EXPECT_EQ(t->CompareBookmarks(first, b), -1);
  EXPECT_EQ(t->CompareBookmarks(b, first), 1);
  EXPECT_EQ(t->CompareBookmarks(b, b), 0);
  EXPECT_EQ(t->CompareBookmarks(TBookmark{}, b), -1);
  // Delete() works on the current row, so the cursor must return to Miller for the bookmark to
  // lose its record.
  t->GotoBookmark(b);
  t->Delete();
  EXPECT_FALSE(t->BookmarkValid(b));
}

// One search and its outcome. The number of values must match the number of names in fields,
// because the loop passes a single value as it is and several as an array.
struct LocateCase {
  const char* fields;
  std::vector<Variant> values;
  TLocateOptions options;
  const char* expected;  // Name of the found record, nullptr for a miss
};

// Searches run in storage order and the first match wins: Age 30 finds SMYTHE, not Adams, who is
// stored later. A partial key widens the text comparison and leaves numbers exact, so "Ham" with
// -7 finds smithers, while 31 finds nobody.
TEST_F(GTableTest, LocateTableOfCases) {
  const TLocateOptions none{}, ci{loCaseInsensitive}, pk{loPartialKey}, both{loCaseInsensitive, loPartialKey};
  const std::vector<LocateCase> cases = {
      {"Name", {Variant("Smith")}, none, "Smith"},
      {"Name", {Variant("smith")}, none, nullptr},
      {"Name", {Variant("smith")}, ci, "Smith"},
      {"Name", {Variant("Sm")}, none, nullptr},
      {"Name", {Variant("Sm")}, pk, "Smith"},
      {"Name", {Variant("Sn")}, pk, nullptr},
      // The text must begin with the key's bytes: the locale order would
      // also admit "SMYTHE" and "smithers" for "Sm".
      {"Name", {Variant("SM")}, pk, "SMYTHE"},
      {"Name", {Variant("smi")}, pk, "smithers"},
      {"Name", {Variant("sm")}, both, "Smith"},
      {"Name", {Variant("smy")}, both, "SMYTHE"},
      {"Name", {Variant("")}, pk, "Smith"},  // an empty partial key matches every record
      {"Name", {Variant("\xFF")}, pk, nullptr},
      {"Age", {Variant(30)}, none, "SMYTHE"},
      {"Age", {Variant(2147483647)}, none, "Miller"},
      {"Age", {Variant(31)}, pk, nullptr},
      {"Born", {Variant::FromDateTime(Born(2001, 2, 3))}, none, "Adams"},
      {"Born", {Variant::FromDateTime(Born(1999, 12, 31, 86399999))}, none, "smithers"},
      {"City;Age", {Variant("Hamburg"), Variant(30)}, none, "Adams"},
      {"City;Age", {Variant("hamburg"), Variant(30)}, ci, "Adams"},
      {"City;Age", {Variant("Ham"), Variant(-7)}, pk, "smithers"},
      {"City;Age", {Variant("Berlin"), Variant(30)}, none, nullptr},
      {"City", {Variant::Null()}, none, "SMYTHE"},
  };
  TStorageTable* t = NewTable("People");
  t->Open();
  for (const LocateCase& c : cases) {
    // Back to the first row before each case, so that a miss can be checked by the cursor still
    // standing on Smith.
    t->First();
    // For "City;Age" with "Hamburg" and 30 the key is an array of two; for "Name" it is the bare
    // text.
    const Variant key = c.values.size() == 1 ? c.values[0] : VarArrayOf(c.values);
    const bool found = t->Locate(c.fields, key, c.options);
    SCOPED_TRACE(std::string(c.fields) + " = " + VarToStr(c.values[0]));
    EXPECT_EQ(found, c.expected != nullptr);
    if (c.expected) {
      EXPECT_EQ(t->FieldByName("Name")->AsString(), c.expected);
    } else {
      EXPECT_EQ(t->FieldByName("Name")->AsString(), "Smith");  // a miss leaves the cursor
    }
    // Lookup takes no options, so its result is compared just for the exact cases. For "smith"
    // with loCaseInsensitive, Locate finds Smith, yet an exact lookup of the same key has no match
    // to return.
    const Variant looked = t->Lookup(c.fields, key, "Name");
    if (c.options.Contains(loCaseInsensitive) || c.options.Contains(loPartialKey)) continue;
    // Null stands for a miss here because the requested column, Name, is filled in all five
    // people.
    EXPECT_EQ(looked.IsNull(), c.expected == nullptr);
    if (c.expected) {
      EXPECT_EQ(looked.AsString(), c.expected);
    }
  }
}

TEST_F(GTableTest, LocateRespectsTheFilterAndRestrictToStructure) {
  TStorageTable* t = NewTable("People");
  // Rejects the record with age 41, which is Smith. The handler reads the record through the data
  // set it is given, so fields must answer for the candidate row while the filter runs.
  t->SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = ds->FieldByName("Age")->AsInteger() != 41; });
  t->Open();
  // SetFiltered was not called: giving the data set a handler has switched filtering on.
  EXPECT_TRUE(t->Filtered());
  EXPECT_FALSE(t->Locate("Name", Variant("Smith"), {}));
  // Smith is filtered out; "S" finds the next one that begins with it.
  EXPECT_TRUE(t->Locate("Name", Variant("S"), {loPartialKey}));
  // In storage order smithers comes first, but begins with a lower-case "s", so the exact-case
  // partial key "S" goes on to SMYTHE.
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "SMYTHE");
  EXPECT_THAT(Names(t), ElementsAre("smithers", "Miller", "SMYTHE", "Adams"));
  // With several result fields Lookup returns an array, in the order the names were listed: city
  // first, then age.
  const Variant both = t->Lookup("Name", Variant("Adams"), "City;Age");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both.AsArray()[0].AsString(), "Hamburg");
  EXPECT_EQ(both.AsArray()[1].AsInteger(), 30);
}

// The filter text can carry an order after a semicolon. The condition and the order are kept
// apart: switching the filter off later brings back smithers but leaves the rows sorted.
TEST_F(GTableTest, FilterInTheQueryLanguageWithAnOrderSuffix) {
  TStorageTable* t = NewTable("People");
  t->SetFilter("Age >= 30");
  t->SetFiltered(true);
  t->Open();
  EXPECT_THAT(Names(t), ElementsAre("Smith", "Miller", "SMYTHE", "Adams"));
  EXPECT_TRUE(t->Locate("Name", Variant("Adams"), {}));
  EXPECT_FALSE(t->Locate("Name", Variant("smithers"), {}));  // filtered out
  // The text after ";" is the suffix; a quoted order text orders the table.
  t->SetFilter("Age >= 30; ORDER BY 'Name'");
  // The suffix is handed back without the semicolon and the blank after it.
  EXPECT_EQ(t->FilterSuffix(), "ORDER BY 'Name'");
  EXPECT_EQ(t->IndexName(), "IX_Name");
  EXPECT_THAT(Names(t), ElementsAre("Adams", "Miller", "SMYTHE", "Smith"));
  t->SetFilter("Age >= 30; order by 'Age|Age'");
  // 'Age|Age' asks for Age descending, which no stored index serves, so a temporary index is
  // built. The words "order by" work in lower case as well.
  EXPECT_NE(t->TemporaryIndex(), nullptr);
  // Miller has the largest age, then Smith with 41. SMYTHE and Adams tie at 30 and keep their
  // storage order even though the key is descending.
  EXPECT_THAT(Names(t), ElementsAre("Miller", "Smith", "SMYTHE", "Adams"));
  // An unquoted word is ignored: the order stays.
  const std::string before = t->OrderBy();
  t->SetFilter("Age >= 30; ORDER BY Name");
  EXPECT_EQ(t->OrderBy(), before);
  // The filter goes, the order by Age stays, so smithers with -7 appears at the end.
  t->SetFiltered(false);
  EXPECT_EQ(t->RecordCount(), 5);
  EXPECT_THAT(Names(t), ElementsAre("Miller", "Smith", "SMYTHE", "Adams", "smithers"));
  // Not a condition.
  t->SetFiltered(true);
  // "Age + 1" yields a number, not a truth value, and is refused as soon as it is set while
  // filtering is on.
  EXPECT_EQ(DbError<Exception>([&] { t->SetFilter("Age + 1"); }), "Age + 1 is not a valid Filter");
}

// An order is a list of fields, optionally followed by a bar and the fields that run descending.
// When a stored index already delivers it, that index is used and no temporary one is made;
// OrderFlag() stays false in that case.
TEST_F(GTableTest, OrderByUsesAnIndexThatServesIt) {
  TStorageTable* t = NewTable("People");
  t->Open();
  t->SetOrderBy("Name");
  EXPECT_EQ(t->IndexName(), "IX_Name");
  EXPECT_EQ(t->TemporaryIndex(), nullptr);
  EXPECT_FALSE(t->OrderFlag());
  // Names are ordered by character code: "SMYTHE" precedes "Smith" because "M" is lower than "m",
  // and the lower-case "smithers" comes last.
  EXPECT_THAT(Names(t), ElementsAre("Adams", "Miller", "SMYTHE", "Smith", "smithers"));
  // Bookmarks compare in the index's order.
  t->First();
  const TBookmark adams = t->GetBookmark();
  t->Last();
  const TBookmark smithers = t->GetBookmark();
  EXPECT_EQ(t->CompareBookmarks(adams, smithers), -1);
  EXPECT_EQ(t->CompareBookmarks(smithers, adams), 1);
  // Page and slot are joined into one number to compare storage positions. Adams is stored after
  // smithers, so the -1 above can only come from the order of the index, not from the addresses.
  EXPECT_GT(TGDataSet::BookmarkAddress(adams).Page * 65536u + TGDataSet::BookmarkAddress(adams).Slot,
            TGDataSet::BookmarkAddress(smithers).Page * 65536u + TGDataSet::BookmarkAddress(smithers).Slot);
  // City ascending and Age descending is just how IX_CityAge is declared, so both fields and the
  // direction fit.
  t->SetOrderBy("City;Age|Age");
  EXPECT_EQ(t->IndexName(), "IX_CityAge");
  // Nulls first, then the cities, the ages descending within a city.
  EXPECT_THAT(Names(t), ElementsAre("SMYTHE", "Miller", "Smith", "Adams", "smithers"));
}

// Follows a temporary index through its life: built when an order has no index, replaced by the
// next order, dropped on close and rebuilt on open from the order text the table keeps.
TEST_F(GTableTest, OrderByWithoutAnIndexBuildsATemporaryOne) {
  TStorageTable* t = NewTable("People");
  t->Open();
  t->SetOrderBy("Age");
  ASSERT_NE(t->TemporaryIndex(), nullptr);
  const std::string name = t->IndexName();
  // Four characters of prefix and nine of the base-32 alphabet make up the 13.
  ASSERT_EQ(name.size(), 13u);
  EXPECT_EQ(name.substr(0, 4), "IDX$");
  for (char c : name.substr(4)) EXPECT_NE(std::string_view(lists::kBase32Alphabet).find(c), std::string::npos);
  EXPECT_TRUE(t->OrderFlag());
  // The order text is kept in a normal form with the bar present, even when no field is
  // descending: "Age" becomes "Age|". Compare against that form, not against the text that was
  // set.
  EXPECT_EQ(t->OrderBy(), "Age|");
  // The index lives in the temporary storage, not in the database.
  EXPECT_NE(GetSystem().ShadowStorage()->ChildByName(name), nullptr);
  EXPECT_EQ(storage_->FindByPath("People." + name), nullptr);
  // SMYTHE and Adams are both 30; equal keys stay in the order in which the records were stored.
  EXPECT_THAT(Names(t), ElementsAre("smithers", "SMYTHE", "Adams", "Smith", "Miller"));
  t->SetOrderBy("Age;Name|Age;Name");
  // With Name descending as a second key the tie at 30 is decided by the name, which puts SMYTHE
  // before Adams.
  EXPECT_THAT(Names(t), ElementsAre("Miller", "Smith", "SMYTHE", "Adams", "smithers"));
  EXPECT_EQ(GetSystem().ShadowStorage()->ChildByName(name), nullptr);  // the previous one is gone
  // The name is fetched before closing, as the index it belongs to is gone afterwards.
  const std::string second = t->IndexName();
  t->Close();
  EXPECT_EQ(GetSystem().ShadowStorage()->ChildByName(second), nullptr);
  EXPECT_EQ(t->TemporaryIndex(), nullptr);
  // Rebuilt on open.
  t->Open();
  ASSERT_NE(t->TemporaryIndex(), nullptr);
  EXPECT_THAT(Names(t), ElementsAre("Miller", "Smith", "SMYTHE", "Adams", "smithers"));
  // An unknown field raises the framework's lookup error.
  EXPECT_THROW(t->SetOrderBy("Nope"), EDatabaseError);
}

// An index serves an order when the requested fields are its leading fields, compared as whole
// names without regard to case. "Name" fits "Name;Date|", "Date" does not, since it is not in
// front, and "Na" is no match for "Name". An empty request matches nothing.
TEST_F(GTableTest, OrderMatchesComparesWholeNames) {
  struct Case {
    const char* requested;
    const char* index;
    // When false, the descending parts are left out of the comparison: "Name;Date" then fits
    // "Name;Date|Date", which it does not when they count.
    bool directions;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"Name", "Name;Date|", true, true},
      {"name", "NAME;Date|", true, true},
      {"Date", "Name;Date|", true, false},
      {"Name;Date|Date", "Name;Date|Date", true, true},
      {"Name;Date|Date", "Name;Date|", true, false},
      {"Name;Date", "Name;Date|Date", true, false},
      {"Name;Date", "Name;Date|Date", false, true},
      // "Name" is not descending because "FirstName" is.
      {"Name", "Name;FirstName|FirstName", true, true},
      {"Name|Name", "Name;FirstName|FirstName", true, false},
      {"Name;FirstName|FirstName", "Name;FirstName|FirstName", true, true},
      {"Na", "Name|", true, false},
      {"", "Name|", true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TGTable::OrderMatches(c.requested, c.index, c.directions), c.expected)
        << c.requested << " vs " << c.index;
}

// The detail shows a range of an index that begins with the detail field, and the range is moved
// whenever the master's cursor moves. The walk passes Berlin, Hamburg and Bonn in turn.
TEST_F(GTableTest, MasterDetailFollowsTheMaster) {
  // The pair comes back already linked through a master source; what remains to be chosen is how
  // the detail finds its rows, here by a detail field.
  auto [master, detail] = CitiesAndPeople();
  detail->SetDetailFields("City");
  detail->Open();
  EXPECT_EQ(detail->IndexName(), "IX_CityAge");
  // The state reads 2 while the range is in force and 0 once the master is closed.
  EXPECT_EQ(detail->DetailRangeState(), 2);
  EXPECT_THAT(Names(detail), ElementsAre("Miller", "Smith"));  // Berlin, ages descending
  master->Next();
  // Hamburg has Adams with 30 and smithers with -7, again descending by age through IX_CityAge.
  EXPECT_THAT(Names(detail), ElementsAre("Adams", "smithers"));
  // A bookmark outside the range does not land inside it.
  master->First();
  detail->First();
  EXPECT_EQ(detail->FieldByName("Name")->AsString(), "Miller");
  master->Next();
  master->Next();  // Bonn: no details
  // A city without people gives an empty detail, not the unrestricted table.
  EXPECT_TRUE(detail->IsEmpty());
  EXPECT_THAT(Names(detail), ElementsAre());
  // An order the detail index does not serve: a temporary index over the range.
  master->First();
  detail->SetOrderBy("Name");
  // The range on City needs IX_CityAge, which cannot deliver names in order within a city, so the
  // rows of the range are sorted by a temporary index. It follows the master too, as the next step
  // shows.
  EXPECT_NE(detail->TemporaryIndex(), nullptr);
  EXPECT_THAT(Names(detail), ElementsAre("Miller", "Smith"));
  master->Next();
  EXPECT_THAT(Names(detail), ElementsAre("Adams", "smithers"));
  // The master closes: the range goes.
  master->Close();
  EXPECT_EQ(detail->DetailRangeState(), 0);
  // Without an open master the detail falls back to the whole table, which differs from a detail
  // fed by a query parameter: that one becomes empty.
  EXPECT_EQ(detail->RecordCount(), 5);
  // A circular link is refused.
  auto detailSrc = component::MakeOwned<TDataSource>();
  detailSrc->SetDataSet(detail);
  EXPECT_THROW(master->SetMasterSource(detailSrc.get()), EDatabaseError);
  EXPECT_THROW(detail->SetMasterSource(detailSrc.get()), EDatabaseError);
  detail->SetMasterSource(nullptr);
}

// A detail record being edited is posted before its master moves on, and
// the master's walk still ends the edit when no control watches the master.
TEST_F(GTableTest, ADetailEditIsPostedBeforeTheMasterMoves) {
  // The check has to observe the detail at the moment before the master moves; looking after
  // Next() could not tell whether the post came before or after the scroll.
  auto [master, detail] = CitiesAndPeople();
  detail->SetDetailFields("City");
  detail->Open();
  ASSERT_THAT(Names(detail), ElementsAre("Miller", "Smith"));  // Berlin
  detail->First();
  detail->Edit();
  detail->FieldByName("Name")->SetAsString("Mueller");
  // Starts as dsInactive, a state the open detail cannot report, so dsBrowse below proves that the
  // handler ran and found the edit already ended.
  TDataSetState detailState = dsInactive;
  master->BeforeScroll = [&](TDataSet*) { detailState = detail->State(); };
  master->Next();
  // The handler refers to local variables and is removed once it has done its work.
  master->BeforeScroll = nullptr;
  EXPECT_EQ(detailState, dsBrowse);
  EXPECT_EQ(detail->State(), dsBrowse);
  EXPECT_THAT(Names(detail), ElementsAre("Adams", "smithers"));
  master->First();
  // Back on Berlin the new name is in the store. The range sorts by age, so Mueller keeps the
  // first place that Miller had.
  EXPECT_THAT(Names(detail), ElementsAre("Mueller", "Smith"));
}

// A bookmark taken from an unrestricted data set may name a record that the detail's range leaves
// out. GotoBookmark then throws, and the cursor address tells on which side the record lies:
// NilItemAddress beyond the end, BeforeFirstAddress before the start.
TEST_F(GTableTest, BookmarkOutsideTheDetailRange) {
  TStorageTable* master = NewTable("Cities");
  TStorageTable* detail = NewTable("People");
  // A second, unlinked data set on the same table, needed to reach records the detail cannot show
  // and take their bookmarks.
  TStorageTable* all = NewTable("People");
  auto src = component::MakeOwned<TDataSource>();
  src->SetDataSet(master);
  master->Open();
  all->Open();
  detail->SetMasterSource(src.get());
  detail->SetMasterFields("City");
  detail->SetDetailFields("City");
  detail->Open();  // Berlin: Miller, Smith
  ASSERT_TRUE(all->Locate("Name", Variant("Adams"), {}));  // Hamburg sorts after Berlin
  const TBookmark above = all->GetBookmark();
  ASSERT_TRUE(all->Locate("Name", Variant("SMYTHE"), {}));  // no city sorts before
  const TBookmark below = all->GetBookmark();
  EXPECT_THROW(detail->GotoBookmark(above), EDatabaseError);
  EXPECT_EQ(detail->CursorAddress(), NilItemAddress);
  EXPECT_THROW(detail->GotoBookmark(below), EDatabaseError);
  EXPECT_EQ(detail->CursorAddress(), BeforeFirstAddress);
  // The failed jumps leave the range usable: a new walk still gives the rows of Berlin.
  EXPECT_THAT(Names(detail), ElementsAre("Miller", "Smith"));
}

// Two data sets share one table. The deletion is made by the other one, so the ordered table
// learns of it at Refresh(), with its cursor on a record that no longer exists.
TEST_F(GTableTest, TemporaryIndexRepositionsAfterAnotherDataSetDeletes) {
  TStorageTable* t = NewTable("People");
  TStorageTable* other = NewTable("People");
  t->Open();
  t->SetOrderBy("Age");  // smithers, SMYTHE, Adams, Smith, Miller
  ASSERT_TRUE(t->Locate("Name", Variant("Smith"), {}));
  other->Open();
  ASSERT_TRUE(other->Locate("Name", Variant("Smith"), {}));
  other->Delete();
  t->Refresh();
  // One buffered row: the cursor goes to the entry BufferCount - 1 = 0
  // entries before the deleted one's place, i.e. the record that followed.
  EXPECT_EQ(t->BufferCount(), 1);
  // The order by Age has Smith in fourth place, so the record that takes over is Miller.
  EXPECT_NE(t->FieldByName("Name")->AsString(), "Smith");
  EXPECT_THAT(Names(t), ElementsAre("smithers", "SMYTHE", "Adams", "Miller"));
}

// Another data set deletes the record under the cursor of a table ordered
// by a temporary index: the cursor goes to the record that stood
// BufferCount - 1 entries before it, or to the first record when fewer
// stood there (the record that followed when that entry is the deleted one
// itself). Every position from 1 to BufferCount + 1, for one, three and
// four buffered rows.
class GTableForeignDeleteTest : public GTableTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};

// Shows how far back the cursor goes for a given window size. The expected place is computed from
// the order before the deletion.
TEST_P(GTableForeignDeleteTest, CursorLandsBufferCountMinusOneEntriesBefore) {
  const auto [buffers, position] = GetParam();
  // The order by Age (equal ages by insertion).
  const std::vector<std::string> order = {"smithers", "SMYTHE", "Adams", "Smith", "Miller"};
  TStorageTable* t = NewTable("People");
  TStorageTable* other = NewTable("People");
  // The link is what gives the table its window: its buffer count becomes the table's
  // BufferCount(), on which the landing place depends.
  TDataSource source(nullptr);
  source.SetDataSet(t);
  TDataLink window;
  window.SetDataSource(&source);
  window.SetBufferCount(buffers);
  t->Open();
  t->SetOrderBy("Age");
  ASSERT_EQ(t->BufferCount(), buffers);
  ASSERT_THAT(Names(t), ::testing::ElementsAreArray(order));
  const std::string deleted = order[static_cast<std::size_t>(position - 1)];
  // Walked to as a user scrolls, so that the window is where a grid has it.
  t->First();
  for (int i = 1; i < position; ++i) t->Next();
  ASSERT_EQ(t->FieldByName("Name")->AsString(), deleted);
  other->Open();
  ASSERT_TRUE(other->Locate("Name", Variant(deleted), {}));
  other->Delete();
  t->Refresh();
  // With 3 buffers and position 4 the landing place is 4 - 2 = 2, SMYTHE. With position 1 the
  // subtraction gives -1, raised to 1; that is the deleted record itself, so it becomes 2. With
  // one buffer nothing is subtracted, so the landing place is the record after the deleted one.
  int landing = std::max(1, position - (buffers - 1));
  if (landing == position) ++landing;  // the entry found is the deleted one: its successor
  // The place is looked up in the old list, which still holds the deleted name; in the shortened
  // list the numbers after the gap would be off by one.
  EXPECT_EQ(t->FieldByName("Name")->AsString(), order[static_cast<std::size_t>(landing - 1)]);
  std::vector<std::string> rest = order;
  rest.erase(rest.begin() + (position - 1));
  EXPECT_THAT(Names(t), ::testing::ElementsAreArray(rest));
}

// The pairs are written out because the highest position depends on the buffer count: it is one
// more than the count, which covers a cursor just past the first window.
INSTANTIATE_TEST_SUITE_P(EveryPosition, GTableForeignDeleteTest,
                         ::testing::Values(std::make_tuple(1, 1), std::make_tuple(1, 2), std::make_tuple(3, 1),
                                           std::make_tuple(3, 2), std::make_tuple(3, 3), std::make_tuple(3, 4),
                                           std::make_tuple(4, 1), std::make_tuple(4, 2), std::make_tuple(4, 3),
                                           std::make_tuple(4, 4), std::make_tuple(4, 5)),
                         [](const auto& info) {
                           // Gives names such as Buffers3Position2. A test name may hold letters
                           // and digits but no blanks or punctuation.
                           return "Buffers" + std::to_string(std::get<0>(info.param)) + "Position" +
                                  std::to_string(std::get<1>(info.param));
                         });

// The same near the top of a longer table, the delete committed: twenty
// rows ordered by a temporary index, five buffered rows, the cursor brought
// there as a user would (walking down, jumping, coming up from below).
// Fewer than BufferCount - 1 rows before the deleted one land the cursor on
// the first record.
enum class TApproach { Walk, Locate, FromBelow };
// The parameters are the position of the deleted row counted from 1, the way the cursor gets
// there, and whether the table is ordered by Note instead of Age.
class GTableForeignDeleteNearTheTopTest : public GTableTest,
                                          public ::testing::WithParamInterface<std::tuple<int, TApproach, bool>> {};

TEST_P(GTableForeignDeleteNearTheTopTest, CursorLandsOnTheFirstRecordWhenFewerStandBefore) {
  const auto [position, approach, byNote] = GetParam();
  constexpr int kBuffers = 5;
  TGdfTable* raw = Raw("People");
  std::vector<std::string> order = {"smithers", "SMYTHE", "Adams", "Smith"};
  // Ages 100 to 114 fall between Smith with 41 and Miller with 2147483647, which is why Miller is
  // added to the list last: four names, fifteen new ones and Miller make twenty. The notes run the
  // other way, from N200 down to N186, so the order by Note differs from the order by Age.
  for (int i = 0; i < 15; ++i) {
    raw->Insert(nullptr);
    raw->FieldByName("Name")->SetAsString("P" + std::to_string(100 + i));
    raw->FieldByName("Age")->SetAsVariant(Variant(100 + i));
    raw->FieldByName("Note")->SetAsString("N" + std::to_string(200 - i));
    raw->Post();
    order.push_back("P" + std::to_string(100 + i));
  }
  order.push_back("Miller");
  ASSERT_EQ(order.size(), 20u);
  // Commits the added rows and keeps the transaction going, so that the later commit covers just
  // the deletion.
  transaction_->CommitRetaining();
  TStorageTable* t = NewTable("People");
  TStorageTable* other = NewTable("People");
  TDataSource source(nullptr);
  source.SetDataSet(t);
  TDataLink window;
  window.SetDataSource(&source);
  window.SetBufferCount(kBuffers);
  t->Open();
  t->SetOrderBy("Age");
  ASSERT_NE(t->TemporaryIndex(), nullptr);
  ASSERT_EQ(t->BufferCount(), kBuffers);
  ASSERT_THAT(Names(t), ::testing::ElementsAreArray(order));
  if (byNote) {
    // Text keys of different lengths, the order as the index gives it.
    t->SetOrderBy("Note");
    ASSERT_NE(t->TemporaryIndex(), nullptr);
    // The order is taken from the index instead of being written down, because three records have
    // a null note and tie. What this variant checks is the landing place, not the sort itself.
    order = Names(t);
    ASSERT_EQ(order.size(), 20u);
  }
  const std::string deleted = order[static_cast<std::size_t>(position - 1)];
  switch (approach) {
    case TApproach::Walk:
      t->First();
      for (int i = 1; i < position; ++i) t->Next();
      break;
    case TApproach::Locate:
      t->First();
      ASSERT_TRUE(t->Locate("Name", Variant(deleted), {}));
      break;
    // From row 1 a move by 12 leads to row 13, and a move by position - 13 leads back up: for
    // position 5 that is -8, ending on row 5. The window is then filled from below rather than
    // from the top.
    case TApproach::FromBelow:
      t->First();
      t->MoveBy(12);
      t->MoveBy(position - 13);
      break;
  }
  // A wrong start would make the result meaningless, so the test ends here if the cursor is not on
  // the intended record.
  ASSERT_EQ(t->FieldByName("Name")->AsString(), deleted);
  other->Open();
  ASSERT_TRUE(other->Locate("Name", Variant(deleted), {}));
  other->Delete();
  transaction_->CommitRetaining();
  t->Refresh();
  // Four rows are subtracted: positions 2 to 5 land on row 1, 6 on row 2 and 7 on row 3. Position
  // 1 would land on itself and is moved to row 2.
  int landing = std::max(1, position - (kBuffers - 1));
  if (landing == position) ++landing;
  EXPECT_EQ(t->FieldByName("Name")->AsString(), order[static_cast<std::size_t>(landing - 1)]);
  std::vector<std::string> rest = order;
  rest.erase(rest.begin() + (position - 1));
  EXPECT_THAT(Names(t), ::testing::ElementsAreArray(rest));
}

// Builds names such as ByNoteLocatedPosition3. The table of words is indexed by the enumerator's
// value, so its order must follow TApproach.
std::string NearTheTopName(const ::testing::TestParamInfo<std::tuple<int, TApproach, bool>>& info) {
  static const char* const kHow[] = {"Walked", "Located", "FromBelow"};
  return std::string(std::get<2>(info.param) ? "ByNote" : "ByAge") + kHow[static_cast<int>(std::get<1>(info.param))] +
         "Position" + std::to_string(std::get<0>(info.param));
}

// Range leaves out its end, so the positions are 1 to 7. With three approaches and two orders that
// makes 42 tests.
INSTANTIATE_TEST_SUITE_P(TwentyRowsFiveBuffers, GTableForeignDeleteNearTheTopTest,
                         ::testing::Combine(::testing::Range(1, 8),
                                            ::testing::Values(TApproach::Walk, TApproach::Locate,
                                                              TApproach::FromBelow),
                                            ::testing::Bool()),
                         NearTheTopName);


// The same through a database component, as a form has it: another table
// data set of the database deletes the row and the transaction commits.
// The commit refreshes the ordered table, which must then stand where the
// deleted row's neighbours put it, not on a row the window fetched last.
enum class TCommitBy { Component, Retaining };
// Rests on the database fixture instead of GTableTest, so there are no prepared people; the test
// fills the table itself and reads it with ColumnValues.
class GTableCommittedDeleteNearTheTopTest : public gdatatest::DbFixture,
                                            public ::testing::WithParamInterface<std::tuple<int, TCommitBy>> {};

TEST_P(GTableCommittedDeleteNearTheTopTest, CursorLandsOnTheFirstRecordWhenFewerStandBefore) {
  const auto [position, commitBy] = GetParam();
  constexpr int kBuffers = 5;
  CreateAndConnect("Main", "near.gdb", kSchema);
  // Commits the schema before a data set is opened on it.
  trans->Commit();
  auto t = component::MakeOwned<TGTable>();
  t->SetDatabase(db.get());
  t->SetTableNameProp("People");
  t->Open();
  // Stored in the opposite of the Age order.
  for (int i = 0; i < 20; ++i) {
    t->Append();
    t->FieldByName("Name")->SetAsString("P" + std::to_string(100 + i));
    t->FieldByName("Age")->SetAsInteger(300 - i);
    t->Post();
  }
  trans->Commit();
  TDataSource source(nullptr);
  source.SetDataSet(t.get());
  TDataLink window;
  window.SetDataSource(&source);
  window.SetBufferCount(kBuffers);
  t->SetOrderBy("Age");
  ASSERT_NE(t->TemporaryIndex(), nullptr);
  ASSERT_EQ(t->BufferCount(), kBuffers);
  std::vector<std::string> order;
  // The expected order by Age, from P119 down to P100.
  for (int i = 0; i < 20; ++i) order.push_back("P" + std::to_string(119 - i));
  ASSERT_THAT(ColumnValues(t.get()), ::testing::ElementsAreArray(order));
  // Walked down from the top: the window holds the first five rows.
  t->First();
  for (int i = 1; i < position; ++i) t->Next();
  const std::string deleted = order[static_cast<std::size_t>(position - 1)];
  ASSERT_EQ(t->FieldByName("Name")->AsString(), deleted);

  // Connected to the same database as the ordered table, so the commit below covers its deletion.
  auto other = component::MakeOwned<TGTable>();
  other->SetDatabase(db.get());
  other->SetTableNameProp("People");
  other->Open();
  ASSERT_TRUE(other->Locate("Name", Variant(deleted), {}));
  other->Delete();
  // Commits either through the transaction component or, retaining, on the transaction beneath it.
  // Both ways must bring the ordered table to the same row.
  if (commitBy == TCommitBy::Component)
    trans->Commit();
  else
    trans->GetTransaction()->CommitRetaining();
  int landing = std::max(1, position - (kBuffers - 1));
  if (landing == position) ++landing;
  const std::string expected = order[static_cast<std::size_t>(landing - 1)];
  // Checked before any explicit Refresh(), so it is the refresh caused by the commit that must
  // have placed the cursor. The check after Refresh() then shows that a second refresh does not
  // move it again.
  EXPECT_EQ(t->FieldByName("Name")->AsString(), expected);
  t->Refresh();
  EXPECT_EQ(t->FieldByName("Name")->AsString(), expected);
  std::vector<std::string> rest = order;
  rest.erase(rest.begin() + (position - 1));
  EXPECT_THAT(ColumnValues(t.get()), ::testing::ElementsAreArray(rest));
}

// Seven positions and two ways to commit give 14 tests.
INSTANTIATE_TEST_SUITE_P(TwentyRowsFiveBuffers, GTableCommittedDeleteNearTheTopTest,
                         ::testing::Combine(::testing::Range(1, 8),
                                            ::testing::Values(TCommitBy::Component, TCommitBy::Retaining)),
                         [](const ::testing::TestParamInfo<std::tuple<int, TCommitBy>>& info) {
                           return std::string(std::get<1>(info.param) == TCommitBy::Component ? "Commit"
                                                                                                : "CommitRetaining") +
                                  "Position" + std::to_string(std::get<0>(info.param));
                         });

TEST_F(GTableTest, BrowsedReadsShowTheActiveRowAfterOtherCursorsMoved) {
  // Another data set and the store's own cursor on the same table move
  // between the reads; each read still shows the active row, and an edit
  // shows its buffers until it is cancelled.
  TStorageTable* t = NewTable("People");
  // Three cursors work on one table: this one, the data set under test and the store's own. They
  // are moved in turn between the reads of a single row, so a field that read from wherever the
  // store happened to stand would give another person's value.
  TStorageTable* other = NewTable("People");
  t->Open();
  other->Open();
  TGdfTable* raw = Raw("People");
  // A window of three rows: fetching it leaves the store positioned past
  // the active row.
  TDataSource source(nullptr);
  source.SetDataSet(t);
  TDataLink window;
  window.SetDataSource(&source);
  window.SetBufferCount(3);
  ASSERT_EQ(t->BufferCount(), 3);
  const std::vector<Person> expected = People();
  std::size_t i = 0;
  for (t->First(); !t->Eof(); t->Next(), ++i) {
    ASSERT_LT(i, expected.size());
    // Two rows further on, wrapping round at the end: row 4 pairs with row 1. With five rows the
    // result is never i itself, so the other cursor is bound to stand elsewhere.
    const std::size_t away = (i + 2) % expected.size();
    ASSERT_TRUE(other->Locate("Name", expected[away].name, {}));
    EXPECT_EQ(t->FieldByName("Name")->AsString(), expected[i].name.AsString());
    // Moves the store's cursor between two reads of the same row; Age must still come from row i.
    raw->First();
    EXPECT_EQ(t->FieldByName("Age")->AsInteger(), expected[i].age.AsInteger());
    EXPECT_EQ(other->FieldByName("Age")->AsInteger(), expected[away].age.AsInteger());
    EXPECT_EQ(t->FieldByName("City")->IsNull(), expected[i].city.IsNull());
    EXPECT_EQ(other->FieldByName("Name")->AsString(), expected[away].name.AsString());
  }
  ASSERT_EQ(i, expected.size());
  t->First();
  t->Edit();
  t->FieldByName("Name")->SetAsString("Edited");
  // Two fields are changed and both read back, so the values come from the edit buffer; after
  // Cancel() they are the stored ones again.
  t->FieldByName("Age")->SetAsInteger(5);
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Edited");
  EXPECT_EQ(t->FieldByName("Age")->AsInteger(), 5);
  t->Cancel();
  EXPECT_EQ(t->FieldByName("Name")->AsString(), expected[0].name.AsString());
  EXPECT_EQ(t->FieldByName("Age")->AsInteger(), expected[0].age.AsInteger());
  t->Last();
  // Stepping past the last row sets Eof but leaves that row current, so its fields stay readable.
  t->Next();
  EXPECT_TRUE(t->Eof());
  EXPECT_EQ(t->FieldByName("Name")->AsString(), expected.back().name.AsString());
}

TEST_F(GTableTest, TableNameChecks) {
  TStorageTable* t = NewTable("People");
  // An order may be set before the table is opened.
  t->SetOrderBy("Age");
  t->Open();
  EXPECT_FALSE(t->OrderBy().empty());
  // A new table name drops the order and its temporary index, as they belong to the fields of the
  // old table. It also closes the data set, hence the Open() that follows.
  t->SetTableNameProp("Cities");
  EXPECT_TRUE(t->OrderBy().empty());
  EXPECT_EQ(t->TemporaryIndex(), nullptr);
  t->Open();
  EXPECT_EQ(t->RecordCount(), 3);
  // The structure can be changed only while the table is closed.
  EXPECT_THROW(t->SetStructureName("TCity"), EDatabaseError);
  t->Close();
  // A list that is no table is refused.
  storage_->DefineObject("TGdfDataList", "Recs", true);
  EXPECT_EQ(DbError([&] { t->SetTableNameProp("Recs"); }),
            "Tabellenname Recs bezeichnet keinen TGdfTable");
  // The refused name leaves no list behind, so a later Open() cannot run on the wrong object.
  EXPECT_EQ(t->List(), nullptr);
  // A read-only table refuses edits.
  t->SetTableNameProp("Cities");
  // Edit and Append are both refused up front, before a buffer could be filled.
  t->SetReadOnly(true);
  t->Open();
  EXPECT_THROW(t->Edit(), EDatabaseError);
  EXPECT_THROW(t->Append(), EDatabaseError);
  t->Close();
  t->SetTableNameProp("Nowhere");
  // A name that does not exist is accepted when set and merely leaves the list empty; the error
  // comes when opening.
  EXPECT_EQ(t->List(), nullptr);
  EXPECT_EQ(DbError([&] { t->Open(); }), "DataSet:  not assigned to Table:Nowhere");
}

// A table that takes any list of its name, so that the cast of a list that
// is no table shows its message.
class TAnyListTable : public TStorageTable {
public:
  using TStorageTable::TStorageTable;

protected:
  // Switches off the check that refused the same name in the test above, so the list gets as far
  // as the cast in OpenedTable().
  bool AcceptList(TGdfItemList*) override { return true; }
};

TEST_F(GTableTest, AListThatIsNoTableIsACastErrorWithItsUmlaut) {
  storage_->DefineObject("TGdfDataList", "Recs", true);
  auto t = component::MakeOwned<TAnyListTable>(storage_);
  t->SetTableNameProp("Recs");
  // Makes sure the list was taken; otherwise the error below could come from a missing list
  // instead of a failed cast.
  ASSERT_NE(t->List(), nullptr);
  try {
    t->OpenedTable();
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    // The message is held in code page 1252 and the literal here in UTF-8, so it is converted
    // before comparing; the raw bytes of the umlaut would differ.
    EXPECT_EQ(text::Cp1252ToQString(e.Message()).toStdString(), "Ungültige Typumwandlung");
  }
}

// ---------------------------------------------------------------- table query

TEST_F(GTableTest, TableQuerySelectsAndSortsByKeys) {
  // While a table query is active the table walks the query's list of addresses instead of an
  // index. Sorting then happens in that list, and an order set on the table is passed on to the
  // query.
  TStorageTable* t = NewTable("People");
  t->Open();
  TGTableQuery* q = t->TableQuery();
  q->SetQueryText("Age >= 30");
  q->SetActive(true);
  // The table refers to the very list of the query, not to a copy of it.
  EXPECT_EQ(t->AddressList(), &q->List());
  EXPECT_EQ(t->RecordCount(), 4);
  EXPECT_THAT(Names(t), ElementsAre("Smith", "Miller", "SMYTHE", "Adams"));  // storage order
  // Character codes: upper-case letters before lower-case ones.
  t->SetOrderBy("Name");
  EXPECT_EQ(q->OrderBy(), "Name");
  EXPECT_THAT(Names(t), ElementsAre("Adams", "Miller", "SMYTHE", "Smith"));
  // The user's locale: case follows the letters.
  q->SetUseLocale(true);
  // The same order is set again because the change of locale takes effect when the list is sorted.
  t->SetOrderBy("Name");
  EXPECT_THAT(Names(t), ElementsAre("Adams", "Miller", "Smith", "SMYTHE"));
  // Nulls first ascending, last descending; a later field orders equal ones.
  q->SetUseLocale(false);
  t->SetOrderBy("City;Name");
  // City is null for SMYTHE, which puts it first. Miller and Smith share Berlin and are ordered by
  // name.
  EXPECT_THAT(Names(t), ElementsAre("SMYTHE", "Miller", "Smith", "Adams"));
  t->SetOrderBy("City;Name|City");
  // Only City is descending: Hamburg comes before Berlin and the null moves to the end, while
  // names within a city still ascend.
  EXPECT_THAT(Names(t), ElementsAre("Adams", "Miller", "Smith", "SMYTHE"));
  // Integers of opposite sign and large magnitude sort by value.
  q->SetQueryText("Age <> 30");
  t->SetOrderBy("Age|Age");
  EXPECT_THAT(Names(t), ElementsAre("Miller", "Smith", "smithers"));
  t->SetOrderBy("Age");
  EXPECT_THAT(Names(t), ElementsAre("smithers", "Smith", "Miller"));
  q->SetActive(false);
  // Switching the query off takes its list away, and the table shows the whole store again.
  EXPECT_EQ(t->AddressList(), nullptr);
  EXPECT_EQ(t->RecordCount(), 5);
}

// Posting a record whose sort key changed must move its entry within the query's list, with the
// cursor staying on the record.
TEST_F(GTableTest, TableQueryResortsAPostedRecord) {
  TStorageTable* t = NewTable("People");
  t->Open();
  TGTableQuery* q = t->TableQuery();
  q->SetQueryText("Age > 0");
  q->SetOrderBy("Age");
  q->SetActive(true);
  EXPECT_THAT(Names(t), ElementsAre("SMYTHE", "Adams", "Smith", "Miller"));
  ASSERT_TRUE(t->Locate("Name", Variant("Adams"), {}));
  t->Edit();
  // From 30 to 50 takes Adams past Smith with 41 but not past Miller, from the second place to the
  // third; RecNo() counts from 1.
  t->FieldByName("Age")->SetAsInteger(50);
  t->Post();
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Adams");
  EXPECT_EQ(t->RecNo(), 3);
  EXPECT_THAT(Names(t), ElementsAre("SMYTHE", "Smith", "Adams", "Miller"));
  // A post that leaves the key alone leaves the entry.
  ASSERT_TRUE(t->Locate("Name", Variant("Smith"), {}));
  t->Edit();
  // City is not part of the sort key, so the sequence stays as it was.
  t->FieldByName("City")->SetAsString("Ulm");
  t->Post();
  EXPECT_THAT(Names(t), ElementsAre("SMYTHE", "Smith", "Adams", "Miller"));
  // Locate sees only the query's records.
  EXPECT_FALSE(t->Locate("Name", Variant("smithers"), {}));
}

// The text is taken as it is and compiled when the query is activated. A failure there leaves the
// query inactive and the table unrestricted, with five records.
TEST_F(GTableTest, TableQueryThatDoesNotCompileStaysInactive) {
  TStorageTable* t = NewTable("People");
  t->Open();
  TGTableQuery* q = t->TableQuery();
  q->SetQueryText("Age >>> 3");
  EXPECT_THROW(q->SetActive(true), Exception);
  EXPECT_FALSE(q->Active());
  EXPECT_EQ(t->AddressList(), nullptr);
  EXPECT_EQ(t->RecordCount(), 5);
}

TEST_F(GTableTest, TableQueryParameterFedByTheMaster) {
  storage_->ExecuteDDL("create index IX_Zip on Cities (Zip)");
  auto [master, detail] = CitiesAndPeople();
  // The parameter carries the name of a field of the master and takes its value from the master's
  // current record, so this link needs no detail field and no index range.
  detail->TableQuery()->SetQueryText("City = :City");
  detail->TableQuery()->SetOrderBy("Name");
  detail->TableQuery()->SetActive(true);
  detail->Open();
  EXPECT_THAT(Names(detail), ElementsAre("Miller", "Smith"));
  master->Next();
  EXPECT_THAT(Names(detail), ElementsAre("Adams", "smithers"));
  master->Next();  // Bonn
  EXPECT_TRUE(detail->IsEmpty());
  master->Close();
  // With the master closed the parameter has no value to match, and the detail shows nothing.
  EXPECT_TRUE(detail->IsEmpty());
  detail->SetMasterSource(nullptr);
}

// A reload of the schema closes the data set and discards the compiled query, so the parameter's
// value has to be saved and put back when the table opens again.
TEST_F(GTableTest, TableQueryKeepsItsParameterAcrossAReconnection) {
  TStorageTable* t = NewTable("People");
  t->Open();
  TGTableQuery* q = t->TableQuery();
  q->SetQueryText("Age < :Limit");
  q->SetActive(true);
  TScriptParam* p = q->Operation()->ParamByName("Limit");
  ASSERT_NE(p, nullptr);
  p->SetValue(Variant(35));
  // The list was collected before the parameter had its value. Assigning the value does not
  // rebuild it, so the records are collected again: those younger than 35.
  q->CollectRecords(false);
  EXPECT_THAT(Names(t), ElementsAre("smithers", "SMYTHE", "Adams"));
  // The schema is reloaded (storage events 4, then 1).
  t->StorageReloading();
  EXPECT_FALSE(t->Active());
  // The table remembers that it was open, which tells an interrupted table from one that was
  // closed on purpose.
  EXPECT_TRUE(t->WasActive());
  EXPECT_TRUE(q->HasSavedValues());
  t->Open();
  EXPECT_THAT(Names(t), ElementsAre("smithers", "SMYTHE", "Adams"));
  EXPECT_EQ(q->Operation()->ParamByName("Limit")->GetValue().AsInteger(), 35);
}

// ---------------------------------------------------------------- result sets

TEST_F(GTableTest, ResultSetOverTheTemporaryStorage) {
  // A result set with two columns of People is stored in the temporary storage under a name with
  // the prefix "RESULT$", and a data set then reads it by its short name.
  TGdfTable* people = Raw("People");
  auto op = std::make_unique<TGdfBasicTableOp>(people, nullptr, 1, std::vector<std::string>{"Name", "Age"});
  TGdfResultSet* created = TGdfResultSet::Create(*GetSystem().ShadowStorage(), "RESULT$Orders", std::move(op));
  // Fetches the rows into the result set before a data set counts them.
  created->FetchAll();
  auto rs = component::MakeOwned<TGResultSet>();
  rs->SetTableNameProp("Orders");
  EXPECT_EQ(rs->TableName(), "RESULT$Orders");
  rs->Open();
  EXPECT_EQ(rs->RecordCount(), 5);
  EXPECT_THAT(Names(rs.get()), ElementsAre("Smith", "smithers", "Miller", "SMYTHE", "Adams"));
  // The order may also be written as in an index definition, with DESC before the field. Among the
  // two aged 30 the descending name puts SMYTHE first.
  rs->SetOrderBy("Age, DESC Name");
  EXPECT_THAT(Names(rs.get()), ElementsAre("smithers", "SMYTHE", "Adams", "Smith", "Miller"));
  ASSERT_TRUE(rs->Locate("Name", Variant("Adams"), {}));
  EXPECT_EQ(rs->FieldByName("Age")->AsInteger(), 30);
  rs->Close();
  // A name that already carries the prefix, in any case, stays.
  rs->SetTableNameProp("result$Orders");
  EXPECT_EQ(rs->TableName(), "result$Orders");
  // The data set goes before the result set it was reading is removed from the storage.
  rs.reset();
  GetSystem().ShadowStorage()->Forget(created);
}

// ---------------------------------------------------------------- ordering against a naive sort

// One row of the ordering table: a text, an integer, a double and a date;
// std::nullopt for null.
struct RandRow {
  std::optional<std::string> a;
  std::optional<int> b;
  std::optional<double> c;
  std::optional<double> d;
};

// Orders two values as the indexes do: null first, then by value (texts by
// their bytes).
template <class T>
int CompareOpt(const std::optional<T>& x, const std::optional<T>& y) {
  // A null is lower than any value and equal to another null: 1 when just y is null, -1 when just
  // x is, 0 when both are. Past this line both have values.
  if (!x || !y) return x ? 1 : (y ? -1 : 0);
  // std::string compares its characters as unsigned, so a byte such as 0xE4 comes after the ASCII
  // letters.
  return *x < *y ? -1 : (*y < *x ? 1 : 0);
}

// Compares the table's order with a plain sort over the same rows for 50 random choices of fields
// and directions. Some of them can be served by IX_AB, the others need a temporary index, and the
// result must be the same either way.
TEST_F(GTableTest, RandomOrderTextsMatchANaiveSort) {
  storage_->ExecuteDDL(
      "create TGdfItemClass TRand (TGdfCharField A [DefSize=10]; TGdfIntegerField B; TGdfFloatField C; "
      "TGdfDateTimeField D); create table Rand on TRand; create index IX_AB on Rand (A, DESC B)");
  // The fixed seed lets a failing order be repeated by running the test again.
  std::mt19937 rng(20260);
  const std::vector<std::string> texts = {"", "a", "B", "b", "ab", "Zeta", "z", "\xE4rger", "a b", "10", "9"};
  std::vector<RandRow> rows;
  TGdfTable* raw = Raw("Rand");
  for (int i = 0; i < 300; ++i) {
    RandRow r;
    if (rng() % 7 != 0) r.a = texts[rng() % texts.size()];
    // Without this the reference row would hold an empty text where the table reads null, and the
    // two keys would differ.
    if (r.a && r.a->empty()) r.a.reset();  // an empty text is stored as null
    // Mostly values from -10 to 10, so that ties are frequent. About one in fifty is raised by
    // 2147483600 to at most 2147483610, which still fits an int.
    if (rng() % 6 != 0) r.b = static_cast<int>(rng() % 21) - 10 + (rng() % 50 == 0 ? 2147483600 : 0);
    // Steps of a quarter from -1.5 to 1.5 are exact in binary, so stored and expected values can
    // be compared without rounding.
    if (rng() % 5 != 0) r.c = static_cast<double>(static_cast<int>(rng() % 13) - 6) / 4;
    if (rng() % 4 != 0) r.d = 40000.0 + static_cast<double>(rng() % 9) + static_cast<double>(rng() % 3) / 86400000.0;
    raw->Insert(nullptr);
    if (r.a) raw->FieldByName("A")->SetAsString(*r.a);
    if (r.b) static_cast<TGdfIntegerField*>(raw->FieldByName("B"))->SetValue(*r.b);
    if (r.c) static_cast<TGdfFloatField*>(raw->FieldByName("C"))->SetValue(*r.c);
    if (r.d) static_cast<TGdfFloatField*>(raw->FieldByName("D"))->SetValue(*r.d);
    raw->Post();
    rows.push_back(r);
  }
  TStorageTable* t = NewTable("Rand");
  t->Open();
  const std::vector<std::string> names = {"A", "B", "C", "D"};
  for (int round = 0; round < 50; ++round) {
    std::vector<int> fields = {0, 1, 2, 3};
    std::shuffle(fields.begin(), fields.end(), rng);
    fields.resize(1 + rng() % 3);
    // Runs parallel to fields: desc[k] is the direction of fields[k], which the comparison below
    // depends on.
    std::vector<bool> desc;
    std::string fieldPart, descPart;
    for (int f : fields) {
      desc.push_back(rng() % 2 == 0);
      fieldPart += (fieldPart.empty() ? "" : ";") + names[static_cast<std::size_t>(f)];
      if (desc.back()) descPart += (descPart.empty() ? "" : ";") + names[static_cast<std::size_t>(f)];
    }
    // An order without descending fields is written sometimes with the trailing bar and sometimes
    // without, as both forms must be understood. Fields A and C with C descending give "A;C|C".
    const std::string order = fieldPart + (descPart.empty() && rng() % 2 ? "" : "|" + descPart);
    SCOPED_TRACE(order);
    auto compare = [&](const RandRow& x, const RandRow& y) {
      for (std::size_t k = 0; k < fields.size(); ++k) {
        int r = 0;
        switch (fields[k]) {
          case 0: r = CompareOpt(x.a, y.a); break;
          case 1: r = CompareOpt(x.b, y.b); break;
          case 2: r = CompareOpt(x.c, y.c); break;
          default: r = CompareOpt(x.d, y.d); break;
        }
        // Turning the sign round also moves the nulls, which come first ascending and last
        // descending.
        if (desc[k]) r = -r;
        if (r != 0) return r < 0;
      }
      // Equal rows must give false, since std::stable_sort requires a strict ordering.
      return false;
    };
    std::vector<RandRow> expected = rows;
    std::stable_sort(expected.begin(), expected.end(), compare);
    // Puts just the sorted fields into the key. Rows that tie in them produce the same text, so
    // the comparison does not depend on how ties are arranged. Null is written "a-" and a value
    // "a:" plus its text, which keeps the two apart.
    auto keyOf = [&](const RandRow& r) {
      std::string k;
      for (int f : fields) {
        switch (f) {
          case 0: k += r.a ? "a:" + *r.a : "a-"; break;
          case 1: k += r.b ? "b:" + std::to_string(*r.b) : "b-"; break;
          case 2: k += r.c ? "c:" + std::to_string(*r.c) : "c-"; break;
          default: k += r.d ? "d:" + std::to_string(*r.d) : "d-"; break;
        }
        k += '|';
      }
      return k;
    };
    t->SetOrderBy(order);
    std::vector<std::string> got, want;
    for (const RandRow& r : expected) want.push_back(keyOf(r));
    for (t->First(); !t->Eof(); t->Next()) {
      RandRow r;
      if (!t->FieldByName("A")->IsNull()) r.a = t->FieldByName("A")->AsString();
      if (!t->FieldByName("B")->IsNull()) r.b = t->FieldByName("B")->AsInteger();
      if (!t->FieldByName("C")->IsNull()) r.c = t->FieldByName("C")->AsFloat();
      if (!t->FieldByName("D")->IsNull()) r.d = t->FieldByName("D")->AsDateTime();
      got.push_back(keyOf(r));
    }
    // Ends the test at the first wrong order, which the trace names.
    ASSERT_EQ(got, want);
  }
}

// ---------------------------------------------------------------- structures

TEST_F(GTableTest, RestrictToStructureShowsAndOrdersOneClass) {
  // TVip is declared inside TMember and adds Level, so the table holds records of two classes;
  // IX_Level covers just the TVip ones.
  storage_->ExecuteDDL(
      "create TGdfItemClass TMember (TGdfCharField Name [DefSize=20]; TGdfIntegerField Age; "
      "TGdfItemClass TVip (TGdfIntegerField Level)); create table Members on TMember;"
      "create index IX_MName on Members (Name); create index IX_Level on Members [TVip] (Level)");
  TGdfTable* raw = Raw("Members");
  TGdfItemClass* vip = raw->BaseStructure()->ClassByName("TVip");
  ASSERT_NE(vip, nullptr);
  // The third number is the level; 0 marks a plain member, which is inserted with the base class
  // and has no Level to set.
  const std::vector<std::tuple<const char*, int, int>> members = {
      {"Anna", 30, 0}, {"Bert", 40, 3}, {"Carl", 50, 0}, {"Dora", 60, 1}, {"Emil", 70, 2}};
  for (const auto& [name, age, level] : members) {
    // The fields are set through the class that Insert returns, because Level exists in TVip but
    // not in the base structure.
    TGdfItemClass* cls = raw->Insert(level ? vip : nullptr);
    cls->FieldByName("Name")->SetAsString(name);
    static_cast<TGdfIntegerField*>(cls->FieldByName("Age"))->SetValue(age);
    if (level) static_cast<TGdfIntegerField*>(cls->FieldByName("Level"))->SetValue(level);
    raw->Post();
  }
  TStorageTable* t = NewTable("Members");
  std::vector<std::string> structures;
  t->GetStructureNames(structures);
  EXPECT_THAT(structures, ElementsAre("TMember", "TVip"));
  // The name is matched without regard to case and kept in its declared spelling.
  t->SetStructureName("tvip");
  EXPECT_EQ(t->StructureName(), "TVip");
  t->Open();
  // Choosing a structure alone hides nothing; the plain members disappear once
  // SetRestrictToStructure is set.
  EXPECT_EQ(t->RecordCount(), 5);
  EXPECT_THAT(Names(t), ElementsAre("Anna", "Bert", "Carl", "Dora", "Emil"));
  EXPECT_TRUE(t->Locate("Name", Variant("Carl"), {}));
  t->SetRestrictToStructure(true);
  EXPECT_THAT(Names(t), ElementsAre("Bert", "Dora", "Emil"));
  EXPECT_FALSE(t->Locate("Name", Variant("Carl"), {}));
  EXPECT_TRUE(t->Locate("Level", Variant(2), {}));
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Emil");
  // The sub-class's own index serves its order.
  t->SetOrderBy("Level");
  EXPECT_EQ(t->IndexName(), "IX_Level");
  EXPECT_THAT(Names(t), ElementsAre("Dora", "Emil", "Bert"));
  t->SetOrderBy("Name|Name");
  // IX_MName holds names ascending, so the descending order needs a temporary index, which takes
  // in just the restricted records.
  EXPECT_NE(t->TemporaryIndex(), nullptr);
  EXPECT_THAT(Names(t), ElementsAre("Emil", "Dora", "Bert"));
  // A new record of the structure's class.
  t->Append();
  t->FieldByName("Name")->SetAsString("Fritz");
  // Level can be written because the appended record is of the chosen structure, TVip.
  t->FieldByName("Level")->SetAsInteger(9);
  t->Post();
  // The store counts the records of both classes: the five from the start and the new one.
  EXPECT_EQ(raw->Count(), 6);
  t->SetOrderBy("Level");
  EXPECT_THAT(Names(t), ElementsAre("Dora", "Emil", "Bert", "Fritz"));
}

// ---------------------------------------------------------------- object identifiers

TEST_F(GTableTest, ObjectIdentifierFieldsAndDottedCalculatedFields) {
  // Emps refer to Depts by identifier, and Depts refer to Bosses, so a dotted name such as
  // Dept.Boss.Title has to follow two references.
  storage_->ExecuteDDL(
      "create TGdfItemClass TBoss (TGdfObjectIDField ThisID; TGdfCharField Title [DefSize=20]);"
      "create table Bosses on TBoss;"
      "create TGdfItemClass TDept (TGdfObjectIDField ThisID; TGdfCharField Name [DefSize=20]; "
      "TGdfObjectIDField Boss); create table Depts on TDept;"
      "create TGdfItemClass TEmp (TGdfCharField Name [DefSize=20]; TGdfObjectIDField Dept);"
      "create table Emps on TEmp");
  TGdfTable* bosses = Raw("Bosses");
  bosses->Insert(nullptr);
  bosses->FieldByName("Title")->SetAsString("Chief");
  bosses->Post();
  // The identifier was not assigned by the test; it is read after Post, when the stored record has
  // one.
  const std::int64_t boss = static_cast<TGdfObjectIDField*>(bosses->FieldByName("ThisID"))->GetValue();
  TGdfTable* depts = Raw("Depts");
  std::vector<std::int64_t> ids;
  for (const char* name : {"Sales", "Labs"}) {
    depts->Insert(nullptr);
    depts->FieldByName("Name")->SetAsString(name);
    static_cast<TGdfObjectIDField*>(depts->FieldByName("Boss"))->SetValue(boss);
    depts->Post();
    ids.push_back(static_cast<TGdfObjectIDField*>(depts->FieldByName("ThisID"))->GetValue());
  }
  ASSERT_NE(ids[0], 0);
  TGdfTable* emps = Raw("Emps");
  // The four people cover the cases of a reference: two valid ones, none at all for Cid, and for
  // Dan a number that belongs to no record.
  const std::vector<std::pair<const char*, std::int64_t>> staff = {{"Ann", ids[1]}, {"Ben", ids[0]}, {"Cid", 0},
                                                                   {"Dan", 4242}};
  for (const auto& [name, dept] : staff) {
    emps->Insert(nullptr);
    emps->FieldByName("Name")->SetAsString(name);
    if (dept) static_cast<TGdfObjectIDField*>(emps->FieldByName("Dept"))->SetValue(dept);
    emps->Post();
  }
  TStorageTable* t = NewTable("Emps");
  // The fields are created by hand with the table as their owner, so opening works with these
  // instead of making its own.
  auto* name = new TGStringField(t);
  name->SetFieldName("Name");
  name->SetDataSet(t);
  auto* dept = new TGObjectIDField(t);
  dept->SetFieldName("Dept");
  dept->SetDisplayField("Name");
  dept->SetDataSet(t);
  auto* deptName = new TGStringField(t);
  // The part before the dot names the identifier field, the part after it a field of the record it
  // points to.
  deptName->SetFieldName("Dept.Name");
  deptName->SetFieldKind(fkCalculated);
  deptName->SetDataSet(t);
  auto* internal = new TGStringField(t);
  internal->SetFieldName("Dept.Boss.Title");
  // An internal-calculated field has its place in the row buffer, unlike the fkCalculated one
  // above, and so gets a field definition of its own.
  internal->SetFieldKind(fkInternalCalc);
  internal->SetSize(20);
  auto* note = new TIntegerField(t);
  note->SetFieldName("Mark");
  note->SetFieldKind(fkInternalCalc);
  t->SetAutoCalcDotedFields(true);
  internal->SetDataSet(t);
  note->SetDataSet(t);
  t->Open();
  // An internal-calculated field has a definition after the stored ones.
  ASSERT_NE(t->FieldDefs().Find("Mark"), nullptr);
  EXPECT_TRUE(t->FieldDefs().Find("Mark")->InternalCalcField());
  // Emps has two stored columns, so a calculated field is numbered from 3 on.
  EXPECT_GT(t->FieldDefs().Find("Mark")->FieldNo(), 2);
  struct Row {
    std::string name, id, display, dotted, boss;
  };
  // The texts are copied during one walk, because the fields always speak for the current row and
  // the checks jump between rows.
  std::vector<Row> rows;
  for (t->First(); !t->Eof(); t->Next())
    rows.push_back({name->AsString(), dept->AsString(), dept->DisplayText(), deptName->AsString(), internal->AsString()});
  ASSERT_EQ(rows.size(), 4u);
  // A plain internal-calculated field holds what was written into the row.
  t->First();
  EXPECT_TRUE(note->IsNull());
  t->Edit();
  note->SetAsInteger(7);
  EXPECT_EQ(note->AsInteger(), 7);
  t->Cancel();
  EXPECT_EQ(rows[0].id, std::to_string(ids[1]));
  EXPECT_EQ(rows[0].display, "Labs");
  EXPECT_EQ(rows[0].dotted, "Labs");
  // Reached through Labs to its boss and on to the boss's title.
  EXPECT_EQ(rows[0].boss, "Chief");
  EXPECT_EQ(rows[1].dotted, "Sales");
  EXPECT_EQ(rows[2].id, "");  // null
  EXPECT_EQ(rows[2].display, "");
  EXPECT_TRUE(rows[2].dotted.empty());
  EXPECT_EQ(rows[3].display, "4242");  // no such record: the number
  EXPECT_TRUE(rows[3].dotted.empty());
  // Variants: Null for none, else the 9-character form.
  t->First();
  // Kept for later: assigning this variant back further down must restore the identifier of Labs.
  const Variant v = dept->AsVariant();
  ASSERT_TRUE(v.IsText());
  EXPECT_EQ(v.Bytes().size(), 9u);
  EXPECT_EQ(v.Bytes()[0], '\1');
  // Without a display field the class shows; an unknown one is marked.
  dept->SetDisplayField("");
  // With no display field set, the class of the record pointed to is shown in brackets.
  EXPECT_EQ(dept->DisplayText(), "[TDept]");
  dept->SetDisplayField("Nope");
  EXPECT_EQ(dept->DisplayText(), "?Nope?");
  // Editing: text, variant, clearing with 0 or "", a bad text.
  t->Edit();
  dept->SetAsString(std::to_string(ids[0]));
  EXPECT_EQ(dept->AsID(), ids[0]);
  dept->SetAsVariant(Variant::Null());
  EXPECT_TRUE(dept->IsNull());
  dept->SetAsVariant(v);
  EXPECT_EQ(dept->AsID(), ids[1]);
  dept->SetAsID(0);
  EXPECT_TRUE(dept->IsNull());
  // The text must be a whole number. The message is compared in its stored form, where the byte
  // 0xFC is the u-umlaut.
  EXPECT_EQ(DbError([&] { dept->SetAsString("12x"); }),
            "'12x' ist kein g\xFCltiger Integerwert f\xFCr Feld 'Dept'");
  // A valid value again before the post: Ann moves from Labs to Sales, which the dotted field must
  // follow and which the sorting below counts on.
  dept->SetAsString(std::to_string(ids[0]));
  t->Post();
  EXPECT_EQ(deptName->AsString(), "Sales");
  // Locate builds its condition over stored fields only.
  EXPECT_EQ(DbError([&] { t->Locate("Dept.Name", Variant("Sales"), {}); }),
            "cannot create filter for Dept.Name");
  // A query order over a dotted field: keys are read through the data
  // set's fields; equal nulls go on to the next sort field.
  TGTableQuery* q = t->TableQuery();
  // Dept.Name is not stored in Emps, so no index can be built on it and the query has to do the
  // sorting.
  q->SetUseAllwaysForSort(true);
  q->SetOrderBy("Dept.Name;Name");
  q->SetActive(true);
  EXPECT_EQ(t->AddressList(), &q->List());
  // Cid has no department and Dan an unknown one, so both read null, come first and are ordered by
  // name. Ann and Ben are both in Sales by now and are ordered by name as well.
  EXPECT_THAT(Names(t), ElementsAre("Cid", "Dan", "Ann", "Ben"));
  q->SetOrderBy("Dept.Name;Name|Name");
  EXPECT_THAT(Names(t), ElementsAre("Dan", "Cid", "Ben", "Ann"));
}

TEST_F(GTableTest, OrderByChangeHandlerMayGiveAnAddressList) {
  TStorageTable* t = NewTable("People");
  t->Open();
  t->SetOrderBy("Age");
  ASSERT_NE(t->TemporaryIndex(), nullptr);
  // Lives outside the handler because the table goes on using the list after the handler has
  // returned.
  TaItemAdrList own(nullptr);
  std::string seen;
  t->OnOrderByChange = [&](TGDataSet* sender, const std::string& order, TaItemAdrList* previous) {
    seen = order;
    // The order so far came from a temporary index, not from an address list, so there is no
    // previous list to pass.
    EXPECT_EQ(previous, nullptr);
    // The handler's own order: the records backwards.
    for (int i = static_cast<int>(addresses_.size()) - 1; i >= 0; --i) own.AddAddress(addresses_[static_cast<std::size_t>(i)]);
    // By giving a list the handler takes over the ordering, so "Special" is accepted although
    // People has no such field.
    static_cast<TGTable*>(sender)->SetAddressList(&own);
  };
  t->SetOrderBy("Special");
  EXPECT_EQ(seen, "Special");
  EXPECT_EQ(t->AddressList(), &own);
  // The list replaces the temporary index of the order by Age.
  EXPECT_EQ(t->TemporaryIndex(), nullptr);
  EXPECT_TRUE(t->OrderFlag());
  EXPECT_EQ(t->OrderBy(), "Special");
  EXPECT_THAT(Names(t), ElementsAre("Adams", "SMYTHE", "Miller", "smithers", "Smith"));
  // Record numbers follow the list.
  t->Last();
  EXPECT_EQ(t->RecNo(), 5);
  // Removed so that the next order is worked out by the table itself, which then lets go of the
  // handler's list and returns to IX_Name.
  t->OnOrderByChange = nullptr;
  t->SetOrderBy("Name");
  EXPECT_EQ(t->AddressList(), nullptr);
  EXPECT_EQ(t->IndexName(), "IX_Name");
}

TEST_F(GTableTest, BlobFieldsWrittenAndReadThroughTheDataSet) {
  storage_->ExecuteDDL(
      "create TGdfItemClass TDoc (TGdfCharField Title [DefSize=20]; TGdfBlobField Body [UserInfo=1]; "
      "TGdfBlobField Data); create table Docs on TDoc");
  TStorageTable* t = NewTable("Docs");
  t->Open();
  // Body and Data differ in the UserInfo setting alone, and that is what makes one a memo and the
  // other a plain blob.
  EXPECT_EQ(t->FieldByName("Body")->DataType(), ftMemo);
  EXPECT_EQ(t->FieldByName("Data")->DataType(), ftBlob);
  std::string big;
  // At least 20000 characters, with numbered lines so that parts lost or swapped would show, and
  // with line ends that must come back unchanged.
  for (int i = 0; big.size() < 20000; ++i) big += "line " + std::to_string(i) + "\r\n";
  t->Append();
  t->FieldByName("Title")->SetAsString("first");
  t->FieldByName("Body")->SetAsString(big);
  EXPECT_EQ(t->FieldByName("Body")->AsString(), big);  // the pending content while inserting
  EXPECT_FALSE(t->FieldByName("Body")->IsNull());
  EXPECT_TRUE(t->FieldByName("Data")->IsNull());
  t->Post();
  t->Append();
  t->FieldByName("Title")->SetAsString("second");
  t->Post();
  // Reopened so that the text is read from the store instead of the content held while inserting.
  t->Close();
  t->Open();
  EXPECT_EQ(t->FieldByName("Body")->AsString(), big);
  t->Next();
  EXPECT_TRUE(t->FieldByName("Body")->IsNull());
  EXPECT_EQ(t->FieldByName("Body")->AsString(), "");
  // Changed and cancelled, then changed and posted.
  t->First();
  t->Edit();
  t->FieldByName("Body")->SetAsString("short");
  t->Cancel();
  // The cancelled text never reached the store, so the long one is still there in full.
  EXPECT_EQ(t->FieldByName("Body")->AsString(), big);
  t->Edit();
  t->FieldByName("Body")->SetAsString("short");
  t->Post();
  // A much shorter text replaces the long one completely, and the title beside it is unaffected.
  EXPECT_EQ(t->FieldByName("Body")->AsString(), "short");
  EXPECT_EQ(t->FieldByName("Title")->AsString(), "first");
  // Outside editing the stream refuses writing.
  EXPECT_THROW(t->CreateBlobStream(t->FieldByName("Body"), bmWrite), EDatabaseError);
}

}  // namespace
