/*
 * Tests THashList, which maps string keys to untyped pointers and keeps a search tree in each
 * bucket. Where the shape of a tree matters, the list gets a single bucket, and the pre-order key
 * sequence collected through Iterate shows how the nodes hang together. Other tests use more
 * buckets to check lookup, resizing and callbacks. At the end random operations run on a list and
 * a std::map side by side, with upper-cased keys in the map.
 */
#include "lists/hash_list.h"

#include <gtest/gtest.h>

#include "fuzz_config.h"

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Only the addresses count: tests compare the stored pointers and don't read the numbers.
int g_a = 1, g_b = 2, g_c = 3;

// Returning true lets Iterate go on. The userData must point to a vector of strings, since the
// cast can't check it.
bool CollectKey(void* userData, const std::string& key, void*&) {
  static_cast<std::vector<std::string>*>(userData)->push_back(key);
  return true;
}

// Keys come back as they were first spelled. Within a tree a node precedes its left and then its
// right subtree, so the result describes a shape only when there is one bucket.
std::vector<std::string> PreOrder(THashList& l) {
  std::vector<std::string> keys;
  l.Iterate(&keys, &CollectKey);
  return keys;
}

// One bucket: the whole list is one search tree, so its shape is visible.
std::unique_ptr<THashList> Tree(std::initializer_list<const char*> keys) {
  // The order of the keys decides the shape: the first becomes the root and each later one is hung
  // below as a leaf.
  auto l = std::make_unique<THashList>(CaseInsensitiveTraits(), 1);
  for (const char* k : keys) l->Add(k, &g_a);
  return l;
}

TEST(HashList, CaseInsensitiveKeysAreOneKey) {
  THashList l(CaseInsensitiveTraits(), 101);
  l.Add("Hello", &g_a);
  try {
    l.Add("HELLO", &g_b);
    // Reached only if Add didn't throw; FAIL then ends the test. The checks after the handler show
    // that the refused Add left the first entry's data alone.
    FAIL();
  } catch (const EHashList& e) {
    EXPECT_STREQ(e.what(), "Duplicate hash list entry: HELLO");
  }
  void* data = nullptr;
  EXPECT_TRUE(l.Find("hello", data));
  EXPECT_EQ(data, &g_a);
  l.SetData("HeLLo", &g_c);  // replaces the data, keeps the first spelling
  EXPECT_EQ(l.GetData("hello"), &g_c);
  EXPECT_EQ(PreOrder(l), (std::vector<std::string>{"Hello"}));
  EXPECT_EQ(l.Count(), 1);
}

TEST(HashList, NonAsciiCaseMakesDifferentKeys) {
  THashList l(CaseInsensitiveTraits(), 101);
  // The hex escape ends before the r, which is no hex digit, so the literal needs no splitting.
  // The lookups below show that the ASCII letters still fold while the first byte must match
  // exactly.
  l.Add("\xE4rger", &g_a);  // "ärger"
  l.Add("\xC4rger", &g_b);  // "Ärger"
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.GetData("\xE4RGER"), &g_a);
  EXPECT_EQ(l.GetData("\xC4RGER"), &g_b);
}

TEST(HashList, MissingKeys) {
  THashList l(CaseInsensitiveTraits(), 101);
  void* data = &g_c;
  EXPECT_FALSE(l.Find("x", data));
  EXPECT_EQ(data, &g_c);  // untouched when absent
  EXPECT_EQ(l.GetData("x"), nullptr);
  EXPECT_FALSE(l.Exists("x"));
  try {
    l.Remove("x");
    FAIL();
  } catch (const EHashList& e) {
    EXPECT_STREQ(e.what(), "Tried to remove invalid node: x");
  }
  l.RemoveData(&g_a);  // nothing to remove is no error
  EXPECT_EQ(l.Count(), 0);
}

TEST(HashList, TraitsAreRequired) {
  try {
    THashList l(nullptr, 101);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "HashList must have traits");
  }
}

