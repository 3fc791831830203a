// One offscreen QApplication for the designer's window tests.
#include "qt_test_app.h"

namespace {
[[maybe_unused]] testsupport::QtAppEnvironment& g_environment = testsupport::AddQtAppEnvironment("test_designer_ui");
}  // namespace
