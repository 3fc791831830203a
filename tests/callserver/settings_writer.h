#pragma once
// Writes the program folder's Telvanto.ini through the real scrambled
// settings classes, as the settings dialog would: the fixture, the demo and
// the benchmark all start the engine from such a file.

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "callserver/local_class.h"
#include "callserver/program_globals.h"
#include "callserver/settings_file.h"

namespace cstest {

using SettingList = std::vector<std::tuple<std::string, std::string, std::string>>;

// Writes the values (section, key, value) into SettingsPath, scrambled.
inline void WriteScrambledSettings(const SettingList& values) {
  using namespace callserver;
  auto local = std::make_shared<TTelvantoLocalClass>(SettingsPath);
  TTlkIniFile plain(local);
  TSecIniFile sec(local, LoadOrCreateSettingsKey(plain));
  for (const auto& [section, key, value] : values) sec.WriteString(section, key, value);
  sec.UpdateFile();
}

}  // namespace cstest