// The key is folded before hashing: "a" gives the code of "A", 65, and "ab" gives 65 * 16 + 66 =
// 1106.
TEST(HashList, ElfHashOfUpperCasedKey) {
  const THashListTraits* t = CaseInsensitiveTraits();
  EXPECT_EQ(t->Hash(""), 0u);
  EXPECT_EQ(t->Hash("a"), 65u);
  EXPECT_EQ(t->Hash("ab"), (65u << 4) + 66u);
  EXPECT_EQ(t->Hash("abc"), t->Hash("ABC"));
  std::mt19937 rng(1);
  for (int i = 0; i < 2000; ++i) {
    std::string k(static_cast<std::size_t>(rng() % 40), ' ');
    // Any byte may occur, zero and values above 127 included. The ELF hash clears its top four
    // bits at each step, so a result must stay below 2^28.
    for (char& c : k) c = static_cast<char>(rng() % 256);
    EXPECT_LT(t->Hash(k), 1u << 28) << i;
  }
}

TEST(HashList, DeletionsAlternateSuccessorAndPredecessor) {
  //        M
  //     F     T
  //    B H   R W
  //     G J
  auto l = Tree({"M", "F", "T", "B", "H", "R", "W", "G", "J"});
  EXPECT_EQ(PreOrder(*l), (std::vector<std::string>{"M", "F", "B", "H", "G", "J", "T", "R", "W"}));
  // R is the leftmost node below T. It is a leaf, so T merely loses its left child and F's side is
  // untouched.
  l->Remove("M");  // successor R takes the root
  EXPECT_EQ(PreOrder(*l), (std::vector<std::string>{"R", "F", "B", "H", "G", "J", "T", "W"}));
  // The list remembers that the last deletion used the successor, so now the rightmost node of the
  // left subtree is taken: F, H, J.
  l->Remove("R");  // predecessor J takes the root
  EXPECT_EQ(PreOrder(*l), (std::vector<std::string>{"J", "F", "B", "H", "G", "T", "W"}));
  EXPECT_EQ(l->Count(), 7);
  for (const char* k : {"B", "F", "G", "H", "J", "T", "W"}) EXPECT_TRUE(l->Exists(k)) << k;
}

struct DeleteCase {
  const char* name;
  std::vector<const char*> build;
  int priorDeletes;  // deletions of a separate key first, to flip the mode
  const char* victim;
  std::vector<std::string> expected;
};

class DeleteShapes : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteShapes, KeepsTheTreeOrdered) {
  const auto& c = GetParam();
  auto l = std::make_unique<THashList>(CaseInsensitiveTraits(), 1);
  for (const char* k : c.build) l->Add(k, &g_a);
  // ZZZ sorts behind every key of the cases, so it comes and goes as a leaf and leaves the shape
  // alone, yet its removal switches the side used next. One round therefore makes the victim's
  // deletion use the predecessor.
  for (int i = 0; i < c.priorDeletes; ++i) {
    l->Add("ZZZ", &g_b);
    l->Remove("ZZZ");
  }
  l->Remove(c.victim);
  EXPECT_EQ(PreOrder(*l), c.expected);
}

