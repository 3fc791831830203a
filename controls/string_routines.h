#pragma once
// String routines of the controls library (cp1252 text, 1-based positions
// where a position is passed by reference, -1 meaning "at the end").

#include <string>
#include <string_view>
#include <vector>

namespace dc {

// The file name part of path up to (not including) its first "."; empty
// when the name has no ".".
std::string FileBaseName(std::string_view path);

// The token of text starting at pos (1-based) up to delim. pos <= 0 gives an
// empty token and leaves pos; pos beyond the text gives an empty token and
// pos -1. A one-character delimiter is found as is; a longer one only as a
// word with a space before and after it, compared in upper case. Found: pos
// moves behind the delimiter (behind the trailing space of a word); not
// found: the token is the rest and pos becomes -1.
std::string GetToken(std::string_view text, std::string_view delim, int& pos);

// The pieces between occurrences of delim (an empty text gives one empty
// piece, a trailing delimiter a trailing empty one). list is cleared first.
void SplitToList(std::string_view text, char delim, std::vector<std::string>& list);

// Removes trailing characters contained in chars.
void TrimRightSet(std::string& text, std::string_view chars);
std::string ReplaceChar(std::string_view text, char oldChar, char newChar);
// Equal after a-z are converted to upper case.
bool SameTextUpper(std::string_view a, std::string_view b);
int CountChar(std::string_view text, char ch);
// The text after (before) the first ch; empty when ch is absent.
std::string TextAfterChar(std::string_view text, char ch);
std::string TextBeforeChar(std::string_view text, char ch);

}  // namespace dc
