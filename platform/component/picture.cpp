/*
 * Holds pictures as their encoded file bytes and decodes them through Qt only when an image or a
 * size is asked for. The bytes of a graphic are replaced through SetData, which forgets the
 * measured size and fires OnChange. TPicture owns one graphic of some format, passes its change
 * events on, and chooses the class by file extension or by the class name in a component stream.
 * Reading a picture from such a stream registers the graphic classes first, because they are
 * looked up by name.
 */
#include "platform/component/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "platform/component/class_builder.h"
#include "platform/component/collection.h"
#include "platform/component/control.h"
#include "platform/component/filer.h"
#include "platform/component/graphics.h"
#include "platform/component/strings.h"
#include "platform/read_whole_file.h"
#include "platform/text.h"

using component::DynamicCast;

namespace {

// The largest picture file read: far above any picture a report holds, low
// enough that a wrong file costs no memory.
constexpr std::int64_t kMaxPictureFileSize = std::int64_t{256} << 20;

// Reads the lowest byte first whatever the byte order of the machine: 2C 01 00 00 is 300.
std::uint32_t ReadU32(TStream& s) {
  std::uint8_t b[4];
  s.ReadBuffer(b, 4);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void WriteU32(TStream& s, std::uint32_t v) {
  std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                       static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  s.WriteBuffer(b, 4);
}

// A null image gives an empty string, so SetImage with one leaves an empty graphic. A negative
// quality leaves Qt's own setting in place.
std::string Encode(const QImage& image, const char* format, int quality) {
  if (image.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (quality >= 0) writer.setQuality(quality);
  QImage src = image;
  // JPEG has no alpha channel, so the image is brought to a format without one before writing.
  if (std::string_view(format) == "JPG" && src.hasAlphaChannel()) src = src.convertToFormat(QImage::Format_RGB32);
  if (!writer.write(src)) throw EInvalidOperation("Bild kann nicht als " + std::string(format) + " gespeichert werden");
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

// --- TGraphic --------------------------------------------------------------

const TClassInfo& TGraphic::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TGraphic>("TGraphic", &TPersistent::StaticClass()).Build();
  return info;
}

// The sizes are reset to -1 before the event, so a handler asking for Width gets the size of the
// new bytes.
void TGraphic::SetData(std::string bytes) {
  data_ = std::move(bytes);
  width_ = height_ = -1;
  Changed();
}

void TGraphic::Changed() {
  if (OnChange) OnChange(this);
}

// Returns a null image for empty data, for a class that names no Qt format, and for bytes Qt
// cannot decode.
QImage TGraphic::ToImage() const {
  if (data_.empty() || !*QtFormat()) return {};
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(data_.data()), static_cast<int>(data_.size()), QtFormat());
  return image;
}

// Decodes the whole picture to learn its size. Undecodable data measures 0 x 0, which counts as
// measured and is not tried again.
void TGraphic::Measure(int& width, int& height) const {
  const QImage image = ToImage();
  width = image.isNull() ? 0 : image.width();
  height = image.isNull() ? 0 : image.height();
}

// A negative value means not yet measured. Measure fills both sizes at once, so Height calls this
// method first and then reads its own field.
int TGraphic::Width() const {
  if (width_ < 0) Measure(width_, height_);
  return width_;
}

int TGraphic::Height() const {
  Width();
  return height_;
}

// Takes everything up to the end of the stream, unlike ReadData, which expects a length in front.
void TGraphic::LoadFromStream(TStream& stream) { SetData(stream.ReadString(stream.Remaining())); }

void TGraphic::SaveToStream(TStream& stream) const { stream.WriteString(data_); }

void TGraphic::LoadFromFile(const std::string& fileName) {
  std::optional<std::string> bytes = platform::ReadWholeFile(fileName, kMaxPictureFileSize);
  // The literal is split after \xF6 because a hex escape takes in every hex digit that follows,
  // and the two letters "ff" would become part of it.
  if (!bytes)
    throw EFOpenError("Datei " + text::Utf8ToCp1252(fileName) + " kann nicht ge\xF6" "ffnet werden. " +
                      platform::SystemErrorReason(ENOENT));
  TMemoryStream stream(std::move(*bytes));
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName) const {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

// The stored form is a 4-byte length followed by that many bytes; WriteData must keep to the same
// layout.
void TGraphic::ReadData(TStream& stream) {
  std::uint32_t size = ReadU32(stream);
  SetData(stream.ReadString(size));
}

void TGraphic::WriteData(TStream& stream) const {
  WriteU32(stream, static_cast<std::uint32_t>(data_.size()));
  stream.WriteString(data_);
}

// The last argument tells the filer whether there is data to write; it is false for an empty
// graphic.
void TGraphic::DefineProperties(TFiler& filer) {
  filer.DefineBinaryProperty(
      "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, !Empty());
}

// Only for exactly the same class, recognised by the address of its class description. The encoded
// bytes are copied as they are, so nothing is lost by encoding again.
void TGraphic::Assign(const TPersistent* source) {
  if (source && &source->ClassType() == &ClassType()) {
    SetData(static_cast<const TGraphic*>(source)->data_);
    return;
  }
  TPersistent::Assign(source);
}

// --- TBitmap / TJPEGImage / TMetafile --------------------------------------

const TClassInfo& TBitmap::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TBitmap>("TBitmap", &TGraphic::StaticClass()).Creatable().Build();
  return info;
}

void TBitmap::SetImage(const QImage& image) { SetData(Encode(image, "BMP", -1)); }

// A graphic of another raster format is decoded and encoded again as BMP. Bitmaps go to the base
// class, which copies their bytes; metafiles go there too, since they have no image to convert.
void TBitmap::Assign(const TPersistent* source) {
  if (auto* g = DynamicCast<TGraphic>(source); g && !DynamicCast<TBitmap>(g) && !DynamicCast<TMetafile>(g)) {
    SetImage(g->ToImage());
    return;
  }
  TGraphic::Assign(source);
}

const TClassInfo& TJPEGImage::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TJPEGImage>("TJPEGImage", &TGraphic::StaticClass()).Creatable().Build();
  return info;
}

void TJPEGImage::SetImage(const QImage& image) { SetData(Encode(image, "JPG", quality_)); }

// Only a bitmap is converted, using the current quality_. Another TJPEGImage is copied byte for
// byte by the base class and does not lose quality.
void TJPEGImage::Assign(const TPersistent* source) {
  if (auto* b = DynamicCast<TBitmap>(source)) {
    SetImage(b->ToImage());
    return;
  }
  TGraphic::Assign(source);
}

const TClassInfo& TMetafile::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TMetafile>("TMetafile", &TGraphic::StaticClass()).Creatable().Build();
  return info;
}

void TMetafile::SetImage(const QImage&) {
  throw EInvalidOperation("Metadateien werden auf dieser Plattform nicht unterst\xFCtzt");
}

// Metafile data has no length in front and runs to the end of the stream, so it has to be the last
// thing in it. TIcon does the same.
void TMetafile::ReadData(TStream& stream) { SetData(stream.ReadString(stream.Remaining())); }

void TMetafile::WriteData(TStream& stream) const { stream.WriteString(data_); }

namespace {

// Does not check the length; the caller makes sure that four bytes exist from at on.
std::uint32_t ReadU32(const std::string& d, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 3])) << 24;
}
std::int16_t ReadI16(const std::string& d, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1]) << 8);
}

}  // namespace

