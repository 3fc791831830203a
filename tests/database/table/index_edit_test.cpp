// Indexes as lists of their own: entries inserted, edited and deleted
// directly ("Key Violation" for a duplicate), keys that are prefixes
// (PartialKeyTail), and the separators that keep inner pages short.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "database/store/byte_order.h"
#include "database/store/gdf_exception.h"
#include "database/store/packed_record.h"
#include "database/table/field_types.h"
#include "database/table/index.h"
#include "database/table/table.h"
#include "tests/database/support/schema_fixture.h"

using database::GetU32;
using database::PutU32;
using database_test::MessageOf;
using database_test::TableFixture;

namespace {

std::string Bytes(const std::string& text) { return text + std::string(1, '\0'); }

class IndexEditTest : public TableFixture {
protected:
  IndexEditTest()
      : TableFixture("create TGdfItemClass TCalls (TGdfCharField Name; TGdfIntegerField Count);"
                     "create table Calls on TCalls;"
                     "create unique index IX on Calls (Name, DESC Count);"
                     "create index NX on Calls (Name)",
                     "Calls") {}
  TGdfTable& Calls() { return Table(); }
  GdfItemAddress Put(const std::string& name, int count) {
    TGdfTable& t = Calls();
    t.Insert(nullptr);
    t.FieldByName("Name")->SetAsString(name);
    static_cast<TGdfIntegerField*>(t.FieldByName("Count"))->SetValue(count);
    t.Post();
    return t.CurrentAddress();
  }
  // The entries of an index as "name/count", read from the entries
  // themselves (not through the table).
  static std::vector<std::string> Entries(TGdfIndex& ix) {
    std::vector<std::string> out;
    TPageReaderLock lock(ix.PageReader());
    GdfItemAddress a;
    for (const GdfItem* e = ix.FirstItem(a); e; e = ix.NextItem(a)) {
      const GdfPackedRecord* r = e + database::kEntryKey;
      std::string row = PackedFieldText(r, 0);
      const std::uint8_t* p;
      int n;
      if (ix.Unique() && PackedField(r, 1, p, n) && n == 4) row += "/" + std::to_string(static_cast<std::int32_t>(GetU32(p)));
      out.push_back(row);
    }
    return out;
  }
  // An entry of the index with the given values (nullptr: null).
  static std::string Key(TGdfIndex& ix, const std::vector<std::string*>& values) {
    std::vector<std::pair<const std::uint8_t*, int>> parts;
    for (std::string* v : values)
      parts.emplace_back(v ? reinterpret_cast<const std::uint8_t*>(v->data()) : nullptr, v ? static_cast<int>(v->size()) : 0);
    return ix.MakeKey(parts);
  }
  static const GdfItem* AsItem(const std::string& s) { return reinterpret_cast<const GdfItem*>(s.data()); }
  static std::string Int(std::int32_t v) {
    std::string s(4, '\0');
    PutU32(s.data(), static_cast<std::uint32_t>(v));
    return s;
  }
  static std::string Ref(const GdfItemAddress& a) {
    std::string s(6, '\0');
    a.Store(s.data());
    return s;
  }
};

}  // namespace

