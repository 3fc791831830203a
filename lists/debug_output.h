#pragma once
// The debug trace. On Windows it went to the debugger's output, which nobody
// sees unless a debugger listens; here it goes to syslog at debug priority
// unless a sink is installed (tests install one). The text is engine text
// (cp1252); syslog gets it as UTF-8, a sink as it was given.

#include <functional>
#include <string>
#include <string_view>

void DebugOutput(std::string_view text);

namespace lists {
using DebugSink = std::function<void(std::string_view)>;
// Installs a sink (empty restores syslog); returns the old one.
DebugSink SetDebugOutputSink(DebugSink sink);
}  // namespace lists
