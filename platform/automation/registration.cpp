#include "platform/automation/registration.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/text.h"

namespace automation {

namespace fs = std::filesystem;

std::string ServiceFolder() {
  std::string base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    base = x;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    base = "/tmp";
  }
  return base + "/dbus-1/services";
}

std::string ServiceFilePath(const std::string& progId) { return ServiceFolder() + "/" + progId + ".service"; }

namespace {

// One word of an Exec line, quoted when it holds blanks or quotes (the bus
// splits the line as a shell would).
std::string ExecWord(const std::string& word) {
  if (word.find_first_of(" \t\"'\\") == std::string::npos) return word;
  std::string q = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

}  // namespace

void RegisterServer(const std::vector<std::string>& progIds, const std::string& executable,
                    const std::vector<std::string>& environment) {
  std::error_code ec;
  fs::create_directories(ServiceFolder(), ec);
  if (ec)
    throw EInOutError("Ordner " + text::Utf8ToCp1252(ServiceFolder()) + " kann nicht angelegt werden: " +
                      platform::SystemErrorReason(ec.value()));
  for (const auto& id : progIds) {
    // Activation files have no environment key: what the program needs
    // from its registering environment goes through env(1).
    std::string exec;
    if (!environment.empty()) {
      exec = "/usr/bin/env";
      for (const auto& assignment : environment) exec += " " + ExecWord(assignment);
      exec += " " + ExecWord(executable);
    } else {
      exec = executable;
    }
    // The bus daemon watches the folder: it must never see a half-written
    // file (the temporary name does not end in ".service").
    platform::AtomicSave(ServiceFilePath(id), "[D-BUS Service]\nName=" + id + "\nExec=" + exec + " /AUTOMATION\n");
  }
}

void UnregisterServer(const std::vector<std::string>& progIds) {
  for (const auto& id : progIds) {
    std::error_code ec;
    fs::remove(ServiceFilePath(id), ec);
  }
}

std::string ExecutablePath() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

}  // namespace automation
