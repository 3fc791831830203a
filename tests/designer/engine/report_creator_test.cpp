// Report creator: the layouts of list, single-form, tabular and label
// reports built from fixed fonts over a text table with known display
// widths (band names, heights, element names, positions and sizes), the
// fit-to-band passes, the field cap, the label sheet, and which creator
// announces what.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "designer/engine/report_creator.h"
#include "designer/stream/property_access.h"
#include "platform/data/db.h"
#include "platform/data/field.h"
#include "platform/text.h"
#include "report/br_error.h"
#include "report/br_text_controls.h"
#include "tests/designer/support/design_report_fixture.h"
#include "tests/designer/support/rep_designer_fixture.h"

using designertest::DesignFixture;

namespace {

// Expected name, parent and position of one control in pixels. The parent is given by name, and
// left and top count from the parent's corner, so a control in the second band of a report starts
// at small values again.
struct Box {
  const char* name;
  const char* parent;
  int left, top, width, height;
};

// Shape rows: the kind and the box.
struct ShapeBox {
  const char* name;
  const char* parent;
  TBRShapeType shape;
  int left, top, width, height;
};

// Looks a control up by name below the owner, whichever band holds it. The result is null both for
// an unknown name and for a component that is not a control.
TControl* Find(const TComponent* owner, const std::string& name) {
  return dynamic_cast<TControl*>(owner->FindComponent(name));
}

// Compares each row with the control of that name. A missing control ends the helper at that row
// through ASSERT, so later rows go unchecked while the calling test runs on. The trace puts the
// control's name into the failure message.
void ExpectBoxes(const TComponent* owner, const std::vector<Box>& rows) {
  for (const Box& r : rows) {
    SCOPED_TRACE(r.name);
    TControl* c = Find(owner, r.name);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->Parent(), nullptr);
    EXPECT_EQ(c->Parent()->Name(), r.parent);
    EXPECT_EQ(c->Left(), r.left);
    EXPECT_EQ(c->Top(), r.top);
    EXPECT_EQ(c->Width(), r.width);
    EXPECT_EQ(c->Height(), r.height);
  }
}

// Works like ExpectBoxes but also compares the kind of shape. The kind is read through the
// published property, so no cast to a shape class is needed.
void ExpectShapes(const TComponent* owner, const std::vector<ShapeBox>& rows) {
  for (const ShapeBox& r : rows) {
    SCOPED_TRACE(r.name);
    TControl* c = Find(owner, r.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(GetIntPropByName(c, "Shape"), static_cast<int>(r.shape));
    EXPECT_EQ(c->Parent()->Name(), r.parent);
    EXPECT_EQ(c->Left(), r.left);
    EXPECT_EQ(c->Top(), r.top);
    EXPECT_EQ(c->Width(), r.width);
    EXPECT_EQ(c->Height(), r.height);
  }
}

// Names of the owner's components that start with prefix, in creation order.
std::vector<std::string> NamesStarting(const TComponent* owner, const std::string& prefix) {
  std::vector<std::string> names;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    const std::string& n = owner->Components(i)->Name();
    // Searching backwards from position 0 can match only at the start of the name, which makes
    // this a test for a prefix. BRDBText1 as a prefix would also take in BRDBText10.
    if (n.rfind(prefix, 0) == 0) names.push_back(n);
  }
  return names;
}

// Reads the caption by property name, so labels and data texts are handled alike. The const_cast
// is there because the property function takes a non-const object.
std::string Caption(const TControl* c) { return GetStrPropByName(const_cast<TControl*>(c), "Caption"); }

// Sets up a report, a text table with three columns and two records, and a creator bound to that
// report. The two fonts differ in size, 10 for data and 12 for headings, so the results show which
// font a value was worked out from.
class Creator : public ::testing::Test {
protected:
  Creator() : f_("Creator") {
    table_ = f_.Table("Calls", "Caller_Name:C:20::\r\nNumber:C:15::\r\nMinutes:C:4::\r\n",
                      {"Anna,0301234,12", "Bert,0409876,3"});
    // One field gets a display label that differs from its name. Captions can then show whether a
    // builder took the label or the field name, and whether it turned the underscore into a blank.
    table_->FieldByName("Caller_Name")->SetDisplayLabel("Anrufer_Name");
    creator_.Report = f_.report;
    data_.SetName("Liberation Sans");
    data_.SetSize(10);
    head_.SetName("Liberation Sans");
    head_.SetSize(12);
  }
  // Measures a control by name, not just a band. The lookup is not checked for null, so the
  // control must exist by the time this is called.
  int Width(const char* band) const { return Find(f_.root.get(), band)->Width(); }
  int Height(const char* band) const { return Find(f_.root.get(), band)->Height(); }

  // Declared first and therefore destroyed last, so the creator and the fonts are gone before the
  // report the creator points to.
  DesignFixture f_;
  TtxtDataset* table_ = nullptr;
  TBandreportCreator creator_{nullptr};
  TFont data_, head_;
};

