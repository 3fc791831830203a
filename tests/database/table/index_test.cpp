// Indexes attached to tables: order with ASC/DESC keys, unique keys checked
// before the record is written, failed posts keeping the old key, ranges,
// seeks, and Rebuild equal to the maintained index.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "database/store/gdf_exception.h"
#include "database/table/field_types.h"
#include "database/table/index.h"
#include "database/table/table.h"
#include "tests/database/support/schema_fixture.h"

using database_test::MessageOf;
using database_test::TableFixture;

namespace {

class IndexTest : public TableFixture {
protected:
  IndexTest()
      : TableFixture("create TGdfItemClass TCalls (TGdfCharField Name; TGdfIntegerField Count; TGdfFloatField Rate);"
                     "create table Calls on TCalls;"
                     "create unique index IX on Calls (Name, DESC Count);"
                     "create index RX on Calls (Rate)",
                     "Calls") {}
  TGdfTable& Calls() { return Table(); }
  void Put(const std::string& name, int count, double rate) {
    TGdfTable& t = Calls();
    t.Insert(nullptr);
    t.FieldByName("Name")->SetAsString(name);
    static_cast<TGdfIntegerField*>(t.FieldByName("Count"))->SetValue(count);
    static_cast<TGdfFloatField*>(t.FieldByName("Rate"))->SetValue(rate);
    t.Post();
  }
  std::string Row() {
    TGdfTable& t = Calls();
    return t.FieldByName("Name")->GetAsString() + "/" + t.FieldByName("Count")->GetAsString();
  }
  std::vector<std::string> Rows(TGdfIndex* order, bool backward = false) {
    TGdfTable& t = Calls();
    t.SetActiveIndex(order);
    std::vector<std::string> out;
    if (backward) {
      for (t.Last(); !t.Eof(); t.Prior()) out.push_back(Row());
    } else {
      for (t.First(); !t.Eof(); t.Next()) out.push_back(Row());
    }
    t.SetActiveIndex(nullptr);
    return out;
  }
  void Fill() {
    Put("b", 1, 0.5);
    Put("a", 1, 2.0);
    Put("b", 7, 1.0);
    Put("a", 3, 3.0);
    Put("c", 2, std::nan(""));
  }
};

}  // namespace

TEST_F(IndexTest, AttachedAndOrdered) {
  ASSERT_EQ(Calls().IndexCount(), 2);
  Fill();
  EXPECT_EQ(Index("IX").Count(), 5);
  EXPECT_EQ(Rows(&Index("IX")), (std::vector<std::string>{"a/3", "a/1", "b/7", "b/1", "c/2"}));
  EXPECT_EQ(Rows(&Index("IX"), true), (std::vector<std::string>{"c/2", "b/1", "b/7", "a/1", "a/3"}));
  // Float keys: NaN after every number.
  EXPECT_EQ(Rows(&Index("RX")), (std::vector<std::string>{"b/1", "b/7", "a/1", "a/3", "c/2"}));
  Calls().SetActiveIndex(&Index("IX"));
  std::string kt;
  Calls().KeyText(false, kt);
  EXPECT_EQ(kt, "Name,DESC Count");
  Calls().SetActiveIndex(nullptr);
  ReopenAll();
  EXPECT_EQ(Rows(&Index("IX")), (std::vector<std::string>{"a/3", "a/1", "b/7", "b/1", "c/2"}));
}

