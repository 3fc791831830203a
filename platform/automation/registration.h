#pragma once
// Activation files of the session bus: "<progId>.service" in
// $XDG_DATA_HOME/dbus-1/services (else ~/.local/share/dbus-1/services), whose
// Exec line starts the program with "/AUTOMATION".

#include <string>
#include <vector>

namespace automation {

std::string ServiceFolder();
std::string ServiceFilePath(const std::string& progId);
// Raises EInOutError when the folder cannot be made, EFCreateError when a
// file cannot be written. Paths are UTF-8. environment: "NAME=value"
// settings the activated program gets (through /usr/bin/env on the Exec line).
void RegisterServer(const std::vector<std::string>& progIds, const std::string& executable,
                    const std::vector<std::string>& environment = {});
// Removes what RegisterServer wrote; missing files are fine.
void UnregisterServer(const std::vector<std::string>& progIds);
// The absolute path of the running program.
std::string ExecutablePath();

}  // namespace automation
