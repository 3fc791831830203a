#include "lists/debug_output.h"

#include <syslog.h>

#include <mutex>

#include "platform/text.h"

namespace {
std::mutex g_sinkMutex;
lists::DebugSink g_sink;
// Set at start and never cleared: the trace is always on.
constexpr bool kDebugFlag = true;
}  // namespace

void DebugOutput(std::string_view text) {
  if (!kDebugFlag) return;
  lists::DebugSink sink;
  {
    std::lock_guard lock(g_sinkMutex);
    sink = g_sink;
  }
  if (sink) {
    sink(text);
    return;
  }
  // The trace carries engine text; the system log reads UTF-8.
  syslog(LOG_DEBUG, "%s", text::Cp1252ToUtf8(text).c_str());
}

namespace lists {
DebugSink SetDebugOutputSink(DebugSink sink) {
  std::lock_guard lock(g_sinkMutex);
  std::swap(g_sink, sink);
  return sink;
}
}  // namespace lists
