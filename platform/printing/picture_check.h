#pragma once
// The check a page's recorded picture passes before Qt plays it. Qt's
// reader takes the counts in the data (points of a polygon, elements of a
// path, rectangles of a clip region, stops of a gradient, dashes of a pen,
// families of a font) at their word and allocates for them before reading,
// and it reads on through a command whose bytes do not match what it
// expects; the picture's checksum is no defence (anyone can recompute it).
// So every command is walked with a bounded reader of our own: only the
// commands and values the picture writer produces pass, every count must fit
// the bytes of its command, and every command must use exactly its bytes.
// Memory for playing a page that passes stays within a small multiple of
// its size, plus Qt's own limit for one decoded image.

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <string_view>

namespace printing {

// A string the walk meets: where it is drawn and what it takes to find its
// ink, read from the command's bytes only when asked.
struct TPictureText {
  QPointF Baseline;          // where its baseline starts
  std::string_view String;   // its characters as stored (UTF-16, big-endian)
  std::string_view FontData; // its font as stored: tells fonts apart
  bool PointSized = false;   // a font sized in points, drawn Scale times its size
  double Scale = 1;

  qsizetype Length() const { return static_cast<qsizetype>(String.size() / 2); }
  QString Text() const;
  QFont Font() const;
};

// What the walk reads of a picture's drawing, command by command as a play
// would draw it (in the picture's own coordinates): enough to take its thin
// rules (thin_mark.h), and what covers them, without playing it. The rest
// of the state is not told.
class TPictureDrawing {
public:
  virtual ~TPictureDrawing() = default;
  virtual void SetPen(const QPen& pen) = 0;
  virtual void SetBrush(Qt::BrushStyle style, const QColor& color) = 0;
  // The world transformation, replacing the last one or combined with it.
  virtual void SetTransform(const QTransform& transform, bool combine) = 0;
  // A clip of bounds (in the coordinates of the transformation in force).
  virtual void SetClip(const QRectF& bounds, Qt::ClipOperation operation) = 0;
  virtual void SetClipEnabled(bool enabled) = 0;
  virtual void DrawPath(const QPainterPath& path) = 0;
  virtual void DrawPolygon(const QPolygonF& points, bool closed) = 0;
  virtual void DrawEllipse(const QRectF& rect) = 0;
  virtual void DrawText(const TPictureText& text) = 0;
  // An image, a pixmap or a tiled pixmap drawn into target.
  virtual void DrawImage(const QRectF& target) = 0;
};

// True when QPicture data (the picture's own bytes, "QPIC" on) passes.
// With drawing, a picture that passes has been told to it whole.
bool PictureDataIsSound(std::string_view data, TPictureDrawing* drawing = nullptr);

// Whether the picture's checksum matches its data, as Qt checks it before
// it plays a picture (a play that fails it draws nothing).
bool PictureChecksumMatches(std::string_view data);

}  // namespace printing
