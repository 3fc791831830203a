#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "test_model.h"

using namespace component;

using namespace testmodel;

namespace {

QImage Sample() {
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(QColor(200, 30, 30));
  image.setPixelColor(0, 0, Qt::white);
  return image;
}

TEST(ComponentPicture, JpegThroughQt) {
  TJPEGImage jpeg;
  jpeg.SetImage(Sample());
  ASSERT_FALSE(jpeg.Empty());
  EXPECT_EQ(static_cast<unsigned char>(jpeg.Data()[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(jpeg.Data()[1]), 0xD8);
  EXPECT_EQ(jpeg.Width(), 8);
  EXPECT_EQ(jpeg.Height(), 6);
  QImage back = jpeg.ToImage();
  EXPECT_NEAR(back.pixelColor(4, 4).red(), 200, 20);

  TBitmap bmp;
  bmp.SetImage(Sample());
  EXPECT_EQ(bmp.Data().substr(0, 2), "BM");
  TJPEGImage fromBitmap;
  fromBitmap.Assign(&bmp);
  EXPECT_EQ(fromBitmap.Width(), 8);
}

TEST(ComponentPicture, StreamedAsClassNameAndDataAndReadBackUnchanged) {
  RegisterTestClasses();
  auto form = component::MakeOwned<TTestForm>();
  form->SetName("F");
  auto* label = component::Create<TTestLabel>(form.get());
  label->SetName("L");
  label->SetParent(form.get());
  TJPEGImage jpeg;
  jpeg.SetImage(Sample());
  label->Picture()->SetGraphic(&jpeg);

  TMemoryStream binary;
  WriteComponentToStream(binary, form.get());
  std::string text = component::BinaryToText(binary.DataString());
  // "Picture.Data" holds the short string "TJPEGImage", then u32 size + JPEG bytes.
  auto pos = text.find("    Picture.Data = {\r\n      0A544A504547496D616765");
  ASSERT_NE(pos, std::string::npos) << text;

  auto copy = component::MakeOwned<TTestForm>();
  binary.SetPosition(0);
  ReadComponentFromStream(binary, copy.get());
  auto* l2 = DynamicCast<TTestLabel>(copy->FindComponent("L"));
  ASSERT_NE(l2, nullptr);
  ASSERT_NE(DynamicCast<TJPEGImage>(l2->Picture()->Graphic()), nullptr);
  EXPECT_EQ(l2->Picture()->Graphic()->Data(), jpeg.Data());
  EXPECT_EQ(l2->Picture()->Width(), 8);
}

TEST(ComponentPicture, HandWrittenBitmapData) {
  // A 1x1 24-bit bitmap: "TBitmap", size 58, then the BMP file.
  const std::string text = Crlf(R"(object L: TTestLabel
  Picture.Data = {
    07544269746D61703A000000424D3A0000000000000036000000280000000100
    0000010000000100180000000000040000000000000000000000000000000000
    00000000FF00}
end
)");
  EXPECT_EQ(component::BinaryToText(component::TextToBinary(text)), text);
  RegisterTestClasses();
  auto label = component::MakeOwned<TTestLabel>();
  TMemoryStream in(component::TextToBinary(text));
  ReadComponentFromStream(in, label.get());
  auto* bmp = DynamicCast<TBitmap>(label->Picture()->Graphic());
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(bmp->Data().size(), 58u);
  QImage image = bmp->ToImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
}

TEST(ComponentPicture, UnknownGraphicClassIsAReadErrorThatCanBeSkipped) {
  const std::string text = Crlf(R"(object L: TTestLabel
  Picture.Data = {0454476966}
  Caption = 'ok'
end
)");
  RegisterTestClasses();
  auto label = component::MakeOwned<TTestLabel>();
  TMemoryStream in(component::TextToBinary(text));
  TReader reader(in);
  int errors = 0;
  reader.OnError = [&](TReader&, const std::string&, bool& handled) {
    ++errors;
    handled = true;
  };
  reader.ReadRootComponent(label.get());
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(label->Caption, "ok");
  EXPECT_EQ(label->Picture()->Graphic(), nullptr);
}

}  // namespace
