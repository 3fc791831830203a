#pragma once
// The one exception base of the project. Its message is a TMessageText
// (platform/message_text.h, whose rule every message follows): engine text
// (Message(), what()) like every string the engines keep, and the exact
// UTF-8 form of a message made so (TMessageText::FromUtf8). A library's
// exception speaks the system's UTF-8 in what() instead. So the text of an
// exception that may be a library's is not taken from what(): ExceptionText
// gives it as a message whatever its kind, ExceptionTextUtf8 for what shows
// it to a user or writes it to standard error or a log file,
// ExceptionTextCp1252 for what builds engine text from it (a message, a
// reason, the error log table).

#include <exception>
#include <functional>
#include <string>

#include "platform/message_text.h"

class Exception : public std::exception {
public:
  // Engine text given as a std::string, or a message made in UTF-8.
  explicit Exception(TMessageText message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.Cp1252().c_str(); }
  // Engine text.
  const std::string& Message() const noexcept { return message_.Cp1252(); }
  const TMessageText& Text() const noexcept { return message_; }
  void SetMessage(TMessageText message) { message_ = std::move(message); }
  // Class name as the error log writes it ("EConvertError", ...).
  virtual const char* ClassName() const noexcept { return "Exception"; }

private:
  TMessageText message_;
};

// The text of any exception as a message: ours as made, a library's from
// its what() (the system's text; bytes that are not UTF-8 are read as
// Windows-1252).
TMessageText ExceptionText(const std::exception& e);
// Its two forms: as the user reads it (UTF-8), and as engine text.
std::string ExceptionTextUtf8(const std::exception& e);
std::string ExceptionTextCp1252(const std::exception& e);

#define TELVANTO_EXCEPTION(Name, Base)                                       \
  class Name : public Base {                                                 \
  public:                                                                    \
    using Base::Base;                                                        \
    const char* ClassName() const noexcept override { return #Name; }        \
  }

TELVANTO_EXCEPTION(EConvertError, Exception);
TELVANTO_EXCEPTION(EListError, Exception);
TELVANTO_EXCEPTION(EStringListError, Exception);
TELVANTO_EXCEPTION(EInOutError, Exception);
TELVANTO_EXCEPTION(EStreamError, Exception);
TELVANTO_EXCEPTION(EFOpenError, EStreamError);
TELVANTO_EXCEPTION(EFCreateError, EStreamError);
TELVANTO_EXCEPTION(EReadError, EStreamError);
TELVANTO_EXCEPTION(EWriteError, EStreamError);
TELVANTO_EXCEPTION(EIntError, Exception);
TELVANTO_EXCEPTION(EDivByZero, EIntError);
TELVANTO_EXCEPTION(ERangeError, EIntError);
TELVANTO_EXCEPTION(EIntOverflow, EIntError);
TELVANTO_EXCEPTION(EMathError, Exception);
TELVANTO_EXCEPTION(EZeroDivide, EMathError);
TELVANTO_EXCEPTION(EOverflow, EMathError);
TELVANTO_EXCEPTION(EInvalidOp, EMathError);
TELVANTO_EXCEPTION(EVariantError, Exception);
TELVANTO_EXCEPTION(EAssertionFailed, Exception);
TELVANTO_EXCEPTION(EInvalidOperation, Exception);
TELVANTO_EXCEPTION(EInvalidPointer, Exception);
TELVANTO_EXCEPTION(EOutOfResources, Exception);
TELVANTO_EXCEPTION(EOSError, Exception);
// A date outside the limits of a calendar or date-time picker.
TELVANTO_EXCEPTION(EDateTimeError, Exception);

// The silent exception: handlers let it pass without a message.
TELVANTO_EXCEPTION(EAbort, Exception);
[[noreturn]] void Abort();

// Raises EAssertionFailed with the platform's German text when cond is false.
void Assert(bool cond, const std::string& message = {});
// A fixed text costs nothing until the check fails (hot paths check per value).
void Assert(bool cond, const char* message);

// The application exception hook: every event handler that runs from an
// event loop or a thread runs inside GuardedCall, so that no exception
// crosses the loop. The call server installs a hook that hangs up and logs.
using ExceptionHook = std::function<void(const std::exception&)>;
ExceptionHook SetApplicationExceptionHook(ExceptionHook hook);  // returns the old one
void HandleException(const std::exception& e);  // EAbort is dropped silently

template <class F>
void GuardedCall(F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    HandleException(Exception("Unbekannte Exception"));
  }
}
