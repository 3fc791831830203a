// How a report streams: the page's paper and margins ("Page.Values" in 0.1 mm
// in its fixed order, paper and orientation by name), the printer settings,
// units, frames and the sizes of bands and controls ("Size.Values"); a
// definition written the way the original program writes it loads; our
// earlier files still load.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/component/class_registry.h"
#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "platform/component/stream.h"
#include "platform/component/typinfo.h"
#include "report/band_rep.h"
#include "report/br_graphic_controls.h"
#include "report/br_rich_text.h"
#include "report/br_text_controls.h"
#include "report_environment.h"
#include "tests/platform/component/text_form.h"

namespace {

// The text form with plain LF line ends.
std::string ToText(TComponent* root) {
  std::string result = componenttest::TextForm(root);
  // Every carriage return goes, so the expectations can spell a line end as a bare \n.
  std::erase(result, '\r');
  return result;
}

std::unique_ptr<TComponent> FromText(const std::string& text) { return componenttest::FromTextForm(text); }

// Settings are made, the text is checked line by line, and a second report read from that text
// must show the same values. The text checks catch a wrong name or order that a round trip alone
// would hide if reader and writer shared the mistake.
TEST(ReportStream, PageAndPrinterSettingsStreamByNameInTheValuesOrder) {
  auto report = std::make_unique<TBandRep>(nullptr);
  report->SetName("BandRep1");
  TBRPage& page = report->Page;
  page.SetOrientation(TBROrientation::poLandscape);
  page.SetPaperSize(TBRPaperSize::A5);
  // Each measure gets its own number, so two entries of Page.Values that changed places would be
  // noticed.
  page.TopMargin = 110;
  page.BottomMargin = 120;
  page.LeftMargin = 130;
  page.RightMargin = 140;
  page.ColumnSpace = 45.5;
  page.SetColumns(3);
  page.Ruler = false;
  report->PrinterSettings.OutputBin = TBRBin::Manual;
  report->PrinterSettings.Copies = 2;
  report->PrinterSettings.Duplex = true;
  report->PrinterSettings.CustomPaperCode = 7;
  // The page's fields stay in 0.1 mm when the unit changes: TopMargin is still 110 in the text and
  // after loading, and only the published property converts.
  report->WriteUnits(TBRUnit::Inches);
  report->Frame()->SetDrawTop(true);
  report->Frame()->SetWidth(2);

  const std::string text = ToText(report.get());
  // The \n at the end of a pattern makes the match stop with the value, so Columns = 3 is not
  // satisfied by 30.
  EXPECT_NE(text.find("  Page.Columns = 3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Page.Orientation = poLandscape\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Page.PaperSize = A5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Page.Ruler = False\n"), std::string::npos) << text;
  // BottomMargin, Length, TopMargin, Width, LeftMargin, RightMargin, ColumnSpace;
  // A5 in landscape is 210 mm wide and 148 mm long.
  EXPECT_NE(text.find("  Page.Values = (\n    120\n    1480\n    110\n    2100\n    130\n    140\n    45.5)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  PrinterSettings.OutputBin = Manual\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  PrinterSettings.Copies = 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  PrinterSettings.Duplex = True\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  PrinterSettings.CustomPaperCode = 7\n"), std::string::npos) << text;
  // 0 is not the declared default 600, so it is written; 250000 is the default.
  EXPECT_NE(text.find("  PrinterSettings.PrintQuality = 0\n"), std::string::npos) << text;
  // A setting at its declared default is absent from the text, and the loaded copy must still show
  // 250000 below.
  EXPECT_EQ(text.find("MemoryLimit"), std::string::npos) << text;
  EXPECT_NE(text.find("  Units = Inches\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Frame.DrawTop = True\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Frame.Width = 2\n"), std::string::npos) << text;
  // The measures themselves and the old numeric form are not stored.
  for (const char* absent : {"PageLayout", "Page.TopMargin", "Page.Width ", "Page.Length"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;

  auto loaded = FromText(text);
  auto* copy = dynamic_cast<TBandRep*>(loaded.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Page.PaperSize(), TBRPaperSize::A5);
  EXPECT_EQ(copy->Page.Orientation(), TBROrientation::poLandscape);
  // Loading must not turn the sheet a second time: the orientation, the paper and Page.Values all
  // describe the same landscape page.
  EXPECT_EQ(copy->Page.Width(), 2100);
  EXPECT_EQ(copy->Page.Length(), 1480);
  EXPECT_EQ(copy->Page.TopMargin, 110);
  EXPECT_EQ(copy->Page.BottomMargin, 120);
  EXPECT_EQ(copy->Page.LeftMargin, 130);
  EXPECT_EQ(copy->Page.RightMargin, 140);
  EXPECT_EQ(copy->Page.ColumnSpace, 45.5);
  EXPECT_EQ(copy->Page.Columns(), 3);
  EXPECT_FALSE(copy->Page.Ruler);
  EXPECT_EQ(copy->PrinterSettings.OutputBin, TBRBin::Manual);
  EXPECT_EQ(copy->PrinterSettings.Copies, 2);
  EXPECT_TRUE(copy->PrinterSettings.Duplex);
  EXPECT_EQ(copy->PrinterSettings.CustomPaperCode, 7);
  EXPECT_EQ(copy->PrinterSettings.MemoryLimit, 250000);
  EXPECT_EQ(copy->Units, TBRUnit::Inches);
  EXPECT_TRUE(copy->Frame()->DrawTop());
  EXPECT_EQ(copy->Frame()->Width(), 2);
  // The published measures show the page in the report's units.
  EXPECT_NEAR(GetFloatProp(&copy->Page, "TopMargin"), 110 / 254.0, 1e-12);
  // An inch is 254 tenths of a millimetre, so 2100 reads as about 8.268.
  EXPECT_NEAR(GetFloatProp(&copy->Page, "Width"), 2100 / 254.0, 1e-12);
}

// The bytes right behind the property's name are compared, so this pins the file format itself,
// whatever the reader would accept.
TEST(ReportStream, ValuesAreExtendedInTheBinaryForm) {
  auto report = std::make_unique<TBandRep>(nullptr);
  report->SetName("BandRep1");
  // BottomMargin is the first entry of Page.Values, so its number follows the list's marker byte
  // and no other value has to be skipped.
  report->Page.BottomMargin = 100;
  TMemoryStream binary;
  component::WriteComponentToStream(binary, report.get());
  const std::string bytes = binary.DataString();
  // The name is stored with its length in front: 0x0B is 11, the characters of Page.Values, and 12
  // counts that byte too. P is no hex digit, so the escape ends before it.
  const std::string name = std::string("\x0BPage.Values", 12);
  const auto at = bytes.find(name);
  ASSERT_NE(at, std::string::npos);
  // A list of 80-bit values: 100 is sign/exponent 0x4005, mantissa 0xC8 << 56.
  const unsigned char expected[] = {0x01, 0x05, 0, 0, 0, 0, 0, 0, 0, 0xC8, 0x05, 0x40};
  // Without this the memcmp could read past the end of a stream that stops short of the expected
  // bytes.
  ASSERT_GE(bytes.size(), at + name.size() + sizeof expected);
  // 0x01 opens the list, 0x05 marks an extended, then come eight bytes of mantissa and two of
  // exponent, lowest byte first. 100 is 1.5625 times 2 to the 6th: the exponent is 16383 + 6 =
  // 0x4005, and 1.5625 * 128 = 200 = 0xC8 is the mantissa's top byte.
  EXPECT_EQ(std::memcmp(bytes.data() + at + name.size(), expected, sizeof expected), 0);
}

// A definition as the original program writes it: sub-objects by dotted
// names, enumerations by name, sizes in "Size.Values".
constexpr const char* kOriginalForm = R"(object BandRep1: TBandRep
  Left = 0
  Top = 0
  Width = 816
  Height = 1056
  Frame.Color = clBlack
  Frame.DrawTop = True
  Frame.DrawBottom = False
  Frame.DrawLeft = False
  Frame.DrawRight = False
  Frame.Width = 2
  Page.Columns = 2
  Page.Orientation = poPortrait
  Page.PaperSize = Letter
  Page.Values = (
    127.000000000000000000
    2794.000000000000000000
    127.000000000000000000
    2159.000000000000000000
    127.000000000000000000
    127.000000000000000000
    0.000000000000000000)
  PrinterSettings.Copies = 1
  PrinterSettings.OutputBin = Tractor
  PrinterSettings.Duplex = False
  PrinterSettings.FirstPage = 0
  PrinterSettings.LastPage = 0
  PrinterSettings.MemoryLimit = 100000
  PrinterSettings.PrintQuality = 0
  ReportTitle = 'Original'
  Units = Inches
  Zoom = 150
  object DetailBand1: TBRBand
    Left = 48
    Top = 48
    Width = 720
    Height = 38
    BandType = rbDetail
    Frame.Color = clBlack
    Frame.DrawTop = False
    Frame.DrawBottom = True
    Frame.DrawLeft = False
    Frame.DrawRight = False
    Size.Values = (
      100.000000000000000000
      1905.000000000000000000)
    object Label1: TBRLabel
      Left = 4
      Top = 2
      Width = 189
      Height = 15
      Alignment = taRightJustify
      AlignToBand = False
      AutoSize = False
      Caption = 'Total'
      Size.Values = (
        40.000000000000000000
        10.000000000000000000
        5.000000000000000000
        500.000000000000000000)
    end
    object SysData1: TBRSysData
      Data = brsPageNumber
      Text = 'Page '
      Size.Values = (
        40.000000000000000000
        600.000000000000000000
        5.000000000000000000
        300.000000000000000000)
    end
    object Shape1: TBRShape
      Pen.Width = 3
      Shape = brsHorLine
      Size.Values = (
        20.000000000000000000
        1000.000000000000000000
        0.000000000000000000
        400.000000000000000000)
    end
    object DBImage1: TBRDBImage
      Center = False
      DataField = 'Pic'
      Stretch = True
      Size.Values = (
        80.000000000000000000
        1500.000000000000000000
        10.000000000000000000
        300.000000000000000000)
    end
    object DBRichText1: TBRDBRichText
      AutoStretch = True
      DataField = 'Notes'
      Size.Values = (
        80.000000000000000000
        0.000000000000000000
        50.000000000000000000
        900.000000000000000000)
    end
  end
end
)";

TEST(ReportStream, ADefinitionWrittenByTheOriginalProgramLoads) {
  // The form names its classes as text, so they are registered before it is read. Other tests here
  // do the same, so the call has to bear being repeated in one process.
  RegisterReportClasses();
  auto loaded = FromText(kOriginalForm);
  auto* report = dynamic_cast<TBandRep*>(loaded.get());
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->Page.PaperSize(), TBRPaperSize::Letter);
  // In Page.Values the fourth entry is the width and the second the length, here 215.9 by 279.4
  // mm, which is also what Letter measures.
  EXPECT_EQ(report->Page.Width(), 2159);
  EXPECT_EQ(report->Page.Length(), 2794);
  EXPECT_EQ(report->Page.TopMargin, 127);
  EXPECT_EQ(report->Page.Columns(), 2);
  EXPECT_EQ(report->PrinterSettings.OutputBin, TBRBin::Tractor);
  EXPECT_EQ(report->PrinterSettings.MemoryLimit, 100000);
  EXPECT_EQ(report->Units, TBRUnit::Inches);
  EXPECT_EQ(report->Zoom(), 150);
  EXPECT_EQ(report->ReportTitle, "Original");
  EXPECT_TRUE(report->Frame()->DrawTop());
  EXPECT_EQ(report->Frame()->Width(), 2);
  // 127 / 254 = 0.5, the margin in the inches the form asks for.
  EXPECT_NEAR(GetFloatProp(&report->Page, "LeftMargin"), 0.5, 1e-12);

  auto* band = dynamic_cast<TBRBand*>(report->FindComponent("DetailBand1"));
  ASSERT_NE(band, nullptr);
  // A band's Size.Values holds height, then width. The width checked next comes from the page
  // instead: 2159 - 127 - 127 = 1905, shared by two columns with no space between them, is 952.5,
  // held as 952.
  EXPECT_EQ(band->BandSize().Height, 100);
  // The stored width gives way to the layout's: one of the two columns.
  EXPECT_EQ(band->BandSize().Width, 952);
  // The left edge is worked out from the left margin, 127, and the zoom, 150, rather than taken
  // from the form's Left = 48.
  EXPECT_EQ(band->Left(), BRRound(127 * BRPixelFactor(150)));
  EXPECT_TRUE(band->Frame()->DrawBottom());
  auto* label = dynamic_cast<TBRLabel*>(report->FindComponent("Label1"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Alignment(), TAlignment::taRightJustify);
  // A control's four entries are height, left, top and width. Size must return these and not the
  // pixel properties beside them: the width is 500, not the 189 of Width.
  EXPECT_EQ(label->Size().Height, 40);
  EXPECT_EQ(label->Size().Left, 10);
  EXPECT_EQ(label->Size().Top, 5);
  EXPECT_EQ(label->Size().Width, 500);
  auto* sys = dynamic_cast<TBRSysData*>(report->FindComponent("SysData1"));
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->Data(), TBRSysDataType::brsPageNumber);
  auto* shape = dynamic_cast<TBRShape*>(report->FindComponent("Shape1"));
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->Shape(), TBRShapeType::brsHorLine);
  EXPECT_EQ(shape->Pen().Width(), 3);
  auto* image = dynamic_cast<TBRDBImage*>(report->FindComponent("DBImage1"));
  ASSERT_NE(image, nullptr);
  // The two flags are opposite in the form, so one read in the other's place would be noticed.
  EXPECT_FALSE(image->Center());
  EXPECT_TRUE(image->Stretch());
  EXPECT_EQ(image->DataField, "Pic");
  EXPECT_EQ(image->Size().Left, 1500);
  auto* rich = dynamic_cast<TBRDBRichText*>(report->FindComponent("DBRichText1"));
  ASSERT_NE(rich, nullptr);
  EXPECT_TRUE(rich->AutoStretch);
  EXPECT_EQ(rich->DataField, "Notes");
  EXPECT_EQ(rich->Size().Width, 900);

