// "Bitmap" cells of the data-aware grid: the blob of each record decoded
// (BMP, JPEG, PNG, with or without the graphic field's header) and placed by
// the column's placement word and copy mode, read back from the grabbed grid.
// Damaged and empty blobs draw the cell's background only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/db_grid.h"
#include "controls/grid_picture_cell.h"
#include "platform/data/data_source.h"
#include "platform/component/component.h"
#include "platform/data/field.h"
#include "platform/gui/dialogs.h"
#include "qt_app.h"
#include "tests/support/encoded_image.h"
#include "tests/platform/data/vector_dataset.h"

namespace {

using datatest::ColumnDef;
using datatest::TVectorDataSet;

using testsupport::Encoded;
using testsupport::Filled;

// A picture of twice the size given, its top-left quarter red and the rest blue.
QImage Quartered(QSize quarter) {
  QImage image = Filled(quarter.width() * 2, quarter.height() * 2, Qt::blue);
  QPainter(&image).fillRect(QRect(QPoint(0, 0), quarter), Qt::red);
  return image;
}

// The graphic field's blob: words 1 and 256, the length of the rest, the rest.
std::string WithGraphicHeader(const std::string& picture) {
  std::string blob = {1, 0, 0, 1};
  const auto n = static_cast<std::uint32_t>(picture.size());
  for (int i = 0; i < 4; ++i) blob += static_cast<char>(n >> (8 * i) & 0xFF);
  return blob + picture;
}

const QColor kRed(Qt::red), kBlue(Qt::blue);

class GridPictureTest : public ::testing::Test {
protected:
  void SetUp() override {
    controlstest::App();
    hook_ = std::make_unique<gui::ScopedMessageBoxHook>([this](const gui::MessageBoxRequest& r) {
      asked_.push_back(r.text.Cp1252());
      return gui::IDOK;
    });
  }
  void TearDown() override {
    form_.reset();
    source_.reset();
    table_.reset();
    pictures_.reset();
    EXPECT_TRUE(asked_.empty()) << asked_.front();
  }

  // The first record holds no picture (it is the current row); the others
  // hold the blobs given. The picture column is 20 characters wide and the
  // rows two lines high: ten rows show.
  void Open(const std::vector<std::string>& blobs, const std::string& controlType,
            const std::function<void()>& beforeOpen = {}) {
    std::vector<std::vector<Variant>> rows{{Variant("current"), Variant::Null()}};
    for (const std::string& b : blobs) rows.push_back({Variant("row"), b.empty() ? Variant::Null() : Variant(b)});
    table_ = component::MakeOwned<TVectorDataSet>(
        std::vector<ColumnDef>{{"Name", ftString, 10}, {"Pic", ftGraphic}}, std::move(rows));
    if (beforeOpen) beforeOpen();
    table_->Open();
    if (TField* pic = table_->FindField("Pic")) pic->SetDisplayWidth(20);
    source_ = std::make_unique<TDataSource>(nullptr);
    source_->SetDataSet(table_.get());
    form_ = std::make_unique<QWidget>();
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(12);
    form_->setFont(f);
    form_->resize(400, 440);
    grid_ = new TdcDBGrid(form_.get());
    grid_->setGeometry(10, 10, 380, 420);
    grid_->SetRowHeightPercent(200);
    grid_->SetControlType({controlType});
    grid_->SetDataSource(source_.get());
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    QApplication::processEvents();
  }
  // The picture cell of record n (1 = the first picture), in the grabbed
  // grid's coordinates.
  QRect Cell(int n) const { return CellOf(PicColumn(), grid_->TitleOffset() + n); }
  QRect CellOf(int col, int row) const {
    return grid_->CellRect(col, row).translated(grid_->viewport()->geometry().topLeft());
  }
  int PicColumn() const { return grid_->IndicatorOffset() + 1; }
  QImage Grab() const {
    QImage image = grid_->grab().toImage();
    if (const char* dir = std::getenv("TELVANTO_KEEP_GRID_PNG"))
      image.save(QString::fromLocal8Bit(dir) + QStringLiteral("/") +
                 QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name())
                     .replace(QLatin1Char('/'), QLatin1Char('_')) +
                 QStringLiteral(".png"));
    return image;
  }
  static QColor At(const QImage& image, QPoint p) { return QColor(image.pixel(p)); }

