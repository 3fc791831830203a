#pragma once
// The environment of the designer tests: an offscreen QGuiApplication (the
// report engine measures text), the virtual printer alone, a temporary
// folder, and a manual clock.

#include <string>

namespace designertest {

// A temporary folder of the test binary, removed at its end.
const std::string& TempDir();
// The virtual printer's PDF folder.
const std::string& PdfDir();

}  // namespace designertest
