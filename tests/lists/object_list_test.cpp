/*
 * Tests the list of object pointers with and without ownership. Each Probe appends its id to a log
 * when destroyed, so the log tells which objects were freed and in what order. The log is declared
 * first because it has to outlive the objects.
 */
#include "lists/object_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Probe {
  Probe(std::vector<int>* log, int id) : log(log), id(id) {}
  virtual ~Probe() { log->push_back(id); }
  std::vector<int>* log;
  int id;
};
using ProbeList = TaObjectListOf<Probe>;

TEST(ObjectList, OwningListFreesWhatItDrops) {
  std::vector<int> log;
  Probe* kept = nullptr;
  {
    ProbeList l(true);
    for (int i = 1; i <= 5; ++i) l.Add(new Probe(&log, i));
    kept = l.GetObject(1);
    // Extracting 2 leaves 1, 3, 4, 5. Deleting index 0 then frees 1, so index 1 holds 4, and 3 and
    // 5 remain for the destructor.
    EXPECT_EQ(l.Extract(kept), kept);  // handed back, not freed
    l.Delete(0);                       // 1
    EXPECT_EQ(l.Remove(l.GetObject(1)), 1);  // 4
    EXPECT_EQ(log, (std::vector<int>{1, 4}));
  }
  EXPECT_EQ(log, (std::vector<int>{1, 4, 5, 3}));  // destruction: last to first
  delete kept;
}

TEST(ObjectList, NonOwningListFreesNothing) {
  std::vector<int> log;
  Probe a(&log, 1), b(&log, 2);
  {
    ProbeList l(false);
    l.Add(&a);
    l.Add(&b);
    l.Add(&a);  // duplicates accepted
    // Only the first of the two entries goes, which leaves b, a.
    EXPECT_EQ(l.Remove(&a), 0);
    EXPECT_EQ(l.GetObject(1), &a);
    EXPECT_EQ(l.Remove(nullptr), -1);
    EXPECT_EQ(l.Extract(nullptr), nullptr);
  }
  EXPECT_TRUE(log.empty());
}

TEST(ObjectList, SetOwnsObjectsTakesEffectForLaterDrops) {
  std::vector<int> log;
  ProbeList l(false);
  auto p = std::make_unique<Probe>(&log, 7);
  l.Add(p.release());
  EXPECT_EQ(l.DisposeProc(), nullptr);
  // Ownership is looked up when an item is dropped, so it covers the probe added earlier.
  l.SetOwnsObjects(true);
  EXPECT_NE(l.DisposeProc(), nullptr);
  l.Clear();
  EXPECT_EQ(log, (std::vector<int>{7}));
}

TEST(ObjectList, PackShrinksCapacityToCount) {
  std::vector<int> log;
  Probe a(&log, 1);
  ProbeList l(false);
  for (int i = 0; i < 10; ++i) l.Add(&a);
  EXPECT_EQ(l.Capacity(), 12);
  // Capacity now equals Count, so the next Add has to grow the array first.
  l.Pack();
  EXPECT_EQ(l.Capacity(), 10);
  l.Add(&a);  // still works after packing
  EXPECT_EQ(l.Count(), 11);
}

TEST(ObjectList, ObjectItemFreeClearsTheSlotFirst) {
  std::vector<int> log;
  Probe* slot = new Probe(&log, 3);
  ObjectItemFree(slot);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(log, (std::vector<int>{3}));
}

}  // namespace
