#include "plugin/tlk_report_application.h"

#include <QWidget>

#include "platform/text.h"
#include "plugin/tlk_simple_router.h"

automation::TAutoResult TTlkReportApplication::Invoke(const QString& method, const QVariantList&) {
  if (method == QLatin1String("Execute")) {
    ForceForegroundWindow(window_);
    return {};
  }
  throw EOleError("Unbekannte Methode " + text::FromQString(method));
}
