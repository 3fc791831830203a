#include "platform/exception.h"

#include <cstdio>
#include <mutex>

#include "platform/text.h"

namespace {
std::mutex g_hookMutex;
ExceptionHook g_hook;
}  // namespace

Exception::Exception(Utf8 message) : message_(text::Utf8ToCp1252(message.text)), utf8_(std::move(message.text)) {}

std::string Exception::Utf8Message() const { return utf8_.empty() ? text::Cp1252ToUtf8(message_) : utf8_; }

std::string ExceptionTextUtf8(const std::exception& e) {
  if (const auto* ours = dynamic_cast<const Exception*>(&e)) return ours->Utf8Message();
  const char* said = e.what();
  return text::IsValidUtf8(said) ? std::string(said) : text::Cp1252ToUtf8(said);
}

std::string ExceptionTextCp1252(const std::exception& e) {
  if (const auto* ours = dynamic_cast<const Exception*>(&e)) return ours->Message();
  const char* said = e.what();
  return text::IsValidUtf8(said) ? text::Utf8ToCp1252(said) : std::string(said);
}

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
  // The error output reads UTF-8.
  std::fprintf(stderr, "Telvanto: %s\n", ExceptionTextUtf8(e).c_str());
}
