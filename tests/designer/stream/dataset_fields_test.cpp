// Field names and display labels over a text table labelled by FieldInfo.tlk,
// re-created fields, saved field properties, calculated fields; the data
// module's prompt and SQL lists; the loader's data sources.
#include <gtest/gtest.h>

#include <fstream>

#include "designer/stream/dataset_fields.h"
#include "designer/stream/runtime_loader.h"
#include "tests/designer/support/designer_environment.h"
#include "tests/designer/support/design_doubles.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "private_session_bus.h"
#include "texttable/txt_dataset.h"

namespace {

class DatasetFields : public ::testing::Test {
protected:
  // FieldInfo.tlk supplies the labels: Name gets Der Name, Telefon0 gets Telefon. Ort has no row
  // there, so its label stays the field name, and the tests use it as the unlabelled case. Both
  // files are written before Open.
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("tv-fields-") + "/";
    Write("FieldInfo.tlk",
          "FieldName:C:30:Sort:\r\nDisplayLabel:C:40::\r\nVisible:I:0::\r\nDisplayWidth:I:0::\r\nIndex:I:0::\r\n~\r\n"
          "Name,Der Name,1,25,,\r\nTelefon0,Telefon,0,,,\r\n");
    Write("PhoneBook.tlk", "Name:C:30::\r\nTelefon0:C:20::\r\nOrt:C:20::\r\n~\r\nAnja,0301,Berlin\r\n");
    table = component::Create<TtxtDataset>(owner.get());
    table->SetName("PhoneBook");
    table->SetDatabaseName(dir_);
    table->SetTableName("PhoneBook.tlk");
    table->Open();
  }
  // The table goes with its owner first, then the folder holding its file.
  void TearDown() override {
    owner.reset();
    testsupport::RemoveTree(dir_);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ + name, std::ios::binary) << text; }

  std::string dir_;
  component::Owned<TComponent> owner = component::MakeOwned<TComponent>();
  TtxtDataset* table = nullptr;
};

// Lists are split at semicolons and put together again. A part without a match stays as it is, a
// closing separator is kept, and without a data set the whole list comes back unchanged.
TEST_F(DatasetFields, NamesAndLabelsTranslatePartByPart) {
  EXPECT_EQ(FieldNameOfLabel(table, "Der Name"), "Name");
  EXPECT_EQ(FieldNameOfLabel(table, "der name"), "der name");  // exactly
  EXPECT_EQ(LabelOfFieldName(table, "Telefon0"), "Telefon");
  EXPECT_EQ(LabelOfFieldName(table, "Ort"), "Ort");
  EXPECT_EQ(LabelOfFieldName(table, "Nope"), "Nope");
  EXPECT_EQ(FieldNamesToLabels(table, "Name;Nope"), "Der Name;Nope");
  EXPECT_EQ(LabelsToFieldNames(table, "Telefon;Der Name;"), "Telefon0;Name;");
  EXPECT_EQ(FieldNamesToLabels(table, ""), "");
  EXPECT_EQ(FieldNamesToLabels(nullptr, "A;B"), "A;B");
  // Lists longer than 255 characters split at every separator.
  std::string names, labels;
  // Twenty times Name, twenty times Telefon0 and 39 semicolons make 80 + 160 + 39 = 279
  // characters, past the 255 that the check after the loop insists on.
  for (int i = 0; i < 40; ++i) {
    names += (i ? ";" : "") + std::string(i % 2 ? "Telefon0" : "Name");
    labels += (i ? ";" : "") + std::string(i % 2 ? "Telefon" : "Der Name");
  }
  ASSERT_GT(names.size(), 255u);
  EXPECT_EQ(FieldNamesToLabels(table, names), labels);
  EXPECT_EQ(LabelsToFieldNames(table, labels), names);
}

