// The design engine on a design report: inserting by add mode, pasting,
// the deletion rules, the popup commands, files of both formats with
// backups and failed writes, zoom, the data-field list and its drop.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "designer/data/datafield_tree.h"
#include "designer/engine/ctrl_factory.h"
#include "designer/engine/report_print_form.h"
#include "designer/stream/designer_hooks.h"
#include "designer/stream/property_access.h"
#include "designer/stream/property_addons.h"
#include "designer/surface/element_popup.h"
#include "platform/component/stream.h"
#include "platform/files.h"
#include "texttable/txt_dataset.h"
#include "platform/text.h"
#include "report/br_error.h"
#include "report/br_graphic_controls.h"
#include "report/br_page_rule.h"
#include "report/printer_settings.h"
#include "tests/designer/support/rep_designer_fixture.h"
#include "tests/designer/support/stored_values.h"
#include "tests/platform/printing/pdf_tools.h"
#include "tests/platform/data/vector_dataset.h"

using designertest::EngineFixture;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class Engine : public ::testing::Test, public EngineFixture {
protected:
  Engine() {
    designer->AfterReportComponentCreated = [this](TControl* c) { created.push_back(c->Name()); };
    designer->OnDesignStateChanged = [this](TRuntimeComponentLoader*, int mode) { modes.push_back(mode); };
  }
  std::vector<std::string> created;
  std::vector<int> modes;
};

TEST_F(Engine, EachElementToolInsertsItsKindAtTheClick) {
  Table("Customers", "Name:C:20::\r\nCity:C:20::\r\n", {"Ann,Bonn"});
  auto* detail = Band("Detail", 100);
  struct Row {
    int mode;
    const char* cls;
    const char* name;
  };
  const Row rows[] = {
      {amLabel, "TBRDesignLabel", "Reportlabel1"},     {amDBText, "TBRDesignDBText", "DBText1"},
      {amExpression, "TBRDesignExpr", "Expression1"},  {amSysData, "TBRDesignSysdata", "Sysdata1"},
      {amShape, "TBRDesignShape", "Shape1"},           {amImage, "TBRDesignImage", "Image1"},
      {amDBImage, "TBRDesignDBImage", "DBImage1"},     {amMemo, "TBRDesignMemo", "Memo1"},
      {amRichText, "TBRDesignRichtext", "Richtext1"},  {amDBRichText, "TBRDesignDBRichtext", "DBRichtext1"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    created.clear();
    modes.clear();
    designer->SetAddMode(r.mode);
    EXPECT_TRUE(designer->ForwardMouseEvents());
    Click(detail, 12, 7);
    auto* element = component::DynamicCast<TControl>(root->FindComponent(r.name));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->ClassName(), r.cls);
    EXPECT_EQ(element->Parent(), detail);
    EXPECT_EQ(element->Left(), 12);
    EXPECT_EQ(element->Top(), 7);
    EXPECT_EQ(created, std::vector<std::string>{r.name});
    EXPECT_EQ(modes, (std::vector<int>{r.mode, amNormal}));
    EXPECT_EQ(designer->AddMode(), amNormal);
    EXPECT_FALSE(designer->ForwardMouseEvents());
    ASSERT_EQ(designer->SelectedCount(), 1);
    EXPECT_EQ(designer->SelectedItem(0), element);
    EXPECT_TRUE(designer->Modified());
    const bool data = r.mode == amDBText || r.mode == amDBImage || r.mode == amDBRichText;
    EXPECT_EQ(GetObjectPropByName(element, "Dataset") != nullptr, data);
  }
}

TEST_F(Engine, AClickOnAnElementInsertsOnItsBand) {
  auto* detail = Band("Detail", 100);
  auto* label = new TBRDesignLabel(root.get());
  label->SetName("Existing");
  label->SetParent(detail);
  label->SetBounds(40, 10, 50, 20);
  designer->SetAddMode(amShape);
  Click(label, 5, 3);
  auto* shape = component::DynamicCast<TControl>(root->FindComponent("Shape1"));
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->Parent(), detail);
  EXPECT_EQ(shape->Left(), 45);
  EXPECT_EQ(shape->Top(), 13);
}

TEST_F(Engine, DataElementsWithoutDataSayWhyAndInsertNothing) {
  auto* detail = Band("Detail", 100);
  designer->SetAddMode(amDBText);
  Click(detail, 1, 1);
  EXPECT_EQ(Messages, std::vector<std::string>{"Keine Datenbanken"});
  EXPECT_EQ(detail->ControlCount(), 0);
  EXPECT_TRUE(created.empty());
  EXPECT_EQ(designer->AddMode(), amNormal);
}

TEST_F(Engine, TheBandToolNamesBandsFromBAND) {
  struct Row {
    int mode;
    const char* cls;
    TBRBandType type;
  };
  const Row rows[] = {{amBand, "TBRDesignBand", TBRBandType::rbTitle},
                      {amSubDetail, "TBRDesignSubdetail", TBRBandType::rbSubDetail},
                      {amGroup, "TBRDesignGroup", TBRBandType::rbGroupHeader},
                      {amChildBand, "TBRDesignChildBand", TBRBandType::rbChild},
                      {amBand, "TBRDesignBand", TBRBandType::rbTitle}};
  int n = 0;
  for (const auto& r : rows) {
    designer->SetAddMode(r.mode);
    designer->KeepAddMode = true;  // bands never keep the mode
    Click(report, 100, 100);
    designer->KeepAddMode = false;
    const std::string name = "BAND" + std::to_string(++n);
    auto* band = component::DynamicCast<TBRCustomBand>(root->FindComponent(name));
    ASSERT_NE(band, nullptr) << name;
    EXPECT_EQ(band->Name(), name);  // upper case: the factory's "Band1" did not block it
    EXPECT_EQ(band->ClassName(), r.cls);
    EXPECT_EQ(band->BandType(), r.type);
    EXPECT_EQ(band->Parent(), report);
    EXPECT_EQ(GetStrPropByName(band, "Caption"), "");
    EXPECT_EQ(designer->AddMode(), amNormal);
    EXPECT_EQ(designer->SelectedItem(0), band);
  }
  EXPECT_EQ(created, (std::vector<std::string>{"BAND1", "BAND2", "BAND3", "BAND4", "BAND5"}));
}

TEST_F(Engine, KeepAddModeAndCursorsFollowTheMode) {
  auto* detail = Band("Detail", 100);
  auto* label = new TBRDesignLabel(root.get());
  label->SetParent(detail);
  designer->AddCursor = crCross;
  designer->SetAddMode(amLabel);
  EXPECT_EQ(report->Cursor(), crCross);
  EXPECT_EQ(detail->Cursor(), crCross);
  EXPECT_EQ(label->Cursor(), crCross);
  EXPECT_EQ(designer->Cursor(), crCross);
  designer->KeepAddMode = true;
  Click(detail, 1, 1);
  Click(detail, 1, 30);
  EXPECT_EQ(designer->AddMode(), amLabel);
  EXPECT_EQ(created, (std::vector<std::string>{"Reportlabel1", "Reportlabel2"}));
  // The new element wears the add cursor too.
  EXPECT_EQ(component::DynamicCast<TControl>(root->FindComponent("Reportlabel2"))->Cursor(), crCross);
  designer->SetAddMode(amNormal);
  EXPECT_EQ(report->Cursor(), crDefault);
  EXPECT_EQ(label->Cursor(), crDefault);
  // An equal mode changes nothing.
  modes.clear();
  designer->SetAddMode(amNormal);
  EXPECT_TRUE(modes.empty());
}

TEST_F(Engine, CancellingThePropertiesOfANewElementFreesIt) {
  auto* detail = Band("Detail", 100);
  designer->AutoEditAfterInsert = true;
  bool answer = false;
  std::vector<std::string> edited;
  designer->OnEditProperties = [&](TRuntimeComponentLoader*, TComponent*& c, bool& result) {
    edited.push_back(c->Name());
    result = answer;
  };
  designer->SetAddMode(amMemo);
  Click(detail, 3, 3);
  EXPECT_EQ(edited, std::vector<std::string>{"Memo1"});
  EXPECT_EQ(root->FindComponent("Memo1"), nullptr);
  EXPECT_EQ(detail->ControlCount(), 0);
  EXPECT_EQ(designer->SelectedCount(), 0);
  EXPECT_EQ(created, std::vector<std::string>{"Memo1"});
  answer = true;
  designer->SetAddMode(amMemo);
  Click(detail, 3, 3);
  ASSERT_NE(root->FindComponent("Memo1"), nullptr);
  EXPECT_EQ(designer->SelectedItem(0), root->FindComponent("Memo1"));
}