TEST_F(IndexEditTest, InsertEditAndDeleteEntriesDirectly) {
  const GdfItemAddress a = Put("a", 1);
  Put("b", 2);
  TGdfIndex& ix = Index("IX");
  TGdfItemClass* s = ix.Insert(nullptr);
  ASSERT_EQ(s, ix.Structure());
  EXPECT_EQ(ix.ListState, 3);
  // While inserting, a second insert is refused.
  EXPECT_EQ(ix.Insert(nullptr), nullptr);
  s->FieldByName("Name")->SetAsString("c");
  static_cast<TGdfIntegerField*>(s->FieldByName("Count"))->SetValue(5);
  static_cast<TGdfShortReferenceField*>(s->FieldByName("REF$Calls"))->SetAddress(a);
  ix.Post();
  EXPECT_EQ(ix.ListState, 1);
  EXPECT_EQ(Entries(ix), (std::vector<std::string>{"a/1", "b/2", "c/5"}));
  // A duplicate key: the silent abort with "Key Violation", nothing changed.
  ix.Insert(nullptr);
  s->FieldByName("Name")->SetAsString("b");
  static_cast<TGdfIntegerField*>(s->FieldByName("Count"))->SetValue(2);
  try {
    ix.Post();
    ADD_FAILURE() << "duplicate accepted";
  } catch (const EAbort& e) {
    EXPECT_STREQ(e.what(), "Key Violation");
  }
  EXPECT_EQ(ix.ListState, 1);
  EXPECT_EQ(Entries(ix), (std::vector<std::string>{"a/1", "b/2", "c/5"}));
  // Edit: the first entry gets another key and moves.
  ix.First();
  ix.Edit();
  EXPECT_EQ(s->FieldByName("Name")->GetAsString(), "a");
  s->FieldByName("Name")->SetAsString("d");
  ix.Post();
  EXPECT_EQ(Entries(ix), (std::vector<std::string>{"b/2", "c/5", "d/1"}));
  // An edit onto another entry's key is refused and keeps the entry.
  ix.First();
  ix.Edit();
  s->FieldByName("Name")->SetAsString("c");
  static_cast<TGdfIntegerField*>(s->FieldByName("Count"))->SetValue(5);
  EXPECT_EQ(MessageOf([&] { ix.Post(); }), "Key Violation");
  EXPECT_EQ(Entries(ix), (std::vector<std::string>{"b/2", "c/5", "d/1"}));
  // An edit that keeps the key (only the reference changes) stays in place.
  ix.First();
  const GdfItemAddress before = ix.EntryAddress();
  ix.Edit();
  static_cast<TGdfShortReferenceField*>(s->FieldByName("REF$Calls"))->SetAddress(a);
  ix.Post();
  EXPECT_EQ(ix.EntryAddress(), before);
  EXPECT_EQ(Entries(ix), (std::vector<std::string>{"b/2", "c/5", "d/1"}));
  // Delete removes the current entry.
  ix.First();
  ix.Delete();
  EXPECT_EQ(Entries(ix), (std::vector<std::string>{"c/5", "d/1"}));
  // Past the last entry there is nothing to edit.
  ix.Last();
  ix.Next();
  EXPECT_EQ(MessageOf([&] { ix.Edit(); }), "Cannot edit EOF: " + AddressToText(ix.EntryAddress()));
  // The entry under the index's cursor is the current one, also when the
  // cursor was put there directly.
  ix.Last();
  const GdfItemAddress last = ix.EntryAddress();
  ix.First();
  ix.Provider()->SetAddress(last);
  ix.Delete();
  EXPECT_EQ(Entries(ix), (std::vector<std::string>{"c/5"}));
}

TEST_F(IndexEditTest, PrefixKeysSortBeforeTheirExtensions) {
  TGdfIndex& ix = Index("IX");
  std::string b = Bytes("b"), one = Int(1);
  const std::string prefix = Key(ix, {&b});
  const std::string full = Key(ix, {&b, &one});
  // Two key fields; the prefix has one value and equals its extensions...
  EXPECT_FALSE(ix.KeyStructure()->PartialKeyTail);
  EXPECT_EQ(ix.KeyCompare(AsItem(prefix), AsItem(full)), 0);
  // ...unless PartialKeyTail puts it before them.
  ix.KeyStructure()->PartialKeyTail = true;
  EXPECT_EQ(ix.KeyCompare(AsItem(prefix), AsItem(full)), -2);
  EXPECT_EQ(ix.KeyCompare(AsItem(full), AsItem(prefix)), 2);
  const std::string other = Key(ix, {&b, &one});
  EXPECT_EQ(ix.KeyCompare(AsItem(full), AsItem(other)), 0);  // full keys: no difference
  // Seeks and ranges use a key as a prefix either way.
  Put("a", 1);
  Put("b", 1);
  Put("b", 9);
  Put("c", 3);
  TGdfTable& t = Calls();
  for (const bool tail : {true, false}) {
    SCOPED_TRACE(tail);
    ix.KeyStructure()->PartialKeyTail = tail;
    t.SetActiveIndex(&ix);
    t.Insert(nullptr);
    t.FieldByName("Name")->SetAsString("b");
    EXPECT_TRUE(ix.SeekPrefix(true));
    EXPECT_EQ(t.FieldByName("Count")->GetAsString(), "9");  // DESC Count: 9 first
    t.Insert(nullptr);
    t.FieldByName("Name")->SetAsString("b");
    EXPECT_TRUE(ix.SeekPast(true));
    EXPECT_EQ(t.FieldByName("Count")->GetAsString(), "1");  // the last "b"
    t.Insert(nullptr);
    t.FieldByName("Name")->SetAsString("b");
    ix.SetRange(true);
    t.Cancel();
    std::vector<std::string> rows;
    for (t.First(); !t.Eof(); t.Next()) rows.push_back(t.FieldByName("Count")->GetAsString());
    EXPECT_EQ(rows, (std::vector<std::string>{"9", "1"}));
    rows.clear();
    for (t.Last(); !t.Eof(); t.Prior()) rows.push_back(t.FieldByName("Count")->GetAsString());
    EXPECT_EQ(rows, (std::vector<std::string>{"1", "9"}));
    ix.ClearRange();
    t.SetActiveIndex(nullptr);
  }
  ix.KeyStructure()->PartialKeyTail = false;
}

