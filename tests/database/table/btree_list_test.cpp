// B-tree lists against std::multimap: random inserts, finds and deletes in
// phases (bulk load, deletes until compaction, drop and rebuild, commit and
// reopen), with the tree's invariants checked after each phase.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "database/schema/btree_list.h"
#include "database/store/byte_order.h"
#include "database/store/cache_pool.h"
#include "database/store/file_format.h"
#include "database/store/gdf_exception.h"
#include "database/table/index.h"
#include "tests/database/support/store_session.h"

using namespace database;
using namespace database_test;

namespace {

// Orders by the common prefix as unsigned bytes, then the shorter key first, so "ab" comes before
// "abc". This is the order of std::string, which the multimap oracle uses; if the two differed,
// the comparisons with lower_bound would fail.
int CompareEntries(const GdfItem* a, const GdfItem* b) {
  const int la = ItemLength(a) - kEntryKey;
  const int lb = ItemLength(b) - kEntryKey;
  const int c = std::memcmp(a + kEntryKey, b + kEntryKey, static_cast<std::size_t>(std::min(la, lb)));
  if (c != 0) return c < 0 ? -1 : 1;
  return la < lb ? -1 : (la > lb ? 1 : 0);
}

// Copies the key out of the page, so the result stays valid when the entry is deleted or its page
// changes.
std::string KeyOf(const GdfItem* e) {
  return std::string(reinterpret_cast<const char*>(e + kEntryKey), ItemLength(e) - kEntryKey);
}

// Integer keys big-endian, so that bytes order like numbers.
std::string IntKey(std::uint32_t v) {
  std::string k(4, '\0');
  // 258 becomes the bytes 0, 0, 1, 2 and sorts after 255, which is 0, 0, 0, 255. Lowest byte
  // first, the two would sort the other way round.
  for (int i = 0; i < 4; ++i) k[static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  return k;
}

std::string TextKey(std::mt19937& rng) {
  // Lengths run from 1 to 40 over six letters, so short keys repeat often and exercise the
  // duplicate handling.
  std::string k(1 + rng() % 40, 'a');
  for (char& c : k) c = static_cast<char>('a' + rng() % 6);
  return k;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultOperations = 100000;  // sanitizer builds run ten times slower
#else
constexpr int kDefaultOperations = 1000000;
#endif

int Operations() {
  const char* env = std::getenv("TELVANTO_DB_BTREE_OPS");
  // Values below 1000 are raised to it, as is text that is not a number, for which atoi gives 0.
  return env ? std::max(1000, std::atoi(env)) : kDefaultOperations;
}

// A larger page cache for the fuzz run: with the default 512 pages most of
// the time goes into compressing evicted pages, which the store tests cover.
struct TCacheScope {
  TCacheScope() { TCachePool::Instance().Configure(4096); }
  // The pool is shared by the whole process; the destructor restores the size even when a failed
  // ASSERT leaves the test early.
  ~TCacheScope() { TCachePool::Instance().Configure(512); }
};

class BtreeTest : public ::testing::Test {
protected:
  void SetUp() override {
    session = std::make_unique<TStoreSession>(std::make_shared<TGdfLocalFiler>(dir.File("tree.gdf"), false, "TREE"));
    session->Start(false);
  }
  void Reopen() {
    session->Commit();
    // The old session is gone before a new filer opens the same file. List pointers taken earlier
    // die with it, so callers fetch them again through Get.
    session.reset();
    session = std::make_unique<TStoreSession>(std::make_shared<TGdfLocalFiler>(dir.File("tree.gdf"), false, "TREE"));
    session->Start(false);
  }
  TGdfBtreeList* Define(const std::string& name, bool duplicates, int balance = 50) {
    auto* t = static_cast<TGdfBtreeList*>(session->Storage().DefineObject("TGdfBtreeList", name, true));
    t->Hdr()->SetAllowDuplicates(duplicates);
    t->Hdr()->SetBalance(balance);
    t->SetCompare(CompareEntries);
    return t;
  }
  TGdfBtreeList* Get(const std::string& name) {
    auto* t = static_cast<TGdfBtreeList*>(session->Storage().ChildByName(name));
    // The comparison is a function set on the object in memory, so a list from a newly opened
    // storage needs it again before any search. Duplicates and balance sit in the header and are
    // not set here.
    t->SetCompare(CompareEntries);
    return t;
  }

  // Chain order equals the oracle; separators bracket their subtrees; the
  // count is right; no inner page is on the chain.
  static void Check(TGdfBtreeList* t, const std::multimap<std::string, int>& oracle, const char* phase) {
    SCOPED_TRACE(phase);
    std::vector<std::string> keys;
    GdfItemAddress a;
    for (GdfItem* e = t->FirstItem(a); e; e = t->NextItem(a)) keys.push_back(KeyOf(e));
    ASSERT_EQ(keys.size(), oracle.size());
    std::size_t i = 0;
    // The message is built only on failure, after i++ has run, hence i - 1.
    for (const auto& [k, v] : oracle) ASSERT_EQ(keys[i++], k) << "position " << i - 1;
    EXPECT_EQ(t->Count(), static_cast<std::int64_t>(oracle.size()));
    std::uint32_t page;
    const std::vector<std::uint32_t> inner = t->InnerPages();
    for (std::uint8_t* p = t->FirstPage(page); p; p = t->NextPage(page)) {
      EXPECT_EQ(p[kPageFlagsOffset] & 3, 0) << "page " << page;
      EXPECT_EQ(std::count(inner.begin(), inner.end(), page), 0) << "inner page " << page << " on the chain";
    }
    // The chain walk above does not touch the inner pages, so wrong separators would only show in
    // this descent. Null bounds mean unbounded.
    if (t->HasTree()) CheckSubtree(t, t->Hdr()->RootPg(), nullptr, nullptr);
  }
  // Every key below page lies in [low, high).
  static void CheckSubtree(TGdfBtreeList* t, std::uint32_t page, const std::string* low, const std::string* high) {
    std::uint8_t* p = t->GetListPage(page, false);
    ASSERT_NE(p, nullptr);
    GdfItemBlock* block = t->BlockOf(p, page);
    std::vector<std::string> entries;
    std::vector<std::uint32_t> children;
    for (int s = 0; s < SlotCount(block); ++s) {
      entries.push_back(KeyOf(ItemOfSlot(block, s)));
      // Read for leaf entries too, but used only below the check that the page is an inner one.
      children.push_back(GetU32(ItemOfSlot(block, s) + kEntryChild));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (low) {
        ASSERT_GE(entries[i], *low);
      }
      if (high) {
        ASSERT_LE(entries[i], *high);  // equal keys may sit left of a separator
      }
      if (i) {
        ASSERT_LE(entries[i - 1], entries[i]);
      }
    }
    // Both low flag bits set mark an inner page; leaves on the chain have neither, as Check
    // expects.
    if ((p[kPageFlagsOffset] & 3) != 3) return;
    const std::uint32_t leftmost = GetU32(p + 4);
    // An inner page with n entries has n + 1 children, the leftmost one kept in the page header.
    // With separators 10 and 20 inside the bounds 5 and 30, the leftmost child is checked against
    // 5 to 10, the next against 10 to 20 and the last against 20 to 30. Without entries the
    // leftmost child inherits both bounds.
    CheckSubtree(t, leftmost, low, entries.empty() ? high : &entries[0]);
    for (std::size_t i = 0; i < entries.size(); ++i)
      CheckSubtree(t, children[i], &entries[i], i + 1 < entries.size() ? &entries[i + 1] : high);
  }

  TTempDir dir;
  std::unique_ptr<TStoreSession> session;
};


TEST_F(BtreeTest, RandomOperationsMatchTheOracleThroughEveryPhase) {
  // Inserts, finds and deletes over four lists (integer and text keys,
  // duplicates off and on): a quarter bulk load, the rest random operations,
  // then the deletes that make compaction run.
  TCacheScope cache;
  const int total = Operations();
  // With 1000000 operations each list gets 250000: 62500 in the bulk load and 187500 random ones.
  // The deletes that follow come on top.
  const int perList = total / 4;
  long long executed = 0;
  int listNo = 0;
  for (bool text : {false, true}) {
    for (bool dup : {false, true}) {
      const std::string name = "T" + std::to_string(listNo++);
      SCOPED_TRACE(name + (text ? " text" : " int") + (dup ? " dup" : " unique"));
      // A fixed seed per list makes a failure repeatable.
      std::mt19937 rng(1234 + listNo);
      std::multimap<std::string, int> oracle;
      auto key = [&] { return text ? TextKey(rng) : IntKey(static_cast<std::uint32_t>(rng() % 200000)); };
      TGdfBtreeList* t = Define(name, dup);
      // Bulk load: appended unsorted, sorted once, tree built.
      for (int i = 0; i < perList / 4; ++i) {
        ++executed;
        const std::string k = key();
        // The oracle is a multimap and would take the repeated key, so a unique list has to be
        // kept free of it here.
        if (!dup && oracle.count(k)) continue;
        const std::string e = MakeEntry(k.data(), static_cast<int>(k.size()));
        GdfItemAddress a;
        t->AddRecord(reinterpret_cast<const GdfItem*>(e.data()), a);
        oracle.emplace(k, 0);
      }
      // Marks the appended leaves as out of order before they are sorted and the tree is built
      // over them.
      t->LeavesSorted = false;
      t->SortLeaves();
      t->BuildTree();
      Check(t, oracle, "bulk load");
      // Random inserts, finds and deletes.
      for (int i = 0; i < perList * 3 / 4; ++i) {
        ++executed;
        const std::string k = key();
        const std::string e = MakeEntry(k.data(), static_cast<int>(k.size()));
        const auto* item = reinterpret_cast<const GdfItem*>(e.data());
        // Half of the draws insert, three in ten find and two in ten delete, so the list tends to
        // grow while pages both split and shrink.
        const int op = static_cast<int>(rng() % 10);
        GdfItemAddress a;
        if (op < 5) {  // insert
          const bool inserted = t->InsertKey(item, a);
          // Only a key already present in a unique list is refused. Either way the address must
          // end on an entry with that key, which the last assertion of this branch checks.
          ASSERT_EQ(inserted, dup || !oracle.count(k));
          if (inserted) oracle.emplace(k, 0);
          ASSERT_EQ(KeyOf(t->ItemAt(a)), k);
        } else if (op < 8) {
          // FindKey must behave like lower_bound and stop at the first entry not less than the
          // key. Past the last entry the address yields no item.
          t->FindKey(item, a);
          auto it = oracle.lower_bound(k);
          GdfItem* found = t->ItemAt(a);
          if (it == oracle.end())
            ASSERT_EQ(found, nullptr);
          else
            ASSERT_EQ(KeyOf(found), it->first);
        } else {
          t->FindKey(item, a);
          GdfItem* found = t->ItemAt(a);
          auto it = oracle.find(k);
          if (it == oracle.end()) continue;
          ASSERT_NE(found, nullptr);
          ASSERT_EQ(KeyOf(found), k);
          t->DeleteAt(a);
          // Erases by iterator to remove a single entry, as DeleteAt does; erasing by key would
          // drop all its duplicates from the oracle.
          oracle.erase(it);
        }
      }
      Check(t, oracle, "random operations");
      // Deletes until compaction runs (average free room over 5000).
      std::vector<std::string> all;
      for (const auto& [k, v] : oracle) all.push_back(k);
      std::shuffle(all.begin(), all.end(), rng);
      const std::int32_t pagesBefore = t->CountPg();
      for (std::size_t i = 0; i < all.size() * 9 / 10; ++i) {
        ++executed;
        const std::string e = MakeEntry(all[i].data(), static_cast<int>(all[i].size()));
        GdfItemAddress a;
        // Find may report no match with the address one entry before the wanted one; the right
        // operand then steps forward as it tests. The next line covers a reported match whose
        // address is still on a different key. Only then is the address good enough for DeleteAt.
        ASSERT_TRUE(t->Find(reinterpret_cast<const GdfItem*>(e.data()), a, true) ||
                    (t->NextItem(a) && KeyOf(t->ItemAt(a)) == all[i]));
        if (!(KeyOf(t->ItemAt(a)) == all[i])) t->NextItem(a);
        ASSERT_EQ(KeyOf(t->ItemAt(a)), all[i]);
        t->DeleteAt(a);
        oracle.erase(oracle.find(all[i]));
      }
      EXPECT_LT(t->CountPg(), pagesBefore) << "compaction never ran";
      Check(t, oracle, "deletes with compaction");
      // Only the levels above the leaves may go: the rebuilt tree is compared with the same,
      // unchanged oracle.
      t->DropTree(true);
      EXPECT_FALSE(t->HasTree());
      t->EnsureTree();
      Check(t, oracle, "drop and rebuild");
      Reopen();
      // The list object went with the old session, so t must be replaced before it is used.
      t = Get(name);
      Check(t, oracle, "reopened");
    }
  }
  EXPECT_GE(executed, total);
  std::printf("%lld B-tree operations\n", executed);
}

TEST_F(BtreeTest, BulkLoadOfManyRunsSortsLikeSingleInserts) {
  // About 7 MB of entries: more than sixteen 256 KB runs, merged in groups.
  TCacheScope cache;
  // Duplicates are allowed, so a random key drawn twice needs no filtering against the oracle.
  TGdfBtreeList* t = Define("Bulk", true);
  std::mt19937 rng(99);
  std::multimap<std::string, int> oracle;
  for (int i = 0; i < 200000; ++i) {
    std::string k(24, ' ');
    for (char& c : k) c = static_cast<char>('A' + rng() % 26);
    const std::string e = MakeEntry(k.data(), static_cast<int>(k.size()));
    GdfItemAddress a;
    t->AddRecord(reinterpret_cast<const GdfItem*>(e.data()), a);
    oracle.emplace(k, 0);
  }
  // BuildTree relies on this flag to know that it has to sort; it sets the flag again, as checked
  // below.
  t->LeavesSorted = false;
  t->BuildTree();  // sorts first
  EXPECT_TRUE(t->LeavesSorted);
  Check(t, oracle, "bulk load of many runs");
}

TEST_F(BtreeTest, RebuildLeavesEmptyLeavesOutOfTheLevelAbove) {
  // Ten pages or fewer never compact, so emptied leaves stay in the chain.
  TGdfBtreeList* t = Define("Holes", false);
  std::multimap<std::string, int> oracle;
  // A leaf takes 679 such entries and splits in half at balance 50, so 2500 ascending keys leave
  // about 340 per leaf and some seven leaves. That keeps the list within ten pages and still gives
  // the emptied leaves neighbours on both sides.
  for (std::uint32_t i = 0; i < 2500; ++i) {
    const std::string k = IntKey(i);
    const std::string e = MakeEntry(k.data(), 4);
    GdfItemAddress a;
    ASSERT_TRUE(t->InsertKey(reinterpret_cast<const GdfItem*>(e.data()), a));
    oracle.emplace(k, 0);
  }
  ASSERT_LE(t->CountPg(), 10);
  // Empty the third and fourth leaves completely.
  std::vector<std::uint32_t> leaves;
  std::uint32_t page;
  for (std::uint8_t* p = t->FirstPage(page); p; p = t->NextPage(page)) leaves.push_back(page);
  ASSERT_GE(leaves.size(), 6u);
  for (std::size_t l : {std::size_t{2}, std::size_t{3}}) {
    while (true) {
      // Fetched again on each pass instead of being held across DeleteAt. Slot 0 is removed until
      // the block is empty, and its key is copied first because the oracle needs it after the
      // delete.
      std::uint8_t* p = t->GetListPage(leaves[l], false);
      if (SlotCount(t->BlockOf(p, leaves[l])) == 0) break;
      const std::string k = KeyOf(ItemOfSlot(t->BlockOf(p, leaves[l]), 0));
      GdfItemAddress a{leaves[l], 0};
      t->DeleteAt(a);
      oracle.erase(k);
    }
  }
  t->DropTree(true);
  // The upper level is built anew from a chain that has two empty leaves in its middle.
  t->BuildTree();
  Check(t, oracle, "rebuilt with empty leaves");
  for (std::uint32_t i = 0; i < 2500; ++i) {
    const std::string k = IntKey(i);
    const std::string e = MakeEntry(k.data(), 4);
    GdfItemAddress a;
    const bool found = t->FindKey(reinterpret_cast<const GdfItem*>(e.data()), a);
    // For a removed key this is the first key after the gap, and FindKey must step over the empty
    // leaves to reach it. It is never end(), because the last leaf was left alone and 2499 is
    // still there.
    auto it = oracle.lower_bound(k);
    ASSERT_EQ(found, oracle.count(k) == 1) << i;
    ASSERT_EQ(KeyOf(t->ItemAt(a)), it->first) << i;
  }
  // Keys of the emptied range go in again.
  for (std::uint32_t i = 0; i < 2500; ++i) {
    const std::string key = IntKey(i);
    if (oracle.count(key)) continue;
    const std::string e = MakeEntry(key.data(), 4);
    GdfItemAddress a;
    ASSERT_TRUE(t->InsertKey(reinterpret_cast<const GdfItem*>(e.data()), a));
    oracle.emplace(key, 0);
  }
  Check(t, oracle, "refilled");
}

TEST_F(BtreeTest, UnreadableIndexPageIsAnErrorNotADuplicate) {
  TGdfBtreeList* t = Define("Broken", false);
  // 3000 keys exceed the 679 that fit into one leaf, so the root is an inner page that each search
  // has to pass.
  for (std::uint32_t i = 0; i < 3000; ++i) {
    const std::string k = IntKey(i);
    const std::string e = MakeEntry(k.data(), 4);
    GdfItemAddress a;
    t->InsertKey(reinterpret_cast<const GdfItem*>(e.data()), a);
  }
  ASSERT_TRUE(t->HasTree());
  // The root no longer belongs to the list.
  std::uint8_t* root = session->Reader().GetPage(t->Hdr()->RootPg(), kLoad | kUpdate);
  PutU32(root + 18, 0x12345678);
  // Larger than any stored key. A plain false from InsertKey would wrongly say that it is already
  // in the list.
  const std::string k = IntKey(99999);
  const std::string e = MakeEntry(k.data(), 4);
  GdfItemAddress a;
  const std::int64_t count = t->Count();
  try {
    t->InsertKey(reinterpret_cast<const GdfItem*>(e.data()), a);
    // FAIL returns from the test rather than throwing, so the handler below cannot swallow it.
    FAIL() << "no error";
  } catch (const EGdfException& ex) {
    EXPECT_EQ(std::string(ex.what()), "Damaged index page " + std::to_string(t->Hdr()->RootPg()) + " in list Broken");
  }
  // The failed insert must not have been counted.
  EXPECT_EQ(t->Count(), count);
}

TEST_F(BtreeTest, AscendingKeysFillPagesByBalance) {
  for (int balance : {95, 80, 50}) {
    TGdfBtreeList* t = Define("B" + std::to_string(balance), false, balance);
    std::multimap<std::string, int> oracle;
    for (std::uint32_t i = 0; i < 20000; ++i) {
      const std::string k = IntKey(i);
      const std::string e = MakeEntry(k.data(), 4);
      GdfItemAddress a;
      ASSERT_TRUE(t->InsertKey(reinterpret_cast<const GdfItem*>(e.data()), a));
      oracle.emplace(k, 0);
    }
    Check(t, oracle, "ascending");
    // Leaves hold 10-byte entries with 2-byte slots: 679 fit into a page;
    // the split keeps the balance's share in the old page.
    std::uint32_t page;
    std::uint8_t* first = t->FirstPage(page);
    // Ascending keys go to the right end, so the first leaf splits once and is not touched again;
    // its count shows the share the split kept. The expected values are 645, 543 and 339 for
    // balances 95, 80 and 50, with a tolerance of 33 entries.
    const int kept = SlotCount(t->BlockOf(first, page));
    EXPECT_NEAR(kept, 679 * balance / 100, 679 / 20) << "balance " << balance;
  }
}

TEST_F(BtreeTest, FindPositionsAndEdges) {
  TGdfBtreeList* t = Define("E", false);
  const std::string k5 = IntKey(5), k9 = IntKey(9), k1 = IntKey(1), k99 = IntKey(99);
  GdfItemAddress a;
  const std::string e5 = MakeEntry(k5.data(), 4);
  ASSERT_TRUE(t->InsertKey(reinterpret_cast<const GdfItem*>(e5.data()), a));
  EXPECT_EQ(t->Hdr()->RootPg(), t->FirstPg());  // the first leaf is the root
  ASSERT_FALSE(t->InsertKey(reinterpret_cast<const GdfItem*>(e5.data()), a));  // existing key: its address
  EXPECT_EQ(KeyOf(t->ItemAt(a)), k5);
  EXPECT_EQ(t->Count(), 1);
  const std::string e9 = MakeEntry(k9.data(), 4), e1 = MakeEntry(k1.data(), 4), e99 = MakeEntry(k99.data(), 4);
  ASSERT_TRUE(t->InsertKey(reinterpret_cast<const GdfItem*>(e9.data()), a));
  // Find with false stops on the entry before the key, which for a key below all others is the
  // position before the first. FindKey looks for the next entry instead, so a key above all others
  // gives the nil address.
  EXPECT_FALSE(t->Find(reinterpret_cast<const GdfItem*>(e1.data()), a, false));
  EXPECT_EQ(a, BeforeFirstAddress);
  EXPECT_FALSE(t->FindKey(reinterpret_cast<const GdfItem*>(e99.data()), a));
  EXPECT_EQ(a, NilItemAddress);
  // Oversized keys raise and change nothing.
  const std::string big(5000, 'x');
  // The size in the message is that of the whole entry: 5000 key bytes plus the 6 in front of the
  // key.
  const std::string eb = MakeEntry(big.data(), static_cast<int>(big.size()));
  try {
    t->InsertKey(reinterpret_cast<const GdfItem*>(eb.data()), a);
    FAIL() << "no error";
  } catch (const EGdfException& e) {
    EXPECT_STREQ(e.what(), "Invalid Key Size: 5006");
  }
  EXPECT_EQ(t->Count(), 2);
  // The largest entry that fits twice into a node goes in; one byte more does not.
  const std::string most(static_cast<std::size_t>(t->MaxKeySize() - kEntryKey), 'm');
  const std::string em = MakeEntry(most.data(), static_cast<int>(most.size()));
  EXPECT_TRUE(t->InsertKey(reinterpret_cast<const GdfItem*>(em.data()), a));
  const std::string over = most + "m";
  const std::string eo = MakeEntry(over.data(), static_cast<int>(over.size()));
  EXPECT_THROW(t->InsertKey(reinterpret_cast<const GdfItem*>(eo.data()), a), EGdfException);
  EXPECT_EQ(t->Count(), 3);
  // Two entries of 4075 bytes, each with a 2-byte slot, fill a node's 8154 bytes exactly.
  EXPECT_EQ(2 * (t->MaxKeySize() + 2), 8154);
}

TEST_F(BtreeTest, LongKeysNextToShortOnesStillSplit) {
  // A long entry in the part a balance-95 split keeps would not fit there.
  TGdfBtreeList* t = Define("L", false, 95);
  std::multimap<std::string, int> oracle;
  std::mt19937 rng(7);
  for (int i = 0; i < 4000; ++i) {
    std::string k = IntKey(static_cast<std::uint32_t>(i));
    // The number in front keeps the keys distinct and ascending whatever the tail. The longest key
    // has 4 + 3999 bytes, which as an entry of 4009 is still below the limit of 4075.
    if (rng() % 7 == 0) k += std::string(3000 + rng() % 1000, 'z');
    const std::string e = MakeEntry(k.data(), static_cast<int>(k.size()));
    GdfItemAddress a;
    ASSERT_TRUE(t->InsertKey(reinterpret_cast<const GdfItem*>(e.data()), a));
    oracle.emplace(k, 0);
  }
  Check(t, oracle, "mixed sizes");
}

TEST_F(BtreeTest, RewritingATreeInManyCommitsKeepsTheFileFlat) {
  // Every round replaces the value of every entry, so that every page of the
  // tree gets a new version; the versions it replaces come back through the
  // free list.
  Define("R", false);
  auto entry = [](std::uint32_t i, int round) {
    // The first four bytes are the key and the next four hold the round. The largest product, 2999
    // * 7919, does not overflow, so the keys stay distinct.
    std::string kv = IntKey(i * 7919u);
    kv += IntKey(static_cast<std::uint32_t>(round));
    return MakeEntry(kv.data(), static_cast<int>(kv.size()));
  };
  auto keyOnly = [](const GdfItem* a, const GdfItem* b) { return std::memcmp(a + kEntryKey, b + kEntryKey, 4); };
  TGdfBtreeList* t = Get("R");
  // Get installs CompareEntries, so this has to follow each Get. Comparing whole entries, a search
  // with the new round's value would miss the entry stored in the round before.
  t->SetCompare(keyOnly);
  for (std::uint32_t i = 0; i < 3000; ++i) {
    const std::string e = entry(i, 0);
    GdfItemAddress a;
    ASSERT_TRUE(t->InsertKey(reinterpret_cast<const GdfItem*>(e.data()), a));
  }
  std::uintmax_t sizeAt20 = 0;
  for (int round = 1; round <= 200; ++round) {
    // Stores the previous round's changes, the first pass storing the initial load. Start then
    // opens the storage again, which is why the list is looked up anew.
    session->Commit();
    session->Start(false);
    t = Get("R");
    t->SetCompare(keyOnly);
    for (std::uint32_t i = 0; i < 3000; ++i) {
      const std::string e = entry(i, round);
      GdfItemAddress a;
      ASSERT_TRUE(t->FindKey(reinterpret_cast<const GdfItem*>(e.data()), a));
      t->DeleteAt(a);
      ASSERT_TRUE(t->InsertKey(reinterpret_cast<const GdfItem*>(e.data()), a));
    }
    // Taken after the twentieth commit, while this round's own changes are still uncommitted.
    // Growth in the early rounds is thus left out of the comparison.
    if (round == 20) sizeAt20 = std::filesystem::file_size(dir.File("tree.gdf"));
  }
  session->Commit();
  session->Start(false);
  t = Get("R");
  t->SetCompare(keyOnly);
  EXPECT_EQ(t->Count(), 3000);
  GdfItemAddress a;
  // Skips the four key bytes; what remains must be the value of the last round in each entry.
  for (GdfItem* e = t->FirstItem(a); e; e = t->NextItem(a)) ASSERT_EQ(KeyOf(e).substr(4), IntKey(200));
  const std::uintmax_t sizeAtEnd = std::filesystem::file_size(dir.File("tree.gdf"));
  // Exact equality: one page gained over the remaining rounds already fails the test.
  EXPECT_EQ(sizeAtEnd, sizeAt20) << "file grew from " << sizeAt20 << " to " << sizeAtEnd;
  std::printf("file after 20 commits %ju bytes, after 200 %ju bytes\n", sizeAt20, sizeAtEnd);
}

}  // namespace
