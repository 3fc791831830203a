// Design bands: sub-detail and group bands dragged by the component mover
// take their run order from their new place among the bands of the same
// class and master, keep their links and add-ons; the print chains.
#include <gtest/gtest.h>

#include "designer/stream/property_addons.h"
#include "tests/designer/support/design_report_fixture.h"

using designertest::DesignFixture;

namespace {

class Reorder : public ::testing::Test {
protected:
  Reorder() : f_("Reorder") {
    table_ = f_.Table("Rows", "Name:C:20::\r\n", {"R1"});
    f_.report->SetDataSet(table_);
    detail_ = f_.Band("Detail", TBRBandType::rbDetail, 100);
    for (const char* name : {"SubA", "SubB", "SubC"}) {
      auto* sub = f_.Add<TBRDesignSubdetail>(name, 100);
      sub->SetMaster(f_.report);
      sub->SetOnNeedData(nullptr);
      sub->SetPrintIfEmpty(true);
      sub->AfterPrint = [this](TBRCustomBand* band, bool printed) {
        if (printed) log_.push_back(band->Name());
      };
      subs_.push_back(sub);
    }
    // A sub-detail of another master between them.
    other_ = f_.Add<TBRDesignSubdetail>("OtherMaster", 100);
    other_->SetMaster(subs_[0]);
    auto* header = f_.Band("SubAHeader", TBRBandType::rbGroupHeader, 50);
    subs_[0]->SetHeaderBand(header);
    f_.host->Addons()->SetBoolValue(subs_[1], "BlockEdit", true);
    f_.host->Addons()->SetIntValue(subs_[2], "GroupID", 5);
  }

  std::vector<std::string> RunOrder() {
    log_.clear();
    f_.report->ApplyLabelLayout();
    f_.report->PrepareReport();
    f_.report->RemoveLabelLayout();
    return log_;
  }

  // The mover's drag: CompMoverMoving around a bounds change.
  void Drag(TBRDesignSubdetail* band, int top) {
    band->CompMoverMoving = true;
    band->SetBounds(band->Left(), top, band->Width(), band->Height());
    band->CompMoverMoving = false;
  }

  DesignFixture f_;
  TtxtDataset* table_;
  TBRDesignBand* detail_;
  std::vector<TBRDesignSubdetail*> subs_;
  TBRDesignSubdetail* other_;
  std::vector<std::string> log_;
};

TEST_F(Reorder, DraggingChangesTheRunOrder) {
  EXPECT_EQ(RunOrder(), (std::vector<std::string>{"SubA", "SubB", "SubC"}));
  // SubC above the first one becomes the first.
  Drag(subs_[2], subs_[0]->Top() - 1);
  EXPECT_EQ(RunOrder(), (std::vector<std::string>{"SubC", "SubA", "SubB"}));
  // SubC below all of them becomes the last.
  Drag(subs_[2], f_.report->Height() - 5);
  EXPECT_EQ(RunOrder(), (std::vector<std::string>{"SubA", "SubB", "SubC"}));
  // SubA between SubB and SubC; OtherMaster (another master) is ignored.
  Drag(subs_[0], subs_[1]->Top() + 1);
  EXPECT_EQ(RunOrder(), (std::vector<std::string>{"SubB", "SubA", "SubC"}));
  // A horizontal move changes nothing.
  Drag(subs_[1], subs_[1]->Top());
  EXPECT_EQ(RunOrder(), (std::vector<std::string>{"SubB", "SubA", "SubC"}));
  // Without the mover's flag a bounds change is just a bounds change.
  subs_[2]->SetBounds(subs_[2]->Left(), 0, subs_[2]->Width(), subs_[2]->Height());
  EXPECT_EQ(RunOrder(), (std::vector<std::string>{"SubB", "SubA", "SubC"}));
  EXPECT_FALSE(subs_[0]->CompMoverMoving);

  // Links and add-ons survived, and the selection frame came to the front.
  EXPECT_EQ(subs_[0]->HeaderBand(), f_.root->FindComponent("SubAHeader"));
  EXPECT_EQ(other_->Master(), subs_[0]);
  EXPECT_TRUE(f_.host->Addons()->GetBoolValue(subs_[1], "BlockEdit"));
  EXPECT_EQ(f_.host->Addons()->GetIntValue(subs_[2], "GroupID"), 5);
  EXPECT_EQ(std::count(f_.host->Log.begin(), f_.host->Log.end(), "front"), 3);
  for (auto* sub : subs_) EXPECT_EQ(sub->Owner(), f_.root.get());
}

TEST(DesignBands, ABandOnAPlainReportPrintsWithItsOwnEventsOnly) {
  DesignFixture f("PlainReport");
  auto report = component::MakeOwned<TBandRep>();
  report->ShowProgressWindow = false;
  auto* band = new TBRDesignBand(report.get());
  band->SetParent(report.get());
  band->SetBandType(TBRBandType::rbTitle);
  band->EditorEnabled = false;
  band->Expression = "1=2";
  band->StartPageNum = 5;
  std::vector<std::string> log;
  band->BeforePrint = [&](TBRCustomBand*, bool& print) { log.push_back(print ? "before+" : "before-"); };
  band->AfterPrint = [&](TBRCustomBand*, bool printed) { log.push_back(printed ? "after+" : "after-"); };
  report->PrepareReport();
  EXPECT_EQ(log, (std::vector<std::string>{"before+", "after+"}));
  EXPECT_TRUE(band->LastPrintDecision);
}

}  // namespace
