// The reader of older report files: a byte builder makes files with every
// block; the design engine and the print-only loader read them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "tests/platform/printing/pdf_tools.h"
#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_transaction.h"
#include "designer/data/legacy_datasets.h"
#include "designer/files/legacy_report_reader.h"
#include "designer/stream/property_access.h"
#include "platform/component/class_registry.h"
#include "designer/stream/runtime_datamodule.h"
#include "platform/component/extended.h"
#include "platform/component/filer.h"
#include "platform/data/extra_fields.h"
#include "platform/text.h"
#include "report/br_rich_text.h"
#include "tests/designer/files/legacy_file_builder.h"
#include "tests/designer/support/rep_designer_fixture.h"
#include "tests/database/dataset/support/tlk_import.h"
#include "tests/database/support/system_folder.h"

namespace {

using designertest::EngineFixture;

using namespace legacytest;

class LegacyReader : public ::testing::Test, public EngineFixture {
public:
  LegacyReader() {
    InstallLegacyReportReader();
    designer->RuntimeMessages()->SetValues("Error in reportfile", "Fehler");
    Table("Tabelle1", "Name:C:20::\r\n", {"Meier", "Schulz"});
  }

  bool Load(const std::string& bytes) {
    TMemoryStream s(bytes);
    return designer->TryLoadStream(s);
  }
};

TEST_F(LegacyReader, AFullFileGivesSettingsComponentsAndLinks) {
  const TOlderFile file;
  report->WriteUnits(TBRUnit::MM);
  designer->SaveLoadPrinterSetup = true;  // else the engine keeps its printer settings
  TComponent* table = root->FindComponent("Tabelle1");
  ASSERT_TRUE(Load(file.Bytes())) << (Messages.empty() ? "" : Messages.front());
  // Its query has no database engine here: the designer says so and opens
  // the report all the same.
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_TRUE(Messages[0].starts_with("Report Umsatzliste:")) << Messages[0];
  EXPECT_NE(Messages[0].find("Tabelle Query1"), std::string::npos) << Messages[0];
  EXPECT_EQ(report->ReportTitle, "Umsatzliste");
  // Millimetres again, with the page as the file gave it in inches.
  EXPECT_EQ(report->Units, TBRUnit::MM);
  EXPECT_DOUBLE_EQ(report->Page.TopMargin, 317.5);
  EXPECT_DOUBLE_EQ(report->Page.BottomMargin, 127);
  EXPECT_DOUBLE_EQ(report->Page.LeftMargin, 254);
  EXPECT_DOUBLE_EQ(report->Page.RightMargin, 190.5);
  EXPECT_DOUBLE_EQ(report->Page.ColumnSpace, 63.5);
  EXPECT_DOUBLE_EQ(report->Page.Width(), 2159);
  EXPECT_DOUBLE_EQ(report->Page.Length(), 2794);
  EXPECT_EQ(report->Page.Columns(), 2);
  EXPECT_EQ(report->Page.Orientation(), TBROrientation::poLandscape);
  EXPECT_EQ(report->Page.PaperSize(), TBRPaperSize::Custom);
  EXPECT_TRUE(report->Options.Contains(TBRReportOption::Compression));
  EXPECT_TRUE(report->Options.Contains(TBRReportOption::FirstPageHeader));
  EXPECT_TRUE(report->Options.Contains(TBRReportOption::LastPageFooter));
  EXPECT_EQ(report->Frame()->Color(), 0xFF);
  EXPECT_TRUE(report->Frame()->DrawBottom());
  EXPECT_FALSE(report->Frame()->DrawLeft());
  EXPECT_TRUE(report->Frame()->DrawTop());
  EXPECT_EQ(report->Frame()->Style(), TPenStyle::psDot);
  EXPECT_EQ(report->Frame()->Width(), 3);
  EXPECT_EQ(report->Zoom(), 150);
  EXPECT_TRUE(report->SnapToGrid);
  EXPECT_EQ(report->LabelSettings().FirstLabel, 3);
  EXPECT_EQ(report->LabelSettings().LabelCount, 7);
  // The settings block's printer values count whatever SaveLoadPrinterSetup says.
  EXPECT_EQ(report->PrinterSettings.Copies, 2);
  EXPECT_EQ(report->PrinterSettings.OutputBin, TBRBin::Auto);
  EXPECT_TRUE(report->PrinterSettings.Duplex);
  EXPECT_EQ(report->Description.Text(), "Zeile eins\r\nZeile zwei\r\n");
  EXPECT_EQ(report->Font()->Name(), "Arial");
  EXPECT_EQ(report->Font()->Charset(), 161);
  EXPECT_EQ(report->Font()->Size(), 10);
  EXPECT_EQ(report->Font()->Pitch(), TFontPitch::fpFixed);
  EXPECT_TRUE(report->Font()->Style().Contains(TFontStyle::fsBold));
  EXPECT_TRUE(report->Font()->Style().Contains(TFontStyle::fsUnderline));
  EXPECT_FALSE(report->Font()->Style().Contains(TFontStyle::fsItalic));
  EXPECT_EQ(report->Hint(), "Tipp");
  EXPECT_EQ(report->Script().Text(), "[Report.BeforePrint]\r\nX := 1\r\n");
  // The data set by index (the owner's second data source), moved into the
  // definition's data module with the reference kept.
  TRuntimeDatamodule* module = designer->DatamoduleAt(0);
  auto* query = component::DynamicCast<TBRDWQuery>(module->FindComponent("Query1"));
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(report->DataSet(), query);
  EXPECT_NE(module->FindComponent("DataSource1"), nullptr);
  EXPECT_EQ(root->FindComponent("Query1"), nullptr);
  // The bound parameter; the designer query's text kept.
  ASSERT_NE(query->FindParam("Kunde"), nullptr);
  EXPECT_TRUE(query->FindParam("Kunde")->Bound);
  EXPECT_EQ(query->SQL().Text(), "select * from kunden\r\n");
  EXPECT_EQ(module->ParamPromptList()->Text(), "Query1.Kunde\r\n");
  // The rich text in its element, whose "___" name is cleared.
  TBRDesignRichtext* rich = nullptr;
  for (TComponent* c : root->ComponentList())
    if (auto* r = component::DynamicCast<TBRDesignRichtext>(c)) rich = r;
  ASSERT_NE(rich, nullptr);
  EXPECT_EQ(rich->Name(), "");
  EXPECT_NE(rich->Lines().find("Hallo Welt"), std::string::npos) << rich->Lines();
  // The "_X_X_" element: the database owner's table and its own name; one
  // whose own part is a reference again loses its name.
  auto* text = component::DynamicCast<TBRDesignDBText>(root->FindComponent("BRDBText3"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->DataSet(), table);
  // The host's table stays with the host.
  EXPECT_EQ(root->FindComponent("Tabelle1"), table);
  for (TComponent* c : root->ComponentList()) EXPECT_FALSE(c->Name().starts_with("_X_X_")) << c->Name();
}

TEST_F(LegacyReader, TheOwnNameRuleTakesTheFirstFreeNumber) {
  auto* taken = new TBRDesignLabel(root.get());
  taken->SetName("Platzhalter");
  const TOlderFile file;
  // Keep the name taken after ClearAll: a component of the database owner.
  auto* other = new TDataSource(root.get());
  other->SetName("BRDBText3");
  TComponent* table = root->FindComponent("Tabelle1");
  ASSERT_TRUE(Load(file.Bytes()));
  auto* text = component::DynamicCast<TBRDesignDBText>(root->FindComponent("BRDBText1"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->DataSet(), table);
}

TEST_F(LegacyReader, PrinterSetupCountsOnlyWithSaveLoadPrinterSetup) {
  const TOlderFile file;
  // Without the switch the engine keeps its printer settings across the load.
  report->PrinterSettings.Copies = 9;
  designer->SaveLoadPrinterSetup = false;
  ASSERT_TRUE(Load(file.Bytes()));
  EXPECT_EQ(report->PrinterSettings.Copies, 9);
  // With it the settings block, which comes later, sets them again.
  designer->SaveLoadPrinterSetup = true;
  ASSERT_TRUE(Load(file.Bytes()));
  EXPECT_EQ(report->PrinterSettings.Copies, 2);
  // A file with only the printer block.
  TBytes b;
  b.U16(1030).U16(102).U16(262).U8(2).U32(5).Short("").Raw(std::string(255, '\0')).U8(1).U16(256).U8(0);
  designer->SaveLoadPrinterSetup = false;
  ASSERT_TRUE(Load(b.Data));
  EXPECT_NE(report->PrinterSettings.Copies, 5);
  designer->SaveLoadPrinterSetup = true;
  ASSERT_TRUE(Load(b.Data));
  EXPECT_EQ(report->PrinterSettings.Copies, 5);
  EXPECT_EQ(report->PrinterSettings.OutputBin, TBRBin::Lower);
  EXPECT_TRUE(report->PrinterSettings.Duplex);
}

TEST_F(LegacyReader, ShortRecordsReadZeroBeyondTheirLength) {
  // L = 300: zoom and label settings are zero (a zoom of 0 is ignored).
  report->WriteZoom(80);
  TBytes b;
  b.U16(1030).Raw(SettingsBlock(InchRecord(0), SettingsTail(), 300)).U16(256).U8(0);
  ASSERT_TRUE(Load(b.Data));
  EXPECT_EQ(report->Zoom(), 80);
  EXPECT_EQ(report->LabelSettings().FirstLabel, 0);
  EXPECT_EQ(report->LabelSettings().LabelCount, 0);
  EXPECT_EQ(report->ReportTitle, "Umsatzliste");
  // A longer body: the excess is skipped, the tail read after it.
  TBytes longer;
  longer.U16(1030).Raw(SettingsBlock(InchRecord(0), SettingsTail(), 400)).U16(256).U8(0);
  ASSERT_TRUE(Load(longer.Data));
  EXPECT_EQ(report->Hint(), "Tipp");
  EXPECT_EQ(report->LabelSettings().LabelCount, 7);
  // A font name without the zero byte has no character set; the unused
  // string may be missing at the end of the data.
  std::string tail = SettingsTail({}, false);
  tail.resize(tail.size() - 5);  // "frei" with its length
  report->Font()->SetCharset(ANSI_CHARSET);
  TBytes noCharset;
  noCharset.U16(1030).Raw(SettingsBlock(InchRecord(0), tail));
  TMemoryStream s(noCharset.Data);
  // Without a component list the read fails with the platform's error.
  auto loaderRoot = component::MakeOwned<TForm>();
  auto* loaderReport = new TDesignBandReport(loaderRoot.get());
  auto* loader = new TBRDLoader(loaderRoot.get());
  loader->SetBReport(loaderReport);
  EXPECT_THROW(ReadLegacyReport(s, loader, loaderReport, loaderRoot.get(), loaderReport, ""), EReadError);
  EXPECT_EQ(loaderReport->Font()->Name(), "Arial");
  EXPECT_EQ(loaderReport->Font()->Charset(), DEFAULT_CHARSET);
  EXPECT_EQ(loaderReport->Hint(), "Tipp");
}

TEST_F(LegacyReader, AnEmptyBlockListIsFollowedByTheComponents) {
  const TOlderFile file;
  ASSERT_TRUE(Load(TBytes().U16(1030).U16(256).Data + file.elements));
  EXPECT_NE(root->FindComponent("Detail"), nullptr);
}

// What the reader passes over in an older file (an element or data set of
// a class this program does not know, a property it does not know) is
// noted and named on opening as for a definition of today: a data set so
// lost is one the report lacks, an element or property a part it is
// printed without.
TEST_F(LegacyReader, WhatItPassesOverIsNamedAsInADefinitionOfToday) {
  const TOlderFile file;
  struct Case {
    const char* what;
    bool inDatasets;  // the edit is in the data-set block, else in the report's list
    const char* from;
    const char* to;  // of the same length: the lengths around it stay true
    std::string line;
    bool datasetsLost;
  };
  const Case cases[] = {
      {"element of an unknown class", false, "TBRDesignRichtext", "TBRDesignRichtexx",
       "___RichText1 (Klasse TBRDesignRichtexx, die dieses Programm nicht kennt)", false},
      {"unknown property of an element", false, "DataField", "DataFielx",
       "Eigenschaft DataFielx von _X_X_" + Padded("Tabelle1") +
           "BRDBText3 (Klasse TBRDesignDBText), die dieses Programm nicht kennt",
       false},
      {"data set of an unknown class", true, "TBRDWQuery", "TBRDWQuerx",
       "Query1 (Klasse TBRDWQuerx, die dieses Programm nicht kennt)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string datasets = file.datasets, elements = file.elements;
    std::string& edited = c.inDatasets ? datasets : elements;
    const auto at = edited.find(c.from);
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, std::string(c.from).size(), c.to);
    const std::string bytes =
        TBytes().U16(1030).U16(257).U32(static_cast<std::uint32_t>(datasets.size())).Raw(datasets).U16(256).Data +
        elements;
    Messages.clear();
    ASSERT_TRUE(Load(bytes));
    ASSERT_TRUE(designer->ReadLoss());
    EXPECT_EQ(designer->ReadLoss()->DatasetsLost(), c.datasetsLost);
    // (The query's own failure to open, with no database engine here, is
    // said apart.)
    const auto said = std::find_if(Messages.begin(), Messages.end(), [](const std::string& m) {
      return m.find("nur zum Teil gelesen") != std::string::npos;
    });
    ASSERT_NE(said, Messages.end());
    EXPECT_NE(text::Cp1252ToUtf8(*said).find("fehlt:\n" + c.line + "\n\n"), std::string::npos)
        << text::Cp1252ToUtf8(*said);
  }
  // The file as it was written: nothing passed over, nothing said.
  Messages.clear();
  ASSERT_TRUE(Load(file.Bytes()));
  EXPECT_FALSE(designer->ReadLoss());
}

TEST_F(LegacyReader, TheFileMayStartInsideAStreamOfEitherKind) {
  const TOlderFile file;
  const std::string bytes = "VORSPANN" + file.Bytes();
  TMemoryStream memory(bytes);
  memory.SetPosition(8);
  ASSERT_TRUE(ReadLegacyReport(memory, designer, report, root.get(), report, ""));
  EXPECT_EQ(report->ReportTitle, "Umsatzliste");
  EXPECT_NE(root->FindComponent("Detail"), nullptr);
  const std::string path = ::testing::TempDir() + "/legacy_in_stream.rep";
  std::ofstream(path, std::ios::binary) << bytes;
  report->ReportTitle.clear();
  {
    TFileStream stream(path, fmOpenRead);
    stream.SetPosition(8);
    ASSERT_TRUE(ReadLegacyReport(stream, designer, report, root.get(), report, ""));
  }
  std::filesystem::remove(path);
  EXPECT_EQ(report->ReportTitle, "Umsatzliste");
  EXPECT_NE(root->FindComponent("Detail"), nullptr);
  // A damaged file is used up.
  TMemoryStream damaged(bytes.substr(0, 48));
  damaged.SetPosition(8);
  EXPECT_FALSE(ReadLegacyReport(damaged, designer, report, root.get(), report, ""));
  EXPECT_EQ(damaged.Position(), damaged.Size());
}

// The data set by index in the three places and by name, read by the
// print-only loader.
TEST(LegacyReaderDataset, IndexAndNameChooseTheReportsDataSet) {
  designertest::RegisterDesignDoubles();
  InstallLegacyReportReader();
  std::vector<std::string> messages;
  ScopedShowMessageHook hook([&](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
    messages.push_back(text.Cp1252());
    return static_cast<int>(mrOk);
  });
  auto form = component::MakeOwned<TForm>();
  form->SetName("ReportPrintForm");
  auto* report = new TDesignBandReport(form.get());
  report->SetName("BandReport");
  auto* loader = new TBRDLoader(form.get());
  loader->SetName("BRDLoader1");
  loader->SetBReport(report);
  auto source = [](TComponent* owner, const std::string& name) {
    auto* ds = new TQuery(owner);
    ds->SetName(name + "Set");
    auto* s = new TDataSource(owner);
    s->SetName(name);
    s->SetDataSet(ds);
    return ds;
  };
  source(form.get(), "__Versteckt");
  TDataSet* own = source(form.get(), "Eigene");
  auto databases = component::MakeOwned<TDataModule>();
  databases->SetName("LegacyDatabases");
  source(databases.get(), "Erste");
  TDataSet* secondOfOwner = source(databases.get(), "Zweite");
  auto modules = component::MakeOwned<TDataModule>();
  modules->SetName("LegacyModule");
  TDataSet* inModule = source(modules.get(), "Modul");
  loader->UseDatamodules = true;
  struct Row {
    int index;
    std::string name;
    bool databaseOwner;
    TDataSet* expected;
  };
  const Row rows[] = {
      {0x0001, "", true, own},
      {0x8002, "", true, secondOfOwner},
      {0x8009, "", true, nullptr},
      {0xFFFF, "ErsteSet", true, component::DynamicCast<TDataSet>(databases->FindComponent("ErsteSet"))},
      {0xFFFF, "ModulSet", true, inModule},
  };
  for (const Row& r : rows) {
    loader->SetDatabaseOwner(r.databaseOwner ? databases.get() : nullptr);
    report->SetDataSet(nullptr);
    TBytes b;
    b.U16(1030).Raw(SettingsBlock(InchRecord(r.index), SettingsTail(r.name))).U16(256).U8(0);
    TMemoryStream s(b.Data);
    ASSERT_TRUE(ReadLegacyReport(s, loader, report, form.get(), report, "")) << r.index;
    EXPECT_EQ(report->DataSet(), r.expected) << std::hex << r.index << " " << r.name;
  }
  // Data modules of the application, counted in their order.
  bool found = false;
  for (int n = 1; n < 20 && !found; ++n) {
    TBytes b;
    b.U16(1030).Raw(SettingsBlock(InchRecord(0x4000 | n), SettingsTail())).U16(256).U8(0);
    TMemoryStream s(b.Data);
    ASSERT_TRUE(ReadLegacyReport(s, loader, report, form.get(), report, ""));
    found = report->DataSet() == inModule;
  }
  EXPECT_TRUE(found);
  // The database owner's places without one.
  messages.clear();
  loader->SetDatabaseOwner(nullptr);
  TBytes b;
  b.U16(1030).Raw(SettingsBlock(InchRecord(0x8001), SettingsTail())).U16(256).U8(0);
  TMemoryStream s(b.Data);
  ASSERT_TRUE(ReadLegacyReport(s, loader, report, form.get(), report, ""));
  EXPECT_EQ(report->DataSet(), nullptr);
  EXPECT_EQ(messages, std::vector<std::string>{"DatabaseOwner not assigned!!"});
}

TEST(LegacyReaderNames, OwnerReferencesAreSlicedSafely) {
  const std::string full = "_X_X_" + Padded("Tabelle1") + "BRDBText3";
  EXPECT_TRUE(IsDatabaseOwnerReference(full));
  EXPECT_EQ(ReferencedComponentName(full), "Tabelle1");
  EXPECT_EQ(OwnComponentName(full), "BRDBText3");
  for (const std::string name : {"_X_X_", "_X_X_T", "_X_X_Tab__", "", "_X"}) {
    EXPECT_EQ(OwnComponentName(name), "") << name;
  }
  EXPECT_EQ(ReferencedComponentName("_X_X_Tab__"), "Tab");
  EXPECT_EQ(ReferencedComponentName("_X_X_"), "");
  EXPECT_FALSE(IsDatabaseOwnerReference("_X_Y_Tabelle"));
}

// ---------------------------------------------------------------- damage

class LegacyDamage : public LegacyReader {
public:
  // False with "Error in reportfile" or the platform's read error, quickly.
  void ExpectRefused(const std::string& bytes, const std::string& what) {
    Messages.clear();
    const auto start = std::chrono::steady_clock::now();
    TMemoryStream s(bytes);
    bool ok = true;
    try {
      ok = ReadLegacyReport(s, designer, report, root.get(), report, "");
    } catch (const EReadError&) {
      ok = false;
      Messages.push_back("read error");
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(ok) << what;
    EXPECT_EQ(Messages.size(), 1u) << what;
    if (!Messages.empty()) {
      EXPECT_TRUE(Messages[0] == "Fehler" || Messages[0] == "read error") << what;
    }
    EXPECT_LT(took, std::chrono::seconds(1)) << what;
    EXPECT_EQ(report->Units, TBRUnit::MM) << what;
  }
};

TEST_F(LegacyDamage, WrongVersionsAndUnknownTagsAreRefused) {
  report->WriteUnits(TBRUnit::MM);
  ExpectRefused(TBytes().U16(1029).U16(256).U8(0).Data, "version 1029");
  ExpectRefused(TBytes().U16(1030).U16(99).Data, "tag 99");
  ExpectRefused(std::string("\x06", 1), "one byte");
  // An unknown tag still loads the rich texts read before it.
  const TOlderFile file;
  ASSERT_TRUE(Load(TBytes().U16(1030).U16(256).Data + file.elements));
  TBRDesignRichtext* rich = nullptr;
  for (TComponent* c : root->ComponentList())
    if (auto* r = component::DynamicCast<TBRDesignRichtext>(c)) rich = r;
  ASSERT_NE(rich, nullptr);
  const std::string rtf = "{\\rtf1\\ansi Spaet\\par}";
  TMemoryStream s(TBytes()
                      .U16(1030)
                      .U16(103)
                      .Short("___RichText1")
                      .U32(static_cast<std::uint32_t>(rtf.size()))
                      .Raw(rtf)
                      .U16(77)
                      .Data);
  // The engine cleared the report first; read into the loader's owner again.
  EXPECT_FALSE(ReadLegacyReport(s, designer, report, root.get(), report, ""));
}

// In the designer with the older reader: an empty file or one of one byte
// gives one message that names the file and why it does not load.
TEST_F(LegacyDamage, AnEmptyOrOneByteFileGivesOneMessageWithTheFile) {
  const std::string dir = designertest::TempDir() + "/short";
  std::filesystem::create_directories(dir);
  for (const auto& [bytes, reason] : {std::pair<std::string, std::string>{"", "Datei ist leer"},
                                      std::pair<std::string, std::string>{"\x06", "Datei zu kurz (1 Byte)"}}) {
    Messages.clear();
    const std::string file = dir + "/Short" + std::to_string(bytes.size()) + ".BR2";
    std::ofstream(file, std::ios::binary) << bytes;
    EXPECT_FALSE(designer->OpenReport(file)) << file;
    EXPECT_EQ(Messages, std::vector<std::string>{"Error loading report. " + file + ": " + reason});
  }
  std::filesystem::remove_all(dir);
}

TEST_F(LegacyDamage, EveryTruncationFails) {
  report->WriteUnits(TBRUnit::MM);
  const TOlderFile file;
  const std::string bytes = file.Bytes();
  const std::size_t components = bytes.size() - file.elements.size();
  for (std::size_t n = 0; n < components; ++n) ExpectRefused(bytes.substr(0, n), "truncated at " + std::to_string(n));
}

TEST_F(LegacyDamage, AFailedReadLeavesNoDataComponentsInTheHostsForm) {
  const TOlderFile file;
  const std::string bytes = file.Bytes();
  const auto dataComponents = [&] {
    int n = 0;
    for (TComponent* c : root->ComponentList())
      if (c->Is<TDataSet>() || c->Is<TDataSource>()) ++n;
    return n;
  };
  const int host = dataComponents();
  ASSERT_GT(host, 0);
  // Cut inside the settings block, after the data sets, and inside the
  // elements: again and again, as a user may try a damaged file.
  const std::size_t elementsStart = bytes.size() - file.elements.size();
  for (const std::size_t cut : {elementsStart - 12, bytes.size() - 7}) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      TMemoryStream s(bytes.substr(0, cut));
      bool ok = true;
      try {
        ok = ReadLegacyReport(s, designer, report, root.get(), report, "");
      } catch (const EReadError&) {
        ok = false;
      }
      EXPECT_FALSE(ok) << cut;
      EXPECT_EQ(dataComponents(), host) << "cut at " << cut << ", attempt " << attempt;
      EXPECT_LE(designer->DatamoduleAt(0)->ComponentCount(), 2) << "cut at " << cut;
    }
  }
  // The host's table stays; the whole file reads as before.
  EXPECT_NE(root->FindComponent("Tabelle1"), nullptr);
  ASSERT_TRUE(Load(bytes));
  EXPECT_NE(designer->DatamoduleAt(0)->FindComponent("Query1"), nullptr);
  EXPECT_EQ(dataComponents(), host);
}

// A damaged data-set list stops only itself: the report's elements are
// read, and the user is told that the data sets are incomplete.
TEST_F(LegacyDamage, ADamagedDataSetListIsSaidAndTheRestIsRead) {
  const TOlderFile file;
  const std::string cut = file.datasets.substr(0, file.datasets.size() - 6);
  const std::string bytes = TBytes().U16(1030).U16(257).U32(static_cast<std::uint32_t>(cut.size())).Raw(cut).U16(256).Data +
                            file.elements;
  Messages.clear();
  EXPECT_TRUE(Load(bytes));
  // First the damage; then the data set read only in part may name its own
  // failure to open.
  ASSERT_FALSE(Messages.empty());
  EXPECT_TRUE(Messages[0].starts_with("Die Datenmengen der Reportdatei sind besch\xE4" "digt und wurden nur bis zur "
                                      "Fehlerstelle gelesen ("))
      << Messages[0];
  EXPECT_TRUE(Messages[0].ends_with("). Pr\xFC" "fen Sie die Datenmengen des Berichts, bevor Sie ihn speichern."))
      << Messages[0];
  EXPECT_NE(root->FindComponent("Detail"), nullptr);
}

// Each length or count of the file set to hostile values.
TEST_F(LegacyDamage, HostileLengthsAndCountsFail) {
  report->WriteUnits(TBRUnit::MM);
  struct Field {
    std::string what;
    std::size_t at;  // offset of the value after the version word
    int width;
  };
  // Offsets in a file of single blocks.
  const std::string rtf = "{\\rtf1 x}";
  const std::vector<std::pair<std::string, std::pair<std::size_t, int>>> blocks = {
      {TBytes().U16(58).U16(3).Raw("abc").Data, {2, 2}},
      {TBytes().U16(103).Short("E").U32(9).Raw(rtf).Data, {5, 4}},
      {TBytes().U16(252).U32(1).U32(3).Raw("xyz").Data, {2, 4}},
      {TBytes().U16(252).U32(1).U32(3).Raw("xyz").Data, {6, 4}},
      {TBytes().U16(253).U32(3).Raw("abc").Data, {2, 4}},
      {TBytes().U16(254).U16(3).Raw("abc").Data, {2, 2}},
      {TBytes().U16(257).U32(1).U8(0).Data, {2, 4}},
  };
  for (const auto& [block, field] : blocks) {
    const std::size_t at = 2 + field.first;
    const std::string base = TBytes().U16(1030).Data + block;  // no end tag: the value decides
    const std::size_t left = base.size() - at - field.second;
    for (std::uint32_t value : {static_cast<std::uint32_t>(left + 1), 0x7FFFFFFFu, 0xFFFFFFFFu}) {
      std::string bytes = base;
      const std::string v = field.second == 2 ? TBytes().U16(static_cast<int>(value & 0xFFFF)).Data : TBytes().U32(value).Data;
      if (field.second == 2 && value > 0xFFFF && (value & 0xFFFF) <= left) continue;  // not hostile in 16 bits
      bytes.replace(at, field.second, v);
      ExpectRefused(bytes, "tag block " + std::to_string(static_cast<unsigned char>(block[0])) + " value " +
                               std::to_string(value));
    }
    // Zero: the block's bytes are read as the next tag.
    std::string zero = base;
    zero.replace(at, field.second, std::string(field.second, '\0'));
    ExpectRefused(zero, "zero length in " + std::to_string(static_cast<unsigned char>(block[0])));
  }
  // The settings block: L past the data, and the description count.
  const std::string settings = SettingsBlock(InchRecord(0), SettingsTail());
  std::string past = TBytes().U16(1030).Data + settings;
  past.replace(4, 2, TBytes().U16(0xFFFF).Data);
  ExpectRefused(past, "settings L past the data");
  std::string lines = TBytes().U16(1030).Data + settings;
  lines.replace(2 + 4 + 364, 2, TBytes().U16(0xFFFF).Data);
  ExpectRefused(lines, "description count");
  std::string printer = TBytes().U16(1030).U16(102).U16(262).Raw(std::string(262, '\0')).Data;
  printer.replace(4, 2, TBytes().U16(263).Data);
  ExpectRefused(printer, "printer L past the data");
}

TEST_F(LegacyDamage, ValuesTheTypesCannotHoldFail) {
  struct Case {
    std::string what;
    std::function<void(TSettingsRecord&)> change;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"units 5", [](TSettingsRecord& r) { r.U8(351, 5); }},
      {"paper 70", [](TSettingsRecord& r) { r.U8(57, 70); }},
      {"bin 14", [](TSettingsRecord& r) { r.U8(92, 14); }},
      {"pen style 7", [](TSettingsRecord& r) { r.U8(10, 7); }},
      {"orientation 2", [](TSettingsRecord& r) { r.U8(56, 2); }},
      {"NaN margin", [](TSettingsRecord& r) { r.Measure(69, std::nan("")); }},
      {"infinite width", [inf](TSettingsRecord& r) { r.Measure(79, inf); }},
      {"huge length", [](TSettingsRecord& r) { r.Measure(46, 1e12); }},
      {"negative huge margin", [](TSettingsRecord& r) { r.Measure(14, -1e9); }},
  };
  for (const Case& c : cases) {
    report->WriteUnits(TBRUnit::MM);
    TSettingsRecord r = InchRecord(0);
    c.change(r);
    ExpectRefused(TBytes().U16(1030).Raw(SettingsBlock(r, SettingsTail())).U16(256).U8(0).Data, c.what);
  }
  std::string tail = SettingsTail();
  tail[2 + 11 + 11 + 4 + 2] = 3;  // the font's pitch
  report->WriteUnits(TBRUnit::MM);
  ExpectRefused(TBytes().U16(1030).Raw(SettingsBlock(InchRecord(0), tail)).U16(256).U8(0).Data, "pitch 3");
  // A printer-block bin above 13.
  ExpectRefused(TBytes().U16(1030).U16(102).U16(1).U8(14).U16(256).U8(0).Data, "printer bin 14");
}

// Seeded mutations of the full file: every one ends with an answer, never a
// crash; TELVANTO_FUZZ_ITERATIONS sets how many.
TEST_F(LegacyDamage, SeededMutationsEndCleanly) {
  const TOlderFile file;
  const std::string bytes = file.Bytes();
  int iterations = 300;
  if (const char* env = std::getenv("TELVANTO_FUZZ_ITERATIONS")) iterations = std::max(1, std::atoi(env));
  std::mt19937 random(4711);
  int accepted = 0, refused = 0;
  for (int i = 0; i < iterations; ++i) {
    std::string mutated = bytes;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) {
      const std::size_t at = random() % mutated.size();
      switch (random() % 3) {
        case 0: mutated[at] = static_cast<char>(random()); break;
        case 1: mutated.erase(at, 1 + random() % 8); break;
        default: mutated.insert(at, 1 + random() % 4, static_cast<char>(random())); break;
      }
      if (mutated.empty()) mutated = "\x06";
    }
    TMemoryStream s(mutated);
    try {
      (ReadLegacyReport(s, designer, report, root.get(), report, "") ? accepted : refused)++;
    } catch (const Exception&) {
      ++refused;
    }
    EXPECT_EQ(report->Units, TBRUnit::MM);
  }
  EXPECT_EQ(accepted + refused, iterations);
  EXPECT_GT(refused, 0);
}

