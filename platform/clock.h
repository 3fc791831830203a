#pragma once
// Millisecond ticks and the wall clock, injectable so that tests can run the
// call server's 5 s and 10 s waits on virtual time.

#include <cstdint>
#include <memory>

class Clock {
public:
  virtual ~Clock() = default;
  // Monotonic milliseconds; 64-bit so that it never wraps in practice.
  virtual std::uint64_t TickMs() const = 0;
  // Wall clock as a TDateTime (days since 1899-12-30, local time).
  virtual double Now() const = 0;
  // Sleeps (virtual clocks advance instead of sleeping).
  virtual void SleepMs(std::uint32_t ms) = 0;

  // The process-wide clock; the system clock unless a test installs another.
  static Clock& Current();
  // Installs a clock (nullptr restores the system clock); returns the old one.
  static std::shared_ptr<Clock> Install(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
public:
  std::uint64_t TickMs() const override;
  double Now() const override;
  void SleepMs(std::uint32_t ms) override;
};

// A clock for tests: time moves only when Advance or SleepMs is called.
class ManualClock final : public Clock {
public:
  explicit ManualClock(double now = 45000.0, std::uint64_t tick = 1000);
  std::uint64_t TickMs() const override;
  double Now() const override;
  void SleepMs(std::uint32_t ms) override;
  void Advance(std::uint64_t ms);
  void SetNow(double now);

private:
  struct State;
  std::shared_ptr<State> state_;
};

// Shorthands for the current clock.
inline std::uint64_t GetTickCount64() { return Clock::Current().TickMs(); }
