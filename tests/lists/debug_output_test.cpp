/*
 * Checks that debug text reaches a replaceable sink, in call order.
 */
#include "lists/debug_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DebugOutput, GoesToTheInstalledSink) {
  std::vector<std::string> got;
  auto old = lists::SetDebugOutputSink([&](std::string_view s) { got.emplace_back(s); });
  DebugOutput("trace 1");
  DebugOutput("trace 2");
  // The lambda refers to the local vector, so the previous sink goes back before the test ends.
  lists::SetDebugOutputSink(old);
  EXPECT_EQ(got, (std::vector<std::string>{"trace 1", "trace 2"}));
  DebugOutput("to syslog");  // the default sink must not fail
}

}  // namespace
