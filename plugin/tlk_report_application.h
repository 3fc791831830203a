#pragma once
// The report application object: Execute shows the report window, which
// rebuilds the report database when it comes up.

#include "platform/automation/auto_object.h"

class TfPrintTelvanto;

class TTlkReportApplication : public automation::TAutoObject {
public:
  // window may be null: Execute then does nothing and succeeds.
  explicit TTlkReportApplication(TfPrintTelvanto* window) : window_(window) {}
  automation::TAutoResult Invoke(const QString& method, const QVariantList& args) override;
  std::vector<automation::TAutoMethod> Methods() const override { return {{QStringLiteral("Execute"), {}, {}}}; }

private:
  TfPrintTelvanto* window_;
};

// Execute on the window: the show step when it is hidden (or the last one
// failed), then the window to the front. A failure shows the window, raises
// for the caller and opens its message once the call has been answered;
// tables the rebuild left out (empty files) are named the same way, as a
// warning, and the call succeeds.
void ExecuteReportWindow(TfPrintTelvanto* window);