  // Written again, it reads back to the same page and sizes.
  const std::string again = ToText(report);
  // What came in by name must go out by name; the numbers of the earlier files would fail here.
  EXPECT_NE(again.find("Alignment = taRightJustify"), std::string::npos) << again;
  EXPECT_NE(again.find("Data = brsPageNumber"), std::string::npos) << again;
  EXPECT_NE(again.find("Shape = brsHorLine"), std::string::npos) << again;
  auto second = FromText(again);
  auto* copy = dynamic_cast<TBandRep*>(second.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Page.Length(), 2794);
  EXPECT_EQ(dynamic_cast<TBRLabel*>(copy->FindComponent("Label1"))->Size().Width, 500);
}

// Our own earlier files: the page as "PageLayout" with numbers, sizes as
// "Values" on the band and the control, alignment and system data by number.
constexpr const char* kEarlierForm = R"(object BandRep1: TBandRep
  PageLayout = (
    9
    1
    2
    120
    2100
    110
    2970
    130
    140
    40)
  object DetailBand1: TBRBand
    BandType = rbDetail
    Values = (
      80
      900)
    object Label1: TBRLabel
      Alignment = 2
      Caption = 'x'
      Values = (
        40
        100
        5
        400)
    end
    object SysData1: TBRSysData
      Data = 3
    end
  end
