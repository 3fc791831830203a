// The SQL of queries whose text holds in-line expressions: remembered with
// the line breaks escaped in the data module's expression SQL, given back
// when a report is read, and expanded so that the query opens with the
// expressions' values. The design engine and the print loader alike.
#include <gtest/gtest.h>

#include "designer/stream/property_access.h"
#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/component/stream.h"
#include "platform/data/list_dataset.h"
#include "tests/designer/support/rep_designer_fixture.h"

using designertest::EngineFixture;

namespace {

// A query of the platform's kind: its text is the string list "SQL".
class TSqlTestQuery : public TListDataSet {
  TV_CLASS(TSqlTestQuery)
public:
  using TListDataSet::TListDataSet;
  TStrings* SQL() const { return &sql_; }
  void SetSQL(TStrings* value) {
    if (value) sql_.Assign(value);
  }

private:
  mutable TStringList sql_;
};

}  // namespace

const TClassInfo& TSqlTestQuery::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TSqlTestQuery>("TSqlTestQuery", &TListDataSet::StaticClass())
                                     .Creatable()
                                     .Object<TStrings>("SQL", &TSqlTestQuery::SQL, &TSqlTestQuery::SetSQL)
                                     .Build();
  return info;
}

namespace {

class EngineQuerySql : public ::testing::Test, public EngineFixture {
protected:
  EngineQuerySql() { RegisterClasses({&TSqlTestQuery::StaticClass()}); }

  TSqlTestQuery* Query(const std::string& name, const std::string& sql) {
    auto* q = component::Create<TSqlTestQuery>(designer->DatamoduleAt(0));
    q->SetName(name);
    q->SQL()->SetText(sql);
    return q;
  }
  TStrings& ExpressionSql() { return *designer->DatamoduleAt(0)->ExpressionSQL(); }
  TSqlTestQuery* Loaded(TRuntimeComponentLoader& loader, const std::string& name) {
    return component::DynamicCast<TSqlTestQuery>(loader.DatamoduleAt(0)->FindComponent(name));
  }
};

TEST_F(EngineQuerySql, AnEditedQueryWithExpressionsIsRememberedAndExpanded) {
  auto* q = Query("Orders", "select * from t\r\nwhere n = %%1+2%% and k = 'a'");
  designer->PrepareQuerySQL(q);
  EXPECT_EQ(ExpressionSql().Values("Orders"), "select * from t\\~nwhere n = %%1+2%% and k = 'a'");
  EXPECT_EQ(q->SQL()->Text(), "select * from t\r\nwhere n = 3 and k = 'a'\r\n");
  // Edited again without expressions: the remembered text goes, the SQL stays.
  q->SQL()->SetText("select 1");
  designer->PrepareQuerySQL(q);
  EXPECT_EQ(ExpressionSql().IndexOfName("Orders"), -1);
  EXPECT_EQ(q->SQL()->Text(), "select 1\r\n");
  // Other data sets' lines are left alone; a data set without SQL changes nothing.
  ExpressionSql().Add("Other=x %%2%%");
  auto* plain = component::Create<TListDataSet>(designer->DatamoduleAt(0));
  plain->SetName("Plain");
  designer->PrepareQuerySQL(plain);
  designer->PrepareQuerySQL(nullptr);
  EXPECT_EQ(ExpressionSql().Text(), "Other=x %%2%%\r\n");
}

TEST_F(EngineQuerySql, AReadReportGivesTheQueryItsTextBackExpanded) {
  auto* q = Query("Orders", "select *\r\nwhere year = %%2000+26%%\r\n%DEL\r\norder by a");
  designer->PrepareQuerySQL(q);
  Query("Fixed", "select 2");
  TMemoryStream saved;
  ASSERT_TRUE(designer->WriteReportStream(saved));
  // The expressions ride in the module's remembered text.
  EXPECT_NE(saved.DataString().find("%%2000+26%%"), std::string::npos);
  // What the module holds after the load comes from the file.
  ExpressionSql().Clear();
  ASSERT_TRUE(designer->TryLoadStream(saved));
  auto* read = Loaded(*designer, "Orders");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->SQL()->Text(), "select *\r\nwhere year = 2026\r\norder by a\r\n");
  EXPECT_EQ(ExpressionSql().Values("Orders"), "select *\\~nwhere year = %%2000+26%%\\~n%DEL\\~norder by a");
  auto* fixed = Loaded(*designer, "Fixed");
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->SQL()->Text(), "select 2\r\n");
  EXPECT_EQ(ExpressionSql().IndexOfName("Fixed"), -1);
  // The print loader reads it the same way.
  saved.SetPosition(0);
  auto loaderRoot = component::MakeOwned<TForm>();
  auto* loaderReport = new TDesignBandReport(loaderRoot.get());
  auto* loader = new TBRDLoader(loaderRoot.get());
  loader->SetBReport(loaderReport);
  loader->LoadReportStream(saved);
  auto* printed = Loaded(*loader, "Orders");
  ASSERT_NE(printed, nullptr);
  EXPECT_EQ(printed->SQL()->Text(), "select *\r\nwhere year = 2026\r\norder by a\r\n");
}

TEST_F(EngineQuerySql, ReadingTakesTheRememberedTextOrRemembersTheStoredOne) {
  TRuntimeDatamodule* module = designer->DatamoduleAt(0);
  struct Row {
    const char* sql;         // as read from the file
    const char* remembered;  // the module's line before the hook, "" for none
    const char* sqlAfter;
    const char* rememberedAfter;
  };
  const Row rows[] = {
      // The remembered text wins; its marker in any case is a line break.
      {"select 0", "select a\\~Nfrom %%'t'+'1'%%", "select a\r\nfrom t1\r\n", "select a\\~Nfrom %%'t'+'1'%%"},
      // A stored text with expressions and nothing remembered: remembered now.
      {"select %%7%%\r\nfrom t", "", "select 7\r\nfrom t\r\n", "select %%7%%\\~nfrom t"},
      // Neither: stays as it is, nothing remembered.
      {"select 1", "", "select 1\r\n", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.sql);
    module->ExpressionSQL()->Clear();
    auto* q = Query("Q", r.sql);
    if (*r.remembered) module->ExpressionSQL()->Add(std::string("Q=") + r.remembered);
    designer->HookLoadedDatasets(module);
    EXPECT_EQ(q->SQL()->Text(), r.sqlAfter);
    EXPECT_EQ(module->ExpressionSQL()->Values("Q"), r.rememberedAfter);
    q->Free();
  }
}

}  // namespace
