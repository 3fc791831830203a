// Result sets filled by table operations inside a transaction: column
// names and values, lazy fetching, sorting only when the requested order
// differs from the scan order, the unknown-field error text, and no
// definition left in the storage after the last opened copy is closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/query/query_script.h"
#include "database/query/result_set.h"
#include "database/query/table_op.h"
#include "database/store/item_block.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "database/transaction/gdf_system.h"
#include "database/transaction/transaction.h"
#include "tests/database/support/store_session.h"
#include "tests/database/support/system_folder.h"

using namespace database;
using namespace database_test;

namespace {

class ResultSetTest : public ::testing::Test {
protected:
  void SetUp() override {
    t_ = GetSystem().NewTransaction("rs");
    s_ = t_->OpenStorage("Main", false);
    t_->Start(1);
    s_->ExecuteDDL(
        "create TGdfItemClass TCall (TGdfCharField Name; TGdfIntegerField Count; TGdfFloatField Rate);"
        "create table Calls on TCall; create unique index UX on Calls (Count)");
    calls_ = static_cast<TGdfTable*>(s_->OpenObject("Calls"));
    const char* names[] = {"delta", "alpha", "echo", "bravo", "charlie"};
    for (int i = 0; i < 40; ++i) {
      calls_->Insert(nullptr);
      calls_->FieldByName("Name")->SetAsString(std::string(names[i % 5]) + std::to_string(i));
      static_cast<TGdfIntegerField*>(calls_->FieldByName("Count"))->SetValue((i * 17) % 40);
      static_cast<TGdfFloatField*>(calls_->FieldByName("Rate"))->SetValue(i * 0.5);
      calls_->Post();
    }
  }
  // Rows with Count >= from, scanned through UX (key text "Count").
  std::unique_ptr<TGdfFilteredTableOp> Filler(int from, const std::vector<std::string>& columns) {
    auto op = std::make_unique<TGdfFilteredTableOp>(
        calls_, 3, nullptr, nullptr, CompileQuery(calls_->ItemClass(), "Count >= " + std::to_string(from), rtBOOLEAN),
        static_cast<int>(columns.size()) - 1, columns);
    return op;
  }
  std::vector<std::string> Column(TGdfResultSet& rs, const std::string& field) {
    std::vector<std::string> out;
    TGdfField* f = rs.Structure()->FieldByName(field);
    EXPECT_NE(f, nullptr);
    if (!f) return out;
    for (rs.First(); !rs.EofFlag; rs.Next()) out.push_back(f->GetAsString());
    return out;
  }

  TSystemFolder dir_;
  TGdfTransaction* t_ = nullptr;
  TGdfInTransStorage* s_ = nullptr;
  TGdfTable* calls_ = nullptr;
};

std::vector<std::string> Numbers(int from, int to, int step = 1) {
  std::vector<std::string> out;
  for (int i = from; step > 0 ? i <= to : i >= to; i += step) out.push_back(std::to_string(i));
  return out;
}

}  // namespace

TEST_F(ResultSetTest, ColumnsAndValues) {
  TGdfResultSet* rs =
      TGdfResultSet::Create(*s_, "RESULT$Q", Filler(30, {"Count", "Count * 2 AS Twice", "Name", "Rate > 10", "Name"}));
  ASSERT_NE(rs->Structure(), nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < rs->Structure()->FieldCount(); ++i) names.push_back(rs->Structure()->Field(i)->ObjectName());
  EXPECT_EQ(names, (std::vector<std::string>{"Count", "Twice", "Name", "_Field", "Name_5"}));
  EXPECT_NE(dynamic_cast<TGdfIntegerField*>(rs->Structure()->FieldByName("Twice")), nullptr);
  EXPECT_NE(dynamic_cast<TGdfBooleanField*>(rs->Structure()->FieldByName("_Field")), nullptr);
  EXPECT_EQ(Column(*rs, "Count"), Numbers(30, 39));
  EXPECT_EQ(Column(*rs, "Twice"), Numbers(60, 78, 2));
  // A column repeated under a second name holds the same values.
  rs->First();
  const std::string name = rs->Structure()->FieldByName("Name")->GetAsString();
  EXPECT_EQ(rs->Structure()->FieldByName("Name_5")->GetAsString(), name);
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(rs->Count(), 10);
  s_->Forget(rs);
}

