#pragma once
// A private database system for a test: a fresh folder with "win" (the
// Windows folder, so "korvalis.ini" is read from there) and "tmp", and the
// process's system shut down when it comes and when it goes.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "database/transaction/gdf_system.h"
#include "tests/database/support/temp_dir.h"

namespace database_test {

class TSystemFolder {
public:
  // The configuration names the temporary folder and the alias "Main" for
  // "main.gdb" in the folder.
  TSystemFolder() {
    ShutdownSystem();
    std::filesystem::create_directories(dir_.Path() / "win");
    std::filesystem::create_directories(dir_.Path() / "tmp");
    ::setenv("TELVANTO_WINDIR", (dir_.Path() / "win").c_str(), 1);
    WriteIni("[INIT]\nTEMP_PATH=" + File("tmp") + "\n[ALIAS]\nMain=" + File("main.gdb") + "\n");
  }
  ~TSystemFolder() {
    ShutdownSystem();
    ::unsetenv("TELVANTO_WINDIR");
  }
  TSystemFolder(const TSystemFolder&) = delete;
  TSystemFolder& operator=(const TSystemFolder&) = delete;

  std::string File(const std::string& name) const { return dir_.File(name); }
  const std::filesystem::path& Path() const { return dir_.Path(); }
  // Replaces "korvalis.ini"; a new file (a new inode) gives a new
  // modification stamp even within one clock tick.
  void WriteIni(const std::string& text) const {
    const std::string path = File("win/korvalis.ini");
    std::filesystem::remove(path);
    std::ofstream(path) << text;
  }

private:
  TTempDir dir_;
};

}  // namespace database_test
