// The store's messages are engine text (Windows-1252): a file's name, which
// the system gives in UTF-8, appears converted, so that the screen shows
// "Büro" and not "BÃ¼ro".

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/store/file_format.h"
#include "database/store/local_filer.h"
#include "database/store/page_spill.h"
#include "tests/database/support/temp_dir.h"

using namespace database;

namespace {

std::string MessageOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const EGdfException& e) {
    return e.Message();
  }
  return "(no error)";
}

void WriteHeader(const std::string& path, std::uint32_t magic, std::uint32_t major, std::uint32_t minor) {
  GdfFileHeader h = GdfFileHeader::New();
  PutU32(h.Bytes, magic);
  PutU32(h.Bytes + 4, major);
  h.SetVersionMinor(minor);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(h.Bytes), sizeof h.Bytes);
}

TEST(StoreErrorTexts, NameTheFileInTheMessagesCodePage) {
  database_test::TTempDir dir;
  // "Büro" as the system names it, and the same folder as the messages do.
  const std::string folder = dir.File("B\xC3\xBCro") + "/";
  const std::string shown = dir.File("B\xFCro") + "/";
  std::filesystem::create_directories(folder);
  WriteHeader(folder + "fremd.gdb", 4711, kVersionMajor, kVersionMinor);
  WriteHeader(folder + "neu.gdb", kMagic, kVersionMajor + 1, 0);
  std::optional<TGdfLocalFiler> writer;
  writer.emplace(folder + "belegt.gdb", false, "W");
  std::vector<std::uint8_t> page(8192, 7);

  struct Case {
    const char* what;
    std::function<void()> step;
    std::string expected;
  };
  const Case cases[] = {
      {"folder missing", [&] { TGdfLocalFiler f(folder + "fehlt/x.gdb", false, "A"); },
       "cannot open file: " + shown + "fehlt/x.gdb"},
      {"not a database file", [&] { TGdfLocalFiler f(folder + "fremd.gdb", true, "A"); },
       "File: " + shown + "fremd.gdb is not a dbKorvalis-File"},
      {"newer version",
       [&] { TGdfLocalFiler f(folder + "neu.gdb", true, "A"); },
       "File: " + shown + "neu.gdb has Version: 2.0 please convert to Version: 1.2"},
      {"written by another", [&] { TGdfLocalFiler f(folder + "belegt.gdb", false, "B"); },
       "Die Datei " + shown + "belegt.gdb wird von einem anderen Programm geschrieben"},
      {"pages kept in a missing folder", [&] { TGdfPageSpill(folder + "fehlt").Put(1, page.data()); },
       "cannot keep changed pages in " + shown + "fehlt (Das System kann die angegebene Datei nicht finden.)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MessageOf(c.step), c.expected);
  }
}

// A store under a name the messages' code page lacks still opens: only the
// message shows "?" for such characters.
TEST(StoreErrorTexts, AFolderNameBeyondTheCodePageOpensAndIsShownWithQuestionMarks) {
  database_test::TTempDir dir;
  const std::string folder = dir.File("\xC5\x81\xC3\xB3" "d\xC5\xBA") + "/";  // "Łódź"
  std::filesystem::create_directories(folder);
  {
    TGdfLocalFiler created(folder + "stadt.gdb", false, "S");
    EXPECT_EQ(created.FileName(), folder + "stadt.gdb");
  }
  EXPECT_TRUE(std::filesystem::exists(folder + "stadt.gdb"));
  EXPECT_EQ(MessageOf([&] { TGdfLocalFiler f(folder + "fehlt/x.gdb", false, "A"); }),
            "cannot open file: " + dir.File("?\xF3" "d?") + "/fehlt/x.gdb");
}

}  // namespace
