// Sort keys: their comparison (nulls, NaN, directions, text modes, integer
// signs), the sorter set-up from an order text over a data set's fields, keys
// built through field objects, and the binary search of a re-sorted entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "database/dataset/g_item_adr_list_sorter.h"
#include "tests/platform/data/test_support.h"

using namespace datatest;

namespace {

// Segment builders in the key's byte layout.
std::string Null() { return std::string(1, '\0'); }
// The first byte is both the type tag and the compare mode: 1 for character codes, 2 for the
// locale. The closing zero byte marks the end of the text, so s itself must not contain one.
std::string Text(const std::string& s, int mode = 1) { return std::string(1, static_cast<char>(mode)) + s + '\0'; }
// Tag 3 and the four raw bytes in the machine's own order. The length is fixed because the value
// may contain zero bytes itself: Int(7) holds three. The bytes stand for a signed number; read as
// unsigned, -2 would come after 2147483647.
std::string Int(std::int32_t v) {
  std::string s(1, '\x03');
  s.append(reinterpret_cast<const char*>(&v), 4);
  return s;
}
// Tag 4 and the eight raw bytes of the double, so a NaN goes into the key as it is.
std::string Dbl(double v) {
  std::string s(1, '\x04');
  s.append(reinterpret_cast<const char*>(&v), 8);
  return s;
}
std::string Id(std::int64_t v) {
  std::string s(1, '\x05');
  s.append(reinterpret_cast<const char*>(&v), 8);
  return s;
}
// The mark 6 stands in front of a complete segment, tag included, so a null can be descending too:
// Desc(Null()) is the two bytes 06 00.
std::string Desc(const std::string& segment) { return "\x06" + segment; }
// The closing zero is the same byte as a null segment, so a zero alone does not show where a key
// ends. Key({Null(), Int(1)}) has 1 + 5 + 1 = 7 bytes and begins as well as ends with zero.
std::string Key(std::initializer_list<std::string> segments) {
  std::string k;
  for (const auto& s : segments) k += s;
  return k + '\0';
}

// Reduces a compare result to -1, 0 or 1, so the tests depend on its sign and not on its size.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(SortKeys, CompareCases) {
  // With NaN both a < b and b < a are false, so a compare built on these alone would call it equal
  // to every number. The cases fix its place instead: equal to itself, after all numbers, and
  // first when descending.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::string a, b;
    // The number of key fields handed to the compare; 0 stands for a count that is not given. Even
    // then a leading null must not end the compare, as the last case shows.
    int segments;
    int expected;  // sign
  };
  const std::vector<Case> cases{
      {"integers by value across signs", Key({Int(2147483647)}), Key({Int(-2)}), 1, 1},
      {"negative integers", Key({Int(-5)}), Key({Int(-2)}), 1, -1},
      {"equal integers", Key({Int(7)}), Key({Int(7)}), 1, 0},
      {"doubles", Key({Dbl(1.5)}), Key({Dbl(-1e300)}), 1, 1},
      {"NaN equals NaN", Key({Dbl(nan)}), Key({Dbl(nan)}), 1, 0},
      {"NaN after a number", Key({Dbl(nan)}), Key({Dbl(1e308)}), 1, 1},
      {"a number before NaN", Key({Dbl(-1)}), Key({Dbl(nan)}), 1, -1},
      {"NaN before a number when descending", Key({Desc(Dbl(nan))}), Key({Desc(Dbl(3))}), 1, -1},
      {"NaN equal, the next field decides", Key({Dbl(nan), Int(1)}), Key({Dbl(nan), Int(2)}), 2, -1},
      {"null first", Key({Null()}), Key({Int(-100)}), 1, -1},
      {"null last when descending", Key({Desc(Null())}), Key({Desc(Text("a"))}), 1, 1},
      {"equal nulls go on to the next field", Key({Null(), Text("Berg")}), Key({Null(), Text("Adler")}), 2, 1},
      {"equal nulls in every field", Key({Null(), Null()}), Key({Null(), Null()}), 2, 0},
      {"type order: text before integer", Key({Text("zzz")}), Key({Int(0)}), 1, -1},
      {"type order: integer before double", Key({Int(5)}), Key({Dbl(0)}), 1, -1},
      {"type order: double before identifier", Key({Dbl(5)}), Key({Id(1)}), 1, -1},
      {"ordinal: capitals before small letters", Key({Text("Zeta")}), Key({Text("alpha")}), 1, -1},
      {"ordinal prefix first", Key({Text("Sm")}), Key({Text("Smith")}), 1, -1},
      {"locale: alpha before Zeta", Key({Text("alpha", 2)}), Key({Text("Zeta", 2)}), 1, -1},
      {"descending text", Key({Desc(Text("Adler"))}), Key({Desc(Text("Berg"))}), 1, 1},
      {"second field descending", Key({Int(1), Desc(Int(1))}), Key({Int(1), Desc(Int(2))}), 2, 1},
      {"identifiers", Key({Id(1)}), Key({Id(1)}), 1, 0},
      {"identifiers differ", Key({Id(1)}), Key({Id(2)}), 1, -1},
      {"three fields, last decides", Key({Text("a"), Null(), Dbl(2)}), Key({Text("a"), Null(), Dbl(1)}), 3, 1},
      {"without a segment count", Key({Null(), Int(1)}), Key({Null(), Int(2)}), 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(sort_key::CompareKeys(c.a, c.b, c.segments)), c.expected) << c.what;
    // The swapped call must give the opposite sign, and 0 must stay 0. This finds a rule applied
    // to one side only, such as a NaN test on just the left key.
    EXPECT_EQ(Sign(sort_key::CompareKeys(c.b, c.a, c.segments)), -c.expected) << c.what << " (swapped)";
  }
}

