#pragma once
// Pictures held by streamed components. A graphic keeps its encoded bytes
// (BMP file, JPEG file, metafile) so that what was read is written back
// unchanged; it is decoded through Qt only when an image is asked for.
//
// Streamed forms ("Data" defined binary property):
//   TBitmap, TJPEGImage: u32 size + the file bytes (size 0 = empty)
//   TPicture: short-string graphic class name + that graphic's data

#include <memory>
#include <string>

#include "platform/component/component.h"
#include "platform/component/stream.h"

class QImage;

class TGraphic : public TPersistent {
  TV_CLASS(TGraphic)
public:
  bool Empty() const { return data_.empty(); }
  int Width() const;
  int Height() const;
  // The encoded bytes (file format of the class).
  const std::string& Data() const { return data_; }
  void SetData(std::string bytes);

  virtual void LoadFromStream(TStream& stream);  // the whole rest of the stream
  virtual void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  // Decodes the data (null image when empty or undecodable).
  QImage ToImage() const;
  // The picture's size in screen pixels (0 x 0 when unknown).
  virtual void Measure(int& width, int& height) const;
  // Encodes image into this graphic's format.
  virtual void SetImage(const QImage& image) = 0;

  // The "Data" streaming form: u32 size + bytes.
  virtual void ReadData(TStream& stream);
  virtual void WriteData(TStream& stream) const;
  void DefineProperties(TFiler& filer) override;
  void Assign(const TPersistent* source) override;

  TEvent<void(TObject*)> OnChange;

protected:
  virtual const char* QtFormat() const = 0;
  void Changed();
  std::string data_;

private:
  mutable int width_ = -1, height_ = -1;  // decoded size cache
};

class TBitmap : public TGraphic {
  TV_CLASS(TBitmap)
public:
  TBitmap() = default;
  void SetImage(const QImage& image) override;
  void Assign(const TPersistent* source) override;

protected:
  const char* QtFormat() const override { return "BMP"; }
};

class TJPEGImage : public TGraphic {
  TV_CLASS(TJPEGImage)
public:
  TJPEGImage() = default;
  int CompressionQuality() const { return quality_; }
  void SetCompressionQuality(int q) { quality_ = q; }
  void SetImage(const QImage& image) override;
  void Assign(const TPersistent* source) override;  // also from a TBitmap (compresses)

protected:
  const char* QtFormat() const override { return "JPG"; }

private:
  int quality_ = 90;
};

// An icon file, decoded by Qt. Its data block is the icon file itself.
class TIcon : public TGraphic {
  TV_CLASS(TIcon)
public:
  TIcon() = default;
  void SetImage(const QImage& image) override;
  void ReadData(TStream& stream) override;   // the rest of the data block
  void WriteData(TStream& stream) const override;

protected:
  const char* QtFormat() const override { return "ICO"; }
};

// Metafiles cannot be drawn here; their bytes are kept so that streams that
// hold them load and save without loss. Their size comes from the header of
// a placeable WMF or an EMF (others measure 0 x 0).
class TMetafile : public TGraphic {
  TV_CLASS(TMetafile)
public:
  TMetafile() = default;
  void SetImage(const QImage& image) override;
  void ReadData(TStream& stream) override;   // the rest of the data block
  void WriteData(TStream& stream) const override;
  void Measure(int& width, int& height) const override;

protected:
  const char* QtFormat() const override { return ""; }
};

class TPicture : public TPersistent {
  TV_CLASS(TPicture)
public:
  TPicture() = default;
  ~TPicture() override;

  TGraphic* Graphic() const { return graphic_.get(); }
  void SetGraphic(const TGraphic* graphic);  // copies (nullptr clears)
  TBitmap* Bitmap();                        // replaces another graphic by an empty bitmap
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }
  // By extension: .bmp -> TBitmap, .jpg/.jpeg -> TJPEGImage, .ico -> TIcon,
  // .wmf/.emf -> TMetafile.
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

  void Assign(const TPersistent* source) override;
  void DefineProperties(TFiler& filer) override;

  TEvent<void(TObject*)> OnChange;

private:
  void ReadData(TStream& stream);
  void WriteData(TStream& stream) const;
  void Changed();
  std::unique_ptr<TGraphic> graphic_;
};

namespace component {
// Registers the graphic classes a stored picture names (bitmap, JPEG, icon,
// metafile) and the picture itself; a picture calls it before it looks its
// graphic's class up by name.
void RegisterPictureClasses();
}  // namespace component
