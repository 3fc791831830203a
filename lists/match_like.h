#pragma once
// The LIKE matcher of the expression and query languages: "%" matches any
// run of characters (also none), "_" exactly one character, "\" makes the
// next pattern character literal. Case-sensitive. A pattern that ends in a
// lone "\" matches nothing.

#include <string_view>

// Absent (null) texts: true exactly when text is absent and pattern is
// absent or begins with "%". Both are zero-terminated.
bool MatchLike(const char* text, const char* pattern);
bool MatchLike(std::string_view text, std::string_view pattern);

// Moves cursor past the next "%", "\" or "_" and returns it; at the end of
// the pattern returns '\0' and leaves cursor on the terminator.
char NextLikeWildcard(const char*& cursor);
