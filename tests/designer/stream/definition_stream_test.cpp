// Report definitions as streams: the four roots, both forms of a root, the
// header's user data, the text fix-ups, two loaders in one process, band
// links across the move of elements between owners.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "designer/stream/definition_fixups.h"
#include "tests/designer/support/designer_environment.h"
#include "tests/designer/support/designer_host.h"
#include "platform/component/converters.h"
#include "platform/data/data_source.h"
#include "platform/exception.h"
#include "platform/text.h"
#include "report/br_bands.h"
#include "report/br_graphic_controls.h"
#include "private_session_bus.h"
#include "texttable/txt_dataset.h"

namespace {

using designertest::THost;

// The "object Name: TClass" lines of the roots (at the start of a line).
std::vector<std::string> RootLines(const std::string& text) {
  // Nested objects are indented and therefore do not match "object " at the line start; what is
  // left are the roots in stream order.
  std::vector<std::string> roots;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    // A last line without a line break runs to the end of the text. The position then moves past
    // the size and the loop ends.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    if (line.starts_with("object ")) roots.push_back(line);
    pos = end + 2;
  }
  return roots;
}

// A small report: a detail band with a label and a data-field text over a
// query of the data module, a group with its footer, a child band.
void BuildSmallReport(THost& h) {
  TRuntimeDatamodule* module = h.editor->DatamoduleAt(0);
  // The class differs on purpose from the one in the saved text, where the query has to appear as
  // TQuery.
  auto* query = component::Create<TBRDWQuery>(module);
  query->SetName("Query1");
  auto* source = component::Create<TDataSource>(module);
  source->SetName("DataSource1");
  source->SetDataSet(query);
  h.report->SetDataSet(query);
  h.report->ReportTitle = "Umsatz: TBRDWQuery";  // a title is no class line
  // The footer is created before the group, which takes it as a link below.
  auto* footer = h.Band<TBRBand>("GroupFooter1");
  footer->SetBandType(TBRBandType::rbGroupFooter);
  auto* group = h.Band<TBRGroup>("Group1");
  group->Expression = "Query1.Name";
  group->SetFooterBand(footer);
  group->SetMaster(h.report);
  auto* detail = h.Band<TBRBand>("Detail");
  auto* child = h.Band<TBRChildBand>("Child1");
  child->SetParentBand(detail);
  auto* label = h.Element<TBRLabel>(detail, "Label1", 10, 10);
  // The caption looks like a reference to the module. It is there to show that rewriting
  // references leaves quoted text alone.
  label->SetCaption("Name: RuntimeDatamodule.Query1");
  auto* text = h.Element<TBRDBText>(detail, "DBText1", 400, 10);
  text->SetDataSet(query);
  text->SetDataField("Name");
  h.Element<TBRLabel>(child, "Label2", 10, 10)->SetCaption("Kind");
  // Label1 and DBText1 get one add-on each. The number 4 is also what the group counter must show
  // after a load, and the orphan test relies on there being two add-ons.
  h.editor->Addons()->SetIntValue(label, "GroupID", 4);
  h.editor->Addons()->SetBoolValue(text, "BlockMove", true);
}

