#pragma once
// The process-wide values of the call server, fixed at start.

#include <string>
#include <vector>

namespace callserver {

extern int InstanceNumber;  // 1 until registration returns the instance's number
extern bool StartHidden;    // a parameter begins with "/H"
extern bool MultiInstance;  // a parameter begins with "/P"
extern std::string SettingsPath;  // program folder + "Telvanto.ini"

// Resets the values and scans the parameters after the program name (a
// parameter selects a switch when it begins with "/H" or "/P", any case).
void InitProgramGlobals(const std::vector<std::string>& args);

}  // namespace callserver
