#include "plugin/tlk_report_program.h"

#include <QApplication>
#include <QDir>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QStringList>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <memory>

#include "platform/automation/auto_server.h"
#include "platform/automation/registration.h"
#include "platform/display.h"
#include "platform/error_output.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "platform/process_signals.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "plugin/command_line.h"
#include "database/transaction/gdf_system.h"
#include "database/transaction/system_hooks.h"
#include "designer/functions/function_hooks.h"
#include "designer/ui/designer_ui.h"
#include "plugin/edit_router.h"
#include "plugin/print_telvanto.h"
#include "plugin/plugin_ids.h"
#include "plugin/tlk_report_application.h"
#include "plugin/tlk_simple_router.h"
#include "report/ui/br_standard_preview.h"

namespace {

bool AnyWindowVisible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) return true;
  return false;
}

// Re-checks the server's end condition whenever a window of the program hides.
class THideWatcher : public QObject {
public:
  explicit THideWatcher(automation::TAutoServer& server) : server_(server) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide)
      QMetaObject::invokeMethod(&server_, [this] { server_.CheckQuit(); }, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
  }

private:
  automation::TAutoServer& server_;
};

}  // namespace

namespace {
constexpr const char* kRegisteredProgramDir = "TELVANTO_REGISTERED_PROGRAM_DIR";
// The exit status of a program that ends because it cannot serve.
constexpr int kCannotServe = 1;

// Why the server did not get its names on a connected bus (UTF-8): the
// names another program holds there.
std::string NamesNotServedReason() {
  QStringList held;
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  for (const char* id : {kReportProgId, kRouterProgId})
    if (bus && bus->isServiceRegistered(QString::fromLatin1(id)).value()) held << QString::fromLatin1(id);
  if (held.isEmpty())
    return "die Automatisierungsnamen sind auf dem Session-Bus nicht zu bekommen (" +
           text::QStringToUtf8(QDBusConnection::sessionBus().lastError().message()) + ")";
  return "auf dem Session-Bus h\xC3\xA4lt schon ein anderes Programm (ein anderer TlkReport?) " +
         text::QStringToUtf8(held.size() == 1 ? QStringLiteral("den Automatisierungsnamen ") + held[0]
                                              : QStringLiteral("die Automatisierungsnamen ") + held.join(QStringLiteral(" und ")));
}
}  // namespace

void WriteRegistration(const std::string& executable) {
  // The activated program works on the same program folder as this one
  // when the bus's environment names none.
  std::vector<std::string> environment;
  if (const char* dir = std::getenv("TELVANTO_PROGRAM_DIR"); dir && *dir)
    environment.push_back(std::string(kRegisteredProgramDir) + "=" + dir);
  automation::RegisterServer({kRouterProgId, kReportProgId}, executable, environment);
  platform::TRegistry reg(platform::HKEY_LOCAL_MACHINE);
  for (const auto& [key, id] : {std::pair{kLcrPlugginKey, kRouterProgId}, std::pair{kReportPlugginKey, kReportProgId}}) {
    if (!reg.OpenKey(std::string("\\") + key, true))
      throw EInOutError(std::string("Registrierungsschl\xFCssel ") + key + " kann nicht angelegt werden");
    reg.WriteString(id, id);
    reg.CloseKey();
  }
}

void RemoveRegistration() {
  automation::UnregisterServer({kRouterProgId, kReportProgId});
  platform::TRegistry reg(platform::HKEY_LOCAL_MACHINE);
  for (const auto& [key, id] : {std::pair{kLcrPlugginKey, kRouterProgId}, std::pair{kReportPlugginKey, kReportProgId}}) {
    if (reg.OpenKey(std::string("\\") + key, false)) {
      reg.DeleteValue(id);
      const bool empty = reg.GetValueNames().empty() && !reg.HasSubKeys();
      reg.CloseKey();
      if (empty) reg.DeleteKey(std::string("\\") + key);
    }
  }
}

void RegisterTlkReportLayers() {
  database::RegisterTransactionLayer();
  RegisterDesignerFunctionsLayer();
  RegisterReportWindows();
}

