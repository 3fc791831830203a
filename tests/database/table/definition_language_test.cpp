// The definition language: splitting, tokens, every statement form and
// every message, and a nested run storing the schema once.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "database/store/gdf_exception.h"
#include "database/table/definition_language.h"
#include "database/table/field_types.h"
#include "database/table/index.h"
#include "database/table/table.h"
#include "tests/database/support/schema_fixture.h"

using database_test::SchemaFixture;

namespace {

// Turns the outcome of a call into one string so tests can compare it directly. An EGdfException
// gives its bare message, another Exception gets a "foreign " prefix plus its class name, and a
// normal return gives "<no exception>". An exception of neither type passes through to the test
// framework.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EGdfException& e) {
    return e.what();
  } catch (const Exception& e) {
    return std::string("foreign ") + e.ClassName() + ": " + e.what();
  }
  return "<no exception>";
}

class DdlTest : public SchemaFixture {
protected:
  void Run(const std::string& text) { Storage().ExecuteDDL(text); }
  // Expects a script to be refused but does not check it itself: a script that runs gives "<no
  // exception>". Nothing is rolled back, so statements ahead of the failing one stay in effect for
  // the rest of the test.
  std::string Fail(const std::string& text) {
    return MessageOf([&] { Run(text); });
  }
  // An unknown class gives an empty list, so a comparison with the expected names fails instead of
  // dereferencing null.
  std::vector<std::string> FieldNames(const std::string& cls) {
    std::vector<std::string> out;
    auto* c = Find<TGdfItemClass>(cls);
    if (c)
      for (int i = 0; i < c->FieldCount(); ++i) out.push_back(c->Field(i)->ObjectName());
    return out;
  }
  // Can run repeatedly in one test: dropping a name that does not exist does nothing. Calls has to
  // go before TCalls, because a class still used by a table cannot be dropped. The line breaks
  // inside the parentheses are part of what is tested.
  void ImportCalls() {
    Run("drop Calls; drop TCalls; create TGdfItemClass TCalls (TGdfCharField Name;\r\nTGdfIntegerField Count;\r\n"
        "TGdfBooleanField Done;\r\n);create table Calls on TCalls;");
  }
};

}  // namespace

TEST(DdlSplit, StatementsAndTokens) {
  // Semicolons within parentheses, brackets and a // comment do not end a statement, so the first
  // split falls only at the one after the line break. Each call also removes what it returned from
  // the text, and the double semicolon yields an empty statement between "next" and "last".
  std::string text = "create A (x; y) [p=1;q=2] // c;omment\n ; next;; last";
  EXPECT_EQ(database::SplitStatement(text), "create A (x; y) [p=1;q=2] // c;omment\n ");
  EXPECT_EQ(database::SplitStatement(text), " next");
  EXPECT_EQ(database::SplitStatement(text), "");
  EXPECT_EQ(database::SplitStatement(text), "last");
  EXPECT_EQ(text, "");
  std::string comments = "  // only a comment";
  EXPECT_EQ(database::SplitStatement(comments), "");

  // A bracketed group comes back as one token without its outer brackets, with the opening bracket
  // as delimiter; inner brackets stay in the text. A plain word is its own delimiter, and a
  // semicolon is an empty token with delimiter ";".
  std::string st = "  TGdfCharField Name[DefSize=20](inner (deep) [x]) ; //c\n rest";
  std::vector<std::pair<std::string, std::string>> tokens;
  std::string token, delim;
  // The end of the text is an empty token with an empty delimiter. The loop stores that pair
  // before it stops, which is why the expected list ends with it.
  do {
    database::NextDefinitionToken(st, token, delim);
    tokens.emplace_back(token, delim);
  } while (!(token.empty() && delim.empty()));
  const std::vector<std::pair<std::string, std::string>> want = {
      {"TGdfCharField", "TGdfCharField"}, {"Name", "Name"}, {"DefSize=20", "["},
      {"inner (deep) [x]", "("},          {"", ";"},        {"rest", "rest"},
      {"", ""}};
  EXPECT_EQ(tokens, want);
  // A comment ends a word even with no space before it.
  std::string word = "Name//comment";
  database::NextDefinitionToken(word, token, delim);
  EXPECT_EQ(token, "Name");
}

