/*
 * Scans the arguments in order and returns at the first known switch, comparing names in upper
 * case.
 */
#include "plugin/command_line.h"

#include "platform/text.h"

TServerSwitch ParseServerSwitch(const std::vector<std::string_view>& args) {
  for (std::string_view a : args) {
    // A mark alone, such as "/", has no name and is skipped.
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) continue;
    const std::string name = text::AsciiUpper(a.substr(1));
    if (name == "REGSERVER") return TServerSwitch::RegServer;
    if (name == "UNREGSERVER") return TServerSwitch::UnregServer;
    if (name == "AUTOMATION" || name == "EMBEDDING") return TServerSwitch::Automation;
  }
  return TServerSwitch::None;
}