int RunTlkReport(int argc, char** argv) {
  // A table or report written beyond the file-size limit fails with an
  // error instead of ending the program in the middle of a write.
  platform::IgnoreFileSizeSignal();
  // Started by the bus: the program folder of the registration, unless the
  // bus's environment names one.
  if (const char* dir = std::getenv("TELVANTO_PROGRAM_DIR"); !dir || !*dir)
    if (const char* registered = std::getenv(kRegisteredProgramDir); registered && *registered)
      ::setenv("TELVANTO_PROGRAM_DIR", registered, 1);
  // The report window changes the current folder: the program folder and
  // every path made from it are absolute from the start (the environment's
  // paths are the system's UTF-8).
  const char* programDir = std::getenv("TELVANTO_PROGRAM_DIR");
  if (programDir && *programDir && !QDir::isAbsolutePath(text::Utf8ToQString(programDir))) {
    const QString absolute = QDir::current().absoluteFilePath(text::Utf8ToQString(programDir)) + QLatin1Char('/');
    ::setenv("TELVANTO_PROGRAM_DIR", text::QStringToUtf8(absolute).c_str(), 1);
  }
  // Started by the bus (or to register) on a machine without a screen: the
  // router works offscreen; only a window a user asks to see needs one.
  if (const std::string why = platform::UseOffscreenWithoutDisplay(); !why.empty())
    platform::WriteErrorLine(TMessageText::FromUtf8(why + ", Fenster nur offscreen"));
  QApplication app(argc, argv);
  // The application's title: the caption of a box without an icon.
  QCoreApplication::setApplicationName(QStringLiteral("TlkReport"));
  QApplication::setQuitOnLastWindowClosed(false);
  // A GUI program shows handler errors in a message box; headless, they go to stderr.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) gui::InstallMessageBoxExceptionHook();

  std::vector<std::string_view> args(argv + 1, argv + argc);
  const TServerSwitch sw = ParseServerSwitch(args);

  if (sw == TServerSwitch::UnregServer) {
    try {
      RemoveRegistration();
    } catch (const std::exception& e) {
      platform::WriteErrorLine(ExceptionText(e));
      return 1;
    }
    return 0;
  }
  try {
    WriteRegistration(automation::ExecutablePath());
    // A bus that was started before its service folder existed does not
    // watch it: it is told to read the activation files again.
    if (sw == TServerSwitch::RegServer && QDBusConnection::sessionBus().isConnected())
      QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")), QDBus::Block, 5000);
  } catch (const std::exception& e) {
    // On an ordinary start a registration failure does not matter.
    if (sw == TServerSwitch::RegServer) {
      platform::WriteErrorLine(ExceptionText(e));
      return 1;
    }
  }
  if (sw == TServerSwitch::RegServer) return 0;

  // The windows exist for the whole life of the process; none is shown
  // until a client calls Execute. Nothing in their making waits for a user
  // (a router table that does not open is kept as the router's error): the
  // client that started this program waits for the objects to be served.
  InstallDesignerUi();
  const std::string dataFolder = platform::ProgramFolder() + "DATA/";
  auto reportWindow = std::make_unique<TfPrintTelvanto>(dataFolder);
  auto router = std::make_unique<TfEditRouter>(dataFolder);

  automation::TAutoServer server;
  server.RegisterFactory(QString::fromLatin1(kReportProgId),
                         [w = reportWindow.get()] { return std::make_unique<TTlkReportApplication>(w); });
  server.RegisterFactory(QString::fromLatin1(kRouterProgId),
                         [r = router.get()] { return std::make_unique<TTlkSimpleRouter>(r); });
  server.SetStartedByAutomation(sw == TServerSwitch::Automation);
  // Unsaved edits in an open window are never dropped by an automatic end.
  server.SetCanQuit([] { return !AnyWindowVisible(); });
  THideWatcher hideWatcher(server);
  reportWindow->installEventFilter(&hideWatcher);
  router->installEventFilter(&hideWatcher);

  // SIGTERM and SIGINT end the message loop in order, so that a changed
  // router table is written when its window is destroyed. Taken before the
  // names are served: whoever sees them may end the program at once, and a
  // signal before the loop runs waits for it.
  const platform::TTerminateSignals signals(std::nullopt, 0);
  if (!server.Start()) {
    // Nothing to serve on: a failure for whoever started the program (a
    // service manager, a script, the bus's activation).
    if (!QDBusConnection::sessionBus().isConnected())
      platform::WriteErrorLine(TMessageText::FromUtf8(
          "es l\xC3\xA4uft kein Session-Bus (" + text::QStringToUtf8(QDBusConnection::sessionBus().lastError().message()) +
          "); TlkReport endet. Bitte starten Sie TlkReport in einer Sitzung mit Session-Bus "
          "(DBUS_SESSION_BUS_ADDRESS)."));
    else
      platform::WriteErrorLine(TMessageText::FromUtf8(NamesNotServedReason() +
                                                      "; TlkReport endet. Bitte beenden Sie das andere Programm "
                                                      "oder nutzen Sie es."));
    return kCannotServe;
  }
  int rc = app.exec();
  // The bus went away under the server: it could serve nobody any more.
  if (rc == 0 && !QDBusConnection::sessionBus().isConnected()) {
    platform::WriteErrorLine("die Verbindung zum Session-Bus ist verloren; TlkReport endet");
    rc = kCannotServe;
  }
  server.Stop();
  router.reset();
  reportWindow.reset();
  // The database system goes before the statics it uses.
  ShutdownSystem();
  return rc;
}
