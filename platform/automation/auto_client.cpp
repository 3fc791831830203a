#include "platform/automation/auto_client.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "platform/text.h"

namespace automation {

namespace {

const QString& InterfaceName() {
  static const QString name = QString::fromLatin1(kAutomationInterface);
  return name;
}

// What the bus waits when a call names no time-out.
constexpr int kDefaultBusTimeoutMs = 25000;

bool OnGuiThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

QDBusMessage CallBus(const QDBusMessage& message, int timeoutMs) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) throw EOleError("Kein D-Bus-Sitzungsbus erreichbar");
  QDBusMessage reply = WaitForReply(bus, message, timeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    // The server's text as it sent it: a name beyond cp1252 stays whole.
    const std::string text = text::QStringToUtf8(reply.errorMessage());
    if (reply.errorName() == QLatin1String(kFailureError)) throw EOleException(TMessageText::FromUtf8(text));
    throw EOleError(TMessageText::FromUtf8(text::QStringToUtf8(reply.errorName()) + ": " + text));
  }
  if (reply.type() != QDBusMessage::ReplyMessage) throw EOleError("Keine Antwort vom Automatisierungsserver");
  return reply;
}

}  // namespace

bool SessionBusAvailable() { return QDBusConnection::sessionBus().isConnected(); }

QDBusMessage WaitForReply(const QDBusConnection& bus, const QDBusMessage& message, int timeoutMs) {
  QDBusPendingCall call = bus.asyncCall(message, timeoutMs);
  if (!OnGuiThread()) {
    // The bus's own thread ends the call with its time-out.
    call.waitForFinished();
    return call.reply();
  }
  // Not QDBus::BlockWithGui: its wait can miss an answer that is handled
  // before the wait begins and then never end. A watcher also reports a
  // call that has already finished.
  QDBusPendingCallWatcher watcher(call);
  if (!watcher.isFinished()) {
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // A bound of our own, a little after the bus's, should its time-out
    // message never come.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start((timeoutMs < 0 ? kDefaultBusTimeoutMs : timeoutMs) + 1000);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  if (!watcher.isFinished())
    return QDBusMessage::createError(QDBusError::Timeout,
                                     QStringLiteral("Keine Antwort innerhalb von %1 ms").arg(timeoutMs));
  return watcher.reply();
}

std::unique_ptr<TAutomationObject> TAutomationObject::Create(const QString& progId, int timeoutMs) {
  if (!IsValidProgId(text::QStringToCp1252(progId)))
    throw EOleError("Ung\xFCltiger Programmbezeichner \"" + text::QStringToCp1252(progId) + "\"");
  QDBusMessage m = QDBusMessage::createMethodCall(progId, FactoryPath(progId),
                                                  QString::fromLatin1(kAutomationInterface),
                                                  QStringLiteral("CreateInstance"));
  QDBusMessage reply;
  for (int attempt = 0;; ++attempt) {
    try {
      reply = CallBus(m, timeoutMs);
      break;
    } catch (const EOleError& e) {
      // A request can reach a server in the moment it gives up its names
      // after its last object was released; asked again, the bus starts a
      // fresh one.
      if (attempt >= 20 || std::string(e.what()).rfind(kShuttingDownError, 0) != 0) throw;
      QThread::msleep(25);
    }
  }
  const QVariantList args = reply.arguments();
  if (args.isEmpty() || !args.first().canConvert<QDBusObjectPath>())
    throw EOleError("Ung\xFCltige Antwort von " + text::QStringToCp1252(progId));
  const QString path = args.first().value<QDBusObjectPath>().path();
  return std::make_unique<TAutomationObject>(Key{}, progId, path);
}

TAutomationObject::~TAutomationObject() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage m = QDBusMessage::createMethodCall(progId_, path_, QString::fromLatin1(kAutomationInterface),
                                                  QStringLiteral("Release"));
  m.setAutoStartService(false);  // never start a server just to release
  bus.send(m);
}

QVariantList TAutomationObject::Call(const QString& method, const QVariantList& args, int timeoutMs) {
  QDBusMessage m = QDBusMessage::createMethodCall(progId_, path_, InterfaceName(), method);
  m.setArguments(args);
  // An object lives in the process that created it: a call must not start a
  // new server, whose objects would not know this path.
  m.setAutoStartService(false);
  return CallBus(m, timeoutMs).arguments();
}

}  // namespace automation
