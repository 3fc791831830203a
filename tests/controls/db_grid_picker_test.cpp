// Date-time cells of the grid are edited by the grid's own date-time picker.

#include <fstream>

#include "controls/date_time_picker.h"
#include "grid_fixture.h"

namespace gridtest {
namespace {

class GridPickerTest : public GridFixture {};

TEST_F(GridPickerTest, DateTimeCellsAreEditedByTheGridsPicker) {
  std::ofstream(folder_ + "People.tlk") << "ID:I:0::\r\nName:C:20::\r\nDatum:D:0::\r\n~\r\n1,A,,\r\n2,B,,\r\n";
  TdcDBCustomDateTimePicker* created = nullptr;
  int createdCount = 0;
  Open(2, 480, 240, [&] {
    grid_->OnCreateDateTimePicker = [&](TdcDBGrid*, TdcDBCustomDateTimePicker* p) {
      created = p;
      ++createdCount;
    };
  });
  EXPECT_TRUE(grid_->HasCellControl(3, 1));
  EXPECT_FALSE(grid_->HasCellControl(2, 1));
  grid_->SelectColumn(2);
  QApplication::processEvents();
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created, grid_->DateTimePicker());
  EXPECT_EQ(grid_->CurrentCellControl(), created);
  EXPECT_TRUE(created->isVisible());
  EXPECT_EQ(created->Field(), table_->FieldByName("Datum"));
  EXPECT_EQ(created->geometry(), grid_->CellRect(3, 1).translated(grid_->viewport()->geometry().topLeft()));
  EXPECT_FALSE(created->IsReadOnly());
  // No in-place editor on such a cell; other columns hide the picker.
  grid_->SetEditorMode(true);
  EXPECT_FALSE(grid_->InplaceEditor() && grid_->InplaceEditor()->isVisible());
  grid_->SelectColumn(1);
  QApplication::processEvents();
  EXPECT_FALSE(created->isVisible());
  // Created once; switched off, the column is a text column again.
  grid_->SelectColumn(2);
  QApplication::processEvents();
  EXPECT_EQ(createdCount, 1);
  grid_->SetEditControlOptions({ecoSearchOwnerForm, ecoDisableDateTimePicker});
  EXPECT_FALSE(grid_->HasCellControl(3, 1));
}

TEST_F(GridPickerTest, ReadOnlyGridKeepsThePickerReadOnly) {
  std::ofstream(folder_ + "People.tlk") << "ID:I:0::\r\nName:C:20::\r\nDatum:D:0::\r\n~\r\n1,A,,\r\n";
  Open(1);
  grid_->SetUseTFields(false);
  grid_->SetSelected({"ID\t4\tNr", "Datum\t12\tDatum\tT"});
  grid_->SelectColumn(1);
  QApplication::processEvents();
  ASSERT_NE(grid_->DateTimePicker(), nullptr);
  EXPECT_TRUE(grid_->DateTimePicker()->IsReadOnly());
}

}  // namespace
}  // namespace gridtest