TEST_F(Creator, ListReportLaysOutFieldsTitlesBandsAndLines) {
  // All seven options are on, so every optional band and line appears and the numbering of the
  // labels and shapes covers the complete list layout.
  creator_.BuildListReport(table_, {"Caller_Name", "Number"}, "Anrufe", true, true, true, true, true, true, true,
                           data_, head_);
  EXPECT_EQ(f_.report->DataSet(), table_);
  // Bands in creation order with their types; heights from the point sizes
  // (data 10: round(17 x 1.1) = 19; heading 12: 19 x 2 + 20 = 58).
  struct BandRow {
    const char* name;
    TBRBandType type;
    int height;
  };
  const BandRow bands[] = {{"Detailband", TBRBandType::rbDetail, 19},       {"Pageheader", TBRBandType::rbPageHeader, 58},
                           {"Columnheader", TBRBandType::rbColumnHeader, 58}, {"Titleband", TBRBandType::rbTitle, 50},
                           {"Pagefooter", TBRBandType::rbPageFooter, 50},     {"Summary", TBRBandType::rbSummary, 50}};
  // The count must hold before the loop, since the loop indexes the control list up to 5.
  ASSERT_EQ(f_.report->ControlCount(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(bands[i].name);
    auto* band = dynamic_cast<TBRCustomBand*>(f_.report->ControlList()[i]);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->ClassName(), "TBRBand");
    EXPECT_EQ(band->Name(), bands[i].name);
    EXPECT_EQ(band->BandType(), bands[i].type);
    EXPECT_EQ(band->Height(), bands[i].height);
  }
  // The list layout leaves its page header empty, unlike the tabular layout, which puts a label
  // into it.
  EXPECT_EQ(f_.report->FindBand(TBRBandType::rbPageHeader)->ControlCount(), 0);

  // Field widths: display width x 10 + 5 = 205 and 155; data fields 5 less,
  // 17 high, centred by (19 - 17) / 2; titles at round(19 x 0.5) + 20 = 30
  // (a half goes to the even neighbour).
  const int w = Width("Detailband");
  // The second field starts at 3 + 205 = 208. Title heights depend on the font's metrics, so these
  // rows take them from the labels themselves and fix only the other values. Column titles take
  // label numbers 1 and 2 before the report title gets 3.
  ExpectBoxes(f_.root.get(), {{"BRDBText1", "Detailband", 3, 1, 200, 17},
                              {"BRDBText2", "Detailband", 208, 1, 150, 17},
                              {"BRLabel1", "Columnheader", 3, 30, 200, Height("BRLabel1")},
                              {"BRLabel2", "Columnheader", 208, 30, 150, Height("BRLabel2")},
                              {"BRLabel3", "Titleband", 5, 5, Width("BRLabel3"), Height("BRLabel3")}});
  auto* name = static_cast<TBRDBText*>(Find(f_.root.get(), "BRDBText1"));
  EXPECT_EQ(name->DataField(), "Caller_Name");
  EXPECT_EQ(name->DataSet(), table_);
  // The data text keeps the display label as it stands, with the underscore, while the column
  // title below shows a blank in its place.
  EXPECT_EQ(name->Caption(), "Anrufer_Name");
  EXPECT_FALSE(name->AutoSize());
  EXPECT_EQ(name->Font()->Size(), 10);
  EXPECT_EQ(Caption(Find(f_.root.get(), "BRLabel1")), "Anrufer Name");
  EXPECT_EQ(Caption(Find(f_.root.get(), "BRLabel2")), "Number");
  EXPECT_EQ(Find(f_.root.get(), "BRLabel2")->Font()->Size(), 12);
  auto* title = Find(f_.root.get(), "BRLabel3");
  EXPECT_EQ(Caption(title), "Anrufe");
  EXPECT_EQ(title->Font()->Size(), 18);
  EXPECT_EQ(title->Font()->Name(), "Liberation Sans");

  // Horizontal lines, then the box, then the lines between the fields.
  using S = TBRShapeType;
  // Horizontal lines leave 3 pixels free on either side, hence w - 6, and start 3 above the band's
  // lower edge: 19 - 3 = 16 and 58 - 3 = 55. Vertical lines run down to that edge: -1 + 20 = 19
  // and 20 + 38 = 58. The line between the fields stands 5 before the second one, at 208 - 5 =
  // 203.
  ExpectShapes(f_.root.get(), {{"BRShape1", "Detailband", S::brsHorLine, 3, 16, w - 6, 5},
                               {"BRShape2", "Columnheader", S::brsHorLine, 3, 55, w - 6, 5},
                               {"BRShape3", "Detailband", S::brsVertLine, 0, -1, 5, 20},
                               {"BRShape4", "Detailband", S::brsVertLine, w - 5, -1, 5, 20},
                               {"BRShape5", "Columnheader", S::brsVertLine, 0, 20, 5, 38},
                               {"BRShape6", "Columnheader", S::brsVertLine, w - 5, 20, 5, 38},
                               {"BRShape7", "Columnheader", S::brsHorLine, 3, 18, w - 6, 5},
                               {"BRShape8", "Detailband", S::brsVertLine, 203, -1, 5, 20},
                               {"BRShape9", "Columnheader", S::brsVertLine, 203, 20, 5, 38}});
  // Nine shapes are the whole set. With two fields there is one line between them per band, and
  // none after the last field.
  EXPECT_EQ(Find(f_.root.get(), "BRShape10"), nullptr);
}

TEST_F(Creator, ListReportWithoutOptionsHasDetailAndColumnHeaderOnly) {
  creator_.BuildListReport(table_, {"Number"}, "", false, false, false, false, false, false, false, data_, head_);
  // The column header has no option of its own here: it is made even when all seven are off.
  ASSERT_EQ(f_.report->ControlCount(), 2);
  EXPECT_EQ(f_.report->ControlList()[0]->Name(), "Detailband");
  EXPECT_EQ(f_.report->ControlList()[1]->Name(), "Columnheader");
  EXPECT_TRUE(NamesStarting(f_.root.get(), "BRShape").empty());
  // A second build starts from an empty report and numbers from 1 again.
  creator_.BuildListReport(table_, {"Minutes"}, "", false, false, false, false, false, false, false, data_, head_);
  EXPECT_EQ(NamesStarting(f_.root.get(), "BRDBText"), std::vector<std::string>{"BRDBText1"});
  EXPECT_EQ(static_cast<TBRDBText*>(Find(f_.root.get(), "BRDBText1"))->DataField(), "Minutes");
}

