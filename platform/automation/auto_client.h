#pragma once
// The client side of automation: creates an object of another program by
// its program identifier (the bus activates that program when it does not
// run) and calls its methods by name with time-outs. While it waits on the
// GUI thread, that thread keeps processing its events.

#include <QString>
#include <QVariantList>

#include <memory>
#include <string>

#include "platform/automation/auto_object.h"

class QDBusConnection;
class QDBusMessage;

namespace automation {

class TAutomationObject {
public:
  // Raises EOleError when there is no session bus, no such program, or the
  // creation fails or times out.
  static std::unique_ptr<TAutomationObject> Create(const QString& progId, int timeoutMs = 25000);
  ~TAutomationObject();  // releases the server's object (without waiting)

  TAutomationObject(const TAutomationObject&) = delete;
  TAutomationObject& operator=(const TAutomationObject&) = delete;

  // Calls a method: the reply's values (result first, then the by-reference
  // parameters). A failure status raises EOleException with the server's
  // message; a time-out or a lost server raises EOleError.
  QVariantList Call(const QString& method, const QVariantList& args = {}, int timeoutMs = 5000);

  const QString& ProgId() const { return progId_; }
  const QString& Path() const { return path_; }

  struct Key {
  private:
    Key() = default;
    friend class TAutomationObject;
  };
  TAutomationObject(Key, QString progId, QString path)
      : progId_(std::move(progId)), path_(std::move(path)) {}

private:
  QString progId_;
  QString path_;
};

// True when a session bus can be reached.
bool SessionBusAvailable();

// Sends a method call on bus and waits for its answer: the reply, or an
// error message once timeoutMs have passed without one (the wait ends even
// when the bus's own time-out never comes). On the GUI thread the thread
// keeps processing its events, not user input, meanwhile; any other thread
// blocks.
QDBusMessage WaitForReply(const QDBusConnection& bus, const QDBusMessage& message, int timeoutMs);

}  // namespace automation
