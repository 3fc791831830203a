#pragma once
// TOlePluggin: one optional plug-in, an automation object of another
// program known only by its program identifier. Binding failures are
// silent: the plug-in then stays unbound.

#include <QVariantList>

#include "platform/automation/auto_object.h"  // EOleError

#include <memory>
#include <string>

namespace automation {
class TAutomationObject;
}

class TOlePluggin {
public:
  explicit TOlePluggin(const std::string& progId = {});
  ~TOlePluggin();
  TOlePluggin(const TOlePluggin&) = delete;
  TOlePluggin& operator=(const TOlePluggin&) = delete;

  bool IsBound() const { return dispatch_ != nullptr; }
  const std::string& ProgId() const { return progId_; }
  // Why the last Bind failed (empty when it worked or nothing was named).
  const std::string& LastError() const { return lastError_; }
  // Binds progId unless already bound to it; an empty identifier, "NONE" or
  // a failing creation leaves the object unbound.
  void Bind(const std::string& progId);
  // A fresh object of the same identifier.
  void Rebind();
  // Calls method; on failure re-creates the object and calls once more.
  // Raises the second failure (callers drop it); raises EOleError when
  // unbound.
  QVariantList CallWithRetry(const QString& method, const QVariantList& args = {});

  // Time-outs of creation and calls (tests shorten them).
  static void SetTimeouts(int createMs, int callMs);

private:
  std::unique_ptr<automation::TAutomationObject> dispatch_;
  std::string progId_;
  std::string lastError_;
};
