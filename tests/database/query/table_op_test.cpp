// Table operations over real store files: the plan chosen for a condition
// (index, mode, identity lookup), planned and unplanned scans giving the
// same rows for random conditions, an identity lookup whose page reads do
// not grow with the table, page-order scans visiting every record once,
// the basic operation, and column selections.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "database/query/column_selection.h"
#include "database/query/query_script.h"
#include "database/query/table_op.h"
#include "database/table/field_types.h"
#include "database/table/index.h"
#include "database/table/table.h"
#include "tests/database/support/schema_fixture.h"

using namespace database;
using database_test::MessageOf;
using database_test::TableFixture;

namespace {

constexpr const char* kSchema =
    "create TGdfItemClass TCall (TGdfObjectIDField ThisID; TGdfCharField Name; TGdfIntegerField Count; "
    "TGdfFloatField Rate; TGdfIntegerField Area; TGdfIntegerField Code);"
    "create table Calls on TCall;"
    "create index NX on Calls (Name);"
    "create index AX on Calls (Area, DESC Code);"
    "create unique index UX on Calls (Count);"
    "create index RX on Calls (DESC Rate)";

// Names with mixed case, so that locale and byte order differ.
const char* const kNames[] = {"Smith", "smith", "SMALL", "Sm", "Smz", "Sn", "alpha", "Zed", "sm_x", "S%m"};

class TableOpTest : public TableFixture {
protected:
  TableOpTest() : TableFixture(kSchema, "Calls") {}
  TGdfTable& Calls() { return Table(); }
  TGdfIndex* Index(const std::string& name) { return FindIndex(name); }
  // Row i: Count i (unique); Name, Area, Code null now and then.
  void Fill(int rows, unsigned seed = 7) {
    std::mt19937 rng(seed);
    TGdfTable& t = Calls();
    auto* name = static_cast<TGdfCharField*>(t.FieldByName("Name"));
    auto* count = static_cast<TGdfIntegerField*>(t.FieldByName("Count"));
    auto* rate = static_cast<TGdfFloatField*>(t.FieldByName("Rate"));
    auto* area = static_cast<TGdfIntegerField*>(t.FieldByName("Area"));
    auto* code = static_cast<TGdfIntegerField*>(t.FieldByName("Code"));
    for (int i = 0; i < rows; ++i) {
      t.Insert(nullptr);
      if (rng() % 11 != 0) name->SetText(std::string(kNames[rng() % 10]) + (rng() % 3 ? std::to_string(rng() % 20) : ""));
      count->SetValue(i);
      if (rng() % 13 != 0) rate->SetValue(static_cast<double>(rng() % 1000) / 4.0 - 50.0);
      if (rng() % 17 != 0) area->SetValue(static_cast<int>(rng() % 40) - 5);
      if (rng() % 7 != 0) code->SetValue(static_cast<int>(rng() % 100));
      t.Post();
    }
  }
  std::unique_ptr<TGdfFilteredTableOp> Op(const std::string& condition, int flags, TGdfIndex* index = nullptr) {
    TScriptParams params;
    std::unique_ptr<TvNode> node =
        condition.empty() ? nullptr : CompileQuery(Calls().ItemClass(), condition, rtBOOLEAN, nullptr, &params);
    auto op = std::make_unique<TGdfFilteredTableOp>(&Calls(), flags, index, nullptr, std::move(node), -1,
                                                    std::vector<std::string>{});
    op->TakeParams(std::move(params));
    return op;
  }
  std::vector<int> Rows(TGdfFilteredTableOp& op) {
    std::vector<int> out;
    auto* count = static_cast<TGdfIntegerField*>(Calls().FieldByName("Count"));
    op.Open();
    while (op.Next()) out.push_back(count->GetValue());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::int64_t IdOfCount(int n) {
    auto op = Op("Count = " + std::to_string(n), 3);
    op->Open();
    if (!op->Next()) return 0;
    return static_cast<TGdfObjectIDField*>(Calls().FieldByName("ThisID"))->GetValue();
  }
};

std::string IndexName(const TGdfFilteredTableOp& op) {
  return op.PlannedIndex() ? op.PlannedIndex()->ObjectName() : std::string();
}

}  // namespace

TEST_F(TableOpTest, PlanChosenForCondition) {
  Fill(600);
  struct Case {
    std::string condition;
    std::string index;  // "" no index, "$ID" identity lookup
    int mode;
    int filter;
  };
  const std::vector<Case> cases = {
      {"Count = 5", "UX", 1, 1},
      {"Area = 3", "AX", 1, 1},
      {"Area = 3 and Code = 7", "AX", 1, 2},
      {"Code = 7 and Area = 3", "AX", 1, 2},
      {"Code = 7", "", -1, 0},  // the second key field alone
      {"Count > 100", "UX", 2, 1},
      {"Count <= 100", "UX", 0, 1},
      {"Count > 10 and Count < 20", "UX", 2, 2},  // the opposite bound ends the range
      {"Count <> 5", "", -1, 0},
      {"Rate > 10.5", "RX", 2, 1},
      {"Name = 'Smith3'", "NX", 1, 1},
      {"Name >= 'Sm'", "", -1, 0},  // locale order is no byte order
      {"Name < 'Sm'", "", -1, 0},
      {"Name like 'Sm%'", "NX", 2, 1},
      {"Name like '%3'", "", -1, 0},
      {"Name = ''", "", -1, 0},  // also true for records without a name
      {"Name = null", "", -1, 0},
      {"Name isnot null", "", -1, 0},
      {"Count = 5 or Count = 6", "", -1, 0},
      {"Name = 'Smith3' and Area = 3 and Code = 4", "AX", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    auto planned = Op(c.condition, 3);
    const std::vector<int> rows = Rows(*planned);
    EXPECT_EQ(IndexName(*planned), c.index);
    EXPECT_EQ(planned->PlannedIndex() ? planned->PlanMode() : -1, c.mode);
    EXPECT_EQ(planned->FilterCount(), c.filter);
    auto unplanned = Op(c.condition, 2);
    EXPECT_EQ(Rows(*unplanned), rows);
    EXPECT_EQ(unplanned->PlannedIndex(), nullptr);
  }
  // A given index is the only candidate.
  auto given = Op("Area = 3 and Count = 5", 3, Index("AX"));
  const auto rows = Rows(*given);
  EXPECT_EQ(IndexName(*given), "AX");
  EXPECT_EQ(rows, Rows(*Op("Area = 3 and Count = 5", 2)));
}

TEST_F(TableOpTest, IdentityEqualityIsOneLookup) {
  Fill(300);
  const std::int64_t id = IdOfCount(123);
  ASSERT_NE(id, 0);
  auto op = Op("ThisID = ToObjectID('" + std::to_string(id) + "')", 3);
  EXPECT_EQ(Rows(*op), std::vector<int>{123});
  EXPECT_TRUE(op->IdentityLookup());
  // With a further condition that fails, nothing.
  auto miss = Op("ThisID = ToObjectID('" + std::to_string(id) + "') and Count = 5", 3);
  EXPECT_TRUE(Rows(*miss).empty());
  // An identity nobody has.
  EXPECT_TRUE(Rows(*Op("ThisID = ToObjectID('" + std::to_string(id + 977) + "')", 3)).empty());
}

// A value that gives no key value at positioning (a parameter bound to
// Null, an empty text) makes the scan unplanned, with the same rows.
TEST_F(TableOpTest, ParameterFoundNullMakesTheScanUnplanned) {
  Fill(400);
  auto op = Op("Area = :A and Code >= 0", 3);
  ASSERT_NE(op->ParamByName("A"), nullptr);
  EXPECT_EQ(op->ParamCount(), 1);
  std::string pname;
  op->ParamName(0, pname);
  EXPECT_EQ(pname, "A");
  op->ParamName(1, pname);
  EXPECT_EQ(pname, "");
  EXPECT_EQ(op->ParamObject(1), nullptr);
  op->ParamByName("A")->SetValue(Variant(4));
  const auto four = Rows(*op);
  EXPECT_EQ(IndexName(*op), "AX");
  EXPECT_FALSE(four.empty());
  auto ref = Op("Area = 4 and Code >= 0", 2);
  EXPECT_EQ(four, Rows(*ref));

  auto names = Op("Name = :N", 3);
  names->ParamByName("N")->SetValue(Variant(std::string()));
  const auto empty = Rows(*names);
  EXPECT_EQ(names->PlannedIndex(), nullptr);
  EXPECT_EQ(empty, Rows(*Op("Name = ''", 2)));
  EXPECT_FALSE(empty.empty());  // the records without a name
  names->Close();
  names->ParamByName("N")->SetValue(Variant("Smith3"));
  const auto smith = Rows(*names);
  EXPECT_EQ(IndexName(*names), "NX");
  EXPECT_EQ(smith, Rows(*Op("Name = 'Smith3'", 2)));

  // An identity parameter bound to Null reads as 0: no "$ID" lookup.
  const std::int64_t id = IdOfCount(77);
  auto ids = Op("ThisID = :Id", 3);
  ASSERT_NE(ids->ParamByName("Id"), nullptr);
  ids->ParamByName("Id")->SetValue(Variant::Null());
  EXPECT_TRUE(Rows(*ids).empty());
  EXPECT_FALSE(ids->IdentityLookup());
  ids->Close();
  ids->ParamByName("Id")->SetValue(ObjectIDToVariant(id));
  EXPECT_EQ(Rows(*ids), std::vector<int>{77});
  EXPECT_TRUE(ids->IdentityLookup());
}

namespace {
std::string RandomAtom(std::mt19937& rng, std::int64_t someId) {
  static const char* const ops[] = {"=", "<>", "<", "<=", ">", ">="};
  const std::string op = ops[rng() % 6];
  switch (rng() % 14) {
    case 0:
      return "Count " + op + " " + std::to_string(static_cast<int>(rng() % 21000) - 500);
    case 1:
      return "Area " + op + " " + std::to_string(static_cast<int>(rng() % 44) - 7);
    case 2:
      return "Area = " + std::to_string(static_cast<int>(rng() % 40) - 5) + " and Code " + op + " " +
             std::to_string(rng() % 100);
    case 3:
      return "Code " + op + " " + std::to_string(rng() % 100);
    case 4:
      return "Rate " + op + " " + std::to_string(static_cast<double>(rng() % 1000) / 4.0 - 50.0);
    case 5:
      return "Name " + op + " '" + kNames[rng() % 10] + std::to_string(rng() % 20) + "'";
    case 6:
      return std::string("Name ") + (rng() % 2 ? "=" : "<>") + " ''";
    case 7:
      return std::string("Name ") + (rng() % 2 ? "is" : "isnot") + " null";
    case 8: {
      static const char* const patterns[] = {"Sm%", "sm%", "S%", "Smith1%", "%3", "Sm_", "SMA%", "S\\%m%"};
      return std::string("Name like '") + patterns[rng() % 8] + "'";
    }
    case 9:
      return "ThisID = ToObjectID('" + std::to_string(rng() % 3 ? someId : someId + 1) + "')";
    case 10:
      return "Count " + op + " :Lo";
    case 11:
      return "Area = :A";
    case 12:
      return "Name = :N";
    default:
      return "Area " + op + " Code";
  }
}
}  // namespace

// The planner only narrows the scan: for random conditions (equalities,
// ranges, null and empty-text comparisons, LIKE, ThisID, parameters,
// conjunctions) the planned scan (flags 3) returns exactly the rows of the
// unplanned page-order scan (flags 2). TELVANTO_TABLEOP_ROWS and
// TELVANTO_TABLEOP_CONDITIONS make it larger.
TEST_F(TableOpTest, PlannedAndUnplannedGiveTheSameRows) {
  const char* envRows = std::getenv("TELVANTO_TABLEOP_ROWS");
  const char* envConds = std::getenv("TELVANTO_TABLEOP_CONDITIONS");
  const int rows = envRows ? std::atoi(envRows) : 20000;
  const int conditions = envConds ? std::atoi(envConds) : 200;
  Fill(rows, 11);
  const std::int64_t someId = IdOfCount(rows / 3);
  std::mt19937 rng(2024);
  int usedIndex = 0, usedIdentity = 0, unplanned = 0;
  std::set<std::string> indexesUsed;
  for (int n = 0; n < conditions; ++n) {
    std::string text = RandomAtom(rng, someId);
    for (int k = rng() % 3; k > 0; --k) text += (rng() % 6 == 0 ? " or " : " and ") + RandomAtom(rng, someId);
    SCOPED_TRACE(text);
    const int lo = static_cast<int>(rng() % 20000);
    const int area = static_cast<int>(rng() % 40) - 5;
    const int nameKind = static_cast<int>(rng() % 3);
    auto bind = [&](TGdfFilteredTableOp& op) {
      if (TScriptParam* p = op.ParamByName("Lo")) p->SetValue(Variant(lo));
      if (TScriptParam* p = op.ParamByName("A")) p->SetValue(Variant(area));
      if (TScriptParam* p = op.ParamByName("N"))
        p->SetValue(nameKind == 0 ? Variant(std::string()) : Variant(std::string("Smith") + std::to_string(lo % 20)));
    };
    auto planned = Op(text, 3);
    bind(*planned);
    const std::vector<int> a = Rows(*planned);
    auto plain = Op(text, 2);
    bind(*plain);
    const std::vector<int> b = Rows(*plain);
    ASSERT_EQ(a, b);
    if (planned->IdentityLookup())
      ++usedIdentity;
    else if (planned->PlannedIndex()) {
      ++usedIndex;
      indexesUsed.insert(planned->PlannedIndex()->ObjectName());
    } else {
      ++unplanned;
    }
  }
  // The run covered every way of scanning.
  EXPECT_GT(usedIndex, conditions / 10);
  EXPECT_GT(usedIdentity, 0);
  EXPECT_GT(unplanned, 0);
  EXPECT_EQ(indexesUsed, (std::set<std::string>{"AX", "NX", "RX", "UX"}));
}

// Pages read by a ThisID equality from a cold cache: the "$ID" path and the
// record's page, as many at 100,000 rows as at 10,000 (short separators keep
// the "$ID" tree as shallow), where a scan would read every page.
TEST_F(TableOpTest, IdentityLookupReadsNoMorePagesOnALargerTable) {
  auto reads = [&](int rows) {
    Storage().ExecuteDDL("create TGdfItemClass TId" + std::to_string(rows) +
                         " (TGdfObjectIDField ThisID; TGdfIntegerField Count); create table Ids" +
                         std::to_string(rows) + " on TId" + std::to_string(rows));
    const std::string name = "Ids" + std::to_string(rows);
    auto* t = static_cast<TGdfTable*>(Storage().OpenObject(name));
    auto* count = static_cast<TGdfIntegerField*>(t->FieldByName("Count"));
    auto* thisId = static_cast<TGdfObjectIDField*>(t->FieldByName("ThisID"));
    std::int64_t id = 0;
    for (int i = 0; i < rows; ++i) {
      t->Insert(nullptr);
      count->SetValue(i);
      t->Post();
      if (i == rows / 2) id = thisId->GetValue();
    }
    ReopenAll();
    t = static_cast<TGdfTable*>(Storage().OpenObject(name));
    count = static_cast<TGdfIntegerField*>(t->FieldByName("Count"));
    TScriptParams params;
    TGdfFilteredTableOp op(t, 3, nullptr, nullptr,
                           CompileQuery(t->ItemClass(), "ThisID = ToObjectID('" + std::to_string(id) + "')",
                                        rtBOOLEAN, nullptr, &params),
                           -1, {});
    // The pages of the table and of "$ID" that the lookup loads.
    auto listPages = [&] {
      std::set<std::uint32_t> out;
      const GdfItemAddress table = t->OwnAddress(), ids = Storage().IdIndex()->OwnAddress();
      session->Reader().VisitPages(0, [&](TGdfPageReader*, TGdfCacheBlock* b, int) {
        if (!b->Buffer) return;
        const GdfItemAddress owner = GdfItemAddress::Load(b->Buffer + kListOwner);
        if (owner == table || owner == ids) out.insert(b->Page);
      });
      return out;
    };
    const std::set<std::uint32_t> before = listPages();
    op.Open();
    EXPECT_TRUE(op.Next());
    EXPECT_EQ(count->GetValue(), rows / 2);
    EXPECT_FALSE(op.Next());
    const std::set<std::uint32_t> after = listPages();
    EXPECT_TRUE(op.IdentityLookup());
    std::int64_t loaded = 0;
    for (std::uint32_t p : after) loaded += before.count(p) ? 0 : 1;
    return std::make_pair(loaded, static_cast<std::int64_t>(t->CountPg()));
  };
  const auto [small, smallPages] = reads(10000);
  const auto [large, largePages] = reads(100000);
  EXPECT_GT(small, 0);
  EXPECT_EQ(large, small) << small << " list pages at 10,000 rows, " << large << " at 100,000";
  EXPECT_LE(large, 5);
  EXPECT_GT(largePages, 5 * smallPages);
}

// A page-order scan visits the pages the cache holds first, then the rest
// of the chain, every record exactly once, whatever is cached.
TEST_F(TableOpTest, PageOrderScanVisitsEveryRecordOnce) {
  Fill(3000, 5);
  std::vector<int> all(3000);
  for (int i = 0; i < 3000; ++i) all[static_cast<std::size_t>(i)] = i;
  for (int variant = 0; variant < 4; ++variant) {
    SCOPED_TRACE(variant);
    ReopenAll();
    TGdfTable& t = Calls();
    // Cold, one page from the middle, every second page, everything.
    std::vector<std::uint32_t> chain;
    std::uint32_t page = t.FirstPg();
    while (page != 0xFFFFFFFF) {
      chain.push_back(page);
      std::uint8_t* p = t.GetListPage(page, false);
      page = GetU32(p + kListNext);
    }
    ASSERT_GT(chain.size(), 8u);
    ReopenAll();
    TGdfTable& fresh = Calls();
    std::set<std::uint32_t> warmed;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const bool warm = (variant == 1 && i == chain.size() / 2) || (variant == 2 && i % 2 == 1) || variant == 3;
      if (!warm) continue;
      fresh.GetListPage(chain[i], false);
      warmed.insert(chain[i]);
    }
    std::vector<std::uint32_t> cachedBefore;
    session->Reader().VisitPages(0, [&](TGdfPageReader*, TGdfCacheBlock* b, int) {
      if (std::find(chain.begin(), chain.end(), b->Page) != chain.end()) cachedBefore.push_back(b->Page);
    });
    auto* count = static_cast<TGdfIntegerField*>(fresh.FieldByName("Count"));
    auto op = Op("", 2);
    op->Open();
    std::vector<int> seen;
    std::vector<std::uint32_t> pagesInOrder;
    while (op->Next()) {
      seen.push_back(count->GetValue());
      const std::uint32_t p = fresh.CurrentAddress().Page;
      if (pagesInOrder.empty() || pagesInOrder.back() != p) pagesInOrder.push_back(p);
    }
    std::vector<int> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, all);
    EXPECT_EQ(seen.size(), all.size());
    // The cached pages come first, in page-number order.
    std::sort(cachedBefore.begin(), cachedBefore.end());
    ASSERT_GE(pagesInOrder.size(), cachedBefore.size());
    EXPECT_EQ(std::vector<std::uint32_t>(pagesInOrder.begin(), pagesInOrder.begin() + cachedBefore.size()),
              cachedBefore);
    EXPECT_EQ(op->KeyText(), "");
    EXPECT_TRUE(Calls().EofFlag);
  }
}