TEST_F(IndexEditTest, SeparatorCases) {
  TGdfIndex& unique = Index("IX");  // Name, DESC Count; reference outside the key
  TGdfIndex& plain = Index("NX");   // Name, then the reference as a key field
  std::string abc = Bytes("abc"), abdzz = Bytes("abdzz"), abd = Bytes("abd"), b = Bytes("b");
  std::string one = Int(1), two = Int(2), seven = Int(7);
  std::string r1 = Ref({4, 1}), r2 = Ref({4, 2});
  std::string sep;
  // The first differing field is shortened; the separator stops there.
  ASSERT_TRUE(plain.KeySeparator(AsItem(Key(plain, {&abc, &r1})), AsItem(Key(plain, {&abdzz, &r2})), sep));
  EXPECT_EQ(sep, Key(plain, {&abd}));
  ASSERT_TRUE(plain.KeySeparator(AsItem(Key(plain, {&abc, &r1})), AsItem(Key(plain, {&b, &r2})), sep));
  EXPECT_EQ(sep, Key(plain, {&b}));
  // Equal names, different references: the last key field cannot shrink.
  EXPECT_FALSE(plain.KeySeparator(AsItem(Key(plain, {&abc, &r1})), AsItem(Key(plain, {&abc, &r2})), sep));
  // A descending field keeps the right entry's value: differing in the last
  // key field, nothing is gained.
  EXPECT_FALSE(unique.KeySeparator(AsItem(Key(unique, {&abc, &seven, &r1})), AsItem(Key(unique, {&abc, &two, &r2})), sep));
  // Values after the differing field are left out.
  ASSERT_TRUE(unique.KeySeparator(AsItem(Key(unique, {&abc, &one, &r1})), AsItem(Key(unique, {&abdzz, &two, &r2})), sep));
  EXPECT_EQ(sep, Key(unique, {&abd}));
  // The left entry greater than the right one.
  EXPECT_EQ(MessageOf([&] {
              unique.KeySeparator(AsItem(Key(unique, {&b, &one, &r1})), AsItem(Key(unique, {&abc, &one, &r2})), sep);
            }),
            "Index out of order");
  // Equal keys with the first key field at FieldIndex 0: no separator.
  EXPECT_FALSE(unique.KeySeparator(AsItem(Key(unique, {&abc, &one, &r1})), AsItem(Key(unique, {&abc, &one, &r2})), sep));
  // The separator keeps the right entry's child page.
  std::string right = Key(plain, {&abdzz, &r2});
  PutU32(right.data() + database::kEntryChild, 77);
  ASSERT_TRUE(plain.KeySeparator(AsItem(Key(plain, {&abc, &r1})), AsItem(right), sep));
  EXPECT_EQ(GetU32(sep.data() + database::kEntryChild), 77u);
}

TEST_F(IndexEditTest, ManyLongKeysStayFindableThroughShortSeparators) {
  // Long names that share a long head: the inner pages hold short separators.
  const std::string head(300, 'x');
  std::vector<std::string> names;
  for (int i = 0; i < 1500; ++i) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%05d", (i * 7919) % 1500);
    names.push_back(head + tail + std::string(200, 'y'));
  }
  for (const std::string& n : names) Put(n, 1);
  TGdfIndex& nx = Index("NX");
  const std::vector<std::uint32_t> inner = nx.InnerPages();
  ASSERT_FALSE(inner.empty());
  // Inner entries are far shorter than the 500-byte names.
  std::size_t shortest = SIZE_MAX;
  {
    TPageReaderLock lock(nx.PageReader());
    for (std::uint32_t page : inner) {
      std::uint8_t* p = nx.GetListPage(page, false);
      GdfItemBlock* block = nx.BlockOf(p, page);
      for (int i = 0; i < SlotCount(block); ++i) shortest = std::min<std::size_t>(shortest, ItemLength(ItemOfSlot(block, i)));
    }
  }
  EXPECT_LT(shortest, 330u);
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> seen;
  TGdfTable& t = Calls();
  t.SetActiveIndex(&nx);
  for (t.First(); !t.Eof(); t.Next()) seen.push_back(t.FieldByName("Name")->GetAsString());
  EXPECT_EQ(seen, sorted);
  // Every key is found from the root.
  int found = 0;
  for (std::size_t i = 0; i < names.size(); i += 7) {
    t.Insert(nullptr);
    t.FieldByName("Name")->SetAsString(names[i]);
    if (nx.SeekPrefix(true) && t.FieldByName("Name")->GetAsString() == names[i]) ++found;
  }
  t.Cancel();
  EXPECT_EQ(found, static_cast<int>((names.size() + 6) / 7));
  t.SetActiveIndex(nullptr);
  // Rebuilt in bulk (separators from the bulk load) gives the same order.
  nx.Rebuild(true);
  seen.clear();
  t.SetActiveIndex(&nx);
  for (t.First(); !t.Eof(); t.Next()) seen.push_back(t.FieldByName("Name")->GetAsString());
  EXPECT_EQ(seen, sorted);
  t.SetActiveIndex(nullptr);
}