TEST_F(Creator, ListReportShrinksWideFieldsPassAfterPass) {
  // An empty field list still builds the detail band, so its width can be read first. 210 - 20 =
  // 190 mm are 718 pixels at 96 dpi, the limit for the sums that follow.
  creator_.BuildListReport(table_, {}, "", false, false, false, false, false, false, false, data_, head_);
  // The usable width of A4 with 10 mm margins at 96 dpi.
  ASSERT_EQ(Width("Detailband"), 718);
  // Three fields of 40 characters (405 pixels) and one at the minimum of
  // 15: each pass takes a tenth off every wide field from the first on
  // (round, halves to even): 405 -> 364 -> 328 -> 295 -> 266 -> 239 -> 215.
  // The sum 1230 falls to 732 after five passes; the sixth stops after its
  // first field, at 708.
  table_->FieldByName("Caller_Name")->SetDisplayWidth(40);
  table_->FieldByName("Number")->SetDisplayWidth(40);
  table_->FieldByName("Minutes")->SetDisplayWidth(1);
  // Caller_Name is listed twice on purpose: a repeated field gets a control of its own for each
  // entry and is shrunk separately.
  creator_.BuildListReport(table_, {"Caller_Name", "Number", "Caller_Name", "Minutes"}, "", false, false, false, false,
                           false, false, false, data_, head_);
  // The final widths are 215, 239, 239 and 15, each shown less the 5 pixels between fields. The
  // left edges add up the full widths: 3, 218, 457, 696.
  ExpectBoxes(f_.root.get(), {{"BRDBText1", "Detailband", 3, 1, 210, 17},
                              {"BRDBText2", "Detailband", 218, 1, 234, 17},
                              {"BRDBText3", "Detailband", 457, 1, 234, 17},
                              {"BRDBText4", "Detailband", 696, 1, 10, 17}});

  // Fields at the minimum keep it, and a pass that changes nothing ends the
  // walk though the row is still too wide.
  table_->FieldByName("Number")->SetDisplayWidth(1);
  // A hundred fields at the minimum of 15 need 1500 pixels, about twice the 718 available, and
  // none of them can give way.
  std::vector<std::string> many(100, "Number");
  creator_.BuildListReport(table_, many, "", false, false, false, false, false, false, false, data_, head_);
  EXPECT_EQ(NamesStarting(f_.root.get(), "BRDBText").size(), 100u);
  EXPECT_EQ(Find(f_.root.get(), "BRDBText100")->Width(), 10);
  // The last field starts at 1488, far outside the band. The layout accepts this instead of
  // dropping fields or looping on.
  EXPECT_EQ(Find(f_.root.get(), "BRDBText100")->Left(), 3 + 99 * 15);
}

TEST_F(Creator, ListReportUsesAtMostTwoHundredFields) {
  table_->FieldByName("Number")->SetDisplayWidth(1);
  // One entry more than the cap, so exactly the last one has to be left out.
  std::vector<std::string> fields(201, "Number");
  // Of the line options, the one for lines between the fields is the only one switched on, so
  // every shape counted below is such a line.
  creator_.BuildListReport(table_, fields, "", false, false, false, false, false, true, false, data_, head_);
  EXPECT_EQ(NamesStarting(f_.root.get(), "BRDBText").size(), 200u);
  EXPECT_EQ(NamesStarting(f_.root.get(), "BRLabel").size(), 200u);
  EXPECT_EQ(Find(f_.root.get(), "BRDBText201"), nullptr);
  // The 200th field starts at 3 + 199 x 15 = 2988. The minimum widths are simply added up past the
  // band's edge.
  EXPECT_EQ(Find(f_.root.get(), "BRDBText200")->Left(), 3 + 199 * 15);
  // A line before every field but the first, in both bands.
  EXPECT_EQ(NamesStarting(f_.root.get(), "BRShape").size(), 2u * 199u);
}

TEST_F(Creator, ListReportFieldWidthDoesNotWrapAtSixteenBits) {
  // 6554 characters x 10 + 5 = 65545: as a 16-bit value that is 9 pixels.
  table_->FieldByName("Number")->SetDisplayWidth(6554);
  creator_.BuildListReport(table_, {"Number"}, "", false, false, false, false, false, false, false, data_, head_);
  const int band = Width("Detailband");
  // Adding the 5 pixels between fields gives back the full width that the shrinking worked on. The
  // pass before the last still left more than 718, so a tenth off that cannot fall to 646 or
  // below, whereas a wrapped width of 9 would.
  const int shown = Find(f_.root.get(), "BRDBText1")->Width() + 5;
  EXPECT_LE(shown, band);
  // Shrunk by tenths from 65545: within a tenth of the band's width.
  EXPECT_GT(shown, band * 9 / 10);
}

