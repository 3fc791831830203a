#include "lists/debug_output.h"

#include <syslog.h>

#include <mutex>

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
  const std::string s(text);
  syslog(LOG_DEBUG, "%s", s.c_str());
}

namespace lists {
DebugSink SetDebugOutputSink(DebugSink sink) {
  std::lock_guard lock(g_sinkMutex);
  std::swap(g_sink, sink);
  return sink;
}
}  // namespace lists
