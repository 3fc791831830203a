// The query language over a real table: the node classes that filter texts
// compile to (typed field comparisons, LIKE forms, casts, Class.Field,
// This, "::", Ref, parameters) and the rows each filter selects; index
// filter keys from comparisons.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "database/expression/parser_exception.h"
#include "database/query/field_filter_nodes.h"
#include "database/query/query_script.h"
#include "database/store/gdf_exception.h"
#include "database/table/field_types.h"
#include "database/table/index.h"
#include "database/table/table.h"
#include "platform/datetime.h"
#include "tests/database/support/schema_fixture.h"

using database_test::MessageOf;
using database_test::SchemaFixture;

namespace {

using Rows = std::set<std::string>;

class QueryScriptTest : public SchemaFixture {
protected:
  void SetUp() override {
    SchemaFixture::SetUp();
    Storage().ExecuteDDL(
        "create TGdfItemClass TPerson (TGdfObjectIDField ThisID; TGdfCharField Name; TGdfIntegerField Count;"
        " TGdfFloatField Rate; TGdfDateTimeField Born; TGdfBooleanField Active; TGdfObjectIDField Boss;"
        " TGdfIntegerField Date)");
    Storage().ExecuteDDL("parent TPerson; create TGdfItemClass TManager (TGdfIntegerField Staff)");
    Storage().ExecuteDDL("create table People on TPerson");
    Storage().ExecuteDDL("create index NX on People (Name, Count)");
    Reopen();
    Fill();
  }

  TGdfTable& People() {
    if (!people_) people_ = static_cast<TGdfTable*>(Storage().OpenObject("People"));
    return *people_;
  }
  TGdfField* F(const char* name) { return People().FieldByName(name); }

  struct Person {
    const char* name;  // nullptr: no name
    int count;         // -1: no count
    double rate;       // < 0: no rate
    bool manager = false;
    bool bossIsAnna = false;
    int active = -1;  // -1: null
  };
  void Put(const Person& p) {
    TGdfTable& t = People();
    TGdfItemClass* cls = p.manager ? t.BaseStructure()->ClassByName("TManager") : nullptr;
    t.Insert(cls);
    if (p.name) F("Name")->SetAsString(p.name);
    if (p.count >= 0) static_cast<TGdfIntegerField*>(F("Count"))->SetValue(p.count);
    if (p.rate >= 0) static_cast<TGdfFloatField*>(F("Rate"))->SetValue(p.rate);
    if (p.active >= 0) static_cast<TGdfBooleanField*>(F("Active"))->SetValue(p.active == 1);
    if (p.name && std::string(p.name) == "Anna")
      static_cast<TGdfFloatField*>(F("Born"))->SetValue(EncodeDate(2000, 1, 1));
    if (p.bossIsAnna) static_cast<TGdfObjectIDField*>(F("Boss"))->SetValue(annaID_);
    if (p.manager) static_cast<TGdfIntegerField*>(F("Staff"))->SetValue(4);
    t.Post();
    if (p.name && std::string(p.name) == "Anna")
      annaID_ = static_cast<TGdfObjectIDField*>(F("ThisID"))->GetValue();
  }
  void Fill() {
    Put({"Anna", 3, 1.5, false, false, 1});
    Put({"Bert", 7, 2.5, false, false, 0});
    Put({"smith", 0, -1});
    Put({"SMALL", -1, 0.5});
    Put({"Smith", 10, 4.0, true, true});
    Put({nullptr, 5, -1});
  }

  // The rows (by name, "-" for no name) for which the node is true; as in
  // a table scan, a record whose evaluation fails is skipped.
  Rows Select(TvNode& filter) {
    Rows out;
    TGdfTable& t = People();
    for (t.First(); !t.Eof(); t.Next()) {
      bool hit = false;
      try {
        hit = database::EvaluateToBoolean(filter);
      } catch (const Exception&) {
        continue;
      }
      if (hit) {
        const std::string name = F("Name")->GetAsString();
        out.insert(name.empty() ? "-" : name);
      }
    }
    return out;
  }

  std::int64_t annaID_ = 0;
  TGdfTable* people_ = nullptr;
};

std::string ClassName(const TvNode& n) { return n.ClassType()->Name; }

std::vector<std::string> ChildClasses(const TvNode& n) {
  std::vector<std::string> out;
  for (const auto& c : n.Children) out.push_back(c ? c->ClassType()->Name : "<none>");
  return out;
}

}  // namespace

