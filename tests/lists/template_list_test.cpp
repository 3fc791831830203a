/*
 * Tests TaTemplateList, the growing array that takes a dispose callback, a user data pointer and a
 * compare function. A compare function makes the list start out sorted, and two flags then say
 * whether inserting and searching may rely on the order. The tests cover growth, binary search,
 * duplicate modes, loss and return of the flags, the order of disposal and QuickSort. Disposals
 * are recorded in globals, so a test that reads them has to reset them first.
 */
#include "lists/template_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// Compares instead of subtracting, which could overflow for values far apart.
int CompareInt(const int& a, const int& b, void*) { return a < b ? -1 : (a > b ? 1 : 0); }

// Items with a key and a tag: the tag tells equal keys apart.
struct Tagged {
  int key = 0;
  int tag = 0;
  // Ignores the tag, as CompareTagged does, so sorted and unsorted lists agree on what a duplicate
  // is.
  bool operator==(const Tagged& o) const { return key == o.key; }
};
int CompareTagged(const Tagged& a, const Tagged& b, void*) { return CompareInt(a.key, b.key, nullptr); }

// Shared by several tests and not reset between them. It holds tags, because the keys of equal
// items couldn't show which one was disposed.
std::vector<int> g_disposed;
void RecordDispose(Tagged& slot) { g_disposed.push_back(slot.tag); }

using IntList = TaTemplateList<int>;
using TaggedList = TaTemplateList<Tagged>;

std::vector<int> Contents(const IntList& l) {
  std::vector<int> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l.GetItem(i));
  return v;
}
std::vector<int> Tags(const TaggedList& l) {
  std::vector<int> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l.GetItem(i).tag);
  return v;
}

TEST(TemplateList, CreateSetsFlagsFromCompare) {
  IntList unsorted(nullptr, nullptr, nullptr);
  EXPECT_FALSE(unsorted.SortedForInsert());
  EXPECT_FALSE(unsorted.SortedForSearch());
  EXPECT_EQ(unsorted.DupMode(), lists::dupAccept);
  IntList sorted(nullptr, nullptr, &CompareInt);
  EXPECT_TRUE(sorted.SortedForInsert());
  EXPECT_TRUE(sorted.SortedForSearch());
  EXPECT_EQ(sorted.Count(), 0);
}

TEST(TemplateList, CapacityGrowsBySchedule) {
  // Appending grows when Count >= capacity - 1: the capacities follow
  // 0, 4, 8, 12, 28, 44, 60, 76, 95, 118.
  IntList l(nullptr, nullptr, nullptr);
  std::vector<int> seen{l.Capacity()};
  for (int i = 0; i < 100; ++i) {
    // With capacity 4 the fourth Add finds Count at 3 and grows to 8. The steps are 4, then 16,
    // then a quarter of the capacity: 76 + 19 = 95 and 95 + 23 = 118.
    l.Add(i);
    if (l.Capacity() != seen.back()) seen.push_back(l.Capacity());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 4, 8, 12, 28, 44, 60, 76, 95, 118}));
}

TEST(TemplateList, SortedAddGrowsOnlyWhenFull) {
  IntList l(nullptr, nullptr, &CompareInt);
  // Adds 10, 9, 8, 7, each in front of the others. The fourth still fits, whereas an appending
  // list would already have grown.
  for (int i = 0; i < 4; ++i) l.Add(10 - i);
  EXPECT_EQ(l.Capacity(), 4);  // inserting fills every slot
  l.Add(0);
  EXPECT_EQ(l.Capacity(), 8);
  EXPECT_EQ(Contents(l), (std::vector<int>{0, 7, 8, 9, 10}));
}

// An item found at index i gives i + 1, and an absent one gives minus its insert position. So 20,
// first at index 1, gives 2; 25 belongs at 4 and gives -4. Zero means absent and to be inserted at
// the front.
TEST(TemplateList, BinarySearchEncoding) {
  IntList l(nullptr, nullptr, &CompareInt);
  EXPECT_EQ(l.BinarySearch(5, &CompareInt, nullptr), 0);  // empty: absent at 0
  for (int x : {10, 20, 20, 20, 30}) l.Add(x);
  struct Case {
    int key, expected;
  } cases[] = {{5, 0}, {10, 1}, {15, -1}, {20, 2}, {25, -4}, {30, 5}, {35, -5}};
  for (const auto& c : cases) EXPECT_EQ(l.BinarySearch(c.key, &CompareInt, nullptr), c.expected) << c.key;
  EXPECT_EQ(l.IndexOf(20, true), 1);  // the first of the equal items
  EXPECT_EQ(l.IndexOf(25, true), -1);
}