TEST_F(Engine, PastingTextAndPictures) {
  auto* detail = Band("Detail", 50);
  designer->SelectComponent(detail);
  designer::SetClipboardText("first\r\nsecond");
  designer->PasteComponents();
  auto* memo = component::DynamicCast<TBRDesignMemo>(root->FindComponent("Memo1"));
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->Parent(), detail);
  EXPECT_EQ(memo->Lines().Count(), 2);
  EXPECT_EQ(memo->Lines().Strings(1), "second");
  EXPECT_EQ(memo->Left(), 0);
  EXPECT_EQ(designer->SelectedItem(0), memo);
  // With an element selected, the element's band receives.
  designer::SetClipboardText("one line");
  designer->PasteComponents();
  auto* label = component::DynamicCast<TBRDesignLabel>(root->FindComponent("Reportlabel1"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Parent(), detail);
  EXPECT_EQ(label->Caption(), "one line");
  EXPECT_TRUE(label->AutoSize());
  // A picture is cut down to the band.
  designer::TDesktopHooks hooks;
  hooks.GetClipboardText = [] { return std::string(); };
  hooks.GetClipboardPicture = [](TPicture& picture) {
    QImage image(1000, 80, QImage::Format_RGB32);
    image.fill(Qt::red);
    picture.Bitmap()->SetImage(image);
    return true;
  };
  auto old = designer::SetDesktopHooks(hooks);
  designer->PasteComponents();
  designer::SetDesktopHooks(old);
  auto* image = component::DynamicCast<TBRDesignImage>(root->FindComponent("Image1"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width(), detail->Width());
  EXPECT_EQ(image->Height(), 50);
  EXPECT_EQ(image->Picture().Width(), 1000);
  EXPECT_EQ(created, (std::vector<std::string>{"Memo1", "Reportlabel1", "Image1"}));
  // Text of the component form goes to the editor's own paste.
  designer->ClearSelection();
  designer->SelectComponent(label);
  designer->CopySelection();
  designer->PasteComponents();
  int labels = 0;
  for (TControl* c : detail->ControlList()) labels += c->Is<TBRDesignLabel>() ? 1 : 0;
  EXPECT_EQ(labels, 2);
  EXPECT_EQ(designer->SelectedItem(0)->ClassName(), "TBRDesignLabel");
  EXPECT_NE(designer->SelectedItem(0), label);
}

TEST_F(Engine, DeletionRules) {
  auto* a = Band("A", 60);
  auto* b = Band("B", 60);
  auto* c = Band("C", 60);
  auto* child = new TBRDesignChildBand(root.get());
  child->SetName("Child");
  child->SetParent(report);
  child->SetParentBand(c);
  auto* onC = new TBRDesignLabel(root.get());
  onC->SetName("OnC");
  onC->SetParent(c);
  // A locked single band stays, without a question.
  designer->Addons()->SetBoolValue(a, "BlockDelete", true);
  designer->SelectComponent(a);
  designer->DeleteSelection();
  EXPECT_TRUE(Messages.empty());
  EXPECT_NE(root->FindComponent("A"), nullptr);
  // A single band: one question; Cancel keeps it.
  designer->ClearSelection();
  designer->SelectComponent(b);
  Answer = mrCancel;
  designer->DeleteSelection();
  EXPECT_EQ(Messages, std::vector<std::string>{"Band loeschen?"});
  EXPECT_NE(root->FindComponent("B"), nullptr);
  // Three bands: one question; a band takes the elements on it along, the
  // child's parent band is cleared, the locked band stays.
  Messages.clear();
  Answer = mrOk;
  designer->ClearSelection();
  designer->SelectComponent(c);
  designer->Frame()->AddWithGroup(b);
  designer->Frame()->AddWithGroup(a);
  ASSERT_EQ(designer->SelectedCount(), 3);
  designer->DeleteSelection();
  EXPECT_EQ(Messages, std::vector<std::string>{"Baender loeschen?"});
  EXPECT_EQ(root->FindComponent("B"), nullptr);
  EXPECT_EQ(root->FindComponent("C"), nullptr);
  EXPECT_EQ(root->FindComponent("OnC"), nullptr);
  EXPECT_NE(root->FindComponent("A"), nullptr);
  EXPECT_EQ(child->ParentBand(), nullptr);
  EXPECT_EQ(designer->SelectedCount(), 0);
  // A veto by the host decides alone (no question).
  Messages.clear();
  designer->OnDeleteElement = [](TRuntimeComponentLoader*, TComponent* e, bool& doDelete) { doDelete = e->Name() != "Child"; };
  auto* other = Band("Other", 30);
  designer->SelectComponent(child);
  designer->Frame()->AddWithGroup(other);
  designer->DeleteSelection();
  EXPECT_TRUE(Messages.empty());
  EXPECT_NE(root->FindComponent("Child"), nullptr);
  EXPECT_EQ(root->FindComponent("Other"), nullptr);
}

TEST_F(Engine, PopupCommands) {
  auto* detail = Band("Detail", 100);
  auto* l1 = new TBRDesignLabel(root.get());
  l1->SetName("L1");
  l1->SetParent(detail);
  auto* l2 = new TBRDesignLabel(root.get());
  l2->SetName("L2");
  l2->SetParent(detail);
  int command = -1;
  std::vector<TDesignerPopupRequest> requests;
  TDesignerDialogs dialogs;
  dialogs.ElementPopup = [&](const TDesignerPopupRequest& r) {
    requests.push_back(r);
    return command;
  };
  std::vector<std::string> opened;
  dialogs.ElementSettings = [&](TBRepDesigner&, TControl* e) { opened.push_back("settings " + e->Name()); };
  dialogs.ScriptEditor = [&](TBRepDesigner&, TControl* e) { opened.push_back("script " + e->Name()); };
  SetDesignerDialogs(dialogs);
  const auto rightClick = [&](TControl* e, int cmd) {
    command = cmd;
    designer->ControlRightClicked(e, mbRight, {}, 2, 2);
  };
  // 0 toggles the print switch of design bands, Enabled of elements.
  rightClick(detail, 0);
  EXPECT_FALSE(detail->EditorEnabled);
  EXPECT_TRUE(designer->Modified());
  rightClick(l1, 0);
  EXPECT_FALSE(l1->Enabled());
  designer->Addons()->SetBoolValue(l1, "BlockEdit", true);
  rightClick(l1, 0);
  EXPECT_FALSE(l1->Enabled());
  designer->Addons()->SetBoolValue(l1, "BlockEdit", false);
  // 1 edits the properties and makes the element the only selection.
  designer->OnEditProperties = [](TRuntimeComponentLoader*, TComponent*&, bool& r) { r = true; };
  designer->SelectComponent(l2);
  rightClick(l1, 1);
  EXPECT_EQ(designer->SelectedCount(), 1);
  EXPECT_EQ(designer->SelectedItem(0), l1);
  rightClick(l1, 2);
  rightClick(l1, 3);
  EXPECT_EQ(opened, (std::vector<std::string>{"settings L1", "script L1"}));
  // 4 and 5 order, 6 groups, 7 and 8 ungroup.
  designer->Frame()->AddWithGroup(l2);
  rightClick(l1, 5);
  EXPECT_EQ(detail->Controls(0), l2);  // l2 was selected last and went back last
  rightClick(l1, 4);
  rightClick(l1, 6);
  const int group = designer->Addons()->GetIntValue(l1, "GroupID");
  EXPECT_NE(group, 0);
  EXPECT_EQ(designer->Addons()->GetIntValue(l2, "GroupID"), group);
  rightClick(l1, 7);
  EXPECT_EQ(designer->Addons()->GetIntValue(l1, "GroupID"), 0);
  EXPECT_EQ(designer->SelectedCount(), 1);
  EXPECT_EQ(designer->SelectedItem(0), l2);
  rightClick(l2, 8);
  EXPECT_EQ(designer->Addons()->GetIntValue(l2, "GroupID"), 0);
  EXPECT_EQ(designer->SelectedCount(), 0);
  // The request: group number, selection size, script entry only with both switches.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().Element, l2);
  EXPECT_EQ(requests.back().GroupNumber, group);
  EXPECT_FALSE(requests.back().ScriptEntry);
  designer->ScriptsEnabled = true;
  designer->ScriptEditByUser = true;
  rightClick(l2, -1);
  EXPECT_TRUE(requests.back().ScriptEntry);
  EXPECT_EQ(requests.back().RuntimeMessages, designer->RuntimeMessages());
}

TEST_F(Engine, ZoomLimits) {
  struct Row {
    int set, expected;
  };
  const Row rows[] = {{200, 200}, {400, 300}, {10, 300}, {11, 11}, {100, 100}, {0, 100}};
  for (const auto& r : rows) {
    designer->SetZoom(r.set);
    EXPECT_EQ(designer->GetZoom(), r.expected) << r.set;
    EXPECT_EQ(report->Zoom(), r.expected);
  }
  designer->SetParentControl(nullptr);
  EXPECT_EQ(designer->GetZoom(), 100);
}

TEST_F(Engine, AcceptedPropertiesLetPendingMessagesRunAndARefusedEditDoesNot) {
  auto* detail = Band("Detail", 100);
  auto* label = new TBRDesignLabel(root.get());
  label->SetName("L1");
  label->SetParent(detail);
  designer->SelectComponent(label);
  bool answer = false;
  int delivered = 0;
  // What the dialog posts (its repaints, a queued call) has run when the
  // command returns, not later in the event loop.
  designer->OnEditProperties = [&](TRuntimeComponentLoader*, TComponent*&, bool& result) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ++delivered; }, Qt::QueuedConnection);
    result = answer;
  };
  designer->EditSelectedProperties();
  EXPECT_EQ(delivered, 0);
  EXPECT_FALSE(designer->Modified());
  answer = true;
  designer->EditSelectedProperties();
  EXPECT_EQ(delivered, 2);  // the refused edit's call came along with this one
  EXPECT_TRUE(designer->Modified());
  QCoreApplication::processEvents();
}

