#pragma once
// TTelvantoLocalClass: ITelvantoLocalClass of single-instance mode, served
// from the settings file held in memory and the "TELVANTO" instance block.
// The settings store has its own lock: the GUI thread rewrites it while a
// line's thread reads it.

#include <memory>
#include <mutex>
#include <string>

#include "callserver/telvanto_local_class.h"

class TMemIniFile;
class TSharedMem;

namespace callserver {
// What the local class needs from the running program (data module and
// call engine); absent (null) in tests of the store alone.
class TLocalClassHost {
public:
  virtual ~TLocalClassHost() = default;
  // Posts the settings reload and re-binds the plug-ins.
  virtual void SettingsChanged() = 0;
  // Routes through the bound router plug-in; false when none is bound or the
  // call failed twice (the number is then dialled unchanged).
  virtual bool RouteNumber(const std::string& callTo, bool& isLocked, double& pricePerMin, int& unitInSec,
                           std::string& result) = 0;
};
}  // namespace callserver

class TTelvantoLocalClass : public ITelvantoLocalClass {
public:
  explicit TTelvantoLocalClass(std::string settingsPath);
  ~TTelvantoLocalClass() override;  // writes the settings file

  void SetHost(callserver::TLocalClassHost* host) { host_ = host; }

  int RegisterInstance(ITelvantoProClient* client, long long appHandle, int& instanceNo) override;
  int UnregisterInstance() override;
  int QueryState(bool& flag) override;
  int TryLock(bool& granted) override;
  int Unlock() override;
  int GetValue(const std::string& section, const std::string& ident, const std::string& def,
               std::string& value) override;
  int PutValue(const std::string& section, const std::string& ident, const std::string& value) override;
  int ListKeys(const std::string& section, std::string& text) override;
  int ListSections(std::string& text) override;
  int ListSectionValues(const std::string& section, std::string& text) override;
  int RemoveKey(const std::string& section, const std::string& ident) override;
  int RemoveSection(const std::string& section) override;
  int Reload() override;
  int Flush() override;
  int AuxNotify() override;
  int GetFileName(std::string& name) override;
  int SettingsChanged() override;
  int CallerNumber(const std::string& number, bool& flag) override;
  int LineBusy(int leg) override;
  int LineFree(int leg) override;
  int GetBestNumber(const std::string& callTo, bool& isLocked, double& pricePerMin, int& unitInSec,
                    std::string& result) override;
  int MarkAlive() override;

  // The process that holds the instance block (0 when unknown): after a
  // refused RegisterInstance, the one to end first.
  long long RunningProcess() const;

private:
  template <class F>
  int Guarded(F&& f);
  bool ClaimInstanceBlock();

  std::string settingsPath_;
  std::mutex iniLock_;
  std::unique_ptr<TMemIniFile> iniFile_;
  std::unique_ptr<TSharedMem> sharedMem_;
  bool registered_ = false;
  callserver::TLocalClassHost* host_ = nullptr;
};
