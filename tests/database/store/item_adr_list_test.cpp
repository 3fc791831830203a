/*
 * Exercises a list of item addresses with attached links, and a sparse map from 32-bit keys to
 * pointers. The list starts out in address order and can search by halves; sorting it otherwise or
 * overwriting an address ends that order, and lookups must still find their entries. The map adds
 * blocks as keys need them and gives them up as keys go. Both can own what they point to, which
 * the tests prove by counting destructions.
 */
#include "database/store/item_adr_list.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/component/class_info.h"

namespace {

// Every second page number has its top bit set, so a signed comparison would put those pages first
// and fail the order check. Addresses may repeat among the 500, so the lookups compare the address
// found and not the index 123.
TEST(ItemAdrList, SortedByAddressFindsByBinarySearch) {
  TaItemAdrList list;
  std::mt19937 rng(4);
  for (int i = 0; i < 500; ++i)
    list.AddAddress({static_cast<std::uint32_t>(rng() % 100 + (i % 2 ? 0x80000000u : 0)), static_cast<std::uint16_t>(rng() % 7)});
  for (int i = 1; i < list.Count(); ++i) {
    TItemAdrRec a, b;
    a.Address = list.GetAddress(i - 1);
    b.Address = list.GetAddress(i);
    ASSERT_LE(CompareItemAddresses(a, b, nullptr), 0);  // pages unsigned
  }
  const GdfItemAddress probe = list.GetAddress(123);
  int index = -1;
  EXPECT_TRUE(list.FindAddress(probe, index));
  EXPECT_EQ(list.GetAddress(index), probe);
  EXPECT_EQ(list.GetAddress(list.IndexOfAddress(probe)), probe);
  EXPECT_FALSE(list.FindAddress({50, 9}, index));  // slot 9 never added
  EXPECT_EQ(list.IndexOfAddress({50, 9}), -1);
}

// The subtraction cannot overflow here, as the links compared lie between 0 and 49.
int ByLinkDescending(const TItemAdrRec& a, const TItemAdrRec& b, void*) { return b.Integer - a.Integer; }

TEST(ItemAdrList, SortByAnotherOrderSearchesLinearly) {
  TaItemAdrList list;
  // 3 and 50 share no factor, so i * 3 % 50 gives each link from 0 to 49 exactly once, in an order
  // unlike that of the pages.
  for (int i = 0; i < 50; ++i) list.AddAddressWithValue({static_cast<std::uint32_t>(i), 0}, i * 3 % 50);
  list.SortBy(&ByLinkDescending, nullptr);
  EXPECT_FALSE(list.SortedForInsert());
  EXPECT_FALSE(list.SortedForSearch());
  for (int i = 1; i < list.Count(); ++i) EXPECT_GE(list.GetItem(i - 1).Integer, list.GetItem(i).Integer);
  for (int i = 0; i < 50; ++i) {
    const int at = list.IndexOfAddress({static_cast<std::uint32_t>(i), 0});
    ASSERT_GE(at, 0);
    EXPECT_EQ(list.GetAddress(at).Page, static_cast<std::uint32_t>(i));
  }
  int index = -1;
  EXPECT_FALSE(list.FindAddress({99, 0}, index));
  // A linear search that finds nothing leaves the index at the end of the list.
  EXPECT_EQ(index, list.Count());
  // Sorted by a compare function that is not the address order: binary
  // search would compare addresses in a list that is not in address order.
  list.Sort(&ByLinkDescending, nullptr);
  EXPECT_EQ(list.GetAddress(list.IndexOfAddress({7, 0})).Page, 7u);
}

TEST(ItemAdrList, SetAddressKeepsLinkAndDropsTheOrder) {
  TaItemAdrList list;
  list.AddAddressWithValue({1, 0}, 10);
  list.AddAddressWithValue({2, 0}, 20);
  list.AddAddressWithValue({3, 0}, 30);
  // {9, 9} now stands before {2, 0} and {3, 0}. A search that still relied on address order could
  // miss it, so the list has to notice that its order is gone.
  list.SetAddress(0, {9, 9});
  EXPECT_EQ(list.GetItem(0).Integer, 10);
  EXPECT_EQ(list.IndexOfAddress({9, 9}), 0);
  EXPECT_THROW(list.SetAddress(3, {1, 1}), EAListError);
}

TEST(ItemAdrList, LinkTypes) {
  TaItemAdrList list;
  list.AddAddress({1, 1});
  try {
    list.SetLinkType(otString);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "List must be empty to change type");
  }
  try {
    // The refused type change must have left the list as it was: its links are still objects and
    // take no text.
    list.SetLinkText(0, "x");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot Convert to otObject");
  }
  list.Clear();
  list.SetLinkType(otString);
  list.AddAddress({1, 1});
  list.SetLinkText(0, "Text");
  EXPECT_EQ(list.GetLinkText(0), "Text");
  list.Delete(0);
  EXPECT_EQ(list.Count(), 0);
}

