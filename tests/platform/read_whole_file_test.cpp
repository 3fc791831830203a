// The bounded whole-file reader: what is no regular file, or is larger than
// the caller's bound, is refused before a byte is read, and a pipe without
// a writer never stops the reader, not even one swapped in under its name.
#include "platform/read_whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "temp_dir.h"
#include "tests/support/answer_in_child.h"

namespace {

// What a read of the file answers: its size, the refusal's message, or
// another error; in a child process that may take at most 10 s.
std::optional<std::string> ReadOutcome(const std::string& path, std::int64_t maxBytes) {
  return testsupport::AnswerInChild(10, [&] {
    try {
      const auto bytes = platform::ReadWholeFile(path, maxBytes);
      return bytes ? "read " + std::to_string(bytes->size()) : std::string("missing");
    } catch (const platform::EFileRefusedError& e) {
      return "refused: " + std::string(e.what()) + " | " + e.Reason();
    }
  });
}

}  // namespace

class WholeFileRead : public TempDirTest {};

TEST_F(WholeFileRead, RefusesWhatIsNoRegularFileOrTooLargeWithoutWaiting) {
  constexpr std::int64_t kBound = 1000;
  ASSERT_EQ(::mkfifo(Path("pipe.ini").c_str(), 0600), 0);  // no writer ever comes
  std::filesystem::create_directory(Path("folder.ini"));
  std::filesystem::create_symlink("/dev/zero", Path("zero.ini"));
  WriteFile("large.ini", std::string(kBound + 1, 'x'));
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {Path("pipe.ini"), "Pipe"},
      {Path("folder.ini"), "Ordner"},
      {Path("zero.ini"), "Ger\xE4t"},
      {"/dev/zero", "Ger\xE4t"},
      {Path("large.ini"), "1001 Bytes gr\xF6\xDF" "er als die erlaubten 1000 Bytes"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> outcome = ReadOutcome(c.path, kBound);
    ASSERT_TRUE(outcome.has_value()) << c.path << ": the read did not end";
    EXPECT_TRUE(outcome->starts_with("refused: Datei " + c.path + " kann nicht gelesen werden.")) << *outcome;
    EXPECT_NE(outcome->find(c.reason), std::string::npos) << *outcome;
  }
  // Up to the bound a file is read; a missing one is missing.
  WriteFile("exact.ini", std::string(kBound, 'x'));
  EXPECT_EQ(ReadOutcome(Path("exact.ini"), kBound), "read 1000");
  EXPECT_EQ(ReadOutcome(Path("none.ini"), kBound), "missing");
}

// Another program swaps the name between a file and a pipe without a writer
// as fast as it can while the file is read again and again: each read
// answers the file's bytes or refuses the pipe, and none waits for a writer
// (a look at the name before it is opened would open the pipe now and then
// and wait for ever).
TEST_F(WholeFileRead, ANameSwappedForAPipeWhileItIsReadNeverStopsTheReader) {
  WriteFile("table.ini", "abc");
  ASSERT_EQ(::mkfifo(Path("other").c_str(), 0600), 0);
  const std::string name = Path("table.ini"), other = Path("other");
  const std::optional<std::string> outcome = testsupport::AnswerInChild(10, [&] {
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      while (!stop) ::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
    });
    int files = 0, pipes = 0;
    std::string odd;
    for (int i = 0; i < 200000 && (files < 200 || pipes < 200) && odd.empty(); ++i) {
      try {
        const auto bytes = platform::ReadWholeFile(name, 100);
        if (bytes == std::optional<std::string>("abc"))
          ++files;
        else
          odd = bytes ? "read \"" + *bytes + "\"" : std::string("missing");
      } catch (const platform::EFileRefusedError& e) {
        if (e.Reason() == "Der Pfad bezeichnet eine Pipe, keine gew\xF6hnliche Datei.")
          ++pipes;
        else
          odd = e.what();
      }
    }
    stop = true;
    swapper.join();
    return odd.empty() ? "file " + std::string(files >= 200 ? "read" : "never read") + ", pipe " +
                             (pipes >= 200 ? "refused" : "never met")
                       : odd;
  });
  ASSERT_TRUE(outcome.has_value()) << "a read waited for a writer of the pipe";
  EXPECT_EQ(*outcome, "file read, pipe refused");
}
