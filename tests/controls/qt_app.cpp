/*
 * Registers the binary's Qt environment during static initialisation and hands out its
 * QApplication.
 */
#include "qt_app.h"

#include "qt_test_app.h"

namespace controlstest {
namespace {

testsupport::QtAppEnvironment& g_environment = testsupport::AddQtAppEnvironment("test_controls");

}  // namespace

QApplication& App() { return g_environment.App(); }

}  // namespace controlstest
