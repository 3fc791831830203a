#pragma once
// One QApplication and one private session bus for the whole test binary,
// with a program folder whose DATA/ holds the router table fixture. Every
// TlkReport the bus activates inherits this environment.

#include <string>

namespace plugintest {

// The program folder (with a trailing "/") and the registry folder.
const std::string& ProgramFolder();
const std::string& RegistryFolder();
const std::string& DataHome();
// Writes DATA/SimpleRouter.tlk of the fixture into folder (with "/").
void WriteRouterFixture(const std::string& programFolder);
// The fixture's file text.
const char* RouterFixtureText();

}  // namespace plugintest