TEST_F(Engine, PrinterSetupMakesTheReportsPrinterCurrent) {
  TBRPrinterObject& current = TBRPrinterObject::Global();
  const int saved = current.PrinterIndex;
  const int pdf = printing::PrinterList::IndexOf(printing::kVirtualPrinterName);
  ASSERT_GE(pdf, 0);
  bool answer = true;
  int runs = 0;
  TDesignerDialogs dialogs;
  dialogs.PrinterSetup = [&](TDesignBandReport& r) {
    ++runs;
    r.PrinterSettings.PrinterIndex = pdf;
    return answer;
  };
  SetDesignerDialogs(dialogs);
  for (bool accepted : {true, false}) {
    answer = accepted;
    current.SelectPrinter(-1);
    current.DevMode.Fields = printing::DM_DUPLEX;
    report->PrinterSettings.PrinterIndex = -1;
    designer->PrinterSetup();
    EXPECT_EQ(current.PrinterIndex, pdf) << accepted;
    EXPECT_EQ(current.DevMode.Fields, 0u) << "a new printer starts from its own defaults";
  }
  // Already current: its device mode stays.
  current.DevMode.Fields = printing::DM_DUPLEX;
  designer->PrinterSetup();
  EXPECT_EQ(current.DevMode.Fields, printing::DM_DUPLEX);
  EXPECT_EQ(runs, 3);
  // Without a dialog nothing runs and nothing changes.
  SetDesignerDialogs({});
  current.SelectPrinter(-1);
  designer->PrinterSetup();
  EXPECT_EQ(current.PrinterIndex, -1);
  current.SelectPrinter(saved);
}

// --- files ------------------------------------------------------------------------------

