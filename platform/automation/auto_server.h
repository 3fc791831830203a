#pragma once
// The server side of automation: claims the program identifiers as bus
// names, creates an object per client request, dispatches calls on the main
// thread, releases the objects of a client that leaves the bus, and ends an
// activated process after its last object is gone.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "platform/automation/auto_object.h"

class QDBusConnection;

namespace automation {

class TAutoServer : public QObject {
  Q_OBJECT
public:
  explicit TAutoServer(QObject* parent = nullptr);
  ~TAutoServer() override;

  void RegisterFactory(const QString& progId, TAutoObjectFactory factory);

  // Claims every registered identifier on the session bus. False when the
  // bus is absent or another process already owns one of the names (the
  // caller then ends: that process serves). Names this call took are given
  // back on failure.
  bool Start();
  // Gives up the names (a new client then activates a fresh process).
  void Stop();

  // An activated server ends when its last object is released and
  // CanQuit() allows it (no visible window); a server started by hand runs
  // until it is ended from outside.
  void SetStartedByAutomation(bool v) { startedByAutomation_ = v; }
  bool StartedByAutomation() const { return startedByAutomation_; }
  void SetCanQuit(std::function<bool()> canQuit) { canQuit_ = std::move(canQuit); }
  // Re-checks the end condition (call when a window of the program hides).
  void CheckQuit();

  int ObjectCount() const;

Q_SIGNALS:
  // Emitted before the event loop is asked to quit.
  void LastObjectReleased();

private:
  class Impl;
  friend class Impl;
  std::unique_ptr<Impl> d;
  bool startedByAutomation_ = false;
  std::function<bool()> canQuit_;
};

}  // namespace automation
