#pragma once
// Rich text over QTextDocument: the formats, units and properties that the
// RTF reader and writer, the format-range engine and the rich-edit controls
// agree on. Widget-free and without globals: every function works on the
// document it is given, on any thread.
//
// Units. Paragraph metrics live in the document in 96-dpi pixels
// (twips / 15); they come back as twips by rounding x 15. Character sizes are
// points. Positions count characters as QTextCursor does: a paragraph break is
// one character, the plain text length is characterCount() - 1.

#include <QColor>
#include <QString>
#include <QTextFormat>
#include <memory>
#include <string>
#include <vector>

#include "platform/exception.h"

class QTextDocument;
class QTextCursor;
class QTextBlock;

TELVANTO_EXCEPTION(ERichTextError, Exception);

namespace richtext {

constexpr int kTwipsPerPixel = 15;   // at 96 dpi
constexpr int kDefaultTabTwips = 720;
constexpr int kMaxTabStops = 32;

inline double TwipsToPixels(double twips) { return twips / kTwipsPerPixel; }
int PixelsToTwips(double pixels);

// Text-format properties of our own.
enum Property : int {
  // Char format of an embedded object character (U+FFFC).
  kObjectData = QTextFormat::UserProperty + 1,  // QByteArray: the whole RTF group, verbatim
  kObjectWidth,                                 // double, pixels
  kObjectHeight,                                // double, pixels
  // Image format: the picture bytes as read and the RTF keyword of their kind.
  kImageData,                                   // QByteArray
  kImageKind,                                   // QString: "pngblip", "jpegblip", "dibitmap0"
  kImageSourceWidth,                            // int: \picw
  kImageSourceHeight,                           // int: \pich
  // Block format: the line-spacing rule and value as given (twips or twentieths).
  kLineSpacingRule,                             // int 0..5
  kLineSpacingValue,                            // int
};
constexpr int kObjectType = QTextFormat::UserObject + 1;

enum class Alignment { Left, Center, Right, Justify };

// Paragraph format in twips, as the rich-edit paragraph requests carry it.
// startIndent: first line from the left edge; offset: the other lines relative
// to the first; lineSpacingRule 0 single, 1 one and a half, 2 double,
// 3 at least (twips), 4 exactly (twips), 5 multiple (twentieths of a line).
struct ParagraphFormat {
  Alignment alignment = Alignment::Left;
  bool bullet = false;
  int startIndent = 0;
  int rightIndent = 0;
  int offset = 0;
  int spaceBefore = 0;
  int spaceAfter = 0;
  int lineSpacingRule = 0;
  int lineSpacing = 0;
  std::vector<int> tabs;  // twips, ascending
  bool operator==(const ParagraphFormat&) const = default;
};

// Which members of a ParagraphFormat a change sets.
enum ParagraphMask : unsigned {
  pfmAlignment = 1u << 0,
  pfmNumbering = 1u << 1,
  pfmOffset = 1u << 2,
  pfmRightIndent = 1u << 3,
  pfmStartIndent = 1u << 4,
  pfmTabStops = 1u << 5,
  pfmSpaceBefore = 1u << 6,
  pfmSpaceAfter = 1u << 7,
  pfmLineSpacing = 1u << 8,
  pfmAll = 0x1FF,
};

// The paragraph format of a block (bullet from its list).
ParagraphFormat GetParagraphFormat(const QTextBlock& block);
// Writes the masked members into a block format (not the bullet).
void ApplyToBlockFormat(QTextBlockFormat& fmt, const ParagraphFormat& pf, unsigned mask);
// Sets the masked members on every paragraph the cursor's selection touches,
// as one undo step.
void SetParagraphFormat(QTextCursor& cursor, const ParagraphFormat& pf, unsigned mask);
// Bullets on (a disc list without indent) or off for the cursor's paragraphs.
void SetBullet(QTextCursor& cursor, bool on);
bool HasBullet(const QTextBlock& block);

// Character attributes as the rich-edit character requests carry them.
struct CharFormat {
  QString name;
  double size = 0;  // points
  bool bold = false, italic = false, underline = false, strikeOut = false;
  QColor color;       // invalid = automatic
  QColor background;  // invalid = none
};
CharFormat GetCharFormat(const QTextCharFormat& fmt, const QTextDocument& doc);

// Object characters: an embedded object kept as its RTF group, drawn as a
// framed box of its goal size. Register the drawing on every document that
// may hold one (the reader does it for the documents it fills).
void RegisterObjectHandler(QTextDocument& doc);
QTextCharFormat ObjectFormat(const QByteArray& rtfGroup, double widthPx, double heightPx);
bool IsObjectFormat(const QTextFormat& fmt);

// A deep copy of a document with its resources and object drawing.
std::unique_ptr<QTextDocument> CloneDocument(const QTextDocument& doc);

// Plain text as the rich edit shows it: paragraphs joined by CR LF, line
// breaks as CR, object characters kept.
QString PlainText(const QTextDocument& doc);

}  // namespace richtext