TEST(SortKeys, TheCompareIsATotalOrderOverMixedKeys) {
  // Random keys of two fields (doubles with NaN, texts with nulls): sorting
  // with the compare and checking every pair in order finds no inversion.
  std::mt19937 rng(20261212);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::string> keys;
  // The values are few on purpose: 9 for the first field (null, NaN, -3 to 3) and 5 for the second
  // (null, a to d). At most 45 different keys are spread over 300 entries, so equal first fields
  // and fully equal keys are certain to occur.
  for (int i = 0; i < 300; ++i) {
    const int d = static_cast<int>(rng() % 6);
    const std::string first = d == 0 ? Null() : d == 1 ? Dbl(nan) : Dbl(static_cast<double>(rng() % 7) - 3);
    const int t = static_cast<int>(rng() % 5);
    const std::string second = t == 0 ? Null() : Desc(Text(std::string(1, static_cast<char>('a' + rng() % 4))));
    keys.push_back(Key({first, second}));
  }
  // The sort itself relies on a consistent order: if the compare contradicted itself, the result
  // would be undefined, which is why the pairs are checked afterwards.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::string& a, const std::string& b) { return sort_key::CompareKeys(a, b, 2) < 0; });
  // Compares all 44850 pairs and not just neighbours, since a compare that is not transitive can
  // look right between neighbours and still be wrong further apart.
  for (std::size_t i = 0; i < keys.size(); ++i)
    for (std::size_t j = i + 1; j < keys.size(); ++j)
      ASSERT_LE(sort_key::CompareKeys(keys[i], keys[j], 2), 0) << i << " " << j;
}

