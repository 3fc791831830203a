#pragma once
// A private database system for a test (the database tests' system folder:
// "korvalis.ini" with an alias "Main" and the temporary path) and, for
// timers, the process's Qt core application.

#include <QCoreApplication>

#include <memory>

#include "tests/database/support/system_folder.h"

namespace gdatatest {

// The one core application of the test process (timers need its loop).
inline void EnsureCoreApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_database_dataset";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QCoreApplication> app = std::make_unique<QCoreApplication>(argc, argv);
}

using DbEnvironment = database_test::TSystemFolder;

}  // namespace gdatatest