// The roots have a fixed order: header, data module, report form, add-ons. Saving must also leave
// the living host as it was, which the checks after the text verify.
TEST(DefinitionStream, TheDesignerWritesFourTextRoots) {
  THost h;
  BuildSmallReport(h);
  h.editor->Header()->ReportTitle = "Umsatz";
  const std::string text = h.Save();
  const std::vector<std::string> roots = RootLines(text);
  // The count is asserted because the lines below index four entries.
  ASSERT_EQ(roots.size(), 4u) << text;
  EXPECT_EQ(roots[0], "object Header: TComponentFileHeader");
  EXPECT_EQ(roots[1], "object RuntimeDatamodule: TRuntimeDatamodule");
  EXPECT_EQ(roots[2], "object DesignReport: TBandRep");
  // The add-ons root may be written with or without a name, so both spellings are accepted.
  EXPECT_TRUE(roots[3].ends_with(": TPropertyAddons") || roots[3] == "object TPropertyAddons") << roots[3];
  // The query is stored under the platform's class; a title that names it is not touched.
  EXPECT_NE(text.find("  object Query1: TQuery\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ReportTitle = 'Umsatz: TBRDWQuery'"), std::string::npos) << text;
  // Empty user data is written all the same.
  EXPECT_NE(text.find("UserData = {}"), std::string::npos) << text;
  // References between the roots by the roots' names; add-ons by the host's.
  EXPECT_NE(text.find("DataSet = RuntimeDatamodule.Query1"), std::string::npos) << text;
  EXPECT_NE(text.find("Component = ReportDesignerForm.Label1"), std::string::npos) << text;
  EXPECT_NE(text.find("'GroupID=4'"), std::string::npos) << text;
  EXPECT_FALSE(h.editor->Modified());
  // The elements are the host's again after writing, links intact.
  EXPECT_EQ(h.form->FindComponent("Label1")->Owner(), h.form.get());
  auto* group = static_cast<TBRGroup*>(h.form->FindComponent("Group1"));
  EXPECT_EQ(group->FooterBand(), h.form->FindComponent("GroupFooter1"));
  EXPECT_EQ(group->Master(), h.report);
  EXPECT_EQ(static_cast<TBRChildBand*>(h.form->FindComponent("Child1"))->ParentBand(), h.form->FindComponent("Detail"));
  EXPECT_TRUE(h.editor->IsAddonFlagSet(h.form->FindComponent("DBText1"), "BlockMove"));
}

// The saving host is gone before the second one is made, so the module keeps its name and the
// bytes can be compared.
TEST(DefinitionStream, ADefinitionReloadsIntoAFreshHostAndSavesTheSameBytes) {
  std::string saved;
  {
    THost h;
    BuildSmallReport(h);
    saved = h.Save();
  }
  THost h;
  h.Load(saved);
  auto* text = dynamic_cast<TBRDBText*>(h.form->FindComponent("DBText1"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->DataSet(), h.editor->DatamoduleAt(0)->FindComponent("Query1"));
  // The loaded query has the stored class, TQuery, and not the TBRDWQuery it was built as. Saving
  // it again therefore needs no class change to give the same text.
  EXPECT_TRUE(h.editor->DatamoduleAt(0)->FindComponent("Query1")->Is<TQuery>());
  EXPECT_EQ(h.report->DataSet(), text->DataSet());
  EXPECT_EQ(static_cast<TBRGroup*>(h.form->FindComponent("Group1"))->FooterBand(), h.form->FindComponent("GroupFooter1"));
  EXPECT_EQ(h.editor->Addons()->GetIntValue(h.form->FindComponent("Label1"), "GroupID"), 4);
  EXPECT_EQ(h.editor->GroupCounter, 4);  // new groups do not join the stored one
  EXPECT_EQ(h.Save(), saved);
}

TEST(DefinitionStream, ARootInBinaryFormLoadsLikeText) {
  std::string saved;
  {
    THost h;
    BuildSmallReport(h);
    // The umlaut puts a character outside ASCII through the binary form as well as the text form.
    h.editor->Header()->ReportTitle = "Binär";
    saved = h.Save();
  }
  // Every root in turn as a component resource, the others as text.
  for (int binaryRoot = 0; binaryRoot < 4; ++binaryRoot) {
    SCOPED_TRACE(binaryRoot);
    TMemoryStream in(saved), mixed;
    for (int i = 0; i < 4; ++i) {
      const std::int64_t start = in.Position();
      TMemoryStream binary;
      // The binary result is thrown away. The call serves to move the input past exactly one root,
      // so that start and end enclose its text.
      ObjectTextToBinary(in, binary);
      if (i == binaryRoot) {
        TMemoryStream text;
        const std::int64_t end = in.Position();
        in.SetPosition(start);
        text.WriteString(in.ReadString(end - start));
        // Writing left the position at the end, and the conversion reads from the current
        // position, so it is set back first.
        text.SetPosition(0);
        ObjectTextToResource(text, mixed);
      } else {
        const std::int64_t end = in.Position();
        // The root is copied unchanged. The read ends where the next root begins, which is where
        // the next pass takes its start.
        in.SetPosition(start);
        mixed.WriteString(in.ReadString(end - start));
      }
    }
    // A component resource begins with the byte 0xFF and a text root with the "o" of "object".
    // When the binary root is a later one, the stream still opens with text, so the form must be
    // recognised for each root separately.
    EXPECT_EQ(static_cast<unsigned char>(mixed.DataString()[0]), binaryRoot == 0 ? 0xFF : 'o');
    THost h;
    h.Load(mixed.DataString());
    EXPECT_EQ(h.editor->Header()->ReportTitle, "Binär");
    EXPECT_NE(h.form->FindComponent("DBText1"), nullptr);
    // Saving writes text whatever form was read, so the result equals the all-text original.
    EXPECT_EQ(h.Save(), saved);
  }
}

TEST(DefinitionStream, UserDataGoesToTheHostOnlyWhenThereIsSome) {
  THost h;
  // The length is given explicitly because the zero byte would otherwise end the string after one
  // character.
  h.editor->OnSaveUserData = [](TStream& s) { s.WriteString(std::string("\x01\x00\xFF", 3)); };
  const std::string withData = h.Save();
  std::vector<std::string> received;
  THost other;
  other.editor->OnLoadUserData = [&](TStream& s) {
    EXPECT_EQ(s.Position(), 0);
    // Collecting the data in a list records the number of calls as well as the bytes.
    received.push_back(s.ReadString(s.Size()));
  };
  other.Load(withData);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], std::string("\x01\x00\xFF", 3));
  h.editor->OnSaveUserData = nullptr;
  // Both sources of user data are emptied, the handler and the header's own copy. The other host
  // keeps its load handler, so an unwanted call would raise the count to 2.
  h.editor->Header()->UserData.clear();
  other.Load(h.Save());
  EXPECT_EQ(received.size(), 1u);  // no call for empty user data
}

