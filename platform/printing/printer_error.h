#pragma once
// The one exception of the printing layer: a job that cannot start, a
// page that cannot be written, a PDF that cannot be made whole.

#include "platform/exception.h"

namespace printing {

TELVANTO_EXCEPTION(EPrinterError, Exception);

}  // namespace printing
