/*
 * Holds the on/off state of an input watcher together with its references to two controls. Both
 * control setters go through Link, which keeps the free notifications in step with the fields, and
 * Notification clears a field once its control is being destroyed. The state can be on only while
 * parentControl_ is set, and changes are told through OnWatchingChanged.
 */
#include "designer/click_catcher.h"

#include "platform/component/class_builder.h"

const TClassInfo& TMouseClickCatcher::StaticClass() {
  using C = TMouseClickCatcher;
  static const TClassInfo info = component::ClassBuilder<C>("TMouseClickCatcher", &TComponent::StaticClass())
                                     .Bool("Enabled", &C::Enabled, &C::SetEnabled, false)
                                     .Object<TWinControl>("ParentControl", &C::ParentControl, &C::SetParentControl)
                                     .Object<TWinControl>("BoundsRectControl", &C::BoundsRectControl,
                                                          &C::SetBoundsRectControl)
                                     .Bool("ForwardMouseEvents", &C::ForwardMouseEvents, &C::ForwardMouseEvents, false)
                                     .Build();
  return info;
}

TMouseClickCatcher::TMouseClickCatcher(TComponent* owner) : TComponent(owner) {}

TMouseClickCatcher::~TMouseClickCatcher() {
  if (enabled_ && OnWatchingChanged) OnWatchingChanged(false);
}

void TMouseClickCatcher::Link(TWinControl*& field, TWinControl* value) {
  if (field == value) return;
  TWinControl* old = field;
  field = value;
  // The field already holds the new value here, so this asks whether either role still uses the
  // old control. One that serves as both keeps its notification until the second role lets go.
  if (old && old != parentControl_ && old != boundsRectControl_) RemoveFreeNotification(old);
  if (value) FreeNotification(value);
}

void TMouseClickCatcher::SetEnabled(bool value) {
  if (value && !parentControl_) value = false;
  if (enabled_ == value) return;
  enabled_ = value;
  if (OnWatchingChanged) OnWatchingChanged(value);
}

void TMouseClickCatcher::SetParentControl(TWinControl* value) {
  Link(parentControl_, value);
  if (!value) SetEnabled(false);
}

void TMouseClickCatcher::SetBoundsRectControl(TWinControl* value) { Link(boundsRectControl_, value); }

void TMouseClickCatcher::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove || !component || (component != parentControl_ && component != boundsRectControl_)) return;
  if (!component->IsDestroying()) {
    // Removed but not being destroyed: the reference stays, so the notification is registered
    // again to hear of the real end.
    FreeNotification(component);
    return;
  }
  if (component == boundsRectControl_) boundsRectControl_ = nullptr;
  if (component == parentControl_) SetParentControl(nullptr);
}
