#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/component/extended.h"

using namespace component;

using component::DoubleToExtended;
using component::Extended80;
using component::ExtendedToDouble;

namespace {

Extended80 Bytes(std::initializer_list<int> b) {
  Extended80 e{};
  int i = 0;
  for (int v : b) e[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(v);
  return e;
}

std::uint64_t Bits(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}

TEST(ComponentExtended, KnownEncodings) {
  struct Case {
    double value;
    Extended80 bytes;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.0, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {-0.0, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80})},
      {1.0, Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})},
      {0.5, Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x3F})},
      {-2.0, Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0})},
      {0.1, Bytes({0x00, 0xD0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F})},
      {1e20, Bytes({0x00, 0x00, 0x62, 0xAC, 0xC5, 0xEB, 0x78, 0xAD, 0x41, 0x40})},
      {inf, Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F})},
      {-inf, Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF})},
      // smallest subnormal double 2^-1074: normalised in extended, exponent 16383-1074
      {std::numeric_limits<double>::denorm_min(), Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xCD, 0x3B})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DoubleToExtended(c.value), c.bytes) << c.value;
    EXPECT_EQ(Bits(ExtendedToDouble(c.bytes.data())), Bits(c.value)) << c.value;
  }
}

TEST(ComponentExtended, RoundsToNearestEven) {
  // The full-precision extended 0.1 (mantissa ...CCCD) rounds to the double 0.1.
  EXPECT_EQ(ExtendedToDouble(Bytes({0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F}).data()), 0.1);
  // 1 + 2^-53 exactly half way: ties to even gives 1.0; one more bit rounds up.
  EXPECT_EQ(ExtendedToDouble(Bytes({0x00, 0x04, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}).data()), 1.0);
  EXPECT_EQ(ExtendedToDouble(Bytes({0x01, 0x04, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}).data()), 1.0 + std::ldexp(1.0, -52));
  // 1 + 3*2^-53 half way between odd and even: rounds up to even.
  EXPECT_EQ(ExtendedToDouble(Bytes({0x00, 0x0C, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}).data()), 1.0 + std::ldexp(1.0, -51));
  // Carry out of the mantissa: all ones rounds to 2.0.
  EXPECT_EQ(ExtendedToDouble(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F}).data()), 2.0);
}

TEST(ComponentExtended, OutOfDoubleRange) {
  // 2^16000 and 2^-16000 exist in extended only.
  EXPECT_TRUE(std::isinf(ExtendedToDouble(Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0x7F, 0x7E}).data())));
  EXPECT_EQ(ExtendedToDouble(Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0x7F, 0x01}).data()), 0.0);
  EXPECT_EQ(std::signbit(ExtendedToDouble(Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0x7F, 0x81}).data())), true);
  // Extended denormals and unnormals (integer bit clear) decode by value.
  EXPECT_EQ(ExtendedToDouble(Bytes({0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F}).data()), 0.5);
  EXPECT_EQ(ExtendedToDouble(Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0}).data()), 0.0);
  // A value that lands in the double's subnormal range.
  const double tiny = std::ldexp(1.0, -1070);
  EXPECT_EQ(ExtendedToDouble(DoubleToExtended(tiny).data()), tiny);
  EXPECT_TRUE(std::isnan(ExtendedToDouble(DoubleToExtended(std::nan("")).data())));
}

TEST(ComponentExtended, EveryDoubleSurvivesTheRoundTrip) {
  // The ends of the normal range convert directly, the values beyond them
  // through the rounding path.
  const double minNormal = std::numeric_limits<double>::min();
  for (double d : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), minNormal, -minNormal,
                   std::nextafter(minNormal, 0.0), std::nextafter(minNormal, 1.0), 1.0, -0.0, 0.0,
                   std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity()}) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    EXPECT_EQ(Bits(ExtendedToDouble(DoubleToExtended(d).data())), u) << d;
  }
  std::mt19937_64 rng(20261212);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t u = rng();
    double d;
    std::memcpy(&d, &u, 8);
    if (std::isnan(d)) continue;
    ASSERT_EQ(Bits(ExtendedToDouble(DoubleToExtended(d).data())), u) << std::hex << u;
  }
}

}  // namespace
