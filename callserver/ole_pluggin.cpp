#include "callserver/ole_pluggin.h"

#include "platform/automation/auto_client.h"
#include "platform/text.h"

#include <string_view>

namespace {
int g_createMs = 25000;
int g_callMs = 30000;

// An identifier names a bus service and, with its dots as slashes, an object
// path: two or more dot-separated elements of letters, digits and "_", none
// starting with a digit. Anything else ("NONE", a typing error) is refused
// here, because the bus library aborts the process on an invalid name.
bool IsValidProgId(const std::string& id) {
  if (id.empty() || id.size() > 255) return false;
  int elements = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = id.find('.', start);
    const std::string_view element =
        std::string_view(id).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (element.empty() || (element[0] >= '0' && element[0] <= '9')) return false;
    for (const char c : element)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    ++elements;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return elements >= 2;
}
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
  if (!IsValidProgId(progId)) return;
  try {
    dispatch_ = automation::TAutomationObject::Create(text::ToQString(progId), g_createMs);
    progId_ = progId;
  } catch (const std::exception&) {
    dispatch_.reset();
    progId_.clear();
  }
}

void TOlePluggin::Rebind() {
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
