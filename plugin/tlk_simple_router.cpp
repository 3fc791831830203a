#include "plugin/tlk_simple_router.h"

#include <QWidget>

#include "platform/text.h"
#include "plugin/edit_router.h"

void ForceForegroundWindow(QWidget* window) {
  if (!window) return;
  window->show();
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->raise();
  window->activateWindow();
}

automation::TAutoResult TTlkSimpleRouter::Invoke(const QString& method, const QVariantList& args) {
  if (method == QLatin1String("GetBestNumber")) {
    // (CallTo, var IsLocked, var PricePerMin, var UnitInSec) -> dial string
    if (args.size() != 4) throw EOleError("GetBestNumber erwartet vier Parameter");
    const std::string callTo = text::FromQString(args[0].toString());
    bool isLocked = args[1].toBool();
    double price = args[2].toDouble();
    int unit = args[3].toInt();
    std::string result;
    if (window_) {
      window_->LookupRoute(callTo, isLocked, result, unit, price);
    } else {
      result = callTo;
    }
    return {text::ToQString(result), {isLocked, price, unit}};
  }
  if (method == QLatin1String("Execute")) {
    ForceForegroundWindow(window_);
    return {};
  }
  throw EOleError("Unbekannte Methode " + text::FromQString(method));
}