  component::Owned<TVectorDataSet> table_;
  component::Owned<TVectorDataSet> pictures_;
  std::unique_ptr<TDataSource> source_;
  std::unique_ptr<QWidget> form_;
  TdcDBGrid* grid_ = nullptr;
  std::vector<std::string> asked_;
  std::unique_ptr<gui::ScopedMessageBoxHook> hook_;
};

TEST(GraphicBlobBody, TheGraphicFieldHeaderIsSkippedOnlyWhenItFits) {
  const std::string png = Encoded(Filled(3, 3, kRed), "PNG");
  EXPECT_EQ(dc::GraphicBlobBody(WithGraphicHeader(png)), png);
  EXPECT_EQ(dc::GraphicBlobBody(png), png);
  // A length that is not the rest's, other words, or too short: kept whole.
  std::string wrongLength = WithGraphicHeader(png);
  wrongLength[4] = static_cast<char>(wrongLength[4] + 1);
  EXPECT_EQ(dc::GraphicBlobBody(wrongLength), wrongLength);
  std::string otherWords = WithGraphicHeader(png);
  otherWords[0] = 2;
  EXPECT_EQ(dc::GraphicBlobBody(otherWords), otherWords);
  const std::string headerOnly = WithGraphicHeader("");
  EXPECT_EQ(dc::GraphicBlobBody(headerOnly), "");
  EXPECT_EQ(dc::GraphicBlobBody(headerOnly.substr(0, 7)), headerOnly.substr(0, 7));
}

TEST_F(GridPictureTest, EveryPictureFormatIsDrawnAndABadBlobLeavesTheBackground) {
  const QImage red = Filled(8, 8, kRed);
  QImage translucent(8, 8, QImage::Format_ARGB32);
  translucent.fill(Qt::transparent);
  Open({Encoded(red, "BMP"), Encoded(red, "JPG"), Encoded(red, "PNG"), WithGraphicHeader(Encoded(red, "BMP")),
        "not a picture at all", Encoded(red, "PNG").substr(0, 40), "", Encoded(translucent, "PNG")},
       "Pic;Bitmap;Stretch To Fit;Source Copy");
  const QImage image = Grab();
  const QColor background = grid_->Color();
  for (int n = 1; n <= 4; ++n) {
    const QColor c = At(image, Cell(n).center());
    EXPECT_GT(c.red(), 240) << n;
    EXPECT_LT(c.green() + c.blue(), 20) << n;
  }
  // Not decodable, cut short, empty, fully transparent: the cell's colour.
  for (int n = 5; n <= 8; ++n) EXPECT_EQ(At(image, Cell(n).center()), background) << n;
}

struct Placement {
  const char* name;
  // Pixel checks relative to the cell: where the picture shows red or blue,
  // where the cell keeps its background.
  std::function<void(const QImage&, const QRect&, const QColor&)> check;
  // The picture for a cell of the size given.
  std::function<QImage(QSize)> picture;
};

class GridPicturePlacement : public GridPictureTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(GridPicturePlacement, ThePictureIsPlacedByTheColumnsWord) {
  // The cell's size is known once the grid is laid out: open twice.
  Open({"x"}, "Pic;Bitmap;Original Size");
  const QSize size = Cell(1).size();
  ASSERT_GT(size.width(), size.height() * 2) << "a wide cell";
  Open({Encoded(GetParam().picture(size), "PNG")}, std::string("Pic;Bitmap;") + GetParam().name);
  ASSERT_EQ(Cell(1).size(), size);
  GetParam().check(Grab(), Cell(1), grid_->Color());
}

