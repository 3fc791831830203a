#pragma once
// The arithmetic errors of expression evaluation, with the platform's texts.
// Evaluation never relies on undefined C++ behaviour: every fault that the
// hardware would trap becomes one of these exceptions.

#include <cmath>

#include "platform/exception.h"

namespace database {

[[noreturn]] inline void RaiseDivByZero() { throw EDivByZero("Division durch Null"); }
[[noreturn]] inline void RaiseZeroDivide() { throw EZeroDivide("Gleitkommadivision durch Null"); }
[[noreturn]] inline void RaiseInvalidOp() { throw EInvalidOp("Ung\xFCltige Gleitkommaoperation"); }
[[noreturn]] inline void RaiseOverflow() { throw EOverflow("Gleitkomma\xFC" "berlauf"); }
[[noreturn]] inline void RaiseRangeError() { throw ERangeError("Fehler bei Bereichs\xFC" "berpr\xFC" "fung"); }

// Checks the result of a floating-point operation the way a trapping FPU
// would: a NaN from numbers is an invalid operation, an infinity from finite
// operands an overflow.
inline double CheckedFloat(double r, double a, double b) {
  if (std::isfinite(r)) return r;
  if (std::isnan(r)) {
    if (!std::isnan(a) && !std::isnan(b)) RaiseInvalidOp();
  } else if (std::isfinite(a) && std::isfinite(b)) {
    RaiseOverflow();
  }
  return r;
}

}  // namespace database