TEST_F(TableOpTest, ScanFlags) {
  Fill(200, 9);
  // First hit only.
  auto one = Op("Count >= 50", 0x10 | 1);
  EXPECT_EQ(Rows(*one).size(), 1u);
  // Descending without a plan walks from the last record.
  auto down = Op("Count < 5", 1 | 4);
  down->Open();
  std::vector<int> order;
  auto* count = static_cast<TGdfIntegerField*>(Calls().FieldByName("Count"));
  while (down->Next()) order.push_back(count->GetValue());
  EXPECT_EQ(order, (std::vector<int>{4, 3, 2, 1, 0}));
  // Stop at the first miss after a hit (records are in insert order).
  auto run = Op("Count >= 10 and Count < 20", 1 | 0x20 | 0x40);
  EXPECT_EQ(Rows(*run).size(), 10u);
  EXPECT_EQ(run->HitCount(), 10);
  // A constant false condition ends at once; a constant true takes all.
  EXPECT_TRUE(Rows(*Op("1 = 2", 3)).empty());
  EXPECT_EQ(Rows(*Op("", 3)).size(), 200u);
  // The planned range scan reports the index order.
  auto ranged = Op("Area = 3", 3);
  ranged->Open();
  EXPECT_EQ(ranged->KeyText(), "Area,DESC Code");
  EXPECT_EQ(ranged->ScanFlags() & 0x2C, 0x28);
  auto upper = Op("Count < 30", 3);
  upper->Open();
  EXPECT_EQ(upper->ScanFlags() & 0x2C, 0x2C);
  std::vector<int> down30;
  while (upper->Next()) down30.push_back(count->GetValue());
  ASSERT_EQ(down30.size(), 30u);
  EXPECT_EQ(down30.front(), 29);
  EXPECT_EQ(down30.back(), 0);
}