end
)";

// PageLayout is read by position: 9 is A4, 1 landscape, 2 the columns, 120 the bottom margin, 2100
// the length, 110 the top margin, 2970 the width and the closing 40 the column space.
TEST(ReportStream, OurEarlierFilesStillLoad) {
  RegisterReportClasses();
  auto loaded = FromText(kEarlierForm);
  auto* report = dynamic_cast<TBandRep*>(loaded.get());
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->Page.PaperSize(), TBRPaperSize::A4);
  EXPECT_EQ(report->Page.Orientation(), TBROrientation::poLandscape);
  EXPECT_EQ(report->Page.Columns(), 2);
  EXPECT_EQ(report->Page.BottomMargin, 120);
  EXPECT_EQ(report->Page.TopMargin, 110);
  EXPECT_EQ(report->Page.Width(), 2970);
  EXPECT_EQ(report->Page.Length(), 2100);
  EXPECT_EQ(report->Page.ColumnSpace, 40);
  auto* band = dynamic_cast<TBRBand*>(report->FindComponent("DetailBand1"));
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->BandSize().Height, 80);
  auto* label = dynamic_cast<TBRLabel*>(report->FindComponent("Label1"));
  ASSERT_NE(label, nullptr);
  // The stored 2 is the ordinal of taCenter, which comes after left and right justify.
  EXPECT_EQ(label->Alignment(), TAlignment::taCenter);
  EXPECT_EQ(label->Size().Width, 400);
  // Whatever becomes of the enumeration, a stored 3 has to keep this meaning or the earlier files
  // load wrongly.
  EXPECT_EQ(dynamic_cast<TBRSysData*>(report->FindComponent("SysData1"))->Data(), TBRSysDataType::brsPageNumber);
}

