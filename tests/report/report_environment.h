#pragma once
#include <string>
#include <vector>

#include "platform/datetime.h"

namespace reporttest {
// The manual clock's time: 12.12.2026 15:30:45.
TDateTime StartTime();
// Where the virtual printer writes, and $TMPDIR of the tests.
const std::string& PdfDir();
const std::string& TempDir();
// Page stores' temporary files ("BRP......") still named in TempDir(), and
// how many of them this process holds open with their names gone.
std::vector<std::string> TempBrpFiles();
int OpenUnnamedBrpFiles();
}  // namespace reporttest