class SorterOverDataSet : public DataSetFixture {
protected:
  void SetUp() override {
    // The rows are made for ties and gaps: Name, Amount and Born each have one null, Berg occurs
    // twice (1 and 4), 20.0 twice (2 and 5), and 1 and 5 share a birth date. The second sort field
    // therefore has something to decide.
    ds->SetSource({
        {1, "Berg", 10.0, true, Variant::FromDateTime(EncodeDate(1980, 1, 2))},
        {2, "adler", 20.0, false, Variant::Null()},
        {3, Variant::Null(), 5.0, true, Variant::FromDateTime(EncodeDate(1975, 5, 6))},
        {4, "Berg", Variant::Null(), false, Variant::FromDateTime(EncodeDate(1990, 12, 24))},
        {5, "Adler", 20.0, true, Variant::FromDateTime(EncodeDate(1980, 1, 2))},
    });
    ds->Open();
  }
  // The IDs in the order the sorter's keys give.
  std::vector<int> SortedIds(TGItemAdrListSorter& sorter) {
    // The ID takes the place of the page number in the address, so the sorted list can be read
    // back without going to the records again.
    TaItemAdrList list;
    list.SetLinkType(otString);
    ds->First();
    while (!ds->Eof()) {
      // Id() without an argument is the fixture's, for the current row, and not the key builder of
      // the same name above.
      const int at = list.AddAddress(GdfItemAddress{static_cast<std::uint32_t>(Id()), 0});
      // BuildSortKey works on the record the data set stands on, so the key must be made before
      // Next. The sorter must have been through PrepareSort already.
      list.SetLinkText(at, sorter.BuildSortKey());
      ds->Next();
    }
    sorter.Sort(list);
    std::vector<int> ids;
    for (int i = 0; i < list.Count(); ++i) ids.push_back(static_cast<int>(list.GetAddress(i).Page));
    return ids;
  }
};

TEST_F(SorterOverDataSet, PlainFieldsAreLeftToIndexesUnlessAskedOrGivenAList) {
  TGItemAdrListSorter sorter;
  // Fields after the bar are the descending ones, so Name goes up and Amount down. False means
  // that no keys are needed, yet the order text has been read: both key parts are there.
  EXPECT_FALSE(sorter.PrepareSort(nullptr, ds.get(), nullptr, false, "Name;Amount|Amount"));
  ASSERT_EQ(sorter.KeyPartCount(), 2);
  EXPECT_FALSE(sorter.KeyPart(0).Descending);
  EXPECT_TRUE(sorter.KeyPart(1).Descending);

  // Either the fourth argument or a given list is enough to have keys built for the same plain
  // field.
  EXPECT_TRUE(sorter.PrepareSort(nullptr, ds.get(), nullptr, true, "Name"));
  TaItemAdrList given;
  EXPECT_TRUE(sorter.PrepareSort(&given, ds.get(), nullptr, false, "Name"));
  // Without a structure no field is stored: keys come through the data set.
  EXPECT_FALSE(sorter.Direct());
  // An empty order gives false even with a list, and it drops the key parts of the call before.
  EXPECT_FALSE(sorter.PrepareSort(&given, ds.get(), nullptr, false, ""));
  EXPECT_EQ(sorter.KeyPartCount(), 0);
}

TEST_F(SorterOverDataSet, ACalculatedFieldNeedsKeysAlways) {
  // The set of fields is changed while the data set is closed; reopening it below brings the
  // calculated field into use.
  ds->Close();
  AddPersistentFields(ds.get());
  TField* calc = data::DefaultFieldClass(ftInteger)(ds.get());
  calc->SetFieldName("Minus");
  calc->SetFieldKind(fkCalculated);
  calc->SetDataSet(ds.get());
  // Minus is -ID, so ascending order by Minus turns the IDs round: -5 comes first, which is record
  // 5.
  ds->OnCalcFields = [](TDataSet* d) { d->FieldByName("Minus")->SetAsInteger(-d->FieldByName("ID")->AsInteger()); };
  ds->Open();
  TGItemAdrListSorter sorter;
  // Neither a list is given nor keys asked for, and still the answer is true: the value is
  // computed per record, so no stored index can supply this order.
  EXPECT_TRUE(sorter.PrepareSort(nullptr, ds.get(), nullptr, false, "Minus"));
  EXPECT_FALSE(sorter.KeyPart(0).Direct);
  EXPECT_EQ(SortedIds(sorter), (std::vector<int>{5, 4, 3, 2, 1}));
}

TEST_F(SorterOverDataSet, AnUnknownFieldRaisesTheLookupError) {
  TGItemAdrListSorter sorter;
  // The error comes from PrepareSort itself, before any key is built, and although the first field
  // of the order is valid.
  EXPECT_EQ(DbError([&] { sorter.PrepareSort(nullptr, ds.get(), nullptr, true, "Name;Nope"); }),
            "Feld 'Nope' nicht gefunden");
}

