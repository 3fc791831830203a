#pragma once
// The stream's 80-bit extended float (x87 layout: 64-bit mantissa with an
// explicit integer bit, 15-bit exponent, sign), converted to and from double
// without relying on long double.

#include <array>
#include <cstdint>

namespace component {

using Extended80 = std::array<std::uint8_t, 10>;

Extended80 DoubleToExtended(double value);
// Rounds to nearest (ties to even); out of range gives +-infinity or +-0.
double ExtendedToDouble(const std::uint8_t* bytes);

}  // namespace component
