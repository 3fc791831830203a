// The application event filter of an enabled click catcher: mouse events
// whose receiver is the surface showing the catcher's ParentControl become
// catcher messages; what the catcher handles goes no further. Qt hands an
// ignored press on to parent widgets as new deliveries with another
// receiver, so each physical event is read once.
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include "designer/ui/design_surface.h"
#include "platform/gui/event_guard.h"
#include "platform/thread_handover.h"

namespace {

class TCatcherFilter : public QObject, public TCatcherWatch {
public:
  explicit TCatcherFilter(TMouseClickCatcher& catcher) : catcher_(catcher) { qApp->installEventFilter(this); }
  ~TCatcherFilter() override {
    if (surface_) surface_->SetCatcherOverlay(nullptr);
  }
  void BandChanged() override {
    if (surface_) surface_->update();
  }

protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    platform::TakeOver(event);  // a worker's post passes here before its receiver takes it over
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseMove)
      return false;
    auto* surface = dynamic_cast<TDesignSurface*>(receiver);
    if (!surface || !catcher_.ParentControl() || surface->ParentControl() != catcher_.ParentControl() ||
        surface->Busy())
      return false;
    if (surface_ != surface) {
      if (surface_) surface_->SetCatcherOverlay(nullptr);
      surface_ = surface;
      surface->SetCatcherOverlay(&catcher_);
    }
    const TCatcherMessage message = surface->MessageOf(static_cast<QMouseEvent&>(*event));
    if (message.Kind == TCatcherMessageKind::Other) return false;
    bool handled = false;
    gui::GuardedCall([&] { catcher_.ApplicationMessage(message, handled); });
    if (handled) event->accept();
    return handled;
  }

private:
  TMouseClickCatcher& catcher_;
  QPointer<TDesignSurface> surface_;
};

}  // namespace

void InstallCatcherWatch() {
  static bool installed = false;
  if (installed || !qApp) return;
  installed = true;
  TMouseClickCatcher::SetWatchMaker(
      [](TMouseClickCatcher& catcher) -> std::unique_ptr<TCatcherWatch> {
        if (!qApp) return nullptr;
        return std::make_unique<TCatcherFilter>(catcher);
      });
}
