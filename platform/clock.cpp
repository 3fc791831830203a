/*
 * Supplies the time of the whole process through one replaceable clock, falling back to the
 * system's own when none is installed. A mutex guards the installed pointer only while it is read
 * or swapped; calls on the clock itself run outside it.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace {
std::mutex g_clockMutex;
std::shared_ptr<Clock> g_clock;  // null: the system clock

SystemClock& systemClock() {
  static SystemClock clock;
  return clock;
}
}  // namespace

Clock& Clock::Current() {
  std::lock_guard lock(g_clockMutex);
  if (g_clock) return *g_clock;
  return systemClock();
}

// After the swap the parameter holds the previous clock, null if the system clock was in use, so
// passing the result back to Install restores the earlier state.
std::shared_ptr<Clock> Clock::Install(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(g_clockMutex);
  std::swap(g_clock, clock);
  return clock;
}

std::uint64_t SystemClock::TickMs() const {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

double SystemClock::Now() const {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&secs, &local);
  // Days from 1899-12-30 to the civil date, by the proleptic Gregorian rule.
  auto daysFromCivil = [](int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468;  // days since 1970-01-01
  };
  const int days = daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + 25569;
  const double frac =
      (local.tm_hour * 3600000.0 + local.tm_min * 60000.0 + local.tm_sec * 1000.0 + ms) / 86400000.0;
  return days + frac;
}

void SystemClock::SleepMs(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct ManualClock::State {
  std::atomic<std::uint64_t> tick;
  std::atomic<double> now;
};

ManualClock::ManualClock(double now, std::uint64_t tick) : state_(std::make_shared<State>()) {
  state_->tick = tick;
  state_->now = now;
}

std::uint64_t ManualClock::TickMs() const { return state_->tick.load(); }
double ManualClock::Now() const { return state_->now.load(); }
void ManualClock::SleepMs(std::uint32_t ms) { Advance(ms); }

void ManualClock::Advance(std::uint64_t ms) {
  state_->tick += ms;
  // A failed exchange reloads expected, so a concurrent SetNow or Advance is not overwritten.
  // 43200000 ms adds 0.5 day.
  double expected = state_->now.load();
  while (!state_->now.compare_exchange_weak(expected, expected + ms / 86400000.0)) {
  }
}

void ManualClock::SetNow(double now) { state_->now = now; }
