#include "platform/exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/files.h"

TEST(ExceptionHook, GuardedCallHandsExceptionToHookAndDropsAbort) {
  std::string seen;
  auto old = SetApplicationExceptionHook([&](const std::exception& e) { seen += e.what(); seen += ';'; });
  GuardedCall([] { throw EConvertError("kaputt"); });
  GuardedCall([] { Abort(); });
  GuardedCall([] { throw std::runtime_error("std"); });
  SetApplicationExceptionHook(old);
  EXPECT_EQ(seen, "kaputt;std;");
}

TEST(ExceptionHook, ClassNameIsTheMostDerived) {
  try {
    throw EFOpenError("x");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EFOpenError");
  }
  EXPECT_THROW(Assert(false), EAssertionFailed);
  EXPECT_NO_THROW(Assert(true));
}

// Without a hook the message goes to the error output, which is UTF-8:
// the engine's Windows-1252 text is turned into it on the way, a path in it
// reads as the system names it, and a library's own message (the system's
// text already) passes unchanged.
TEST(ExceptionHook, WithoutAHookTheMessageReadsAsWrittenOnTheErrorOutput) {
  auto old = SetApplicationExceptionHook(nullptr);
  testing::internal::CaptureStderr();
  GuardedCall([] { throw EFOpenError("Datei a.txt kann nicht ge\xF6" "ffnet werden"); });
  GuardedCall([] { throw std::runtime_error("plain"); });
  GuardedCall([] { platform::TFileHandle("/nonexistent/B\xC3\xBCro.txt", platform::FileMode::ReadOnly); });
  GuardedCall([] { throw std::runtime_error("Pfad /tmp/B\xC3\xBCro"); });
  const std::string err = testing::internal::GetCapturedStderr();
  SetApplicationExceptionHook(old);
  EXPECT_EQ(err,
            "Telvanto: Datei a.txt kann nicht ge\xC3\xB6" "ffnet werden\n"
            "Telvanto: plain\n"
            "Telvanto: Datei /nonexistent/B\xC3\xBCro.txt kann nicht ge\xC3\xB6" "ffnet werden. "
            "Das System kann die angegebene Datei nicht finden.\n"
            "Telvanto: Pfad /tmp/B\xC3\xBCro\n");
}
