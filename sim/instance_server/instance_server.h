#pragma once
// A stand-in for the instance server of the call server's multi-instance
// mode (/P). The real server is not part of this system; this one serves
// the same 21 operations under "Telvanto.TelvantoProClass" on the session
// bus, so that /P can be run and tested:
//   - settings: one ini file held in memory (read at start, written by Flush),
//   - registration: instance numbers 1..MaxInstances, -1 when all are taken;
//     a number is free again when its client releases the object or leaves
//     the bus,
//   - the lock: one holder at a time among all client objects,
//   - routing: the number unchanged (not locked, price 0, unit 1),
//   - SettingsChanged: every registered instance is told to reload.
// Extra methods for tests and the demo (not used by the call server):
//   Instances -> registered numbers, one per line;
//   Journal -> one line per notification received ("<n> LineFree 0", ...);
//   ClientIsActive(n) -> bool; ClientSetActive(n, bool); ClientReload(n);
//   ClientShowPhoneBook(n): the callbacks of instance n, called now.

#include <QVariant>
#include <QVariantList>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

class TMemIniFile;
namespace automation {
class TAutoServer;
}

namespace sim {

inline constexpr const char* kInstanceServerName = "Telvanto.TelvantoProClass";

class InstanceServer {
public:
  InstanceServer(const std::string& settingsPath, int maxInstances);
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Claims the name on the session bus; false when the bus is absent or
  // the name is taken.
  bool Start();

  // ---- state shared by the client objects --------------------------------
  struct Client {
    QString service, path;  // the callback object on the bus
  };
  int Register(const Client& client);  // -1 when every number is taken
  void Unregister(int instance);
  bool TryLock(const void* owner);
  void Unlock(const void* owner);
  TMemIniFile& Settings() { return *settings_; }
  const std::string& SettingsPath() const { return settingsPath_; }
  void Note(const std::string& line);
  std::string Journal() const;
  std::string Instances() const;
  // Calls a callback method of instance n; raises when n is not registered
  // or the call fails.
  QVariant CallClient(int instance, const QString& method, const QVariantList& args, bool wait);
  void NotifyAllReload();

private:
  std::string settingsPath_;
  int maxInstances_;
  std::unique_ptr<TMemIniFile> settings_;
  std::unique_ptr<automation::TAutoServer> server_;
  std::map<int, Client> clients_;
  const void* lockOwner_ = nullptr;
  std::vector<std::string> journal_;
};

}  // namespace sim
