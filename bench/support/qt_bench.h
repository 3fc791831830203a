#pragma once
// The one QApplication of a benchmark program that needs widgets, offscreen
// unless QT_QPA_PLATFORM names another platform, and the program's main.

#include <QApplication>
#include <optional>

#include "bench/support/run_benchmarks.h"

namespace benchsupport {

// The application lives in main and goes before the program's static
// objects do: Qt's own statics must still be there when it ends.
inline std::optional<QApplication>& QtAppSlot() {
  static std::optional<QApplication> app;
  return app;
}

inline QApplication& QtApp(const char* programName) {
  std::optional<QApplication>& app = QtAppSlot();
  if (!app) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(programName), nullptr};
    app.emplace(argc, argv);
  }
  return *app;
}

inline int RunQtBenchmarks(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QtApp(argv[0]);
  const int rc = RunBenchmarks(argc, argv);
  QtAppSlot().reset();
  return rc;
}

}  // namespace benchsupport
