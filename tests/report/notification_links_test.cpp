// Report elements hear only of the components they refer to: a data-field
// text is not told of every other element that comes or goes, and still
// forgets its data set and its band its report.
#include <gtest/gtest.h>

#include <memory>

#include "band_rep_fixture.h"
#include "report/br_bands.h"

using reporttest::BandRepFixture;

namespace {

// Counts what reaches a data-field text (no class information of its own:
// it hears what TBRDBText hears).
class TCountingDBText : public TBRDBText {
public:
  using TBRDBText::TBRDBText;
  std::vector<std::string> Heard;

protected:
  void Notification(TComponent* component, TOperation operation) override {
    TBRDBText::Notification(component, operation);
    Heard.push_back((operation == opInsert ? "+" : "-") + component->Name());
  }
};

class NotificationLinks : public ::testing::Test, public BandRepFixture {};

TEST_F(NotificationLinks, ADataFieldTextHearsOnlyOfItsDataSet) {
  auto* band = Band("Detail", TBRBandType::rbDetail, 100);
  auto* table = Table("One", "Name:C:20::\r\n", {"X"});
  auto* text = Control<TCountingDBText>(band, "Text1", 0, 0, 300, 40);
  text->SetDataSet(table);
  text->SetDataField("Name");
  for (const char* name : {"A", "B", "C"}) Label(band, name, name);
  root_->FindComponent("B")->Free();
  auto* unrelated = Table("Two", "Name:C:20::\r\n", {"Y"});
  unrelated->Free();
  EXPECT_TRUE(text->Heard.empty());
  EXPECT_EQ(text->DataSet(), table);
  table->Free();
  EXPECT_EQ(text->Heard, std::vector<std::string>{"-One"});
  EXPECT_EQ(text->DataSet(), nullptr);
}

TEST_F(NotificationLinks, ADataSetHandedToAnotherOwnerIsDroppedByTheTextsOfItsOldOwner) {
  auto* band = Band("Detail", TBRBandType::rbDetail, 100);
  auto* table = Table("One", "Name:C:20::\r\n", {"X"});
  auto* text = Control<TCountingDBText>(band, "Text1", 0, 0, 300, 40);
  text->SetDataSet(table);
  auto elsewhere = std::make_unique<TComponent>(nullptr);
  auto* watcher = new TCountingDBText(elsewhere.get());  // linked, but not below the old owner
  watcher->SetDataSet(table);
  elsewhere->InsertComponent(table);
  EXPECT_EQ(text->Heard, std::vector<std::string>{"-One"});
  EXPECT_EQ(text->DataSet(), nullptr);
  EXPECT_TRUE(watcher->Heard.empty());
  EXPECT_EQ(watcher->DataSet(), table);
}

TEST_F(NotificationLinks, ABandBoundToAReportOfAnotherOwnerForgetsItWhenItIsFreed) {
  auto* other = new TBandRep(root_.get());
  other->SetName("Other");
  auto elsewhere = std::make_unique<TComponent>(nullptr);
  auto* band = new TBRBand(elsewhere.get());
  band->BindReport(other);
  EXPECT_EQ(band->ParentReport(), other);
  other->Free();
  EXPECT_EQ(band->ParentReport(), nullptr);
}

}  // namespace
