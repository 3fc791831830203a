#pragma once
// ITelvantoLocalClass: everything one call server shares with other
// instances or the outside (registration, the inter-instance lock, the
// settings file, line notifications, least-cost routing). Served in-process
// by TTelvantoLocalClass, or with /P forwarded to the instance server by
// TTelvantoRemoteClass. Every operation returns a status code (0 success);
// CheckStatus turns a failure into an exception at the call site.
//
// Implementations are shared by the GUI thread and the caller line's CAPI
// thread (settings read during ring evaluation): each guards its own state.

#include <memory>
#include <string>

#include "platform/exception.h"

namespace callserver {
TELVANTO_EXCEPTION(ETelvantoError, Exception);
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusFailed = -2147467259;  // E_FAIL
// Raises ETelvantoError("<operation>: <status>") for a failure code.
void CheckStatus(int status, const char* operation);
}  // namespace callserver

// The callback the instance server may call at any time (/P).
class ITelvantoProClient {
public:
  virtual ~ITelvantoProClient() = default;
  virtual void ReloadSettings() = 0;
  virtual bool IsActive() = 0;
  virtual void SetActive(bool value) = 0;
  virtual void ShowPhoneBook() = 0;
};

class ITelvantoLocalClass {
public:
  virtual ~ITelvantoLocalClass() = default;
  virtual int RegisterInstance(ITelvantoProClient* client, long long appHandle, int& instanceNo) = 0;
  virtual int UnregisterInstance() = 0;
  virtual int QueryState(bool& flag) = 0;
  virtual int TryLock(bool& granted) = 0;
  virtual int Unlock() = 0;
  virtual int GetValue(const std::string& section, const std::string& ident, const std::string& def,
                       std::string& value) = 0;
  virtual int PutValue(const std::string& section, const std::string& ident, const std::string& value) = 0;
  virtual int ListKeys(const std::string& section, std::string& text) = 0;
  virtual int ListSections(std::string& text) = 0;
  virtual int ListSectionValues(const std::string& section, std::string& text) = 0;
  virtual int RemoveKey(const std::string& section, const std::string& ident) = 0;
  virtual int RemoveSection(const std::string& section) = 0;
  virtual int Reload() = 0;
  virtual int Flush() = 0;
  virtual int AuxNotify() = 0;
  virtual int GetFileName(std::string& name) = 0;
  virtual int SettingsChanged() = 0;
  virtual int CallerNumber(const std::string& number, bool& flag) = 0;
  virtual int LineBusy(int leg) = 0;
  virtual int LineFree(int leg) = 0;
  virtual int GetBestNumber(const std::string& callTo, bool& isLocked, double& pricePerMin, int& unitInSec,
                            std::string& result) = 0;
  virtual int MarkAlive() = 0;
};

using ITelvantoLocalClassPtr = std::shared_ptr<ITelvantoLocalClass>;