TEST_F(DdlTest, CreateClassWithAndWithoutLastSemicolon) {
  Run("create TGdfItemClass TA ( TGdfCharField Name; TGdfIntegerField Count; )");
  Run("CREATE TGdfItemClass TB ( TGdfCharField Name; TGdfIntegerField Count )");
  EXPECT_EQ(FieldNames("TA"), (std::vector<std::string>{"Name", "Count"}));
  EXPECT_EQ(FieldNames("TB"), (std::vector<std::string>{"Name", "Count"}));
  EXPECT_EQ(Find("TB.Count")->ClassName(), "TGdfIntegerField");
  // Reading the fields again after a reopen shows that the definitions were stored and not just
  // held in memory.
  Reopen();
  EXPECT_EQ(FieldNames("TA"), (std::vector<std::string>{"Name", "Count"}));
}

TEST_F(DdlTest, ImportScriptTableAndProperties) {
  ImportCalls();
  auto* t = Find<TGdfTable>("Calls");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Hdr()->BaseStructureName(), "TCalls");
  EXPECT_EQ(FieldNames("TCalls"), (std::vector<std::string>{"Name", "Count", "Done"}));
  // Running it again replaces both.
  ImportCalls();
  EXPECT_EQ(Find<TGdfTable>("Calls")->Hdr()->BaseStructureName(), "TCalls");
  // One set statement can change several properties, and the single slash in "n/a" must not be
  // taken for the start of a comment.
  Run("set TCalls.Name [DefSize=30;DefaultValue=n/a]; set Calls [Balance=70]");
  EXPECT_EQ(Find<TGdfField>("TCalls.Name")->Hdr()->DefSize(), 30);
  EXPECT_EQ(Find<TGdfField>("TCalls.Name")->Hdr()->DefaultValue(), "n/a");
  Run("create TGdfItemClass TSub [InterfaceAlias=Sub] (TGdfFloatField F)");
  EXPECT_EQ(Find<TGdfItemClass>("TSub")->Hdr()->InterfaceAlias(), "Sub");
  // The parent statement applies to the statements after it in the same script, so the new class
  // is found under TCalls.
  Run("parent TCalls; create TGdfItemClass TCallsX (TGdfIntegerField Extra)");
  auto* sub = Find<TGdfItemClass>("TCalls.TCallsX");
  ASSERT_NE(sub, nullptr);
  // A sub-class numbers its own fields after the inherited ones: Name, Count and Done take 0 to 2,
  // so Extra is 3.
  EXPECT_EQ(sub->FieldByName("Extra")->FieldIndex(), 3);
  Reopen();
  EXPECT_EQ(Find<TGdfField>("TCalls.Name")->Hdr()->DefSize(), 30);
  EXPECT_NE(Find("TCalls.TCallsX.Extra"), nullptr);
}

TEST_F(DdlTest, UniqueIndexWithDescendingKeyAndSubClass) {
  ImportCalls();
  Run("create unique index IX on Calls (Name, DESC Count)");
  auto* ix = Find<TGdfIndex>("Calls.IX");
  ASSERT_NE(ix, nullptr);
  EXPECT_TRUE(ix->Unique());
  EXPECT_EQ(ix->KeyText(false), "Name,DESC Count");
  // Passing true reverses the direction of every key: Name becomes descending and Count, declared
  // descending, becomes ascending.
  EXPECT_EQ(ix->KeyText(true), "DESC Name,Count");
  // The path checks the objects created beneath the index. Here IDX$Structure sits between
  // IDX$Order and REF$Calls, while NX below has REF$Calls directly under IDX$Order.
  EXPECT_NE(Find("Calls.IX.IDX$Order.IDX$Structure.REF$Calls"), nullptr);
  Run("create index NX on Calls (Count)");
  auto* nx = Find<TGdfIndex>("Calls.NX");
  ASSERT_NE(nx, nullptr);
  EXPECT_FALSE(nx->Unique());
  EXPECT_NE(Find("Calls.NX.IDX$Order.REF$Calls"), nullptr);
  Run("parent TCalls; create TGdfItemClass TSub (TGdfIntegerField Extra)");
  // Extra exists only in TSub, so the class in brackets is needed to resolve the key field.
  Run("create unique index SX on Calls [TSub] (Extra)");
  EXPECT_EQ(Find<TGdfIndexObject>("Calls.SX.IDX$Order")->Hdr()->BaseObjectClass(), "TSub");
  Reopen();
  EXPECT_EQ(Find<TGdfIndex>("Calls.IX")->KeyText(false), "Name,DESC Count");
}

