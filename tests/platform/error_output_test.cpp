#include "platform/error_output.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"

namespace {

// Puts the name back for the tests that follow.
struct ScopedProgramName {
  explicit ScopedProgramName(std::string name) { platform::SetProgramName(std::move(name)); }
  ~ScopedProgramName() { platform::SetProgramName({}); }
};

}  // namespace

// Every line carries the name its program gave, the text as the user reads
// it, whichever form it was made in.
TEST(ErrorOutput, ALineCarriesTheProgramsNameAndTheTextAsRead) {
  const std::string lodz = "\xC5\x81\xC3\xB3" "d\xC5\xBA";  // Łódź
  for (const char* name : {"telvanto", "TlkReport"}) {
    SCOPED_TRACE(name);
    const ScopedProgramName program(name);
    EXPECT_EQ(platform::ErrorLine("Tabelle kann nicht ge\xF6" "ffnet werden"),
              std::string(name) + ": Tabelle kann nicht ge\xC3\xB6" "ffnet werden\n");
    EXPECT_EQ(platform::ErrorLine(TMessageText::FromUtf8("Routertabelle /tmp/" + lodz + "/SimpleRouter.tlk")),
              std::string(name) + ": Routertabelle /tmp/" + lodz + "/SimpleRouter.tlk\n");
    testing::internal::CaptureStderr();
    platform::WriteErrorLine("bereit");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(name) + ": bereit\n");
  }
}

// Lines written by several threads at once stay whole, each on its own.
TEST(ErrorOutput, LinesOfSeveralThreadsStayWhole) {
  const ScopedProgramName program("TlkReport");
  constexpr int kThreads = 8, kLines = 200;
  testing::internal::CaptureStderr();
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t] {
        for (int n = 0; n < kLines; ++n)
          platform::WriteErrorLine("Faden " + std::to_string(t) + " Zeile " + std::to_string(n) + " " +
                                   std::string(100, static_cast<char>('a' + t)));
      });
  }
  const std::vector<std::string> lines = text::SplitLines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t)
    for (int n = 0; n < kLines; ++n)
      expected.insert("TlkReport: Faden " + std::to_string(t) + " Zeile " + std::to_string(n) + " " +
                      std::string(100, static_cast<char>('a' + t)));
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
}
