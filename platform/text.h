#pragma once
// Text in two encodings, told apart by the conversion's name.
//
// A std::string holds one of two kinds of bytes:
// - engine text in the stored code page, Windows-1252: the contents of the
//   programs' own files (report definitions, ini files, text tables, the
//   object database), report models, messages and settings values;
// - the system's text, UTF-8: paths and file names, what goes to a terminal
//   (standard error, logs), plain text files the user loads or saves, JSON.
// Each conversion below names both ends; there is no overload that picks a
// code page by the argument's type. Routines that take or give a path say
// so and mean UTF-8. Also the case folding the Parts ask for ("ignoring
// case" = ASCII, or cp1252 where a Part says "in the user's locale").

#include <string>
#include <string_view>
#include <vector>

class QString;

namespace text {

// cp1252 <-> UTF-8. All 256 byte values map; the five bytes cp1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to U+0081 etc. so the round
// trip is lossless. Characters outside cp1252 become '?'.
std::string Cp1252ToUtf8(std::string_view cp1252);
std::string Utf8ToCp1252(std::string_view utf8);
// cp1252 <-> Qt's UTF-16.
QString Cp1252ToQString(std::string_view cp1252);
std::string QStringToCp1252(const QString& s);
// UTF-8 (paths, the system's text) <-> Qt's UTF-16.
QString Utf8ToQString(std::string_view utf8);
std::string QStringToUtf8(const QString& s);

// True when the bytes are well-formed UTF-8 (plain ASCII included).
bool IsValidUtf8(std::string_view bytes);
// The text of a plain text file from the system: UTF-8 (a leading byte order
// mark dropped) when its bytes are valid UTF-8, else the stored code page.
QString TextFileToQString(std::string_view bytes);

// A path kept in a stored-code-page file (a history entry, a file name in a
// definition). Written as cp1252 where every character has a cp1252 byte, so
// that older readers of the file read it; a name with a character beyond
// cp1252 ("Łódź.2Tl") is written as UTF-8 instead of being mangled, and so
// is a name whose cp1252 bytes would also be valid UTF-8 ("Maß²"), which
// would read back as another name. Read back as UTF-8 when the bytes are
// valid UTF-8 with a byte above 0x7F, else as cp1252: every valid UTF-8
// name comes back as it went.
std::string Utf8PathToStored(std::string_view utf8Path);
std::string StoredPathToUtf8(std::string_view stored);
// True when every character of the UTF-8 text has a cp1252 byte.
bool FitsCp1252(std::string_view utf8);
char32_t Cp1252ToUnicode(unsigned char c);
// '?' (0x3F) when the code point has no cp1252 byte.
unsigned char UnicodeToCp1252(char32_t u);

// ASCII-only case mapping (other bytes unchanged).
std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);
char AsciiUpper(char c);
char AsciiLower(char c);
// Compare ignoring ASCII case: <0, 0, >0 (byte order after folding).
int AsciiCompareText(std::string_view a, std::string_view b);
bool AsciiSameText(std::string_view a, std::string_view b);

// cp1252 case mapping: ASCII plus the Latin-1 letters (ä->Ä, ß stays, ÿ->Ÿ,
// š->Š, œ->Œ, ž->Ž).
std::string AnsiUpper(std::string_view s);
std::string AnsiLower(std::string_view s);
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
// Case-sensitive comparison in the user's locale (German collation: "a"
// before "B", umlauts next to their base letter): <0, 0, >0.
int AnsiCompareStr(std::string_view a, std::string_view b);

// Trim: removes leading/trailing bytes <= ' ' (as the platform's Trim).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// The lines of a text that may end them with CR LF, CR or LF; a last line
// without an end counts, an empty text has none.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace text