INSTANTIATE_TEST_SUITE_P(
    Words, GridPicturePlacement,
    ::testing::Values(
        // The top-left part that fits, one pixel inside the cell.
        Placement{"Original Size",
                  [](const QImage& i, const QRect& c, const QColor&) {
                    EXPECT_EQ(QColor(i.pixel(c.left() + 1, c.top() + 1)), kRed);
                    EXPECT_EQ(QColor(i.pixel(c.right() - 2, c.bottom() - 2)), kRed);
                  },
                  [](QSize cell) { return Quartered(cell); }},
        // Small pictures keep their size.
        Placement{"Original Size",
                  [](const QImage& i, const QRect& c, const QColor& bg) {
                    EXPECT_EQ(QColor(i.pixel(c.left() + 1, c.top() + 1)), kRed);
                    EXPECT_EQ(QColor(i.pixel(c.left() + 10, c.top() + 10)), kRed);
                    EXPECT_EQ(QColor(i.pixel(c.left() + 11, c.top() + 5)), bg);
                    EXPECT_EQ(QColor(i.pixel(c.left() + 5, c.top() + 11)), bg);
                  },
                  [](QSize) { return Filled(10, 10, kRed); }},
        Placement{"Stretch To Fit",
                  [](const QImage& i, const QRect& c, const QColor&) {
                    EXPECT_EQ(QColor(i.pixel(c.left() + 2, c.top() + 2)), kRed);
                    EXPECT_EQ(QColor(i.pixel(c.left() + c.width() / 2 - 2, c.top() + c.height() / 2 - 2)), kRed);
                    EXPECT_EQ(QColor(i.pixel(c.left() + c.width() / 2 + 2, c.top() + c.height() / 2 + 2)), kBlue);
                    EXPECT_EQ(QColor(i.pixel(c.right() - 2, c.bottom() - 2)), kBlue);
                  },
                  [](QSize cell) { return Quartered(cell); }},
        // A square as high as the cell; the rest of the width stays empty.
        Placement{"Fit Height",
                  [](const QImage& i, const QRect& c, const QColor& bg) {
                    EXPECT_EQ(QColor(i.pixel(c.left() + c.height() - 3, c.bottom() - 3)), kRed);
                    EXPECT_EQ(QColor(i.pixel(c.left() + c.height() + 3, c.center().y())), bg);
                  },
                  [](QSize) { return Filled(5, 5, kRed); }},
        // A square as wide as the cell, cut at its bottom.
        Placement{"Fit Width",
                  [](const QImage& i, const QRect& c, const QColor&) {
                    EXPECT_EQ(QColor(i.pixel(c.right() - 3, c.bottom() - 3)), kRed);
                  },
                  [](QSize) { return Filled(5, 5, kRed); }},
        // Scaled to 2 pixels or less: nothing.
        Placement{"Fit Width",
                  [](const QImage& i, const QRect& c, const QColor& bg) {
                    EXPECT_EQ(QColor(i.pixel(c.left() + 5, c.top() + 1)), bg);
                  },
                  [](QSize cell) { return Filled(cell.width(), 2, kRed); }},
        // Any other word, or none: the background only.
        Placement{"Stretch",
                  [](const QImage& i, const QRect& c, const QColor& bg) {
                    EXPECT_EQ(QColor(i.pixel(c.center())), bg);
                  },
                  [](QSize) { return Filled(5, 5, kRed); }},
        Placement{"",
                  [](const QImage& i, const QRect& c, const QColor& bg) {
                    EXPECT_EQ(QColor(i.pixel(c.center())), bg);
                  },
                  [](QSize) { return Filled(5, 5, kRed); }}),
    [](const ::testing::TestParamInfo<Placement>& info) {
      std::string name;
      for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return (name.empty() ? std::string("None") : name) + std::to_string(info.index);
    });

TEST_F(GridPictureTest, CopyModesCombineThePictureWithTheCell) {
  const QColor source(0xF0, 0x0F, 0x55), background(0x33, 0xCC, 0x0F);
  struct Mode {
    const char* name;
    std::function<int(int s, int d)> op;
  };
  const std::vector<Mode> modes = {
      {"Source Copy", [](int s, int) { return s; }},
      {"Source Paint", [](int s, int d) { return s | d; }},
      {"Source And", [](int s, int d) { return s & d; }},
      {"Source Invert", [](int s, int d) { return s ^ d; }},
      {"Source Erase", [](int s, int d) { return s & ~d & 0xFF; }},
      {"Not Source Copy", [](int s, int) { return ~s & 0xFF; }},
      {"Not Source Erase", [](int s, int d) { return ~(s | d) & 0xFF; }},
      {"Merge Paint", [](int s, int d) { return (~s | d) & 0xFF; }},
      {"Something Else", [](int s, int) { return s; }},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    Open({Encoded(Filled(4, 4, source), "BMP")}, std::string("Pic;Bitmap;Stretch To Fit;") + m.name);
    grid_->SetColor(background);
    const QColor got(Grab().pixel(Cell(1).center()));
    EXPECT_EQ(got, QColor(m.op(source.red(), background.red()), m.op(source.green(), background.green()),
                          m.op(source.blue(), background.blue())))
        << got.name().toStdString();
  }
}

