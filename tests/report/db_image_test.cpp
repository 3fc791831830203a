// The data-aware picture: each record's blob printed at its natural size or
// stretched, an empty blob filled with the control's colour when stretched,
// a field of another type drawing nothing, and the data set's removal.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "band_rep_fixture.h"
#include "tests/support/encoded_image.h"
#include "platform/component/picture.h"
#include "report/br_graphic_controls.h"
#include "report_environment.h"
#include "tests/platform/data/vector_dataset.h"

using reporttest::BandRepFixture;

namespace {

constexpr double kPx = 0.37795;  // screen pixels per 0.1 mm

using testsupport::Encoded;
using testsupport::Filled;

class DBImageRun : public ::testing::Test, public BandRepFixture {
protected:
  // Records: a red 96 x 48 BMP, a blue 48 x 48 PNG, an empty blob.
  DBImageRun() {
    pictures_ = new datatest::TVectorDataSet(
        root_.get(), {{"Name", ftString, 10}, {"Pic", ftGraphic}},
        {{Variant("red"), Variant(Encoded(Filled(96, 48, qRgb(200, 0, 0)), "BMP"))},
         {Variant("blue"), Variant(Encoded(Filled(48, 48, qRgb(0, 0, 200)), "PNG"))},
         {Variant("none"), Variant::Null()}});
    pictures_->SetName("Pictures");
    pictures_->Open();
    report_->SetDataSet(pictures_);
    band_ = Band("Detail", TBRBandType::rbDetail, 300);
    image_ = Control<TBRDBImage>(band_, "Image", 0, 0, 500, 200);
    image_->SetDataSet(pictures_);
    image_->DataField = "Pic";
  }
  // The pixel at (x, y) screen pixels from the control's corner on record n (0-based).
  QColor At(const QImage& page, int record, int x, int y) const {
    const int left = BRRound(report_->Page.LeftMargin * kPx);
    const int top = BRRound((report_->Page.TopMargin + record * 300) * kPx);
    return QColor(page.pixel(left + x, top + y));
  }
  datatest::TVectorDataSet* pictures_;
  TBRBand* band_;
  TBRDBImage* image_;
};

TEST_F(DBImageRun, EachRecordPrintsItsPictureAtNaturalSize) {
  EXPECT_TRUE(image_->Center());  // at creation
  EXPECT_FALSE(image_->Stretch());
  image_->SetCenter(false);
  report_->PrepareReport();
  ASSERT_NE(report_->PageSink(), nullptr);
  const QImage page = report_->PageSink()->GetPage(1)->Render(96);
  // 96 screen pixels print one inch wide: 96 pixels at 96 dpi.
  EXPECT_EQ(At(page, 0, 2, 2).red(), 200);
  EXPECT_EQ(At(page, 0, 93, 45).red(), 200);
  EXPECT_EQ(At(page, 0, 99, 10), QColor(Qt::white));
  EXPECT_EQ(At(page, 0, 10, 51), QColor(Qt::white));
  // The PNG of record 2, decoded as well.
  EXPECT_EQ(At(page, 1, 2, 2).blue(), 200);
  EXPECT_EQ(At(page, 1, 45, 45).blue(), 200);
  EXPECT_EQ(At(page, 1, 51, 10), QColor(Qt::white));
  // An empty blob without Stretch draws nothing.
  EXPECT_EQ(At(page, 2, 10, 10), QColor(Qt::white));
}

TEST_F(DBImageRun, CentredAndClippedToTheControl) {
  image_->SetSize(0, 0, 200, 100);  // 76 x 38 screen pixels: smaller than the red picture
  report_->PrepareReport();
  const QImage page = report_->PageSink()->GetPage(1)->Render(96);
  const int w = BRRound(200 * kPx), h = BRRound(100 * kPx);
  EXPECT_EQ(At(page, 0, 1, 1).red(), 200);
  EXPECT_EQ(At(page, 0, w - 2, h - 2).red(), 200);
  // Clipped: nothing beyond the control's area.
  EXPECT_EQ(At(page, 0, w + 3, h / 2), QColor(Qt::white));
  EXPECT_EQ(At(page, 0, w / 2, h + 3), QColor(Qt::white));
  // The blue 48 x 48 square sits in the middle of the area.
  const int x0 = (w - 48) / 2, y0 = (h - 48) / 2;
  EXPECT_EQ(At(page, 1, x0 + 2, std::max(0, y0) + 2).blue(), 200);
  EXPECT_EQ(At(page, 1, x0 - 3, h / 2), QColor(Qt::white));
}

TEST_F(DBImageRun, StretchFillsTheAreaAndAnEmptyBlobTakesTheColour) {
  image_->SetStretch(true);
  image_->SetColor(0x00FFFF);  // yellow ($BBGGRR)
  report_->PrepareReport();
  const QImage page = report_->PageSink()->GetPage(1)->Render(96);
  const int w = BRRound(500 * kPx), h = BRRound(200 * kPx);
  EXPECT_EQ(At(page, 0, w - 3, h - 3).red(), 200);
  EXPECT_EQ(At(page, 1, w - 3, h - 3).blue(), 200);
  const QColor empty = At(page, 2, w / 2, h / 2);
  EXPECT_EQ(empty, QColor(255, 255, 0)) << empty.name().toStdString();
  EXPECT_EQ(At(page, 2, w + 3, h / 2), QColor(Qt::white));
}

TEST_F(DBImageRun, AFieldThatIsNoBlobDrawsNothing) {
  image_->DataField = "Name";
  image_->SetStretch(true);
  image_->SetColor(0x00FFFF);
  image_->Frame()->SetDrawTop(true);
  report_->PrepareReport();
  const QImage page = report_->PageSink()->GetPage(1)->Render(96);
  EXPECT_EQ(At(page, 0, 20, 20), QColor(Qt::white));
  // The frame is still drawn.
  EXPECT_EQ(At(page, 0, 20, 0), QColor(Qt::black));
}

TEST_F(DBImageRun, MeasuredHeightIsThePicturesAndTheTextIsEmpty) {
  image_->BeginPrinting();
  double height = 0;
  image_->MeasureStretchedHeight(height);
  EXPECT_EQ(height, 48);
  std::string text = "x";
  image_->CurrentFieldText(text);
  EXPECT_EQ(text, "");
  image_->EndPrinting();
  EXPECT_EQ(image_->Field(), nullptr);
  image_->DataField = "Name";
  image_->BeginPrinting();
  image_->MeasureStretchedHeight(height);
  EXPECT_EQ(height, image_->Height());
  image_->EndPrinting();
}

TEST_F(DBImageRun, RemovingTheDataSetClearsIt) {
  report_->SetDataSet(nullptr);
  delete pictures_;
  EXPECT_EQ(image_->DataSet(), nullptr);
  report_->PrepareReport();  // prints without a data set, nothing to draw
  EXPECT_EQ(image_->Field(), nullptr);
}

TEST(DBImagePicture, BytesOfEachKindLoad) {
  TPicture picture;
  LoadPictureFromBytes(picture, Encoded(Filled(5, 4, qRgb(1, 2, 3)), "BMP"));
  ASSERT_NE(dynamic_cast<TBitmap*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Width(), 5);
  LoadPictureFromBytes(picture, Encoded(Filled(6, 4, qRgb(1, 2, 3)), "JPG"));
  ASSERT_NE(dynamic_cast<TJPEGImage*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Width(), 6);
  LoadPictureFromBytes(picture, Encoded(Filled(7, 4, qRgb(1, 2, 3)), "PNG"));
  ASSERT_NE(dynamic_cast<TBitmap*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Width(), 7);
  LoadPictureFromBytes(picture, "no picture at all");
  EXPECT_EQ(picture.Graphic(), nullptr);
  LoadPictureFromBytes(picture, "");
  EXPECT_EQ(picture.Width(), 0);
}

}  // namespace
