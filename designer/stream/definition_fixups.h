#pragma once
// The text fix-ups of report definitions: references to the host's
// database owner stored as "DatabaseOwner.", the designer's query class
// stored under the platform's name, and references to a data module that
// had to be read under another name. They change only the structure of the
// text form, never a quoted string (a title or a memo line that happens to
// hold such words stays as written).

#include <string>
#include <string_view>

namespace designer {

// Every unquoted " = " + from + "." becomes " = " + to + "." (case ignored).
std::string ReplaceReferenceOwner(std::string_view text, std::string_view from, std::string_view to);
// Every unquoted whole identifier from + "." becomes to + "." (case ignored).
std::string ReplaceReferenceRoot(std::string_view text, std::string_view from, std::string_view to);
// ": " + from in an object line becomes ": " + to when from is the whole class name.
std::string ReplaceObjectClass(std::string_view text, std::string_view from, std::string_view to);

// The root's name in its "object Name: TClass" line ('' when there is none).
std::string RootNameOfText(std::string_view text);

}  // namespace designer