TEST_F(DatasetFields, FieldsAreMadeFromTheDefinitionsWithLabels) {
  table->Close();
  TStringList given;
  // A label can be given by field name or by quoted table and field. Name has both forms here, the
  // plain one empty, and the qualified Kunde wins.
  given.SetText("Ort=Wohnort\r\n\"PhoneBook.tlk\".Name=Kunde\r\nName=\r\n");
  RefreshDatasetFields(table, &given);
  ASSERT_EQ(table->Fields().Count(), 3);
  EXPECT_EQ(table->Fields().FindField("Ort")->DisplayLabel(), "Wohnort");
  EXPECT_EQ(table->Fields().FindField("Name")->DisplayLabel(), "Kunde");  // by table and field
  EXPECT_EQ(table->Fields().FindField("Name")->Owner(), owner.get());
  // Saved properties come back to the new fields of the same data set.
  table->Fields().FindField("Telefon0")->SetVisible(false);
  std::vector<TFieldPropClass> saved;
  SaveFieldProps(table, saved);
  ASSERT_EQ(saved.size(), 3u);
  // Makes the fields anew without given labels, so Ort falls back to its own name. The checks look
  // fields up by name again instead of holding on to pointers from before this call.
  RecreateDatasetFields(table, nullptr);
  EXPECT_EQ(table->Fields().FindField("Ort")->DisplayLabel(), "Ort");
  RestoreFieldProps(table, saved);
  EXPECT_EQ(table->Fields().FindField("Ort")->DisplayLabel(), "Wohnort");
  EXPECT_FALSE(table->Fields().FindField("Telefon0")->Visible());
  // Opening after the fields were replaced shows that data reaches the new ones.
  table->Open();
  EXPECT_EQ(table->FieldByName("Ort")->AsString(), "Berlin");
}

TEST_F(DatasetFields, CalculatedFields) {
  table->Close();
  // The component name is put together from data set and field name, PhoneBook and Kennung. A
  // second call for the same field hands back the existing one, and a null class gives null.
  TField* field = CreateCalculatedField(owner.get(), table, "Kennung", 0, "", "Kennung (neu)", 20,
                                        &TStringField::StaticClass());
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->Calculated());
  EXPECT_EQ(field->Name(), "PhoneBookKennung");
  EXPECT_EQ(field->DisplayLabel(), "Kennung (neu)");
  EXPECT_EQ(field->DataSet(), table);
  EXPECT_EQ(CreateCalculatedField(owner.get(), table, "Kennung", 0, "", "", 20, &TStringField::StaticClass()), field);
  EXPECT_EQ(CreateCalculatedField(owner.get(), table, "Other", 0, "", "", 20, nullptr), nullptr);
  // A field whose component name is taken is not made (and nothing is left over).
  component::Create<TComponent>(owner.get())->SetName("PhoneBookOther");
  // Component names are unique within an owner, so this one blocks the name the next field would
  // get. The counts are taken after it, and both must be the same once creation has failed.
  const int count = owner->ComponentCount();
  const int fields = table->Fields().Count();
  EXPECT_EQ(CreateCalculatedField(owner.get(), table, "Other", 0, "", "", 20, &TStringField::StaticClass()), nullptr);
  EXPECT_EQ(owner->ComponentCount(), count);
  EXPECT_EQ(table->Fields().Count(), fields);
}

