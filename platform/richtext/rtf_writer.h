#pragma once
// RTF writer: the document (or a range of it) as RTF bytes, in the form
// "{\rtf1\ansi\ansicpg1252\deff0..." that the rich-edit control writes.
// Characters outside Windows-1252 go out as \uN?, backgrounds as \highlightN,
// bullets as \pntext plus {\*\pn\pnlvlblt...}, line spacing 3/4/5 as \slN,
// \sl-N and \sl(12n)\slmult1. Object characters are written back as the
// RTF group they were read from, byte for byte.

#include <string>

class QTextDocument;

namespace richtext {

std::string SaveRtf(const QTextDocument& doc);
// The characters [from, to) (document positions; a range that ends right
// after a paragraph break keeps that break).
std::string SaveRtf(const QTextDocument& doc, int from, int to);

}  // namespace richtext
