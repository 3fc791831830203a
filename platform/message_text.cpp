/*
 * Converts messages between Windows-1252 and UTF-8, preferring the kept exact form.
 */
#include "platform/message_text.h"

#include "platform/text.h"

TMessageText TMessageText::FromUtf8(std::string utf8) {
  // Converted first, because the move below empties utf8.
  TMessageText made(text::Utf8ToCp1252(utf8));
  made.utf8_ = std::move(utf8);
  return made;
}

std::string TMessageText::Utf8() const { return utf8_.empty() ? text::Cp1252ToUtf8(cp1252_) : utf8_; }
