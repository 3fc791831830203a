#include "platform/printing/page_image.h"

#include <QBuffer>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <zlib.h>
#include <zstd.h>

#include "platform/printing/picture_check.h"
#include "platform/printing/thin_mark.h"
#include "platform/text.h"

namespace printing {
namespace {

constexpr char kMagic[4] = {'B', 'R', 'Q', 'P'};
constexpr std::uint32_t kVersion = 3;          // the picture packed (zstd)
constexpr std::uint32_t kDeflatedVersion = 2;  // the picture deflated (zlib)
constexpr std::uint32_t kPlainVersion = 1;     // the picture as recorded
// zstd's level 1: a list page of 100 KB packs to 3.6 KB in about 50 us,
// where zlib's default level took 2 ms for 5.2 KB. Recording the page costs
// a hundred times as much, and writing it as recorded costs about as much
// as packing it.
constexpr int kPackLevel = 1;
constexpr const char* kDamaged = "Das Seitenbild ist besch\xE4" "digt.";
// Marks are kept up to this width (96-dpi pixels of the page): a page played
// at a sixteenth of its size (a small thumbnail) still finds its rules.
constexpr double kMarkWidest = 16;

void PutU32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t GetU32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// The picture packed into out behind its header: the frame's size.
std::size_t Pack(std::string& out, std::string_view picture) {
  // One context per thread, kept with its settings (each frame starts
  // afresh): making one for each page costs as much as packing the page.
  thread_local const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context = [] {
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> c(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (c && (ZSTD_isError(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, kPackLevel)) ||
              ZSTD_isError(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_checksumFlag, 1))))
      c.reset();
    return c;
  }();
  if (!context) throw EPageImageError("Das Seitenbild kann nicht gepackt werden (kein Speicher).");
  out.resize(TPageImage::kHeaderSize + ZSTD_compressBound(picture.size()));
  const std::size_t packed = ZSTD_compress2(context.get(), out.data() + TPageImage::kHeaderSize,
                                            out.size() - TPageImage::kHeaderSize, picture.data(), picture.size());
  if (ZSTD_isError(packed))
    throw EPageImageError(std::string("Das Seitenbild kann nicht gepackt werden (") + ZSTD_getErrorName(packed) + ").");
  out.resize(TPageImage::kHeaderSize + packed);
  return packed;
}

// The stored picture of a page of version 2 or 3, exactly raw bytes long
// from all of the stored ones; empty when they are damaged.
std::optional<std::string> Unpack(std::uint32_t version, std::string_view stored, std::uint32_t raw) {
  std::string picture(raw, '\0');
  if (version == kDeflatedVersion) {
    uLongf out = raw;
    uLong in = static_cast<uLong>(stored.size());
    if (uncompress2(reinterpret_cast<Bytef*>(picture.data()), &out, reinterpret_cast<const Bytef*>(stored.data()),
                    &in) != Z_OK ||
        out != raw || in != stored.size())
      return std::nullopt;
    return picture;
  }
  // One frame that takes all of the stored bytes and says it holds raw.
  if (ZSTD_findFrameCompressedSize(stored.data(), stored.size()) != stored.size() ||
      ZSTD_getFrameContentSize(stored.data(), stored.size()) != raw)
    return std::nullopt;
  thread_local const std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!context) return std::nullopt;
  const std::size_t out = ZSTD_decompressDCtx(context.get(), picture.data(), picture.size(), stored.data(), stored.size());
  if (ZSTD_isError(out) || out != raw) return std::nullopt;
  return picture;
}

// A paint device that keeps the strings drawn on it.
class TextRunEngine final : public QPaintEngine {
public:
  explicit TextRunEngine(std::vector<TTextRun>& runs) : QPaintEngine(QPaintEngine::AllFeatures), runs_(runs) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPath(const QPainterPath&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    const QPointF at = painter()->transform().map(p);
    runs_.push_back({text::QStringToCp1252(item.text()), at});
  }
  Type type() const override { return QPaintEngine::User; }

private:
  std::vector<TTextRun>& runs_;
};

