#include "qt_app.h"

#include <QApplication>

namespace controlstest {
QApplication& App() {
  static int argc = 1;
  static char name[] = "test_controls";
  static char* argv[] = {name, nullptr};
  // Never destroyed: a static QApplication would outlive Qt's own input
  // device list and crash at exit once key or mouse events were sent.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}
}  // namespace controlstest
