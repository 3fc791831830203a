#pragma once
// RTF reader: fills a QTextDocument from RTF bytes.
//
// Understood: character formatting (font, size, bold, italic, underline,
// strike-out, colour, background from \highlight, \cb or \chcbpat),
// paragraphs (alignment, indents, space before and after, line spacing,
// tabs, bullets from {\*\pn ...\pnlvlblt} or a bullet \ls list), \'hh as
// Windows-1252, \uN with \ucN, line breaks and the special characters.
// PNG, JPEG and DIB pictures become images; any other \pict and every
// \object group become one object character (U+FFFC) that keeps the group's
// bytes and is written back verbatim. Unknown \* destinations are skipped.
// Hostile input is bounded: group depth, numbers and \bin lengths are
// clamped, and the end of the data closes every open group.

#include <string_view>

class QTextDocument;
class QTextCursor;

namespace richtext {

// True when the data starts with "{\rtf" (after nothing else).
bool IsRtf(std::string_view data);

// Replaces the document's whole content (its undo history is cleared).
// Throws ERichTextError when the data is not RTF; callers load such data as
// plain text.
void LoadRtf(QTextDocument& doc, std::string_view rtf);

// Inserts RTF over the cursor's selection as one undo step; the cursor ends
// after the inserted text. Throws ERichTextError when the data is not RTF.
void InsertRtf(QTextCursor& cursor, std::string_view rtf);

}  // namespace richtext
