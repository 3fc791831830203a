// Data components read into a temporary owner move to their final owner
// with every reference to them kept; older definitions' fix-ups (captions
// from display labels, a query's original SQL) come along.
#include <gtest/gtest.h>

#include <fstream>

#include "designer/elements/design_elements.h"
#include "designer/stream/language_ini_file.h"
#include "designer/data/relink_data_components.h"
#include "designer/stream/runtime_datamodule.h"
#include "designer/elements/shared_routines.h"
#include "tests/designer/support/design_doubles.h"
#include "tests/designer/support/designer_environment.h"
#include "platform/component/class_builder.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "texttable/txt_dataset.h"

namespace {

// The designer's query with the text it had before its in-line
// expressions were replaced.
class TOriginalSqlQuery : public TBRDWQuery {
  TV_CLASS(TOriginalSqlQuery)
public:
  using TBRDWQuery::TBRDWQuery;
  // A const getter hands out a writable pointer, which is why the member is mutable; the tests
  // fill the list in place through it.
  TStrings* OriginalSQL() const { return &original_; }
  // A null value leaves the present text alone. The passed list's pointer is not kept, so its
  // owner stays responsible for it.
  void SetOriginalSQL(TStrings* value) {
    if (value) original_.Assign(value);
  }

private:
  mutable TStringList original_;
};

// A component that refers to data sources, as data-aware controls and
// detail tables do.
class TSourceUser : public TComponent {
  TV_CLASS(TSourceUser)
public:
  using TComponent::TComponent;
  // Plain references that own nothing. They are public so that the class description below can use
  // each one as both reader and writer.
  TDataSource* Datasource = nullptr;
  TDataSource* MasterSource = nullptr;
};

}  // namespace

// Defined outside the unnamed namespace, which C++ allows because that namespace is visible in the
// enclosing one. The description is built on the first call and shared afterwards.
const TClassInfo& TSourceUser::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TSourceUser>("TSourceUser", &TComponent::StaticClass())
                                     .Object<TDataSource>("Datasource", &TSourceUser::Datasource, &TSourceUser::Datasource)
                                     .Object<TDataSource>("MasterSource", &TSourceUser::MasterSource, &TSourceUser::MasterSource)
                                     .Build();
  return info;
}

// Publishing the list by name makes it reachable through the class description, since TBRDWQuery
// itself has no such member.
const TClassInfo& TOriginalSqlQuery::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TOriginalSqlQuery>("TOriginalSqlQuery", &TBRDWQuery::StaticClass())
          .Object<TStrings>("OriginalSQL", &TOriginalSqlQuery::OriginalSQL, &TOriginalSqlQuery::SetOriginalSQL)
          .Build();
  return info;
}

namespace {

class Relink : public ::testing::Test {
protected:
  // The table starts out in temp and module starts empty. The label "Kundenname" differs from the
  // field name "Name", so a caption taken from the label can be told from one taken from the field
  // name.
  Relink() {
    temp = component::MakeOwned<TForm>();
    temp->SetName("Temp");
    module = component::MakeOwned<TRuntimeDatamodule>();
    customersSource = designertest::TextTable(temp.get(), "Customers", "No:C:5::\r\nName:C:20::\r\n", {"1,Ann", "2,Bob"});
    customers = customersSource->DataSet();
    customers->FindField("Name")->SetDisplayLabel("Kundenname");
  }

  // The caption is set last, so whatever the setters before it did, a text starts as "old" and a
  // later change must come from the relinking.
  TBRDesignDBText* Text(const std::string& name, TDataSet* dataSet, const std::string& field) {
    auto* t = component::Create<TBRDesignDBText>(temp.get());
    t->SetName(name);
    t->SetDataSet(dataSet);
    t->SetDataField(field);
    t->SetCaption("old");
    return t;
  }