// Reading forward fetches rows only up to the row read; Last fetches all.
TEST_F(ResultSetTest, RowsAreFetchedLazily) {
  TGdfResultSet* rs = TGdfResultSet::Create(*s_, "RESULT$Lazy", Filler(0, {"Count"}));
  EXPECT_EQ(rs->Count(), 0);
  rs->First();
  EXPECT_EQ(rs->Count(), 1);
  TGdfField* count = rs->Structure()->FieldByName("Count");
  EXPECT_EQ(count->GetAsString(), "0");
  rs->Next();
  rs->Next();
  EXPECT_EQ(count->GetAsString(), "2");
  EXPECT_EQ(rs->Count(), 3);
  EXPECT_FALSE(rs->Filler()->Done());
  rs->Last();
  EXPECT_EQ(rs->Count(), 40);
  EXPECT_EQ(count->GetAsString(), "39");
  EXPECT_TRUE(rs->Filler()->Done());
  rs->Next();
  EXPECT_TRUE(rs->EofFlag);
  EXPECT_EQ(rs->SortCount(), 0);
  s_->Forget(rs);
}

TEST_F(ResultSetTest, SortedOnlyWhenTheOrderDiffersFromTheScan) {
  // The scan runs through UX: its order is "Count".
  TGdfResultSet* same = TGdfResultSet::Create(*s_, "RESULT$Same", Filler(20, {"Count", "Name"}), "Count");
  same->FetchAll();
  EXPECT_EQ(same->Filler()->KeyText(), "Count");
  EXPECT_EQ(same->SortCount(), 0);
  EXPECT_EQ(Column(*same, "Count"), Numbers(20, 39));
  EXPECT_EQ(same->ErrorText(), "");
  s_->Forget(same);

  TGdfResultSet* desc = TGdfResultSet::Create(*s_, "RESULT$Desc", Filler(20, {"Count", "Name"}), "DESC Count");
  desc->FetchAll();
  EXPECT_EQ(desc->SortCount(), 1);
  EXPECT_EQ(Column(*desc, "Count"), Numbers(39, 20, -1));
  std::string kt;
  desc->KeyText(false, kt);
  EXPECT_EQ(kt, "DESC Count");
  // A new order sorts again, the same order does not.
  desc->SetOrderBy("Name");
  EXPECT_EQ(desc->SortCount(), 2);
  std::vector<std::string> byName = Column(*desc, "Name");
  EXPECT_TRUE(std::is_sorted(byName.begin(), byName.end()));
  EXPECT_EQ(byName.size(), 20u);
  desc->SetOrderBy("Name");
  EXPECT_EQ(desc->SortCount(), 2);
  EXPECT_EQ(desc->OrderBy(), "Name");
  s_->Forget(desc);
}

TEST_F(ResultSetTest, UnknownFieldBecomesTheErrorText) {
  TGdfResultSet* rs = TGdfResultSet::Create(*s_, "RESULT$Bad", Filler(35, {"Count"}), "Bogus");
  rs->FetchAll();
  EXPECT_EQ(rs->ErrorText(), "Unknown Field Bogus");
  EXPECT_EQ(rs->SortCount(), 0);
  // Fetch order: the scan's order.
  EXPECT_EQ(Column(*rs, "Count"), Numbers(35, 39));
  rs->SetOrderBy("DESC Count");
  EXPECT_EQ(rs->ErrorText(), "");
  EXPECT_EQ(Column(*rs, "Count"), Numbers(39, 35, -1));
  s_->Forget(rs);
}

TEST_F(ResultSetTest, NoDefinitionLeftBehind) {
  TGdfResultSet* a = TGdfResultSet::Create(*s_, "RESULT$Tmp", Filler(0, {"Count"}));
  a->FetchAll();
  EXPECT_NE(s_->ChildByName("RESULT$Tmp"), nullptr);
  // A second opened copy keeps the definition while it is open.
  auto* b = dynamic_cast<TGdfResultSet*>(s_->OpenObject("RESULT$Tmp"));
  ASSERT_NE(b, nullptr);
  s_->Forget(a);
  EXPECT_NE(s_->ChildByName("RESULT$Tmp"), nullptr);
  s_->Forget(b);
  EXPECT_EQ(s_->ChildByName("RESULT$Tmp"), nullptr);
  // Nor in the store after the commit.
  t_->Commit(true);
  TGdfTransaction* again = GetSystem().NewTransaction("again");
  TGdfInTransStorage* s2 = again->OpenStorage("Main", true);
  again->Start(1);
  EXPECT_EQ(s2->ChildByName("RESULT$Tmp"), nullptr);
  EXPECT_NE(s2->ChildByName("Calls"), nullptr);
  again->Commit(true);
}