class EngineFiles : public Engine {
protected:
  EngineFiles() {
    dir = designertest::TempDir() + "/files-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
    auto* detail = Band("Detail", 100);
    auto* label = new TBRDesignLabel(root.get());
    label->SetName("Hello");
    label->SetParent(detail);
    label->SetCaption("Hello");
    report->ReportTitle = "Files";
  }
  ~EngineFiles() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(EngineFiles, SaveLoadSaveIsByteIdentical) {
  const std::string a = dir + "/A.BR2", b = dir + "/B.BR2";
  designer->MarkModified(true);
  ASSERT_TRUE(designer->SaveReport(a));
  EXPECT_FALSE(designer->Modified());
  EXPECT_EQ(designer->FileName(), a);
  report->ReportTitle.clear();
  ASSERT_TRUE(designer->OpenReport(a));
  EXPECT_EQ(report->ReportTitle, "Files");
  ASSERT_NE(root->FindComponent("Hello"), nullptr);
  ASSERT_TRUE(designer->SaveReport(b));
  EXPECT_EQ(ReadFile(a), ReadFile(b));
  EXPECT_GT(ReadFile(a).size(), 100u);
  EXPECT_FALSE(std::filesystem::exists(a + ".tmp~"));
}

using designertest::SetStoredValue;

// How the word on a report's opening ends: the designer opens the report
// as it is, the print loader of the report window prints it so (or not at
// all, on a paper no printer takes).
std::string WordEnd(bool printLoader, bool prints = true) {
  return printLoader ? (prints ? "\n\nDer Report wird so gedruckt." : "\n\nDer Report wird nicht gedruckt.")
                     : "\n\nDer Report ist so ge\xF6" "ffnet.";
}

// The word names a measure as the designer shows it, never by its inner
// property path.
void ExpectNoPropertyPath(const std::string& message) {
  for (const char* path : {"Page.", "Size.", "BandReport."}) EXPECT_EQ(message.find(path), std::string::npos) << message;
}

// Measures no page can hold, as a file keeps them: INF and NAN by name, a
// number beyond any paper. The designer and the print loader open the file
// with the defaults in their place and name the file and every refused
// measure by the field that shows it, with the value now in its place; the
// same file with good measures opens without a word.
TEST_F(EngineFiles, MeasuresNoPageCanHoldAreRefusedOnLoadAndNamed) {
  report->Page.LeftMargin = 250;
  report->Page.ColumnSpace = 30;
  const std::string good = dir + "/Gut.BR2", bad = dir + "/Unendlich.BR2";
  ASSERT_TRUE(designer->SaveReport(good));
  std::string text = ReadFile(good);
  // The page's order: bottom, length, top, width, left, right, column space.
  SetStoredValue(text, "Page.", 4, "INF");
  SetStoredValue(text, "Page.", 6, "1E21");
  SetStoredValue(text, "object Detail", 0, "NAN");
  // A printable's order: height, left, top, width.
  SetStoredValue(text, "object Hello", 1, "INF");
  WriteFile(bad, text);

  const TBRPage fresh;
  for (const bool printLoader : {false, true}) {
    SCOPED_TRACE(printLoader ? "print loader" : "designer");
    Messages.clear();
    TDesignBandReport* loaded = report;
    std::unique_ptr<TReportPrintForm, component::ComponentDeleter> form;
    if (printLoader) {
      form.reset(component::Create<TReportPrintForm>(root.get()));
      loaded = form->BandReport();
      ASSERT_NO_THROW(form->BRDLoader1()->LoadReportFile(bad));
    } else {
      ASSERT_TRUE(designer->OpenReport(bad)) << (Messages.empty() ? std::string() : Messages[0]);
    }
    // The refused measures keep the defaults; the others are the file's.
    EXPECT_DOUBLE_EQ(loaded->Page.LeftMargin, fresh.LeftMargin);
    EXPECT_DOUBLE_EQ(loaded->Page.ColumnSpace, fresh.ColumnSpace);
    EXPECT_DOUBLE_EQ(loaded->Page.RightMargin, 100);
    auto* detail = dynamic_cast<TBRCustomBand*>((printLoader ? form.get() : root.get())->FindComponent("Detail"));
    auto* hello = dynamic_cast<TBRPrintable*>((printLoader ? form.get() : root.get())->FindComponent("Hello"));
    ASSERT_NE(detail, nullptr);
    ASSERT_NE(hello, nullptr);
    EXPECT_TRUE(std::isfinite(detail->BandSize().Height));
    EXPECT_LT(detail->Top(), 2000);
    EXPECT_LT(detail->Left(), 2000);
    EXPECT_LT(std::abs(hello->Left()), 2000);

    ASSERT_EQ(Messages.size(), 1u);
    const std::string& message = Messages[0];
    EXPECT_EQ(message.rfind("Report Unendlich.BR2: ", 0), 0u) << message;
    for (const std::string& entry :
         {std::string("\nReporteinstellungen, Seitenr\xE4nder: Links INF; gedruckt wird 10 mm\n"),
          std::string("\nReporteinstellungen, Spalten: Spaltenabstand 1E20 mm; gedruckt wird 0 mm\n"),
          "\nBand Detail: H\xF6he NAN; gedruckt wird " + BRMillimetres(detail->BandSize().Height) + "\n",
          "\nElement Hello: Links INF; gedruckt wird " + BRMillimetres(hello->Size().Left) + "\n"})
      EXPECT_NE(message.find(entry), std::string::npos) << entry << " in " << message;
    EXPECT_NE(message.find(WordEnd(printLoader)), std::string::npos) << message;
    ExpectNoPropertyPath(message);
  }

  Messages.clear();
  ASSERT_TRUE(designer->OpenReport(good));
  EXPECT_TRUE(Messages.empty());
  EXPECT_DOUBLE_EQ(report->Page.LeftMargin, 250);
  EXPECT_DOUBLE_EQ(report->Page.ColumnSpace, 30);
}

// A file whose measures its paper cannot hold (margins that leave no
// printable area or are negative, a band higher than the paper or
// negative, a paper of its own beyond what prints) opens as the file says,
// with one word that names the file and every such measure as the designer
// shows it, with the value read (not rounded into a limit) and what a print
// makes of it; a measure the writer wrote as "-INF" reads back and is
// refused by name like "INF". A paper beyond what prints is not printed on
// another paper.
TEST_F(EngineFiles, MeasuresThePaperCannotHoldOpenWithAWordNamingThem) {
  const std::string good = dir + "/Gut.BR2";
  ASSERT_TRUE(designer->SaveReport(good));
  const std::string saved = ReadFile(good);
  struct Case {
    const char* file;
    std::function<void(std::string&)> edit;
    std::vector<std::string> entries;  // each a line of the word
    const char* paper;                 // a paper no printer takes, as its refusal names it
    std::function<void(const TDesignBandReport&, const TBRCustomBand&)> kept;
  };
  const TBRPage fresh;
  // A paper of its own whose side (the n-th stored page value) and Detail
  // band the file gives.
  const auto OwnPaperCase = [](const char* file, int n, double side, double band, std::vector<std::string> entries,
                               const char* paper) {
    return Case{file,
                [=](std::string& text) {
                  const std::size_t at = text.find("PaperSize = A4");
                  ASSERT_NE(at, std::string::npos);
                  text.replace(at, 14, "PaperSize = Custom");
                  SetStoredValue(text, "Page.", n, FloatToStr(side, NeutralFormatSettings()));
                  SetStoredValue(text, "object Detail", 0, FloatToStr(band, NeutralFormatSettings()));
                },
                std::move(entries), paper,
                [=](const TDesignBandReport& r, const TBRCustomBand& detail) {
                  EXPECT_EQ(r.Page.PaperSize(), TBRPaperSize::Custom);
                  EXPECT_DOUBLE_EQ(n == 3 ? r.Page.Width() : r.Page.Length(), side);
                  EXPECT_DOUBLE_EQ(detail.BandSize().Height, band);
                }};
  };
  const Case cases[] = {
      {"Raender.BR2",
       [](std::string& text) {
         // The page's order: bottom, length, top, width, left, right, column space.
         SetStoredValue(text, "Page.", 2, "2000");
         SetStoredValue(text, "Page.", 0, "2000");
         SetStoredValue(text, "Page.", 4, "-50");
         SetStoredValue(text, "object Detail", 0, "40000");
       },
       {"Reporteinstellungen, Seitenr\xE4nder: Oben 200 mm und Unten 200 mm lassen zusammen keinen Druckbereich auf "
        "dem Papier von 297 mm L\xE4nge; gedruckt werden Oben und Unten als 0 mm",
        "Reporteinstellungen, Seitenr\xE4nder: Links -5 mm ist negativ; gedruckt wird Links als 0 mm",
        "Band Detail: H\xF6he 4000 mm ist h\xF6her als das Papier lang ist (297 mm); gedruckt wird es mit dieser H\xF6he"},
       nullptr,
       [](const TDesignBandReport& r, const TBRCustomBand& detail) {
         EXPECT_DOUBLE_EQ(r.Page.TopMargin, 2000);
         EXPECT_DOUBLE_EQ(r.Page.BottomMargin, 2000);
         EXPECT_DOUBLE_EQ(r.Page.LeftMargin, -50);
         EXPECT_DOUBLE_EQ(detail.BandSize().Height, 40000);
       }},
      OwnPaperCase("Papier.BR2", 3, 60000, -50,
                   {"Reporteinstellungen, Papiergr\xF6\xDF" "e: Breite 6000 mm: ein Papier ist 1 mm bis 3276,7 mm breit; "
                    "der Report wird nicht gedruckt",
                    "Band Detail: H\xF6he -5 mm ist negativ; gedruckt wird es mit dieser H\xF6he"},
                   "6000 mm"),
      // Just beyond the limits: named as read, not as the limit.
      OwnPaperCase("Grenze.BR2", 1, 32767.4, -0.1,
                   {"Reporteinstellungen, Papiergr\xF6\xDF" "e: L\xE4nge 3276,74 mm: ein Papier ist 1 mm bis 3276,7 mm lang; "
                    "der Report wird nicht gedruckt",
                    "Band Detail: H\xF6he -0,01 mm ist negativ; gedruckt wird es mit dieser H\xF6he"},
                   "3276,74 mm"),
      {"MinusUnendlich.BR2", [](std::string& text) { SetStoredValue(text, "Page.", 5, "-INF"); },
       {"Reporteinstellungen, Seitenr\xE4nder: Rechts -INF; gedruckt wird 10 mm"},
       nullptr,
       [&fresh](const TDesignBandReport& r, const TBRCustomBand&) {
         EXPECT_DOUBLE_EQ(r.Page.RightMargin, fresh.RightMargin);
       }},
  };
  for (const Case& c : cases) {
    std::string text = saved;
    c.edit(text);
    const std::string file = dir + "/" + c.file;
    WriteFile(file, text);
    // Each file and loader on its own: one that fails does not hide the others.
    const auto open = [&](bool printLoader) {
      SCOPED_TRACE(std::string(c.file) + (printLoader ? " print loader" : " designer"));
      Messages.clear();
      TDesignBandReport* loaded = report;
      std::unique_ptr<TReportPrintForm, component::ComponentDeleter> form;
      if (printLoader) {
        form.reset(component::Create<TReportPrintForm>(root.get()));
        loaded = form->BandReport();
        ASSERT_NO_THROW(form->BRDLoader1()->LoadReportFile(file)) << (Messages.empty() ? "" : Messages[0]);
      } else {
        ASSERT_TRUE(designer->OpenReport(file)) << (Messages.empty() ? std::string() : Messages[0]);
      }
      ASSERT_EQ(Messages.size(), 1u);
      const std::string& message = Messages[0];
      EXPECT_EQ(message.rfind("Report " + std::string(c.file) + ": ", 0), 0u) << message;
      for (const std::string& entry : c.entries)
        EXPECT_NE(message.find("\n" + entry + "\n"), std::string::npos) << entry << " in " << message;
      EXPECT_NE(message.find(WordEnd(printLoader, !c.paper)), std::string::npos) << message;
      ExpectNoPropertyPath(message);
      auto* detail = dynamic_cast<TBRCustomBand*>((printLoader ? form.get() : root.get())->FindComponent("Detail"));
      ASSERT_NE(detail, nullptr);
      c.kept(*loaded, *detail);
      if (printLoader && c.paper) {
        try {
          loaded->PrintReport();
          ADD_FAILURE() << "printed a paper no printer takes";
        } catch (const EBRError& e) {
          EXPECT_NE(std::string(e.what()).find(c.paper), std::string::npos) << e.what();
          EXPECT_NE(std::string(e.what()).find("3276,7 mm lang sein"), std::string::npos) << e.what();
        }
      }
    };
    open(false);
    open(true);
  }
}

// A margin below 0 that a file holds (the dialogs take none) prints as 0,
// in the designer and through the report window's print loader alike: the
// print starts on the paper where a margin of 0 puts it, the word on
// opening says so in the dialog's words, and the file stays as it is.
TEST_F(EngineFiles, AMarginBelowZeroFromAFilePrintsAsZeroAndTheFileStaysAsItIs) {
  auto* hello = dynamic_cast<TBRPrintable*>(root->FindComponent("Hello"));
  ASSERT_NE(hello, nullptr);
  hello->SetSize(10, 30, 400, 50);  // near the printable area's corner
  report->Page.LeftMargin = report->Page.TopMargin = 0;
  const std::string zero = dir + "/Null.BR2", below = dir + "/Minus.BR2";
  ASSERT_TRUE(designer->SaveReport(zero));
  // The same with the left and the top margin (the page's 5th and 3rd
  // stored value) below 0.
  std::string text = ReadFile(zero);
  for (const auto& [n, value] : {std::pair(4, "-16"), std::pair(2, "-50")}) SetStoredValue(text, "Page.", n, value);
  WriteFile(below, text);

  const std::string pdf = designertest::PdfDir() + "/" + report->ReportTitle + ".pdf";
  // Opens file by either road and prints it: the word "Hello" in the PDF.
  const auto print = [&](const std::string& file, bool printLoader) {
    std::remove(pdf.c_str());
    std::remove((designertest::PdfDir() + "/" + report->ReportTitle + ".json").c_str());
    if (printLoader) {
      std::unique_ptr<TReportPrintForm, component::ComponentDeleter> form(component::Create<TReportPrintForm>(root.get()));
      form->BRDLoader1()->LoadReportFile(file);
      form->BandReport()->RunPrint(false);
    } else {
      EXPECT_TRUE(designer->OpenReport(file));
      report->RunPrint(true);  // as the designer window prints
    }
    std::vector<pdftools::Word> found;
    for (const pdftools::Word& w : pdftools::PdfWords(pdf))
      if (w.text == "Hello") found.push_back(w);
    return found;
  };
  for (const bool printLoader : {false, true}) {
    SCOPED_TRACE(printLoader ? "print loader" : "designer");
    Messages.clear();
    const std::vector<pdftools::Word> atZero = print(zero, printLoader);
    EXPECT_TRUE(Messages.empty()) << Messages[0];
    ASSERT_EQ(atZero.size(), 1u);
    Messages.clear();
    const std::vector<pdftools::Word> atMinus = print(below, printLoader);
    ASSERT_EQ(atMinus.size(), 1u) << "the word cut off the paper";
    EXPECT_NEAR(atMinus[0].xMin, atZero[0].xMin, 0.01);
    EXPECT_NEAR(atMinus[0].yMin, atZero[0].yMin, 0.01);
    EXPECT_GE(atMinus[0].xMin, 0);
    EXPECT_GE(atMinus[0].yMin, 0);
    ASSERT_EQ(Messages.size(), 1u);
    const std::string& message = Messages[0];
    for (const char* entry : {"\nReporteinstellungen, Seitenr\xE4nder: Oben -5 mm ist negativ; gedruckt wird Oben als 0 mm\n",
                              "\nReporteinstellungen, Seitenr\xE4nder: Links -1,6 mm ist negativ; gedruckt wird Links als 0 mm\n"})
      EXPECT_NE(message.find(entry), std::string::npos) << entry << " in " << message;
    EXPECT_NE(message.find(WordEnd(printLoader)), std::string::npos) << message;
    ExpectNoPropertyPath(message);
    // The file is not rewritten, nor the report marked as changed.
    EXPECT_EQ(ReadFile(below), text);
    EXPECT_FALSE(designer->Modified());
  }
}

TEST_F(EngineFiles, Backups) {
  const std::string file = dir + "/A.BR2", backup = dir + "/A.BAK";
  // Off: no backup.
  WriteFile(file, "old");
  ASSERT_TRUE(designer->SaveReport(file));
  EXPECT_FALSE(std::filesystem::exists(backup));
  // On: the old file becomes the backup, an old backup goes.
  designer->SaveBackupFiles = true;
  WriteFile(file, "previous");
  WriteFile(backup, "older");
  ASSERT_TRUE(designer->SaveReport(file));
  EXPECT_EQ(ReadFile(backup), "previous");
  EXPECT_NE(ReadFile(file), "previous");
  // No file yet: no backup made, the old one stays.
  std::filesystem::remove(file);
  ASSERT_TRUE(designer->SaveReport(file));
  EXPECT_EQ(ReadFile(backup), "previous");
  // A backup name equal to the file's (ignoring case) makes none.
  designer->BackupFileExtension = ".br2";
  const std::string saved = ReadFile(file);
  ASSERT_TRUE(designer->SaveReport(file));
  EXPECT_EQ(ReadFile(file), saved);
  EXPECT_EQ(ReadFile(backup), "previous");
}

// With backups on, the report's name holds the old or the new report at
// every step of a save, and the backup the old one once it is done.
TEST_F(EngineFiles, ASaveWithBackupNeverLeavesTheNameEmpty) {
  const std::string file = dir + "/A.BR2", backup = dir + "/A.BAK";
  designer->SaveBackupFiles = true;
  WriteFile(file, "old report");
  WriteFile(backup, "older report");
  std::vector<std::string> seen;
  const platform::SaveStepHook old = platform::SetSaveStepHook([&](platform::SaveStep step, const std::string&) {
    seen.push_back(std::to_string(static_cast<int>(step)) + ":" + ReadFile(file).substr(0, 10) + "/" + ReadFile(backup));
  });
  const bool saved = designer->SaveReport(file);
  platform::SetSaveStepHook(old);
  ASSERT_TRUE(saved);
  const std::string report = ReadFile(file);
  ASSERT_GT(report.size(), 100u);
  EXPECT_EQ(seen, (std::vector<std::string>{"0:old report/older report", "1:old report/old report",
                                            "2:" + report.substr(0, 10) + "/old report"}));
  // Stopped at each step in a process of its own: the name is never empty.
  for (const platform::SaveStep at : {platform::SaveStep::Written, platform::SaveStep::BackedUp, platform::SaveStep::Replaced}) {
    // Files of their own (a backup may be a link to the report).
    std::filesystem::remove(file);
    std::filesystem::remove(backup);
    WriteFile(file, "old report");
    WriteFile(backup, "older report");
    const pid_t child = ::fork();
    if (child == 0) {
      platform::SetSaveStepHook([at](platform::SaveStep step, const std::string&) {
        if (step == at) ::kill(::getpid(), SIGKILL);
      });
      designer->SaveReport(file);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    const bool replaced = at == platform::SaveStep::Replaced;
    EXPECT_EQ(ReadFile(file), replaced ? report : "old report") << static_cast<int>(at);
    EXPECT_EQ(ReadFile(backup), at == platform::SaveStep::Written ? "older report" : "old report") << static_cast<int>(at);
  }
  // The next save sweeps what the killed ones left (they are older than a
  // designer started now); the report and its backup stay.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const pid_t next = ::fork();
  if (next == 0) ::_exit(designer->SaveReport(file) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(next, &status, 0), next);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.BAK", "A.BR2"}));
  EXPECT_EQ(ReadFile(backup), report);
}

TEST_F(EngineFiles, AWriteFailingMidwayKeepsFileBackupAndMark) {
  const std::string file = dir + "/A.BR2", backup = dir + "/A.BAK";
  designer->SaveBackupFiles = true;
  WriteFile(file, "the only good copy");
  WriteFile(backup, "the backup");
  designer->MarkModified(true);
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = designer->SaveReport(file);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadFile(file), "the only good copy");
  EXPECT_EQ(ReadFile(backup), "the backup");
  EXPECT_TRUE(designer->Modified());
  EXPECT_EQ(Messages, std::vector<std::string>{"Fehler beim Schreiben von " + file + "! " + platform::SystemErrorReason(EFBIG)});
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 2);  // no temporary file left behind
}