TEST_F(GridPictureTest, ALookupColumnShowsThePictureOfTheLookedUpRecord) {
  pictures_ = component::MakeOwned<TVectorDataSet>(
      std::vector<ColumnDef>{{"ID", ftInteger}, {"Image", ftGraphic}},
      std::vector<std::vector<Variant>>{{Variant(1), Variant(Encoded(Filled(4, 4, kRed), "PNG"))},
                                        {Variant(2), Variant(Encoded(Filled(4, 4, kBlue), "BMP"))}});
  pictures_->Open();
  auto people = [&] {
    table_ = component::MakeOwned<TVectorDataSet>(
        std::vector<ColumnDef>{{"Name", ftString, 10}, {"ImageID", ftInteger}},
        std::vector<std::vector<Variant>>{{Variant("current"), Variant(2)},
                                          {Variant("blue"), Variant(2)},
                                          {Variant("red"), Variant(1)},
                                          {Variant("none"), Variant(9)}});
    for (const ColumnDef& c : std::vector<ColumnDef>{{"Name", ftString, 10}, {"ImageID", ftInteger}}) {
      TField* f = data::DefaultFieldClass(c.type)(table_.get());
      if (c.size) f->SetSize(c.size);
      f->SetFieldName(c.name);
      f->SetDataSet(table_.get());
    }
    TField* pic = component::Create<TStringField>(table_.get());
    pic->SetFieldName("Pic");
    pic->SetFieldKind(fkLookup);
    pic->SetLookupDataSet(pictures_.get());
    pic->SetKeyFields("ImageID");
    pic->SetLookupKeyFields("ID");
    pic->SetLookupResultField("Image");
    pic->SetDataSet(table_.get());
  };
  // The grid's own table replaces the default one before it opens.
  Open({}, "Pic;Bitmap;Stretch To Fit", people);
  const int col = grid_->IndicatorOffset() + 2;
  const QImage image = Grab();
  auto at = [&](int n) { return QColor(image.pixel(CellOf(col, grid_->TitleOffset() + n).center())); };
  EXPECT_EQ(at(1), kBlue);
  EXPECT_EQ(at(2), kRed);
  EXPECT_EQ(at(3), grid_->Color());  // no such picture
  EXPECT_EQ(pictures_->FieldByName("ID")->AsInteger(), 1);  // drawing did not move the look-up table
}

// Pixels of the highlight colour on the outline of a cell.
int HighlightedOutline(const QImage& image, const QRect& c, const QColor& highlight) {
  int n = 0;
  for (int x = c.left(); x <= c.right(); ++x)
    n += (QColor(image.pixel(x, c.top())) == highlight) + (QColor(image.pixel(x, c.bottom())) == highlight);
  for (int y = c.top() + 1; y < c.bottom(); ++y)
    n += (QColor(image.pixel(c.left(), y)) == highlight) + (QColor(image.pixel(c.right(), y)) == highlight);
  return n;
}

TEST_F(GridPictureTest, AHighlightedPictureCellIsFramedAndTheRowBeingInsertedShowsNoPicture) {
  Open({Encoded(Filled(4, 4, kRed), "PNG"), Encoded(Filled(4, 4, kRed), "PNG")}, "Pic;Bitmap;Stretch To Fit");
  TdcDBGridOptions options = grid_->Options();
  options.Include(dgAlwaysShowSelection);
  grid_->SetOptions(options);
  table_->Next();
  grid_->SetSelectedIndex(1);
  QApplication::processEvents();
  ASSERT_EQ(grid_->Col(), PicColumn());
  QImage image = Grab();
  const QColor highlight = grid_->palette().color(QPalette::Highlight);
  EXPECT_EQ(QColor(image.pixel(Cell(1).center())), kRed);
  EXPECT_GE(HighlightedOutline(image, Cell(1), highlight), Cell(1).width());
  EXPECT_EQ(HighlightedOutline(image, Cell(2), highlight), 0);

  // A new record with a picture already set: not shown while it is inserted.
  table_->Append();
  table_->FieldByName("Pic")->SetAsString(Encoded(Filled(4, 4, kBlue), "PNG"));
  QApplication::processEvents();
  image = Grab();
  const QRect inserted = CellOf(PicColumn(), grid_->Row());
  ASSERT_NE(inserted, Cell(2));
  EXPECT_NE(QColor(image.pixel(inserted.center())), kBlue);
  table_->Post();
  table_->Last();
  QApplication::processEvents();
  EXPECT_EQ(QColor(Grab().pixel(CellOf(PicColumn(), grid_->Row()).center())), kBlue);
}

}  // namespace
