#pragma once
// The image of one report page: a QPicture recorded at a fixed 96 dpi
// behind a 64-byte header of ours:
//   0  "BRQP"          4  version (uint32, 3)
//   8  width px (int32) 12 height px (int32)   16 dpi (int32, 96)
//   20 stored bytes (uint32)  24 picture bytes (uint32)  28..63 zero
// Version 3 stores the picture packed with zstd at a fast level (one frame
// with its content size and checksum): its pens, brushes and fonts repeat
// from one row of a list to the next, and a page takes a few kilobytes
// instead of a hundred and more, at a small part of the cost of recording
// it. Older forms are still read: version 2, the picture deflated (zlib),
// and version 1, the picture as recorded (stored bytes = picture bytes, 24
// zero), which Save still writes when asked.
// (bytes 40..63 stay zero, so the legacy-header test of the stored-page file
// never mistakes our pages for enhanced metafiles). Replaying onto any
// QPainter scales to the target rectangle; QPainter::drawPicture already
// scales 96 dpi to the device, so only the rest is applied.
// The drawing inside may be finer than the page's pixels: a page recorded
// with a drawing resolution keeps what lies between two of them (a rule a
// twentieth of a millimetre above the next band's background), as paper does.

#include <QPicture>
#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"
#include "platform/printing/thin_mark.h"

class QPainter;
class QImage;

namespace printing {

TELVANTO_EXCEPTION(EPageImageError, Exception);

// One drawn string and where it was drawn (baseline start, 96-dpi pixels).
struct TTextRun {
  std::string Text;  // cp1252
  QPointF Position;
  friend bool operator==(const TTextRun&, const TTextRun&) = default;
};

// How Save stores the picture: packed (the current form), or as recorded
// (the first form, which costs no packing and takes twenty times the bytes).
enum class TPageForm { Packed, AsRecorded };

class TPageImage {
public:
  static constexpr int kDpi = 96;
  // The largest side a page image takes (about 5.29 m at kDpi): a larger
  // one is not ours.
  static constexpr int kMaxPixels = 20000;
  static constexpr std::size_t kHeaderSize = 64;
  // The drawing resolution of the report's pages: a printer's, so that the
  // page shows what the printed page shows.
  static constexpr int kDrawingDpi = 600;

  TPageImage() = default;
  TPageImage(int widthPx, int heightPx);

  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetSize(int widthPx, int heightPx);
  const QPicture& Picture() const { return picture_; }

  // Recording: paint on the returned painter until EndPaint, in pixels of
  // drawingDpi (the page's own size and header stay at 96 dpi).
  QPainter& BeginPaint(int drawingDpi = kDpi);
  void EndPaint();
  bool Painting() const { return painter_ != nullptr; }

  // The page as bytes (header + picture data) and back. Load refuses data
  // that is not ours, naming enhanced metafiles, with EPageImageError. A
  // page's picture holds at most kMaxPictureBytes.
  static constexpr std::uint32_t kMaxPictureBytes = 64u << 20;
  std::string Save(TPageForm form = TPageForm::Packed) const;
  static TPageImage Load(std::string_view bytes);
  // Whether bytes carry an enhanced metafile (" EMF" at offset 40).
  static bool IsEnhancedMetafile(std::string_view bytes);

  // Draws the page stretched into target (device pixels of the painter).
  void Play(QPainter& painter, const QRectF& target) const;
  // The page rendered at a resolution (white paper).
  QImage Render(int dpi = kDpi) const;
  // The strings drawn on the page, in drawing order.
  std::vector<TTextRun> TextRuns() const;

  TPageImage(TPageImage&&) noexcept;
  TPageImage& operator=(TPageImage&&) noexcept;
  ~TPageImage();

private:
  // The picture's rules that may be thinner than a pixel where it is played
  // (thin_mark.h), in its own coordinates: read from its data by the walk
  // that checks a loaded page, or at a recorded page's first Play. So a page
  // is played once to be drawn, not once more to find its rules.
  const std::vector<TThinMark>& Marks() const;

  int width_ = 0;
  int height_ = 0;
  QPicture picture_;
  std::unique_ptr<QPainter> painter_;
  mutable std::vector<TThinMark> marks_;
  mutable bool marked_ = false;
};

}  // namespace printing
