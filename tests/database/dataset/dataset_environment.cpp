// The whole database registered before any test runs, as a program does at its
// start.
#include <gtest/gtest.h>

#include "database/transaction/system_hooks.h"

namespace {
class LayerEnvironment : public ::testing::Environment {
public:
  void SetUp() override { database::RegisterTransactionLayer(); }
};

[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LayerEnvironment);
}  // namespace
