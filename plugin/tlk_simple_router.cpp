#include "plugin/tlk_simple_router.h"

#include <QWidget>

#include <cstdio>

#include "platform/text.h"
#include "plugin/edit_router.h"

void ForceForegroundWindow(QWidget* window) {
  if (!window) return;
  window->show();
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->raise();
  window->activateWindow();
}

namespace {

// Control bytes shown as \xNN.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::vector<automation::TAutoMethod> TTlkSimpleRouter::Methods() const {
  // GetBestNumber(CallTo, var IsLocked, var PricePerMin, var UnitInSec): the
  // dial string, then the three by-reference values.
  return {{QStringLiteral("GetBestNumber"), QStringLiteral("sbdi"), QStringLiteral("sbdi")},
          {QStringLiteral("Execute"), {}, {}}};
}

automation::TAutoResult TTlkSimpleRouter::Invoke(const QString& method, const QVariantList& args) {
  if (method == QLatin1String("GetBestNumber")) {
    // (CallTo, var IsLocked, var PricePerMin, var UnitInSec) -> dial string
    if (args.size() != 4) throw EOleError("GetBestNumber erwartet vier Parameter");
    const std::string callTo = text::QStringToCp1252(args[0].toString());
    bool isLocked = args[1].toBool();
    double price = args[2].toDouble();
    int unit = args[3].toInt();
    std::string result;
    if (window_) {
      try {
        window_->LookupRoute(callTo, isLocked, result, unit, price);
      } catch (const std::exception& e) {
        // Which table, and what is wrong, in printable text: a damaged
        // table's bytes do not travel to the caller's log as they are.
        throw EOleError(TMessageText::FromUtf8("Routertabelle " + Printable(window_->TablePath()) + ": " +
                                        Printable(ExceptionTextUtf8(e))));
      }
    } else {
      result = callTo;
    }
    return {text::Cp1252ToQString(result), {isLocked, price, unit}};
  }
  if (method == QLatin1String("Execute")) {
    ForceForegroundWindow(window_);
    return {};
  }
  throw EOleError("Unbekannte Methode " + text::QStringToCp1252(method));
}