class TextRunDevice final : public QPaintDevice {
public:
  TextRunDevice(int w, int h, std::vector<TTextRun>& runs) : w_(w), h_(h), engine_(runs) {}
  ~TextRunDevice() override = default;
  QPaintEngine* paintEngine() const override { return &engine_; }

protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return w_;
      case PdmHeight: return h_;
      case PdmWidthMM: return qRound(w_ * 25.4 / TPageImage::kDpi);
      case PdmHeightMM: return qRound(h_ * 25.4 / TPageImage::kDpi);
      case PdmNumColors: return 0x7fffffff;
      case PdmDepth: return 32;
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return TPageImage::kDpi;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

private:
  int w_, h_;
  mutable TextRunEngine engine_;
};

}  // namespace

TPageImage::TPageImage(int widthPx, int heightPx) { SetSize(widthPx, heightPx); }
TPageImage::TPageImage(TPageImage&&) noexcept = default;
TPageImage& TPageImage::operator=(TPageImage&&) noexcept = default;
TPageImage::~TPageImage() {
  if (painter_) painter_->end();
}

void TPageImage::SetSize(int widthPx, int heightPx) {
  width_ = std::max(0, widthPx);
  height_ = std::max(0, heightPx);
}

QPainter& TPageImage::BeginPaint(int drawingDpi) {
  if (painter_) return *painter_;
  picture_ = QPicture();
  marks_.clear();
  marked_ = false;
  painter_ = std::make_unique<QPainter>();
  painter_->begin(&picture_);
  // The page's own frame, so that the picture keeps the page size.
  painter_->setClipRect(QRect(0, 0, width_, height_));
  if (drawingDpi > 0 && drawingDpi != kDpi) {
    const double f = static_cast<double>(kDpi) / drawingDpi;
    painter_->scale(f, f);
  }
  return *painter_;
}

void TPageImage::EndPaint() {
  if (!painter_) return;
  painter_->end();
  painter_.reset();
}

std::string TPageImage::Save(TPageForm form) const {
  const std::size_t raw = picture_.size() > 0 ? static_cast<std::size_t>(picture_.size()) : 0;
  if (raw > kMaxPictureBytes) throw EPageImageError("Das Seitenbild ist zu gro\xDF, um gespeichert zu werden.");
  const std::string_view picture(picture_.data(), raw);
  std::string out(kHeaderSize, '\0');
  std::memcpy(out.data(), kMagic, 4);
  PutU32(out, 8, static_cast<std::uint32_t>(width_));
  PutU32(out, 12, static_cast<std::uint32_t>(height_));
  PutU32(out, 16, kDpi);
  if (form == TPageForm::AsRecorded) {
    PutU32(out, 4, kPlainVersion);
    PutU32(out, 20, static_cast<std::uint32_t>(raw));
    out.append(picture);
    return out;
  }
  PutU32(out, 4, kVersion);
  const std::size_t packed = raw > 0 ? Pack(out, picture) : 0;
  PutU32(out, 20, static_cast<std::uint32_t>(packed));
  PutU32(out, 24, static_cast<std::uint32_t>(raw));
  return out;
}

bool TPageImage::IsEnhancedMetafile(std::string_view bytes) {
  return bytes.size() >= 44 && bytes.substr(40, 4) == std::string_view(" EMF", 4);
}

