/*
 * Delivers posted page-sink messages to a status window and holds the registered window factories.
 * TBRStatusWindow::event picks out the message type, and the handlers store the value and then
 * emit the matching signal.
 */
#include "report/report_interfaces.h"

#include "platform/thread_handover.h"

QEvent::Type TBRMessageEvent::EventType() {
  // Registered once, on the first call; sender and receiver must compare against the same number.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

bool TBRStatusWindow::event(QEvent* e) {
  platform::TakeOver(e);  // a message posted by a generating worker
  if (e->type() == TBRMessageEvent::EventType()) {
    const auto* m = static_cast<TBRMessageEvent*>(e);
    if (m->Message == BRM_PROGRESS) OnProgress(static_cast<int>(m->WParam));
    else if (m->Message == BRM_PAGEAVAILABLE) OnPageAvailable(static_cast<int>(m->WParam));
    // Other message numbers are consumed silently as well.
    return true;
  }
  return QObject::event(e);
}

void TBRStatusWindow::OnProgress(int percent) {
  // Stored before the signal, so a slot that reads LastProgress sees the new value.
  lastProgress_ = percent;
  Q_EMIT ProgressUpdated(percent);
}

void TBRStatusWindow::OnPageAvailable(int count) {
  lastPages_ = count;
  Q_EMIT PagesAvailable(count);
}

namespace {
// A local static exists from its first use, so registration works even during static
// initialisation.
TBRPreviewInterfaceFactory& PreviewSlot() {
  static TBRPreviewInterfaceFactory f;
  return f;
}
TBRProgressWindowFactory& ProgressSlot() {
  static TBRProgressWindowFactory f;
  return f;
}
}  // namespace

void SetPreviewInterfaceFactory(TBRPreviewInterfaceFactory factory) { PreviewSlot() = std::move(factory); }
const TBRPreviewInterfaceFactory& PreviewInterfaceFactory() { return PreviewSlot(); }
std::string MissingReportWindowsMessage() {
  return "The report windows are not registered: the program must call RegisterReportWindows() (report/ui) at its "
         "start";
}
void SetProgressWindowFactory(TBRProgressWindowFactory factory) { ProgressSlot() = std::move(factory); }
const TBRProgressWindowFactory& ProgressWindowFactory() { return ProgressSlot(); }
