// Rich-text cells of the grid over a text table whose memo field holds RTF:
// the cell text from the hidden rich edit, the form's rich edit laid over the
// current cell (typing, posting on leaving, Escape, keys back to the grid),
// and F2 / double click handed to the named control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "controls/db_grid.h"
#include "controls/db_rich_edit.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "rich_test_support.h"
#include "texttable/txt_dataset.h"

namespace {

const std::string kRtf =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}{\\colortbl;\\red200\\green0\\blue0;}\\f0\\fs20 Hallo {\\b\\cf1 fett}}";

// Swallows and counts F2 presses sent to a control.
class F2Counter : public QObject {
public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F2) {
      ++count;
      return true;
    }
    return false;
  }
};

class GridRichTest : public ::testing::Test {
protected:
  void SetUp() override {
    richtest::SetUpRichEnvironment();
    dir_ = std::filesystem::temp_directory_path() / ("tv-gridrich-" + std::to_string(::getpid()) + "-" + std::to_string(++n_));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "Notes.tlk", std::ios::binary) << "Name:C:20::\r\nNotiz:C:0::\r\n~\r\n";
    table_ = std::make_unique<TtxtDataset>(nullptr);
    table_->SetDatabaseName(dir_.string() + "/");
    table_->SetTableName("Notes.tlk");
    table_->Open();
    for (const auto& [name, notiz] :
         {std::pair<std::string, std::string>{"rich", kRtf}, {"plain", "just text"}, {"third", kRtf}}) {
      table_->Append();
      table_->FieldByName("Name")->SetAsString(name);
      table_->FieldByName("Notiz")->SetAsString(notiz);
      table_->Post();
    }
    table_->SaveTable();
    table_->Close();
    table_->Open();
    table_->First();
    source_ = std::make_unique<TDataSource>(nullptr);
    source_->SetDataSet(table_.get());
  }
  void TearDown() override {
    form_.reset();
    source_.reset();
    table_.reset();
    std::filesystem::remove_all(dir_);
  }

  void Open(std::vector<std::string> controlType) {
    form_ = std::make_unique<QWidget>();
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(12);
    form_->setFont(f);
    form_->resize(420, 200);
    rich_ = new TdcDBRichEdit(form_.get());
    rich_->setObjectName(QStringLiteral("reNotiz"));
    rich_->setGeometry(0, 190, 10, 10);
    grid_ = new TdcDBGrid(form_.get());
    grid_->setObjectName(QStringLiteral("Grid"));
    grid_->setGeometry(10, 10, 400, 160);
    grid_->SetControlType(std::move(controlType));
    table_->FieldByName("Notiz")->SetDisplayWidth(24);
    grid_->SetDataSource(source_.get());
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    QApplication::setActiveWindow(form_.get());
    grid_->setFocus();
    QApplication::processEvents();
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* w = QApplication::focusWidget() ? QApplication::focusWidget() : grid_;
    QTest::keyClick(w, static_cast<Qt::Key>(key), mods);
    QApplication::processEvents();
  }
  std::string Notiz(const std::string& name) {
    for (table_->First(); !table_->Eof(); table_->Next())
      if (table_->FieldByName("Name")->AsString() == name) return table_->FieldByName("Notiz")->AsString();
    return "<missing>";
  }
  int NotizCol() const { return grid_->IndicatorOffset() + 1; }
  QRect CellInGrid(int col, int row) const {
    return grid_->CellRect(col, row).translated(grid_->viewport()->geometry().topLeft());
  }
  // Pixels in a cell that are clearly red (the coloured bold word) or dark (text).
  static void Ink(const QImage& img, const QRect& r, int& red, int& dark) {
    red = dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QColor c = img.pixelColor(x, y);
        if (c.red() > 120 && c.green() < 80 && c.blue() < 80) ++red;
        if (c.red() < 90 && c.green() < 90 && c.blue() < 90) ++dark;
      }
  }
  void SavePng(const QImage& img, const char* name) {
    if (const char* d = std::getenv("TV_GRID_PNG_DIR")) img.save(QString::fromLocal8Bit(d) + "/" + name);
  }

  static inline int n_ = 0;
  std::filesystem::path dir_;
  std::unique_ptr<TtxtDataset> table_;
  std::unique_ptr<TDataSource> source_;
  std::unique_ptr<QWidget> form_;
  TdcDBGrid* grid_ = nullptr;
  TdcDBRichEdit* rich_ = nullptr;
};

