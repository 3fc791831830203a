// A library call waited for within a bound: what its caller sees, and what
// becomes of a call that is left to itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "capi/bounded_call.h"

using namespace std::chrono_literals;

namespace {

// Holds the calls made through it until opened, as a peer that does not
// answer holds the library.
class Door {
public:
  void Pass() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return open_; });
  }
  void Open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

bool Until(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

TEST(BoundedCall, AnsweredCallHandsItsResultToTheCaller) {
  auto result = std::make_shared<int>(0);
  bool lateRan = false;
  std::atomic<int> abandoned{0};
  const auto end = capi::CallWithin([result] { *result = 42; }, [&] { lateRan = true; }, 5s, {}, &abandoned);
  EXPECT_EQ(end, capi::TCallEnd::kAnswered);
  EXPECT_EQ(*result, 42);
  EXPECT_FALSE(lateRan);
  EXPECT_EQ(abandoned.load(), 0);
  EXPECT_EQ(capi::AbandonedCalls(), 0);
}

// Unanswered within the bound: the caller goes on; the call counts as
// unanswered until it comes back, and then gives back what it got.
TEST(BoundedCall, CallThatOutlastsItsBoundIsLeftAndCountedUntilItIsBack) {
  auto door = std::make_shared<Door>();
  auto result = std::make_shared<std::atomic<int>>(0);
  auto gaveBack = std::make_shared<std::atomic<int>>(-1);
  std::atomic<int> abandoned{0};
  const auto start = std::chrono::steady_clock::now();
  const auto end = capi::CallWithin(
      [door, result] {
        door->Pass();
        *result = 7;
      },
      [result, gaveBack] { *gaveBack = result->load(); }, 200ms, {}, &abandoned);
  EXPECT_EQ(end, capi::TCallEnd::kUnanswered);
  EXPECT_GE(Since(start), 200ms);
  EXPECT_LT(Since(start), 2s);
  EXPECT_EQ(capi::UnansweredCalls(), 1);
  EXPECT_EQ(capi::AbandonedCalls(), 1);
  EXPECT_EQ(abandoned.load(), 1);
  door->Open();
  ASSERT_TRUE(Until([] { return capi::AbandonedCalls() == 0; }));
  EXPECT_EQ(gaveBack->load(), 7);
  EXPECT_EQ(capi::UnansweredCalls(), 0);
  EXPECT_EQ(abandoned.load(), 0);
}

// The caller may give up before the bound (the line is being destroyed):
// the call is left as well, but that says nothing about CAPI's answering.
TEST(BoundedCall, CallGivenUpIsLeftWithoutCountingAsUnanswered) {
  auto door = std::make_shared<Door>();
  std::atomic<bool> giveUp{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread caller([&] {
    std::this_thread::sleep_for(100ms);
    giveUp = true;
  });
  const auto end = capi::CallWithin([door] { door->Pass(); }, {}, 1min, [&] { return giveUp.load(); });
  caller.join();
  EXPECT_EQ(end, capi::TCallEnd::kGivenUp);
  EXPECT_GE(Since(start), 100ms);
  EXPECT_LT(Since(start), 1s);
  EXPECT_EQ(capi::UnansweredCalls(), 0);
  EXPECT_EQ(capi::AbandonedCalls(), 1);
  door->Open();
  EXPECT_TRUE(Until([] { return capi::AbandonedCalls() == 0; }));
}
