// Element factories: the classes each factory makes, names from their
// bases (freed names reused), positions, sizes clipped to the band and the
// first settings of each kind.
#include <gtest/gtest.h>

#include "designer/engine/ctrl_factory.h"
#include "designer/stream/property_access.h"
#include "report/band_rep.h"
#include "tests/designer/support/design_report_fixture.h"

using designertest::DesignFixture;

namespace {

// Runs a plain and a designer element factory against one small report, which googletest builds
// afresh for each test. The Create calls hand back bare objects with an owner only, while the Add
// calls also put the object on a parent, set its first properties and, except for a report, give
// it a name. Numbers in names depend on what the report's root already holds, so the order of Add
// calls inside a test decides the names it expects. The expected heights depend on the band the
// fixture prepares.
class Factory : public ::testing::Test {
protected:
  // The height of 100 is what the clipped sizes are worked out from: an element placed at top 75
  // has 25 left. Changing it breaks the expected heights in PositionsAndSizesPerKind.
  Factory() : f_("Factory") { band_ = f_.Band("Detail", TBRBandType::rbDetail, 0); band_->SetHeight(100); }
  // Declared first, so it is built before the factories and destroyed after them.
  DesignFixture f_;
  TBRDesignBand* band_ = nullptr;
  TBRDCtrlFactory design_{nullptr};
  TBRCtrlFactory plain_{nullptr};
};

// The creators take the base factory by reference, so the designer's classes appear only if the
// Create methods dispatch virtually to the derived factory.
TEST_F(Factory, CreatorsMakeTheirFactorysClasses) {
  using Creator = TPersistent* (*)(TBRCtrlFactory&, TComponent*);
  // One creator is run on both factories, giving the class name expected from each. The explicit
  // return type on the lambdas lets creators with different result types share one function
  // pointer type. The report is the one row where both factories give the same class.
  struct Row {
    Creator create;
    const char* plain;
    const char* design;
  };
  const Row rows[] = {
      {[](TBRCtrlFactory& f, TComponent* o) -> TPersistent* { return f.CreateBand(o); }, "TBRBand", "TBRDesignBand"},
      {[](TBRCtrlFactory& f, TComponent* o) -> TPersistent* { return f.CreateSubDetail(o); }, "TBRSubDetail", "TBRDesignSubdetail"},
      {[](TBRCtrlFactory& f, TComponent* o) -> TPersistent* { return f.CreateChildBand(o); }, "TBRChildBand", "TBRDesignChildBand"},
      {[](TBRCtrlFactory& f, TComponent* o) -> TPersistent* { return f.CreateGroup(o); }, "TBRGroup", "TBRDesignGroup"},
      {[](TBRCtrlFactory& f, TComponent* o) -> TPersistent* { return f.CreateReport(o); }, "TBandRep", "TBandRep"},
      {[](TBRCtrlFactory& f, TComponent* o) -> TPersistent* { return f.CreateSysData(o); }, "TBRSysData", "TBRDesignSysdata"},
      {[](TBRCtrlFactory& f, TComponent* o) -> TPersistent* { return f.CreateLabel(o); }, "TBRLabel", "TBRDesignLabel"},
      {[](TBRCtrlFactory& f, TComponent* o) -> TPersistent* { return f.CreateDBText(o); }, "TBRDBText", "TBRDesignDBText"},
      {[](TBRCtrlFactory& f, TComponent* o) -> TPersistent* { return f.CreateShape(o); }, "TBRShape", "TBRDesignShape"},
      {[](TBRCtrlFactory& f, TComponent* o) -> TPersistent* { return f.CreateExpression(o); }, "TBRExpr", "TBRDesignExpr"},
      {[](TBRCtrlFactory& f, TComponent* o) -> TPersistent* { return f.CreateMemo(o); }, "TBRMemo", "TBRDesignMemo"},
      {[](TBRCtrlFactory& f, TComponent* o) -> TPersistent* { return f.CreateImage(o); }, "TBRImage", "TBRDesignImage"},
      {[](TBRCtrlFactory& f, TComponent* o) -> TPersistent* { return f.CreateDBImage(o); }, "TBRDBImage", "TBRDesignDBImage"},
      {[](TBRCtrlFactory& f, TComponent* o) -> TPersistent* { return f.CreateRichText(o); }, "TBRRichText", "TBRDesignRichtext"},
      {[](TBRCtrlFactory& f, TComponent* o) -> TPersistent* { return f.CreateDBRichText(o); }, "TBRDBRichText", "TBRDesignDBRichtext"},
  };
  // The objects are never freed here; they stay with the root as their owner. A new row must make
  // a control, because the casts below are unchecked.
  for (const auto& r : rows) {
    auto* p = r.create(plain_, f_.root.get());
    auto* d = r.create(design_, f_.root.get());
    EXPECT_EQ(p->ClassName(), r.plain);
    EXPECT_EQ(d->ClassName(), r.design);
    // Owned by the given owner, unnamed, on no parent.
    for (auto* c : {static_cast<TComponent*>(p), static_cast<TComponent*>(d)}) {
      EXPECT_EQ(c->Owner(), f_.root.get());
      EXPECT_EQ(c->Name(), "");
      EXPECT_EQ(static_cast<TControl*>(c)->Parent(), nullptr);
    }
  }
}

// The name's base and the caption are separate texts: the name has "Reportlabel", the caption
// "ReportLabel".
TEST_F(Factory, NamesComeFromTheBaseAndFreedNamesReturn) {
  auto* l1 = design_.AddLabel(band_, 0, 0);
  auto* l2 = design_.AddLabel(band_, 0, 0);
  EXPECT_EQ(l1->Name(), "Reportlabel1");
  EXPECT_EQ(l2->Name(), "Reportlabel2");
  EXPECT_EQ(GetStrPropByName(l1, "Caption"), "ReportLabel");
  // Leaves a gap below Reportlabel2. The next label fills it with number 1 instead of going on to
  // 3, so the lowest free number is taken. l1 must not be used after this.
  l1->Free();
  EXPECT_EQ(design_.AddLabel(band_, 0, 0)->Name(), "Reportlabel1");
  struct Row {
    TBRPrintable* element;
    const char* name;
  };
  // Each base counts on its own: the labels already made do not move these names on from 1.
  const Row rows[] = {
      {design_.AddSysData(band_, 0, 0), "Sysdata1"},   {design_.AddExpression(band_, 0, 0), "Expression1"},
      {design_.AddDBText(band_, 0, 0), "DBText1"},     {design_.AddShape(band_, 0, 0), "Shape1"},
      {design_.AddMemo(band_, 0, 0), "Memo1"},         {design_.AddImage(band_, 0, 0), "Image1"},
      {design_.AddDBImage(band_, 0, 0), "DBImage1"},   {design_.AddRichText(band_, 0, 0), "Richtext1"},
      {design_.AddDBRichText(band_, 0, 0), "DBRichtext1"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.element->Name(), r.name);
    EXPECT_EQ(r.element->Owner(), f_.root.get()) << r.name;
    EXPECT_EQ(r.element->Parent(), band_) << r.name;
  }
  // A name taken in another case counts as taken.
  f_.Label(band_, "SHAPE2", "x");
  // Shape1 exists from the rows above and the label SHAPE2 blocks Shape2, which leaves 3. The
  // blocking element is a label, so names are compared across kinds.
  EXPECT_EQ(design_.AddShape(band_, 0, 0)->Name(), "Shape3");
}

TEST_F(Factory, PositionsAndSizesPerKind) {
  struct Row {
    TBRPrintable* element;
    int left, top, width, height;
  };
  // An unowned shape supplies the class's own size, so the rows need not repeat its numbers.
  TBRDesignShape shape(nullptr);
  const int shapeHeight = shape.Height();
  // Where clipping applies, the height is the smaller of the usual height and 100 less the top: a
  // memo at 75 gets min(40, 25) = 25, at 10 it keeps 40. Images are not clipped: at 95 they stay
  // 60 high and reach past the band's end. A width of -1 means the width is not checked.
  const Row rows[] = {
      {design_.AddSysData(band_, 7, 9), 7, 9, 60, 20},
      {design_.AddImage(band_, 5, 95), 5, 95, 60, 60},
      {design_.AddDBImage(band_, 3, 4), 3, 4, 60, 60},
      // Memos: 150 wide, 40 high unless the band ends sooner.
      {design_.AddMemo(band_, 10, 75), 10, 75, 150, 25},
      {design_.AddMemo(band_, 10, 10), 10, 10, 150, 40},
      {design_.AddShape(band_, 1, 90), 1, 90, shape.Width(), 10},
      {design_.AddShape(band_, 1, 0), 1, 0, shape.Width(), shapeHeight},
      {design_.AddDBRichText(band_, 2, 80), 2, 80, -1, 20},
      {design_.AddDBRichText(band_, 2, 10), 2, 10, -1, 50},
      // Rich text keeps its class's 100 x 100 unless the band ends sooner.
      {design_.AddRichText(band_, 4, 0), 4, 0, 100, 100},
      {design_.AddRichText(band_, 4, 70), 4, 70, 100, 30},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.element->Name());
    EXPECT_EQ(r.element->Left(), r.left);
    EXPECT_EQ(r.element->Top(), r.top);
    if (r.width >= 0) {
      EXPECT_EQ(r.element->Width(), r.width);
    }
    EXPECT_EQ(r.element->Height(), r.height);
  }
  auto* memo = design_.AddMemo(band_, 0, 0);
  EXPECT_FALSE(GetBoolPropByName(memo, "AutoSize"));
  EXPECT_EQ(memo->Cursor(), crArrow);
  EXPECT_FALSE(memo->TabStop());
  EXPECT_TRUE(GetBoolPropByName(design_.AddLabel(band_, 0, 0), "AutoSize"));
}