TEST_F(QueryScriptTest, FilterTextsChooseNodesAndSelectRows) {
  struct Case {
    const char* text;
    const char* root;
    Rows rows;
  };
  const Case cases[] = {
      {"Name = 'Anna'", "TsfComp", {"Anna"}},
      // Value first: the base string comparison over the converted field.
      {"'Anna' = Name", "TsEq", {"Anna"}},
      {"Name <> 'Anna'", "TsfComp", {"Bert", "smith", "SMALL", "Smith", "-"}},
      // Strings order in the user's locale, not by bytes: "SMALL" and
      // "smith" follow "Sm" here although both sort before it bytewise.
      {"Name >= 'Sm'", "TsfComp", {"smith", "SMALL", "Smith"}},
      {"Name < 'b'", "TsfComp", {"Anna", "-"}},
      {"Count > 5", "TifComp", {"Bert", "Smith"}},
      {"Count <= 3", "TifComp", {"Anna", "smith"}},
      {"Rate >= 2", "TdfComp", {"Bert", "Smith"}},
      {"Rate < 1", "TdfComp", {"SMALL"}},
      {"Born < Date(2001, 1, 1)", "TdfComp", {"Anna"}},
      {"Name like 'Sm%'", "TbAnd", {"Smith"}},
      {"Name like 'Smith'", "TsfComp", {"Smith"}},
      // The matcher lets an absent text match a pattern that starts with "%".
      {"Name like '%th'", "TsfLike", {"smith", "Smith", "-"}},
      {"Name like '_mith'", "TsfLike", {"smith", "Smith"}},
      {"Name is null", "TfComp", {"-"}},
      {"Name = null", "TfComp", {"-"}},
      {"Name isnot null", "TfComp", {"Anna", "Bert", "smith", "SMALL", "Smith"}},
      {"Name <> null", "TfComp", {"Anna", "Bert", "smith", "SMALL", "Smith"}},
      {"Count is null", "TfComp", {"SMALL"}},
      // A null name compares as the empty text.
      {"Name = ''", "TsfComp", {"-"}},
      // Converting a null field fails: that record is skipped.
      {"ToInt(Count) = 3", "TiEQ", {"Anna"}},
      {"ToInt(Count) > 100", "TiGT", {}},
      {"AsString(Count) = '7'", "TsEq", {"Bert"}},
      {"ToStr(Name) = 'Bert'", "TsEq", {"Bert"}},
      {"TManager.Staff = 4", "TifComp", {"Smith"}},
      // A class word after "is" is taken as its name (the TOKEN overload
      // comes first at equal cost).
      {"This is TManager", "TbClassIsToken", {"Smith"}},
      {"This is TPerson", "TbClassIsToken", {"Anna", "Bert", "smith", "SMALL", "Smith", "-"}},
      {"This is Ref(Boss)", "TbClassIs", {"Smith"}},
      {"This is Nobody", "TbClassIsToken", {}},
      {"AsString(This) = 'TManager'", "TsEq", {"Smith"}},
      {"TPerson::Name = 'Anna'", "TfComp", {"Anna"}},
      // A field named like a word of the base vocabulary is reached by "::".
      {"TPerson::Date is null", "TfComp", {"Anna", "Bert", "smith", "SMALL", "Smith", "-"}},
      {"Field(TPerson, 'Count') > 5", "TfComp", {"Bert", "Smith"}},
      {"Boss::Name = 'Anna'", "TfComp", {"Smith"}},
      {"Ref(Boss, 'Count') = 3", "TfComp", {"Smith"}},
      {"AsString(Ref(Boss)) = 'TPerson'", "TsEq", {"Smith"}},
      {"Active = true", "TfComp", {"Anna"}},
      // A null identifier field equals the identifier 0.
      {"Boss = ToObjectID(0)", "ToidfComp", {"Anna", "Bert", "smith", "SMALL", "-"}},
      {"Boss <> ToObjectID(0)", "ToidfComp", {"Smith"}},
      {"Active = false", "TfComp", {"Bert"}},
      {"Count > 2 and Name like 'B%'", "TbAnd", {"Bert"}},
      {"Count >= 3 and Count <= 7", "TbAnd", {"Anna", "Bert", "-"}},
      {"Count = 3 or Name = 'Bert'", "TbOr", {"Anna", "Bert"}},
      // A null integer field fails every comparison, so its negation holds.
      {"not (Count > 2)", "TbNot", {"smith", "SMALL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<TvNode> node;
    ASSERT_NO_THROW(node = People().CompileFilter(c.text));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(ClassName(*node), c.root);
    EXPECT_EQ(Select(*node), c.rows);
  }
}

TEST_F(QueryScriptTest, ComparisonDetailsOfTheChosenNodes) {
  auto eq = People().CompileFilter("Name = 'x'");
  auto* comp = database::AsFieldCompare(eq.get());
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(comp->CompareMask, 2);
  EXPECT_EQ(comp->Field(), People().BaseStructure()->FieldByName("Name"));
  EXPECT_EQ(ClassName(*comp->ValueNode()), "TvString");
  // Value first: the base comparison, the field converted to its text.
  auto reversed = People().CompileFilter("'x' = Name");
  EXPECT_EQ(ChildClasses(*reversed), (std::vector<std::string>{"TvString", "TsCast"}));
  EXPECT_EQ(ClassName(*reversed->Child(1)->Child(0)), "TndField");

  // The LIKE with a literal prefix: the prefix bound, then the whole pattern.
  auto like = People().CompileFilter("Name like 'Sm%'");
  EXPECT_EQ(ChildClasses(*like), (std::vector<std::string>{"TsfComp", "TsfLikeNoOpt"}));
  auto* bound = database::CompareAt(*like, 0);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->CompareMask, 6);
  EXPECT_EQ(bound->ValueNode()->Value.S, "Sm");
  EXPECT_TRUE(bound->CanBoundRange());

  // Integer values reach a float field converted; a float never reaches an
  // integer field (the base comparison over converted operands instead).
  auto rate = People().CompileFilter("Rate > 1");
  EXPECT_EQ(ClassName(*rate->Child(1)), "TvDouble");
  auto count = People().CompileFilter("Count > 5.5");
  EXPECT_EQ(ClassName(*count), "TdGT");
  EXPECT_EQ(Select(*count), (Rows{"Bert", "Smith"}));

  // Masks of the six comparison words.
  const std::pair<const char*, int> masks[] = {{"=", 2}, {"<>", 5}, {"<=", 3}, {">=", 6}, {"<", 1}, {">", 4}};
  for (const auto& [op, mask] : masks) {
    auto n = People().CompileFilter(std::string("Count ") + op + " 1");
    ASSERT_NE(database::AsFieldCompare(n.get()), nullptr) << op;
    EXPECT_EQ(database::AsFieldCompare(n.get())->CompareMask, mask) << op;
  }
  auto isnot = People().CompileFilter("Name isnot null");
  EXPECT_EQ(database::AsFieldCompare(isnot.get())->CompareMask, 4);
}

TEST_F(QueryScriptTest, ParametersTakeTheKindOfTheirPlace) {
  database::TScriptParams params;
  auto node = People().CompileFilter("Count > :Min and Name <> :Skip", nullptr, &params);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params.at("min")->Value.Kind, database::nkInteger);
  EXPECT_EQ(params.at("Skip")->Value.Kind, database::nkString);
  EXPECT_EQ(ChildClasses(*node), (std::vector<std::string>{"TifComp", "TsfComp"}));
  EXPECT_EQ(ClassName(*database::CompareAt(*node, 0)->ValueNode()), "TiParam");
  params.at("Min")->SetValue(Variant(5));
  params.at("Skip")->SetValue(Variant("Smith"));
  EXPECT_EQ(Select(*node), (Rows{"Bert"}));
  params.at("Min")->SetValue(Variant(0));
  EXPECT_EQ(Select(*node), (Rows{"Anna", "Bert", "-"}));

  // An object identifier parameter.
  database::TScriptParams oid;
  auto boss = People().CompileFilter("Boss = :B", nullptr, &oid);
  EXPECT_EQ(ClassName(*boss), "ToidfComp");
  EXPECT_EQ(oid.at("B")->Value.Kind, database::nkObjectID);
  oid.at("B")->SetValue(Variant(static_cast<std::int64_t>(annaID_)));
  // The identifier's variant form is the 9-character string: set it that way.
  oid.at("B")->SetValue(database::ObjectIDToVariant(annaID_));
  EXPECT_EQ(Select(*boss), (Rows{"Smith"}));

  EXPECT_EQ(MessageOf([&] { People().CompileFilter("Count > :Min and Name = :Min"); }),
            "Types for Param Min mismatches");
  // A parameter where no conversion applies.
  EXPECT_EQ(MessageOf([&] { People().CompileExpression(":Min"); }), "Assertion fehlges");
  // As a condition it becomes a Boolean parameter.
  database::TScriptParams flag;
  auto b = People().CompileFilter(":Flag", nullptr, &flag);
  EXPECT_EQ(ClassName(*b), "TbParam");
  flag.at("Flag")->SetValue(Variant(true));
  EXPECT_EQ(Select(*b).size(), 6u);
}

