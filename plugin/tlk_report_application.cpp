#include "plugin/tlk_report_application.h"

#include <QApplication>
#include <QPointer>

#include "platform/gui/dialogs.h"
#include "platform/text.h"
#include "plugin/print_telvanto.h"
#include "plugin/report_import.h"
#include "plugin/tlk_simple_router.h"

namespace {

// The wait cursor for the length of a rebuild, whatever happens in it.
class TWaitCursor {
public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace

void ExecuteReportWindow(TfPrintTelvanto* window) {
  if (!window) return;
  // The rebuild runs without processing events: a second Execute waits
  // in the bus's queue until this one has answered.
  if ((!window->isVisible() || window->RebuildPending()) && !window->Busy()) {
    try {
      {
        TWaitCursor wait;
        window->ShowStep();
      }
      // Tables left out (an empty file, a copy): the rebuild went through;
      // the user learns which, once the call has been answered, one
      // paragraph per file.
      std::string notices;
      for (const std::string& n : window->Importer().Notices()) notices += (notices.empty() ? "" : "\n\n") + n;
      if (!notices.empty())
        QMetaObject::invokeMethod(
            window,
            [w = QPointer<TfPrintTelvanto>(window), notices] {
              if (w)
                GuardedCall([&] { gui::MessageBox(TMessageText::FromUtf8(notices), gui::MB_OK | gui::MB_ICONWARNING, w); });
            },
            Qt::QueuedConnection);
    } catch (const std::exception& e) {
      ForceForegroundWindow(window);
      // After the answer: a modal message now would keep the caller waiting.
      QMetaObject::invokeMethod(
          window,
          [w = QPointer<TfPrintTelvanto>(window), message = TReportImport::FailureText(e)] {
            if (w) GuardedCall([&] { gui::MessageBox(TMessageText::FromUtf8(message), gui::MB_OK | gui::MB_ICONERROR, w); });
          },
          Qt::QueuedConnection);
      throw;
    }
  }
  ForceForegroundWindow(window);
}

automation::TAutoResult TTlkReportApplication::Invoke(const QString& method, const QVariantList&) {
  if (method == QLatin1String("Execute")) {
    ExecuteReportWindow(window_);
    return {};
  }
  throw EOleError("Unbekannte Methode " + text::QStringToCp1252(method));
}
