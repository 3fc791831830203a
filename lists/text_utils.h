#pragma once
// Small text routines: identifier test, prefixes, fields by separator, file
// names and the Windows folder.

#include <string>
#include <string_view>

// Not empty, first character an ASCII letter or "_", the rest ASCII letters,
// digits or "_".
bool IsIdentName(std::string_view text);
// Text begins with prefix, ignoring the case of ASCII letters.
bool HasPrefixText(std::string_view prefix, std::string_view text);
// 0-based position of the first ch within the first count characters of text
// (count 0: the whole text); -1 when absent.
int ScanChar(std::string_view text, char ch, int count);
// Returns the characters before the first sep and leaves the characters
// after it in text; without a sep returns the whole text and empties it.
std::string CutToken(std::string& text, char sep);
// Field index of text split at sep (0 = before the first sep); empty when
// text has fewer than index separators.
std::string NthFieldByChar(std::string_view text, int index, char sep);
// The file name of path (after the last "/", "\" or drive ":") without its
// extension; a leading dot is not an extension.
std::string FileNameWithoutExt(std::string_view path);
// The platform's Windows folder with a trailing "/".
std::string WindowsFolderPath();
