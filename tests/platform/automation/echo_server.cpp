// A small automation server for the tests: program identifier
// "TelvantoTest.Echo", started by the bus with /AUTOMATION.
#include <QCoreApplication>

#include <cstring>
#include <memory>

#include "platform/automation/auto_server.h"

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

}  // namespace

int main(int argc, char** argv) {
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
