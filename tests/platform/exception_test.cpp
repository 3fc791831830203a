#include "platform/exception.h"

#include <gtest/gtest.h>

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