// A height of -1 keeps the class's own height, while other values are set as given.
TEST_F(Factory, BandsOnTheReport) {
  auto* title = design_.AddBand(f_.report, TBRBandType::rbSummary, -1);
  EXPECT_EQ(title->ClassName(), "TBRDesignBand");
  EXPECT_EQ(title->Name(), "Band1");
  EXPECT_EQ(title->BandType(), TBRBandType::rbSummary);
  EXPECT_EQ(title->Parent(), f_.report);
  EXPECT_EQ(title->Owner(), f_.root.get());
  TBRDesignBand fresh(nullptr);
  EXPECT_EQ(title->Height(), fresh.Height());
  auto* sub = design_.AddSubDetail(f_.report, 33);
  EXPECT_EQ(sub->Name(), "Band2");
  EXPECT_EQ(sub->Height(), 33);
  EXPECT_EQ(sub->BandType(), TBRBandType::rbSubDetail);
  EXPECT_EQ(design_.AddGroup(f_.report, -1)->BandType(), TBRBandType::rbGroupHeader);
  EXPECT_EQ(design_.AddChildBand(f_.report, 12)->BandType(), TBRBandType::rbChild);
  // The sub-detail, group and child bands share the base "Band" and took 2 to 4, so this one is
  // Band5. The number carries over to a different factory object, so it comes from the names in
  // use and not from a count kept in each factory. The fixture's own band is called Detail and
  // uses up no number.
  auto* plainBand = plain_.AddBand(f_.report, TBRBandType::rbTitle, 50);
  EXPECT_EQ(plainBand->ClassName(), "TBRBand");
  EXPECT_EQ(plainBand->Name(), "Band5");
  // A report on a panel: owned by the panel's owner, no name.
  auto* report = design_.AddReport(band_);
  EXPECT_EQ(report->Owner(), f_.root.get());
  EXPECT_EQ(report->Parent(), band_);
  EXPECT_EQ(report->Name(), "");
}

}  // namespace
