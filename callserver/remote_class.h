#pragma once
// TTelvantoRemoteClass: ITelvantoLocalClass of multi-instance mode (/P). It
// forwards every operation to the instance server ("Telvanto.TelvantoProClass"
// on the session bus) and exports the callback object for it. The instance
// server itself is not part of this system; tests use a stand-in.

#include <memory>
#include <mutex>

#include "callserver/telvanto_local_class.h"

class TSharedMem;
namespace automation {
class TAutomationObject;
}

namespace callserver {
inline constexpr const char* kInstanceServerProgId = "Telvanto.TelvantoProClass";
class TProClientAdaptor;
// The remote implementation (raises when the server cannot be created).
ITelvantoLocalClassPtr CreateRemoteClass();
}  // namespace callserver

class TTelvantoRemoteClass : public ITelvantoLocalClass {
public:
  TTelvantoRemoteClass();  // raises EOleError without a server
  ~TTelvantoRemoteClass() override;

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

  int OwnRecord() const { return ownRecord_; }

private:
  template <class F>
  int Forward(F&& f);

  // One call at a time between threads (GUI and line threads). Recursive:
  // while the GUI thread waits for an answer it handles posted messages and
  // the server's callbacks, which may call the server again.
  std::recursive_mutex lock_;
  std::unique_ptr<automation::TAutomationObject> server_;
  std::unique_ptr<TSharedMem> sharedMem_;
  std::unique_ptr<callserver::TProClientAdaptor> adaptor_;
  int ownRecord_ = -1;
};
