#pragma once
// Misuse of the page sink and damaged page files.
#include "platform/exception.h"

TELVANTO_EXCEPTION(EBRError, Exception);