TEST_F(Creator, SingleFormReportPutsTitlesBesideValues) {
  // Set beforehand so that the null data set after the build shows that the builder takes it away,
  // and not that it was never there.
  f_.report->SetDataSet(table_);
  creator_.BuildSingleFormReport(table_, {"Caller_Name", "Number", "Minutes"}, "Karte", true, true, true, data_,
                                 head_);
  EXPECT_EQ(f_.report->DataSet(), nullptr);
  ASSERT_EQ(f_.report->ControlCount(), 1);
  auto* band = static_cast<TBRCustomBand*>(f_.report->ControlList()[0]);
  EXPECT_EQ(band->Name(), "Titleband");
  EXPECT_EQ(band->BandType(), TBRBandType::rbTitle);
  const int w = band->Width();
  // r = 12 + 7 = 19; row i at (i - 1) x 38 + 19 + 50.
  int widest = 0;
  // The values share one left edge to the right of the widest title. Text widths depend on the
  // font, so they are measured here instead of being written as numbers.
  for (const char* n : {"BRLabel1", "BRLabel2", "BRLabel3"}) widest = std::max(widest, Find(f_.root.get(), n)->Width());
  // The value column starts at 19 + widest + 19, that is r on either side of the widest title.
  // Value tops lie 2 below their titles: 69 + 2 = 71 and 145 + 2 = 147. The report title comes
  // last and so gets label number 4.
  ExpectBoxes(f_.root.get(), {{"BRLabel1", "Titleband", 19, 69, Width("BRLabel1"), Height("BRLabel1")},
                              {"BRLabel2", "Titleband", 19, 107, Width("BRLabel2"), Height("BRLabel2")},
                              {"BRLabel3", "Titleband", 19, 145, Width("BRLabel3"), Height("BRLabel3")},
                              // Values 38 + widest to the right, moved by 12 - 10.
                              {"BRDBText1", "Titleband", 38 + widest, 71, Width("BRDBText1"), Height("BRDBText1")},
                              {"BRDBText3", "Titleband", 38 + widest, 147, Width("BRDBText3"), Height("BRDBText3")},
                              {"BRLabel4", "Titleband", 5, 5, Width("BRLabel4"), Height("BRLabel4")}});
  // The title comes from the field name here, with the underscore turned into a blank, while the
  // list layout uses the display label for it. The data text's own caption is the display label in
  // both.
  EXPECT_EQ(Caption(Find(f_.root.get(), "BRLabel1")), "Caller Name");
  EXPECT_EQ(static_cast<TBRDBText*>(Find(f_.root.get(), "BRDBText1"))->DataField(), "Caller_Name");
  EXPECT_EQ(Caption(Find(f_.root.get(), "BRDBText1")), "Anrufer_Name");
  // Values size themselves here. In the list layout they are fixed, because there the columns must
  // keep their widths.
  EXPECT_TRUE(static_cast<TBRDBText*>(Find(f_.root.get(), "BRDBText1"))->AutoSize());
  EXPECT_EQ(Find(f_.root.get(), "BRLabel4")->Font()->Size(), 18);
  // round(9.5 + 38 i) + 50: 98 and 136 (halves to even); the box at
  // round(9.5) + 50 = 60 and round(123.5) + 50 = 174, its sides from 63,
  // 114 high.
  using S = TBRShapeType;
  // Three fields have two lines between them. The box is 174 - 60 = 114 high, which is 3 x 38, and
  // its sides keep 1 pixel free at both edges. The line before the values starts where the widest
  // title ends, at 19 + widest.
  ExpectShapes(f_.root.get(), {{"BRShape1", "Titleband", S::brsHorLine, 3, 98, w - 6, 5},
                               {"BRShape2", "Titleband", S::brsHorLine, 3, 136, w - 6, 5},
                               {"BRShape3", "Titleband", S::brsHorLine, 3, 60, w - 6, 5},
                               {"BRShape4", "Titleband", S::brsHorLine, 3, 174, w - 6, 5},
                               {"BRShape5", "Titleband", S::brsVertLine, 1, 63, 5, 114},
                               {"BRShape6", "Titleband", S::brsVertLine, w - 6, 63, 5, 114},
                               {"BRShape7", "Titleband", S::brsVertLine, 38 + widest - 19, 63, 5, 114}});
  EXPECT_EQ(Find(f_.root.get(), "BRShape8"), nullptr);
}

TEST_F(Creator, TabularReportStacksFieldsInTheDetailBand) {
  // A height of -1 leaves the detail band's height to be worked out from the heading font and the
  // number of fields.
  creator_.BuildTabularReport(table_, {"Caller_Name", "Number"}, "Liste", true, true, true, false, true, true, true,
                              data_, head_, true, -1);
  EXPECT_EQ(f_.report->DataSet(), table_);
  std::vector<std::string> bands;
  for (TControl* c : f_.report->ControlList()) bands.push_back(c->Name());
  EXPECT_EQ(bands, (std::vector<std::string>{"Detailband", "Pageheader", "Titleband", "Pagefooter"}));
  auto* detail = static_cast<TBRCustomBand*>(Find(f_.root.get(), "Detailband"));
  // r = 19; (2 + 1) x 38 = 114 high; pitch (114 - 38) / 2 = 38.
  EXPECT_EQ(detail->Height(), 114);
  EXPECT_TRUE(detail->ForceNewPage);
  const int w = detail->Width();
  const int widest = std::max(Width("BRLabel1"), Width("BRLabel2"));
  // Titles at round(13 + 19 + 38 (i - 1)), values at round(14 + 19 + 38 (i - 1)).
  ExpectBoxes(f_.root.get(), {{"BRLabel1", "Detailband", 19, 32, Width("BRLabel1"), Height("BRLabel1")},
                              {"BRLabel2", "Detailband", 19, 70, Width("BRLabel2"), Height("BRLabel2")},
                              {"BRDBText1", "Detailband", 38 + widest, 33, Width("BRDBText1"), Height("BRDBText1")},
                              {"BRDBText2", "Detailband", 38 + widest, 71, Width("BRDBText2"), Height("BRDBText2")},
                              {"BRLabel3", "Pageheader", 5, 5, Width("BRLabel3"), Height("BRLabel3")},
                              {"BRLabel4", "Titleband", 5, 5, Width("BRLabel4"), Height("BRLabel4")}});
  // This header is 30 high, against 58 in the list layout, and holds a label in the heading font.
  // The title band has its own label at the same position in size 18.
  EXPECT_EQ(Height("Pageheader"), 30);
  EXPECT_EQ(Find(f_.root.get(), "BRLabel3")->Font()->Size(), 12);
  EXPECT_EQ(Find(f_.root.get(), "BRLabel4")->Font()->Size(), 18);
  // The engine's band has no page filter to set.
  EXPECT_FALSE(HasPublishedProp(Find(f_.root.get(), "Pageheader"), "NotOnFirstPage"));
  using S = TBRShapeType;
  // The line between the rows is created first, then the top and bottom of the box 73 apart (92 -
  // 19), then its sides, which start 2 below the top line, and last the line before the values.
  ExpectShapes(f_.root.get(), {{"BRShape1", "Detailband", S::brsHorLine, 3, 57, w - 6, 5},
                               {"BRShape2", "Detailband", S::brsHorLine, 3, 19, w - 6, 5},
                               {"BRShape3", "Detailband", S::brsHorLine, 3, 92, w - 6, 5},
                               {"BRShape4", "Detailband", S::brsVertLine, 1, 21, 5, 73},
                               {"BRShape5", "Detailband", S::brsVertLine, w - 6, 21, 5, 73},
                               {"BRShape6", "Detailband", S::brsVertLine, 38 + widest - 19, 21, 5, 73}});
}