// Reads the size from the file header without decoding the picture. Data of neither known kind, or
// too short for its header, stays at 0 x 0.
void TMetafile::Measure(int& width, int& height) const {
  width = height = 0;
  const std::string& d = data_;
  if (d.size() >= 22 && ReadU32(d, 0) == 0x9AC6CDD7u) {
    // Placeable WMF: the bounding box in logical units and their units per inch.
    const int inch = static_cast<std::uint16_t>(ReadI16(d, 14));
    // Zero units per inch would lead to a division by zero below.
    if (inch <= 0) return;
    // A box 2880 units wide at 1440 units per inch gives 2880 * 96 / 1440 = 192 pixels. The
    // absolute value allows for swapped edges.
    width = std::abs(ReadI16(d, 10) - ReadI16(d, 6)) * 96 / inch;
    height = std::abs(ReadI16(d, 12) - ReadI16(d, 8)) * 96 / inch;
  } else if (d.size() >= 44 && ReadU32(d, 0) == 1 && d.compare(40, 4, " EMF") == 0) {
    // EMF: the frame in hundredths of a millimetre, as signed 32-bit edges.
    // Their distance is taken in 64 bits; a frame wider or higher than a
    // 32-bit number can hold is no picture anyone drew, and measures 0 x 0.
    const auto edge = [&](std::size_t at) -> std::int64_t { return static_cast<std::int32_t>(ReadU32(d, at)); };
    const std::int64_t w = std::abs(edge(32) - edge(24));
    const std::int64_t h = std::abs(edge(36) - edge(28));
    constexpr std::int64_t kMaxExtent = std::numeric_limits<std::int32_t>::max();
    if (w > kMaxExtent || h > kMaxExtent) return;
    // An inch has 2540 hundredths of a millimetre, so a frame width of 21000 gives 793.7, rounded
    // to 794 pixels at 96 dpi.
    width = static_cast<int>(std::llround(static_cast<double>(w) / 2540.0 * 96));
    height = static_cast<int>(std::llround(static_cast<double>(h) / 2540.0 * 96));
  }
}

const TClassInfo& TIcon::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TIcon>("TIcon", &TGraphic::StaticClass()).Creatable().Build();
  return info;
}

void TIcon::SetImage(const QImage& image) { SetData(Encode(image, "ICO", -1)); }

void TIcon::ReadData(TStream& stream) { SetData(stream.ReadString(stream.Remaining())); }

void TIcon::WriteData(TStream& stream) const { stream.WriteString(data_); }

// --- TPicture --------------------------------------------------------------

const TClassInfo& TPicture::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TPicture>("TPicture", &TPersistent::StaticClass()).Creatable().Build();
  return info;
}

TPicture::~TPicture() = default;

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

