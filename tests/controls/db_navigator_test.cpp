// The navigator bar and the standard data grid over the people table.

#include <QToolButton>

#include "controls/db_navigator.h"
#include "controls/std_db_grid.h"
#include "grid_fixture.h"
#include "platform/text.h"

namespace gridtest {
namespace {

// Every test starts on a bar bound to a table of four records, standing on the first. The tests
// press buttons through BtnClick, then compare the table's state and the flag string from
// Enabled().
class NavigatorTest : public GridFixture {
protected:
  void SetUp() override {
    GridFixture::SetUp();
    Open(4);
    // The form is the Qt parent and deletes the bar, so nav_ is a plain pointer, valid only while
    // form_ lives.
    nav_ = new TDBNavigator(form_.get());
    nav_->SetDataSource(source_.get());
  }
  // Enabled buttons as a string of 10 flags, first to refresh.
  std::string Enabled() {
    std::string s;
    // Walks the enum as integers, so the buttons must keep consecutive values in bar order; the
    // position of a flag in the string depends on it.
    for (int b = nbFirst; b <= nbRefresh; ++b) s += nav_->Button(static_cast<TNavigateBtn>(b))->isEnabled() ? '1' : '0';
    return s;
  }
  TDBNavigator* nav_ = nullptr;
};

TEST_F(NavigatorTest, GermanHints) {
  // The expected texts are CP1252 bytes. The literal is split after \xFC because the following "c"
  // is a hex digit and would be read as part of the escape.
  const char* hints[] = {"Erster Datensatz",     "Einen Datensatz zur\xFC" "ck", "Einen Datensatz weiter",
                         "Letzter Datensatz",    "Datensatz einf\xFCgen",         "Datensatz l\xF6schen",
                         "Datensatz bearbeiten", "\xC4nderungen best\xE4tigen",    "\xC4nderungen aufheben",
                         "Daten aktualisieren"};
  // The enum value indexes hints directly, which needs nbFirst to be 0 and the array to follow the
  // button order.
  for (int b = nbFirst; b <= nbRefresh; ++b)
    EXPECT_EQ(text::QStringToCp1252(nav_->Button(static_cast<TNavigateBtn>(b))->toolTip()), hints[b]);
}

TEST_F(NavigatorTest, ButtonsFollowPositionAndState) {
  //                 F P N L I D E P C R
  EXPECT_EQ(Enabled(), "0011111001");  // at the start
  // On record 2 of 4 there are neighbours both ways, so all four movement flags turn on.
  nav_->BtnClick(nbNext);
  EXPECT_EQ(Enabled(), "1111111001");
  nav_->BtnClick(nbLast);
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(Enabled(), "1100111001");
  nav_->BtnClick(nbEdit);
  EXPECT_EQ(table_->State(), dsEdit);
  // Editing swaps three flags: Edit goes off, Post and Cancel come on. Next and Last stay off
  // because the table is still on record 4.
  EXPECT_EQ(Enabled(), "1100110111");
  nav_->BtnClick(nbCancel);
  EXPECT_EQ(table_->State(), dsBrowse);
  nav_->SetVisibleButtons({nbFirst, nbLast});
  // isHidden reports an explicit hide, so the check does not depend on the form being on screen.
  EXPECT_TRUE(nav_->Button(nbNext)->isHidden());
  EXPECT_FALSE(nav_->Button(nbLast)->isHidden());
}

// The count goes 4, 4, 3, 2: Cancel keeps the record, OK deletes it, and with confirmation off the
// last delete happens without a third question.
TEST_F(NavigatorTest, DeleteAsksFirst) {
  answer_ = gui::IDCANCEL;
  nav_->BtnClick(nbDelete);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "Datensatz l\xF6schen?");
  EXPECT_EQ(table_->RecordCount(), 4);
  answer_ = gui::IDOK;
  nav_->BtnClick(nbDelete);
  EXPECT_EQ(table_->RecordCount(), 3);
  nav_->SetConfirmDelete(false);
  nav_->BtnClick(nbDelete);
  EXPECT_EQ(asked_.size(), 2u);
  EXPECT_EQ(table_->RecordCount(), 2);
}

class StdGridTest : public GridFixture {};

TEST_F(StdGridTest, ColumnsAndTitleClick) {
  Open(4);
  auto* g = new TDBGrid(form_.get());
  g->setGeometry(10, 10, 460, 200);
  g->SetDataSource(source_.get());
  TColumn id;
  id.FieldName = "ID";
  id.Title.Caption = "Nr";
  id.ReadOnly = true;
  id.Width = 40;
  TColumn name;
  name.FieldName = "Name";
  name.Title.FontColor = Qt::red;
  name.Color = Qt::yellow;
  TColumn city;
  city.FieldName = "City";
  city.Visible = false;
  g->SetColumns({id, name, city});
  g->show();
  QApplication::processEvents();
  // The invisible City column takes no grid column at all, rather than one of zero width.
  ASSERT_EQ(g->ColCount(), 3);  // indicator, ID, Name
  // GetColField counts data columns from 0, while ColWidths, TabStops and CellRect count the
  // indicator as column 0. So ID is 0 here and 1 below.
  EXPECT_EQ(g->GetColField(0)->FieldName(), "ID");
  EXPECT_EQ(g->GetColField(1)->FieldName(), "Name");
  EXPECT_EQ(g->ColWidths(1), 40);
  EXPECT_FALSE(g->TabStops(1));
  EXPECT_TRUE(g->TabStops(2));
  // The yellow column paints yellow behind its text.
  const QImage shot = g->viewport()->grab(g->CellRect(2, 2)).toImage();
  // Samples three pixels from the right edge at mid height, away from the text. Row 0 holds the
  // titles, so row 2 is the second record and not the current one.
  EXPECT_EQ(shot.pixelColor(shot.width() - 3, shot.height() / 2), QColor(Qt::yellow));
  // A read-only column refuses typing.
  g->setFocus();
  g->SelectColumn(0);
  QTest::keyClick(g, Qt::Key_5);
  EXPECT_EQ(table_->State(), dsBrowse);
  // A title click names its column.
  std::string clicked;
  g->OnTitleClick = [&](TDBGrid*, TColumn& c) { clicked = c.FieldName; };
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(2, 0).center());
  EXPECT_EQ(clicked, "Name");
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(1, 0).center());
  EXPECT_EQ(clicked, "ID");
}

TEST_F(StdGridTest, DefaultColumnsStillNameTheClickedTitle) {
  Open(4);
  auto* g = new TDBGrid(form_.get());
  g->setGeometry(10, 10, 460, 200);
  g->SetDataSource(source_.get());
  g->show();
  QApplication::processEvents();
  // Without SetColumns the list stays empty, yet the click handler must still receive a TColumn
  // that carries the field name.
  ASSERT_TRUE(g->Columns().empty());
  ASSERT_GE(g->ColCount(), 3);
  std::vector<std::string> clicked;
  g->OnTitleClick = [&](TDBGrid*, TColumn& c) { clicked.push_back(c.FieldName); };
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(2, 0).center());
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(1, 0).center());
  ASSERT_EQ(clicked.size(), 2u);
  // The clicks went to grid column 2 and then 1, so the data column indexes come out as 1 and then
  // 0.
  EXPECT_EQ(clicked[0], g->GetColField(1)->FieldName());
  EXPECT_EQ(clicked[1], g->GetColField(0)->FieldName());
}

}  // namespace
}  // namespace gridtest
