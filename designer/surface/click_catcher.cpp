/*
 * Turns the application's mouse messages into clicks on single controls and rubber band selections
 * of several, all inside ParentControl. ApplicationMessage is the way in: a press either starts a
 * band or goes to OnClick with the control under it, and while bandActive_ is set, moves stretch
 * the band and the button-up hands the touched controls to OnMultiSelect. Enabled catchers also
 * stand in a shared list, through which SetWatchMaker gives each its watch; the watch hears of
 * each change of the band.
 */
#include "designer/surface/click_catcher.h"

#include <algorithm>
#include <typeinfo>

#include "designer/surface/component_mover.h"
#include "platform/component/class_builder.h"

namespace {

// The enabled catchers, so that a maker installed late still reaches them.
std::vector<TMouseClickCatcher*>& EnabledCatchers() {
  // Plain pointers without ownership: SetEnabled(false) and the destructor take a catcher out
  // again.
  static std::vector<TMouseClickCatcher*> catchers;
  return catchers;
}

TCatcherWatchMaker& WatchMaker() {
  static TCatcherWatchMaker maker;
  return maker;
}

TRect ScreenRect(const TControl* control) {
  const TPoint o = control->ClientOrigin();
  return {o.X, o.Y, o.X + control->Width(), o.Y + control->Height()};
}

}  // namespace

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
  auto& list = EnabledCatchers();
  // An entry left behind would be followed by the next SetWatchMaker after the catcher is gone.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  watch_.reset();
}

void TMouseClickCatcher::SetWatchMaker(TCatcherWatchMaker maker) {
  WatchMaker() = std::move(maker);
  // An empty maker takes the watches away again, as watch_ becomes null for the listed catchers.
  for (TMouseClickCatcher* catcher : EnabledCatchers())
    catcher->watch_ = WatchMaker() ? WatchMaker()(*catcher) : nullptr;
}

// Stores value in field and moves the free notification along with it. Both fields may hold the
// same control, so old is let go only when neither holds it any more; that test has to follow the
// assignment, or field itself would still count.
void TMouseClickCatcher::Link(TWinControl*& field, TWinControl* value) {
  if (field == value) return;
  TWinControl* old = field;
  field = value;
  if (old && old != parentControl_ && old != boundsRectControl_) RemoveFreeNotification(old);
  if (value) FreeNotification(value);
}

void TMouseClickCatcher::SetEnabled(bool value) {
  // Becomes a request to disable instead of returning, so the rest runs as for SetEnabled(false).
  if (value && !parentControl_) value = false;
  if (enabled_ == value) return;
  enabled_ = value;
  auto& list = EnabledCatchers();
  if (value) {
    list.push_back(this);
    if (WatchMaker()) watch_ = WatchMaker()(*this);
  } else {
    // Ends the band while watch_ is still there to be told of it.
    if (bandActive_) CancelRubberBand();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    watch_.reset();
  }
}

void TMouseClickCatcher::SetParentControl(TWinControl* value) {
  // Must come before Link: EndBand releases the mouse capture of parentControl_, which has to be
  // the control that took it.
  if (value != parentControl_ && bandActive_) CancelRubberBand();
  Link(parentControl_, value);
  if (!value) SetEnabled(false);
}

void TMouseClickCatcher::SetBoundsRectControl(TWinControl* value) { Link(boundsRectControl_, value); }

void TMouseClickCatcher::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove || !component || (component != parentControl_ && component != boundsRectControl_)) return;
  // opRemove also comes for a control that lives on. Its links stay, and the notification is asked
  // for anew so that its later destruction still clears them.
  if (!component->IsDestroying()) {
    FreeNotification(component);
    return;
  }
  // One control may fill both roles, so both tests run. The parent goes through SetParentControl,
  // which also ends a band and disables the catcher.
  if (component == boundsRectControl_) boundsRectControl_ = nullptr;
  if (component == parentControl_) SetParentControl(nullptr);
}

// --- input ---------------------------------------------------------------------------

