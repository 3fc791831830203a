#include "platform/component/extended.h"

#include <bit>
#include <cstring>

namespace component {

Extended80 DoubleToExtended(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint16_t sign = (bits >> 63) ? 0x8000 : 0;
  const int exp = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
  std::uint64_t mant = 0;
  std::uint16_t e = 0;
  if (exp == 0x7FF) {
    e = 0x7FFF;
    mant = frac ? (std::uint64_t{0xC} << 60) | (frac << 11) : std::uint64_t{1} << 63;
  } else if (exp == 0) {
    if (frac) {  // subnormal double: normalise, extended has the range
      const int p = 63 - std::countl_zero(frac);
      mant = frac << (63 - p);
      e = static_cast<std::uint16_t>(p - 1074 + 16383);
    }
  } else {
    mant = (std::uint64_t{1} << 63) | (frac << 11);
    e = static_cast<std::uint16_t>(exp - 1023 + 16383);
  }
  Extended80 out{};
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(mant >> (8 * i));
  const std::uint16_t se = sign | e;
  out[8] = static_cast<std::uint8_t>(se & 0xFF);
  out[9] = static_cast<std::uint8_t>(se >> 8);
  return out;
}

double ExtendedToDouble(const std::uint8_t* b) {
  std::uint64_t mant = 0;
  for (int i = 0; i < 8; ++i) mant |= std::uint64_t{b[i]} << (8 * i);
  const std::uint16_t se = static_cast<std::uint16_t>(b[8] | (b[9] << 8));
  const std::uint64_t sign = (se & 0x8000) ? std::uint64_t{1} << 63 : 0;
  const int e = se & 0x7FFF;
  auto make = [&](std::uint64_t magnitude) {
    std::uint64_t bits = sign | magnitude;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  };
  // A normal value whose low eleven bits are clear, as every double written
  // as extended is, converts without rounding.
  if (e != 0 && e != 0x7FFF && (mant >> 63) && (mant & 0x7FF) == 0) {
    const int E = e - 16383;
    if (E >= -1022 && E <= 1023) return make((static_cast<std::uint64_t>(E + 1023) << 52) | ((mant << 1) >> 12));
  }
  const std::uint64_t inf = std::uint64_t{0x7FF} << 52;
  if (e == 0x7FFF) {
    if ((mant << 1) == 0) return make(inf);
    return make(inf | (std::uint64_t{1} << 51) | ((mant << 1) >> 12));  // NaN, payload kept where it fits
  }
  if (mant == 0) return make(0);
  // Leading one at bit p; value = (mant / 2^63) * 2^E after normalising.
  const int p = 63 - std::countl_zero(mant);
  int E = (e == 0 ? 1 : e) - 16383 - 63 + p;
  mant <<= (63 - p);
  if (E > 1023) return make(inf);
  if (E >= -1022) {
    std::uint64_t q = mant >> 11;
    const std::uint64_t rem = mant & 0x7FF;
    if (rem > 0x400 || (rem == 0x400 && (q & 1))) ++q;
    if (q >> 53) {
      q >>= 1;
      ++E;
      if (E > 1023) return make(inf);
    }
    return make((static_cast<std::uint64_t>(E + 1023) << 52) | (q & ((std::uint64_t{1} << 52) - 1)));
  }
  // Subnormal result: shift right by s, rounding to nearest even.
  const int s = 11 + (-1022 - E);
  std::uint64_t q;
  if (s >= 65) {
    q = 0;
  } else if (s == 64) {
    q = mant > (std::uint64_t{1} << 63) ? 1 : 0;
  } else {
    q = mant >> s;
    const std::uint64_t rem = mant & ((std::uint64_t{1} << s) - 1);
    const std::uint64_t half = std::uint64_t{1} << (s - 1);
    if (rem > half || (rem == half && (q & 1))) ++q;
  }
  return make(q);  // q == 2^52 encodes the smallest normal, as it should
}

}  // namespace component
