#pragma once
// The switches of TlkReport: "/" or "-" in front, case ignored.

#include <string_view>
#include <vector>

enum class TServerSwitch { None, RegServer, UnregServer, Automation };

// The first recognised switch wins; unknown arguments are ignored.
TServerSwitch ParseServerSwitch(const std::vector<std::string_view>& args);