TEST_F(IndexTest, DuplicateRefusedBeforeWrite) {
  Fill();
  TGdfTable& t = Calls();
  const auto count = t.Count();
  t.Insert(nullptr);
  t.FieldByName("Name")->SetAsString("b");
  static_cast<TGdfIntegerField*>(t.FieldByName("Count"))->SetValue(7);
  EXPECT_EQ(MessageOf([&] { t.Post(); }), "Duplicate Key in Index: IX Value: b,7");
  EXPECT_EQ(t.ListState, 1);
  EXPECT_EQ(t.Count(), count);
  EXPECT_EQ(Index("IX").Count(), count);
  EXPECT_EQ(Index("RX").Count(), count);
  // Editing a record onto another's key is refused too; the old key stays.
  t.SetActiveIndex(&Index("IX"));
  t.First();  // a/3
  t.Edit();
  t.FieldByName("Name")->SetAsString("c");
  static_cast<TGdfIntegerField*>(t.FieldByName("Count"))->SetValue(2);
  EXPECT_EQ(MessageOf([&] { t.Post(); }), "Duplicate Key in Index: IX Value: c,2");
  t.SetActiveIndex(nullptr);
  EXPECT_EQ(Rows(&Index("IX")), (std::vector<std::string>{"a/3", "a/1", "b/7", "b/1", "c/2"}));
  // An edit that keeps its own key, and one that changes it.
  t.SetActiveIndex(&Index("IX"));
  t.First();
  t.Edit();
  static_cast<TGdfFloatField*>(t.FieldByName("Rate"))->SetValue(9);
  t.Post();
  t.Edit();
  static_cast<TGdfIntegerField*>(t.FieldByName("Count"))->SetValue(0);
  t.Post();
  t.SetActiveIndex(nullptr);
  EXPECT_EQ(Rows(&Index("IX")), (std::vector<std::string>{"a/1", "a/0", "b/7", "b/1", "c/2"}));
  EXPECT_EQ(Index("IX").Count(), 5);
}

TEST_F(IndexTest, FailedPostKeepsOldKey) {
  Fill();
  TGdfTable& t = Calls();
  bool refuse = true;
  TGdfEventListner* l = t.GetEvents()->ListenerFor(this);
  l->BeforePost = [&](TGdfPersistentObject*, TGdfItemClass*) {
    if (refuse) throw EGdfException("no", database::kCodeOrdinary);
  };
  t.SetActiveIndex(&Index("IX"));
  t.First();
  t.Edit();
  t.FieldByName("Name")->SetAsString("z");
  EXPECT_EQ(MessageOf([&] { t.Post(); }), "no");
  refuse = false;
  t.SetActiveIndex(nullptr);
  EXPECT_EQ(Rows(&Index("IX")), (std::vector<std::string>{"a/3", "a/1", "b/7", "b/1", "c/2"}));
  // A key too long for the tree is refused before the write as well.
  t.First();
  t.Edit();
  t.FieldByName("Name")->SetAsString(std::string(3000, 'k'));
  EXPECT_EQ(MessageOf([&] { t.Post(); }).rfind("Invalid Key Size: ", 0), 0u);
  EXPECT_EQ(Rows(&Index("IX")), (std::vector<std::string>{"a/3", "a/1", "b/7", "b/1", "c/2"}));
  t.GetEvents()->RemoveListener(this);
}

TEST_F(IndexTest, DeleteRemovesKeys) {
  Fill();
  TGdfTable& t = Calls();
  t.SetActiveIndex(&Index("IX"));
  t.First();
  t.Next();  // a/1
  t.DeleteCurrent(false);
  t.SetActiveIndex(nullptr);
  EXPECT_EQ(Rows(&Index("IX")), (std::vector<std::string>{"a/3", "b/7", "b/1", "c/2"}));
  // Delete moves on in the active index's order.
  t.SetActiveIndex(&Index("IX"));
  t.First();
  t.Delete();
  EXPECT_EQ(Row(), "b/7");
  t.Next();
  EXPECT_EQ(Row(), "b/1");
  t.SetActiveIndex(nullptr);
  EXPECT_EQ(Index("RX").Count(), 3);
}