TEST_F(EngineFiles, FailedLoadsLeaveANewReport) {
  const std::string good = dir + "/Good.BR2", bad = dir + "/Bad.BR2";
  ASSERT_TRUE(designer->SaveReport(good));
  WriteFile(bad, std::string("\xff\x7f", 2) + "garbage that is no definition");
  EXPECT_FALSE(designer->OpenReport(bad));
  EXPECT_EQ(designer->FileName(), "");
  EXPECT_EQ(report->ControlCount(), 0);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_TRUE(Messages[0].starts_with("Fehler in " + bad + " ")) << Messages[0];  // the text names the file already
  EXPECT_GT(Messages[0].size(), ("Fehler in " + bad + " ").size()) << "a reason follows";
  Messages.clear();
  ASSERT_TRUE(designer->OpenReport(good));
  EXPECT_FALSE(designer->OpenReport(dir + "/Missing.BR2"));
  EXPECT_EQ(designer->FileName(), "");
  EXPECT_EQ(Messages, std::vector<std::string>{"Datei " + dir + "/Missing.BR2 nicht gefunden"});
  // An older-format file without its reader: one message, said once.
  Messages.clear();
  WriteFile(bad, std::string("\x06\x04", 2) + "older");
  EXPECT_FALSE(designer->OpenReport(bad));
  EXPECT_EQ(Messages, std::vector<std::string>{"Error loading report. " + bad});
  EXPECT_EQ(designer->FileName(), "");
}

