/*
 * Checks how the graphic classes measure, stream and load their data. Small helpers build a sample
 * image, a placeable WMF and an EMF header in memory; the tests hand them to a graphic and compare
 * size, pixels or stored bytes. The round trips register the test classes, put a graphic on a
 * label, write its form to a memory stream, rewind it and read a second form from it. The loading
 * tests write real files into a temporary directory named after the process id, so that test
 * processes running side by side keep apart.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "test_model.h"
#include "tests/support/answer_in_child.h"

using namespace component;

using namespace testmodel;

namespace {

// Width and height differ, so swapped sides would show. Only the corner pixel is white; the tests
// probe (4, 4), well inside the red area.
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
  // The cast matters where char is signed: the byte 0xFF would otherwise compare as -1.
  EXPECT_EQ(static_cast<unsigned char>(jpeg.Data()[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(jpeg.Data()[1]), 0xD8);
  EXPECT_EQ(jpeg.Width(), 8);
  EXPECT_EQ(jpeg.Height(), 6);
  QImage back = jpeg.ToImage();
  // JPEG is lossy, so the red value may be off by up to 20; the icon test further down allows only
  // 2.
  EXPECT_NEAR(back.pixelColor(4, 4).red(), 200, 20);

  TBitmap bmp;
  bmp.SetImage(Sample());
  EXPECT_EQ(bmp.Data().substr(0, 2), "BM");
  TJPEGImage fromBitmap;
  // The source holds BMP bytes, so this assignment crosses graphic classes; the width shows that
  // an image arrived.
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
  // Writing left the position at the end, so the stream has to be rewound before the copy can be
  // read.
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
  // The text has to come back byte for byte, so it is laid out as the converter writes it: 32
  // bytes to a line and the closing brace right behind the last byte.
  EXPECT_EQ(component::BinaryToText(component::TextToBinary(text)), text);
  RegisterTestClasses();
  auto label = component::MakeOwned<TTestLabel>();
  TMemoryStream in(component::TextToBinary(text));
  ReadComponentFromStream(in, label.get());
  auto* bmp = DynamicCast<TBitmap>(label->Picture()->Graphic());
  ASSERT_NE(bmp, nullptr);
  // 58 is 14 bytes of file header, 40 of info header and one pixel row of 3 bytes padded to 4.
  EXPECT_EQ(bmp->Data().size(), 58u);
  QImage image = bmp->ToImage();
  ASSERT_FALSE(image.isNull());
  // BMP stores blue, green, red: the final bytes 00 00 FF 00 are a pure red pixel and one byte of
  // padding.
  EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
}

TEST(ComponentPicture, UnknownGraphicClassIsAReadErrorThatCanBeSkipped) {
  // The data is only a short string: length 04, then 54 47 69 66 for "TGif", a class name that is
  // not known as a graphic.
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
  // The caption stands behind the bad picture, so reading it shows that the whole binary value was
  // passed over and the reader stayed in step.
  EXPECT_EQ(label->Caption, "ok");
  EXPECT_EQ(label->Picture()->Graphic(), nullptr);
}


// A placeable WMF of w x h logical units at 1440 units per inch: its
// header, the metafile header and the end record.
std::string PlaceableWmf(int w, int h) {
  std::string d;
  // Numbers go out low byte first, so 0x300 becomes 00 03; u32 writes its low half before its high
  // half.
  const auto u16 = [&](int v) { d += static_cast<char>(v & 0xFF), d += static_cast<char>((v >> 8) & 0xFF); };
  const auto u32 = [&](std::uint32_t v) { u16(static_cast<int>(v & 0xFFFF)), u16(static_cast<int>(v >> 16)); };
  u32(0x9AC6CDD7u);
  u16(0);
  // Left and top are 0, so the right and bottom edges equal the width and height.
  u16(0), u16(0), u16(w), u16(h);
  u16(1440);
  u32(0);
  u16(0);  // checksum, not checked
  // Sizes in this header count 16-bit words: 9 for the header itself plus 3 for the end record
  // make the total of 12, and the largest record is 3.
  u16(1), u16(9), u16(0x300), u32(12), u16(0), u32(3), u16(0);
  u32(3), u16(0);
  return d;
}

// The EMF header record with the frame (left, top)-(right, bottom) in
// hundredths of a millimetre.
std::string EmfHeader(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  std::string d(88, '\0');
  const auto put = [&](std::size_t at, std::int32_t value) {
    // The value is made unsigned before it is shifted, so a negative edge is stored as two's
    // complement: -1 becomes FF FF FF FF.
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) d[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(0, 1);
  put(4, 88);
  put(24, left), put(28, top), put(32, right), put(36, bottom);
  d.replace(40, 4, " EMF");
  return d;
}

// The same with a frame of w x h from the origin.
std::string EmfHeader(int w, int h) { return EmfHeader(0, 0, w, h); }

TEST(ComponentPicture, IconsAndMetafilesLoadByExtension) {
  const std::string dir = (std::filesystem::temp_directory_path() / ("tv_picture_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(Sample().save(QString::fromStdString(dir + "/a.ico"), "ICO"));
  {
    // Each temporary ofstream closes at the end of its statement, so the file is complete on disk
    // before the picture loads it.
    std::ofstream(dir + "/b.wmf", std::ios::binary) << PlaceableWmf(1440, 720);
    std::ofstream(dir + "/c.EMF", std::ios::binary) << EmfHeader(2540, 5080);
  }
  TPicture picture;
  picture.LoadFromFile(dir + "/a.ico");
  ASSERT_NE(DynamicCast<TIcon>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Width(), 8);
  EXPECT_EQ(picture.Height(), 6);
  EXPECT_NEAR(picture.Graphic()->ToImage().pixelColor(4, 4).red(), 200, 2);

  picture.LoadFromFile(dir + "/b.wmf");
  ASSERT_NE(DynamicCast<TMetafile>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Graphic()->Data(), PlaceableWmf(1440, 720));  // the bytes as they were
  // 1440 units at 1440 per inch are one inch, which is 96 pixels; 720 units are half of that, 48.
  EXPECT_EQ(picture.Width(), 96);
  EXPECT_EQ(picture.Height(), 48);

  picture.LoadFromFile(dir + "/c.EMF");
  // The upper-case extension is accepted too. 2540 hundredths of a millimetre are one inch, so 96
  // pixels, and 5080 are two inches, 192.
  EXPECT_EQ(picture.Width(), 96);
  EXPECT_EQ(picture.Height(), 192);

  // A metafile without a size header measures nothing; other extensions are refused.
  TMetafile plain;
  plain.SetData(std::string("\x01\x00\x09\x00\x00\x03", 6));
  EXPECT_EQ(plain.Width(), 0);
  // No d.gif was written, so the extension alone has to bring the refusal.
  EXPECT_THROW(picture.LoadFromFile(dir + "/d.gif"), EInvalidOperation);
  std::filesystem::remove_all(dir);
}

// A picture file that is a pipe without a writer, or beyond the largest
// picture read, is refused at once naming the file and why; the picture
// shown before stays.
TEST(ComponentPicture, APictureFileThatIsAPipeOrTooLargeIsRefused) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("tv_picture_pipe_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(Sample().save(QString::fromStdString(dir + "/a.ico"), "ICO"));
  // Opening a pipe for reading normally blocks until a writer comes, so a plain open would hang
  // here.
  ASSERT_EQ(::mkfifo((dir + "/pipe.bmp").c_str(), 0600), 0);
  std::ofstream(dir + "/big.jpg", std::ios::binary) << "x";
  // 256 shifted by 20 is 268435456, the largest size allowed; one byte more is the smallest size
  // refused.
  std::filesystem::resize_file(dir + "/big.jpg", (std::uintmax_t{256} << 20) + 1);  // sparse
  TPicture picture;
  picture.LoadFromFile(dir + "/a.ico");
  // An empty reason marks the missing file, which has a message of its own. The literal is split
  // before "er" because the e would otherwise be taken into the hex escape.
  const std::pair<std::string, std::string> cases[] = {
      {dir + "/pipe.bmp", "Der Pfad bezeichnet eine Pipe, keine gew\xF6hnliche Datei."},
      {dir + "/big.jpg", "Die Datei ist mit 268435457 Bytes gr\xF6\xDF" "er als die erlaubten 268435456 Bytes."},
      {dir + "/fehlt.bmp", ""},
  };
  for (const auto& [path, reason] : cases) {
    // The load runs in a child process, so a load that hangs costs only this case and shows as a
    // missing answer.
    const std::optional<std::string> answer = testsupport::AnswerInChild(20, [&, &path = path] {
      std::string outcome = "loaded";
      try {
        picture.LoadFromFile(path);
      } catch (const EFOpenError& e) {
        outcome = e.what();
      }
      // The picture is examined inside the child, because a load there does not change the
      // parent's copy.
      return DynamicCast<TIcon>(picture.Graphic()) ? outcome : outcome + " (picture changed)";
    });
    ASSERT_TRUE(answer.has_value()) << path << ": the load did not end";
    EXPECT_EQ(*answer, reason.empty() ? "Datei " + path + " kann nicht ge\xF6" "ffnet werden. Das System kann die "
                                        "angegebene Datei nicht finden."
                                      : "Datei " + path + " kann nicht gelesen werden. " + reason);
  }
  std::filesystem::remove_all(dir);
}

// An EMF's frame edges are signed 32-bit numbers: their distances are
// measured without overflow, also near the ends of that range, and a frame
// wider or higher than a 32-bit number can hold measures as an empty picture.
TEST(ComponentPicture, EmfFramesNearTheEndsOfTheIntegerRangeMeasureWithoutOverflow) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* what;
    std::int32_t left, top, right, bottom;
    int width, height;
  };
  // Edges may come in either order, since the distance counts. The widest frame gives 2147483647 *
  // 96 / 2540 = 81164736 after dropping the fraction. From -1 to kMax the distance is 2147483648,
  // one too many, and one impossible side makes both sides 0.
  const Case cases[] = {
      {"ordinary", 0, 0, 2540, 5080, 96, 192},
      {"turned round", 2540, 5080, 0, 0, 96, 192},
      {"next to the top end", kMax - 2540, kMax - 5080, kMax, kMax, 96, 192},
      {"next to the bottom end", kMin, kMin, kMin + 2540, kMin + 5080, 96, 192},
      {"the widest there is", 0, 0, kMax, 2540, 81164736, 96},
      {"the widest there is, from the bottom end", kMin, 0, -1, 2540, 81164736, 96},
      {"wider than that", -1, 0, kMax, 2540, 0, 0},
      {"higher than that", 0, -1, 2540, kMax, 0, 0},
      {"from end to end", kMin, kMin, kMax, kMax, 0, 0},
      {"from end to end, turned round", kMax, kMax, kMin, kMin, 0, 0},
      {"only its width impossible", kMax, 0, kMin, 2540, 0, 0},
      {"empty", kMin, kMax, kMin, kMax, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMetafile metafile;
    metafile.SetData(EmfHeader(c.left, c.top, c.right, c.bottom));
    EXPECT_EQ(metafile.Width(), c.width);
    EXPECT_EQ(metafile.Height(), c.height);
  }
}

TEST(ComponentPicture, AnIconIsStreamedAsItsFileAndReadBack) {
  RegisterTestClasses();
  auto form = component::MakeOwned<TTestForm>();
  form->SetName("F");
  auto* label = component::Create<TTestLabel>(form.get());
  label->SetName("L");
  label->SetParent(form.get());
  TIcon icon;
  icon.SetImage(Sample());
  label->Picture()->SetGraphic(&icon);
  TMemoryStream binary;
  WriteComponentToStream(binary, form.get());
  auto copy = component::MakeOwned<TTestForm>();
  binary.SetPosition(0);
  ReadComponentFromStream(binary, copy.get());
  auto* l2 = DynamicCast<TTestLabel>(copy->FindComponent("L"));
  ASSERT_NE(l2, nullptr);
  ASSERT_NE(DynamicCast<TIcon>(l2->Picture()->Graphic()), nullptr);
  // The stored icon bytes have to come back exactly; comparing pixels would also accept an icon
  // that was encoded anew.
  EXPECT_EQ(l2->Picture()->Graphic()->Data(), icon.Data());
  EXPECT_EQ(l2->Picture()->Width(), 8);
}

}  // namespace