TEST_F(IndexTest, RangesAndSeeks) {
  Fill();
  TGdfTable& t = Calls();
  TGdfIndex& ix = Index("IX");
  // Range with only the first of two key fields: every "b".
  t.Insert(nullptr);
  t.FieldByName("Name")->SetAsString("b");
  ix.SetRange(true);
  t.Cancel();
  EXPECT_EQ(Rows(&ix), (std::vector<std::string>{"b/7", "b/1"}));
  EXPECT_EQ(Rows(&ix, true), (std::vector<std::string>{"b/1", "b/7"}));
  t.Insert(nullptr);
  t.FieldByName("Name")->SetAsString("x");
  ix.SetRange(true);
  t.Cancel();
  EXPECT_TRUE(Rows(&ix).empty());
  ix.ClearRange();
  EXPECT_EQ(Rows(&ix).size(), 5u);

  t.SetActiveIndex(&ix);
  t.Insert(nullptr);
  t.FieldByName("Name")->SetAsString("a");
  EXPECT_TRUE(ix.SeekPast(false));
  EXPECT_EQ(Row(), "b/7");
  t.Insert(nullptr);
  t.FieldByName("Name")->SetAsString("a");
  EXPECT_TRUE(ix.SeekPast(true));
  EXPECT_EQ(Row(), "a/1");
  t.Insert(nullptr);
  t.FieldByName("Name")->SetAsString("b");
  EXPECT_TRUE(ix.SeekPrefix(true));
  EXPECT_EQ(Row(), "b/7");
  t.Insert(nullptr);
  t.FieldByName("Name")->SetAsString("b");
  EXPECT_TRUE(ix.SeekPrefix(false));
  EXPECT_EQ(Row(), "a/1");
  t.Insert(nullptr);
  t.FieldByName("Name")->SetAsString("bb");
  EXPECT_FALSE(ix.SeekPrefix(true));
  EXPECT_EQ(Row(), "c/2");
  t.SetActiveIndex(nullptr);
}

TEST_F(IndexTest, RebuildEqualsMaintainedIndex) {
  Fill();
  Put("d", 5, 1.5);
  TGdfIndex& ix = Index("IX");
  const std::vector<std::string> before = Rows(&ix);
  EXPECT_EQ(ix.Rebuild(true), 0);
  EXPECT_EQ(Rows(&ix), before);
  EXPECT_EQ(ix.Count(), 6);
  EXPECT_EQ(ix.Rebuild(false), 0);
  EXPECT_EQ(Rows(&ix), before);
  // The definition language's REBUILD through a template.
  ReopenAll();
  Storage().ExecuteDDL("rebuild Calls.RX");
  EXPECT_EQ(Rows(&Index("RX")), (std::vector<std::string>{"b/1", "b/7", "d/5", "a/1", "a/3", "c/2"}));
}

TEST_F(IndexTest, IndexCreatedOnFilledTableIsFilled) {
  Fill();
  ReopenAll();
  Storage().ExecuteDDL("create index CX on Calls (DESC Count)");
  EXPECT_EQ(Rows(&Index("CX")), (std::vector<std::string>{"b/7", "a/3", "c/2", "b/1", "a/1"}));
  // An opened table's CreateIndex attaches the new index at once.
  TGdfIndex* nx = Calls().CreateIndex("NX", "Rate", true, nullptr, false, "");
  ASSERT_NE(nx, nullptr);
  EXPECT_EQ(nx->Count(), 5);
  EXPECT_EQ(Calls().CreateIndex("BAD", "Nope", true, nullptr, false, ""), nullptr);
  EXPECT_EQ(Find("Calls.BAD"), nullptr);
}

namespace {

// A unique index on two integer fields. Integer values cannot be shortened,
// so a leaf boundary between two groups gets a separator that holds the
// group alone: every key of that group compares equal to it on the values
// it has.
class GroupIndexTest : public TableFixture {
protected:
  GroupIndexTest()
      : TableFixture("create TGdfItemClass TSeq (TGdfIntegerField Grp; TGdfIntegerField Seq; TGdfCharField Note);"
                     "create table Seqs on TSeq;"
                     "create unique index UX on Seqs (Grp, Seq)",
                     "Seqs") {}
  void Put(int grp, int seq) {
    TGdfTable& t = Table();
    t.Insert(nullptr);
    static_cast<TGdfIntegerField*>(t.FieldByName("Grp"))->SetValue(grp);
    static_cast<TGdfIntegerField*>(t.FieldByName("Seq"))->SetValue(seq);
    t.Post();
  }
  std::pair<int, int> KeyOfCurrent() {
    TGdfTable& t = Table();
    return {static_cast<TGdfIntegerField*>(t.FieldByName("Grp"))->GetValue(),
            static_cast<TGdfIntegerField*>(t.FieldByName("Seq"))->GetValue()};
  }
  // Records the index does not find by their key, in storage order.
  std::vector<std::pair<int, int>> Unfound() {
    TGdfTable& t = Table();
    std::vector<std::pair<int, int>> out;
    for (t.First(); !t.Eof(); t.Next())
      if (!Index("UX").HoldsCurrentRecord()) out.push_back(KeyOfCurrent());
    return out;
  }
};

}  // namespace

