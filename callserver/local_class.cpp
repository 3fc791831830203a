/*
 * Serves the settings and the instance registration inside the calling process. The settings calls
 * take iniLock_, work on one shared TMemIniFile and turn an exception into a status code through
 * Guarded. Changes reach the disk through Flush or, at the latest, the destructor.
 * RegisterInstance claims a block in shared memory, so that a second start can tell that the
 * program is already running. Calls that need no work here just report success, while
 * SettingsChanged and GetBestNumber turn to host_ when one is set.
 */
#include "callserver/local_class.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "callserver/settings_file.h"
#include "callserver/shared_mem.h"
#include "platform/ini_file.h"
#include "platform/read_whole_file.h"
#include "platform/text.h"

namespace {
// Each line gets its own line end: a and b give "a\r\nb\r\n", and an empty list gives an empty
// string.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

// A settings file that is no regular file or far too large is said and
// left as it is: the settings live in memory only, with their defaults.
std::unique_ptr<TMemIniFile> OpenSettingsFile(const std::string& path) {
  try {
    return std::make_unique<TMemIniFile>(path);
  } catch (const platform::EFileRefusedError& e) {
    callserver::ReportSettingsError(
        text::Utf8ToCp1252("Die Einstellungsdatei ") + text::Utf8ToCp1252(path) +
        text::Utf8ToCp1252(" wird nicht gelesen: ") + e.Reason() +
        text::Utf8ToCp1252(" Telvanto arbeitet mit den Vorgabewerten und speichert keine Einstellungen; "
                           "ersetzen Sie die Datei durch eine Einstellungsdatei oder löschen Sie sie."));
    // The empty file name marks settings held in memory only; Reload tests for it.
    return std::make_unique<TMemIniFile>(std::string());
  }
}
}  // namespace

// Members are initialised in the order the class declares them, so settingsPath_ must be declared
// before iniFile_, whose initialiser reads it.
TTelvantoLocalClass::TTelvantoLocalClass(std::string settingsPath)
    : settingsPath_(std::move(settingsPath)),
      iniFile_(OpenSettingsFile(settingsPath_)),
      sharedMem_(std::make_unique<TSharedMem>("TELVANTO", 1024)) {}

TTelvantoLocalClass::~TTelvantoLocalClass() {
  // An exception leaving a destructor would end the program, so a failed write is reported
  // instead.
  try {
    std::lock_guard lock(iniLock_);
    if (iniFile_->Modified()) iniFile_->UpdateFile();
  } catch (const std::exception& e) {
    // The last changes are lost with the process: say which file and why.
    callserver::ReportSettingsError(text::Utf8ToCp1252("Die Einstellungen wurden nicht in ") +
                                    text::Utf8ToCp1252(settingsPath_) +
                                    text::Utf8ToCp1252(" gespeichert; die letzten Änderungen fehlen beim nächsten Start: ") +
                                    ExceptionTextCp1252(e));
  }
}

// Runs f and maps any exception to kStatusFailed. An output that f has not yet assigned keeps its
// old value on failure.
template <class F>
int TTelvantoLocalClass::Guarded(F&& f) {
  try {
    f();
    return callserver::kStatusOk;
  } catch (...) {
    return callserver::kStatusFailed;
  }
}

