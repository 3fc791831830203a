#pragma once
// Windows-1252 text. Engine strings are std::string holding cp1252 bytes;
// these routines convert at the GUI, D-Bus and console boundaries and do the
// case folding the Parts ask for ("ignoring case" = ASCII, or cp1252 where a
// Part says "in the user's locale").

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
QString ToQString(std::string_view cp1252);
std::string FromQString(const QString& s);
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
