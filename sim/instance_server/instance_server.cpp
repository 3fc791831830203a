/*
 * Gives client programs numbered registrations, a shared settings file and a single lock, and
 * calls the clients back over the session bus. Requests arrive by name in an InstanceObject's
 * Invoke, which converts the arguments and passes them to the settings or to the InstanceServer.
 * The server owns the state the objects share: the client table, the lock owner, the settings and
 * a journal of notable calls. Callbacks go the other way, through CallClient, to the service and
 * path a client gave when registering.
 */
#include "sim/instance_server/instance_server.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include "platform/automation/auto_client.h"
#include "platform/automation/auto_object.h"
#include "platform/automation/auto_server.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace sim {

namespace {

constexpr const char* kClientInterface = "org.telvanto.ProClient";
constexpr int kClientCallMs = 5000;

std::string VariantToCp1252(const QVariant& v) { return text::QStringToCp1252(v.toString()); }
// Each line ends in CR LF, the last one too, so an empty list gives an empty string.
QString JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text::Cp1252ToQString(text);
}

// One object per client; it keeps the client's registration and lock and
// gives both back when the client releases it or leaves the bus.
class InstanceObject : public automation::TAutoObject {
public:
  explicit InstanceObject(InstanceServer& server) : server_(server) {}
  // Unlock does nothing unless this object holds the lock, so it can be called without asking
  // first.
  ~InstanceObject() override {
    server_.Unlock(this);
    if (instance_ > 0) server_.Unregister(instance_);
  }

  automation::TAutoResult Invoke(const QString& method, const QVariantList& a) override {
    // QVariantList::value returns an invalid QVariant past the end, so a missing argument reads as
    // an empty string, 0 or false instead of failing.
    auto arg = [&](int i) { return a.value(i); };
    TMemIniFile& ini = server_.Settings();
    const std::string m = text::QStringToCp1252(method);
    if (m == "RegisterInstance") {
      // Registering again first gives back the old number, so one object never holds two. A
      // refused registration leaves -1 in instance_, which the tests for > 0 treat as not
      // registered.
      if (instance_ > 0) server_.Unregister(instance_);
      instance_ = server_.Register({arg(0).toString(), arg(1).toString()});
      return {instance_, {}};
    }
    if (m == "UnregisterInstance") {
      if (instance_ > 0) server_.Unregister(instance_);
      instance_ = 0;
      return {};
    }
    if (m == "QueryState") return {true, {}};
    // The object's own address identifies the lock owner, so the lock is tied to the object and
    // works without a registration.
    if (m == "TryLock") return {server_.TryLock(this), {}};
    if (m == "Unlock") {
      server_.Unlock(this);
      return {};
    }
    if (m == "GetValue") return {text::Cp1252ToQString(ini.ReadString(VariantToCp1252(arg(0)), VariantToCp1252(arg(1)), VariantToCp1252(arg(2)))), {}};
    if (m == "PutValue") {
      ini.WriteString(VariantToCp1252(arg(0)), VariantToCp1252(arg(1)), VariantToCp1252(arg(2)));
      return {};
    }
    if (m == "ListKeys") return {JoinLines(ini.ReadSection(VariantToCp1252(arg(0)))), {}};
    if (m == "ListSections") return {JoinLines(ini.ReadSections()), {}};
    if (m == "ListSectionValues") return {JoinLines(ini.ReadSectionValues(VariantToCp1252(arg(0)))), {}};
    if (m == "RemoveKey") {
      ini.DeleteKey(VariantToCp1252(arg(0)), VariantToCp1252(arg(1)));
      return {};
    }
    if (m == "RemoveSection") {
      ini.EraseSection(VariantToCp1252(arg(0)));
      return {};
    }
    if (m == "Reload") {
      ini.Reload();
      return {};
    }
    if (m == "Flush") {
      ini.UpdateFile();
      return {};
    }
    // Accepted without any effect, so that clients calling these do not run into the unknown
    // method error.
    if (m == "AuxNotify" || m == "MarkAlive") return {};
    if (m == "GetFileName") return {text::Utf8ToQString(server_.SettingsPath()), {}};
    if (m == "SettingsChanged") {
      server_.Note(std::to_string(instance_) + " SettingsChanged");
      server_.NotifyAllReload();
      return {};
    }
    if (m == "CallerNumber") {
      server_.Note(std::to_string(instance_) + " CallerNumber " + VariantToCp1252(arg(0)));
      return {true, {}};
    }
    // The journal line holds number, method and argument: instance 2 reporting LineBusy with 1
    // gives "2 LineBusy 1".
    if (m == "LineBusy" || m == "LineFree") {
      server_.Note(std::to_string(instance_) + " " + m + " " + std::to_string(arg(0).toInt()));
      return {};
    }
    if (m == "GetBestNumber") {
      // No routing of its own: the number as given, the presets unchanged.
      return {arg(0).toString(), {arg(1).toBool(), arg(2).toDouble(), arg(3).toInt()}};
    }
    // ---- hooks for tests and the demo ----
    if (m == "Instances") return {text::Cp1252ToQString(server_.Instances()), {}};
    if (m == "Journal") return {text::Cp1252ToQString(server_.Journal()), {}};
    // For the Client... hooks the first argument is the number of the instance to call, not the
    // caller's own. They wait for the answer, so a failing callback reaches the caller as an
    // error.
    if (m == "ClientIsActive")
      return {server_.CallClient(arg(0).toInt(), QStringLiteral("IsActive"), {}, true).toBool(), {}};
    if (m == "ClientSetActive") {
      server_.CallClient(arg(0).toInt(), QStringLiteral("SetActive"), {arg(1).toBool()}, true);
      return {};
    }
    if (m == "ClientReload") {
      server_.CallClient(arg(0).toInt(), QStringLiteral("ReloadSettings"), {}, true);
      return {};
    }
    if (m == "ClientShowPhoneBook") {
      server_.CallClient(arg(0).toInt(), QStringLiteral("ShowPhoneBook"), {}, true);
      return {};
    }
    throw EOleError("Unbekannte Methode " + m);
  }

private:
  InstanceServer& server_;
  int instance_ = 0;
};

}  // namespace