// All three hosts stay alive together, so their modules compete for one name. They end as
// RuntimeDatamodule, RuntimeDatamodule1 and RuntimeDatamodule2, and each report must be bound to
// its own host's query.
TEST(DefinitionStream, ASecondLoaderRenamesItsModuleAndTheReportFollows) {
  std::string saved;
  {
    THost h;
    BuildSmallReport(h);
    saved = h.Save();
  }
  THost first("FirstHost");
  first.Load(saved);
  THost second("SecondHost");
  // The second module is read as RuntimeDatamodule_1: the report's references follow it.
  second.Load(saved);
  TRuntimeDatamodule* module = second.editor->DatamoduleAt(0);
  EXPECT_EQ(module->Name(), "RuntimeDatamodule1");
  auto* text = static_cast<TBRDBText*>(second.form->FindComponent("DBText1"));
  EXPECT_EQ(text->DataSet(), module->FindComponent("Query1"));
  // Loading the second host must not pull the first report's reference over to the new module.
  EXPECT_EQ(static_cast<TBRDBText*>(first.form->FindComponent("DBText1"))->DataSet(),
            first.editor->DatamoduleAt(0)->FindComponent("Query1"));
  // The label's caption names the module too: a quoted text is not rewritten.
  EXPECT_EQ(static_cast<TBRLabel*>(second.form->FindComponent("Label1"))->Caption(), "Name: RuntimeDatamodule.Query1");
  // A third reads its module as RuntimeDatamodule_1 again (RuntimeDatamodule1 is another name).
  THost third("ThirdHost");
  third.Load(saved);
  EXPECT_EQ(third.editor->DatamoduleAt(0)->Name(), "RuntimeDatamodule2");
  EXPECT_EQ(static_cast<TBRDBText*>(third.form->FindComponent("DBText1"))->DataSet(),
            third.editor->DatamoduleAt(0)->FindComponent("Query1"));
}