TEST_F(GroupIndexTest, SequentialInsertsPastALeafSplitAreAllFoundByTheirKey) {
  // One group per record: each leaf boundary falls between two groups.
  for (int i = 0; i < 300; ++i) Put(i, i % 7);
  ASSERT_EQ(Index("UX").Count(), 300);
  ASSERT_FALSE(Index("UX").InnerPages().empty());  // the tree has split
  EXPECT_TRUE(Unfound().empty());
  // The duplicate check uses the same lookup: a copy of any record, also of
  // the first one behind a boundary, is refused before the write.
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(MessageOf([&] { Put(i, i % 7); }),
              "Duplicate Key in Index: UX Value: " + std::to_string(i) + "," + std::to_string(i % 7))
        << i;
    Table().Cancel();
  }
  EXPECT_EQ(Table().Count(), 300);
  EXPECT_EQ(Index("UX").Count(), 300);
  ReopenAll();
  EXPECT_TRUE(Unfound().empty());
}

TEST_F(GroupIndexTest, RandomInsertsAndDeletesAgreeWithANaiveScan) {
  std::mt19937 rng(4601);
  std::set<std::pair<int, int>> naive;
  for (int round = 0; round < 3; ++round) {
    TGdfTable& t = Table();  // opened again after each reopen
    for (int i = 0; i < 700; ++i) {
      // Few groups with many members, so that groups straddle leaves.
      const std::pair<int, int> key{static_cast<int>(rng() % 12), static_cast<int>(rng() % 400)};
      const std::string message = MessageOf([&] { Put(key.first, key.second); });
      if (naive.insert(key).second) {
        EXPECT_EQ(message, "<no exception>") << key.first << "," << key.second;
      } else {
        EXPECT_EQ(message.rfind("Duplicate Key in Index: UX", 0), 0u) << key.first << "," << key.second;
        t.Cancel();
      }
    }
    // Delete about a third, found through the index's own order.
    TGdfIndex& ux = Index("UX");
    t.SetActiveIndex(&ux);
    for (t.First(); !t.Eof();) {
      if (rng() % 3 == 0) {
        naive.erase(KeyOfCurrent());
        t.Delete();
      } else {
        t.Next();
      }
    }
    t.SetActiveIndex(nullptr);
    ASSERT_EQ(ux.Count(), static_cast<std::int64_t>(naive.size()));
    EXPECT_TRUE(Unfound().empty()) << "round " << round;
    // The index order is the naive order.
    std::vector<std::pair<int, int>> ordered;
    t.SetActiveIndex(&ux);
    for (t.First(); !t.Eof(); t.Next()) ordered.push_back(KeyOfCurrent());
    t.SetActiveIndex(nullptr);
    EXPECT_TRUE(std::equal(ordered.begin(), ordered.end(), naive.begin(), naive.end())) << "round " << round;
    // A seek on each group's prefix lands on the group's first member.
    t.SetActiveIndex(&ux);
    for (int g = 0; g < 13; ++g) {
      const auto first = naive.lower_bound({g, std::numeric_limits<int>::min()});
      t.Insert(nullptr);
      static_cast<TGdfIntegerField*>(t.FieldByName("Grp"))->SetValue(g);
      const bool found = ux.SeekPrefix(true);
      EXPECT_EQ(found, first != naive.end() && first->first == g) << g;
      if (found) {
        EXPECT_EQ(KeyOfCurrent(), *first) << g;
      }
      // Past the group: the first member of a later group, or the end.
      const auto next = naive.lower_bound({g + 1, std::numeric_limits<int>::min()});
      t.Insert(nullptr);
      static_cast<TGdfIntegerField*>(t.FieldByName("Grp"))->SetValue(g);
      ux.SeekPast(false);
      if (next == naive.end()) EXPECT_TRUE(t.Eof()) << g;
      else EXPECT_EQ(KeyOfCurrent(), *next) << g;
    }
    t.SetActiveIndex(nullptr);
    ReopenAll();
  }
}