TEST(RuntimeDatamodule, PromptsAndSqlFollowTheirDataSets) {
  designertest::RegisterDesignDoubles();
  auto module = component::MakeOwned<TRuntimeDatamodule>();
  auto* query = component::Create<TQuery>(module.get());
  query->SetName("Query1");
  auto* other = component::Create<TQuery>(module.get());
  // The name ends in Query1, so a match on part of a name would also hit these entries in the
  // renames and the removal below.
  other->SetName("MyQuery1");
  module->AddParamPrompt(query, "Kunde");
  module->AddParamPrompt(query, "KUNDE");  // already there
  module->AddParamPrompt(other, "Ort");
  module->AddParamPrompt(query, "Datum");
  EXPECT_EQ(module->ParamPromptList()->Text(), "Query1.Kunde\r\nMyQuery1.Ort\r\nQuery1.Datum\r\n");
  TStringList sql;
  sql.SetText("select *\r\nfrom T\r\n");
  // The SQL goes into one line of the form name=text, with \~n between its lines and nothing after
  // the last, so a text of several lines still fits a single list entry.
  module->StoreExpressionSQL(query, sql);
  module->StoreExpressionSQL(other, sql);
  EXPECT_EQ(module->ExpressionSQL()->Values("Query1"), "select *\\~nfrom T");
  // Renaming.
  module->RenameParamPrompts("Query1", "Kunden");
  EXPECT_EQ(module->ParamPromptList()->Text(), "Kunden.Kunde\r\nMyQuery1.Ort\r\nKunden.Datum\r\n");
  module->RenameExpressionSQL("Query1", "Kunden");
  EXPECT_EQ(module->ExpressionSQL()->Strings(0), "Kunden=select *\\~nfrom T");
  module->RenameExpressionSQL("Nothing", "X");
  // The component itself is still called Query1, so its entries are renamed back; freeing it
  // removes the entries under that name.
  module->RenameParamPrompts("Kunden", "Query1");
  module->RenameExpressionSQL("Kunden", "Query1");
  // Removing Query1 drops its entries, not MyQuery1's.
  query->Free();
  EXPECT_EQ(module->ParamPromptList()->Text(), "MyQuery1.Ort\r\n");
  EXPECT_EQ(module->ExpressionSQL()->Text(), "MyQuery1=select *\\~nfrom T\r\n");
  // An empty text removes the line.
  module->StoreExpressionSQL(other, TStringList());
  EXPECT_EQ(module->ExpressionSQL()->Count(), 0);
  // Prompts: without anybody to ask every entry goes; an entry whose prompt raises goes too.
  module->AddParamPrompt(other, "A");
  module->AddParamPrompt(other, "B");
  module->ParamPromptList()->Add("Gone.C");
  std::vector<std::string> asked;
  // Entries are worked through from last to first: Gone.C is dropped without a prompt as there is
  // no such data set, B is asked and kept, A is asked and dropped as its prompt raises, and Ort is
  // asked and kept. The exception does not reach the caller.
  module->ApplyParamPrompts([&](TDataSet& ds, const std::string& param) {
    asked.push_back(ds.Name() + "." + param);
    if (param == "A") throw Exception("abgebrochen");
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"MyQuery1.B", "MyQuery1.A", "MyQuery1.Ort"}));
  EXPECT_EQ(module->ParamPromptList()->Text(), "MyQuery1.Ort\r\nMyQuery1.B\r\n");
  module->ApplyParamPrompts();
  EXPECT_EQ(module->ParamPromptList()->Count(), 0);
  // Freeing the module does not edit its lists.
  module->AddParamPrompt(other, "Z");
  module.reset();
}

TEST(RuntimeLoader, DataSourcesAreListedOnce) {
  designertest::RegisterDesignDoubles();
  auto host = component::MakeOwned<TComponent>();
  auto* loader = component::Create<TRuntimeComponentLoader>(host.get());
  EXPECT_EQ(loader->Version(), "1.59.0");
  TRuntimeDatamodule* module = loader->DatamoduleAt(0);
  auto* query = component::Create<TQuery>(module);
  auto source = [](TComponent* owner, const std::string& name, TDataSet* ds) {
    auto* s = component::Create<TDataSource>(owner);
    s->SetName(name);
    s->SetDataSet(ds);
    return s;
  };
  TDataSource* first = source(module, "DataSource1", query);
  // Neither this source, whose name begins with two underscores, nor the next one, which has no
  // data set, appears in the list.
  source(module, "__Hidden", query);
  source(module, "NoDataSet", nullptr);
  auto owner = component::MakeOwned<TDataModule>();
  owner->SetName("HostData");
  auto* hostQuery = component::Create<TQuery>(owner.get());
  TDataSource* fromOwner = source(owner.get(), "HostSource", hostQuery);
  loader->SetDatabaseOwner(owner.get());
  std::vector<TDataSource*> list;
  loader->ListDataSources(list);
  EXPECT_EQ(list, (std::vector<TDataSource*>{first, fromOwner}));
  // With the application's data modules: the loader's own module and the
  // owner are data modules too, and still come once.
  loader->UseDatamodules = true;
  list.clear();
  loader->ListDataSources(list);
  EXPECT_EQ(list, (std::vector<TDataSource*>{first, fromOwner}));
  // The host's module is freed before the loader here, so the loader must let go of its pointer to
  // it.
  owner.reset();
  EXPECT_EQ(loader->DatabaseOwner(), nullptr);
}

}  // namespace
