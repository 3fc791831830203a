#include "plugin_environment.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "private_session_bus.h"

namespace plugintest {

namespace {

std::string g_root, g_program, g_registry, g_dataHome;

class PluginEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    g_root = testsupport::MakeTempDir("tv-plugin-");
    g_program = g_root + "/program/";
    g_registry = g_root + "/registry/";
    g_dataHome = g_root + "/xdg";
    std::filesystem::create_directories(g_program + "DATA");
    std::filesystem::create_directories(g_registry);
    WriteRouterFixture(g_program);
    setenv("TELVANTO_PROGRAM_DIR", g_program.c_str(), 1);
    setenv("TELVANTO_REGISTRY_DIR", g_registry.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bus_ = std::make_unique<testsupport::PrivateSessionBus>(g_dataHome);
    static int argc = 1;
    static char name[] = "test_plugin";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override {
    app_.reset();
    bus_.reset();
    testsupport::RemoveTree(g_root);
  }

private:
  std::unique_ptr<testsupport::PrivateSessionBus> bus_;
  std::unique_ptr<QApplication> app_;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

}  // namespace

const std::string& ProgramFolder() { return g_program; }
const std::string& RegistryFolder() { return g_registry; }
const std::string& DataHome() { return g_dataHome; }

const char* RouterFixtureText() {
  return "Nummer:C:20:Sort:\r\n"
         "Information:C:40::\r\n"
         "CallByCall:C:20::\r\n"
         "Sperren:I:0::\r\n"
         "PreisProMin:N:0::\r\n"
         "EinheitInSec:I:0::\r\n"
         "~\r\n"
         "0,Fern,01013,0,,,\r\n"
         "0049,Inland,01070,0,0.02,60,\r\n"
         "0171,Mobil,01088,0,0.19,0,\r\n"
         "0190,Mehrwert,01099,1,1.5,10,\r\n"
         "0800,Frei,01077,0,0,0,\r\n"
         "0900,Carrier mit Suffix,010:99,0,,,\r\n";
}

void WriteRouterFixture(const std::string& programFolder) {
  std::filesystem::create_directories(programFolder + "DATA");
  std::ofstream out(programFolder + "DATA/SimpleRouter.tlk", std::ios::binary | std::ios::trunc);
  out << RouterFixtureText();
}

}  // namespace plugintest
