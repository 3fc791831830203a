// A small automation server for the tests: program identifier
// "TelvantoTest.Echo", started by the bus with /AUTOMATION.
#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/automation/auto_server.h"
#include "tests/support/private_session_bus.h"

namespace {

automation::TAutoServer* g_server = nullptr;

class EchoObject : public automation::TAutoObject {
public:
  automation::TAutoResult Invoke(const QString& method, const QVariantList& args) override {
    if (method == QLatin1String("Echo")) return {args.value(0), {}};
    if (method == QLatin1String("AddInto"))  // (a, var b): b := a + b
      return {QVariant(), {args.value(0).toInt() + args.value(1).toInt()}};
    if (method == QLatin1String("Fail")) throw Exception("absichtlich fehlgeschlagen");
    if (method == QLatin1String("ObjectCount")) return {g_server->ObjectCount(), {}};
    if (method == QLatin1String("Pid")) return {static_cast<qint64>(QCoreApplication::applicationPid()), {}};
    throw EOleError("Unbekannte Methode");
  }
};

// Started by a test's private bus: ends once that bus has gone. A bus that
// goes away in the middle of a call to it leaves the call waiting for good,
// and a server left behind holds the test's output open, so that the test
// run would wait for it to its time limit.
void EndWithTheBus() {
  const char* v = std::getenv(testsupport::kBusPidVariable);
  const pid_t bus = v ? static_cast<pid_t>(std::atoi(v)) : 0;
  if (bus <= 0) return;
  std::thread([bus] {
    while (::kill(bus, 0) == 0 || errno != ESRCH) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::_Exit(0);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  EndWithTheBus();
  QCoreApplication app(argc, argv);
  automation::TAutoServer server;
  g_server = &server;
  server.RegisterFactory(QStringLiteral("TelvantoTest.Echo"),
                         [] { return std::make_unique<EchoObject>(); });
  for (int i = 1; i < argc; ++i)
    if (strcasecmp(argv[i], "/AUTOMATION") == 0) server.SetStartedByAutomation(true);
  if (!server.Start()) return 0;  // another process serves
  return app.exec();
}