TEST(ReportStream, BadNamesAndNumbersAreReadErrors) {
  RegisterReportClasses();
  const std::string base = "object BandRep1: TBandRep\n";
  // Each case puts one bad entry into an otherwise complete form. The nested label brings its own
  // end, so the end added below closes the report in every case.
  for (const std::string& line : {std::string("  Page.PaperSize = A99\n"), std::string("  Units = Furlongs\n"),
                                  std::string("  PrinterSettings.OutputBin = Roof\n"),
                                  std::string("  object L: TBRLabel\n    Alignment = 7\n  end\n")}) {
    try {
      // The call has to leave by an exception. One of another type is not caught here and fails
      // the test as well.
      FromText(base + line + "end\n");
      ADD_FAILURE() << "no error for " << line;
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find("Fehler beim Lesen von"), std::string::npos) << e.what();
    }
  }
}

TEST(ReportStream, PaperSizeWidthAndLengthRules) {
  TBandRep report(nullptr);
  // The page is turned before the paper is chosen, and A4's 210 by 297 mm must still come out
  // wide.
  report.Page.SetOrientation(TBROrientation::poLandscape);
  report.Page.SetPaperSize(TBRPaperSize::A4);
  EXPECT_EQ(report.Page.Width(), 2970);
  EXPECT_EQ(report.Page.Length(), 2100);
  EXPECT_EQ(report.Page.PaperSize(), TBRPaperSize::A4);
  // Width and Length follow the paper unless it is Custom.
  SetFloatProp(&report.Page, "Width", 100);
  // The write of 100 is dropped without an error, because A4 fixes the width.
  EXPECT_EQ(report.Page.Width(), 2970);
  report.Page.SetPaperSize(TBRPaperSize::Custom);
  SetFloatProp(&report.Page, "Width", 100);  // MM
  EXPECT_EQ(report.Page.Width(), 1000);
  report.WriteUnits(TBRUnit::Inches);
  SetFloatProp(&report.Page, "Length", 2);
  // 2 * 254 = 508: a written measure is converted by the unit the report has at that moment.
  EXPECT_EQ(report.Page.Length(), 508);
}