// A file too short to hold the format word names itself and says why, in
// one message that keeps the designer's text for a failed load.
TEST_F(EngineFiles, AnEmptyOrOneByteFileIsNamedWithTheReason) {
  designer->RuntimeMessages()->SetValues("Error in reportfile", "Reportdatei fehlerhaft!");
  const std::pair<std::string, std::string> files[] = {{"", "Datei ist leer"}, {"\x06", "Datei zu kurz (1 Byte)"}};
  for (const auto& [bytes, reason] : files) {
    Messages.clear();
    const std::string file = dir + "/Short" + std::to_string(bytes.size()) + ".BR2";
    WriteFile(file, bytes);
    EXPECT_FALSE(designer->OpenReport(file)) << file;
    EXPECT_EQ(Messages, std::vector<std::string>{"Error loading report. " + file + ": " + reason});
    EXPECT_EQ(designer->FileName(), "");
    EXPECT_EQ(report->ControlCount(), 0);
  }
  // A definition from the host, not from a file.
  Messages.clear();
  TMemoryStream empty;
  EXPECT_FALSE(designer->TryLoadStream(empty));
  EXPECT_EQ(Messages, std::vector<std::string>{"Error loading report. Definition ist leer"});
}

// The messages of a failed load and a failed save begin with the texts
// the user knows and go on with the file and the reason.
TEST_F(EngineFiles, LoadAndSaveMessagesNameTheFileAndTheReason) {
  designer->RuntimeMessages()->SetValues("Error in reportfile", "Reportdatei fehlerhaft!");
  const std::string good = dir + "/Good.BR2";
  ASSERT_TRUE(designer->SaveReport(good));
  struct Row {
    std::string name, bytes, reason;  // reason: a part of what must follow the file
  };
  const Row rows[] = {
      {"Text.BR2", "object Header: TComponentFileHeader\r\n  Version = \r\nend\r\n", "in Zeile "},
  };
  for (const Row& r : rows) {
    Messages.clear();
    const std::string file = dir + "/" + r.name;
    WriteFile(file, r.bytes);
    EXPECT_FALSE(designer->OpenReport(file)) << r.name;
    ASSERT_EQ(Messages.size(), 1u) << r.name;
    const std::string head = "Reportdatei fehlerhaft! " + file + ": ";
    EXPECT_TRUE(Messages[0].starts_with(head)) << Messages[0];
    EXPECT_GT(Messages[0].size(), head.size()) << Messages[0];
    EXPECT_NE(Messages[0].find(r.reason, head.size()), std::string::npos) << Messages[0];
  }
  // A save into a folder that does not exist, or over a folder.
  designer->RuntimeMessages()->SetValues("Write Error", "Fehler beim Schreiben von %s!");
  const std::pair<std::string, int> saves[] = {{dir + "/missing/A.BR2", ENOENT}, {dir + "/Folder.BR2", EISDIR}};
  std::filesystem::create_directories(dir + "/Folder.BR2/inside");
  for (const auto& [file, err] : saves) {
    Messages.clear();
    EXPECT_FALSE(designer->SaveReport(file)) << file;
    EXPECT_EQ(Messages, std::vector<std::string>{"Fehler beim Schreiben von " + file + "! " + platform::SystemErrorReason(err)});
  }
}

// A report whose table is gone opens for editing, and the designer says
// which table of which report will not open and why.
TEST_F(EngineFiles, AReportWhoseTableWillNotOpenOpensAndSaysWhich) {
  RegisterClasses({&TtxtDataset::StaticClass()});
  const std::string tlk = dir + "/Archiv.tlk", file = dir + "/Archiv.BR2";
  WriteFile(tlk, "Nummer:C:20::\r\n~\r\n0891\r\n");
  auto* table = new TtxtDataset(designer->DatamoduleAt(0));
  table->SetName("Anrufe");
  table->SetDatabaseName(dir + "/");
  table->SetTableName("Archiv.tlk");
  table->Open();
  ASSERT_TRUE(designer->SaveReport(file));
  // The table is there: not a word.
  Messages.clear();
  ASSERT_TRUE(designer->OpenReport(file));
  EXPECT_TRUE(Messages.empty());
  std::filesystem::remove(tlk);
  ASSERT_TRUE(designer->OpenReport(file));
  EXPECT_EQ(designer->FileName(), file);
  ASSERT_EQ(Messages.size(), 1u);
  const std::string text = text::Cp1252ToUtf8(Messages[0]);
  EXPECT_TRUE(text.starts_with("Report Archiv.BR2:\n\nFehler beim Öffnen der Tabelle Archiv.tlk\nDatenmenge: Anrufe\n"))
      << text;
  EXPECT_GT(text.size() - text.rfind('\n'), 5u) << text;  // and the reason
  auto* reopened = component::DynamicCast<TDataSet>(designer->DatamoduleAt(0)->FindComponent("Anrufe"));
  ASSERT_NE(reopened, nullptr);
  EXPECT_FALSE(reopened->Active());
  EXPECT_EQ(designer->OpenFailures().size(), 1u);
}

