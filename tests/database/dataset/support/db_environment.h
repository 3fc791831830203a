#pragma once
// A private database system for a test: its own folder with "korvalis.ini"
// (an alias "Main", the temporary path) and, for timers, the process's Qt
// core application.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "database/gdf_system.h"

namespace gdatatest {

// The one core application of the test process (timers need its loop).
inline void EnsureCoreApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_database_dataset";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QCoreApplication> app = std::make_unique<QCoreApplication>(argc, argv);
}

class DbEnvironment {
public:
  DbEnvironment() {
    ShutdownSystem();
    std::filesystem::create_directories(Path("win"));
    std::filesystem::create_directories(Path("tmp"));
    ::setenv("TELVANTO_WINDIR", Path("win").c_str(), 1);
    std::ofstream(Path("win/korvalis.ini")) << "[INIT]\nTEMP_PATH=" << Path("tmp") << "\n[ALIAS]\nMain="
                                            << Path("main.gdb") << "\n";
  }
  ~DbEnvironment() {
    ShutdownSystem();
    ::unsetenv("TELVANTO_WINDIR");
  }
  DbEnvironment(const DbEnvironment&) = delete;
  DbEnvironment& operator=(const DbEnvironment&) = delete;

  std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

private:
  QTemporaryDir dir_;
};

}  // namespace gdatatest
