#pragma once
// Escaping of field values inside comma-separated record lines:
// TAB -> "\T", CR LF -> "\N", a lone CR -> "\C", "," -> "\,", "\" -> "\\".
// A lone LF and every other character are written unchanged.

#include <string>
#include <string_view>

std::string EscapeFieldText(std::string_view value);
// The same, appended to out. With loneLineFeedAsBreak a lone LF is written
// as "\N" too, so that it cannot split the record it stands in.
void AppendEscapedField(std::string& out, std::string_view value, bool loneLineFeedAsBreak = false);

// Decodes the first field of line and removes it with its terminating comma
// (the whole line when there is no comma). "\" before a character other
// than , C N T \ (upper case only), or standing last, is kept as it is.
std::string TakeEscapedField(std::string_view& line);
std::string TakeEscapedField(std::string& line);