TEST_F(Creator, TabularReportEdgeCases) {
  // No fields: a detail band of 2r and a pitch of 0; no lines between.
  creator_.BuildTabularReport(table_, {}, "", true, false, false, false, true, true, false, data_, head_, false, -1);
  // The height formula with no fields gives (0 + 1) x 38 = 38.
  EXPECT_EQ(Height("Detailband"), 38);
  EXPECT_TRUE(NamesStarting(f_.root.get(), "BRShape").empty());
  EXPECT_TRUE(NamesStarting(f_.root.get(), "BRDBText").empty());
  // A detail height in report units (millimetres here).
  creator_.BuildTabularReport(table_, {"Number"}, "", false, false, false, false, false, false, false, data_, head_,
                              false, 20);
  auto* detail = static_cast<TBRCustomBand*>(Find(f_.root.get(), "Detailband"));
  // The band stores its size in tenths of a millimetre, so 20 becomes 200. The pixel height is
  // worked out from that and not from the font.
  EXPECT_DOUBLE_EQ(detail->BandSize().Height, 200);
  EXPECT_EQ(detail->Height(), BRRound(200 * kBRScreenFactor));
  // An entry that names no field: the list's width needs the field (the
  // data set's own error); the tabular layout binds the name as it is.
  EXPECT_THROW(creator_.BuildListReport(table_, {"Nothing"}, "", false, false, false, false, false, false, false, data_,
                                        head_),
               EDatabaseError);
  // The creator is used again straight after the failed build. Whatever that one left behind is
  // cleared at the start of this one.
  creator_.BuildTabularReport(table_, {"Nothing"}, "", false, false, false, false, false, false, false, data_, head_,
                              false, -1);
  EXPECT_EQ(static_cast<TBRDBText*>(Find(f_.root.get(), "BRDBText1"))->DataField(), "Nothing");
  EXPECT_EQ(Caption(Find(f_.root.get(), "BRLabel1")), "Nothing");
}

TEST_F(Creator, LabelReportWithoutDataSetMakesALoopBand) {
  TBandreportCreator::TLabelGeometry g;
  // The geometry is given in the report's unit, millimetres here, while the page and the bands
  // hold tenths: a label height of 30 is read back as 300 and a column space of 2.5 as 25.
  g.LabelWidth = 70;
  g.LabelHeight = 30;
  g.Columns = 3;
  g.Rows = 10;
  g.ColumnSpace = 2.5;
  g.RowSpace = 4;
  g.LeftMargin = 7;
  g.TopMargin = 12;
  g.RightMargin = 8;
  g.BottomMargin = 10;
  // With the custom size the paper's width and length are taken from the geometry, 200 x 280 mm
  // read back as 2000 and 2800.
  g.PaperSize = TBRPaperSize::Custom;
  g.PaperWidth = 200;
  g.PaperLength = 280;
  creator_.BuildLabelReport(nullptr, {}, "", false, false, false, data_, head_, g);
  const TBRPage& page = f_.report->Page;
  EXPECT_EQ(f_.report->LabelSettings().FirstLabel, 1);
  // One sheet is filled: 3 columns x 10 rows = 30, the same number the loop band prints.
  EXPECT_EQ(f_.report->LabelSettings().LabelCount, 30);
  EXPECT_DOUBLE_EQ(page.LeftMargin, 70);
  EXPECT_DOUBLE_EQ(page.TopMargin, 120);
  EXPECT_DOUBLE_EQ(page.RightMargin, 80);
  // 10 mm less the 3 mm the sheet keeps.
  EXPECT_DOUBLE_EQ(page.BottomMargin, 70);
  EXPECT_EQ(page.Columns(), 3);
  EXPECT_DOUBLE_EQ(page.ColumnSpace, 25);
  EXPECT_EQ(page.PaperSize(), TBRPaperSize::Custom);
  EXPECT_DOUBLE_EQ(page.Width(), 2000);
  EXPECT_DOUBLE_EQ(page.Length(), 2800);
  EXPECT_EQ(f_.report->DataSet(), nullptr);
  ASSERT_EQ(f_.report->ControlCount(), 2);
  // With no records to run through, a loop band takes the place of the detail band and repeats the
  // label.
  auto* loop = dynamic_cast<TBRLoopBand*>(f_.report->ControlList()[0]);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->Name(), "LabelBand");
  EXPECT_EQ(loop->PrintCount(), 30);
  EXPECT_DOUBLE_EQ(loop->BandSize().Height, 300);
  auto* gap = dynamic_cast<TBRChildBand*>(f_.report->ControlList()[1]);
  ASSERT_NE(gap, nullptr);
  EXPECT_EQ(gap->Name(), "RowSpace");
  // The space between rows is a separate child band tied to the label band, so the label's own
  // height stays at exactly 30 mm.
  EXPECT_EQ(gap->ParentBand(), loop);
  EXPECT_DOUBLE_EQ(gap->BandSize().Height, 40);
}

