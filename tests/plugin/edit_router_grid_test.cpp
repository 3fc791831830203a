// The router window as its user drives it: keys and clicks on the real
// window, its grid and navigator, over a copy of the fixture table.

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "controls/db_grid.h"
#include "controls/db_navigator.h"
#include "controls/grid_data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/gui/dialogs.h"
#include "plugin/edit_router.h"
#include "plugin_environment.h"
#include "private_session_bus.h"
#include "texttable/txt_dataset.h"

namespace {

// Gives each test its own folder, table file and shown window, so rows added or deleted by one
// test cannot reach the next. Keys go through the focused widget and clicks through the grid's
// viewport, while results are read from the grid, the dataset or the file.
class RouterWindowTest : public ::testing::Test {
protected:
  // The fixture file has to exist before the window is built on its folder. The font is set before
  // the window is shown, and the grid gets the focus only after the window is exposed and active,
  // since the key helpers depend on it.
  void SetUp() override {
    folder_ = testsupport::MakeTempDir("tv-router-grid-") + "/";
    plugintest::WriteRouterFixture(folder_);
    window_ = std::make_unique<TfEditRouter>(folder_ + "DATA/");
    QFont f(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the text metrics independent of the screen's resolution.
    f.setPixelSize(12);
    window_->setFont(f);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();
    QApplication::setActiveWindow(window_.get());
    Grid().setFocus();
    QApplication::processEvents();
  }
  void TearDown() override {
    // The window and its table go before the folder they work in.
    window_.reset();
    testsupport::RemoveTree(folder_);
  }
  TdcDBGrid& Grid() { return window_->Grid(); }
  TtxtDataset& Table() { return window_->Table(); }
  // Once a cell is being edited the focus may sit in its editor instead of the grid, so the target
  // is looked up anew; the grid is the fallback when nothing has the focus.
  QWidget* Focus() { return QApplication::focusWidget() ? QApplication::focusWidget() : &Grid(); }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(Focus(), static_cast<Qt::Key>(key), mods);
    QApplication::processEvents();
  }
  void Type(const char* text) {
    // The focus is asked for again before each character, because the first one can open the cell
    // editor that must receive the rest.
    for (const char* p = text; *p; ++p) {
      QTest::keyClick(Focus(), *p);
      QApplication::processEvents();
    }
  }
  // dataCol counts data columns only, so 0 is "Nummer". CellRect, ColWidths and HasCellControl
  // also count the indicator, which puts the same column at 1 there. The text comes from the data
  // link's active record.
  std::string CellText(int dataCol) {
    std::string t;
    Grid().GetFieldText(dataCol, t);
    return t;
  }
  std::string FileText() {
    // Reads the bytes on disk, so rows that exist only in the dataset do not show up.
    std::ifstream in(folder_ + "DATA/SimpleRouter.tlk", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  QPoint CellCenter(int col, int row) { return Grid().CellRect(col, row).center(); }

  std::string folder_;
  std::unique_ptr<TfEditRouter> window_;
};

TEST_F(RouterWindowTest, TitlesAndWidthsFollowSelected) {
  const int zero = QFontMetrics(Grid().font()).horizontalAdvance(QLatin1Char('0'));
  const QFontMetrics title(Grid().TitleFont());
  struct Col {
    const char* field;
    int chars;
    const char* title;
  } const cols[] = {{"Nummer", 10, "Nummer"},          {"Information", 27, "Information"},
                    {"CallByCall", 11, "Call-by-Call"}, {"Sperren", 7, "Sperren ?"},
                    {"PreisProMin", 10, "Preis/Min."},  {"EinheitInSec", 15, "Einheiten in sec."}};
  // The indexed table opens on its first record in index order.
  EXPECT_EQ(Table().RecNo(), 1);
  EXPECT_EQ(CellText(0), "0");
  ASSERT_EQ(Grid().ColCount(), 7);  // indicator + six
  EXPECT_EQ(Grid().ColWidths(0), 11);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(cols[i].field);
    EXPECT_EQ(Grid().GetColField(i)->FieldName(), cols[i].field);
    // A column is as wide as its character count in zeros or as its title, whichever is larger,
    // plus 4 pixels. With a zero 8 pixels wide, "Nummer" would ask for 10 * 8 + 4 = 84.
    const int expected = std::max(cols[i].chars * zero + 4, title.horizontalAdvance(QString::fromLatin1(cols[i].title)) + 4);
    EXPECT_EQ(Grid().ColWidths(i + 1), expected);
  }
  // No fixed data columns; every column is a tab stop; Sperren is a check box.
  EXPECT_EQ(Grid().FixedCols(), 0);
  // The qualified call reaches the base grid's count, which includes the indicator column.
  EXPECT_EQ(Grid().TCustomGrid::FixedCols(), 1);
  // Grid column 4 is data column 3, "Sperren", and row 1 is the first record below the titles.
  EXPECT_TRUE(Grid().HasCellControl(4, 1));
  EXPECT_FALSE(Grid().HasCellControl(1, 1));
  // The picture is only saved when the variable is set; nothing is checked against it.
  if (const char* shot = std::getenv("TV_ROUTER_SHOT")) window_->grab().save(QString::fromUtf8(shot));
}

TEST_F(RouterWindowTest, DownAtTheEndAppendsAndUpCancelsTheUntouchedRow) {
  const int rows = Table().RecordCount();
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_TRUE(Table().Eof() || Table().RecNo() == rows);
  Key(Qt::Key_Down);
  EXPECT_EQ(Table().State(), dsInsert);
  // The indicator of the current row shows the insert glyph.
  const QRect ind = Grid().CellRect(0, Grid().Row());
  const QImage shot = Grid().viewport()->grab(ind.adjusted(1, 1, -2, -2)).toImage();  // without the edges
  const QImage glyph(QStringLiteral(":/controls/DCDBINSERT.png"));
  // Counts pixels darker than a quarter of the grey scale. Equal counts show that the glyph was
  // drawn without depending on its exact position in the cell.
  auto dark = [](const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += qGray(img.pixel(x, y)) < 64;
    return n;
  };
  EXPECT_EQ(dark(shot), dark(glyph));
  if (const char* f = std::getenv("TV_GLYPH_SHOT")) shot.scaled(shot.width() * 10, shot.height() * 10).save(QString::fromUtf8(f));
  // Down again on the untouched row does nothing more; Up drops it.
  Key(Qt::Key_Down);
  EXPECT_EQ(Table().State(), dsInsert);
  Key(Qt::Key_Up);
  EXPECT_EQ(Table().State(), dsBrowse);
  // The old count shows that the untouched row was cancelled, not posted.
  EXPECT_EQ(Table().RecordCount(), rows);
}

TEST_F(RouterWindowTest, TypedPrefixIsPostedNormalised) {
  Key(Qt::Key_End, Qt::ControlModifier);
  Key(Qt::Key_Down);
  ASSERT_EQ(Table().State(), dsInsert);
  Type(" 0 89-");
  ASSERT_TRUE(Grid().InplaceEditor() && Grid().InplaceEditor()->isVisible());
  // The editor keeps the text as typed; only posting turns " 0 89-" into "089".
  EXPECT_EQ(Grid().InplaceEditor()->Text(), " 0 89-");
  if (const char* shot = std::getenv("TV_ROUTER_EDIT_SHOT")) window_->grab().save(QString::fromUtf8(shot));
  {
    // The other rows still show their own records while one is inserted.
    const int saved = Grid().DataLink().ActiveRecord();
    // Points the link at the first visible row as painting another row would. The saved index has
    // to be put back, or the following keys would work with the wrong active record.
    Grid().DataLink().SetActiveRecord(0);
    EXPECT_EQ(CellText(0), "0");
    EXPECT_EQ(CellText(1), "Fern");
    Grid().DataLink().SetActiveRecord(saved);
    EXPECT_EQ(CellText(0), "");
  }
  Key(Qt::Key_Up);  // leaving the row posts it
  EXPECT_EQ(Table().State(), dsBrowse);
  ASSERT_TRUE(Table().Locate("Nummer", Variant("089"), {}));
  EXPECT_EQ(CellText(0), "089");
}

TEST_F(RouterWindowTest, CtrlDeleteAsksAndCancelKeeps) {
  std::vector<std::string> asked;
  int answer = gui::IDCANCEL;
  // The hook answers in place of a real box, which would block the test. It captures answer by
  // reference, so changing the variable later changes the reply to the second question.
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    asked.push_back(r.text.Cp1252());
    return answer;
  });
  const int rows = Table().RecordCount();
  Key(Qt::Key_Delete, Qt::ControlModifier);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Datensatz l\xF6schen?");
  EXPECT_EQ(Table().RecordCount(), rows);
  answer = gui::IDOK;
  // The key is read before the deletion, because afterwards the field shows another record.
  const std::string first = Table().FieldByName("Nummer")->AsString();
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(Table().RecordCount(), rows - 1);
  EXPECT_FALSE(Table().Locate("Nummer", Variant(first), {}));
}

