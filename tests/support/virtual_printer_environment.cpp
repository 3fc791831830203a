/*
 * Sets the variables for printing tests and makes their QGuiApplication; the variables have to be
 * set before the application, which reads the platform when it is made.
 */
#include "virtual_printer_environment.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

namespace testsupport {

void UseOnlyTheVirtualPrinter(const std::string& pdfDir) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("TELVANTO_NO_SYSTEM_PRINTERS", "1", 1);
  setenv("TELVANTO_PDF_DIR", pdfDir.c_str(), 1);
}

std::unique_ptr<QGuiApplication> MakeGuiApplication(const char* appName) {
  // QGuiApplication keeps argc and argv for its whole life.
  static int argc = 1;
  static char name[64];
  // Copies at most 63 characters; the static array starts zeroed, so its last byte ends the
  // string.
  std::strncpy(name, appName, sizeof name - 1);
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace testsupport
