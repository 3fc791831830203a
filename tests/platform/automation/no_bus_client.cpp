// Tries to create an automation object without any session bus; prints
// what happened. Used to prove that a missing bus is a quick failure.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include "platform/automation/auto_client.h"

int main(int argc, char** argv) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/telvanto-test-bus", 1);
  QCoreApplication app(argc, argv);
  try {
    automation::TAutomationObject::Create(QStringLiteral("TelvantoTest.Echo"), 2000);
    std::puts("created");
    return 1;
  } catch (const EOleError& e) {
    std::printf("EOleError: %s\n", e.what());
    return 0;
  }
}