TEST_F(SorterOverDataSet, OrdersByFieldObjectsWithNullsDirectionsAndTextModes) {
  TGItemAdrListSorter sorter;
  struct Case {
    const char* order;
    int mode;
    std::vector<int> ids;
  };
  // "Born;Name" traced: 2 has no date, 3 is from 1975, then 5 and 1 share 1980 and Adler goes
  // before Berg, and 4 is last. In "Amount|Amount" records 2 and 5 have equal keys (20.0), and the
  // expected result keeps 2, which was added first, in front.
  const std::vector<Case> cases{
      // Nulls first; capitals before small letters by character codes; equal
      // names fall through to the next field.
      {"Name;ID|ID", TGItemAdrListSorter::kOrdinal, {3, 5, 4, 1, 2}},
      {"Name;ID|ID", TGItemAdrListSorter::kLocale, {3, 2, 5, 4, 1}},
      // Descending: nulls last.
      {"Amount|Amount", TGItemAdrListSorter::kOrdinal, {2, 5, 1, 3, 4}},
      {"Born;Name", TGItemAdrListSorter::kOrdinal, {2, 3, 5, 1, 4}},
      {"Active;Amount;ID", TGItemAdrListSorter::kOrdinal, {4, 2, 3, 1, 5}},
  };
  for (const Case& c : cases) {
    sorter.SetStringCompareMode(c.mode);
    // One sorter serves all cases, so each call must replace the parts and directions left by the
    // one before.
    ASSERT_TRUE(sorter.PrepareSort(nullptr, ds.get(), nullptr, true, c.order)) << c.order;
    EXPECT_EQ(SortedIds(sorter), c.ids) << c.order << " mode " << c.mode;
  }
}

TEST_F(SorterOverDataSet, ARekeyedEntryFindsItsPlaceByBinarySearch) {
  TGItemAdrListSorter sorter;
  ASSERT_TRUE(sorter.PrepareSort(nullptr, ds.get(), nullptr, true, "Amount;ID"));
  TaItemAdrList list;
  list.SetLinkType(otString);
  for (ds->First(); !ds->Eof(); ds->Next())
    list.SetLinkText(list.AddAddress(GdfItemAddress{static_cast<std::uint32_t>(Id()), 0}), sorter.BuildSortKey());
  sorter.Sort(list);  // 4 (null), 3, 1, 2, 5
  // The binary search below needs a list that is already sorted by the same key parts; this stops
  // the test if the sort did not happen.
  ASSERT_EQ(list.GetAddress(0).Page, 4u);

  // The first equal entry when found, else the insert position.
  ds->First();  // ID 1, Amount 10
  // The sorted amounts are null, 5, 10, 20, 20, so the key of record 1 (10, 1) is found at index
  // 2.
  EXPECT_EQ(sorter.FindSortPosition(list, sorter.BuildSortKey()), 2);
  const std::string between = Key({Dbl(15), Int(0)});
  // 15 lies between 10 (index 2) and 20 (index 3), so the new entry would go in at 3.
  EXPECT_EQ(sorter.FindSortPosition(list, between), 3);
  // Record 4 also has a null amount, but its ID is not null, so the key with two nulls goes before
  // it.
  EXPECT_EQ(sorter.FindSortPosition(list, Key({Null(), Null()})), 0);
  // NaN follows all numbers, so the position is 5, the list's count: the entry would be appended.
  EXPECT_EQ(sorter.FindSortPosition(list, Key({Dbl(std::nan("")), Int(0)})), 5);
}

}  // namespace

// ---------------------------------------------------------------- keys from stored records

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_transaction.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "database/transaction/transaction.h"
#include "support/db_environment.h"