TEST_F(QueryScriptTest, ScriptIsUnboundAfterEveryCompile) {
  TGScript& script = database::GlobalScript();
  People().CompileFilter("Name = 'x'");
  EXPECT_EQ(script.FromBook(), nullptr);
  EXPECT_EQ(script.BoundClass(), nullptr);
  EXPECT_NE(MessageOf([&] { People().CompileFilter("Name = = 'x'"); }), "<no exception>");
  EXPECT_EQ(script.FromBook(), nullptr);
  EXPECT_TRUE(script.Params().empty());
  // Without a class, field names are unknown tokens.
  EXPECT_NE(MessageOf([&] { database::CompileQuery(nullptr, "Name = 'x'", database::rtBOOLEAN); }), "<no exception>");
  // A field word read in the unbound script no longer exists.
  EXPECT_EQ(script.ResolveWord("Name"), nullptr);
  // Non-Boolean filters are refused.
  EXPECT_EQ(MessageOf([&] { People().CompileFilter("Count + 1"); }), "Boolean expression expected");
  // Wrong argument types: the parser's overload message.
  EXPECT_NE(MessageOf([&] { People().CompileFilter("Name like 5"); }).find("could not find matching cast for"),
            std::string::npos);
}

TEST_F(QueryScriptTest, ExpressionsOverFields) {
  std::uint16_t type = 0;
  auto n = database::CompileQuery(People().BaseStructure(), "Count * 2", database::rtNULL, &type);
  EXPECT_EQ(type, database::rtINTEGER);
  TGdfTable& t = People();
  std::multiset<int> got;
  int failed = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    try {
      got.insert(EvaluateToVariant(*n).AsInteger());
    } catch (const Exception&) {
      ++failed;  // the null Count converts to no integer
    }
  }
  EXPECT_EQ(got, (std::multiset<int>{6, 14, 0, 20, 10}));
  EXPECT_EQ(failed, 1);

  auto plain = t.CompileExpression("Name");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(ClassName(*plain), "TndField");
  auto* field = static_cast<TndField*>(plain.get());
  EXPECT_EQ(field->Field(), t.BaseStructure()->FieldByName("Name"));
  EXPECT_TRUE(plain->UsesList(&t));
  auto constant = t.CompileExpression("1 + 2 * 3");
  EXPECT_FALSE(constant->UsesList(&t));
}

