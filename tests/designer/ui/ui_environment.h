#pragma once
// The environment of the designer's window tests: offscreen, the virtual
// printer alone (its PDFs into PdfDir) and a temporary folder.

#include <string>

namespace designeruitest {

const std::string& TempDir();
const std::string& PdfDir();

}  // namespace designeruitest
