/*
 * Checks that an installed manual clock drives both tick count and date, and that the system clock
 * really sleeps.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(Clock, ManualClockMovesOnlyWhenAdvanced) {
  auto manual = std::make_shared<ManualClock>(45000.5, 100);
  auto old = Clock::Install(manual);
  EXPECT_EQ(GetTickCount64(), 100u);
  Clock::Current().SleepMs(5000);
  EXPECT_EQ(GetTickCount64(), 5100u);
  EXPECT_NEAR(Clock::Current().Now(), 45000.5 + 5000.0 / 86400000.0, 1e-9);
  // Puts the previous clock back so later tests do not run on the manual one.
  Clock::Install(old);
  EXPECT_GT(GetTickCount64(), 0u);
}

TEST(Clock, SystemNowIsAfter2020) {
  SystemClock c;
  EXPECT_GT(c.Now(), 43831.0);  // 2020-01-01
  const auto t0 = c.TickMs();
  c.SleepMs(2);
  EXPECT_GE(c.TickMs(), t0 + 2);
}