TEST_F(QueryScriptTest, FilterKeysFromComparisons) {
  TGdfIndex* nx = nullptr;
  for (int i = 0; i < People().IndexCount(); ++i)
    if (People().GetIndex(i)->ObjectName() == "NX") nx = People().GetIndex(i);
  ASSERT_NE(nx, nullptr);
  TGdfField* keyName = nx->KeyOrder()[0];
  TGdfField* keyCount = nx->KeyOrder()[1];

  const auto compare = [&](const char* text) {
    std::unique_ptr<TvNode> n = People().CompileFilter(text);
    EXPECT_NE(database::AsFieldCompare(n.get()), nullptr) << text;
    return std::unique_ptr<TfComp>(static_cast<TfComp*>(n.release()));
  };

  // Name = 'Smith' and Count = 10 give a two-value key; the index is
  // positioned on Smith's entry and the table follows.
  std::unique_ptr<TvNode> filter =
      database::CreateWithCompare(&TbIndexFilter::ClassInfo, compare("Name = 'Smith'"), keyName);
  auto* f = static_cast<TbIndexFilter*>(filter.get());
  f->AppendCompare(compare("Count = 10"), keyCount);
  EXPECT_EQ(f->CompareCount(), 2);
  EXPECT_EQ(f->CompareAt(0)->Field(), keyName);
  EXPECT_EQ(f->CompareAt(2), nullptr);
  EXPECT_EQ(nx->SetFilterKey(filter.get()), 2);
  EXPECT_TRUE(nx->SeekPrefix(true));
  EXPECT_EQ(F("Name")->GetAsString(), "Smith");
  EXPECT_EQ(F("Count")->GetAsString(), "10");
  // The key serves one seek only.
  EXPECT_TRUE(nx->FilterKey().empty());

  // A count limits the key; the one-value key finds the same entry.
  EXPECT_EQ(nx->SetFilterKey(filter.get(), 1), 1);
  EXPECT_TRUE(nx->SeekPrefix(true));
  EXPECT_EQ(F("Name")->GetAsString(), "Smith");

  // A value missing from the index finds nothing.
  std::unique_ptr<TvNode> miss = database::CreateWithCompare(&TbIndexFilter::ClassInfo, compare("Name = 'Zed'"), keyName);
  EXPECT_EQ(nx->SetFilterKey(miss.get()), 1);
  EXPECT_FALSE(nx->SeekPrefix(true));

  // Values that give no key value end the key before them.
  for (const char* text : {"Name = null", "Name = ''", "Name isnot null"}) {
    std::unique_ptr<TvNode> none = database::CreateWithCompare(&TbIndexFilter::ClassInfo, compare(text), keyName);
    EXPECT_EQ(nx->SetFilterKey(none.get()), 0) << text;
    EXPECT_FALSE(database::CompareAt(*none, 0)->GivesKeyValue()) << text;
  }
  std::unique_ptr<TvNode> tail = database::CreateWithCompare(&TbIndexFilter::ClassInfo, compare("Name = 'Anna'"), keyName);
  database::AppendCompare(*tail, compare("Count is null"), keyCount);
  EXPECT_EQ(nx->SetFilterKey(tail.get()), 1);
  nx->ClearFilterKey();

  // Only index filters make keys.
  std::unique_ptr<TvNode> plain = People().CompileFilter("Count = 1 and Name = 'x'");
  EXPECT_EQ(MessageOf([&] { nx->SetFilterKey(plain.get()); }), "Invalid Filter Type");
  EXPECT_EQ(MessageOf([&] { nx->SetFilterKey(nullptr); }), "Invalid Filter Type");
}