InstanceServer::InstanceServer(const std::string& settingsPath, int maxInstances)
    : settingsPath_(settingsPath),
      maxInstances_(maxInstances),
      settings_(std::make_unique<TMemIniFile>(settingsPath)),
      server_(std::make_unique<automation::TAutoServer>()) {
  // The factory captures this, so the objects it makes must not outlive the InstanceServer.
  server_->RegisterFactory(QString::fromLatin1(kInstanceServerName),
                           [this] { return std::make_unique<InstanceObject>(*this); });
}

InstanceServer::~InstanceServer() {
  // The objects give their numbers back through this server: end them first.
  server_.reset();
}

bool InstanceServer::Start() { return server_->Start(); }

// Hands out the lowest free number from 1: with 1 and 3 taken the next client gets 2. When all
// numbers up to maxInstances_ are in use, the refusal is noted and -1 returned.
int InstanceServer::Register(const Client& client) {
  for (int n = 1; n <= maxInstances_; ++n) {
    if (clients_.count(n)) continue;
    clients_[n] = client;
    Note(std::to_string(n) + " RegisterInstance");
    return n;
  }
  Note("- RegisterInstance refused");
  return -1;
}

void InstanceServer::Unregister(int instance) {
  // erase returns 0 for an unknown number, so giving one back twice leaves a single journal line.
  if (clients_.erase(instance)) Note(std::to_string(instance) + " UnregisterInstance");
}

// The owner may lock again and gets true, but nothing is counted: one Unlock frees the lock
// however often TryLock succeeded.
bool InstanceServer::TryLock(const void* owner) {
  if (lockOwner_ && lockOwner_ != owner) return false;
  lockOwner_ = owner;
  return true;
}

void InstanceServer::Unlock(const void* owner) {
  if (lockOwner_ == owner) lockOwner_ = nullptr;
}

void InstanceServer::Note(const std::string& line) {
  journal_.push_back(line);
  // Drops the oldest line once there are more than 1000, so the journal stays bounded in a long
  // run.
  if (journal_.size() > 1000) journal_.erase(journal_.begin());
}

std::string InstanceServer::Journal() const {
  std::string text;
  for (const auto& l : journal_) text += l + "\n";
  return text;
}

std::string InstanceServer::Instances() const {
  std::string text;
  for (const auto& [n, client] : clients_) text += std::to_string(n) + "\n";
  return text;
}

// Throws EOleError if the number is not registered or its client gave no service name. With wait
// the reply's first value is returned, and an error or a missing reply throws; without wait the
// result is an invalid QVariant and delivery is not checked.
QVariant InstanceServer::CallClient(int instance, const QString& method, const QVariantList& args, bool wait) {
  auto it = clients_.find(instance);
  if (it == clients_.end() || it->second.service.isEmpty())
    throw EOleError("Instanz " + std::to_string(instance) + " ist nicht mit Rueckrufobjekt registriert");
  QDBusMessage m = QDBusMessage::createMethodCall(it->second.service, it->second.path,
                                                  QString::fromLatin1(kClientInterface), method);
  m.setArguments(args);
  // A client that has left the bus must not be launched again by the bus just to receive a
  // callback.
  m.setAutoStartService(false);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!wait) {
    bus.send(m);
    return {};
  }
  // The instance may call this server while it handles the callback (a
  // line notification, the lock): keep serving while waiting.
  const QDBusMessage reply = automation::WaitForReply(bus, m, kClientCallMs);
  if (reply.type() != QDBusMessage::ReplyMessage)
    throw EOleError(text::QStringToCp1252(method) + ": " + text::QStringToCp1252(reply.errorMessage()));
  // A method without a result replies with no arguments; value(0) then gives an invalid QVariant,
  // which toBool turns into false.
  return reply.arguments().value(0);
}

// Reaches every registered client that has a service name, including the one that reported the
// change.
void InstanceServer::NotifyAllReload() {
  // Without waiting: the instance that asked is itself waiting for our answer.
  for (const auto& [n, client] : clients_) {
    if (client.service.isEmpty()) continue;
    try {
      CallClient(n, QStringLiteral("ReloadSettings"), {}, false);
    } catch (const std::exception&) {
      // Sent without waiting: only a client without a callback object
      // raises, and those are skipped above.
    }
  }
}

}  // namespace sim
