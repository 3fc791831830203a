#include "platform/gui/help_file.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <utility>

#include "platform/gui/dialogs.h"
#include "platform/gui/event_guard.h"
#include "platform/text.h"
#include "platform/thread_handover.h"

namespace gui {

namespace {
std::string& HelpFile() {
  static std::string file;
  return file;
}
HelpRequestHook& Hook() {
  static HelpRequestHook hook;
  return hook;
}
}  // namespace

const std::string& ApplicationHelpFile() { return HelpFile(); }
void SetApplicationHelpFile(const std::string& fileName) { HelpFile() = fileName; }

HelpRequestHook SetHelpRequestHook(HelpRequestHook hook) { return std::exchange(Hook(), std::move(hook)); }

bool HelpContext(int context) {
  if (HelpFile().empty() || !Hook()) return false;
  return Hook()(HelpFile(), context);
}

const char* const kNoHelpText = "Zu diesem Programm ist keine Hilfe installiert.";

bool ShowHelp(int context) {
  if (HelpContext(context)) return true;
  MessageBox(text::Utf8ToCp1252(kNoHelpText), MB_OK | MB_ICONINFORMATION);
  return false;
}

namespace {
class THelpKey : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Every event of the application passes here before its receiver has
    // it, those a worker of ours posts too: such a post is handed over with
    // the event as the key, so it is taken over here before it is read.
    platform::TakeOver(event);
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->isWindow() && widget != QApplication::focusWidget()) return false;
    const QVariant context = widget->window()->property("HelpContext");
    if (!context.isValid()) return false;
    GuardedCall([&] { ShowHelp(context.toInt()); });
    return true;
  }
};
}  // namespace

void InstallHelpKey() {
  static THelpKey* installed = nullptr;
  if (installed || !qApp) return;
  installed = new THelpKey(qApp);
  qApp->installEventFilter(installed);
}

}  // namespace gui
