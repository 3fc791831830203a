// Column layout of the grid: Selected entries, titles on several lines,
// property limits, the footer band and layout storage in the registry.

#include <QFontMetrics>

#include <cstdlib>

#include "grid_fixture.h"
#include "platform/registry.h"

namespace gridtest {
namespace {

// Sets the grid's column, title, row and footer properties and checks the sizes, fields and pixels
// that come out. Column numbers come in two kinds here: data columns start at 0 with the first
// field, while raw ones start with the indicator, so the first field is raw column 1. Expected
// text sizes are worked out from the fonts in use, not fixed in pixels, and the last test sends
// the entries through the registry and back.
class GridLayoutColumnsTest : public GridFixture {};

TEST_F(GridLayoutColumnsTest, SelectedEntriesNamingMissingFieldsAreDropped) {
  Open(3);
  grid_->SetUseTFields(false);
  grid_->SetSelected({"ID\t4\tNr", "Gone\t5\tWeg", "name\t8\tName"});
  EXPECT_EQ(grid_->Selected(), (std::vector<std::string>{"ID\t4\tNr", "name\t8\tName"}));
  // Two fields plus the indicator column; the entry for "Gone" has no field and takes no column.
  ASSERT_EQ(grid_->ColCount(), 3);
  EXPECT_EQ(grid_->GetColField(1)->FieldName(), "Name");  // names match without regard to case
  // Entries without the flag are editable columns.
  EXPECT_TRUE(grid_->TabStops(2));
  EXPECT_FALSE(grid_->ColumnReadOnly(1));
}

TEST_F(GridLayoutColumnsTest, FixedDataColumnsStayAndAreNoTabStops) {
  Open(3, 200, 160);
  grid_->SetUseTFields(false);
  grid_->SetSelected({"ID\t6\tNr", "Name\t12\tName", "City\t12\tOrt", "Note\t12\tNotiz"});
  grid_->SetFixedCols(1);
  EXPECT_EQ(grid_->FixedCols(), 1);
  EXPECT_EQ(grid_->TCustomGrid::FixedCols(), 2);  // indicator + ID
  EXPECT_FALSE(grid_->TabStops(1));
  EXPECT_EQ(grid_->SelectedIndex(), 1);
  grid_->SetLeftCol(3);
  EXPECT_FALSE(grid_->CellRect(1, 0).isEmpty());  // the fixed column stays in view
  EXPECT_TRUE(grid_->CellRect(2, 0).isEmpty());
}

TEST_F(GridLayoutColumnsTest, IndicatorGlyphFollowsStateAndColour) {
  Open(3);
  // Counts the pixels of exactly this colour in the indicator cell of the current row. The inset
  // of 1 and 2 pixels keeps the cell's edges out of the count.
  const auto count = [&](QColor c) {
    const QImage img = grid_->viewport()->grab(grid_->CellRect(0, grid_->Row()).adjusted(1, 1, -2, -2)).toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == c;
    return n;
  };
  // The glyph image itself gives the expected number: its dark pixels, below grey 128, are the
  // ones drawn in the indicator colour.
  const auto glyphDark = [](const char* name) {
    const QImage g(QString::fromLatin1(name));
    int n = 0;
    for (int y = 0; y < g.height(); ++y)
      for (int x = 0; x < g.width(); ++x) n += qGray(g.pixel(x, y)) < 128;
    return n;
  };
  EXPECT_EQ(count(Qt::black), glyphDark(":/controls/DCDBGARROW.png"));
  table_->Edit();
  EXPECT_EQ(count(Qt::black), glyphDark(":/controls/DCDBEDIT.png"));
  table_->Cancel();
  grid_->SetIndicatorColor(icYellow);
  EXPECT_EQ(count(Qt::yellow), glyphDark(":/controls/DCDBGARROW.png"));
  EXPECT_EQ(count(Qt::black), 0);
}

TEST_F(GridLayoutColumnsTest, EmptySelectedShowsOneEmptyColumn) {
  Open(3);
  grid_->SetUseTFields(false);
  grid_->SetSelected({});
  EXPECT_EQ(grid_->ColCount(), 2);
  EXPECT_EQ(grid_->GetColField(0), nullptr);
}

TEST_F(GridLayoutColumnsTest, TitleOnTwoLines) {
  Open(3);
  grid_->SetUseTFields(false);
  grid_->SetTitleLines(2);
  // The "~" breaks the title. With a width of 1 the title decides the column's width: its longer
  // line plus 4 pixels.
  grid_->SetSelected({"ID\t1\tNummer~im Verzeichnis", "Name\t8\tName"});
  const QFontMetrics tf(grid_->TitleFont());
  EXPECT_EQ(grid_->RowHeights(0), tf.height() * 2 + 4);
  const int longer = tf.horizontalAdvance(QStringLiteral("im Verzeichnis"));
  EXPECT_GE(grid_->ColWidths(1), longer + 4);
  EXPECT_EQ(grid_->ColWidths(1), std::max(longer, tf.horizontalAdvance(QStringLiteral("Nummer"))) + 4);
}

TEST_F(GridLayoutColumnsTest, PropertyLimits) {
  Open(3);
  const int rowHeight = grid_->DefaultRowHeight();
  grid_->SetTitleLines(0);
  EXPECT_EQ(grid_->TitleLines(), 1);
  grid_->SetTitleLines(-2);
  EXPECT_EQ(grid_->TitleLines(), 1);
  // Zero falls back to 100 percent, not to the nearest small value, so the row height stays at the
  // one read at the start.
  grid_->SetRowHeightPercent(0);
  EXPECT_EQ(grid_->RowHeightPercent(), 100);
  EXPECT_EQ(grid_->DefaultRowHeight(), rowHeight);
  grid_->SetRowHeightPercent(200);
  EXPECT_EQ(grid_->DefaultRowHeight(), rowHeight * 2);
  grid_->SetFooterHeight(-5);
  EXPECT_EQ(grid_->FooterHeight(), 0);
  // Row height: text height + 2, +1 with row lines.
  grid_->SetRowHeightPercent(100);
  EXPECT_EQ(grid_->DefaultRowHeight(), QFontMetrics(grid_->font()).height() + 3);
}

TEST_F(GridLayoutColumnsTest, FooterBandTakesItsHeightFromTheRows) {
  Open(50);
  const int rows = grid_->VisibleRowCount();
  TdcDBGridOptions o = grid_->Options();
  o.Include(dgShowFooter);
  grid_->SetOptions(o);
  // Exactly three rows, each with its 1-pixel line: at a row height of 20 that is 63 pixels, so
  // three rows disappear.
  grid_->SetFooterHeight(3 * (grid_->DefaultRowHeight() + 1));
  EXPECT_EQ(grid_->VisibleRowCount(), rows - 3);
  EXPECT_EQ(grid_->DataLink().BufferCount(), rows - 3);
  int updates = 0;
  grid_->OnUpdateFooter = [&](TdcCustomDBGrid*) { ++updates; };
  grid_->Columns(1).SetFooterValue("Summe");
  QRect band;
  grid_->FooterRect(band);
  EXPECT_EQ(band.bottom(), grid_->viewport()->height() - 1);
  const QImage shot = grid_->viewport()->grab().toImage();
  EXPECT_EQ(shot.pixelColor(band.left() + 2, band.center().y()), grid_->FooterColor());
}

TEST_F(GridLayoutColumnsTest, LayoutInTheRegistry) {
  const std::string reg = folder_ + "registry/";
  // Keeps the registry entries in the test folder. The variable holds for the whole process, so it
  // is removed at the end.
  setenv("TELVANTO_REGISTRY_DIR", reg.c_str(), 1);
  Open(3);
  grid_->SetUseTFields(false);
  grid_->SetSelected({"ID\t4\tNr", "Name\t9\tName\tT"});
  grid_->IniAttributes().SetSaveToRegistry(true);
  grid_->IniAttributes().SetFileName("Software\\Telvanto\\Grids");
  grid_->IniAttributes().SetSectionName("People");
  grid_->IniAttributes().SetEnabled(true);
  grid_->IniAttributes().SaveLayout(false);
  EXPECT_EQ(platform::ReadRegistryString(platform::HKEY_CURRENT_USER, "Software\\Telvanto\\Grids\\People", "Name"),
            std::optional<std::string>("9;;Name;;T"));
  // Overwrites the layout, so that the entries seen after RestoreLayout can only come from the
  // registry.
  grid_->SetSelected({"Name\t3\tN"});
  grid_->IniAttributes().RestoreLayout();
  // A stored entry comes back with its flag spelled out, so ID, set without one, returns with "F".
  EXPECT_EQ(grid_->Selected(), (std::vector<std::string>{"ID\t4\tNr\tF", "Name\t9\tName\tT"}));
  grid_->IniAttributes().SetEnabled(false);
  unsetenv("TELVANTO_REGISTRY_DIR");
}

}  // namespace
}  // namespace gridtest
