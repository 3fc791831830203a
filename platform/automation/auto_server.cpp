/*
 * Serves program identifiers and the objects created through them as one tree on the session bus.
 * RegisterFactory fills the tables, then Start exports a single virtual object at "/" and claims
 * the names. Each method call enters at handleMessage; apart from introspection it goes through
 * Dispatch, which either creates an object or invokes one from the shared objects table. Objects
 * leave that table when their client releases them or vanishes from the bus, and when the last one
 * goes CheckQuit may end the process.
 */
#include "platform/automation/auto_server.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QTimer>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/text.h"

namespace automation {

QString FactoryPath(const QString& progId) {
  QString path = QStringLiteral("/") + progId;
  path.replace(QLatin1Char('.'), QLatin1Char('/'));
  return path;
}

bool IsValidProgId(std::string_view id) {
  // 255 is the bus's own limit on the length of a name.
  if (id.empty() || id.size() > 255) return false;
  int elements = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = id.find('.', start);
    // Without a further dot the rest of the text is the last element. "A..B" fails on its empty
    // middle element, and "Server" passes the loop but fails the count of two.
    const std::string_view element = id.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (element.empty() || (element[0] >= '0' && element[0] <= '9')) return false;
    for (const char c : element)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    ++elements;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return elements >= 2;
}

namespace {

// Table entry that owns the served object; erasing it destroys the object. An empty client means
// the creator is unknown: Release is then open to any caller and no watch is kept.
struct LiveObject {
  QString progId;
  QString client;  // unique bus name of the creating client
  std::unique_ptr<TAutoObject> object;
};

QString ErrorText(const std::exception& e) { return text::Utf8ToQString(ExceptionTextUtf8(e)); }

}  // namespace

// Holds the server's tables and answers for every path below "/", so objects come and go by table
// entry alone, without a bus registration of their own.
class TAutoServer::Impl : public QDBusVirtualObject {
public:
  explicit Impl(TAutoServer* owner) : owner_(owner), watcher_(nullptr) {}

  TAutoServer* owner_;
  std::map<QString, TAutoObjectFactory> factories;  // by program identifier
  // Filled by RegisterFactory together with factories. Dispatch relies on each identifier here
  // having an entry there.
  std::map<QString, QString> factoryPaths;         // program identifier by factory path
  std::map<QString, LiveObject> objects;           // by object path
  // Names the bus has actually granted, which are the ones to give back.
  std::vector<QString> claimed;
  QDBusServiceWatcher watcher_;
  quint64 nextId = 1;
  bool registered = false;
  // Set once by CheckQuit and not reset: from then on no object is created.
  bool quitting = false;

  // The whole answer to Introspect, as every D-Bus service gives it.
  QString IntrospectionXml(const QString& path) const {
    return QStringLiteral(
               "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n"
               "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
               "    <method name=\"Introspect\">\n      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
               "    </method>\n  </interface>\n") +
           introspect(path) + QStringLiteral("</node>\n");
  }