bool TMouseClickCatcher::InsideParent(TPoint screen) const {
  if (!parentControl_) return false;
  const TRect r = ScreenRect(parentControl_);
  // Right and Bottom lie outside: a parent at 50 with a width of 100 takes X from 50 to 149.
  return screen.X >= r.Left && screen.X < r.Right && screen.Y >= r.Top && screen.Y < r.Bottom;
}

TPoint TMouseClickCatcher::ClampToParent(TPoint screen) const {
  // The band stays inside the surface (the cursor itself is free).
  if (!parentControl_) return screen;
  const TRect r = ScreenRect(parentControl_);
  // Right - 1 is the last column inside. The max keeps the upper bound from falling below the
  // lower one when the parent has no width, which std::clamp does not allow.
  return {std::clamp(screen.X, r.Left, std::max(r.Left, r.Right - 1)),
          std::clamp(screen.Y, r.Top, std::max(r.Top, r.Bottom - 1))};
}

TControl* TMouseClickCatcher::FindClickedControl(TPoint screen) const {
  if (!parentControl_) return nullptr;
  // The selection frame belongs to the editor, not to the surface's owner,
  // so the owner rule passes it over in every mode.
  const TPoint p = parentControl_->ScreenToClient(screen);
  return designer::FindControlAt(parentControl_, p, parentControl_->Owner(), nullptr);
}

bool TMouseClickCatcher::IsSelectable(const TControl* control) const {
  if (!control || !parentControl_) return false;
  return IsSelectableInside(control) && parentControl_->ContainsControl(control);
}

// Reads parentControl_ without a test, so callers make sure that there is one.
bool TMouseClickCatcher::IsSelectableInside(const TControl* control) const {
  if (control->Is<TForm>() || control->Is<TRuntimeComponentMover>()) return false;
  return control->Owner() == parentControl_->Owner();
}

std::vector<TControl*> TMouseClickCatcher::CollectBandControls(const TRect& band) const {
  std::vector<TControl*> found;
  if (!parentControl_) return found;
  // The band is moved once into ParentControl's client coordinates; each
  // control's rectangle follows from its parents' positions summed on the
  // way down, so no control asks the desktop where it lies on the screen.
  const TPoint origin = parentControl_->ClientOrigin();
  // With the parent's origin at (100, 50), a band from (110, 60) to (150, 90) becomes (10, 10) to
  // (50, 40).
  const TRect area{band.Left - origin.X, band.Top - origin.Y, band.Right - origin.X, band.Bottom - origin.Y};
  // Every control walked is asked whether it is a container; a report holds
  // few classes, so the answer for the last class met is kept.
  const std::type_info* lastClass = nullptr;
  bool lastWindowed = false;
  auto asContainer = [&](const TControl* c) -> const TWinControl* {
    const std::type_info* cls = &typeid(*c);
    // Comparing addresses is enough: a second type_info for the same class would cost one more
    // dynamic_cast, not a wrong answer.
    if (cls != lastClass) {
      lastClass = cls;
      lastWindowed = dynamic_cast<const TWinControl*>(c) != nullptr;
    }
    return lastWindowed ? static_cast<const TWinControl*>(c) : nullptr;
  };
  // Walks depth first, with x and y as the container's place in ParentControl. After the first hit
  // no further container is entered, but the remaining siblings on the levels already open are
  // still tested.
  auto walk = [&](auto& self, const TWinControl* container, int x, int y) -> void {
    for (TControl* c : container->ControlList()) {
      const int left = x + c->Left(), top = y + c->Top();
      const int right = left + c->Width(), bottom = top + c->Height();
      // Every control met here lies inside ParentControl; the rest of
      // IsSelectable is asked only of what the band touches.
      if (c->Visible() && left <= area.Right && area.Left <= right && top <= area.Bottom && area.Top <= bottom &&
          IsSelectableInside(c)) {
        // A container that holds the whole band is the ground it is drawn on, not a target. A band
        // from 20 to 60 in a container from 0 to 200 passes the container over and looks at its
        // children.
        const bool encloses = left <= area.Left && area.Right <= right && top <= area.Top && area.Bottom <= bottom &&
                              asContainer(c);
        if (!encloses) found.push_back(c);
      }
      if (found.empty())
        if (const TWinControl* inner = asContainer(c); inner && !inner->ControlList().empty())
          self(self, inner, left, top);
    }
  };
  walk(walk, parentControl_, 0, 0);
  // By (Top, Left) as numbers; controls at one place keep their parent
  // order and each is selected.
  std::stable_sort(found.begin(), found.end(), [](const TControl* a, const TControl* b) {
    return a->Top() != b->Top() ? a->Top() < b->Top() : a->Left() < b->Left();
  });
  return found;
}

