/*
 * Registers a global test environment during static initialization, so googletest sets it up
 * before the first test runs. Its BeforeBus step creates the program and PDF folders, writes the
 * router table and exports the program folder through the process environment, which child
 * processes started afterwards inherit. The accessors below read that shared state.
 */
#include "plugin_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app_test_environment.h"
#include "platform/error_output.h"
#include "plugin/tlk_report_program.h"
#include "virtual_printer_environment.h"

namespace plugintest {

namespace {

// Empty until BeforeBus fills it, so static initializers must not read it through ProgramFolder().
std::string g_program;

class PluginEnvironment : public testsupport::AppTestEnvironment {
public:
  PluginEnvironment() : AppTestEnvironment("tv-plugin-", "test_plugin") {}

protected:
  void BeforeBus() override {
    // The name and the layers the program's windows stand on, as tlkreport's main gives them.
    platform::SetProgramName("TlkReport");
    RegisterTlkReportLayers();
    g_program = Root() + "/program/";
    WriteRouterFixture(g_program);
    std::filesystem::create_directories(Root() + "/pdf");
    testsupport::UseOnlyTheVirtualPrinter(Root() + "/pdf");
    setenv("TELVANTO_PROGRAM_DIR", g_program.c_str(), 1);
  }
};

// Googletest owns and deletes the environment; this pointer only serves the accessors.
auto* const g_env = static_cast<PluginEnvironment*>(::testing::AddGlobalTestEnvironment(new PluginEnvironment));

}  // namespace

const std::string& ProgramFolder() { return g_program; }
const std::string& RegistryFolder() { return g_env->RegistryFolder(); }
const std::string& DataHome() { return g_env->DataHome(); }

// Six columns up to the "~" line; each row ends with a comma, so "0.02,60," fills PreisProMin and
// EinheitInSec.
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

// Replaces an existing table. Binary mode keeps the CRLF bytes unchanged.
void WriteRouterFixture(const std::string& programFolder) {
  std::filesystem::create_directories(programFolder + "DATA");
  std::ofstream out(programFolder + "DATA/SimpleRouter.tlk", std::ios::binary | std::ios::trunc);
  out << RouterFixtureText();
}

}  // namespace plugintest
