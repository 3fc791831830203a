/*
 * Binds one automation object by its identifier and calls it with a single retry; Bind turns a
 * failed creation into an unbound state with lastError_ set, whereas CallWithRetry lets the second
 * failure out.
 */
#include "callserver/ole_pluggin.h"

#include "platform/automation/auto_client.h"
#include "platform/text.h"


namespace {
int g_createMs = 25000;
int g_callMs = 30000;

}  // namespace

void TOlePluggin::SetTimeouts(int createMs, int callMs) {
  g_createMs = createMs;
  g_callMs = callMs;
}

TOlePluggin::TOlePluggin(const std::string& progId) { Bind(progId); }

TOlePluggin::~TOlePluggin() {
  dispatch_.reset();
  progId_.clear();
}

void TOlePluggin::Bind(const std::string& progId) {
  if (IsBound() && progId == progId_) return;
  dispatch_.reset();
  progId_.clear();
  lastError_.clear();
  if (!automation::IsValidProgId(progId)) return;
  try {
    dispatch_ = automation::TAutomationObject::Create(text::Cp1252ToQString(progId), g_createMs);
    // Set only after Create succeeded, so that progId_ either names the bound object or is empty.
    progId_ = progId;
  } catch (const std::exception& e) {
    dispatch_.reset();
    progId_.clear();
    lastError_ = ExceptionTextCp1252(e);
  }
}

void TOlePluggin::Rebind() {
  // Copied first: Bind returns early while the same object is bound, so progId_ must be emptied
  // before Bind reads the name.
  const std::string kept = progId_;
  dispatch_.reset();
  progId_.clear();
  Bind(kept);
}

QVariantList TOlePluggin::CallWithRetry(const QString& method, const QVariantList& args) {
  if (!IsBound()) throw EOleError("Plug-in nicht gebunden");
  try {
    return dispatch_->Call(method, args, g_callMs);
  } catch (const std::exception&) {
    Rebind();
    if (!IsBound()) throw EOleError("Plug-in nicht gebunden");
    return dispatch_->Call(method, args, g_callMs);
  }
}