TEST(TemplateList, SortedDuplicateGoesAfterFirstEqual) {
  TaggedList l(nullptr, nullptr, &CompareTagged);
  l.Add({1, 1});
  l.Add({5, 2});
  l.Add({5, 3});  // equal items at 1 and 2
  EXPECT_EQ(Tags(l), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(l.Add({5, 4}), 2);  // directly after the first equal item
  EXPECT_EQ(Tags(l), (std::vector<int>{1, 2, 4, 3}));
}

struct DupCase {
  const char* name;
  bool sorted;
  std::uint8_t mode;
  bool raises;
  // Not looked at when the case raises an error.
  int expectedIndex;
  std::vector<int> expectedTags;
  std::vector<int> expectedDisposed;
};

class DupModes : public ::testing::TestWithParam<DupCase> {};

TEST_P(DupModes, AddOfAnEqualItem) {
  const DupCase& c = GetParam();
  g_disposed.clear();
  TaggedList l(&RecordDispose, nullptr, c.sorted ? &CompareTagged : nullptr);
  l.Add({3, 1});
  l.Add({7, 2});
  // Set after the first two items, so the mode only governs the Add of {7, 9}, which equals {7, 2}
  // at index 1.
  l.SetDupMode(c.mode);
  if (c.raises) {
    try {
      l.Add({7, 9});
      FAIL() << "no error";
    } catch (const EAListError& e) {
      EXPECT_STREQ(e.what(), "In der Stringliste sind Duplikate nicht erlaubt");
    }
  } else {
    EXPECT_EQ(l.Add({7, 9}), c.expectedIndex);
  }
  EXPECT_EQ(Tags(l), c.expectedTags);
  EXPECT_EQ(g_disposed, c.expectedDisposed);
}

// Replacing disposes the old item, tag 2, and puts the new one at the same index. When the new
// item is ignored or refused, nothing is disposed, so releasing it is left to the caller. The
// value 200 shows that a mode above 3 also replaces.
INSTANTIATE_TEST_SUITE_P(
    TemplateList, DupModes,
    ::testing::Values(DupCase{"SortedKeep", true, 0, false, 1, {1, 2}, {}},
                      DupCase{"SortedAccept", true, 1, false, 2, {1, 2, 9}, {}},
                      DupCase{"SortedError", true, 2, true, 0, {1, 2}, {}},
                      DupCase{"SortedReplace", true, 3, false, 1, {1, 9}, {2}},
                      DupCase{"SortedReplace200", true, 200, false, 1, {1, 9}, {2}},
                      DupCase{"UnsortedKeep", false, 0, false, 1, {1, 2}, {}},
                      DupCase{"UnsortedAccept", false, 1, false, 2, {1, 2, 9}, {}},
                      DupCase{"UnsortedError", false, 2, true, 0, {1, 2}, {}},
                      DupCase{"UnsortedReplace", false, 3, false, 1, {1, 9}, {2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TemplateList, InsertAppliesDuplicatesMode) {
  g_disposed.clear();
  TaggedList l(&RecordDispose, nullptr, nullptr);
  l.Add({1, 1});
  l.Add({2, 2});
  l.SetDupMode(lists::dupIgnore);
  // The duplicate is searched in the whole list, not just at the given index. The equal item
  // stands at 1, so the requested position 0 plays no part, here or in the replacing call below.
  l.Insert(0, {2, 5}, false);
  EXPECT_EQ(Tags(l), (std::vector<int>{1, 2}));
  l.SetDupMode(lists::dupReplace);
  l.Insert(0, {2, 6}, false);
  EXPECT_EQ(Tags(l), (std::vector<int>{1, 6}));
  EXPECT_EQ(g_disposed, (std::vector<int>{2}));
  l.SetDupMode(lists::dupError);
  EXPECT_THROW(l.Insert(0, {1, 7}, false), EAListError);
  EXPECT_EQ(Tags(l), (std::vector<int>{1, 6}));
}

TEST(TemplateList, InsertAtCountAppendsAndUnsorts) {
  IntList l(nullptr, nullptr, &CompareInt);
  l.Add(5);
  l.Add(1);
  // With false as the last argument the list stops counting as sorted, even for an append. The 0
  // behind 5 does break the order, so a binary search could no longer be relied on.
  l.Insert(l.Count(), 0, false);
  EXPECT_EQ(Contents(l), (std::vector<int>{1, 5, 0}));
  EXPECT_FALSE(l.SortedForInsert());
  EXPECT_FALSE(l.SortedForSearch());
  EXPECT_EQ(l.Add(3), 3);  // unsorted now: appends
  l.Clear();
  EXPECT_TRUE(l.SortedForInsert());  // Clear restores the flags
  EXPECT_TRUE(l.SortedForSearch());
  EXPECT_EQ(l.Capacity(), 0);
}

TEST(TemplateList, InsertKeepSortedTrustsTheCaller) {
  IntList l(nullptr, nullptr, &CompareInt);
  l.Add(1);
  l.Add(9);
  // With true the flags stay set, so the caller must choose a position that fits the order: 5 goes
  // between 1 and 9.
  l.Insert(1, 5, true);
  EXPECT_TRUE(l.SortedForInsert());
  EXPECT_EQ(Contents(l), (std::vector<int>{1, 5, 9}));
}

TEST(TemplateList, IndexChecks) {
  IntList l(nullptr, nullptr, nullptr);
  l.Add(1);
  // With one item, index 1 is out of range for get, delete and replace, but insert accepts it as
  // an append; its first bad index is 2.
  struct Case {
    const char* op;
    int index;
  } cases[] = {{"get", -1}, {"get", 1}, {"delete", 1}, {"delete", -3}, {"insert", 2}, {"insert", -1},
               {"replace", 1}};
  for (const auto& c : cases) {
    try {
      const std::string op = c.op;
      if (op == "get")
        l.GetItem(c.index);
      else if (op == "delete")
        l.Delete(c.index);
      else if (op == "insert")
        l.Insert(c.index, 7, false);
      else
        l.ReplaceAt(c.index, 7);
      ADD_FAILURE() << c.op << " " << c.index << " did not raise";
    } catch (const EAListError& e) {
      // The literal is split after \xFC because the b that follows is a hex digit and would be
      // read as part of the escape.
      EXPECT_EQ(std::string(e.what()), "Listenindex \xFC" "berschreitet das Maximum (" + std::to_string(c.index) + ")");
    }
  }
  EXPECT_EQ(Contents(l), (std::vector<int>{1}));
}

const TaggedList* g_watched = nullptr;
int g_countSeenByDispose = -1;
Tagged g_slotSeen;
void WatchDispose(Tagged& slot) {
  // Reads the list while Delete is still running, so g_watched must point to it before the first
  // disposal.
  g_countSeenByDispose = g_watched->Count();
  g_slotSeen = slot;
}

TEST(TemplateList, DeleteDisposesWithListAlreadyConsistent) {
  TaggedList l(&WatchDispose, nullptr, nullptr);
  g_watched = &l;
  l.Add({4, 44});
  l.Delete(0);
  // The callback must see the item already gone from the list while the slot it receives still
  // holds the value. A callback that looks at the list then finds no half-removed entry.
  EXPECT_EQ(g_countSeenByDispose, 0);
  EXPECT_EQ(g_slotSeen.tag, 44);
  EXPECT_EQ(l.Count(), 0);
  // The list is empty by now, so its destructor has no item to dispose and the null pointer isn't
  // used.
  g_watched = nullptr;
}

TEST(TemplateList, ClearDisposesLastToFirst) {
  g_disposed.clear();
  {
    TaggedList l(&RecordDispose, nullptr, nullptr);
    for (int i = 1; i <= 4; ++i) l.Add({i, i});
    l.Clear();
    EXPECT_EQ(g_disposed, (std::vector<int>{4, 3, 2, 1}));
    l.Add({9, 9});
  }
  EXPECT_EQ(g_disposed, (std::vector<int>{4, 3, 2, 1, 9}));  // destruction clears
}

TEST(TemplateList, SetSortedFalseKeepsOrder) {
  IntList l(nullptr, nullptr, &CompareInt);
  for (int x : {3, 1, 2}) l.Add(x);
  // Only switches the sorting off: the items stay where they are and the next Add appends.
  // Switching it on again sorts what has gathered meanwhile.
  l.SetSorted(false);
  l.Add(0);
  EXPECT_EQ(Contents(l), (std::vector<int>{1, 2, 3, 0}));
  l.SetSorted(true);
  EXPECT_EQ(Contents(l), (std::vector<int>{0, 1, 2, 3}));
}

// Orders that stress the partitioning: the sort must order them all, and
// must not run out of pending ranges.
std::vector<int> Pattern(const std::string& kind, int n) {
  std::vector<int> v(static_cast<std::size_t>(n));
  // A fixed seed gives the same data on each run, so a failure can be repeated.
  std::mt19937 rng(42);
  for (int i = 0; i < n; ++i) {
    int x = 0;
    if (kind == "ascending") x = i;
    else if (kind == "descending") x = n - i;
    else if (kind == "equal") x = 7;
    else if (kind == "organpipe") x = i < n / 2 ? i : n - i;
    else if (kind == "sawtooth") x = i % 17;
    else if (kind == "fewdistinct") x = static_cast<int>(rng() % 3);
    else x = static_cast<int>(rng());
    v[static_cast<std::size_t>(i)] = x;
  }
  // This kind was filled with random numbers above and is now overwritten. For n = 6 the result is
  // 0, 3, 1, 4, 2, 5.
  if (kind == "median3killer") {
    // Classic median-of-three adversary: pairs interleaved from both ends.
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = (i % 2 == 0) ? i / 2 : n / 2 + i / 2;
  }
  return v;
}

class QuickSortOrders : public ::testing::TestWithParam<const char*> {};

TEST_P(QuickSortOrders, SortsEveryOrder) {
  for (int n : {0, 1, 2, 5, 6, 7, 100, 1000, 200000}) {
    const auto data = Pattern(GetParam(), n);
    // Without a compare function Add appends, so the pattern reaches QuickSort in its given order;
    // the compare function is passed to the sort directly.
    IntList l(nullptr, nullptr, nullptr);
    for (int x : data) l.Add(x);
    l.QuickSort(&CompareInt, nullptr);
    auto expected = data;
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(Contents(l), expected) << GetParam() << " n=" << n;
    EXPECT_FALSE(l.SortedForInsert());  // QuickSort leaves the flags alone
  }
}

INSTANTIATE_TEST_SUITE_P(TemplateList, QuickSortOrders,
                         ::testing::Values("ascending", "descending", "equal", "organpipe", "sawtooth",
                                           "fewdistinct", "random", "median3killer"));

int g_calls = 0;
// Ignores its arguments and returns -1, 0 or 1 at random, so no order of the items can satisfy it.
int RandomCompare(const int&, const int&, void*) {
  ++g_calls;
  static std::mt19937 rng(3);
  return static_cast<int>(rng() % 3) - 1;
}

TEST(TemplateList, QuickSortSurvivesAnInconsistentCompare) {
  IntList l(nullptr, nullptr, nullptr);
  for (int i = 0; i < 5000; ++i) l.Add(i);
  // No sorted result can be expected here. The sort must still finish, stay inside the array and
  // only swap items, so the values 0 to 4999 must each be present once.
  l.QuickSort(&RandomCompare, nullptr);
  auto v = Contents(l);
  std::sort(v.begin(), v.end());
  std::vector<int> all(5000);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(v, all);  // a permutation: nothing lost or duplicated
}

TEST(TemplateList, UserDataReachesCompare) {
  struct Ctx {
    int calls = 0;
  } ctx;
  // Capturing nothing lets the lambda become a plain function pointer, which the + forces. The
  // context arrives through the list's user data, so ctx is declared first and outlives the list.
  auto cmp = [](const int& a, const int& b, void* ud) {
    ++static_cast<Ctx*>(ud)->calls;
    return CompareInt(a, b, nullptr);
  };
  IntList l(nullptr, &ctx, +cmp);
  for (int x : {5, 3, 9, 1}) l.Add(x);
  // The number of comparisons depends on the search, so the test only asks that some took place.
  EXPECT_GT(ctx.calls, 0);
  EXPECT_EQ(l.UserData(), &ctx);
  EXPECT_EQ(Contents(l), (std::vector<int>{1, 3, 5, 9}));
}

}  // namespace