// A filtered operation reads a result set's rows like a table's records.
TEST_F(ResultSetTest, FilteredOperationOverAResultSet) {
  TGdfResultSet* rs = TGdfResultSet::Create(*s_, "RESULT$Src", Filler(0, {"Count", "Name"}));
  rs->FetchAll();
  TGdfFilteredTableOp op(rs, 2, nullptr, nullptr, CompileQuery(rs->ItemClass(), "Count >= 36", rtBOOLEAN), 0,
                         {"Name"});
  op.Open();
  std::vector<std::string> seen;
  TGdfField* count = rs->Structure()->FieldByName("Count");
  while (op.Next()) seen.push_back(count->GetAsString());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, Numbers(36, 39));
  EXPECT_EQ(op.Columns()->ColumnNames(), std::vector<std::string>{"Name"});
  s_->Forget(rs);
}

// A keyed search in a result set follows the set's own order through every
// level of its tree, also where that order is not the one of its fields
// (the rows' names run against their counts here), and an entry inserted
// by key lands in that order.
TEST_F(ResultSetTest, KeyedSearchFollowsTheOrderThroughEveryLevel) {
  constexpr int kRows = 1500;
  for (int i = 40; i < kRows; ++i) {
    calls_->Insert(nullptr);
    // Long names give few entries a page, so the tree grows several levels.
    const std::string number = std::to_string(100000 + (i * 7919) % kRows);
    calls_->FieldByName("Name")->SetAsString(std::string(600, 'n') + number);
    static_cast<TGdfIntegerField*>(calls_->FieldByName("Count"))->SetValue(i);
    calls_->Post();
  }
  const struct {
    const char* order;
    std::vector<std::string> columns;
  } cases[] = {
      {"Count", {"Name", "Count"}},
      {"DESC Count", {"Name", "Count"}},
      {"DESC Name", {"Count", "Name"}},
      {"Count", {"Count", "Name"}},
      // One row apart on the leading field, in the middle of its leaf.
      {"Count", {"Count = 700 AS Odd", "Count", "Name"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order + std::string(" over ") + c.columns.front());
    TGdfResultSet* rs =
        TGdfResultSet::Create(*s_, "RESULT$Keyed" + std::to_string(++n), Filler(0, c.columns), c.order);
    rs->FetchAll();
    ASSERT_EQ(rs->Count(), kRows);
    std::vector<std::string> entries;
    {
      TPageReaderLock lock(rs->PageReader());
      GdfItemAddress a = BeforeFirstAddress;
      while (const GdfItem* e = rs->NextItem(a)) entries.emplace_back(reinterpret_cast<const char*>(e), ItemLength(e));
    }
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kRows));
    const auto item = [](const std::string& e) { return reinterpret_cast<const GdfItem*>(e.data()); };
    int misses = 0;
    for (const std::string& e : entries) {
      GdfItemAddress at;
      const bool found = rs->Locate(item(e), at, false);
      TPageReaderLock lock(rs->PageReader());
      const GdfItem* there = found ? rs->ItemAt(at) : nullptr;
      if (!there || std::string(reinterpret_cast<const char*>(there), ItemLength(there)) != e) ++misses;
    }
    EXPECT_EQ(misses, 0);
    // Root, inner level and leaves at least.
    EXPECT_GT(rs->InnerPages().size(), 1u);
    for (std::size_t i = 0; i < entries.size(); i += 7) {
      GdfItemAddress at;
      EXPECT_TRUE(rs->InsertKey(item(entries[i]), at));
    }
    std::vector<std::string> walked;
    {
      TPageReaderLock lock(rs->PageReader());
      GdfItemAddress a = BeforeFirstAddress;
      while (const GdfItem* e = rs->NextItem(a)) walked.emplace_back(reinterpret_cast<const char*>(e), ItemLength(e));
    }
    EXPECT_EQ(walked.size(), entries.size() + (entries.size() + 6) / 7);
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end(), [&](const std::string& a, const std::string& b) {
      return rs->Compare()(item(a), item(b)) < 0;
    }));
    s_->Forget(rs);
  }
}