// A module number past the last is an error whose text shows its umlaut.
TEST(DefinitionStream, AModuleNumberPastTheLastIsAListError) {
  THost h;
  const int count = h.editor->DatamoduleCount();
  // Both ends are tried: the count itself, which is one past the last valid index, and a negative
  // index.
  for (const int index : {count, -1}) {
    try {
      (void)h.editor->DatamoduleAt(index);
      // This records a failure without leaving the loop, so the other index is still tested.
      ADD_FAILURE() << "no error for " << index;
    } catch (const EListError& e) {
      // The message is held in code page 1252. It is converted to UTF-8 before it is compared with
      // the literal.
      EXPECT_EQ(text::Cp1252ToQString(e.Message()).toStdString(),
                "Listenindex überschreitet das Maximum (" + std::to_string(index) + ")");
    }
  }
}

TEST(DefinitionStream, ADatabaseOwnerIsStoredByRoleAndBoundToTheLoadingHostsOwner) {
  // The data module is declared outside the block, so it outlives the host whose text element
  // points at its query.
  auto databases = component::MakeOwned<TDataModule>();
  databases->SetName("SavingData");
  auto* table = component::Create<TQuery>(databases.get());
  table->SetName("Calls");
  std::string saved;
  {
    THost h;
    h.editor->SetDatabaseOwner(databases.get());
    auto* detail = h.Band<TBRBand>("Detail");
    h.Element<TBRDBText>(detail, "DBText1", 10, 10)->SetDataSet(table);
    // The caption spells out the same reference as the data set. The property must change to the
    // role name while the quoted caption stays.
    h.Element<TBRLabel>(detail, "Label1", 10, 100)->SetCaption("SavingData.Calls");
    h.editor->Addons()->SetBoolValue(h.form->FindComponent("Label1"), "BlockEdit", true);
    saved = h.Save();
  }
  EXPECT_NE(saved.find("DataSet = DatabaseOwner.Calls"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Caption = 'SavingData.Calls'"), std::string::npos) << saved;
  auto others = component::MakeOwned<TDataModule>();
  others->SetName("LoadingData");
  auto* otherTable = component::Create<TQuery>(others.get());
  // Both owners have a query with the same name, so the pointer check after the load tells which
  // owner was used.
  otherTable->SetName("Calls");
  // Another host name, another database owner.
  THost h("OtherDesigner");
  h.editor->SetDatabaseOwner(others.get());
  h.Load(saved);
  auto* text = static_cast<TBRDBText*>(h.form->FindComponent("DBText1"));
  EXPECT_EQ(text->DataSet(), otherTable);
  // With a database owner the add-ons follow the loading host.
  EXPECT_TRUE(h.editor->IsAddonFlagSet(h.form->FindComponent("Label1"), "BlockEdit"));
  // Saving from the second host gives the role again and not the name LoadingData, so the
  // definition can move on to yet another host.
  EXPECT_NE(h.Save().find("DataSet = DatabaseOwner.Calls"), std::string::npos);
}

TEST(DefinitionStream, FixupsTouchTheStructureNeverQuotedText) {
  // The sample mixes real references and class lines with near misses: the same words in quotes, a
  // longer identifier that ends in the root's name, and a class name that begins with the one to
  // be replaced.
  const std::string text =
      "object F: TBandRep\r\n"
      "  Caption = 'x = Owner1.Table: TBRDWQuery'\r\n"
      "  DataSet = Owner1.Table\r\n"
      "  Master = RuntimeDatamodule.Query1\r\n"
      "  Other = MyRuntimeDatamodule.Query1\r\n"
      "  Lines.Strings = (\r\n"
      "    'RuntimeDatamodule.Query1'\r\n"
      "    'it''s RuntimeDatamodule.Query1')\r\n"
      "  object Q: TBRDWQuery\r\n"
      "  end\r\n"
      "  object Q2: TBRDWQueryPlus\r\n"
      "  end\r\n"
      "end\r\n";
  // The owner is passed in lower case while the text has Owner1, so the match must ignore case.
  const std::string owner = designer::ReplaceReferenceOwner(text, "owner1", "DatabaseOwner");
  EXPECT_NE(owner.find("  DataSet = DatabaseOwner.Table\r\n"), std::string::npos);
  EXPECT_NE(owner.find("'x = Owner1.Table: TBRDWQuery'"), std::string::npos);
  const std::string root = designer::ReplaceReferenceRoot(text, "RuntimeDatamodule", "RuntimeDatamodule_1");
  EXPECT_NE(root.find("  Master = RuntimeDatamodule_1.Query1\r\n"), std::string::npos);
  // The root's name has to match as a whole identifier; here it is just the tail of a longer one.
  EXPECT_NE(root.find("  Other = MyRuntimeDatamodule.Query1\r\n"), std::string::npos);
  EXPECT_NE(root.find("    'RuntimeDatamodule.Query1'\r\n"), std::string::npos);
  // A doubled quote stands for one quote inside the text, so the name after it is still quoted and
  // stays.
  EXPECT_NE(root.find("    'it''s RuntimeDatamodule.Query1')"), std::string::npos);
  const std::string cls = designer::ReplaceObjectClass(text, "TBRDWQuery", "TQuery");
  EXPECT_NE(cls.find("  object Q: TQuery\r\n"), std::string::npos);
  // The class name has to match to its end, so TBRDWQueryPlus is left alone.
  EXPECT_NE(cls.find("  object Q2: TBRDWQueryPlus\r\n"), std::string::npos);
  EXPECT_NE(cls.find("'x = Owner1.Table: TBRDWQuery'"), std::string::npos);
  EXPECT_EQ(designer::RootNameOfText(text), "F");
  // Leading spaces are accepted, and so is a text without a final line break.
  EXPECT_EQ(designer::RootNameOfText("  object Header: TComponentFileHeader\r\nend"), "Header");
  // Text without an object line gives an empty name, not an error.
  EXPECT_EQ(designer::RootNameOfText("garbage"), "");
}

TEST(DefinitionStream, ADefinitionWithoutAddonsLoadsWithAnEmptyStore) {
  std::string saved;
  {
    THost h;
    BuildSmallReport(h);
    saved = h.Save();
  }
  // The last match at a line start is the add-ons root. Adding 2 to the position keeps the line
  // break that closes the form.
  const std::size_t addons = saved.rfind("\r\nobject ");
  ASSERT_NE(addons, std::string::npos);
  THost h;
  h.editor->Addons()->SetBoolValue(h.report, "BlockMove", true);  // dropped by the load
  h.Load(saved.substr(0, addons + 2));
  EXPECT_EQ(h.editor->Addons()->ComponentCount(), 0);
  EXPECT_NE(h.form->FindComponent("DBText1"), nullptr);
  // Add-ons whose element is not in the form are dropped.
  std::string orphan = saved;
  const std::size_t at = orphan.find("ReportDesignerForm.Label1");
  // The replaced reference is 25 characters long, 18 for the form's name, one for the dot and 6
  // for the label. The new one names an element that does not exist.
  orphan.replace(at, 25, "ReportDesignerForm.Label9");
  h.Load(orphan);
  // Of the two stored add-ons, the one for DBText1 remains.
  EXPECT_EQ(h.editor->Addons()->ComponentCount(), 1);
  for (TComponent* c : h.editor->Addons()->ComponentList()) EXPECT_NE(static_cast<TPropertyAddon*>(c)->Component(), nullptr);
}

TEST(DefinitionStream, LoadedDataSetsAreHookedOncePerModule) {
  std::string saved;
  {
    THost h;
    BuildSmallReport(h);
    auto* second = component::Create<TQuery>(h.editor->DatamoduleAt(0));
    second->SetName("Query2");
    saved = h.Save();
  }
  THost h;
  std::vector<std::string> calls;
  // All hooks are set before Load, since the calls to be recorded happen during it.
  h.editor->BeforeOpenDataset = [&](TDataSet* ds) { calls.push_back("dataset " + ds->Name()); };
  h.editor->BeforeOpenDatasets = [&](TObject* root) { calls.push_back("module " + static_cast<TComponent*>(root)->Name()); };
  bool calculated = false;
  h.editor->OnCalcFields = [&](TDataSet*) { calculated = true; };
  h.Load(saved);
  // The order matters: both data sets are announced first, in the order they were created, and
  // then their module once. The data source that sits between them gets no call.
  EXPECT_EQ(calls, (std::vector<std::string>{"dataset Query1", "dataset Query2", "module RuntimeDatamodule"}));
  auto* query = static_cast<TDataSet*>(h.editor->DatamoduleAt(0)->FindComponent("Query2"));
  // The assertion stops the test if no handler was installed, because the next line calls it
  // directly.
  ASSERT_TRUE(static_cast<bool>(query->OnCalcFields));
  query->OnCalcFields(query);
  EXPECT_TRUE(calculated);
}

TEST(DefinitionStream, TheFormTravelsThroughABlobField) {
  // The closing slash is needed because the file name is appended directly to this path.
  const std::string dir = testsupport::MakeTempDir("tv-blob-") + "/";
  {
    // The unnamed stream is destroyed at the end of the statement, so the file is written and
    // closed before the table opens it. Its single record has a name and an empty Definition.
    std::ofstream(dir + "Reports.tlk", std::ios::binary) << "Name:C:20::\r\nDefinition:C:0::\r\n~\r\nUmsatz,\r\n";
  }
  auto owner = component::MakeOwned<TComponent>();
  auto* table = component::Create<TtxtDataset>(owner.get());
  table->SetDatabaseName(dir);
  table->SetTableName("Reports.tlk");
  table->Open();
  TField* field = table->FieldByName("Definition");
  {
    THost h;
    BuildSmallReport(h);
    // The record must be in edit mode before the field is written, and Post then stores the
    // change.
    table->Edit();
    h.editor->SaveFormBlob(field);
    table->Post();
    EXPECT_FALSE(h.editor->Modified());
  }
  // The blob starts directly with the form, without a header or data module before it. The add-ons
  // do travel with it, as the flag check after reading shows.
  EXPECT_TRUE(field->AsString().starts_with("object DesignReport: TBandRep"));
  THost h;
  h.editor->ReadFormBlob(field);
  EXPECT_NE(h.form->FindComponent("DBText1"), nullptr);
  EXPECT_TRUE(h.editor->IsAddonFlagSet(h.form->FindComponent("DBText1"), "BlockMove"));
  table->Close();
  // The table is closed and destroyed before its folder is removed. The field pointer belongs to
  // the table and must not be used after this.
  owner.reset();
  testsupport::RemoveTree(dir);
}

TEST(DefinitionStream, TheFormGoesToAFileWholeOrNotAtAll) {
  const std::string path = designertest::TempDir() + "/Form.br2";
  std::string written;
  {
    THost h;
    BuildSmallReport(h);
    // The report is marked as modified so that the check after saving proves that the save cleared
    // the mark.
    h.editor->MarkModified(true);
    h.editor->SaveFormFile(path);
    EXPECT_FALSE(h.editor->Modified());
    TMemoryStream expected;
    // Streaming the unchanged form gives the bytes that the file must hold.
    h.editor->SaveFormStream(expected);
    written = expected.DataString();
    // A folder that is not there: an error, and the file saved before stays.
    EXPECT_THROW(h.editor->SaveFormFile(designertest::TempDir() + "/missing/Form.br2"), Exception);
  }
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being read as a function
  // declaration.
  const std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(onDisk, written);
  EXPECT_TRUE(onDisk.starts_with("object DesignReport: TBandRep"));
  THost h;
  h.editor->ReadFormFile(path);
  EXPECT_EQ(h.editor->FileName(), path);
  EXPECT_NE(h.form->FindComponent("Label2"), nullptr);
  EXPECT_TRUE(h.editor->IsAddonFlagSet(h.form->FindComponent("DBText1"), "BlockMove"));
  // The stored group's number is taken, so a new group gets another one.
  EXPECT_EQ(h.editor->GroupCounter, 4);
  // Setting up the elements and add-ons during a read must not count as a change by the user.
  EXPECT_FALSE(h.editor->Modified());
}

}  // namespace