TEST_F(QueryScriptTest, WhichComparisonsMayBoundARange) {
  struct Case {
    const char* text;
    bool gives;
    bool bounds;
  };
  const Case cases[] = {
      {"Count > 5", true, true},         {"Count <> 5", true, false},       {"Rate <= 2", true, true},
      {"Name = 'A'", true, true},        {"Name >= 'Sm'", true, false},     {"Name < 'x'", true, false},
      {"Boss = :B", false, true},        {"Name = null", false, false},     {"Name = ''", false, true},
      {"Born > Date(2000, 1, 1)", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto n = People().CompileFilter(c.text);
    TfComp* comp = database::AsFieldCompare(n.get());
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(comp->GivesKeyValue(), c.gives);
    EXPECT_EQ(comp->CanBoundRange(), c.bounds);
  }
}

TEST_F(QueryScriptTest, MembersAndDereferencing) {
  // A sub-class of the bound class, then its field: each "." resolved while
  // reading.
  auto staff = People().CompileFilter("TPerson.TManager.Staff > 3");
  EXPECT_EQ(ClassName(*staff), "TifComp");
  EXPECT_EQ(Select(*staff), (Rows{"Smith"}));
  // A field named like a word of the base vocabulary reads as that word.
  EXPECT_NE(MessageOf([&] { People().CompileFilter("Date is null"); }), "<no exception>");
  // A member that is neither field nor class stays for the parser.
  EXPECT_NE(MessageOf([&] { People().CompileFilter("TPerson.Nothing = 1"); }), "<no exception>");

  // Reading the referenced record moves no cursor of the scanned table.
  auto boss = People().CompileFilter("Boss::Name = 'Anna'");
  TGdfTable& t = People();
  GdfItemAddress smith = NilItemAddress;
  for (t.First(); !t.Eof(); t.Next())
    if (F("Name")->GetAsString() == "Smith") smith = t.CurrentAddress();
  ASSERT_FALSE(smith.IsNil());
  t.Provider()->SetAddress(smith);
  EXPECT_TRUE(database::EvaluateToBoolean(*boss));
  EXPECT_EQ(t.CurrentAddress(), smith);
  EXPECT_EQ(F("Name")->GetAsString(), "Smith");
  // The field found is cached per class; a record without a boss gives the
  // null field, which equals no text.
  auto* deref = static_cast<TndFieldByObjectID*>(boss->Child(0));
  EXPECT_NE(deref->CachedField, nullptr);
  EXPECT_EQ(deref->CachedField->ObjectName(), "Name");
  t.First();
  EXPECT_FALSE(database::EvaluateToBoolean(*boss));
  EXPECT_EQ(static_cast<TndField*>(boss->Child(0))->Field(), database::NullField());

  // An unknown field through a reference is the null field.
  auto unknown = People().CompileFilter("Boss::Nothing is null");
  EXPECT_EQ(Select(*unknown).size(), 6u);

  // A field name from a parameter is looked up at every evaluation.
  database::TScriptParams params;
  auto named = People().CompileFilter("Ref(Boss, :F) = 3", nullptr, &params);
  params.at("F")->SetValue(Variant("Count"));
  EXPECT_EQ(Select(*named), (Rows{"Smith"}));
  params.at("F")->SetValue(Variant("Rate"));
  EXPECT_EQ(Select(*named), (Rows{}));
  params.at("F")->SetValue(Variant("Count"));
  EXPECT_EQ(Select(*named), (Rows{"Smith"}));
}

TEST_F(QueryScriptTest, ComparisonsBuiltDirectly) {
  TGdfItemClass* cls = People().BaseStructure();
  TGdfField* name = cls->FieldByName("Name");
  TGdfField* count = cls->FieldByName("Count");

  // A string field compared with another string field reads its text.
  auto same = TfComp::CreateCompare(name, TndField::CreateForField(name), 2);
  EXPECT_EQ(ClassName(*same), "TsfComp");
  EXPECT_EQ(ClassName(*same->Child(1)), "TsField");
  EXPECT_EQ(Select(*same), (Rows{"Anna", "Bert", "smith", "SMALL", "Smith", "-"}));
  // Values of another kind are converted for the field's class.
  auto counted = TfComp::CreateCompare(count, TvString::CreateConst("7"), 2);
  EXPECT_EQ(ClassName(*counted), "TifComp");
  EXPECT_EQ(ClassName(*counted->Child(1)), "TvInt");
  EXPECT_EQ(Select(*counted), (Rows{"Bert"}));
  // Null keeps the generic comparison.
  auto null = TfComp::CreateCompare(count, TvVariant::CreateConst(Variant::Null()), 2);
  EXPECT_EQ(ClassName(*null), "TfComp");
  EXPECT_EQ(Select(*null), (Rows{"SMALL"}));

  // SetField rebinds the comparison to another field of the same type.
  auto* comp = static_cast<TfComp*>(counted.get());
  comp->SetField(cls->FieldByName("Count"));
  EXPECT_EQ(comp->Field(), count);

  // Several integer comparisons over one field, read once: 3 <= Count < 10.
  auto lower = TfComp::CreateCompare(count, TvInt::CreateConst(3), 6);
  auto upper = TfComp::CreateCompare(count, TvInt::CreateConst(10), 1);
  std::unique_ptr<TvNode> multi = database::CreateWithCompare(
      &TifMultiComp::ClassInfo, std::unique_ptr<TfComp>(static_cast<TfComp*>(lower.release())), count);
  database::AppendChild(*multi, std::move(upper));
  EXPECT_EQ(Select(*multi), (Rows{"Anna", "Bert", "-"}));
  EXPECT_EQ(database::ExtractChild(*multi, 1)->ClassType(), &TifComp::ClassInfo);
  EXPECT_EQ(Select(*multi), (Rows{"Anna", "Bert", "Smith", "-"}));
}

TEST_F(QueryScriptTest, NullParameterGivesNoKeyValue) {
  database::TScriptParams params;
  auto n = People().CompileFilter("Name = :N", nullptr, &params);
  TfComp* comp = database::AsFieldCompare(n.get());
  ASSERT_NE(comp, nullptr);
  params.at("N")->SetValue(Variant("Bert"));
  EXPECT_TRUE(comp->GivesKeyValue());
  EXPECT_EQ(Select(*n), (Rows{"Bert"}));
  params.at("N")->SetValue(Variant::Null());
  EXPECT_FALSE(comp->GivesKeyValue());
  // Per record, the empty text matches the null name.
  EXPECT_EQ(Select(*n), (Rows{"-"}));

  database::TScriptParams ids;
  auto boss = People().CompileFilter("Boss = :B", nullptr, &ids);
  ids.at("B")->SetValue(Variant::Null());
  EXPECT_FALSE(database::AsFieldCompare(boss.get())->GivesKeyValue());
  // A null identifier equals every null field.
  EXPECT_EQ(Select(*boss), (Rows{"Anna", "Bert", "smith", "SMALL", "-"}));
}

// Random texts from the query vocabulary either compile or fail with the
// system's exception; compiled ones evaluate (or fail per record) on every
// row, and the script ends unbound each time.
TEST_F(QueryScriptTest, RandomTextsNeverCrash) {
  const char* words[] = {"Name", "Count", "Rate", "Born", "Active", "Boss", "ThisID", "TPerson", "TManager", "Staff",
                         "This", "::", ".", ":", "P", "Q", "Ref", "Field", "AsString", "ToObjectID", "ToInt", "(",
                         ")", ",", "'Sm%'", "'Name'", "5", "2.5", "null", "is", "isnot", "like", "=", "<>", "<",
                         ">=", "and", "or", "not", "+", "*", "Date", "1", "'x'"};
  const int rounds = std::getenv("TELVANTO_QUERY_FUZZ") ? std::atoi(std::getenv("TELVANTO_QUERY_FUZZ")) : 1500;
  std::uint32_t seed = 20261212;
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  int compiled = 0;
  for (int round = 0; round < rounds; ++round) {
    std::string text;
    const std::uint32_t n = 1 + next(8);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!text.empty() && next(3) != 0) text += ' ';
      text += words[next(sizeof words / sizeof *words)];
    }
    SCOPED_TRACE(text);
    std::unique_ptr<TvNode> node;
    database::TScriptParams params;
    try {
      node = People().CompileExpression(text, nullptr, 0, &params);
    } catch (const Exception&) {
    }
    ASSERT_EQ(database::GlobalScript().FromBook(), nullptr);
    if (!node) continue;
    ++compiled;
    TGdfTable& t = People();
    for (t.First(); !t.Eof(); t.Next()) {
      try {
        (void)EvaluateToVariant(*node);
      } catch (const Exception&) {
      }
    }
  }
  RecordProperty("compiled", compiled);
  EXPECT_GT(compiled, 0);
}

TEST_F(QueryScriptTest, KeepBoundSharesOneBinding) {
  TGScript& script = database::GlobalScript();
  std::lock_guard<std::recursive_mutex> guard(script.Lock());
  script.KeepBound = true;
  script.Bind(People().BaseStructure());
  auto a = database::CompileQuery(nullptr, "Count > 5", database::rtBOOLEAN);
  EXPECT_NE(script.FromBook(), nullptr);
  auto b = database::CompileQuery(nullptr, "Name = 'Anna'", database::rtBOOLEAN);
  EXPECT_EQ(Select(*a), (Rows{"Bert", "Smith"}));
  EXPECT_EQ(Select(*b), (Rows{"Anna"}));
  // Binding the same class again adds no second set of words.
  const std::size_t words = script.FromWords()->Items.size();
  script.Bind(People().BaseStructure());
  EXPECT_EQ(script.FromWords()->Items.size(), words);
  script.KeepBound = false;
  script.Unbind();
  EXPECT_EQ(script.FromBook(), nullptr);
  EXPECT_NE(MessageOf([&] { database::CompileQuery(nullptr, "Count > 5", database::rtBOOLEAN); }), "<no exception>");
}
