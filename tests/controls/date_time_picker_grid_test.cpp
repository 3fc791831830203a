// The picker as the cell editor of a date-time column in the real TdcDBGrid:
// a typed digit lands in it, navigation keys go back to the grid, and
// leaving the cell writes the field.
#include "controls/date_time_picker.h"
#include <fstream>

#include "grid_fixture.h"
#include "picker_support.h"

namespace gridtest {
namespace {

class GridHostedPickerTest : public GridFixture {
protected:
  void OpenCalls() {
    std::ofstream(folder_ + "People.tlk") << "ID:I:0::\r\nName:C:20::\r\nDatum:D:0::\r\n~\r\n"
                                             "1,A,2005-03-15 14:30:05,\r\n2,B,2005-03-16 09:00:00,\r\n";
    Open(2);
    grid_->SelectColumn(2);
    QApplication::processEvents();
    picker_ = grid_->DateTimePicker();
  }
  std::string Datum() { return FormatDateTime("dd.mm.yyyy hh:nn:ss", table_->FieldByName("Datum")->AsDateTime()); }
  TdcDBCustomDateTimePicker* picker_ = nullptr;
};

TEST_F(GridHostedPickerTest, ATypedDigitLandsInThePickerAndLeavingWritesTheField) {
  pickertest::Capture capture;
  OpenCalls();
  ASSERT_NE(picker_, nullptr);
  ASSERT_TRUE(picker_->isVisible());
  grid_->setFocus();
  QApplication::processEvents();
  Type("2");
  EXPECT_TRUE(picker_->hasFocus());
  EXPECT_EQ(text::QStringToCp1252(picker_->text()), "2.03.2005 14:30:05");
  Type("4");
  EXPECT_EQ(text::QStringToCp1252(picker_->text()), "24.03.2005 14:30:05");
  EXPECT_TRUE(form_->grab().save(QStringLiteral("picker_in_grid.png")));
  // Down with the whole text selected goes back to the grid: the next row.
  picker_->selectAll();
  Key(Qt::Key_Down);
  EXPECT_TRUE(grid_->hasFocus());
  EXPECT_EQ(Id(), 2);
  table_->First();
  EXPECT_EQ(Datum(), "24.03.2005 14:30:05");
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(GridHostedPickerTest, PageKeysAndEscapeWithoutChangesGoBackToTheGrid) {
  OpenCalls();
  ASSERT_NE(picker_, nullptr);
  picker_->setFocus();
  QApplication::processEvents();
  Key(Qt::Key_PageDown);
  EXPECT_TRUE(grid_->hasFocus());
  picker_ = grid_->DateTimePicker();
  picker_->setFocus();
  QApplication::processEvents();
  Key(Qt::Key_Escape);
  EXPECT_TRUE(grid_->hasFocus());
}

}  // namespace
}  // namespace gridtest