namespace {

struct CallRow {
  const char* name;  // nullptr: null
  int count;
  double amount;
  // A flag of its own, because NaN cannot stand for "no amount": it is a value that is stored and
  // sorted after the numbers, while a null comes first.
  bool hasAmount;
};

class SorterOverTable : public gdatatest::DbFixture {
protected:
  TGdfTable* table = nullptr;
  // A data set with fields of the same names: the sorter takes its sort
  // fields from it, but reads direct keys from the stored records.
  component::Owned<TVectorDataSet> fields = component::MakeOwned<TVectorDataSet>(
      std::vector<ColumnDef>{{"Name", ftString, 20}, {"Count", ftInteger}, {"Amount", ftFloat}});

  void SetUp() override {
    trans->SetName("T");
    CreateAndConnect("Sorted", "sorted.gdb",
                     "create TGdfItemClass TCalls (TGdfCharField Name; TGdfIntegerField Count; TGdfFloatField Amount);"
                     "create table Calls on TCalls");
    table = static_cast<TGdfTable*>(db->Storage()->OpenObject("Calls"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Count identifies the rows in the results; only 3 occurs twice (Meier and Adler). The other
    // fields bring two null names, Meier in two spellings, two NaN amounts and one null amount.
    for (const CallRow& r : std::vector<CallRow>{{"Meier", 3, 2.5, true},
                                                 {"meier", -7, nan, true},
                                                 {nullptr, 2147483647, 0, false},
                                                 {"Adler", 3, -1e10, true},
                                                 {"Meier", -2, nan, true},
                                                 {nullptr, -2147483647, 1, true}}) {
      table->Insert(nullptr);
      // A field that is not set before Post stays null in the stored record.
      if (r.name) table->FieldByName("Name")->SetAsString(r.name);
      static_cast<TGdfIntegerField*>(table->FieldByName("Count"))->SetValue(r.count);
      if (r.hasAmount) static_cast<TGdfFloatField*>(table->FieldByName("Amount"))->SetValue(r.amount);
      table->Post();
    }
    // This data set has no rows at all. It supplies the field definitions for PrepareSort, so the
    // values in the keys can only come from the table.
    fields->Open();
  }
  void TearDown() override {
    fields.reset();
    DbFixture::TearDown();
  }
  // The stored Count values in the order of the sorted keys.
  std::vector<int> SortedCounts(TGItemAdrListSorter& sorter) {
    TaItemAdrList list;
    list.SetLinkType(otString);
    // The keys are read from the record the table stands on, so the walk moves the table and not
    // the fields data set.
    for (table->First(); !table->Eof(); table->Next())
      list.SetLinkText(list.AddAddress(table->CurrentAddress()), sorter.BuildSortKey());
    sorter.Sort(list);
    std::vector<int> counts;
    for (int i = 0; i < list.Count(); ++i) {
      // Back to each record by its address.
      for (table->First(); !table->Eof(); table->Next())
        if (table->CurrentAddress() == list.GetAddress(i)) break;
      // The inner loop broke off at the matching address, so the table now stands on that record.
      counts.push_back(static_cast<TGdfIntegerField*>(table->FieldByName("Count"))->GetValue());
    }
    return counts;
  }
};

TEST_F(SorterOverTable, StoredFieldsGiveDirectKeys) {
  TGItemAdrListSorter sorter;
  // The structure passed here is what lets the sorter match its fields with stored ones; the tests
  // above pass null and get no direct keys.
  ASSERT_TRUE(sorter.PrepareSort(nullptr, fields.get(), table->BaseStructure(), true, "Name;Count"));
  EXPECT_TRUE(sorter.Direct());
  EXPECT_NE(sorter.KeyPart(0).StoredField, nullptr);

  struct Case {
    const char* order;
    int mode;
    std::vector<int> counts;
  };
  // "Amount;Count" traced: the null amount (2147483647), then -1e10 (3), 1 (-2147483647), 2.5 (3),
  // and the two NaN rows by Count, -7 and -2. With Amount descending the NaN rows lead and the
  // null is last, but Count still ascends within the NaN rows.
  const std::vector<Case> cases{
      // Null names first and, equal there, ordered by Count; capitals first.
      {"Name;Count", TGItemAdrListSorter::kOrdinal, {-2147483647, 2147483647, 3, -2, 3, -7}},
      {"Name;Count|Count", TGItemAdrListSorter::kOrdinal, {2147483647, -2147483647, 3, 3, -2, -7}},
      {"Name;Count", TGItemAdrListSorter::kLocale, {-2147483647, 2147483647, 3, -7, -2, 3}},
      // Integers of both signs by value.
      {"Count", TGItemAdrListSorter::kOrdinal, {-2147483647, -7, -2, 3, 3, 2147483647}},
      // NaN after every number, equal among themselves (then Count decides).
      {"Amount;Count", TGItemAdrListSorter::kOrdinal, {2147483647, 3, -2147483647, 3, -7, -2}},
      {"Amount;Count|Amount", TGItemAdrListSorter::kOrdinal, {-7, -2, 3, -2147483647, 3, 2147483647}},
  };
  for (const Case& c : cases) {
    sorter.SetStringCompareMode(c.mode);
    ASSERT_TRUE(sorter.PrepareSort(nullptr, fields.get(), table->BaseStructure(), true, c.order));
    EXPECT_TRUE(sorter.Direct()) << c.order;
    EXPECT_EQ(SortedCounts(sorter), c.counts) << c.order << " mode " << c.mode;
  }
}

TEST_F(SorterOverTable, AFieldTheStructureLacksGoesThroughTheDataSet) {
  auto extra = component::MakeOwned<TVectorDataSet>(
      std::vector<ColumnDef>{{"Name", ftString, 20}, {"Extra", ftInteger}});
  extra->Open();
  TGItemAdrListSorter sorter;
  // TCalls has Name but no Extra, so one part is direct and the other is not. A single part of the
  // second kind is enough to make the sorter as a whole not direct.
  ASSERT_TRUE(sorter.PrepareSort(nullptr, extra.get(), table->BaseStructure(), true, "Name;Extra"));
  EXPECT_TRUE(sorter.KeyPart(0).Direct);
  EXPECT_FALSE(sorter.KeyPart(1).Direct);
  EXPECT_EQ(sorter.KeyPart(1).StoredField, nullptr);
  EXPECT_FALSE(sorter.Direct());
}

}  // namespace

namespace {

// Calls whose caller is a person referred to by an object identifier (here:
// the person's position in the People table, which the reference resolver
// moves to, as the storage's identity lookup does).
class SorterViaReference : public gdatatest::DbFixture {
protected:
  TGdfTable* people = nullptr;
  TGdfTable* calls = nullptr;
  // Counts the resolver's calls, as proof that a sort really went through the references.
  int resolves = 0;

