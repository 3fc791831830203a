// The table layer registered before any test runs, as a program does at its
// start.
#include <gtest/gtest.h>

#include "database/table/table_classes.h"

namespace {
class LayerEnvironment : public ::testing::Environment {
public:
  void SetUp() override { database::RegisterTableLayer(); }
};

[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LayerEnvironment);
}  // namespace
