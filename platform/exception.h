#pragma once
// The one exception base of the project. A message is engine text
// (Windows-1252: Message(), what()) like every string the engines keep; a
// message made in the system's UTF-8 (Exception::Utf8) keeps its exact form
// beside it. A library's exception speaks the system's UTF-8 in what()
// instead. So the text of an exception that may be a library's is not taken
// from what(): what shows it to a user or writes it to standard error or a
// log file takes ExceptionTextUtf8 (the exact form of ours included), what
// builds engine text from it (a message, a reason, the error log table)
// takes ExceptionTextCp1252.

#include <exception>
#include <functional>
#include <string>

class Exception : public std::exception {
public:
  // A message made in the system's UTF-8 because it names what the stored
  // code page cannot spell (a file "Łódź (2).pdf"): Message() holds its
  // Windows-1252 form for the engines and logs, Utf8Message() the exact text
  // for the user's eyes.
  struct Utf8 {
    std::string text;
  };

  explicit Exception(std::string message) : message_(std::move(message)) {}
  explicit Exception(Utf8 message);
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  // A new message is engine text again.
  void SetMessage(std::string message) {
    message_ = std::move(message);
    utf8_.clear();
  }
  // The message as the user reads it (UTF-8): as made, else Message() converted.
  std::string Utf8Message() const;
  // Class name as the error log writes it ("EConvertError", ...).
  virtual const char* ClassName() const noexcept { return "Exception"; }

private:
  std::string message_;
  std::string utf8_;  // empty: the message is engine text only
};

// The text of any exception as the user reads it (UTF-8): ours through
// Utf8Message, a library's as it speaks (the system's text already; bytes
// that are not UTF-8 are read as Windows-1252).
std::string ExceptionTextUtf8(const std::exception& e);
// The same text as engine text (Windows-1252): ours as made, a library's
// converted from the system's UTF-8.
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