TEST_F(TableOpTest, BasicOperationWalksTheListInItsOrder) {
  Fill(50, 13);
  TGdfTable& t = Calls();
  t.SetActiveIndex(Index("UX"));
  TGdfBasicTableOp op(&t, nullptr, 1, {"Count", "Count * 2 AS Twice"});
  op.Open();
  EXPECT_EQ(op.KeyText(), "Count");
  auto* count = static_cast<TGdfIntegerField*>(t.FieldByName("Count"));
  std::vector<int> seen;
  while (op.Next()) seen.push_back(count->GetValue());
  ASSERT_EQ(seen.size(), 50u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_TRUE(op.Done());
  EXPECT_FALSE(op.Next());
  ASSERT_EQ(op.Columns()->Count(), 2);
  EXPECT_EQ(op.Columns()->ColumnNames(), (std::vector<std::string>{"Count", "Twice"}));
  t.SetActiveIndex(nullptr);
  // Without a list: done at once.
  TGdfBasicTableOp none(nullptr, nullptr, -1, {});
  EXPECT_FALSE(none.Next());
  EXPECT_TRUE(none.Done());
}

TEST_F(TableOpTest, ColumnsFromTexts) {
  TGdfItemClass* cls = Calls().ItemClass();
  struct Case {
    std::string text;
    std::string name;   // "" : dropped
    std::string klass;
  };
  const std::vector<Case> cases = {
      {"Rate * 2 AS Double", "Double", "TGdfFloatField"},
      {"Rate", "Rate", "TGdfFloatField"},
      {"Count", "Count", "TGdfIntegerField"},
      {"Count + 1", "_Field", "TGdfIntegerField"},
      {"Count + 1 as Next", "Next", "TGdfIntegerField"},
      {"Name", "Name", "TGdfCharField"},
      {"AsString(Count)", "_Field", "TGdfCharField"},
      {"Count > 3", "_Field", "TGdfBooleanField"},
      {"ThisID", "ThisID", "TGdfObjectIDField"},
      {"Date(2020, 1, 2) AS Day", "Day", "TGdfDateTimeField"},
      {"TCall", "", ""},  // an item class is no column value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TGdfColumnSelection sel(cls, 0, {c.text});
    if (c.name.empty()) {
      EXPECT_EQ(sel.Count(), 0);
      continue;
    }
    ASSERT_EQ(sel.Count(), 1);
    EXPECT_EQ(sel.Column(0)->Name, c.name);
    EXPECT_EQ(sel.Column(0)->FieldClass, c.klass);
  }
  // Two columns named alike: the second gets its column number.
  TGdfColumnSelection twice(cls, 2, {"Count", "Count * 3 AS count", "Name"});
  twice.EnsureNames();
  EXPECT_EQ(twice.ColumnNames(), (std::vector<std::string>{"Count", "count_2", "Name"}));
  EXPECT_EQ(twice.IndexOfName("COUNT_2"), 1);
  EXPECT_EQ(twice.IndexOfName("name"), 2);
  EXPECT_EQ(twice.IndexOfName("Other"), -1);
  // "*": every field in field order.
  TGdfColumnSelection star(cls, 0, {"*"});
  star.EnsureNames();
  EXPECT_EQ(star.ColumnNames(), (std::vector<std::string>{"ThisID", "Name", "Count", "Rate", "Area", "Code"}));
  // An empty selection, and a text that does not compile.
  EXPECT_EQ(TGdfColumnSelection(cls, -1, {"Count"}).Count(), 0);
  EXPECT_NE(MessageOf([&] { TGdfColumnSelection bad(cls, 0, {"Count +"}); }), "<no exception>");
}

// An operation over a sub-class sees only records of that class, whether
// it scans the table or an index that covers the whole table.
TEST_F(TableOpTest, SubClassOperationSeesOnlyItsRecords) {
  Storage().ExecuteDDL("parent TCall; create TGdfItemClass TLong (TGdfIntegerField Extra)");
  ReopenAll();
  TGdfTable& t = Calls();
  for (int i = 0; i < 120; ++i) {
    t.Insert(i % 3 == 0 ? Storage().ItemClassByPath("TCall.TLong") : nullptr);
    static_cast<TGdfIntegerField*>(t.FieldByName("Count"))->SetValue(i);
    static_cast<TGdfIntegerField*>(t.FieldByName("Area"))->SetValue(i % 5);
    if (i % 3 == 0) static_cast<TGdfIntegerField*>(t.FieldByName("Extra"))->SetValue(i);
    t.Post();
  }
  TGdfItemClass* longClass = t.BaseStructure()->ClassByName("TLong");
  ASSERT_NE(longClass, nullptr);
  struct Case {
    std::string condition;
    bool (*keep)(int);
  };
  const std::vector<Case> cases = {
      {"Area = 2", [](int i) { return i % 5 == 2; }},
      {"Count < 50", [](int i) { return i < 50; }},
      {"Extra > 10", [](int i) { return i > 10; }},
  };
  auto* count = static_cast<TGdfIntegerField*>(t.FieldByName("Count"));
  for (const Case& c : cases) {
    std::vector<int> expected;
    for (int i = 0; i < 120; ++i)
      if (i % 3 == 0 && c.keep(i)) expected.push_back(i);
    for (int flags : {2, 3}) {
      SCOPED_TRACE(c.condition + " flags " + std::to_string(flags));
      TGdfFilteredTableOp op(&t, flags, nullptr, longClass, CompileQuery(longClass, c.condition, rtBOOLEAN), -1, {});
      op.Open();
      std::vector<int> seen;
      while (op.Next()) seen.push_back(count->GetValue());
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, expected);
      EXPECT_EQ(op.PlannedIndex() != nullptr, flags == 3 && c.condition != "Extra > 10");
    }
  }
}