TPageImage TPageImage::Load(std::string_view bytes) {
  if (IsEnhancedMetafile(bytes))
    throw EPageImageError(
        "Die Seite ist ein erweitertes Metafile (EMF), das auf diesem System nicht angezeigt werden kann.");
  if (bytes.size() < kHeaderSize || bytes.substr(0, 4) != std::string_view(kMagic, 4))
    throw EPageImageError("Die Seitendaten sind kein Seitenbild.");
  const std::uint32_t version = GetU32(bytes, 4);
  if (version != kVersion && version != kDeflatedVersion && version != kPlainVersion)
    throw EPageImageError("Das Seitenbild hat eine unbekannte Version (" + std::to_string(version) + ").");
  const auto w = static_cast<std::int32_t>(GetU32(bytes, 8));
  const auto h = static_cast<std::int32_t>(GetU32(bytes, 12));
  const auto dpi = GetU32(bytes, 16);
  const auto size = GetU32(bytes, 20);
  if (w < 0 || h < 0 || w > kMaxPixels || h > kMaxPixels || dpi != kDpi)
    throw EPageImageError("Das Seitenbild hat eine ung\xFCltige Gr\xF6\xDF" "e (" + std::to_string(w) + " x " +
                          std::to_string(h) + " Pixel bei " + std::to_string(dpi) + " dpi; h\xF6" "chstens " +
                          std::to_string(kMaxPixels) + " x " + std::to_string(kMaxPixels) + " Pixel bei " +
                          std::to_string(kDpi) + " dpi).");
  if (size != bytes.size() - kHeaderSize) throw EPageImageError(kDamaged);
  std::string_view data = bytes.substr(kHeaderSize);
  std::optional<std::string> unpacked;
  if (version != kPlainVersion) {
    const std::uint32_t raw = GetU32(bytes, 24);
    if (raw > kMaxPictureBytes || (raw == 0) != (size == 0)) throw EPageImageError(kDamaged);
    if (raw > 0) {
      unpacked = Unpack(version, data, raw);
      if (!unpacked) throw EPageImageError(kDamaged);
      data = *unpacked;
    }
  }
  TPageImage page(w, h);
  if (!data.empty()) {
    // Qt would allocate for the counts in the data before reading them: the
    // walk checks them, and takes the marks on its way.
    if (!CollectPictureMarks(data, kMarkWidest, page.marks_)) throw EPageImageError(kDamaged);
    // A page as recorded is checked by the picture's own checksum, a
    // packed one by its frame's or deflate stream's (which Qt's play checks
    // once more: a picture packed whole with a wrong sum of its own draws
    // nothing, it cannot draw anything else).
    if (version == kPlainVersion && !PictureChecksumMatches(data)) throw EPageImageError(kDamaged);
    page.picture_.setData(data.data(), static_cast<uint>(data.size()));
  }
  page.marked_ = true;
  return page;
}

const std::vector<TThinMark>& TPageImage::Marks() const {
  if (!marked_ && !painter_) {
    if (picture_.size() > 0)
      CollectPictureMarks(std::string_view(picture_.data(), picture_.size()), kMarkWidest, marks_);
    marked_ = true;
  }
  return marks_;
}

void TPageImage::Play(QPainter& painter, const QRectF& target) const {
  if (width_ <= 0 || height_ <= 0 || picture_.isNull()) return;
  // drawPicture maps 96 dpi to the device's resolution; scale by the rest.
  QPaintDevice* device = painter.device();
  const double devX = device ? device->logicalDpiX() : kDpi;
  const double devY = device ? device->logicalDpiY() : kDpi;
  const double picX = picture_.logicalDpiX() > 0 ? picture_.logicalDpiX() : kDpi;
  const double picY = picture_.logicalDpiY() > 0 ? picture_.logicalDpiY() : kDpi;
  const double sx = target.width() / (width_ * devX / picX);
  const double sy = target.height() / (height_ * devY / picY);
  painter.save();
  painter.translate(target.topLeft());
  painter.scale(sx, sy);
  painter.drawPicture(QPointF(0, 0), picture_);
  painter.restore();
  // Rules thinner than a pixel of the device (a page seen whole, or a page
  // drawn finer than the screen's pixels) would fade or vanish: they are
  // drawn a full pixel wide. The page's own coordinates reach the device
  // stretched into target.
  const QTransform toDevice = QTransform::fromScale(target.width() / width_, target.height() / height_) *
                              QTransform::fromTranslate(target.left(), target.top()) * painter.combinedTransform();
  DrawThinMarks(painter, Marks(), toDevice);
}

QImage TPageImage::Render(int dpi) const {
  const double f = static_cast<double>(dpi) / kDpi;
  QImage image(std::max(1, qRound(width_ * f)), std::max(1, qRound(height_ * f)), QImage::Format_RGB32);
  image.fill(Qt::white);
  const int dpm = qRound(dpi / 0.0254);
  image.setDotsPerMeterX(dpm);
  image.setDotsPerMeterY(dpm);
  QPainter p(&image);
  Play(p, QRectF(0, 0, image.width(), image.height()));
  return image;
}

std::vector<TTextRun> TPageImage::TextRuns() const {
  std::vector<TTextRun> runs;
  if (picture_.isNull()) return runs;
  TextRunDevice device(std::max(1, width_), std::max(1, height_), runs);
  QPainter p(&device);
  p.drawPicture(QPointF(0, 0), picture_);
  p.end();
  return runs;
}

}  // namespace printing