// A report file whose data-module section cannot be read opens with its
// elements unbound; the designer says so once, naming the file and the
// reader's reason, and asks before a save would write the report without
// its data sets: "Nein" leaves the file on disk as it was, "Ja" saves.
TEST_F(EngineFiles, AReportWhoseDataSetsCannotBeReadSaysSoOnceAndAsksBeforeASave) {
  RegisterClasses({&TtxtDataset::StaticClass()});
  const std::string tlk = dir + "/Archiv.tlk", file = dir + "/Archiv.BR2", copy = dir + "/Kopie.BR2";
  WriteFile(tlk, "Nummer:C:20::\r\n~\r\n0891\r\n");
  auto* table = new TtxtDataset(designer->DatamoduleAt(0));
  table->SetName("Anrufe");
  table->SetDatabaseName(dir + "/");
  table->SetTableName("Archiv.tlk");
  table->Open();
  ASSERT_TRUE(designer->SaveReport(file));
  const std::string good = ReadFile(file);
  struct Damage {
    const char* what;
    std::string from, to;
  };
  const Damage damages[] = {
      {"broken object line", "object Anrufe: TtxtDataset", "object Anrufe: TtxtDataset ="},
      {"value cut off", "TableName = 'Archiv.tlk'", "TableName = 'Archiv.tlk"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string damaged = good;
    const auto at = damaged.find(d.from);
    ASSERT_NE(at, std::string::npos) << good;
    damaged.replace(at, d.from.size(), d.to);
    WriteFile(file, damaged);
    Answer = mrOk;
    Messages.clear();
    // The report loads on, its elements unbound, and says so once.
    ASSERT_TRUE(designer->OpenReport(file));
    EXPECT_EQ(designer->FileName(), file);
    EXPECT_NE(root->FindComponent("Hello"), nullptr);
    EXPECT_EQ(designer->DatamoduleAt(0)->FindComponent("Anrufe"), nullptr);
    ASSERT_EQ(Messages.size(), 1u);
    const std::string said = text::Cp1252ToUtf8(Messages[0]);
    const std::string head = "Report " + file + ": Die Datenmengen der Reportdatei können nicht gelesen werden.\n";
    ASSERT_TRUE(said.starts_with(head)) << said;
    const std::string reason = said.substr(head.size(), said.find('\n', head.size()) - head.size());
    EXPECT_GT(reason.size(), 5u) << said;
    EXPECT_NE(said.find("Sicherung"), std::string::npos) << said;
    // "Nein": nothing is written, under the name or another.
    Answer = mrNo;
    Messages.clear();
    EXPECT_FALSE(designer->SaveReport(file));
    EXPECT_FALSE(designer->SaveReport(copy));
    ASSERT_EQ(Messages.size(), 2u);
    const std::string asked = text::Cp1252ToUtf8(Messages[0]);
    EXPECT_NE(asked.find(file), std::string::npos) << asked;
    EXPECT_TRUE(asked.ends_with("Trotzdem speichern?")) << asked;
    EXPECT_NE(text::Cp1252ToUtf8(Messages[1]).find(copy), std::string::npos) << Messages[1];
    EXPECT_EQ(ReadFile(file), damaged);
    EXPECT_FALSE(std::filesystem::exists(copy));
    // "Ja": saved; the file now holds what the designer shows, so the next
    // save and the next open say nothing.
    Answer = mrYes;
    Messages.clear();
    EXPECT_TRUE(designer->SaveReport(file));
    EXPECT_EQ(Messages.size(), 1u);
    EXPECT_NE(ReadFile(file), damaged);
    Messages.clear();
    EXPECT_TRUE(designer->SaveReport(file));
    ASSERT_TRUE(designer->OpenReport(file));
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    EXPECT_NE(root->FindComponent("Hello"), nullptr);
  }
}

TEST_F(EngineFiles, TheFirstWordChoosesTheFormat) {
  TMemoryStream current;
  ASSERT_TRUE(designer->WriteReportStream(current));
  EXPECT_EQ(current.Position(), 0);
  EXPECT_GT(DefinitionFormatWord(current), 0x0406);
  struct Row {
    int word;
    bool designerOlder;
    bool loaderOlder;
  };
  const Row rows[] = {{0x0406, true, true}, {0x0300, true, false}, {0x0407, false, false}};
  for (const auto& r : rows) {
    std::vector<std::string> read;
    TDesignerDialogs dialogs;
    dialogs.ReadOlderFormat = [&](TStream&, TDesignBandReport&, TComponent*, const std::string&) {
      read.push_back("older");
      return true;
    };
    SetDesignerDialogs(dialogs);
    std::string bytes = {static_cast<char>(r.word & 0xff), static_cast<char>(r.word >> 8)};
    bytes += "rest";
    TMemoryStream forDesigner(bytes);
    designer->TryLoadStream(forDesigner);
    EXPECT_EQ(read.size(), r.designerOlder ? 1u : 0u) << std::hex << r.word;
    read.clear();
    auto loaderRoot = component::MakeOwned<TForm>();
    auto* loaderReport = new TDesignBandReport(loaderRoot.get());
    auto* loader = new TBRDLoader(loaderRoot.get());
    loader->SetBReport(loaderReport);
    TMemoryStream forLoader(bytes);
    try {
      loader->LoadReportStream(forLoader);
    } catch (const Exception&) {
    }
    EXPECT_EQ(read.size(), r.loaderOlder ? 1u : 0u) << std::hex << r.word;
  }
  // The loader's failing older read raises without a message.
  SetDesignerDialogs({});
  Messages.clear();
  auto loaderRoot = component::MakeOwned<TForm>();
  auto* loader = new TBRDLoader(loaderRoot.get());
  loader->SetBReport(new TDesignBandReport(loaderRoot.get()));
  TMemoryStream older(std::string("\x06\x04", 2));
  EXPECT_THROW(loader->LoadReportStream(older), Exception);
  EXPECT_TRUE(Messages.empty());
  // And reads a current file.
  TMemoryStream again(current.DataString());
  loader->LoadReportStream(again);
  EXPECT_NE(loaderRoot->FindComponent("Hello"), nullptr);
}

TEST_F(EngineFiles, FileDialogsGetFoldersExtensionsAndOptions) {
  std::vector<TDesignerFileDialog> asked;
  std::string answer;
  TDesignerDialogs dialogs;
  dialogs.FileDialog = [&](TDesignerFileDialog& d) {
    asked.push_back(d);
    d.FileName = answer;
    return !answer.empty();
  };
  SetDesignerDialogs(dialogs);
  designer->DefaultOpenDir = "/open";
  designer->DefaultSaveDir = dir;
  EXPECT_FALSE(designer->OpenReport(""));
  EXPECT_FALSE(designer->SaveReport(""));
  answer = dir + "/Chosen.BR2";
  EXPECT_TRUE(designer->SaveReportAs(dir + "/Start.BR2"));
  EXPECT_TRUE(std::filesystem::exists(answer));
  ASSERT_EQ(asked.size(), 3u);
  const auto& open = asked[0];
  EXPECT_FALSE(open.Save);
  EXPECT_EQ(open.InitialDir, "/open");
  EXPECT_EQ(open.DefaultExt, "BR2");
  EXPECT_EQ(open.Filter, "Reports|*.BR2");
  EXPECT_TRUE(open.FileMustExist);
  EXPECT_TRUE(open.PathMustExist);
  EXPECT_EQ(open.FileName, "");
  const auto& save = asked[1];
  EXPECT_TRUE(save.Save);
  EXPECT_EQ(save.InitialDir, dir);
  EXPECT_EQ(save.Filter, "Reports|*BR2");
  EXPECT_TRUE(save.OverwritePrompt);
  EXPECT_EQ(save.FileName, "");
  const auto& saveAs = asked[2];
  EXPECT_EQ(saveAs.InitialDir, dir);
  EXPECT_EQ(saveAs.FileName, "Start.BR2");
  EXPECT_EQ(designer->FileName(), answer);
}

TEST_F(EngineFiles, ConfirmDiscardChanges) {
  EXPECT_TRUE(designer->ConfirmDiscardChanges());
  EXPECT_TRUE(Messages.empty());
  designer->MarkModified(true);
  Answer = mrCancel;
  EXPECT_FALSE(designer->ConfirmDiscardChanges());
  Answer = mrOk;
  EXPECT_TRUE(designer->ConfirmDiscardChanges());
  EXPECT_EQ(Messages, (std::vector<std::string>{"Nicht gespeichert", "Nicht gespeichert"}));
}

// --- data fields ------------------------------------------------------------------------

TEST_F(Engine, DataFieldTreeAndDrop) {
  auto* customers = Table("Customers", "Name:C:20::\r\nCity:C:20::\r\n__Key:C:5::\r\n", {"Ann,Bonn,1"});
  auto* hidden = Table("Hidden", "__Only:C:5::\r\n", {"x"});
  Table("Orders", "Total:N:0::\r\nAmount:N:0::\r\n", {"1,2"});
  customers->FieldByName("City")->SetDisplayLabel("Town");
  designer->DatasetDisplayLabels()->SetText("Orders=Bestellungen");
  std::vector<bool> windowShown;
  TDesignerDialogs dialogs;
  dialogs.DatafieldWindow = [&](TBRepDesigner&, bool visible) { windowShown.push_back(visible); };
  SetDesignerDialogs(dialogs);
  designer->OnShowDatafield = [](TField* f, bool& show) { show = f->FieldName() != "Amount"; };
  designer->RefreshDatafieldTree();
  const auto& nodes = designer->DatafieldTree()->Nodes();
  ASSERT_EQ(nodes.size(), 2u);  // all of Hidden's fields are hidden
  EXPECT_EQ(nodes[0].Caption, "CUSTOMERS");
  EXPECT_EQ(nodes[1].Caption, "BESTELLUNGEN");
  ASSERT_EQ(nodes[0].Children.size(), 2u);
  EXPECT_EQ(nodes[0].Children[0].Caption, "Name");
  EXPECT_EQ(nodes[0].Children[1].Caption, "Town");
  EXPECT_EQ(nodes[0].Children[1].Field, customers->FieldByName("City"));
  ASSERT_EQ(nodes[1].Children.size(), 1u);
  EXPECT_EQ(windowShown, std::vector<bool>{true});
  (void)hidden;
  // Sorted lists; a name list restricts the data sets.
  customers->FieldByName("Name")->SetDisplayLabel("Zuname");
  designer->DatafieldsSorted = true;
  designer->AvailableDatasetNames()->SetText("ReportDesignerForm.Orders");
  designer->RefreshDatafieldTree();
  ASSERT_EQ(designer->DatafieldTree()->Nodes().size(), 1u);
  EXPECT_EQ(designer->DatafieldTree()->Nodes()[0].Caption, "BESTELLUNGEN");
  designer->AvailableDatasetNames()->Clear();
  designer->RefreshDatafieldTree();
  EXPECT_EQ(designer->DatafieldTree()->Nodes()[0].Children[0].Caption, "Town");
  // Off: the window goes.
  designer->SetShowDatafieldListbox(false);
  EXPECT_EQ(windowShown.back(), false);
  designer->SetShowDatafieldListbox(true);
  // The drop: a 60 x 20 auto-sized DB text captioned with the label.
  auto* detail = Band("Detail", 100);
  EXPECT_TRUE(designer->IsDataFieldDragSource(designer->DatafieldTree()));
  EXPECT_FALSE(designer->IsDataFieldDragSource(detail));
  designer->DropDataFieldElement(root.get(), detail, 5, 6);
  EXPECT_EQ(detail->ControlCount(), 0);  // nothing selected in the list
  ASSERT_TRUE(designer->DatafieldTree()->SelectFieldByCaption("CUSTOMERS", "Town"));
  designer->DropDataFieldElement(root.get(), detail, 5, 6);
  auto* text = component::DynamicCast<TBRDesignDBText>(root->FindComponent("DBText1"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->DataSet(), customers);
  EXPECT_EQ(text->DataField(), "City");
  EXPECT_EQ(text->Caption(), "Town");
  EXPECT_TRUE(text->AutoSize());
  EXPECT_EQ(text->Width(), 60);
  EXPECT_EQ(text->Height(), 20);
  EXPECT_EQ(text->Left(), 5);
  EXPECT_EQ(designer->SelectedItem(0), text);
  EXPECT_EQ(created, std::vector<std::string>{"DBText1"});
  // Dropped on an element: onto its band, at the element's offset.
  designer->DropDataField(1, 2);
  auto* second = component::DynamicCast<TControl>(root->FindComponent("DBText2"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Parent(), detail);
  EXPECT_EQ(second->Left(), 6);
  EXPECT_EQ(second->Top(), 8);
}

TEST_F(Engine, AGraphicFieldDropsAsADataFieldImage) {
  auto* pictures = new datatest::TVectorDataSet(root.get(), {{"Name", ftString, 10}, {"Photo", ftGraphic}},
                                                {{Variant("a"), Variant::Null()}});
  pictures->SetName("Pictures");
  pictures->Open();
  auto* source = new TDataSource(root.get());
  source->SetName("PicturesSource");
  source->SetDataSet(pictures);
  pictures->FieldByName("Photo")->SetDisplayLabel("Foto");
  auto* detail = Band("Detail", 100);
  designer->RefreshDatafieldTree();
  ASSERT_TRUE(designer->DatafieldTree()->SelectFieldByCaption("PICTURES", "Foto"));
  designer->DropDataFieldElement(root.get(), detail, 7, 8);
  EXPECT_EQ(root->FindComponent("DBText1"), nullptr);
  auto* image = component::DynamicCast<TBRDesignDBImage>(root->FindComponent("DBImage1"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Parent(), detail);
  EXPECT_EQ(image->DataSet(), pictures);
  EXPECT_EQ(image->DataField, "Photo");
  EXPECT_EQ(image->Left(), 7);
  EXPECT_EQ(image->Top(), 8);
  EXPECT_EQ(image->Width(), 60);
  EXPECT_EQ(image->Height(), 20);
  EXPECT_TRUE(designer->Modified());
  EXPECT_EQ(designer->SelectedCount(), 1);
  EXPECT_EQ(designer->SelectedItem(0), image);
  EXPECT_EQ(created, std::vector<std::string>{"DBImage1"});
  // The text field beside it still drops as a text.
  ASSERT_TRUE(designer->DatafieldTree()->SelectFieldByCaption("PICTURES", "Name"));
  designer->DropDataFieldElement(root.get(), detail, 70, 8);
  EXPECT_NE(component::DynamicCast<TBRDesignDBText>(root->FindComponent("DBText1")), nullptr);
}

TEST_F(Engine, OnShowPopupMenuMayVetoTheElementPopup) {
  auto* detail = Band("Detail", 100);
  auto* label = new TBRDesignLabel(root.get());
  label->SetName("L1");
  label->SetParent(detail);
  int popups = 0;
  TObject* handed = nullptr;
  TDesignerDialogs dialogs;
  dialogs.ElementPopup = [&](const TDesignerPopupRequest& request) {
    ++popups;
    // The menu that shows is the one the host was handed.
    EXPECT_EQ(static_cast<TObject*>(request.Menu), handed);
    return 0;  // the print switch
  };
  SetDesignerDialogs(dialogs);
  bool show = false;
  int asked = 0;
  designer->OnShowPopupMenu = [&](TObject* popupMenu, bool& showMenu) {
    ++asked;
    // The host gets the menu, not the element.
    ASSERT_NE(popupMenu, nullptr);
    EXPECT_NE(popupMenu, static_cast<TObject*>(label));
    EXPECT_EQ(popupMenu->ClassName(), "TbrdPopupMenu");
    EXPECT_EQ(static_cast<TbrdPopupMenu*>(popupMenu)->ChosenCode, -1);
    handed = popupMenu;
    EXPECT_TRUE(showMenu);  // preset: shown
    showMenu = show;
  };
  designer->ControlRightClicked(label, mbRight, {}, 2, 2);
  EXPECT_EQ(popups, 0);
  EXPECT_TRUE(label->Enabled());
  EXPECT_FALSE(designer->Modified());
  show = true;
  designer->ControlRightClicked(label, mbRight, {}, 2, 2);
  EXPECT_EQ(popups, 1);
  EXPECT_FALSE(label->Enabled());
  EXPECT_TRUE(designer->Modified());
  EXPECT_EQ(asked, 2);
}

TEST_F(Engine, TheDataFieldWindowIsPlacedOnceAndKeptReachable) {
  Table("Customers", "Name:C:20::\r\n", {"Ann"});
  TDatafieldWindowGeometry g;
  g.Window = {0, 0, 150, 200};
  g.DesignerTop = 30;
  g.DesignerWidth = 800;
  g.ClientWidth = 780;
  g.ClientHeight = 500;
  g.ScreenWidth = 1280;
  std::vector<std::string> calls;
  TDesignerDialogs dialogs;
  dialogs.DatafieldWindow = [&](TBRepDesigner&, bool visible) { calls.push_back(visible ? "show" : "hide"); };
  dialogs.DatafieldWindowGeometry = [&](TBRepDesigner&, TDatafieldWindowGeometry& out) {
    out = g;
    return true;
  };
  dialogs.MoveDatafieldWindow = [&](TBRepDesigner&, int left, int top) {
    calls.push_back("move " + std::to_string(left) + "," + std::to_string(top));
    g.Window = {left, top, left + 150, top + 200};
  };
  SetDesignerDialogs(dialogs);
  // 20 pixels in from the designer window's right edge, 60 below its top;
  // placed before it first shows, and only once.
  designer->RefreshDatafieldTree();
  designer->RefreshDatafieldTree();
  EXPECT_EQ(calls, (std::vector<std::string>{"move 630,90", "show", "show"}));
  EXPECT_EQ(designer->DatafieldListCaption(), "Datenfeld");
  // Maximised: against the screen.
  calls.clear();
  g.Maximised = true;
  designer->PlaceDatafieldList();
  EXPECT_EQ(calls, std::vector<std::string>{"move 1110,60"});
  // After a resize: pulled back to 15 pixels inside the client area, but
  // never above 60.
  struct Row {
    TRect window;
    int clientWidth, clientHeight;
    const char* move;  // "" when it stays
  };
  const Row rows[] = {
      {{1110, 60, 1260, 260}, 780, 500, "move 765,60"},
      {{700, 400, 850, 600}, 780, 300, "move 700,285"},
      {{700, 400, 850, 600}, 780, 50, "move 700,60"},
      {{765, 485, 915, 685}, 780, 500, ""},
      {{100, 100, 250, 300}, 780, 500, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.move);
    calls.clear();
    g.Window = r.window;
    g.ClientWidth = r.clientWidth;
    g.ClientHeight = r.clientHeight;
    designer->KeepDatafieldListVisible();
    EXPECT_EQ(calls, *r.move ? std::vector<std::string>{r.move} : std::vector<std::string>{});
  }
  // Without a window nothing is asked to move.
  calls.clear();
  dialogs.DatafieldWindowGeometry = [](TBRepDesigner&, TDatafieldWindowGeometry&) { return false; };
  SetDesignerDialogs(dialogs);
  designer->KeepDatafieldListVisible();
  designer->PlaceDatafieldList();
  EXPECT_TRUE(calls.empty());
}

}  // namespace
