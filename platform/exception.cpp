/*
 * Turns exceptions into message text and hands those caught at an event loop or thread boundary to
 * one process-wide hook, with the error output as fallback.
 */
#include "platform/exception.h"

#include <mutex>

#include "platform/error_output.h"
#include "platform/text.h"

namespace {
std::mutex g_hookMutex;
ExceptionHook g_hook;
}  // namespace

TMessageText ExceptionText(const std::exception& e) {
  if (const auto* ours = dynamic_cast<const Exception*>(&e)) return ours->Text();
  const char* said = e.what();
  return text::IsValidUtf8(said) ? TMessageText::FromUtf8(said) : TMessageText(said);
}

std::string ExceptionTextUtf8(const std::exception& e) { return ExceptionText(e).Utf8(); }

std::string ExceptionTextCp1252(const std::exception& e) { return ExceptionText(e).Cp1252(); }

void Abort() { throw EAbort("Operation abgebrochen"); }

void Assert(bool cond, const std::string& message) {
  if (!cond)
    throw EAssertionFailed(message.empty() ? "Assertion fehlges" : message);
}

void Assert(bool cond, const char* message) {
  // A null message becomes an empty one, which the other overload replaces with its default text.
  if (!cond) Assert(false, std::string(message ? message : ""));
}

ExceptionHook SetApplicationExceptionHook(ExceptionHook hook) {
  std::lock_guard lock(g_hookMutex);
  // The parameter now holds the previous hook; passing an empty one uninstalls.
  std::swap(g_hook, hook);
  return hook;
}

void HandleException(const std::exception& e) {
  if (dynamic_cast<const EAbort*>(&e)) return;
  ExceptionHook hook;
  {
    std::lock_guard lock(g_hookMutex);
    // Copied so the call runs without the lock: a hook that calls SetApplicationExceptionHook
    // would otherwise deadlock on this non-recursive mutex.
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
  platform::WriteErrorLine(ExceptionText(e));
}