// Font, ParentFont, Color and Enabled of the report, bands and printables:
// a font is written only when the control has its own, Enabled only when off.
TEST(ReportStream, FontsColoursAndEnabledFollowTheirStoredRules) {
  auto report = std::make_unique<TBandRep>(nullptr);
  report->SetName("BandRep1");
  // Naming a font gives the report its own, so ParentFont is written as False and the children
  // take the name from here.
  report->Font()->SetName("Times New Roman");
  auto* band = new TBRBand(report.get());  // owned by the report
  band->SetName("DetailBand1");
  band->SetParent(report.get());
  band->SetColor(clYellow);
  // Fixed sizes: the round trip compares fonts, not the labels' autosizing.
  auto* plain = new TBRLabel(report.get());
  plain->SetName("Plain");
  plain->SetAutoSize(false);
  plain->SetParent(band);
  plain->SetSize(20, 20, 300, 60);
  auto* own = new TBRLabel(report.get());
  own->SetName("Own");
  own->SetAutoSize(false);
  own->SetParent(band);
  own->SetSize(20, 100, 300, 60);
  // Changing the style or the colour is enough to part the label from its parent's font: nothing
  // here sets ParentFont, yet it must be written as False.
  own->Font()->SetStyle(TFontStyles{TFontStyle::fsBold});
  own->Font()->SetColor(clRed);
  own->SetEnabled(false);
  auto* off = new TBRBand(report.get());
  off->SetName("Off");
  off->SetParent(report.get());
  off->SetEnabled(false);
  EXPECT_EQ(plain->Font()->Name(), "Times New Roman");  // follows the band, which follows the report

  const std::string text = ToText(report.get());
  auto section = [&](const std::string& name) {
    // The object's own lines: up to its first child or its end.
    const auto from = text.find("object " + name + ":");
    // The search for a child starts 7 characters on, the length of "object ", so it skips the
    // object's own header. If no object follows, find gives npos, the largest value, and min
    // settles on the end line.
    const auto to = std::min(text.find("object ", from + 7), text.find("end\n", from));
    // For a name missing from the text, from is npos and substr throws, so the test fails instead
    // of looking at the wrong lines.
    return text.substr(from, to - from);
  };
  EXPECT_NE(text.find("  Font.Name = 'Times New Roman'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  ParentFont = False\n"), std::string::npos) << text;
  EXPECT_NE(section("DetailBand1").find("Color = clYellow"), std::string::npos) << text;
  // The section stops before Plain, so fonts written by the labels inside the band do not count as
  // the band's.
  EXPECT_EQ(section("DetailBand1").find("Font."), std::string::npos) << text;
  EXPECT_EQ(section("DetailBand1").find("Enabled"), std::string::npos) << text;
  EXPECT_NE(section("Off").find("Enabled = False"), std::string::npos) << text;
  EXPECT_EQ(section("Plain").find("Font."), std::string::npos) << text;
  EXPECT_EQ(section("Plain").find("ParentFont"), std::string::npos) << text;
  // Colour does not follow the font's rule: the label writes clWhite although its band is yellow.
  EXPECT_NE(section("Plain").find("Color = clWhite"), std::string::npos) << text;
  EXPECT_NE(section("Own").find("Font.Style = [fsBold]"), std::string::npos) << text;
  EXPECT_NE(section("Own").find("Font.Color = clRed"), std::string::npos) << text;
  EXPECT_NE(section("Own").find("ParentFont = False"), std::string::npos) << text;
  EXPECT_NE(section("Own").find("Enabled = False"), std::string::npos) << text;

  auto loaded = FromText(text);
  auto* copy = dynamic_cast<TBandRep*>(loaded.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Font()->Name(), "Times New Roman");
  EXPECT_FALSE(copy->ParentFont());
  auto* copyBand = dynamic_cast<TBRBand*>(copy->FindComponent("DetailBand1"));
  ASSERT_NE(copyBand, nullptr);
  EXPECT_EQ(copyBand->Color(), clYellow);
  // No line in the text says this; a missing ParentFont must load as True, and a missing Enabled
  // likewise.
  EXPECT_TRUE(copyBand->ParentFont());
  EXPECT_TRUE(copyBand->Enabled());
  EXPECT_FALSE(dynamic_cast<TBRBand*>(copy->FindComponent("Off"))->Enabled());
  auto* copyPlain = dynamic_cast<TBRLabel*>(copy->FindComponent("Plain"));
  auto* copyOwn = dynamic_cast<TBRLabel*>(copy->FindComponent("Own"));
  ASSERT_TRUE(copyPlain && copyOwn);
  EXPECT_TRUE(copyPlain->ParentFont());
  // Plain's own lines hold no font, so the name has to come down through the band from the loaded
  // report.
  EXPECT_EQ(copyPlain->Font()->Name(), "Times New Roman");
  EXPECT_FALSE(copyOwn->ParentFont());
  EXPECT_EQ(copyOwn->Font()->Style(), TFontStyles{TFontStyle::fsBold});
  EXPECT_EQ(copyOwn->Font()->Color(), clRed);
  EXPECT_FALSE(copyOwn->Enabled());
  // Writing the copy must give the same text to the character, which also catches a streamed
  // property that none of the checks above names.
  EXPECT_EQ(ToText(copy), text);
}

}  // namespace