namespace {
// Whether the process a block names has ended (it cannot be asked: gone).
bool ProcessHasEnded(long long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// The kernel drops an ended process's lock a moment after the process is
// gone (seen: a start right after a crash was refused). While the block
// names a process that has ended, the claim is asked again for a while.
constexpr auto kEndedHolderWait = std::chrono::seconds(3);
}  // namespace

bool TTelvantoLocalClass::ClaimInstanceBlock() {
  const auto until = std::chrono::steady_clock::now() + kEndedHolderWait;
  while (!sharedMem_->TryClaimRecord(0)) {
    // A holder that still runs, or a block without a process id, means refusal at once. Only an
    // ended holder is worth waiting for, up to three seconds in steps of 20 ms, during which the
    // caller is blocked.
    if (!ProcessHasEnded(RunningProcess()) || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int TTelvantoLocalClass::RegisterInstance(ITelvantoProClient*, long long appHandle, int& instanceNo) {
  return Guarded([&] {
    // registered_ is tested first, so a second call after a success does not try the claim again.
    // A refusal is no error: the status is ok and instanceNo is -1.
    if (registered_ || !ClaimInstanceBlock()) {
      instanceNo = -1;
      return;
    }
    registered_ = true;
    // A handle of 0 is stored as 1. The process id lets a later start check through RunningProcess
    // whether the holder still lives.
    sharedMem_->WriteRecord(0, {static_cast<std::uint32_t>(appHandle ? appHandle : 1),
                                static_cast<std::uint32_t>(getpid()), 1});
    instanceNo = 1;
  });
}

long long TTelvantoLocalClass::RunningProcess() const { return sharedMem_->ReadRecord(0).Process; }

// The claim and registered_ stay as they are, so a further RegisterInstance on a registered object
// gets -1.
int TTelvantoLocalClass::UnregisterInstance() { return callserver::kStatusOk; }
int TTelvantoLocalClass::QueryState(bool& flag) {
  flag = true;
  return callserver::kStatusOk;
}
// Granted without holding anything, so Unlock has nothing to release.
int TTelvantoLocalClass::TryLock(bool& granted) {
  granted = true;
  return callserver::kStatusOk;
}
int TTelvantoLocalClass::Unlock() { return callserver::kStatusOk; }

int TTelvantoLocalClass::GetValue(const std::string& section, const std::string& ident, const std::string& def,
                                  std::string& value) {
  return Guarded([&] {
    std::lock_guard lock(iniLock_);
    value = iniFile_->ReadString(section, ident, def);
  });
}

int TTelvantoLocalClass::PutValue(const std::string& section, const std::string& ident, const std::string& value) {
  return Guarded([&] {
    std::lock_guard lock(iniLock_);
    iniFile_->WriteString(section, ident, value);
  });
}

int TTelvantoLocalClass::ListKeys(const std::string& section, std::string& text) {
  return Guarded([&] {
    std::lock_guard lock(iniLock_);
    text = JoinLines(iniFile_->ReadSection(section));
  });
}

int TTelvantoLocalClass::ListSections(std::string& text) {
  return Guarded([&] {
    std::lock_guard lock(iniLock_);
    text = JoinLines(iniFile_->ReadSections());
  });
}

int TTelvantoLocalClass::ListSectionValues(const std::string& section, std::string& text) {
  return Guarded([&] {
    std::lock_guard lock(iniLock_);
    text = JoinLines(iniFile_->ReadSectionValues(section));
  });
}

int TTelvantoLocalClass::RemoveKey(const std::string& section, const std::string& ident) {
  return Guarded([&] {
    std::lock_guard lock(iniLock_);
    iniFile_->DeleteKey(section, ident);
  });
}

int TTelvantoLocalClass::RemoveSection(const std::string& section) {
  return Guarded([&] {
    std::lock_guard lock(iniLock_);
    iniFile_->EraseSection(section);
  });
}

int TTelvantoLocalClass::Reload() {
  return Guarded([&] {
    std::lock_guard lock(iniLock_);
    // Settings kept in memory only (the file was refused) have nothing to re-read.
    if (!iniFile_->FileName().empty()) iniFile_->Reload();
  });
}

int TTelvantoLocalClass::Flush() {
  return Guarded([&] {
    std::lock_guard lock(iniLock_);
    iniFile_->UpdateFile();
  });
}

int TTelvantoLocalClass::AuxNotify() { return callserver::kStatusOk; }

int TTelvantoLocalClass::GetFileName(std::string& name) {
  // This is the path given at construction, even when that file was refused and the settings live
  // in memory.
  name = settingsPath_;
  return callserver::kStatusOk;
}

int TTelvantoLocalClass::SettingsChanged() {
  return Guarded([&] {
    // iniLock_ is not held here, so the host can read settings from within the call.
    if (host_) host_->SettingsChanged();
  });
}

int TTelvantoLocalClass::CallerNumber(const std::string&, bool& flag) {
  flag = true;
  return callserver::kStatusOk;
}
int TTelvantoLocalClass::LineBusy(int) { return callserver::kStatusOk; }
int TTelvantoLocalClass::LineFree(int) { return callserver::kStatusOk; }

int TTelvantoLocalClass::GetBestNumber(const std::string& callTo, bool& isLocked, double& pricePerMin,
                                       int& unitInSec, std::string& result) {
  // These defaults stand when no host is set, or it declines or throws: 12345 comes back as 12345,
  // unlocked, at price 0.0 and unit 1, with status ok.
  isLocked = false;
  pricePerMin = 0.0;
  unitInSec = 1;
  result = callTo;
  try {
    // The host fills locals, so values from a declined or failed routing do not reach the caller.
    bool locked = false;
    double price = 0.0;
    int unit = 1;
    std::string routed;
    if (host_ && host_->RouteNumber(callTo, locked, price, unit, routed)) {
      isLocked = locked;
      pricePerMin = price;
      unitInSec = unit;
      result = routed;
    }
  } catch (...) {
    result = callTo;
  }
  return callserver::kStatusOk;
}

int TTelvantoLocalClass::MarkAlive() { return callserver::kStatusOk; }