  // What the introspection lists inside <node>: the interface of the
  // factory or object at path, and the next path elements below it.
  QString introspect(const QString& path) const override {
    QString xml;
    const auto method = [&xml](const TAutoMethod& m) {
      xml += QStringLiteral("    <method name=\"%1\">\n").arg(m.Name);
      // Each character of a signature becomes one argument, so In and Out have to consist of
      // single-letter types.
      for (const QChar t : m.In) xml += QStringLiteral("      <arg type=\"%1\" direction=\"in\"/>\n").arg(t);
      for (const QChar t : m.Out) xml += QStringLiteral("      <arg type=\"%1\" direction=\"out\"/>\n").arg(t);
      xml += QStringLiteral("    </method>\n");
    };
    const auto interface = [&](const std::vector<TAutoMethod>& methods) {
      xml += QStringLiteral("  <interface name=\"%1\">\n").arg(QLatin1String(kAutomationInterface));
      for (const auto& m : methods) method(m);
      xml += QStringLiteral("  </interface>\n");
    };
    for (const auto& [progId, factory] : factories)
      if (path == FactoryPath(progId)) interface({{QStringLiteral("CreateInstance"), {}, QStringLiteral("o")}});
    if (auto it = objects.find(path); it != objects.end()) {
      auto methods = it->second.object->Methods();
      // Release is handled by Dispatch and not by the object, so it is added to the object's own
      // list here.
      methods.push_back({QStringLiteral("Release"), {}, {}});
      interface(methods);
    }
    // Child nodes: factories below "/", objects below their factory.
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    // Only the next element below path is listed, and once: for "/" the factory path
    // "/TlkReport/TlkSimpleRouter" gives "TlkReport". The slash ending prefix keeps "/A" from
    // matching "/AB".
    std::vector<QString> children;
    const auto child = [&](const QString& below) {
      if (!below.startsWith(prefix)) return;
      const QString name = below.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
      if (!name.isEmpty() && std::find(children.begin(), children.end(), name) == children.end())
        children.push_back(name);
    };
    for (const auto& [progId, factory] : factories) child(FactoryPath(progId));
    for (const auto& [objectPath, live] : objects) child(objectPath);
    for (const auto& name : children) xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(name);
    return xml;
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString path = message.path();
    const QString member = message.member();
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable") &&
        member == QLatin1String("Introspect")) {
      connection.send(message.createReply(IntrospectionXml(path)));
      return true;
    }
    QDBusMessage reply;
    // No exception may escape into the Qt code that called this handler, so each becomes an error
    // reply that the client raises as EOleException.
    try {
      reply = Dispatch(message, path, member);
    } catch (const std::exception& e) {
      reply = message.createErrorReply(QString::fromLatin1(kFailureError), ErrorText(e));
    } catch (...) {
      reply = message.createErrorReply(QString::fromLatin1(kFailureError),
                                       QStringLiteral("Unerwarteter Fehler"));
    }
    // A caller that wants no reply gets none for a success, while an error is still sent.
    if (!message.isReplyRequired() && reply.type() != QDBusMessage::ErrorMessage) return true;
    connection.send(reply);
    return true;
  }

  // Looks for a factory path first, then for a live object, and throws for anything else;
  // handleMessage turns the throw into the reply. A type mismatch returns its own error reply
  // instead, because it needs a different error name.
  QDBusMessage Dispatch(const QDBusMessage& message, const QString& path, const QString& member) {
    if (auto f = factoryPaths.find(path); f != factoryPaths.end()) {
      if (member != QLatin1String("CreateInstance"))
        throw EOleError("Unbekannte Methode " + text::QStringToCp1252(member));
      return CreateInstance(message, f->second, factories.at(f->second));
    }
    auto it = objects.find(path);
    if (it == objects.end())
      throw EOleError("Unbekanntes Objekt " + text::QStringToCp1252(path));
    // Must come before the check against Methods, where an object does not list Release, and the
    // call would be refused as unknown.
    if (member == QLatin1String("Release")) {
      // Only the client that created the object lets go of it: another one
      // would pull it from under its owner.
      if (!it->second.client.isEmpty() && message.service() != it->second.client)
        throw EOleError("Objekt " + text::QStringToCp1252(path) + " geh\xf6rt einem anderen Client");
      ReleaseObject(path);
      return message.createReply();
    }
    // Arguments of other types than the method's are refused, not coerced
    // (a text where a number belongs would reach the router as 0).
    const auto methods = it->second.object->Methods();
    if (!methods.empty()) {
      const auto m = std::find_if(methods.begin(), methods.end(), [&](const TAutoMethod& m) { return m.Name == member; });
      if (m == methods.end()) throw EOleError("Unbekannte Methode " + text::QStringToCp1252(member));
      if (message.signature() != m->In)
        return message.createErrorReply(
            QString::fromLatin1(kInvalidArgsError),
            QStringLiteral("%1 erwartet Argumente vom Typ \"%2\", nicht \"%3\"").arg(member, m->In, message.signature()));
    }
    TAutoResult result = it->second.object->Invoke(member, message.arguments());
    QVariantList out;
    // A method without a result adds no placeholder: result 5 with out value "a" answers (5, "a"),
    // no result answers just ("a").
    if (result.Result.isValid()) out << result.Result;
    out << result.Out;
    return message.createReply(out);
  }

  QDBusMessage CreateInstance(const QDBusMessage& message, const QString& progId,
                              const TAutoObjectFactory& factory) {
    // Reached by a request that was already under way when the names were given up. The client
    // recognises this error name and asks again.
    if (quitting)
      return message.createErrorReply(QString::fromLatin1(kShuttingDownError),
                                      QStringLiteral("Server wird beendet"));
    auto object = factory();
    // Numbers count up across all factories and are not reused, so a stale path cannot reach a
    // newer object. The element starts with a digit, which a valid program identifier may not
    // have, so it cannot coincide with a factory path.
    const QString path = FactoryPath(progId) + QLatin1Char('/') + QString::number(nextId++);
    const QString client = message.service();
    objects[path] = LiveObject{progId, client, std::move(object)};
    // One watch serves all objects of a client. It stays when single objects are released and ends
    // in ReleaseClient.
    if (!client.isEmpty() && !watcher_.watchedServices().contains(client))
      watcher_.addWatchedService(client);
    return message.createReply(QVariantList{QVariant::fromValue(QDBusObjectPath(path))});
  }