  void SetUp() override {
    trans->SetName("T");
    CreateAndConnect("Refs", "refs.gdb",
                     "create TGdfItemClass TPerson (TGdfCharField Name; TGdfObjectIDField Boss);"
                     "create table People on TPerson;"
                     "create TGdfItemClass TCall (TGdfIntegerField No; TGdfObjectIDField Caller);"
                     "create table Calls on TCall");
    people = static_cast<TGdfTable*>(db->Storage()->OpenObject("People"));
    calls = static_cast<TGdfTable*>(db->Storage()->OpenObject("Calls"));
    // People 1..3: Zoe (boss Adam), Adam (no boss), Mia (boss Zoe).
    for (auto [name, boss] : std::vector<std::pair<const char*, int>>{{"Zoe", 2}, {"Adam", 0}, {"Mia", 1}}) {
      people->Insert(nullptr);
      people->FieldByName("Name")->SetAsString(name);
      // Boss 0 means none: the field is left unset and so is null in the record. The callers below
      // are handled in the same way.
      if (boss) static_cast<TGdfObjectIDField*>(people->FieldByName("Boss"))->SetValue(boss);
      people->Post();
    }
    // Calls 1..5 by caller: Mia, Zoe, nobody, Adam, Mia.
    int no = 1;
    for (int caller : {3, 1, 0, 2, 3}) {
      calls->Insert(nullptr);
      static_cast<TGdfIntegerField*>(calls->FieldByName("No"))->SetValue(no++);
      if (caller) static_cast<TGdfObjectIDField*>(calls->FieldByName("Caller"))->SetValue(caller);
      calls->Post();
    }
  }
  // The result is the class at the people cursor, so it shows the wanted person just until the
  // next call moves that cursor. The function holds the fixture's this pointer and must not
  // outlive it.
  TReferencedClassFunc Resolver() {
    return [this](TGdfObjectIDField* f) -> TGdfItemClass* {
      ++resolves;
      // The value is taken before the cursor moves. On a path such as Caller.Boss.Name the second
      // call gets the Boss field of the people table itself, and its value changes as soon as
      // First() goes to another record.
      const std::int64_t n = f->GetValue();
      // No person has a position below 1. Such a reference, like one beyond the last person
      // further down, gives nullptr and counts as a null name in the key.
      if (n <= 0) return nullptr;
      std::int64_t i = 1;
      for (people->First(); !people->Eof(); people->Next(), ++i)
        if (i == n) return people->CurrentClass();
      return nullptr;
    };
  }
  std::vector<int> SortedCalls(TGItemAdrListSorter& sorter) {
    TaItemAdrList list;
    list.SetLinkType(otString);
    // Building a key may move the people cursor through the resolver, but not the calls cursor
    // that drives this loop.
    for (calls->First(); !calls->Eof(); calls->Next())
      list.SetLinkText(list.AddAddress(calls->CurrentAddress()), sorter.BuildSortKey());
    sorter.Sort(list);
    std::vector<int> out;
    for (int i = 0; i < list.Count(); ++i)
      for (calls->First(); !calls->Eof(); calls->Next())
        if (calls->CurrentAddress() == list.GetAddress(i)) {
          out.push_back(static_cast<TGdfIntegerField*>(calls->FieldByName("No"))->GetValue());
          break;
        }
    return out;
  }
  // A data set with an internal-calculated field of the dotted name.
  component::Owned<TVectorDataSet> DottedFields(const std::string& name) {
    auto ds = component::MakeOwned<TVectorDataSet>(
        std::vector<ColumnDef>{{"No", ftInteger}, {"Caller", ftLargeint}, {name, ftString, 20}});
    // The dotted column is marked as internal-calculated before opening, so that its field is
    // created with that kind and not as a plain data field.
    ds->SetInternalCalcColumns({name});
    ds->Open();
    return ds;
  }
};

TEST_F(SorterViaReference, ADottedFieldIsReadInTheReferencedRecord) {
  auto fields = DottedFields("Caller.Name");
  TGItemAdrListSorter sorter;
  // PrepareSort does not need the resolver, but the keys do: without it the names count as null,
  // as a later test shows.
  sorter.ReferencedClass = Resolver();
  ASSERT_TRUE(sorter.PrepareSort(nullptr, fields.get(), calls->BaseStructure(), false, "Caller.Name;No|No"));
  const TLinkField& part = sorter.KeyPart(0);
  EXPECT_TRUE(part.Direct);
  EXPECT_TRUE(part.ViaReference);
  EXPECT_FALSE(part.MultiLevel);
  EXPECT_EQ(part.Path, "Name");
  // The stored field is the reference itself, Caller, and not the name; Path holds what remains to
  // be read in the record it refers to.
  EXPECT_EQ(part.StoredField, calls->BaseStructure()->FieldByName("Caller"));
  EXPECT_TRUE(sorter.Direct());
  // No caller first; then Adam (4), Mia (5 before 1: No descending), Zoe (2).
  EXPECT_EQ(SortedCalls(sorter), (std::vector<int>{3, 4, 5, 1, 2}));
  EXPECT_GT(resolves, 0);
}

TEST_F(SorterViaReference, AMultiLevelPathFollowsEveryReference) {
  auto fields = DottedFields("Caller.Boss.Name");
  TGItemAdrListSorter sorter;
  sorter.ReferencedClass = Resolver();
  // Names found: call 1 goes from Mia to Zoe, call 2 from Zoe to Adam. Call 3 has no caller and
  // call 4 no boss, so a break at either step gives a null. The nulls come first, ordered by No,
  // then Adam (2), then Zoe (1 and 5).
  ASSERT_TRUE(sorter.PrepareSort(nullptr, fields.get(), calls->BaseStructure(), false, "Caller.Boss.Name;No"));
  EXPECT_TRUE(sorter.KeyPart(0).MultiLevel);
  EXPECT_EQ(sorter.KeyPart(0).Path, "Boss.Name");
  // Bosses: call 1 Mia->Zoe, 2 Zoe->Adam, 3 none, 4 Adam->none, 5 Mia->Zoe.
  EXPECT_EQ(SortedCalls(sorter), (std::vector<int>{3, 4, 2, 1, 5}));
}

TEST_F(SorterViaReference, WithoutAResolverOrAPathThereIsNoStoredValue) {
  auto fields = DottedFields("Caller.Name");
  TGItemAdrListSorter sorter;
  // ReferencedClass is left unset on purpose. PrepareSort still succeeds, and the missing resolver
  // shows only in the values.
  ASSERT_TRUE(sorter.PrepareSort(nullptr, fields.get(), calls->BaseStructure(), false, "Caller.Name;No|No"));
  EXPECT_EQ(sorter.KeyPart(0).ResolveField(nullptr), nullptr);
  // Every caller's name counts as null: No alone orders.
  EXPECT_EQ(SortedCalls(sorter), (std::vector<int>{5, 4, 3, 2, 1}));

  // A dotted name over a field that is no reference goes through the data set.
  auto other = DottedFields("No.Name");
  // No is an integer field, so there is no reference to follow; keys are needed all the same,
  // which is why the answer is true.
  ASSERT_TRUE(sorter.PrepareSort(nullptr, other.get(), calls->BaseStructure(), false, "No.Name"));
  EXPECT_FALSE(sorter.KeyPart(0).Direct);
  EXPECT_FALSE(sorter.KeyPart(0).ViaReference);
  EXPECT_FALSE(sorter.Direct());
}

TEST_F(SorterViaReference, ALookupOverAReferenceIsDirect) {
  auto ds = component::MakeOwned<TVectorDataSet>(std::vector<ColumnDef>{{"No", ftInteger}, {"Caller", ftLargeint}});
  auto lookupSource = component::MakeOwned<TVectorDataSet>(std::vector<ColumnDef>{{"ID", ftLargeint}, {"Name", ftString, 20}});
  // The fields are created by hand because the lookup field has to stand beside them; each is
  // complete before SetDataSet attaches it.
  for (const ColumnDef& c : std::vector<ColumnDef>{{"No", ftInteger}, {"Caller", ftLargeint}}) {
    TField* f = data::DefaultFieldClass(c.type)(ds.get());
    f->SetFieldName(c.name);
    f->SetDataSet(ds.get());
  }
  TField* lookup = data::DefaultFieldClass(ftString)(ds.get());
  lookup->SetFieldName("CallerName");
  lookup->SetSize(20);
  lookup->SetFieldKind(fkLookup);
  // Caller is matched with ID in the lookup data set, and Name is the result. For the sorter this
  // says the same as the path Caller.Name.
  lookup->SetLookupDataSet(lookupSource.get());
  lookup->SetKeyFields("Caller");
  lookup->SetLookupKeyFields("ID");
  lookup->SetLookupResultField("Name");
  lookup->SetDataSet(ds.get());
  lookupSource->Open();
  ds->Open();

  TGItemAdrListSorter sorter;
  sorter.ReferencedClass = Resolver();
  // The lookup data set has no rows, so a key made from the lookup field's own value would have no
  // name in it. The expected order, the same as for Caller.Name, can come only from the people
  // records.
  ASSERT_TRUE(sorter.PrepareSort(nullptr, ds.get(), calls->BaseStructure(), false, "CallerName;No|No"));
  EXPECT_TRUE(sorter.KeyPart(0).Direct);
  EXPECT_TRUE(sorter.KeyPart(0).ViaReference);
  EXPECT_EQ(sorter.KeyPart(0).Path, "Name");
  EXPECT_EQ(SortedCalls(sorter), (std::vector<int>{3, 4, 5, 1, 2}));
}

}  // namespace
