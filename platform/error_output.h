#pragma once
// A program's lines on its standard error: "<program>: <text>", the text as
// the user reads it (UTF-8), one whole line per call from any thread. Every
// line a program writes there goes through here, its unhandled errors
// included, so each carries that program's name: its main names it once
// (SetProgramName) before anything is written; until then the executable's
// name stands.

#include <string>

#include "platform/message_text.h"

namespace platform {

void SetProgramName(std::string name);
// The line as written, its line end included.
std::string ErrorLine(const TMessageText& text);
void WriteErrorLine(const TMessageText& text);

}  // namespace platform
