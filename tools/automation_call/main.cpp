// automation-call PROGID METHOD: creates an object of the program serving
// PROGID on the session bus (the bus starts it when needed), calls METHOD
// without parameters over that one connection and releases the object.
// Prints the values of the answer; a failure is printed and gives exit 1.
#include <QCoreApplication>

#include <cstdio>
#include <exception>

#include "platform/automation/auto_client.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: automation-call PROGID METHOD\n");
    return 2;
  }
  // The command line and the terminal speak the system's UTF-8.
  const QString progId = text::Utf8ToQString(argv[1]);
  const QString method = text::Utf8ToQString(argv[2]);
  try {
    // The object lives until the answer is in.
    auto object = automation::TAutomationObject::Create(progId);
    const QVariantList answer = object->Call(method, {}, 120000);
    for (const QVariant& v : answer) std::printf("%s\n", text::QStringToUtf8(v.toString()).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "automation-call %s %s: %s\n", argv[1], argv[2], ExceptionTextUtf8(e).c_str());
    return 1;
  }
  return 0;
}
