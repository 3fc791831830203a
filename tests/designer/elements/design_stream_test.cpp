// The design report, bands and elements in the component text form: each
// of the seventeen classes writes its own properties by the designer's
// rules and reads back to the same bytes; the lock flags and groups of older
// definitions become add-ons.
#include <gtest/gtest.h>

#include <QImage>

#include "designer/stream/component_storage.h"
#include "designer/stream/property_addons.h"
#include "platform/component/stream.h"
#include "tests/designer/support/design_report_fixture.h"

using designertest::DesignFixture;

namespace {

// Tests the text form by comparing strings. WriteForm saves a fixture's report to a memory stream
// and returns the text, ReadForm loads such text into a fixture, and BuildAll fills a fixture with
// sample objects. The first test builds, writes, reads into a second fixture and writes again, so
// a property lost or altered on the way shows up as a difference between the two texts. The second
// starts from a hand-written definition and looks at the host's add-ons, then at what is written
// back. The tests hand only the text from one fixture to the next.
std::string WriteForm(DesignFixture& f) {
  TMemoryStream s;
  auto saver = component::MakeOwned<TComponentSaver>();
  saver->WriteComponentStream(f.report, s);
  return s.DataString();
}

// Makes the fixture's report the parent control before the stream is read, then lets the host read
// the whole form from memory. Loaded objects are afterwards looked up by name through the
// fixture's root.
void ReadForm(DesignFixture& f, const std::string& text) {
  f.host->SetParentControl(f.report);
  TMemoryStream s(text);
  f.host->ReadFormStream(s);
}

// Every class with values off its defaults.
void BuildAll(DesignFixture& f) {
  TDesignBandReport* r = f.report;
  r->Script().SetText("[Detail.BeforePrint]\r\nRETURN(True)");
  r->DesignBackgroundDX = 3;
  QImage pixel(2, 2, QImage::Format_RGB32);
  pixel.fill(Qt::green);
  // This local bitmap is passed by address to the report, the detail band and the image element.
  // It ends with this function, while WriteForm runs later, so the written form must not depend on
  // this pointer staying valid.
  TBitmap bitmap;
  bitmap.SetImage(pixel);
  r->WriteDesignBackground(&bitmap);
  TBRDesignBand* detail = f.Band("Detail", TBRBandType::rbDetail, 200);
  detail->Expression = "1=1";
  detail->NotOnLastPage = true;
  detail->StartPageNum = 2;
  detail->EndPageNum = 9;
  detail->PageStep = 3;
  detail->NotOnFirstPage = true;
  detail->BandNum = 7;
  detail->DesignBackgroundDX = 11;
  detail->WriteDesignBackground(&bitmap);
  auto* child = f.Add<TBRDesignChildBand>("Child", 100);
  // A link to another component, not a plain value: the round trip must resolve it again, and the
  // test checks that the reloaded child points at the new fixture's Detail.
  child->SetParentBand(detail);
  child->Expression = "2=2";
  auto* sub = f.Add<TBRDesignSubdetail>("Sub", 100);
  sub->SetMaster(r);
  auto* loop = f.Add<TBRDesignLoopband>("Loop", 100);
  loop->SetPrintCount(4);
  // Turned off here and on the rich text only, so that the written form holds both EditorEnabled =
  // False and, from other objects, EditorEnabled = True.
  loop->EditorEnabled = false;
  auto* strings = f.Add<TBRDesignStringsband>("Strings", 100);
  strings->Items().SetText("a\r\nb");
  // Created before the group because SetFooterBand below needs the pointer.
  auto* footer = f.Band("GroupFooter", TBRBandType::rbGroupFooter, 100);
  auto* group = f.Add<TBRDesignGroup>("Group", 100);
  group->Expression = "'x'";
  group->PrintExpression = "3=3";
  group->SetFooterBand(footer);
  auto* label = f.Label(detail, "Label", "Hello");
  label->WriteDegree(450);
  label->FixBottomPosition = true;
  auto* text = f.Element<TBRDesignDBText>(detail, "Text", 10, 10, 100, 50);
  text->SetDataField("Name");
  text->SuppressRepeatedValues = true;
  text->ReprintOnNewPage = true;
  text->ReprintOnNewGroup = true;
  text->BlankIfZero = true;
  // Two entries split by CRLF, each with a tab between its two parts, so the tab has to survive
  // the text form as well.
  text->MapList().SetText("Yes\t1\r\nNo\t0");
  auto* expr = f.Element<TBRDesignExpr>(detail, "Expr", 20, 10, 100, 50);
  expr->SetExpression("1+1");
  expr->StretchHeightWithBand = true;
  f.Element<TBRDesignSysdata>(detail, "Sys", 30, 10, 100, 50)->SetData(TBRSysDataType::brsPageNumber);
  auto* memo = f.Element<TBRDesignMemo>(detail, "Memo", 40, 10, 100, 50);
  memo->SetAutoSize(false);
  memo->Lines().SetText("one\r\ntwo");
  auto* rich = f.Element<TBRDesignRichtext>(child, "Rich", 0, 0, 500, 100);
  // The bold group sits inside the sentence, so the markup must be parsed for the plain text to
  // come out as "Some bold text".
  rich->SetLines("{\\rtf1\\ansi Some {\\b bold} text\\par}");
  rich->EditorEnabled = false;
  f.Element<TBRDesignDBRichtext>(child, "DBRich", 600, 0, 500, 100)->DataField = "Notes";
  f.Element<TBRDesignShape>(loop, "Shape", 0, 0, 100, 100)->SetShape(TBRShapeType::brsCircle);
  auto* image = f.Element<TBRDesignImage>(strings, "Image", 0, 0, 100, 100);
  image->Filename = "logo.bmp";
  image->Picture().SetGraphic(&bitmap);
  f.Element<TBRDesignDBImage>(sub, "DBImage", 0, 0, 100, 100)->DataField = "Pic";
}

// The order matters: single lines of the first text are checked before it is read back, because a
// property missing from both texts would still let the final comparison pass.
TEST(DesignStream, TheSeventeenClassesRoundTripByteForByte) {
  std::string first;
  {
    DesignFixture f("Stream");
    BuildAll(f);
    // The text is kept outside the block, as this fixture is destroyed at the closing brace,
    // before the second one is made.
    first = WriteForm(f);
  }
  // The designer's stream rules.
  for (const char* line : {"object BandReport: TDesignBandReport", "object Detail: TBRDesignBand",
                           "object Child: TBRDesignChildBand", "object Sub: TBRDesignSubdetail",
                           "object Loop: TBRDesignLoopband", "object Strings: TBRDesignStringsband",
                           "object Group: TBRDesignGroup", "object Label: TBRDesignLabel",
                           "object Text: TBRDesignDBText", "object Expr: TBRDesignExpr", "object Sys: TBRDesignSysdata",
                           "object Memo: TBRDesignMemo", "object Rich: TBRDesignRichtext",
                           "object DBRich: TBRDesignDBRichtext", "object Shape: TBRDesignShape",
                           "object Image: TBRDesignImage", "object DBImage: TBRDesignDBImage",
                           "EditorEnabled = False", "PrintExpression = '3=3'", "Degree = 450",
                           "FixBottomPosition = True", "RichtextLines = {", "Filename = 'logo.bmp'",
                           "NotOnLastPage = True", "BandNum = 7", "MapList.Strings = (", "DesignBackgroundDX = 11"})
    EXPECT_NE(first.find(line), std::string::npos) << line << "\n" << first;
  // The sub-detail band writes its background offsets at 0 too, the others leave them out.
  const std::size_t sub = first.find("object Sub: TBRDesignSubdetail");
  // Searching from sub + 1 steps past the match at sub itself, so the slice runs from Sub's header
  // to the next object's header and holds Sub's own properties.
  const std::size_t subEnd = first.find("object ", sub + 1);
  EXPECT_NE(first.substr(sub, subEnd - sub).find("DesignBackgroundDY = 0"), std::string::npos);
  const std::size_t loop = first.find("object Loop: TBRDesignLoopband");
  // The slice is needed here: the report sets this offset to 3 and Detail sets it to 11, so a
  // search of the whole text would find the name. Loop never sets it.
  EXPECT_EQ(first.substr(loop, first.find("object ", loop + 1) - loop).find("DesignBackgroundDX"), std::string::npos);
  // Always written even at their values of creation.
  const std::size_t sys = first.find("object Sys: TBRDesignSysdata");
  // Sys has no nested objects, so the first lowercase "end" after its header closes it. The search
  // is case-sensitive.
  const std::string sysText = first.substr(sys, first.find("end", sys) - sys);
  EXPECT_NE(sysText.find("FixBottomPosition = False"), std::string::npos) << sysText;
  EXPECT_NE(first.find("EditorEnabled = True"), std::string::npos);
  EXPECT_EQ(first.find("PrinterName"), std::string::npos);

  DesignFixture g("Stream");
  ReadForm(g, first);
  auto* label = dynamic_cast<TBRDesignLabel*>(g.root->FindComponent("Label"));
  // The cast gives null both for a missing component and for one of another class. ASSERT leaves
  // the test at that point, before the pointer is used.
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Degree(), 450);
  auto* child = dynamic_cast<TBRDesignChildBand*>(g.root->FindComponent("Child"));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->ParentBand(), g.root->FindComponent("Detail"));
  auto* rich = dynamic_cast<TBRDesignRichtext*>(g.root->FindComponent("Rich"));
  ASSERT_NE(rich, nullptr);
  // Compares only the start, since the closing \par may leave a line break after the text.
  EXPECT_TRUE(rich->Document().toPlainText().startsWith("Some bold text"));
  EXPECT_EQ(g.report->Script().Strings(0), "[Detail.BeforePrint]");
  // Covers every written property not checked one by one above, along with the order of the
  // objects and the formatting of values.
  EXPECT_EQ(WriteForm(g), first);
}

