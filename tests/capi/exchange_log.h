#pragma once
// Reading the simulated exchange's trace in line tests.

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "sim/exchange_fixture.h"

namespace capi_test {

// Waits until the application answered every DATA_B3_IND the exchange sent.
// The exchange takes a DATA_B3_RESP that crosses its DISCONNECT_B3_IND for a
// stray one, so a far party hangs up only after this.
inline bool EveryDataBlockAnswered(const sim::ExchangeFixture& exchange,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(4)) {
  auto count = [](const std::string& log, const std::string& what) {
    std::size_t n = 0;
    for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::string log = exchange.Log();
    if (count(log, "-> DATA_B3_RESP") == count(log, "<- DATA_B3_IND")) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The most DATA_B3_REQ that were unconfirmed at any one time in the trace.
inline int MaxDataBlocksInFlight(const std::string& log) {
  int now = 0, most = 0;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string_view line(log.data() + at, end - at);
    if (line.find("-> DATA_B3_REQ") != std::string_view::npos) most = std::max(most, ++now);
    if (line.find("<- DATA_B3_CONF") != std::string_view::npos) --now;
    at = end + 1;
  }
  return most;
}

}  // namespace capi_test