TEST_F(RouterWindowTest, SpaceAndDoubleClickToggleSperren) {
  Grid().SelectColumn(3);
  ASSERT_EQ(Grid().SelectedField()->FieldName(), "Sperren");
  // The field reads whichever record is current, so after the clicks below the same pointer
  // reports the second row.
  TField* sperren = Table().FieldByName("Sperren");
  ASSERT_EQ(sperren->AsInteger(), 0);
  Key(Qt::Key_Space);
  EXPECT_EQ(sperren->AsInteger(), 1);
  Key(Qt::Key_Space);
  EXPECT_EQ(sperren->AsInteger(), 0);
  // A double click on the check box of the second row toggles that row.
  const QPoint p = CellCenter(4, 2);
  QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, p);
  QTest::mouseDClick(Grid().viewport(), Qt::LeftButton, {}, p);
  QApplication::processEvents();
  EXPECT_EQ(Grid().Row(), 2);
  EXPECT_EQ(sperren->AsInteger(), 1);
  // A single click does not toggle (single-click toggling is off).
  QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, p);
  EXPECT_EQ(sperren->AsInteger(), 1);
}

TEST_F(RouterWindowTest, TestButtonUsesThePrefixStillInTheEditor) {
  Key(Qt::Key_End, Qt::ControlModifier);
  Key(Qt::Key_Down);
  Type("0555");
  Key(Qt::Key_Tab);
  Key(Qt::Key_Tab);
  ASSERT_EQ(Grid().SelectedField()->FieldName(), "CallByCall");
  Type("01099");
  // The row is still unposted at this point, so the button has to work with the values being
  // entered.
  ASSERT_EQ(Table().State(), dsInsert);
  auto* probe = window_->findChild<QLineEdit*>(QStringLiteral("EditTest"));
  auto* result = window_->findChild<QLineEdit*>(QStringLiteral("EditResult"));
  auto* test = window_->findChild<QPushButton*>(QStringLiteral("btnTest"));
  probe->setText(QStringLiteral("0555 12"));
  QTest::mouseClick(test, Qt::LeftButton);
  QApplication::processEvents();
  // "0555 12" is normalised to "055512", matches the prefix "0555" and gets the carrier "01099"
  // put in front.
  EXPECT_EQ(result->text(), QStringLiteral("01099055512"));
}

