#pragma once
// Names and numbers of the phone book and of dial strings
// (Number:SubAddress@Suffix; the suffix is never dialled). Texts are cp1252.

#include <string>
#include <string_view>

// The plain ASCII search key of a name: letters kept, accented letters
// reduced (Ä -> "Ae", ß -> "ss", ...), digits 2-9 kept once something has
// been output, 0 and 1 dropped, control characters and blanks become one
// blank unless the character before them is a blank, anything else dropped.
std::string NameToMatchCode(std::string_view name);
// The telephone keypad digits of a match code (ABC = 2 ... WXYZ = 9); digits
// are kept once something has been output; everything else is dropped.
std::string VanityDigits(std::string_view text);
// Digits only, up to the first ":" or "@", from which on the text is kept
// unchanged.
std::string NormalizeNumber(std::string_view dialString);
// suffix: after the first "@"; of the text before it, number is the part
// before the first ":" and subAddress the part between the first and the
// second ":".
void SplitDialString(std::string_view dialString, std::string& number, std::string& subAddress,
                     std::string& suffix);