TRect TMouseClickCatcher::RubberBand() const {
  if (!bandActive_) return {};
  // Dragging up or left puts the end before the start: (80, 40) to (30, 90) gives the rectangle
  // (30, 40, 80, 90).
  return {std::min(bandStart_.X, bandEnd_.X), std::min(bandStart_.Y, bandEnd_.Y), std::max(bandStart_.X, bandEnd_.X),
          std::max(bandStart_.Y, bandEnd_.Y)};
}

void TMouseClickCatcher::BandChanged() {
  if (watch_) watch_->BandChanged();
}

void TMouseClickCatcher::EndBand() {
  // Cleared first, so that a CancelRubberBand reached through the release of the capture finds no
  // band to end.
  bandActive_ = false;
  if (parentControl_) parentControl_->SetMouseCapture(false);
  BandChanged();
}

void TMouseClickCatcher::CancelRubberBand() {
  if (bandActive_) EndBand();
}

void TMouseClickCatcher::ApplicationMessage(const TCatcherMessage& message, bool& handled) {
  using K = TCatcherMessageKind;
  const bool down =
      message.Kind == K::LeftButtonDown || message.Kind == K::LeftButtonDoubleClick || message.Kind == K::RightButtonDown;
  if (down && !bandActive_ && InsideParent(message.Screen)) {
    if (boundsRectControl_) {
      const TRect r = ScreenRect(boundsRectControl_);
      const TPoint p = message.Screen;
      if (p.X < r.Left || p.X >= r.Right || p.Y < r.Top || p.Y >= r.Bottom) return;
    }
    TShiftState shift = message.Keys;
    if (message.Kind == K::LeftButtonDoubleClick) shift.Include(ssDouble);
    // Without a receiver for the selection no band starts, and Ctrl+click goes on to OnClick like
    // any other press.
    if (OnMultiSelect && message.Kind == K::LeftButtonDown && shift.Contains(ssCtrl)) {
      bandActive_ = true;
      bandStart_ = bandEnd_ = message.Screen;
      parentControl_->SetMouseCapture(true);
      BandChanged();
      handled = true;
      return;
    }
    if (!OnClick) return;
    TControl* hit = FindClickedControl(message.Screen);
    // A hit that may not be selected ends here unhandled; no hit at all counts as a click on
    // ParentControl itself.
    if (hit ? !IsSelectable(hit) : false) return;
    TControl* target = hit ? hit : parentControl_;
    if (component::TControlView* view = parentControl_->FindView()) view->ReleaseCapture(nullptr);
    const TPoint p = target->ScreenToClient(message.Screen);
    // handled is passed through: OnClick decides whether the message goes further.
    OnClick(target, message.Kind == K::RightButtonDown ? mbRight : mbLeft, shift, p.X, p.Y, handled);
    return;
  }
  if (!bandActive_) return;
  if (message.Kind == K::LeftButtonUp) {
    bandEnd_ = ClampToParent(message.Screen);
    // Collected before EndBand, as RubberBand is empty once bandActive_ is false. OnMultiSelect
    // comes last and finds the band ended and the capture released.
    const std::vector<TControl*> controls = CollectBandControls(RubberBand());
    EndBand();
    if (OnMultiSelect) OnMultiSelect(controls);
    handled = true;
  } else if (message.Kind == K::MouseMove) {
    bandEnd_ = ClampToParent(message.Screen);
    BandChanged();
    handled = true;
  }
}