TEST_F(DdlTest, MessagesOfEveryStatement) {
  ImportCalls();
  Run("version 1.0.0.1");
  // The message is compared whole, except for the value "foreign", which only requires that no
  // foreign exception came out.
  struct Case {
    std::string text, message;
  };
  // The cases run in order on the same storage, so a class created by one still exists for the
  // next. In the messages, ^ marks the place in the statement where parsing stopped.
  const std::vector<Case> cases = {
      {"frobnicate x", "Unknown DDL Command: frobnicate"},
      {"create table index X on TCalls", "Unexpected keyword before ^index X on TCalls"},
      {"create on table X on TCalls", "Unexpected keyword before ^table X on TCalls"},
      {"create unique TGdfItemClass X", "Unexpected keyword before ^TGdfItemClass X"},
      {"create table T2 over TCalls", "create Table T2 ^ON expected. Found: over"},
      {"create index I2 at Calls (Name)", "create index I2 ^ON expected. Found: at"},
      {"create index I2 on Calls Name", "create index I2 on Calls ^( expected. Found: Name"},
      {"create index I2 on Calls (Nmae)", "Unknown Field Nmae"},
      {"create index I2 on Calls [TNone] (Name)", "Unknown Class TNone"},
      {"create (TGdfCharField A)", "Error in DDL: Create ^(TGdfCharField A)"},
      {"create [DefSize=1]", "Error in DDL: Create ^[DefSize=1]"},
      {"create TGdfItemClass A; ", "<no exception>"},
      {"create TGdfItemClass B TGdfItemClass C", "Unexpected DDL: TGdfItemClass C "},
      {"create TGdfItemClass D (TGdfCharField)", "Unexpected DDL: TGdfCharField "},
      {"create TGdfItemClass E (TGdfCharField X) TGdfItemClass F", "Unexpected Definition: TGdfItemClass F"},
      {"create TGdfItemClass G; TGdfItemClass H", "Unknown DDL Command: TGdfItemClass"},
      {"create ", "Create: \"Type\" \"Name\" expected"},
      {"parent Nowhere", "Unknown Parent: Nowhere"},
      {"set Nowhere [X=1]", "Unknown Object: Nowhere"},
      {"set TCalls (X=1)", "Invalid Command in SET : X=1"},
      {"version 1.0.0.0", "Storage Schema has higher Version: 1.0.0.1 than 1.0.0.0"},
      {"version 1.x", "foreign"},
      {"version 100.0.0.0", "Illegal Version String: 100.0.0.0"},
      {"rebuild TCalls", "Unknown Index: TCalls"},
      {"create TGdfItemClass Open (TGdfCharField A", "Missing ) in DDL: (TGdfCharField A"},
      {"set TCalls [DefSize=1", "Missing ] in DDL: [DefSize=1"},
      {"create TGdfNoSuchThing X", "Class: TGdfNoSuchThing kann nicht generiert werden"},
      {"create TGdfItemClass TCalls", "TCalls existiert bereits in $ROOT"},
  };
  for (const auto& c : cases) {
    const std::string m = Fail(c.text);
    if (c.message == "foreign")
      EXPECT_EQ(m.rfind("foreign", 0), std::string::npos) << c.text << ": " << m;
    else
      EXPECT_EQ(m, c.message) << c.text;
    // A failed script must leave neither an open run nor a changed parent behind, or the next case
    // would start inside the wrong definition.
    EXPECT_EQ(Storage().DDLDepth(), 0);
    EXPECT_EQ(Storage().CurrentDefinition(), &Storage());
  }
  // Version conversion errors come out as the database's own exception.
  EXPECT_EQ(Fail("version 1.x").find("foreign"), std::string::npos);
  Run("Version 1.0.0.2");
  // The version is held as one number: in 10000002 the leading 1 contributes 10,000,000 and the
  // final 2 is added as it is.
  EXPECT_EQ(Storage().Hdr()->SchemaVersion(), 10000002);
  // The first statement succeeds and the identical second one hits the duplicate name, so both are
  // needed in one script.
  EXPECT_EQ(Fail("create unique index IX2 on Calls (Name); create unique index IX2 on Calls (Name)"),
            "IX2 already exists in Calls");
}