TEST_F(Creator, LabelBottomMarginReductionByUnit) {
  struct Row {
    TBRUnit units;
    double given, shown;
  };
  // What is taken off in each unit is 3 mm, 0.03 inches, 12 pixels, 0.3 characters and 30 native
  // units. In the last row 2 - 3 would be negative, so the margin stops at 0.
  const Row rows[] = {{TBRUnit::MM, 10, 7},      {TBRUnit::Inches, 1, 0.97},  {TBRUnit::Pixels, 100, 88},
                      {TBRUnit::Characters, 5, 4.7}, {TBRUnit::Native, 100, 70}, {TBRUnit::MM, 2, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.units));
    // The unit has to be set before the build, because the builder reads the geometry in whatever
    // unit the report has at that moment.
    f_.report->WriteUnits(r.units);
    TBandreportCreator::TLabelGeometry g;
    g.BottomMargin = r.given;
    g.LabelHeight = 1;
    creator_.BuildLabelReport(nullptr, {}, "", false, false, false, data_, head_, g);
    // The published property gives the margin in the report's unit, 7 for the first row, where the
    // page's field in the test above holds 70. The comparison has a tolerance because the value
    // goes through a conversion.
    EXPECT_NEAR(GetFloatPropByName(&f_.report->Page, "BottomMargin"), r.shown, 1e-6);
  }
}

TEST_F(Creator, LabelSheetCountsAreTakenIn64BitsAndRefusedBeyondWhatALoopBandPrints) {
  // The largest product of two ints, 2147483647 squared, still fits into a signed 64-bit number,
  // so the exact count can stand in the message.
  const int most = std::numeric_limits<int>::max();
  struct Row {
    int columns, rows;
    int printCount;       // 0: refused
    const char* message;  // the refusal (UTF-8)
  };
  // 32000 labels is the last count accepted and 32001 the first refused. 999999999 x 10 cut to 32
  // bits would also be above the limit, but the message would show the wrong count. Zero and
  // negative numbers have a message of their own, since a product such as 3 x -7 = -21 would pass
  // a check for the upper limit alone.
  const Row rows[] = {
      {100, 100, 10000, ""},
      {32000, 1, 32000, ""},
      {1, 32001, 0, "1 Spalten x 32001 Zeilen ergeben 32001 Etiketten je Blatt; erlaubt sind höchstens 32000. "
                    "Bitte Spalten- oder Zeilenanzahl verringern."},
      // Once an int overflow: 1,410,065,398 labels.
      {999999999, 10, 0, "999999999 Spalten x 10 Zeilen ergeben 9999999990 Etiketten je Blatt; erlaubt sind "
                         "höchstens 32000. Bitte Spalten- oder Zeilenanzahl verringern."},
      {most, most, 0, "2147483647 Spalten x 2147483647 Zeilen ergeben 4611686014132420609 Etiketten je Blatt; "
                      "erlaubt sind höchstens 32000. Bitte Spalten- oder Zeilenanzahl verringern."},
      {0, 10, 0,
       "Ein Etikettenblatt braucht mindestens eine Spalte und eine Zeile (Spaltenanzahl 0, Zeilenanzahl 10)."},
      {3, -7, 0, "Ein Etikettenblatt braucht mindestens eine Spalte und eine Zeile (Spaltenanzahl 3, Zeilenanzahl -7)."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.columns) + " x " + std::to_string(r.rows));
    // An accepted row leaves its label band behind, so each round starts from an empty report with
    // just the marker band in it.
    creator_.ClearReport();
    f_.Band("Kept", TBRBandType::rbDetail, 100);
    TBandreportCreator::TLabelGeometry g;
    g.LabelHeight = 20;
    g.Columns = r.columns;
    g.Rows = r.rows;
    if (r.printCount == 0) {
      // The exception is caught by hand because its text is compared as well. If the build returns
      // normally, the next statement records the failure.
      try {
        creator_.BuildLabelReport(nullptr, {}, "", false, false, false, data_, head_, g);
        ADD_FAILURE() << "not refused";
      } catch (const EBRError& e) {
        // The engine's messages are in code page 1252 and the table above is UTF-8. The umlaut in
        // the text is one byte in the first and two in the second, so a comparison without the
        // conversion would fail.
        EXPECT_EQ(e.Message(), text::Utf8ToCp1252(r.message));
      }
      // Refused before anything was cleared.
      ASSERT_EQ(f_.report->ControlCount(), 1);
      EXPECT_EQ(f_.report->ControlList()[0]->Name(), "Kept");
      continue;
    }
    creator_.BuildLabelReport(nullptr, {}, "", false, false, false, data_, head_, g);
    auto* loop = dynamic_cast<TBRLoopBand*>(Find(f_.root.get(), "LabelBand"));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->PrintCount(), r.printCount);
    EXPECT_EQ(f_.report->LabelSettings().LabelCount, r.printCount);
    EXPECT_EQ(f_.report->Page.Columns(), r.columns);
  }
  // With a data set the sheet is checked the same way.
  TBandreportCreator::TLabelGeometry g;
  g.Columns = 2;
  g.Rows = 0;
  EXPECT_THROW(creator_.BuildLabelReport(table_, {"Number"}, "", false, false, false, data_, head_, g), EBRError);
}

