// ObjectIDs from the factory: increasing stored bytes, steps of 0x10000
// within a millisecond, the site in bits 0-15, the wall clock above.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "database/schema/persistent_factory.h"

namespace {

std::int64_t NowSince2000Ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() - 946684800000LL;
}

TEST(NewObjectID, AMillionCallsIncreaseInStoredByteOrder) {
  auto& f = PersistentObjectFactory();
  const std::int64_t before = NowSince2000Ms();
  GdfObjectID last = f.NewObjectID();
  int sameMillisecond = 0;
  for (int i = 0; i < 1000000; ++i) {
    const GdfObjectID id = f.NewObjectID();
    ASSERT_LT(std::memcmp(last.data(), id.data(), 8), 0) << "call " << i;
    const std::uint64_t a = ObjectIDValue(last), b = ObjectIDValue(id);
    ASSERT_EQ(b & 0xFFFF, f.SiteID());
    ASSERT_EQ((b - a) % 0x10000, 0u);
    if (b - a == 0x10000) ++sameMillisecond;
    last = id;
  }
  const std::int64_t after = NowSince2000Ms();
  // Most calls fall into a millisecond that already had one.
  EXPECT_GT(sameMillisecond, 900000);
  // Milliseconds since 2000 above bit 22; a million steps of 0x10000 add at most 16 s.
  const std::int64_t ms = static_cast<std::int64_t>(ObjectIDValue(last) >> 22);
  EXPECT_GE(ms, before - 1000);
  EXPECT_LE(ms, after + 17000);
}

TEST(NewObjectID, SiteGoesIntoTheLowBits) {
  auto& f = PersistentObjectFactory();
  f.SetSiteID(0x1234);
  const GdfObjectID a = f.NewObjectID();
  const GdfObjectID b = f.NewObjectID();
  f.SetSiteID(0);
  const GdfObjectID c = f.NewObjectID();
  EXPECT_EQ(ObjectIDValue(a) & 0xFFFF, 0x1234u);
  EXPECT_EQ(ObjectIDValue(b) & 0xFFFF, 0x1234u);
  EXPECT_EQ(ObjectIDValue(c) & 0xFFFF, 0u);
  EXPECT_LT(std::memcmp(b.data(), c.data(), 8), 0);
  // Stored big-endian: the first byte is the highest.
  EXPECT_EQ(a[7], 0x34);
  EXPECT_EQ(a[6], 0x12);
}

}  // namespace