  void ReleaseObject(const QString& path) {
    auto node = objects.extract(path);
    // A path that is no longer in the table is ignored and triggers no quit check.
    if (node.empty()) return;
    // Destroy after removal so that a destructor that re-enters finds a
    // consistent table.
    node.mapped().object.reset();
    AfterRelease();
  }

  // Runs when a client's bus name disappears, for instance after a crash, and drops whatever it
  // had not released.
  void ReleaseClient(const QString& client) {
    watcher_.removeWatchedService(client);
    // The paths are collected first, because erasing inside the loop over objects would invalidate
    // its iterator.
    std::vector<QString> paths;
    for (const auto& [path, live] : objects)
      if (live.client == client) paths.push_back(path);
    for (const auto& p : paths) objects.erase(p);
    // The quit check runs once after all of them are gone, and not at all for a client that had
    // nothing left.
    if (!paths.empty()) AfterRelease();
  }

  void AfterRelease() {
    if (objects.empty()) owner_->CheckQuit();
  }
};

TAutoServer::TAutoServer(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this)) {
  d->watcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(&d->watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
          [this](const QString& name) { d->ReleaseClient(name); });
}

TAutoServer::~TAutoServer() {
  // Leaves the bus before the objects are destroyed. Clearing the table directly bypasses
  // AfterRelease, so tearing down the server does not ask the application to quit.
  Stop();
  d->objects.clear();
}

// Call before Start, which claims only the names registered by then. Registering an identifier
// again replaces its factory; existing objects stay.
void TAutoServer::RegisterFactory(const QString& progId, TAutoObjectFactory factory) {
  d->factories[progId] = std::move(factory);
  d->factoryPaths[FactoryPath(progId)] = progId;
}

bool TAutoServer::Start() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  d->watcher_.setConnection(bus);
  // Exported before the names are claimed, so that a client waiting for a name finds the object
  // tree in place as soon as the name appears.
  if (!d->registered) {
    // One virtual object serves the factories and every object below "/".
    if (!bus.registerVirtualObject(QStringLiteral("/"), d.get(), QDBusConnection::SubPath))
      return false;
    d->registered = true;
  }
  // A server whose bus went away has nobody left to serve.
  auto* busCheck = new QTimer(this);
  connect(busCheck, &QTimer::timeout, this, [] {
    if (!QDBusConnection::sessionBus().isConnected()) QCoreApplication::quit();
  });
  busCheck->start(1000);
  for (const auto& [progId, factory] : d->factories) {
    // All names or none: when one is refused, Stop gives back those already granted.
    if (!bus.registerService(progId)) {
      Stop();
      return false;
    }
    d->claimed.push_back(progId);
  }
  return true;
}

// Can be called repeatedly, as the destructor does after an earlier Stop: the emptied list and the
// cleared flag leave nothing to undo. Live objects stay in the table.
void TAutoServer::Stop() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  for (const auto& name : d->claimed) bus.unregisterService(name);
  d->claimed.clear();
  if (d->registered) {
    bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    d->registered = false;
  }
}

void TAutoServer::CheckQuit() {
  if (!startedByAutomation_ || !d->objects.empty() || d->quitting) return;
  // A refusal leaves quitting unset, so a later CheckQuit can try again.
  if (canQuit_ && !canQuit_()) return;
  // Set before the names go, so that a creation request still arriving is refused instead of
  // placing an object in an ending process.
  d->quitting = true;
  // Give the names back first, so that a client re-creating an object
  // activates a fresh process instead of reaching this dying one.
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Stop would also withdraw the object tree, and late requests would then miss the shutting-down
  // answer that makes the client retry.
  for (const auto& name : d->claimed) bus.unregisterService(name);
  d->claimed.clear();
  Q_EMIT LastObjectReleased();
  // Deferred to the event loop, so that handleMessage can first send the reply to the Release that
  // led here.
  QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
}

int TAutoServer::ObjectCount() const { return static_cast<int>(d->objects.size()); }

}  // namespace automation
