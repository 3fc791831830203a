#pragma once
// A message's text, the one carrier of its two forms.
//
// The engines keep their messages as engine text (Windows-1252), like every
// string they store. A message made in the system's UTF-8, because it names
// what the stored code page cannot spell (a file "Łódź (2).pdf"), keeps that
// exact form beside its engine text.
//
// The rule, for every message of both programs (an exception's, a message
// box's, the designer's, a line on the error output): a std::string given as
// a message is engine text; a text in the system's UTF-8 enters only through
// TMessageText::FromUtf8, an exception's text through ExceptionText
// (platform/exception.h). The forms come out only by name: Cp1252() for
// what builds engine text (a log record, a table, a comparison with the
// engines' texts), Utf8() for what the user reads (a box, the error
// output). Nothing converts a message to a string by itself, so no code
// drops the exact form without saying so.

#include <string>

class TMessageText {
public:
  TMessageText() = default;
  // Engine text: what a std::string given as a message is.
  TMessageText(std::string cp1252) : cp1252_(std::move(cp1252)) {}
  TMessageText(const char* cp1252) : cp1252_(cp1252 ? cp1252 : "") {}
  // A text made in the system's UTF-8: kept exactly, its engine text beside.
  static TMessageText FromUtf8(std::string utf8);

  // Engine text (characters beyond the code page as '?').
  const std::string& Cp1252() const noexcept { return cp1252_; }
  // As the user reads it: as made, else the engine text converted.
  std::string Utf8() const;
  // Made in UTF-8: Utf8() is the exact form, not a conversion.
  bool MadeInUtf8() const noexcept { return !utf8_.empty(); }
  bool Empty() const noexcept { return cp1252_.empty(); }

private:
  std::string cp1252_;
  std::string utf8_;  // empty: engine text only
};