TEST_F(Creator, LabelReportWithDataSetUsesTheTabularLayout) {
  TBandreportCreator::TLabelGeometry g;
  g.LabelHeight = 25;
  g.Columns = 2;
  g.Rows = 8;
  g.RowSpace = 3;
  // Landscape turns the A4 sheet, so the page width read back is the long side, 297 mm or 2970
  // tenths.
  g.Landscape = true;
  g.PaperSize = TBRPaperSize::A4;
  creator_.BuildLabelReport(table_, {"Caller_Name", "Number"}, "Etiketten", true, true, false, data_, head_, g);
  EXPECT_EQ(f_.report->DataSet(), table_);
  EXPECT_EQ(f_.report->Page.Orientation(), TBROrientation::poLandscape);
  EXPECT_DOUBLE_EQ(f_.report->Page.Width(), 2970);
  // The count stays at 0 and not at 2 x 8 = 16: with a data set the layout has a detail band
  // instead of a loop band with a fixed number of labels.
  EXPECT_EQ(f_.report->LabelSettings().LabelCount, 0);
  std::vector<std::string> bands;
  for (TControl* c : f_.report->ControlList()) bands.push_back(c->Name());
  // The tabular layout adds no title band here although a title text is passed, so nothing but the
  // label and its row space takes up room on the sheet.
  EXPECT_EQ(bands, (std::vector<std::string>{"Detailband", "RowSpace"}));
  auto* detail = static_cast<TBRCustomBand*>(Find(f_.root.get(), "Detailband"));
  // The label height goes in as the fixed detail height, 25 mm as 250 tenths, so the number of
  // fields does not change the size of a label.
  EXPECT_DOUBLE_EQ(detail->BandSize().Height, 250);
  EXPECT_FALSE(detail->ForceNewPage);
  EXPECT_EQ(static_cast<TBRChildBand*>(Find(f_.root.get(), "RowSpace"))->ParentBand(), detail);
  // The line options pass on: one horizontal line between the two fields,
  // one vertical line before the values.
  EXPECT_EQ(NamesStarting(f_.root.get(), "BRShape").size(), 2u);
  EXPECT_EQ(GetIntPropByName(Find(f_.root.get(), "BRShape1"), "Shape"), static_cast<int>(TBRShapeType::brsHorLine));
  EXPECT_EQ(GetIntPropByName(Find(f_.root.get(), "BRShape2"), "Shape"), static_cast<int>(TBRShapeType::brsVertLine));
  EXPECT_EQ(NamesStarting(f_.root.get(), "BRDBText").size(), 2u);
}

TEST_F(Creator, BuildersWithoutReportDoNothing) {
  f_.Band("Kept", TBRBandType::rbDetail, 100);
  // Report stays null on this creator, so each builder has to return before using it, even with
  // every option switched on.
  TBandreportCreator idle(nullptr);
  idle.BuildListReport(table_, {"Number"}, "", true, true, true, true, true, true, true, data_, head_);
  idle.BuildTabularReport(table_, {"Number"}, "", true, true, true, true, true, true, true, data_, head_, true, -1);
  idle.BuildSingleFormReport(table_, {"Number"}, "", true, true, true, data_, head_);
  idle.BuildLabelReport(nullptr, {}, "", true, true, true, data_, head_, {});
  ASSERT_EQ(f_.report->ControlCount(), 1);
  EXPECT_EQ(f_.report->ControlList()[0]->Name(), "Kept");
}

TEST_F(Creator, ListReportPrintsTheTableInOrder) {
  // Only the second option is on, the one for the title band.
  creator_.BuildListReport(table_, {"Caller_Name", "Number"}, "Anrufe", false, true, false, false, false, false,
                           false, data_, head_);
  const auto texts = designertest::PageWords(f_.Print(), 1);
  // The page is read word by word, so the column title Anrufer Name gives two entries. The detail
  // band was created before the title band and the column header, yet its records print after
  // them: the band type decides the order, not the creation.
  const std::vector<std::string> expected = {"Anrufe", "Anrufer", "Name", "Number", "Anna", "0301234", "Bert", "0409876"};
  EXPECT_EQ(texts, expected);
}

// --- the design creator -----------------------------------------------------------------

class DesignCreator : public ::testing::Test {
protected:
  // Binds the design creator to a report and its designer and records every control that the
  // designer announces, in the order of the calls.
  DesignCreator() {
    table_ = f_.Table("Calls", "Caller_Name:C:20::\r\nNumber:C:15::\r\n", {"Anna,0301234"});
    table_->FieldByName("Caller_Name")->SetDisplayLabel("Anrufer");
    creator_.Report = f_.report;
    creator_.Designer = f_.designer;
    f_.designer->AfterReportComponentCreated = [this](TControl* c) { announced_.push_back(c); };
    font_.SetSize(10);
  }
  designertest::EngineFixture f_;
  TtxtDataset* table_ = nullptr;
  TBRDReportCreator creator_{nullptr};
  // Plain pointers to controls the report owns. They are good only until the next build clears the
  // report, so the list must be emptied between builds.
  std::vector<TControl*> announced_;
  TFont font_;
};

