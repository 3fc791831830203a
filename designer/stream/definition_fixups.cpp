/*
 * Rewrites names in the text form of components while leaving quoted strings alone. Each Replace
 * function builds a pattern with its punctuation, such as " = DatabaseOwner.", and hands it to
 * Apply with flags that say where a match counts. Apply scans line by line and copies whatever
 * does not match. RootNameOfText only reads, and looks no further than the first line that has
 * content.
 */
#include "designer/stream/definition_fixups.h"

#include "platform/text.h"

namespace designer {

namespace {

bool IdentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool MatchesAt(std::string_view text, std::size_t at, std::string_view pattern) {
  // The length test comes first, so substr gets a range inside the text; a pattern running past
  // the end is no match.
  return at + pattern.size() <= text.size() && text::AsciiSameText(text.substr(at, pattern.size()), pattern);
}

bool IsObjectLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  line.remove_prefix(i);
  // The trailing blank belongs to each word, so a property line such as "ObjectCount = 1" is not
  // taken for an object line.
  for (std::string_view word : {"object ", "inherited ", "inline "})
    if (MatchesAt(line, 0, word)) return true;
  return false;
}

struct Rule {
  std::string_view pattern;
  std::string_view replacement;
  bool identStart = false;   // the match begins an identifier
  bool identEnd = false;     // the match ends one
  bool objectLines = false;  // only in "object Name: TClass" lines
};

// Applies the rule outside quoted strings, line by line.
std::string Apply(std::string_view text, const Rule& rule) {
  if (rule.pattern.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + 64);
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    std::size_t lineEnd = text.find('\n', lineStart);
    // lineEnd lies past the '\n', so a line is copied together with its break.
    lineEnd = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    if (rule.objectLines && !IsObjectLine(line)) {
      out += line;
      lineStart = lineEnd;
      continue;
    }
    // The state starts afresh on each line, so an open quote does not reach the next one.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size();) {
      const char c = line[i];
      if (c == '\'') {
        quoted = !quoted;  // '' inside a string toggles twice
        out += c;
        ++i;
        continue;
      }
      if (!quoted && MatchesAt(line, i, rule.pattern) && (!rule.identStart || i == 0 || !IdentChar(line[i - 1])) &&
          (!rule.identEnd || i + rule.pattern.size() >= line.size() || !IdentChar(line[i + rule.pattern.size()]))) {
        out += rule.replacement;
        // Skips the matched source text; a replacement that contains the pattern is not matched
        // again.
        i += rule.pattern.size();
        continue;
      }
      out += c;
      ++i;
    }
    lineStart = lineEnd;
  }
  return out;
}

}  // namespace

std::string ReplaceReferenceOwner(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  const std::string pattern = " = " + std::string(from) + ".";
  const std::string replacement = " = " + std::string(to) + ".";
  return Apply(text, {pattern, replacement});
}

std::string ReplaceReferenceRoot(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  const std::string pattern = std::string(from) + ".";
  const std::string replacement = std::string(to) + ".";
  return Apply(text, {pattern, replacement, true});
}

std::string ReplaceObjectClass(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  const std::string pattern = ": " + std::string(from);
  const std::string replacement = ": " + std::string(to);
  // With from "TQuery", "object Q: TQuery" matches but "object Q: TQueryEx" does not, because 'E'
  // continues the identifier.
  return Apply(text, {pattern, replacement, false, true, true});
}

std::string RootNameOfText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  for (std::string_view word : {"object ", "inherited ", "inline "}) {
    if (!MatchesAt(text, i, word)) continue;
    i += word.size();
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t end = i;
    while (end < text.size() && IdentChar(text[end])) ++end;
    // The colon must follow the name directly: "object Form1: TForm1" gives "Form1", while "object
    // TForm1" gives an empty string.
    if (end < text.size() && text[end] == ':') return std::string(text.substr(i, end - i));
    return {};
  }
  return {};
}

}  // namespace designer