// Stores a copy of the graphic, which stays with the caller; null clears the picture. The old
// graphic is released only after the copy is complete, so passing the picture's own graphic works,
// and an exception leaves the picture as it was.
void TPicture::SetGraphic(const TGraphic* graphic) {
  if (!graphic) {
    graphic_.reset();
    Changed();
    return;
  }
  auto copy = graphic->ClassType().CreateUnowned<TGraphic>();
  if (!copy) throw EInvalidOperation("Grafik " + graphic->ClassName() + " kann nicht kopiert werden");
  copy->Assign(graphic);
  graphic_ = std::move(copy);
  // Set after Assign, so filling the copy does not raise an event and the call below reports the
  // change once. The handler holds this, so it is valid only while the picture stays at its
  // address.
  graphic_->OnChange = [this](TObject*) { Changed(); };
  Changed();
}

// Any graphic of another format is dropped and replaced by an empty bitmap, without an OnChange.
// The picture keeps ownership, and the pointer ends with the next replaced graphic.
TBitmap* TPicture::Bitmap() {
  if (!DynamicCast<TBitmap>(graphic_.get())) {
    graphic_ = std::make_unique<TBitmap>();
    graphic_->OnChange = [this](TObject*) { Changed(); };
  }
  return static_cast<TBitmap*>(graphic_.get());
}

void TPicture::LoadFromFile(const std::string& fileName) {
  auto dot = fileName.rfind('.');
  std::string ext = dot == std::string::npos ? std::string{} : fileName.substr(dot + 1);
  std::unique_ptr<TGraphic> g;
  if (component::SameText(ext, "bmp"))
    g = std::make_unique<TBitmap>();
  else if (component::SameText(ext, "jpg") || component::SameText(ext, "jpeg"))
    g = std::make_unique<TJPEGImage>();
  else if (component::SameText(ext, "ico"))
    g = std::make_unique<TIcon>();
  else if (component::SameText(ext, "wmf") || component::SameText(ext, "emf"))
    g = std::make_unique<TMetafile>();
  else
    throw EInvalidOperation("Unbekannte Bilddatei-Erweiterung (." + text::Utf8ToCp1252(ext) + ")");
  // Loaded into a local object first: if the file cannot be read, the present graphic remains.
  g->LoadFromFile(fileName);
  graphic_ = std::move(g);
  graphic_->OnChange = [this](TObject*) { Changed(); };
  Changed();
}

void TPicture::SaveToFile(const std::string& fileName) const {
  if (graphic_) graphic_->SaveToFile(fileName);
}

// Null and a picture without a graphic both clear this one.
void TPicture::Assign(const TPersistent* source) {
  if (!source) {
    SetGraphic(nullptr);
    return;
  }
  if (auto* p = DynamicCast<TPicture>(source)) {
    SetGraphic(p->graphic_.get());
    return;
  }
  if (auto* g = DynamicCast<TGraphic>(source)) {
    SetGraphic(g);
    return;
  }
  TPersistent::Assign(source);
}

// The layout is one length byte, the class name, then the data in the form of that class: 7,
// "TBitmap", and the bitmap's length and bytes.
void TPicture::ReadData(TStream& stream) {
  std::uint8_t n;
  stream.ReadBuffer(&n, 1);
  std::string className = stream.ReadString(n);
  // Must come before GetClass, which could otherwise fail to find a graphic class that nobody has
  // registered yet.
  component::RegisterPictureClasses();
  const TClassInfo* cls = GetClass(className);
  // The class name comes from the stream, so a registered class that is no graphic is refused
  // before an object is created as a TGraphic.
  if (!cls || !cls->InheritsFrom(TGraphic::StaticClass())) throw EInvalidOperation("Unbekanntes Grafikformat " + className);
  auto g = cls->CreateUnowned<TGraphic>();
  if (!g) throw EInvalidOperation("Unbekanntes Grafikformat " + className);
  g->ReadData(stream);
  graphic_ = std::move(g);
  graphic_->OnChange = [this](TObject*) { Changed(); };
  Changed();
}

// Needs a graphic; DefineProperties announces data only when there is one.
void TPicture::WriteData(TStream& stream) const {
  const std::string& name = graphic_->ClassName();
  // The length must fit one byte, so a longer name is cut to 255 characters and the length always
  // matches the bytes written.
  std::uint8_t n = static_cast<std::uint8_t>(std::min<std::size_t>(name.size(), 255));
  stream.WriteBuffer(&n, 1);
  stream.WriteBuffer(name.data(), n);
  graphic_->WriteData(stream);
}

void TPicture::DefineProperties(TFiler& filer) {
  filer.DefineBinaryProperty(
      "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, graphic_ != nullptr);
}

// --- registration ----------------------------------------------------------

namespace component {
// Runs its body once however often it is called, also from several threads, so TPicture::ReadData
// can call it every time.
void RegisterPictureClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterClasses({&TBitmap::StaticClass(), &TJPEGImage::StaticClass(), &TIcon::StaticClass(),
                     &TMetafile::StaticClass(), &TPicture::StaticClass()});
  });
}
}  // namespace component