TEST(LegacyClasses, EngineDataSetsAndFieldClassesStream) {
  RegisterLegacyReportClasses();
  for (const char* name : {"TBRDWQuery", "TWizQuery", "TCompRead", "TQuery", "TTable", "TDataSource", "TBRRichEdit",
                           "TForm", "TADTField", "TAggregateField", "TArrayField", "TDataSetField", "TObjectField",
                           "TReferenceField", "TBCDField", "TFMTBCDField", "TBinaryField", "TBytesField",
                           "TVarBytesField", "TSQLTimeStampField", "TInterfaceField", "TIDispatchField",
                           "TVariantField", "TWideStringField", "TGuidField", "TLargeintField", "TGraphicField",
                           "TDesignBandReport", "TBRDesignMemo"})
    EXPECT_NO_THROW(FindClass(name)) << name;
  EXPECT_TRUE(TWideStringField::StaticClass().InheritsFrom(TStringField::StaticClass()));
  EXPECT_TRUE(TBCDField::StaticClass().InheritsFrom(TFloatField::StaticClass()));
  // An engine table keeps its settings through a stream, and does not open.
  auto form = component::MakeOwned<TForm>();
  form->SetName("EngineForm");
  auto* table = new TTable(form.get());
  table->SetName("Kunden");
  table->DatabaseName = "C:\\Daten\\";
  table->TableName = "kunden.db";
  table->IndexFieldNames = "Name";
  auto* bcd = new TBCDField(form.get());
  bcd->SetName("KundenBetrag");
  bcd->SetFieldName("Betrag");
  const std::string list = ComponentList(form.get(), {table, bcd});
  auto into = component::MakeOwned<TForm>();
  into->SetName("Into");
  TMemoryStream s(list);
  TReader reader(s);
  reader.ReadComponents(into.get(), into.get(), nullptr);
  auto* read = component::DynamicCast<TTable>(into->FindComponent("Kunden"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->DatabaseName, "C:\\Daten\\");
  EXPECT_EQ(read->TableName, "kunden.db");
  EXPECT_EQ(read->IndexFieldNames, "Name");
  ASSERT_NE(component::DynamicCast<TBCDField>(into->FindComponent("KundenBetrag")), nullptr);
  try {
    read->Open();
    ADD_FAILURE() << "an engine table opened";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("IDAPI32.DLL"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(read->Active());
  // A reference of the wrong class is refused by name.
  auto* source = new TDataSource(form.get());
  SetObjectPropByName(source, "DataSet", form.get());
  EXPECT_EQ(source->DataSet(), nullptr);
}

}  // namespace

namespace {

// Database files with a drive letter move to the report file's folder, then
// the program's folder; found nowhere, the stored path stays.
TEST(LegacyCompRead, MovedDatabaseFilesAreFoundBesideTheReport) {
  RegisterLegacyReportClasses();
  const std::string dir = designertest::TempDir() + "/moved";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/KUNDEN.DB") << "x";
  auto form = component::MakeOwned<TForm>();
  auto* helper = new TCompRead(form.get());
  helper->SetFileName(dir + "/Alt.rep");
  auto* table = new TTable(form.get());
  table->DatabaseName = "C:\\Daten";
  table->TableName = "kunden.db";
  helper->Process(table);
  EXPECT_EQ(table->DatabaseName, dir + "/");
  EXPECT_EQ(helper->CurrentDataSet(), table);
  auto* elsewhere = new TTable(form.get());
  elsewhere->DatabaseName = "D:\\Nirgends\\";
  elsewhere->TableName = "fehlt.db";
  helper->Process(elsewhere);
  EXPECT_EQ(elsewhere->DatabaseName, "D:\\Nirgends\\");
  auto* query = new TQuery(form.get());
  query->DatabaseName = "E:\\Weg\\";
  helper->Process(query);
  EXPECT_EQ(query->DatabaseName, dir + "/");
  // A designer query takes its original text.
  auto* designerQuery = new TBRDWQuery(form.get());
  designerQuery->OriginalSQL().Add("select 1");
  helper->Process(designerQuery);
  EXPECT_EQ(designerQuery->SQL().Text(), "select 1\r\n");
  // A field joins the data set read last; a data source becomes current.
  auto* field = new TStringField(form.get());
  field->SetFieldName("Name");
  helper->Process(field);
  EXPECT_EQ(field->DataSet(), designerQuery);
  auto* source = new TDataSource(form.get());
  helper->Process(source);
  EXPECT_EQ(helper->CurrentDataSource(), source);
  source->Free();
  EXPECT_EQ(helper->CurrentDataSource(), nullptr);
}

// The older file's names are cp1252, the folders they are looked for in the
// system's UTF-8; a folder found goes back into the data set as the
// definition keeps a path. The report's name is cut after 255 characters,
// never inside one.
TEST(LegacyCompRead, MovedDatabaseFilesNamedBeyondAsciiAreFound) {
  RegisterLegacyReportClasses();
  const std::string dir = designertest::TempDir() + "/B\xC3\xBCro-moved";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/K\xC3\xBCnden.DB") << "x";
  auto form = component::MakeOwned<TForm>();
  auto* helper = new TCompRead(form.get());
  helper->SetFileName(dir + "/Alt.rep");
  auto* table = new TTable(form.get());
  table->DatabaseName = "C:\\Daten";
  table->TableName = "K\xFCnden.DB";
  helper->Process(table);
  const std::string stored = designertest::TempDir() + "/B\xFCro-moved/";
  EXPECT_EQ(table->DatabaseName, stored);
  auto* query = new TQuery(form.get());
  query->DatabaseName = "E:\\Weg\\";
  helper->Process(query);
  EXPECT_EQ(query->DatabaseName, stored);
  std::string longName;
  for (int i = 0; i < 300; ++i) longName += "\xC3\xA4";  // ä
  helper->SetFileName(longName);
  EXPECT_EQ(helper->FileName(), longName.substr(0, 2 * 255));
}

}  // namespace

namespace {

// The older file end to end: a print-only loader whose database owner holds
// "Tabelle1" over an object-database file prints it on the virtual PDF
// printer; the design engine saves it in the current format, and the
// reloaded definition prints the same text.
class LegacyEndToEnd : public ::testing::Test {
protected:
  LegacyEndToEnd() {
    designertest::RegisterDesignDoubles();
    InstallLegacyReportReader();
    file_ = env_.File("legacy.gdf");
    gdatatest::ImportIntoNewDatabase(file_, env_.File("tlk") + "/", {"UserData"});
    owner = component::MakeOwned<TDataModule>();
    owner->SetName("LegacyOwner");
    auto* trans = component::Create<TGTransaction>(owner.get());
    trans->SetName("Trans");
    auto* db = component::Create<TGDataBase>(owner.get());
    db->SetName("Db");
    db->SetDatabaseName("Legacy");
    db->SetLocalFileName(file_);
    db->SetTransaction(trans);
    db->ConnectDatabase();
    table = component::Create<TGTable>(owner.get());
    table->SetName("Tabelle1");
    table->SetDatabase(db);
    table->SetTableNameProp("UserData");
    table->Open();
  }

  // Title band with the title, detail band with the owner's table's names.
  std::string OlderFile() const {
    auto scratch = component::MakeOwned<TForm>();
    scratch->SetName("Scratch");
    auto* report = new TDesignBandReport(scratch.get());
    auto* title = new TBRDesignBand(scratch.get());
    title->SetName("Titel");
    title->SetParent(report);
    title->SetBandType(TBRBandType::rbTitle);
    title->SetBandHeight(80);
    auto* caption = new TBRDesignLabel(scratch.get());
    caption->SetName("TitelText");
    caption->SetParent(title);
    caption->SetSize(0, 0, 800, 60);
    caption->SetCaption("Benutzerliste");
    auto* detail = new TBRDesignBand(scratch.get());
    detail->SetName("Detail");
    detail->SetParent(report);
    detail->SetBandType(TBRBandType::rbDetail);
    detail->SetBandHeight(60);
    auto* name = new TBRDesignDBText(scratch.get());
    name->SetName("_X_X_" + Padded("Tabelle1") + "NameText");
    name->SetParent(detail);
    name->SetSize(0, 0, 800, 50);
    name->SetDataField("Name");
    TSettingsRecord r = InchRecord(0xFFFF);
    r.U8(13, 0).U16(24, 1).U8(56, 0).Short(93, "Benutzerliste");
    TBytes tail;
    tail.Short("Tabelle1").U16(0);
    tail.U32(0).U16(0xFFF3).U8(0).U16(10).U8(0).U8(0).Short("Liberation Sans").Short("").Short("");
    return TBytes().U16(1030).Raw(SettingsBlock(r, tail.Data)).U16(256).Data + ComponentList(scratch.get(), {title, detail});
  }

  std::vector<pdftools::Word> Print(TDesignBandReport* report, const std::string& title) {
    report->ReportTitle = title;
    report->ShowProgressWindow = false;
    const std::string pdf = designertest::PdfDir() + "/" + title + ".pdf";
    std::remove(pdf.c_str());
    std::remove((designertest::PdfDir() + "/" + title + ".json").c_str());
    report->RunPrint(false);
    return pdftools::PdfWords(pdf);
  }

  static std::vector<std::string> Texts(const std::vector<pdftools::Word>& words) {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(w.text.toStdString());
    return out;
  }

  database_test::TSystemFolder env_;
  std::string file_;
  component::Owned<TDataModule> owner;
  TGTable* table = nullptr;
};

TEST_F(LegacyEndToEnd, PrintsThroughTheLoaderAndAgainAfterSaving) {
  auto form = component::MakeOwned<TForm>();
  form->SetName("ReportPrintForm");
  auto* report = new TDesignBandReport(form.get());
  report->SetName("BandReport");
  auto* loader = new TBRDLoader(form.get());
  loader->SetName("BRDLoader1");
  loader->SetBReport(report);
  loader->SetDatabaseOwner(owner.get());
  TMemoryStream older(OlderFile());
  loader->LoadReportStream(older);
  ASSERT_EQ(report->DataSet(), table);
  EXPECT_EQ(report->ReportTitle, "Benutzerliste");
  const auto words = Print(report, "LegacyPrint");
  const std::vector<std::string> texts = Texts(words);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], "Benutzerliste");
  for (int row = 0; row < gdatatest::RowCount("UserData"); ++row)
    EXPECT_NE(std::find(texts.begin(), texts.end(), "User" + std::to_string(row)), texts.end()) << row;
  // The first line stands at the file's top margin of 1.25 inches (90 points).
  EXPECT_NEAR(words[0].yMin, 90, 4);
  EXPECT_NEAR(words[0].xMin, 72, 4);  // the left margin of 1 inch

  // The design engine reads the same file and saves it in the current format.
  designertest::EngineFixture engine;
  InstallLegacyReportReader();  // the fixture starts without dialogs
  engine.designer->SetDatabaseOwner(owner.get());
  TMemoryStream again(OlderFile());
  ASSERT_TRUE(engine.designer->TryLoadStream(again));
  TMemoryStream current;
  ASSERT_TRUE(engine.designer->WriteReportStream(current));
  EXPECT_GT(DefinitionFormatWord(current), 0x0406);
  auto form2 = component::MakeOwned<TForm>();
  form2->SetName("ReportPrintForm2");
  auto* report2 = new TDesignBandReport(form2.get());
  report2->SetName("BandReport");
  auto* loader2 = new TBRDLoader(form2.get());
  loader2->SetBReport(report2);
  loader2->SetDatabaseOwner(owner.get());
  current.SetPosition(0);
  loader2->LoadReportStream(current);
  EXPECT_EQ(Texts(Print(report2, "LegacyPrintAgain")), texts);
}

}  // namespace