TEST_F(RouterWindowTest, SchliessenWritesSperrenAndNoDeletedRow) {
  gui::ScopedMessageBoxHook hook([](const gui::MessageBoxRequest&) { return gui::IDOK; });
  // Block the first row, delete the last.
  Grid().SelectColumn(3);
  Key(Qt::Key_Space);
  // Leaving the first row posts its toggled "Sperren" before the last row is deleted.
  Key(Qt::Key_End, Qt::ControlModifier);
  const std::string deleted = Table().FieldByName("Nummer")->AsString();
  Key(Qt::Key_Delete, Qt::ControlModifier);
  auto* close = window_->findChild<QPushButton*>(QStringLiteral("BitBtn1"));
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_FALSE(window_->isVisible());
  // A second dataset reads the file again, so the checks see what was written and not what the
  // window's own table holds.
  TtxtDataset fresh(nullptr);
  fresh.SetDatabaseName(folder_ + "DATA/");
  fresh.SetTableName("SimpleRouter.tlk");
  fresh.Open();
  ASSERT_TRUE(fresh.Locate("Nummer", Variant("0"), {}));
  EXPECT_EQ(fresh.FieldByName("Sperren")->AsInteger(), 1);
  ASSERT_TRUE(fresh.Locate("Nummer", Variant("0049"), {}));
  // A row that was not touched must keep its value.
  EXPECT_EQ(fresh.FieldByName("Sperren")->AsInteger(), 0);
  EXPECT_FALSE(fresh.Locate("Nummer", Variant(deleted), {}));
}

TEST_F(RouterWindowTest, AbbrechenKeepsPostedRowsDropsTheEditAndKeepsFormats) {
  // Post one row through the grid.
  Key(Qt::Key_End, Qt::ControlModifier);
  Key(Qt::Key_Down);
  Type("0711");
  Key(Qt::Key_Up);
  ASSERT_TRUE(Table().Locate("Nummer", Variant("0711"), {}));
  // Start an edit of Information on the first row and leave it unposted.
  Key(Qt::Key_Home, Qt::ControlModifier);
  Grid().SelectColumn(1);
  Type("geaendert");
  // Typing into an existing record opens an edit, where the appended row above was an insert.
  ASSERT_EQ(Table().State(), dsEdit);
  // Esc resets the cell first (the grid has something to reset) ...
  Key(Qt::Key_Escape);
  EXPECT_TRUE(window_->isVisible());
  Type("nochmal");
  // ... while "Abbrechen" drops the open edit and keeps the posted row.
  auto* cancel = window_->findChild<QPushButton*>(QStringLiteral("BitBtn2"));
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(window_->isVisible());
  const std::string file = FileText();
  // The comma ends the first field, so this finds "0711" as a stored prefix.
  EXPECT_NE(file.find("0711,"), std::string::npos);
  EXPECT_EQ(file.find("nochmal"), std::string::npos);
  EXPECT_EQ(file.find("geaendert"), std::string::npos);
  ASSERT_TRUE(Table().Locate("Nummer", Variant("0049"), {}));
  // The field's number format and label must still apply after the cancel, not just its data.
  EXPECT_EQ(Table().FieldByName("PreisProMin")->DisplayText(), "0,02");
  EXPECT_EQ(Table().FieldByName("Sperren")->DisplayLabel(), "Sperren ?");
}

TEST_F(RouterWindowTest, EscapeWithNothingToResetPressesAbbrechen) {
  Key(Qt::Key_Escape);
  EXPECT_FALSE(window_->isVisible());
  // Hiding the window must leave the table open, since route lookups read from it.
  EXPECT_TRUE(Table().Active());
}

TEST_F(RouterWindowTest, TitleBarCloseOnlyHides) {
  // close() only asks the window to close; window_ still owns the object, so its table can be
  // examined afterwards.
  window_->close();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_TRUE(Table().Active());
}

}  // namespace