TEST_F(GridRichTest, RichEditCellShowsThePlainTextOfItsBlob) {
  Open({"Notiz;RichEdit"});
  std::string text;
  grid_->GetFieldText(1, text);
  EXPECT_EQ(text, "Hallo fett");
  Key(Qt::Key_Down);
  grid_->GetFieldText(1, text);
  EXPECT_EQ(text, "just text");  // a blob without "{\rtf" loads as plain lines
  ASSERT_NE(grid_->RichTextConverter(), nullptr);
  EXPECT_FALSE(grid_->RichTextConverter()->isVisible());
  // A rich-text cell has no in-place editor and no cell control of its own.
  EXPECT_FALSE(grid_->HasCellControl(NotizCol(), 1));
  grid_->SelectColumn(1);
  grid_->SetEditorMode(true);
  QApplication::processEvents();
  EXPECT_FALSE(grid_->InplaceEditor() && grid_->InplaceEditor()->isVisible());

  // The cells carry the text as ink; grab for a look.
  const QImage img = grid_->grab().toImage();
  SavePng(img, "grid_rich_cells.png");
  int red = 0, dark = 0;
  Ink(img, CellInGrid(NotizCol(), 1), red, dark);
  EXPECT_GT(dark, 20);
}

TEST_F(GridRichTest, MemoWithoutRichEditEntryStillShowsMemo) {
  Open({});
  std::string text;
  grid_->GetFieldText(1, text);
  EXPECT_EQ(text, "(Memo)");
  EXPECT_EQ(grid_->RichTextConverter(), nullptr);
}

TEST_F(GridRichTest, FormsRichEditIsLaidOverTheCellAndPostsOnLeaving) {
  Open({"Notiz;CustomEdit;reNotiz", "Notiz;RichEdit;reNotiz"});
  grid_->SelectColumn(1);
  QApplication::processEvents();
  ASSERT_EQ(grid_->CurrentCellControl(), rich_);
  EXPECT_TRUE(rich_->isVisible());
  EXPECT_EQ(rich_->parentWidget(), grid_);
  EXPECT_EQ(rich_->Field(), table_->FieldByName("Notiz"));
  EXPECT_EQ(rich_->geometry(), CellInGrid(NotizCol(), 1));
  EXPECT_EQ(rich_->Text(), "Hallo fett");

  // The control paints the formatted text over the cell: red bold word.
  const QImage img = grid_->grab().toImage();
  SavePng(img, "grid_rich_current_cell.png");
  int red = 0, dark = 0;
  Ink(img, CellInGrid(NotizCol(), 1), red, dark);
  EXPECT_GT(red, 5);

  // Typing on the cell hands the characters to the control, which takes the focus.
  QTest::keyClicks(grid_, "Neu ");
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), rich_);
  EXPECT_EQ(table_->State(), dsEdit);
  Key(Qt::Key_Down);  // goes to the grid, which moves on and posts
  EXPECT_EQ(QApplication::focusWidget(), grid_);
  EXPECT_EQ(table_->State(), dsBrowse);
  EXPECT_EQ(table_->FieldByName("Name")->AsString(), "plain");
  const std::string stored = Notiz("rich");
  EXPECT_EQ(stored.rfind("{\\rtf", 0), 0u) << stored;
  EXPECT_NE(stored.find("Neu "), std::string::npos) << stored;
  EXPECT_NE(stored.find("Hallo"), std::string::npos) << stored;
  EXPECT_NE(stored.find("\\b"), std::string::npos) << stored;  // the formatting survives
  EXPECT_EQ(Notiz("plain"), "just text");
}

