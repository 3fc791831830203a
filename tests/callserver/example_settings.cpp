// Writes the example settings of README.md into a program folder's
// Telvanto.ini (scrambled, as the settings dialog writes them): own number
// (MSN) 100, PIN 1234, armed at start, and one user, caller 0171555, who is
// put through (call-through). With --router the least-cost router of
// tlkreport is bound as well. Usage: telvanto_example_settings [--router] FOLDER
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "callserver/program_globals.h"
#include "settings_writer.h"

int main(int argc, char** argv) {
  const bool router = argc == 3 && std::string(argv[1]) == "--router";
  if (argc != 2 && !router) {
    std::fprintf(stderr, "usage: %s [--router] PROGRAM-FOLDER\n", argv[0]);
    return 2;
  }
  std::string folder = std::filesystem::absolute(argv[argc - 1]).string();
  if (folder.back() != '/') folder += '/';
  std::filesystem::create_directories(folder);
  ::setenv("TELVANTO_PROGRAM_DIR", folder.c_str(), 1);
  callserver::InitProgramGlobals({"telvanto"});
  cstest::SettingList settings = {{"INIT", "MSN", "100"},
                                  {"INIT", "PASSWORD", "1234"},
                                  {"INIT", "ACTIVATE_ON_START", "1"},
                                  {"INIT", "PRIVATE_LOG", "0"},
                                  {"CallBack1", "CallBack", "0171555"},
                                  {"CallBack1", "NAME", "Anna"},
                                  {"CallBack1", "CallThrough", "1"}};
  if (router) settings.emplace_back("INIT", "LCRPluggin", "TlkReport.TlkSimpleRouter");
  try {
    cstest::WriteScrambledSettings(settings);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("%sTelvanto.ini\n", folder.c_str());
  return 0;
}