// In SuccRightNoLeft, T takes the place of M, keeps W on its right and receives F on its left,
// which reads T, F, W in pre-order. PredLeftNoRight mirrors this: F moves up, keeps B and receives
// T.
INSTANTIATE_TEST_SUITE_P(
    HashList, DeleteShapes,
    ::testing::Values(
        // With the successor: no right subtree -> the left one moves up.
        DeleteCase{"SuccNoRight", {"M", "F", "B"}, 0, "M", {"F", "B"}},
        // Right child without left child -> it moves up and adopts the left.
        DeleteCase{"SuccRightNoLeft", {"M", "F", "T", "W"}, 0, "M", {"T", "F", "W"}},
        // With the predecessor: no left subtree -> the right one moves up.
        DeleteCase{"PredNoLeft", {"M", "T", "W"}, 1, "M", {"T", "W"}},
        // Left child without right child -> it moves up and adopts the right.
        DeleteCase{"PredLeftNoRight", {"M", "F", "T", "B"}, 1, "M", {"F", "B", "T"}},
        // Leaf deletion either way.
        DeleteCase{"Leaf", {"M", "F", "T"}, 0, "T", {"M", "F"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HashList, IterateStopsWhenTheCallbackSaysSo) {
  THashList l(CaseInsensitiveTraits(), 7);
  for (const char* k : {"a", "b", "c", "d", "e"}) l.Add(k, &g_a);
  int visits = 0;
  // The lambda captures nothing, so it converts to the plain function pointer Iterate takes, and
  // the counter travels through userData. One false must end the walk for the remaining buckets as
  // well, not just for the current tree.
  l.Iterate(&visits, [](void* ud, const std::string&, void*&) {
    ++*static_cast<int*>(ud);
    return false;
  });
  EXPECT_EQ(visits, 1);
}

TEST(HashList, IterateMayChangeData) {
  THashList l(CaseInsensitiveTraits(), 7);
  for (const char* k : {"a", "b", "c"}) l.Add(k, &g_a);
  // The data parameter refers to the pointer inside the list, so assigning to it changes the
  // entry; the key is const and can't be changed.
  l.Iterate(&g_b, [](void* ud, const std::string&, void*& data) {
    data = ud;
    return true;
  });
  for (const char* k : {"a", "b", "c"}) EXPECT_EQ(l.GetData(k), &g_b);
}

TEST(HashList, RemoveDataDeletesEveryMatchIncludingAncestors) {
  auto l = std::make_unique<THashList>(CaseInsensitiveTraits(), 1);
  // Matches at the root, in the middle and at leaves of one tree.
  const std::pair<const char*, int*> entries[] = {{"M", &g_a}, {"F", &g_b}, {"T", &g_a}, {"B", &g_a},
                                                  {"H", &g_b}, {"R", &g_c}, {"W", &g_a}};
  for (const auto& [k, d] : entries) l->Add(k, d);
  l->RemoveData(&g_a);
  EXPECT_EQ(l->Count(), 3);
  for (const char* k : {"F", "H", "R"}) EXPECT_TRUE(l->Exists(k)) << k;
  for (const char* k : {"M", "T", "B", "W"}) EXPECT_FALSE(l->Exists(k)) << k;
}

TEST(HashList, ResizingKeepsEveryEntry) {
  THashList l(CaseInsensitiveTraits(), 101);
  std::vector<std::string> keys;
  for (int i = 0; i < 500; ++i) keys.push_back("key" + std::to_string(i));
  // Each entry's data is the address of its own key in the vector. The vector must be filled
  // before this loop, since growing it later could move the strings and leave the stored addresses
  // dangling.
  for (const auto& k : keys) l.Add(k, const_cast<std::string*>(&k));
  // Going from 101 to 7 buckets, each entry has to be found again under the new count with its
  // data unchanged.
  l.SetBucketCount(7);
  EXPECT_EQ(l.BucketCount(), 7u);
  EXPECT_EQ(l.Count(), 500);
  for (const auto& k : keys) EXPECT_EQ(l.GetData(k), &k);
  try {
    // Zero buckets would leave the 500 entries no place, so the call throws and must change
    // nothing; after Clear the same call is accepted.
    l.SetBucketCount(0);
    FAIL();
  } catch (const EHashList& e) {
    EXPECT_STREQ(e.what(), "HashList: must be empty to set size to zero");
  }
  EXPECT_EQ(l.Count(), 500);
  l.Clear();
  EXPECT_EQ(l.BucketCount(), 7u);  // buckets stay
  l.SetBucketCount(0);
  EXPECT_EQ(l.BucketCount(), 0u);
  EXPECT_FALSE(l.Exists("key1"));          // no buckets: nothing there
  EXPECT_THROW(l.Add("x", &g_a), EHashList);  // and nothing can go in
  l.SetBucketCount(3);
  l.Add("x", &g_a);
  EXPECT_EQ(l.GetData("X"), &g_a);
}

TEST(HashList, FreeDataCallbackFreesAndClears) {
  struct Owned {
    explicit Owned(int* c) : count(c) {}
    ~Owned() { ++*count; }
    int* count;
  };
  int freed = 0;
  THashList l(CaseInsensitiveTraits(), 11);
  for (const char* k : {"a", "b", "c"}) l.Add(k, new Owned(&freed));
  // The callback deletes the object and nulls the entry's pointer, but the entry itself stays.
  // GetData gives null for a missing key too, so it is Count that shows the three keys are still
  // present.
  l.Iterate(nullptr, &FreeDataCallback<Owned>);
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(l.GetData("a"), nullptr);
  EXPECT_EQ(l.Count(), 3);
}

TEST(HashList, ReleaseHashListNullsTheVariable) {
  auto l = std::make_unique<THashList>(CaseInsensitiveTraits(), 11);
  l->Add("a", &g_a);
  // The data is the address of a global, so releasing the list must not try to free it.
  ReleaseHashList(l);
  EXPECT_EQ(l, nullptr);
}

// Must fold the way the list's traits do, ASCII letters only; otherwise the model would merge or
// separate keys differently from the list.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Random operations against a map model: every key must stay findable
// through any sequence of adds, replacements and deletions.
TEST(HashList, RandomOperationsMatchAMapModel) {
  std::mt19937 rng(fuzz::Seed(2024));
  // With one bucket all keys share a tree, which strains deletion; with 101 they are spread out.
  // The generator runs on between the rounds, so each gets its own sequence.
  for (std::uint32_t buckets : {1u, 3u, 101u}) {
    THashList l(CaseInsensitiveTraits(), buckets);
    std::map<std::string, void*> model;  // upper-cased key -> data
    static int values[8];
    for (int step = 0; step < 3000 * fuzz::Scale(); ++step) {
      // Case folding leaves four letters, so there are only 4 + 16 + 64 = 84 distinct keys. That
      // makes duplicates, replacements and successful removals frequent.
      std::string key(1 + rng() % 3, 'a');
      for (char& c : key) c = "aAbBcCdD"[rng() % 8];
      void* data = &values[rng() % 8];
      const std::string uk = Upper(key);
      switch (rng() % 5) {
        case 0:
        case 1:
          if (model.count(uk)) {
            EXPECT_THROW(l.Add(key, data), EHashList);
          } else {
            l.Add(key, data);
            model[uk] = data;
          }
          break;
        case 2:
          l.SetData(key, data);
          model[uk] = data;
          break;
        case 3:
          if (model.count(uk)) {
            // Remove returns the data it held. The model entry is erased only afterwards, because
            // the comparison still reads it.
            EXPECT_EQ(l.Remove(key), model[uk]);
            model.erase(uk);
          } else {
            EXPECT_THROW(l.Remove(key), EHashList);
          }
          break;
        case 4: {
          // Only eight pointers are in use, so one call can drop several entries at once and
          // restructure a tree repeatedly.
          const void* victim = &values[rng() % 8];
          l.RemoveData(victim);
          std::erase_if(model, [&](const auto& kv) { return kv.second == victim; });
          break;
        }
      }
      // Comparing after each step stops the test at the first operation that makes the two differ,
      // and the step number tells which it was.
      ASSERT_EQ(l.Count(), static_cast<int>(model.size())) << "step " << step;
    }
    for (const auto& [k, d] : model) EXPECT_EQ(l.GetData(k), d) << k;
    // Counts the nodes the walk really reaches, so a subtree cut off by a deletion would show up
    // here.
    EXPECT_EQ(PreOrder(l).size(), model.size());
  }
}

}  // namespace