TEST_F(GridRichTest, EscapeRestoresAndNavigationKeysGoBackToTheGrid) {
  Open({"Notiz;CustomEdit;reNotiz", "Notiz;RichEdit;reNotiz"});
  grid_->SelectColumn(1);
  QApplication::processEvents();
  ASSERT_TRUE(rich_->isVisible());
  QTest::keyClicks(grid_, "xyz");
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), rich_);
  EXPECT_NE(rich_->Text(), "Hallo fett");
  Key(Qt::Key_Escape);
  EXPECT_EQ(rich_->Text(), "Hallo fett");
  EXPECT_EQ(QApplication::focusWidget(), rich_);
  Key(Qt::Key_Escape);  // unchanged now: the grid takes it
  EXPECT_EQ(QApplication::focusWidget(), grid_);
  EXPECT_EQ(Notiz("rich"), kRtf);

  // Page Down and Up from inside the control move the grid's row.
  EXPECT_EQ(table_->FieldByName("Name")->AsString(), "rich");
  QTest::mouseClick(grid_->viewport(), Qt::LeftButton, Qt::NoModifier, grid_->CellRect(NotizCol(), 1).center());
  QApplication::processEvents();
  ASSERT_TRUE(rich_->isVisible());
  QTest::mouseClick(rich_->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  ASSERT_EQ(QApplication::focusWidget(), rich_);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(QApplication::focusWidget(), grid_);
  EXPECT_EQ(table_->FieldByName("Name")->AsString(), "third");
  ASSERT_TRUE(rich_->isVisible());
  QTest::mouseClick(rich_->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  ASSERT_EQ(QApplication::focusWidget(), rich_);
  Key(Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), grid_);
  EXPECT_EQ(table_->FieldByName("Name")->AsString(), "plain");
  EXPECT_EQ(Notiz("rich"), kRtf);
  EXPECT_EQ(Notiz("third"), kRtf);
}

TEST_F(GridRichTest, EnterOnACellWithAVisibleControlFocusesIt) {
  Open({"Notiz;CustomEdit;reNotiz", "Notiz;RichEdit;reNotiz"});
  grid_->SelectColumn(1);
  QApplication::processEvents();
  ASSERT_TRUE(rich_->isVisible());
  ASSERT_EQ(QApplication::focusWidget(), grid_);
  Key(Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), rich_);
  EXPECT_EQ(table_->State(), dsBrowse);
  EXPECT_EQ(table_->FieldByName("Name")->AsString(), "rich");  // the row stays
  // On a plain text cell Enter stays with the grid.
  Key(Qt::Key_Escape);
  ASSERT_EQ(QApplication::focusWidget(), grid_);
  grid_->SelectColumn(0);
  QApplication::processEvents();
  Key(Qt::Key_Enter);
  const QWidget* focus = QApplication::focusWidget();
  EXPECT_TRUE(focus == grid_ || grid_->isAncestorOf(focus));
  EXPECT_NE(focus, rich_);
}

TEST_F(GridRichTest, F2AndDoubleClickGoToTheNamedRichEdit) {
  Open({"Notiz;RichEdit;reNotiz"});
  F2Counter counter;
  rich_->installEventFilter(&counter);
  // Attached: hidden, in the grid, bound to the field.
  EXPECT_FALSE(rich_->isVisible());
  EXPECT_EQ(rich_->parentWidget(), grid_);
  EXPECT_EQ(rich_->Field(), table_->FieldByName("Notiz"));
  grid_->SelectColumn(0);
  QApplication::processEvents();
  Key(Qt::Key_F2);  // a text cell: nothing for the rich edit
  EXPECT_EQ(counter.count, 0);
  grid_->SelectColumn(1);
  QApplication::processEvents();
  Key(Qt::Key_F2);
  EXPECT_EQ(counter.count, 1);
  const QPoint p = grid_->CellRect(NotizCol(), 1).center();
  QTest::mouseDClick(grid_->viewport(), Qt::LeftButton, Qt::NoModifier, p);
  QApplication::processEvents();
  EXPECT_EQ(counter.count, 2);
  // Without a control over the cell, typed characters are dropped: no editor, no edit.
  QTest::keyClicks(grid_, "abc");
  QApplication::processEvents();
  EXPECT_FALSE(grid_->InplaceEditor() && grid_->InplaceEditor()->isVisible());
  EXPECT_FALSE(rich_->isVisible());
  EXPECT_EQ(table_->State(), dsBrowse);
  EXPECT_EQ(Notiz("rich"), kRtf);
}

}  // namespace