TEST_F(DdlTest, FailingStatementClosesItsDefinitions) {
  ImportCalls();
  // The table is defined, then its class list fails: the table is finished
  // (its Loaded ran) with its BaseStructure in place.
  EXPECT_NE(Fail("create TGdfTable T2 [BaseStructureName=TCalls] (TGdfNoSuch X)"), "<no exception>");
  // The table outlives the failed script, so a caller that retries the same create will find the
  // name taken.
  auto* t2 = Find<TGdfTable>("T2");
  ASSERT_NE(t2, nullptr);
  EXPECT_EQ(t2->BaseStructure(), Find<TGdfItemClass>("TCalls"));
  // Statements before a failing one keep their effect; an empty statement
  // ends the run.
  EXPECT_NE(Fail("create TGdfItemClass K1; frob; create TGdfItemClass K2"), "<no exception>");
  EXPECT_NE(Find("K1"), nullptr);
  EXPECT_EQ(Find("K2"), nullptr);
  Run("create TGdfItemClass K3;; create TGdfItemClass K4");
  EXPECT_NE(Find("K3"), nullptr);
  EXPECT_EQ(Find("K4"), nullptr);
}

TEST_F(DdlTest, DropRules) {
  ImportCalls();
  Run("drop Nowhere");  // nothing
  // A class still used by a table, and the storage's own objects, stay.
  EXPECT_EQ(Fail("drop TCalls"), "Cannot drop TCalls: used by Calls");
  EXPECT_NE(Find("TCalls"), nullptr);
  for (const char* name : {"$FREE_LIST", "$UPDATE_LIST", "$ID", "$BLOB", "TBlobClassNode", "TBlobClassNode.TBlobClass",
                           "$BLOB.IDX_POSITION"})
    EXPECT_EQ(Fail(std::string("drop ") + name), std::string("Cannot drop ") + name + ": the storage uses it");
  // Checks that the refusal came before anything was removed.
  EXPECT_NE(Find("$BLOB.IDX_POSITION"), nullptr);
  // The index covering a sub-class keeps that class too.
  Run("parent TCalls; create TGdfItemClass TSub (TGdfIntegerField Extra)");
  Run("create index SX on Calls [TSub] (Extra)");
  EXPECT_EQ(Fail("drop TCalls.TSub"), "Cannot drop TCalls.TSub: used by Calls");
  // With the table dropped first, its index no longer holds TSub and TCalls can go together with
  // its sub-class.
  Run("drop Calls; drop TCalls");
  EXPECT_EQ(Find("Calls"), nullptr);
  EXPECT_EQ(Find("TCalls"), nullptr);
  Reopen();
  EXPECT_EQ(Find("TCalls"), nullptr);
}

TEST_F(DdlTest, DeepNestingIsRefused) {
  // Builds classes C0 to C79, each inside the one before. The 79 opening parentheses are matched
  // by 79 closing ones, so the error comes from the depth and not from a missing parenthesis.
  std::string text = "create TGdfItemClass C0 ";
  for (int i = 1; i < 80; ++i) text += "(TGdfItemClass C" + std::to_string(i) + " ";
  text += std::string(79, ')');
  EXPECT_EQ(Fail(text), "Definitions nested too deep");
  EXPECT_EQ(Storage().DDLDepth(), 0);
}

TEST_F(DdlTest, NestedRunsStoreOnce) {
  ImportCalls();
  // A handler's own ExecuteDDL (the index creation) runs inside the outer
  // run: the schema is stored when the outer one ends.
  Run("create index A1 on Calls (Name); create index A2 on Calls (Count)");
  // Has to be checked before Reopen, which commits by itself and would hide a schema left unsaved
  // by the run.
  EXPECT_FALSE(Storage().HasDirtyHeaders());
  Reopen();
  EXPECT_NE(Find("Calls.A1"), nullptr);
  EXPECT_NE(Find("Calls.A2"), nullptr);
}
