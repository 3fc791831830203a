#pragma once
// What the line tests share: the simulated exchange of this process, a
// transparent 64 kbit/s line with 160-byte blocks, and waiting for what the
// line's handlers note on the CAPI thread.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "capi/capi20_handler.h"
#include "sim/exchange_fixture.h"

class LineFixture : public ::testing::Test {
protected:
  sim::ExchangeFixture& exchange = sim::ExchangeFixture::Instance();
  sim::ControlClient& ctl = exchange.Control();
  std::unique_ptr<TCapi20Handler> line;
  std::mutex m;
  std::condition_variable cv;

  // A fresh line on a reset exchange; the test binds its handlers and
  // registers it.
  void NewLine() {
    exchange.Reset();
    line = std::make_unique<TCapi20Handler>();
    line->SetB1Protokol(TProtokolB1::TRANS_64K);
    line->SetB2Protokol(TProtokolB2::BITTRANS);
    line->SetB3Protokol(TProtokolB3::B3_TRANSPARENT);
    line->SetBufferSize(160);
  }

  // Frees the line, then checks that the exchange, which checks every
  // message with a codec of its own, found no fault.
  void EndLineWithoutExchangeErrors() {
    line.reset();
    const std::string log = exchange.Log();
    EXPECT_EQ(log.find("EVENT error"), std::string::npos) << log;
  }

  template <class F>
  void Note(F f) {
    std::lock_guard l(m);
    f();
    cv.notify_all();
  }
  template <class P>
  bool WaitFor(P pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock l(m);
    return cv.wait_for(l, timeout, pred);
  }
  bool WaitState(TCapiCallState s, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (line->GetCallState() != s) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
};
