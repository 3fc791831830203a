#pragma once
// Automation objects served on the session bus. A program identifier
// ("TlkReport.TlkSimpleRouter") is a well-known bus name; each client
// creation makes one object; methods are called by name; by-reference
// parameters come back as out arguments after the result.

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/exception.h"

TELVANTO_EXCEPTION(EOleError, Exception);
// A failure status returned by the server; the message is its description.
TELVANTO_EXCEPTION(EOleException, EOleError);

namespace automation {

// What a method hands back: its result (an invalid QVariant for none) and
// the new values of its by-reference parameters, in parameter order.
struct TAutoResult {
  QVariant Result;
  QVariantList Out;
};

// A method as the bus sees it: its name and the D-Bus signatures of its
// arguments and of its answer (result first, then the by-reference values).
struct TAutoMethod {
  QString Name;
  QString In;
  QString Out;
};

class TAutoObject {
public:
  virtual ~TAutoObject() = default;
  // Runs the method; throws (any exception) for a failure status. An unknown
  // method name throws EOleError.
  virtual TAutoResult Invoke(const QString& method, const QVariantList& args) = 0;
  // The methods the object offers. A call whose arguments do not have a
  // listed method's types is answered with an error without running it,
  // and introspection lists them. An object listing none takes any call.
  virtual std::vector<TAutoMethod> Methods() const { return {}; }
};

using TAutoObjectFactory = std::function<std::unique_ptr<TAutoObject>()>;

// The object path of a program identifier's factory: "TlkReport.TlkSimpleRouter"
// -> "/TlkReport/TlkSimpleRouter". Objects live below it ("/.../7").
QString FactoryPath(const QString& progId);
// A program identifier names a bus service and, with its dots as slashes, an
// object path: two or more dot-separated elements of letters, digits and
// "_", none starting with a digit. The bus library aborts the process on an
// invalid name, so every name is checked before it reaches the bus.
bool IsValidProgId(std::string_view id);
// Interface name of the factory and of every object.
inline constexpr const char* kAutomationInterface = "org.telvanto.Automation";
// Error name of a failure status.
inline constexpr const char* kFailureError = "org.telvanto.Automation.Error.Unexpected";
// Error name of a call whose arguments do not have the method's types.
inline constexpr const char* kInvalidArgsError = "org.freedesktop.DBus.Error.InvalidArgs";
// Answer of a server that has given up its names and is ending: the client
// asks the bus again, which activates a fresh process.
inline constexpr const char* kShuttingDownError = "org.telvanto.Automation.Error.ShuttingDown";

}  // namespace automation