namespace {

// Text keys, descending, with a second key field: a search decides most
// steps on the text alone and goes on to the number only where the texts
// are equal. Empty texts hold no value and sort after every text.
class TextKeyIndexTest : public TableFixture {
protected:
  TextKeyIndexTest()
      : TableFixture("create TGdfItemClass TWord (TGdfCharField Word; TGdfIntegerField Seq);"
                     "create table Words on TWord;"
                     "create unique index WX on Words (DESC Word, Seq)",
                     "Words") {}
  void Put(const std::string& word, int seq) {
    TGdfTable& t = Table();
    t.Insert(nullptr);
    t.FieldByName("Word")->SetAsString(word);
    static_cast<TGdfIntegerField*>(t.FieldByName("Seq"))->SetValue(seq);
    t.Post();
  }
  std::pair<std::string, int> KeyOfCurrent() {
    TGdfTable& t = Table();
    return {t.FieldByName("Word")->GetAsString(), static_cast<TGdfIntegerField*>(t.FieldByName("Seq"))->GetValue()};
  }
};

// The index's order: words descending (no word last), then Seq ascending.
bool WordOrder(const std::pair<std::string, int>& a, const std::pair<std::string, int>& b) {
  if (a.first != b.first) {
    if (a.first.empty() || b.first.empty()) return b.first.empty();
    return a.first > b.first;
  }
  return a.second < b.second;
}

}  // namespace

TEST_F(TextKeyIndexTest, DescendingTextKeysWithTiesKeepTheirOrderAcrossSplits) {
  std::mt19937 rng(3407);
  std::vector<std::pair<std::string, int>> naive;
  // Shared prefixes of every length around a word of eight bytes, few
  // enough distinct words that many records tie on the text.
  const std::vector<std::string> stems{"", "a", "caller-", "caller-1", "caller-12", "caller-123456789", "zz"};
  for (int seq = 0; seq < 3000; ++seq) {
    std::string word = stems[rng() % stems.size()];
    if (!word.empty() && rng() % 2 == 0) word += std::to_string(rng() % 40);
    Put(word, seq);
    naive.emplace_back(word, seq);
  }
  TGdfIndex& wx = Index("WX");
  ASSERT_EQ(wx.Count(), 3000);
  ASSERT_FALSE(wx.InnerPages().empty());  // searches pass inner nodes
  std::sort(naive.begin(), naive.end(), WordOrder);
  TGdfTable& t = Table();
  std::vector<std::pair<std::string, int>> ordered;
  t.SetActiveIndex(&wx);
  for (t.First(); !t.Eof(); t.Next()) ordered.push_back(KeyOfCurrent());
  t.SetActiveIndex(nullptr);
  EXPECT_TRUE(ordered == naive);
  // Every record is found by its key, and a copy of its key is refused.
  for (t.First(); !t.Eof(); t.Next()) ASSERT_TRUE(wx.HoldsCurrentRecord()) << KeyOfCurrent().first;
  for (int seq : {0, 1, 1499, 2999}) {
    const auto it = std::find_if(naive.begin(), naive.end(), [&](const auto& k) { return k.second == seq; });
    EXPECT_EQ(MessageOf([&] { Put(it->first, seq); }).rfind("Duplicate Key in Index: WX", 0), 0u) << seq;
    t.Cancel();
  }
  // A seek on a word lands on its first record in the index's order.
  t.SetActiveIndex(&wx);
  for (const std::string word : {"caller-1", "caller-12", "zz", "a7", "b"}) {
    const auto first = std::find_if(naive.begin(), naive.end(), [&](const auto& k) { return k.first == word; });
    t.Insert(nullptr);
    t.FieldByName("Word")->SetAsString(word);
    const bool found = wx.SeekPrefix(true);
    EXPECT_EQ(found, first != naive.end()) << word;
    if (found) {
      EXPECT_EQ(KeyOfCurrent(), *first) << word;
    }
  }
  t.SetActiveIndex(nullptr);
}