// The counter is held by reference and must outlive each object, which is why the test declares it
// outside the list's scope.
struct TCounted : TObject {
  explicit TCounted(int& alive) : alive_(alive) { ++alive_; }
  ~TCounted() override { --alive_; }
  int& alive_;
};

TEST(ItemAdrList, OwnedObjectsAreFreed) {
  int alive = 0;
  {
    TaItemAdrList list;
    list.SetOwnsObjects(true);
    for (int i = 0; i < 3; ++i) {
      TItemAdrRec rec;
      rec.Address = {static_cast<std::uint32_t>(i), 0};
      // release() hands the object over to the list, which from then on is the one to delete it,
      // in Delete or in its destructor.
      rec.Object = std::make_unique<TCounted>(alive).release();
      list.Add(rec);
    }
    EXPECT_EQ(alive, 3);
    list.Delete(1);
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);
}

TEST(SparseMap, KeysMapToTheirBlocks) {
  GdfSparseMap map;
  // Never initialised, since the map stores only the addresses of these elements and nothing reads
  // the ints.
  int values[8];
  // The keys sit on both sides of the range borders 256, 256 + 65536 = 65792 and 65792 + 16777216
  // = 16843008.
  const std::uint32_t keys[] = {0, 255, 256, 65791, 65792, 16843007u, 16843008u, 0xFFFFFFFFu};
  for (int i = 0; i < 8; ++i) MapSet(map, keys[i], &values[i]);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(MapGet(map, keys[i]), &values[i]) << keys[i];
  EXPECT_EQ(MapGet(map, 1), nullptr);
  EXPECT_EQ(MapGet(map, 65793), nullptr);
  // 255 is root 0; 256 and 65791 share root 1 (blocks 0 and 255); 65792
  // opens root 2 with two blocks.
  GdfSparseMap small;
  MapSet(small, 255, &values[0]);
  EXPECT_EQ(small.BlockCount(), 1);
  MapSet(small, 256, &values[0]);
  EXPECT_EQ(small.BlockCount(), 3);
  MapSet(small, 65791, &values[0]);
  EXPECT_EQ(small.BlockCount(), 4);
  MapSet(small, 65792, &values[0]);
  EXPECT_EQ(small.BlockCount(), 7);
}

TEST(SparseMap, RemovingTheLastKeyReleasesEmptiedBlocks) {
  GdfSparseMap map;
  map.KeepBlocks = true;
  int value = 0;
  MapSet(map, 70000, &value);
  EXPECT_EQ(map.BlockCount(), 3);
  // Setting null removes the key. It was the only one, so all three blocks on its path become
  // empty and move to the kept ones.
  MapSet(map, 70000, nullptr);
  EXPECT_EQ(map.LastRemoved, &value);
  EXPECT_EQ(map.BlockCount(), 0);
  EXPECT_EQ(map.KeptBlockCount(), 3);
  MapSet(map, 70001, &value);  // reuses the kept blocks
  EXPECT_EQ(map.KeptBlockCount(), 0);
  EXPECT_EQ(MapGet(map, 70000), nullptr);
}

TEST(SparseMap, OwnedValuesAreFreed) {
  static int freed = 0;
  // The static outlives a run of the test, so a repeated run in the same process has to start from
  // 0 again.
  freed = 0;
  {
    GdfSparseMap map([](void* v) { std::unique_ptr<int> owned(static_cast<int*>(v)); ++freed; });
    map.OwnsValues = true;
    for (std::uint32_t k = 0; k < 1000; k += 7) map.Set(k * 1000, std::make_unique<int>(1).release());
    // 7000 is the key stored for k = 7, so its value is freed here. The loop made 994 / 7 + 1 =
    // 143 values, and the final count includes this one.
    map.Set(7000, nullptr);
    EXPECT_EQ(freed, 1);
  }
  EXPECT_EQ(freed, 143);
}

}  // namespace