// A record whose condition fails to evaluate is skipped; the scan goes on,
// planned or not, also where a miss would end it.
TEST_F(TableOpTest, RecordWhoseConditionFailsIsSkipped) {
  Fill(40, 17);
  std::vector<int> expected;
  for (int i = 0; i < 40; ++i)
    if (i != 5 && i / (i - 5) >= 0) expected.push_back(i);
  for (int flags : {2, 3, 1 | 0x20 | 0x40}) {
    SCOPED_TRACE(flags);
    auto op = Op("Count / (Count - 5) >= 0", flags);
    const std::vector<int> rows = Rows(*op);
    if (flags & 0x20)  // insert order: 0..3 hit, 4 misses and ends the scan
      EXPECT_EQ(rows, (std::vector<int>{0, 1, 2}));
    else
      EXPECT_EQ(rows, expected);
  }
  // With the range planned on Count, an error inside the remaining condition
  // skips the record too.
  auto ranged = Op("Count >= 3 and Count / (Count - 5) >= 0", 3);
  const std::vector<int> rows = Rows(*ranged);
  EXPECT_EQ(IndexName(*ranged), "UX");
  std::vector<int> fromThree;
  for (int i : expected)
    if (i >= 3) fromThree.push_back(i);
  EXPECT_EQ(rows, fromThree);
}