TEST_F(DesignCreator, FieldNamesComeFromDisplayLabels) {
  struct Row {
    const char* label;
    const char* field;
  };
  // Only an exact display label is translated: the lower-case anrufer comes back unchanged. So do
  // a field name and a text that matches nothing, which lets callers pass labels and field names
  // alike.
  const Row rows[] = {{"Anrufer", "Caller_Name"}, {"Number", "Number"}, {"anrufer", "anrufer"}, {"Caller_Name", "Caller_Name"},
                      {"Fehlt", "Fehlt"}};
  for (const Row& r : rows) EXPECT_EQ(creator_.FieldNameFromLabel(table_, r.label), r.field) << r.label;
  // The base creator does no translation and returns the label as it is.
  TBandreportCreator plain(nullptr);
  EXPECT_EQ(plain.FieldNameFromLabel(table_, "Anrufer"), "Anrufer");
}

TEST_F(DesignCreator, EveryBandAndElementIsAnnouncedOnceBandsFirst) {
  // The fields are named by display label where there is one, so the builds below also depend on
  // the creator translating Anrufer to Caller_Name.
  const std::vector<std::string> fields = {"Anrufer", "Number"};
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    std::vector<TControl*> made;
    // Bands sit directly in the report and elements directly in a band, so two levels reach
    // everything a builder made.
    for (TControl* band : f_.report->ControlList()) {
      made.push_back(band);
      for (TControl* e : static_cast<TWinControl*>(band)->ControlList()) made.push_back(e);
    }
    ASSERT_FALSE(made.empty());
    // Equal sizes rule out announcements of controls that are not in the report. Together with the
    // count of one for each control below, the two sets match exactly.
    EXPECT_EQ(announced_.size(), made.size());
    for (TControl* c : made) {
      EXPECT_EQ(std::count(announced_.begin(), announced_.end(), c), 1) << c->Name();
      // A band is announced before its contents.
      if (c->Parent() != f_.report) {
        auto band = std::find(announced_.begin(), announced_.end(), c->Parent());
        // A smaller iterator means an earlier announcement. For a band that was not announced at
        // all the search gives the end of the list, and the comparison fails as well.
        EXPECT_LT(band, std::find(announced_.begin(), announced_.end(), c)) << c->Name();
      }
    }
    // The next build replaces these controls, and a new one may get the address of an old one.
    // Pointers left in the list would then be counted twice.
    announced_.clear();
  };
  creator_.BuildListReport(table_, fields, "T", true, true, true, true, true, true, true, font_, font_);
  check("list");
  creator_.BuildSingleFormReport(table_, fields, "T", true, true, true, font_, font_);
  check("single form");
  creator_.BuildTabularReport(table_, fields, "T", true, true, true, true, true, true, true, font_, font_, false, -1);
  check("tabular");
  TBandreportCreator::TLabelGeometry g;
  g.LabelHeight = 20;
  // A row space is given so that both label builds also make the child band, which has to be
  // announced like the others.
  g.RowSpace = 5;
  creator_.BuildLabelReport(nullptr, {}, "", false, false, false, font_, font_, g);
  check("labels");
  creator_.BuildLabelReport(table_, fields, "", true, true, true, font_, font_, g);
  check("labels over a table");
}

TEST_F(DesignCreator, MakesTheDesignClasses) {
  creator_.BuildTabularReport(table_, {"Anrufer"}, "T", true, true, false, false, false, false, true, font_, font_, false,
                              -1);
  // Maps each component's name to its class. A name that was not created gives an empty string in
  // the checks below and so fails there.
  std::map<std::string, std::string> classes;
  for (TControl* band : f_.report->ControlList()) {
    classes[band->Name()] = band->ClassName();
    for (TControl* e : static_cast<TWinControl*>(band)->ControlList()) classes[e->Name()] = e->ClassName();
  }
  EXPECT_EQ(classes["Detailband"], "TBRDesignBand");
  EXPECT_EQ(classes["Titleband"], "TBRDesignBand");
  EXPECT_EQ(classes["BRLabel1"], "TBRDesignLabel");
  EXPECT_EQ(classes["BRDBText1"], "TBRDesignDBText");
  EXPECT_EQ(classes["BRShape1"], "TBRDesignShape");
  // The label Anrufer passed to the builder has become the field name, because the data text has
  // to be bound to the field itself.
  EXPECT_EQ(static_cast<TBRDBText*>(f_.root->FindComponent("BRDBText1"))->DataField(), "Caller_Name");
  // With a title the page header starts on the second page.
  EXPECT_TRUE(GetBoolPropByName(f_.root->FindComponent("Pageheader"), "NotOnFirstPage"));
  // The same build without a title band: now the page header has to appear on the first page too.
  creator_.BuildTabularReport(table_, {"Anrufer"}, "T", true, false, false, false, false, false, true, font_, font_,
                              false, -1);
  EXPECT_FALSE(GetBoolPropByName(f_.root->FindComponent("Pageheader"), "NotOnFirstPage"));
  TBandreportCreator::TLabelGeometry g;
  g.RowSpace = 2;
  creator_.BuildLabelReport(nullptr, {}, "", false, false, false, font_, font_, g);
  // Class names are compared letter by letter, and the loop band's is written with a small b in
  // band, unlike the child band's.
  EXPECT_EQ(f_.report->ControlList()[0]->ClassName(), "TBRDesignLoopband");
  EXPECT_EQ(f_.report->ControlList()[1]->ClassName(), "TBRDesignChildBand");
}

TEST_F(DesignCreator, TheBaseCreatorAnnouncesNothing) {
  TBandreportCreator plain(nullptr);
  // The same report with the same designer callback, so the kind of creator is the only difference
  // from the tests above.
  plain.Report = f_.report;
  plain.BuildListReport(table_, {"Number"}, "T", true, true, true, true, true, true, true, font_, font_);
  // Shows that the build did make controls, without which the empty list of announcements would
  // prove nothing.
  EXPECT_GT(f_.report->ControlCount(), 0);
  EXPECT_TRUE(announced_.empty());
}

}  // namespace
