// The query layer, and the table layer below it, registered before any
// test runs, as a program does at its start.
#include <gtest/gtest.h>

#include "database/query/query_classes.h"

namespace {
class LayerEnvironment : public ::testing::Environment {
public:
  void SetUp() override { database::RegisterQueryLayer(); }
};

[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LayerEnvironment);
}  // namespace
