#include "qt_app.h"

#include <QApplication>

namespace controlstest {
QApplication& App() {
  static int argc = 1;
  static char name[] = "test_controls";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}
}  // namespace controlstest
