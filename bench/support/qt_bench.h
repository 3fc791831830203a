#pragma once
// The one QApplication of a benchmark program that needs widgets, offscreen
// unless QT_QPA_PLATFORM names another platform, and the program's main.

#include <benchmark/benchmark.h>

#include <QApplication>

namespace benchsupport {

inline QApplication& QtApp(const char* programName) {
  static int argc = 1;
  static char* argv[] = {const_cast<char*>(programName), nullptr};
  static QApplication app(argc, argv);
  return app;
}

inline int RunQtBenchmarks(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QtApp(argv[0]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchsupport
