#include "platform/exception.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "platform/error_output.h"
#include "platform/files.h"
#include "platform/text.h"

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

// Without a hook the message goes to the error output, which is UTF-8,
// under the name of the program that raised it: the engine's Windows-1252
// text is turned into UTF-8 on the way, a path in it reads as the system
// names it, and a library's own message (the system's text already) passes
// unchanged.
TEST(ExceptionHook, WithoutAHookTheMessageReadsAsWrittenUnderTheProgramsName) {
  auto old = SetApplicationExceptionHook(nullptr);
  for (const std::string name : {"telvanto", "TlkReport"}) {
    SCOPED_TRACE(name);
    platform::SetProgramName(name);
    testing::internal::CaptureStderr();
    GuardedCall([] { throw EFOpenError("Datei a.txt kann nicht ge\xF6" "ffnet werden"); });
    GuardedCall([] { throw std::runtime_error("plain"); });
    GuardedCall([] { platform::TFileHandle("/nonexistent/B\xC3\xBCro.txt", platform::FileMode::ReadOnly); });
    GuardedCall([] { throw std::runtime_error("Pfad /tmp/B\xC3\xBCro"); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, name + ": Datei a.txt kann nicht ge\xC3\xB6" "ffnet werden\n" +
                       name + ": plain\n" +
                       name + ": Datei /nonexistent/B\xC3\xBCro.txt kann nicht ge\xC3\xB6" "ffnet werden. "
                              "Das System kann die angegebene Datei nicht finden.\n" +
                       name + ": Pfad /tmp/B\xC3\xBCro\n");
  }
  platform::SetProgramName({});
  SetApplicationExceptionHook(old);
}

// An exception's text, once for the user (UTF-8) and once for engine text
// (Windows-1252), whatever kind it is: ours as engine text or made in
// UTF-8, a library's in the system's UTF-8 (a path beyond the code page in
// it is not encoded a second time), or a library's that is not UTF-8.
TEST(ExceptionText, EveryKindReachesTheUserAndTheEngineTextOnce) {
  const std::string lodz = "\xC5\x81\xC3\xB3" "d\xC5\xBA";  // Łódź
  const std::filesystem::filesystem_error library(
      "cannot open", std::filesystem::path("/tmp/" + lodz + "/a.pdf"),
      std::make_error_code(std::errc::no_such_file_or_directory));
  const std::string libraryText = library.what();
  ASSERT_NE(libraryText.find("/tmp/" + lodz + "/a.pdf"), std::string::npos) << libraryText;
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::string utf8, cp1252;
  };
  const Case cases[] = {
      {"ours, engine text", [] { throw EFOpenError("Gr\xF6\xDF" "e"); }, "Gr\xC3\xB6\xC3\x9F" "e", "Gr\xF6\xDF" "e"},
      {"ours, made in UTF-8", [&] { throw EFOpenError(TMessageText::FromUtf8("PDF-Datei " + lodz + ".pdf")); },
       "PDF-Datei " + lodz + ".pdf", "PDF-Datei ?\xF3" "d?.pdf"},
      {"a library's, UTF-8", [&] { throw library; }, libraryText, text::Utf8ToCp1252(libraryText)},
      {"a library's, not UTF-8", [] { throw std::runtime_error("Gr\xF6\xDF" "e"); }, "Gr\xC3\xB6\xC3\x9F" "e",
       "Gr\xF6\xDF" "e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      ADD_FAILURE() << "nothing raised";
    } catch (const std::exception& e) {
      EXPECT_EQ(ExceptionTextUtf8(e), c.utf8);
      EXPECT_EQ(ExceptionTextCp1252(e), c.cp1252);
    }
  }
}
