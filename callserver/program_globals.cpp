/*
 * Holds the start-up values and fills them from the command line, which RunTelvanto does before it
 * creates the application object.
 */
#include "callserver/program_globals.h"

#include "lists/text_utils.h"
#include "platform/files.h"

namespace callserver {

int InstanceNumber = 1;
bool StartHidden = false;
bool MultiInstance = false;
std::string SettingsPath;

void InitProgramGlobals(const std::vector<std::string>& args) {
  InstanceNumber = 1;
  StartHidden = false;
  MultiInstance = false;
  // Starts at 1 to skip the program name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (HasPrefixText("/H", args[i])) StartHidden = true;
    if (HasPrefixText("/P", args[i])) MultiInstance = true;
  }
  SettingsPath = platform::ProgramFolder() + "Telvanto.ini";
}

}  // namespace callserver
