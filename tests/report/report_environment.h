#pragma once
#include <string>

#include "platform/datetime.h"

namespace reporttest {
// The manual clock's time: 12.12.2026 15:30:45.
TDateTime StartTime();
// Where the virtual printer writes, and $TMPDIR of the tests.
const std::string& PdfDir();
const std::string& TempDir();
}  // namespace reporttest