  // Members are destroyed in reverse order, so module goes with the components moved into it
  // before temp, whose texts and source users may still point at them.
  component::Owned<TForm> temp;
  component::Owned<TRuntimeDatamodule> module;
  TDataSource* customersSource = nullptr;
  TDataSet* customers = nullptr;
};

TEST_F(Relink, DataSetsAndSourcesMoveAndKeepEveryReference) {
  auto* text = Text("NameText", customers, "Name");
  auto* user = component::Create<TSourceUser>(temp.get());
  user->Datasource = customersSource;
  user->MasterSource = customersSource;
  // This source has no data set and nothing refers to it, so it moves merely because temp owns it.
  auto* lone = component::Create<TDataSource>(temp.get());
  lone->SetName("LoneSource");
  // With false the fix-ups stay off. The raw pointers are compared afterwards because the same
  // objects must change owner; recreated copies would break every reference held elsewhere.
  RelinkDataComponents(temp.get(), module.get(), false);
  EXPECT_EQ(customers->Owner(), module.get());
  EXPECT_EQ(customersSource->Owner(), module.get());
  EXPECT_EQ(lone->Owner(), module.get());
  // Still referred to from where they were.
  EXPECT_EQ(text->Owner(), temp.get());
  EXPECT_EQ(user->Owner(), temp.get());
  EXPECT_EQ(text->DataSet(), customers);
  EXPECT_EQ(customersSource->DataSet(), customers);
  EXPECT_EQ(user->Datasource, customersSource);
  EXPECT_EQ(user->MasterSource, customersSource);
  // Without the fix-ups captions stay.
  EXPECT_EQ(text->Caption(), "old");
  EXPECT_TRUE(customers->Active());
}

TEST_F(Relink, AComponentThatCannotMoveStaysAndTheRestMove) {
  // The target has a data set of that name already.
  auto* taken = component::Create<TBRDWQuery>(module.get());
  taken->SetName("Customers");
  // Created after Customers, so it would stay behind if the first name clash ended the whole pass.
  auto* other = designertest::TextTable(temp.get(), "Others", "A:C:5::\r\n", {"x"});
  RelinkDataComponents(temp.get(), module.get(), false);
  EXPECT_EQ(customers->Owner(), temp.get());
  // The source must keep its link to the data set that stayed, whichever owner the source itself
  // ends up with.
  EXPECT_EQ(customersSource->DataSet(), customers);
  EXPECT_EQ(other->Owner(), module.get());
  EXPECT_EQ(other->DataSet()->Owner(), module.get());
  EXPECT_EQ(module->FindComponent("Customers"), taken);
}

TEST_F(Relink, FixupsTakeDisplayLabelsAndTheOriginalSql) {
  auto* text = Text("NameText", customers, "Name");
  // The table has the fields No and Name, so "Nope" finds no display label and the caption must
  // stay "old".
  auto* missing = Text("Missing", customers, "Nope");
  auto* query = component::Create<TOriginalSqlQuery>(temp.get());
  query->SetName("Query1");
  query->OriginalSQL()->SetText("select *\r\nwhere a = %%1%%");
  // A query without original SQL must move as well, yet add no line to ExpressionSQL.
  auto* empty = component::Create<TOriginalSqlQuery>(temp.get());
  empty->SetName("Query2");
  RelinkDataComponents(temp.get(), module.get(), true);
  EXPECT_EQ(text->Caption(), "Kundenname");
  EXPECT_EQ(missing->Caption(), "old");
  EXPECT_EQ(query->Owner(), module.get());
  EXPECT_EQ(query->OriginalSQL()->Count(), 0);
  // Each entry is one line of the form name=text, so the line break inside the SQL is stored as a
  // backslash followed by ~n. The two lines of Query1 become a single entry, and Query2 has none.
  EXPECT_EQ(module->ExpressionSQL()->Text(), "Query1=select *\\~nwhere a = %%1%%\r\n");
  EXPECT_EQ(empty->Owner(), module.get());
}

TEST_F(Relink, ADataSetWithALookupIntoAMovedOneIsReopened) {
  // The orders come first, the table their lookup reads comes later: the
  // lookup source moves while the orders still wait.
  auto* ordersSource = designertest::TextTable(temp.get(), "Orders", "CustNo:C:5::\r\n", {"2", "1"});
  TDataSet* orders = ordersSource->DataSet();
  // The fields are attached while the data set is closed; the Open below then works with them.
  orders->Close();
  auto* custNo = component::Create<TStringField>(temp.get());
  custNo->SetFieldName("CustNo");
  custNo->SetSize(5);
  custNo->SetDataSet(orders);
  // The lookup takes CustNo, finds it in No of People and yields Name: the first order has 2 and
  // reads "Bob", the second has 1 and reads "Ann". Both field objects belong to temp, not to the
  // data set, so they have to move too.
  auto* customer = component::Create<TStringField>(temp.get());
  customer->SetName("OrdersCustomer");
  customer->SetFieldName("Customer");
  customer->SetSize(20);
  customer->SetFieldKind(fkLookup);
  customer->SetKeyFields("CustNo");
  customer->SetLookupKeyFields("No");
  customer->SetLookupResultField("Name");
  customer->SetDataSet(orders);
  TDataSet* people = designertest::TextTable(temp.get(), "People", "No:C:5::\r\nName:C:20::\r\n", {"1,Ann", "2,Bob"})->DataSet();
  customer->SetLookupDataSet(people);
  orders->Open();
  // Proves the lookup works before the move, so a wrong value afterwards is the relinking's doing.
  ASSERT_EQ(customer->AsString(), "Bob");
  int closes = 0;
  // Hooked after the Close and Open above, so the count starts at zero for the relinking.
  orders->AfterClose = [&](TDataSet*) { ++closes; };
  RelinkDataComponents(temp.get(), module.get(), false);
  EXPECT_EQ(people->Owner(), module.get());
  EXPECT_EQ(orders->Owner(), module.get());
  EXPECT_EQ(customer->Owner(), module.get());
  EXPECT_EQ(customer->LookupDataSet(), people);
  // Closed for the move, open again at the end, and the lookup still reads.
  EXPECT_EQ(closes, 1);
  ASSERT_TRUE(orders->Active());
  orders->First();
  EXPECT_EQ(customer->AsString(), "Bob");
  orders->Next();
  EXPECT_EQ(customer->AsString(), "Ann");
}

TEST(TranslateForm, AppliesTheNamedSection) {
  const std::string path = designertest::TempDir() + "/translate.lng";
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before it is read. The form is named "Plain", but the key must follow the section name passed
  // in: "Bericht" is expected, not "Nein".
  std::ofstream(path, std::ios::binary) << "[RepFormDB]\r\nRepFormDB.Caption=Bericht\r\nPlain.Caption=Nein\r\n";
  LanguageFileName = path;
  auto form = component::MakeOwned<TForm>();
  form->SetName("Plain");
  form->SetCaption("Report");
  TranslateForm(form.get(), "RepFormDB");
  EXPECT_EQ(form->Caption(), "Bericht");
  // An unknown section leaves the caption as the previous call set it.
  TranslateForm(form.get(), "Missing");
  EXPECT_EQ(form->Caption(), "Bericht");
  // The file name is global to the program, so it is cleared together with the cache before other
  // tests run.
  LanguageFileName.clear();
  FreeLanguageIniCache();
}

}  // namespace