// Reads the same definition twice, with the host's Engine flag as the fixture leaves it and then
// with it off. The old properties sit on a band and on a label nested in it, so both kinds of
// owner are covered.
TEST(DesignStream, LegacyLockFlagsAndGroupsBecomeAddons) {
  DesignFixture f("Legacy");
  const std::string text =
      "object BandReport: TDesignBandReport\r\n"
      "  object Detail: TBRDesignBand\r\n"
      "    BandType = rbDetail\r\n"
      "    BlockMove = True\r\n"
      "    BlockDelete = False\r\n"
      "    BRDesigner = Designer1\r\n"
      "    EditorEnabled = True\r\n"
      "    object Label1: TBRDesignLabel\r\n"
      "      Caption = 'Legacy'\r\n"
      "      GroupID = 3\r\n"
      "      BlockEdit = True\r\n"
      "      BlockChange = True\r\n"
      "      BlockResize = True\r\n"
      "      FixBottomPosition = False\r\n"
      "    end\r\n"
      "  end\r\n"
      "end\r\n";
  ReadForm(f, text);
  TComponent* detail = f.root->FindComponent("Detail");
  TComponent* label = f.root->FindComponent("Label1");
  ASSERT_NE(detail, nullptr);
  ASSERT_NE(label, nullptr);
  TPropertyAddons* addons = f.host->Addons();
  EXPECT_TRUE(addons->GetBoolValue(detail, "BlockMove"));
  EXPECT_EQ(addons->GetValue(detail, "BlockDelete"), "");  // False adds nothing
  EXPECT_EQ(addons->GetIntValue(label, "GroupID"), 3);
  EXPECT_TRUE(addons->GetBoolValue(label, "BlockEdit"));
  EXPECT_TRUE(addons->GetBoolValue(label, "BlockChange"));
  EXPECT_TRUE(addons->GetBoolValue(label, "BlockResize"));
  // Never written again: the values are add-ons now.
  const std::string written = WriteForm(f);
  // Searches for the bare names, so neither a True nor a False value may reappear. BRDesigner,
  // which was read as a reference to Designer1, must be gone too.
  EXPECT_EQ(written.find("BlockMove"), std::string::npos);
  EXPECT_EQ(written.find("GroupID"), std::string::npos);
  EXPECT_EQ(written.find("BRDesigner"), std::string::npos);

  // Without a design engine the values are read and dropped.
  DesignFixture g("LegacyLoader");
  // Has to be set before ReadForm, because the old values are kept or dropped during reading.
  g.host->Engine = false;
  ReadForm(g, text);
  EXPECT_EQ(g.host->Addons()->FindAddon(g.root->FindComponent("Label1")), nullptr);
  // Shows that the lookup above was made with a real component: the label itself loads, and only
  // its old flags and group are dropped.
  EXPECT_NE(g.root->FindComponent("Label1"), nullptr);
}

}  // namespace
