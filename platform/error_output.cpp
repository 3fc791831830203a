#include "platform/error_output.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace platform {
namespace {

std::mutex g_nameMutex;
std::string g_name;

std::string ProgramName() {
  std::lock_guard lock(g_nameMutex);
  return g_name.empty() ? std::string(program_invocation_short_name) : g_name;
}

}  // namespace

void SetProgramName(std::string name) {
  std::lock_guard lock(g_nameMutex);
  g_name = std::move(name);
}

std::string ErrorLine(const TMessageText& text) { return ProgramName() + ": " + text.Utf8() + "\n"; }

void WriteErrorLine(const TMessageText& text) {
  // One call: the stream's lock keeps the line whole among other threads' lines.
  const std::string line = ErrorLine(text);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace platform
