#pragma once
// The error of the expression language's parser: every malformed text ends
// in it.

#include "platform/exception.h"

TELVANTO_EXCEPTION(EParserException, Exception);
