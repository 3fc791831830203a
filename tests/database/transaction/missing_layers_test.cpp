// A program whose main registers no layer is told by name which one it
// lacks, by the system's start and by a store that holds tables.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>

#include "database/store/layer_registry.h"
#include "database/store/local_filer.h"
#include "tests/database/support/store_session.h"

using namespace database;
using namespace database_test;

namespace {

TEST(MissingLayers, ProgramWithoutRegistrationsIsToldWhichLayer) {
  TTempDir dir;
  const std::string path = dir.File("people.gdf");
  {
    TStoreSession s(std::make_shared<TGdfLocalFiler>(path, false, "PEOPLE"));
    s.Start(false);
    s.Storage().ExecuteDDL("create TGdfItemClass Person (TGdfIntegerField Age;\r\n)");
    s.Commit();
  }
  const std::string command = std::string(TELVANTO_UNREGISTERED_PROBE) + " '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;

  const std::string system = "SYSTEM: " + MissingLayerMessage(TGdfLayer::Transaction) + "\n";
  ASSERT_EQ(output.substr(0, system.size()), system) << output;
  // The store's first table class it meets, with the layer that makes it.
  const std::string open = output.substr(system.size());
  EXPECT_EQ(open.rfind("OPEN: Cannot create TGdf", 0), 0u) << open;
  const std::string tail = " (" + MissingLayerMessage(TGdfLayer::Table) + ")\n";
  ASSERT_GE(open.size(), tail.size());
  EXPECT_EQ(open.substr(open.size() - tail.size()), tail) << open;
}

}  // namespace
