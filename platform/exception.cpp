#include "platform/exception.h"

#include <cstdio>
#include <mutex>

#include "platform/text.h"

namespace {
std::mutex g_hookMutex;
ExceptionHook g_hook;
}  // namespace

void Abort() { throw EAbort("Operation abgebrochen"); }

void Assert(bool cond, const std::string& message) {
  if (!cond)
    throw EAssertionFailed(message.empty() ? "Assertion fehlges" : message);
}

void Assert(bool cond, const char* message) {
  if (!cond) Assert(false, std::string(message ? message : ""));
}

ExceptionHook SetApplicationExceptionHook(ExceptionHook hook) {
  std::lock_guard lock(g_hookMutex);
  std::swap(g_hook, hook);
  return hook;
}

void HandleException(const std::exception& e) {
  if (dynamic_cast<const EAbort*>(&e)) return;
  ExceptionHook hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_hook;
  }
  if (hook) {
    try {
      hook(e);
      return;
    } catch (...) {
      // A failing hook must not take the process down; fall back to stderr.
    }
  }
  // Our messages are Windows-1252 text and the error output reads UTF-8; a
  // library's exception speaks the system's text already.
  const bool ours = dynamic_cast<const Exception*>(&e) != nullptr;
  std::fprintf(stderr, "Telvanto: %s\n", ours ? text::Cp1252ToUtf8(e.what()).c_str() : e.what());
}
