/*
 * Keeps a frame around the selected elements and turns mouse and keyboard input on it into
 * selecting, moving and resizing them. The free functions do the arithmetic of handles, drags and
 * hits; the class adds the state. MouseDown settles the selection and may start a drag, MouseMove
 * chooses the handle and shows an outline, and MouseUp passes the final frame to SetBounds, which
 * the arrow keys use too and which carries the frame's change over to the elements. The elements
 * in selection_ share one parent, and the frame sits in that parent as well, so its bounds and
 * theirs use the same coordinates.
 */
#include "designer/surface/component_mover.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "designer/stream/component_storage.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_loader.h"
#include "platform/clock.h"
#include "platform/component/class_builder.h"
#include "platform/gui/keys.h"

namespace designer {

namespace {
// In milliseconds, one value for all movers.
unsigned g_doubleClickTime = 500;
}  // namespace

unsigned DoubleClickTime() { return g_doubleClickTime; }
void SetDoubleClickTime(unsigned milliseconds) { g_doubleClickTime = milliseconds; }

bool IsSizingCursor(TCursor cursor) {
  return cursor == crSizeNWSE || cursor == crSizeNESW || cursor == crSizeNS || cursor == crSizeWE;
}

// Codes 1 to 4 are the corners top left, top right, bottom left and bottom right; 5 to 8 are the
// middles of the top, left, bottom and right edges. Opposite handles share a cursor, and 0 stands
// for no handle.
TCursor HandleCursor(int code) {
  switch (code) {
    case 1:
    case 4: return crSizeNWSE;
    case 2:
    case 3: return crSizeNESW;
    case 5:
    case 7: return crSizeNS;
    case 6:
    case 8: return crSizeWE;
    default: return crDefault;
  }
}

TMoverHandle HandleAt(int x, int y, int width, int height) {
  const double halfW = width / 2.0, halfH = height / 2.0;
  // Strictly less than 6: a point 5 away still hits, one 6 away does not.
  auto near = [](double a, double b) { return std::abs(a - b) < 6; };
  struct Entry {
    int code;
    bool hit;
  };
  const Entry table[] = {
      {1, near(x, 0) && near(y, 0)},      {4, near(x, width) && near(y, height)},
      {2, near(x, width) && near(y, 0)},  {3, near(x, 0) && near(y, height)},
      {5, near(x, halfW) && near(y, 0)},  {7, near(x, halfW) && near(y, height)},
      {6, near(y, halfH) && near(x, 0)},  {8, near(y, halfH) && near(x, width)},
  };
  // The first hit wins, which matters on small frames where the areas overlap. In a frame of 8 by
  // 8 the point (4, 4) is near all corners and gives handle 1; corners stand before middles.
  for (const Entry& e : table)
    if (e.hit) return {e.code, HandleCursor(e.code)};
  return {};
}

// Gives the frame that a drag by (dX, dY) would make of the old one; handle 0 moves it, the others
// resize it. It changes no control, so the outline during a drag and the final result both come
// from here.
TDragGeometry ComputeDragBounds(const TDragGeometry& frame, int handle, int dX, int dY, bool symmetric, bool noGrid,
                                const TDragRules& rules) {
  // Integer division truncates toward zero, as the grid's rule wants.
  const int gridX = noGrid ? 1 : std::max(1, rules.GridSizeX);
  const int gridY = noGrid ? 1 : std::max(1, rules.GridSizeY);
  auto snapX = [gridX](int v) { return v / gridX * gridX; };
  auto snapY = [gridY](int v) { return v / gridY * gridY; };
  const int L = frame.Left, T = frame.Top, W = frame.Width, H = frame.Height;
  // The offsets are taken off before the division and put back after it. With a grid of 5, L 18
  // and dX 6 give (24 - 2) / 5 * 5 + 2 = 22.
  const int snappedLeft = snapX(L + dX - 2) + 2, snappedTop = snapY(T + dY - 2) + 2;
  // In the same way W 45 and dX 4 give (49 + 3) / 5 * 5 - 3 = 47.
  const int snappedWidth = snapX(W + dX + 3) - 3, snappedHeight = snapY(H + dY + 3) - 3;
  // Each handle moves its edges. Symmetric resizing moves the opposite
  // edge by as much; a corner's own edges still snap there, a middle's do not.
  const bool left = handle == 1 || handle == 3 || handle == 6, top = handle == 1 || handle == 2 || handle == 5;
  const bool right = handle == 2 || handle == 4 || handle == 8, bottom = handle == 3 || handle == 4 || handle == 7;
  const bool middle = handle >= 5;
  TDragGeometry g = frame;
  if (handle == 0) {
    g.Left = snappedLeft;
    g.Top = snappedTop;
  }
  if (left) {
    g.Left = symmetric && middle ? L + dX : snappedLeft;
    // Worked out from the snapped edge, so the right edge stays exactly where it was: L 18, W 45
    // and a new Left of 22 give a width of 41, and both end at 63. Symmetric takes the 4 off
    // twice, giving 37 and a right edge of 59.
    g.Width = W - (symmetric ? 2 : 1) * (g.Left - L);
  }
  if (top) {
    g.Top = symmetric && middle ? T + dY : snappedTop;
    g.Height = H - (symmetric ? 2 : 1) * (g.Top - T);
  }
  if (right && symmetric) {
    // Both edges follow the pointer without snapping: dX 7 turns L 20 and W 50 into 13 and 64.
    g.Left = L - dX;
    g.Width = W + 2 * dX;
  } else if (right) {
    g.Width = snappedWidth;
  }
  if (bottom && symmetric) {
    g.Top = T - dY;
    g.Height = H + 2 * dY;
  } else if (bottom) {
    g.Height = snappedHeight;
  }
  // Proportional: an element without height has no ratio and is left as the
  // step above made it.
  if (handle == 4 && noGrid && rules.Ratio > 0 && std::isfinite(rules.Ratio)) {
    // The axis on which the pointer went farther, measured by the ratio, leads and the other
    // follows. With a ratio of 2, dX 10 and dY 20 give gx = max(10, 40) = 40 and gy = max(20, 5) =
    // 20. The result replaces the snapped one from above.
    const int gx = std::max(dX, static_cast<int>(std::nearbyint(dY * rules.Ratio)));
    const int gy = std::max(dY, static_cast<int>(std::nearbyint(dX / rules.Ratio)));
    if (symmetric)
      g = {L - gx, T - gy, W + 2 * gx, H + 2 * gy};
    else
      g = {L, T, W + gx, H + gy};
  }
  // Here the minimum is applied to the frame; SetBounds applies it again to each element.
  g.Width = std::max(g.Width, rules.MinElementWidth);
  g.Height = std::max(g.Height, rules.MinElementHeight);
  return g;
}

// Takes rectangles in the frame's coordinates and gives squares of 5 by 5 set on each element's
// bounds grown by 2.
std::vector<TRect> HandleSquares(const std::vector<TRect>& elements) {
  std::vector<TRect> squares;
  for (const TRect& e : elements) {
    const TRect r{e.Left - 2, e.Top - 2, e.Right + 2, e.Bottom + 2};
    squares.push_back({r.Left, r.Top, r.Left + 5, r.Top + 5});
    squares.push_back({r.Right - 5, r.Top, r.Right, r.Top + 5});
    squares.push_back({r.Left, r.Bottom - 5, r.Left + 5, r.Bottom});
    squares.push_back({r.Right - 5, r.Bottom - 5, r.Right, r.Bottom});
    // Middle handles are for a lone element; MouseMove likewise looks for a handle only when one
    // element is selected.
    if (elements.size() != 1) continue;
    // For an element (10, 10, 50, 30) r is (8, 8, 52, 32) and cx is 30, so the top middle square
    // runs from 28 to 33.
    const int cx = r.Left + r.Width() / 2, cy = r.Top + r.Height() / 2;
    squares.push_back({cx - 2, r.Top, cx + 3, r.Top + 5});
    squares.push_back({r.Left, cy - 2, r.Left + 5, cy + 3});
    squares.push_back({cx - 2, r.Bottom - 5, cx + 3, r.Bottom});
    squares.push_back({r.Right - 5, cy - 2, r.Right, cy + 3});
  }
  return squares;
}

// Searches from the end of the list, so that the topmost control is met first. An element at Left
// 10 with a width of 40 is hit from X 8 to 51. The point is turned into each inner container's
// coordinates on the way down, and a control of another owner is passed over together with its
// contents.
TControl* FindControlAt(const TWinControl* container, TPoint point, const TComponent* owner, const TControl* skip) {
  if (!container) return nullptr;
  const std::vector<TControl*>& controls = container->ControlList();
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    TControl* c = *it;
    if (c == skip || c->Owner() != owner) continue;
    if (point.X < c->Left() - 2 || point.X >= c->Left() + c->Width() + 2 || point.Y < c->Top() - 2 ||
        point.Y >= c->Top() + c->Height() + 2)
      continue;
    if (auto* inner = component::DynamicCast<TWinControl>(c))
      if (TControl* deeper = FindControlAt(inner, {point.X - c->Left(), point.Y - c->Top()}, owner, skip))
        return deeper;
    return c;
  }
  return nullptr;
}

}  // namespace designer

const TClassInfo& TRuntimeComponentMover::StaticClass() {
  using M = TRuntimeComponentMover;
  static const TClassInfo info =
      component::ClassBuilder<M>("TRuntimeComponentMover", &TWinControl::StaticClass())
          .Object<TWinControl>("ParentControl", &M::ParentControl, &M::SetParentControl)
          .Int("DragCursor", &M::DragCursor, &M::DragCursor, crDrag, &component::CursorIdents())
          .Int("DragMinTime", &M::DragMinTime, &M::DragMinTime, 150)
          .Int("Color", &TControl::Color, &TControl::SetColor, clBlack, &component::ColorIdents())
          .Int("SecondaryColor", &M::SecondaryColor, &M::SetSecondaryColor, 0x808080, &component::ColorIdents())
          .Bool("Locked", &M::Locked, &M::Locked, false)
          .Bool("ForwardMouseEvents", &M::ForwardMouseEvents, &M::ForwardMouseEvents, false)
          .Int("GridSizeX", &M::GridSizeX, &M::GridSizeX, 5)
          .Int("GridSizeY", &M::GridSizeY, &M::GridSizeY, 5)
          .Int("KeyboardMoveX", &M::KeyboardMoveX, &M::KeyboardMoveX, 5)
          .Int("KeyboardMoveY", &M::KeyboardMoveY, &M::KeyboardMoveY, 5)
          .Int("MinElementWidth", &M::MinElementWidth, &M::MinElementWidth, 10)
          .Int("MinElementHeight", &M::MinElementHeight, &M::MinElementHeight, 10)
          .Bool("Enabled", &TControl::Enabled, &M::SetEnabled, false)
          .Bool("Visible", &TControl::Visible, &TControl::SetVisible)
          .Event("OnSelectionChanged", &M::OnSelectionChanged)
          .Event("OnControlDoubleClicked", &M::OnControlDoubleClicked)
          .Event("OnControlRightClicked", &M::OnControlRightClicked)
          .Event("BeforeResize", &M::BeforeResize)
          .Event("OnResize", &M::OnResize)
          .Build();
  return info;
}

TRuntimeComponentMover::TRuntimeComponentMover(TComponent* owner) : TWinControl(owner) {
  // A saver writing a form leaves the frames out.
  designer::SetEditorControlTest([](const TControl* control) { return control->Is<TRuntimeComponentMover>(); });
  SetColor(clBlack);
  SetFrameBounds(0, 0, 1, 1);
  // Sets the base state directly; the mover's own SetEnabled(false) would run ClearSelection, and
  // there is nothing to clear yet.
  TWinControl::SetEnabled(false);
  SetVisible(false);
}

TRuntimeComponentMover::~TRuntimeComponentMover() { destroying_ = true; }

void TRuntimeComponentMover::BeforeDestruction() {
  // Set first, so that a Deselect reached during the teardown does not call OnSelectionChanged.
  destroying_ = true;
  ClearSelection();
  SetParentControl(nullptr);
  TWinControl::BeforeDestruction();
}

TRuntimeComponentLoader* TRuntimeComponentMover::Loader() const {
  // Null when the owner is of another class; groups and the block flags then play no part.
  return component::DynamicCast<TRuntimeComponentLoader>(Owner());
}

void TRuntimeComponentMover::Watch(TComponent* component) {
  if (component) FreeNotification(component);
}

void TRuntimeComponentMover::Unwatch(TComponent* component) {
  // A control that left the selection is no longer ours to hear of, unless
  // it is still the parent or the last one clicked.
  if (component && component != parentControl_ && component != lastClickControl_ &&
      std::find(selection_.begin(), selection_.end(), component) == selection_.end())
    RemoveFreeNotification(component);
}

void TRuntimeComponentMover::SetParentControl(TWinControl* value) {
  if (parentControl_ == value) return;
  if (parentControl_) RemoveFreeNotification(parentControl_);
  parentControl_ = value;
  Watch(value);
  // Disabling also clears the selection, so none outlives the surface it was made on.
  if (!value) SetEnabled(false);
}

void TRuntimeComponentMover::SetSecondaryColor(TColor value) {
  secondaryColor_ = value;
  Invalidate();
}

void TRuntimeComponentMover::SetEnabled(bool value) {
  if (value && !parentControl_) return;
  if (!value) ClearSelection();
  TWinControl::SetEnabled(value);
}

// Moves the frame alone. SetBounds carries a difference over to the selected elements, so code
// that fits the frame to the elements has to come through here.
void TRuntimeComponentMover::SetFrameBounds(int left, int top, int width, int height) {
  TWinControl::SetBounds(left, top, width, height);
}

bool TRuntimeComponentMover::IsSelected(const TControl* control) const {
  return std::find(selection_.begin(), selection_.end(), control) != selection_.end();
}

TControl* TRuntimeComponentMover::SelectedItem(int index) const {
  if (index < 0 || index >= SelectedCount()) return nullptr;
  return selection_[static_cast<std::size_t>(index)];
}

// Adds one control without calling OnSelectionChanged. The first one brings the frame into its
// container and shows it; later ones only widen the frame.
void TRuntimeComponentMover::AddOne(TControl* control) {
  if (!control || control == this || IsSelected(control)) return;
  // A selection never spans two containers.
  if (!selection_.empty() && selection_.front()->Parent() != control->Parent()) ClearSelection();
  if (!selection_.empty()) {
    const int left = std::min(Left(), control->Left() - 2);
    const int top = std::min(Top(), control->Top() - 2);
    // The frame reaches 2 beyond the elements at the left and top and 3 at the right and bottom.
    // Taking 3 off gives their edge back: Left 8 and Width 45 end at 50.
    const int right = std::max(Left() + Width() - 3, control->Left() + control->Width());
    const int bottom = std::max(Top() + Height() - 3, control->Top() + control->Height());
    SetFrameBounds(left, top, right - left + 3, bottom - top + 3);
  } else {
    SetParent(control->Parent());
    lastRubber_ = {};
    SetFrameBounds(control->Left() - 2, control->Top() - 2, control->Width() + 5, control->Height() + 5);
    // Does nothing while there is no ParentControl.
    SetEnabled(true);
    SetVisible(true);
  }
  selection_.push_back(control);
  Watch(control);
  // The frame covers a lone element and shows its hint in its place; several elements give none.
  SetHint(selection_.size() == 1 ? control->Hint() : std::string());
  // A handle chosen for the former selection must not turn the next drag into a resize.
  activeHandle_ = 0;
  BringToFront();
  InputRequest(TMoverInput::CaptureMouse);
  InputRequest(TMoverInput::TakeFocus);
}

void TRuntimeComponentMover::AddWithGroup(TControl* control) {
  AddOne(control);
  TRuntimeComponentLoader* loader = Loader();
  if (!loader || !control || !control->Parent()) return;
  const int group = loader->Addons()->GetIntValue(control, "GroupID");
  // GroupID 0 stands for no group.
  if (group == 0) return;
  // Members are looked for among the siblings only, as a selection stays in one container. The
  // loop runs over a copy because AddOne puts the frame into the same parent and brings it to the
  // front, which can change the list.
  for (TControl* member : std::vector<TControl*>(control->Parent()->ControlList()))
    if (member != this && loader->Addons()->GetIntValue(member, "GroupID") == group) AddOne(member);
}

// Adds to the selection; a caller that wants the control alone calls ClearSelection first. The
// event comes once, for the control asked for, not for the members of its group.
void TRuntimeComponentMover::SelectControl(TControl* control) {
  if (!control || IsSelected(control)) return;
  AddWithGroup(control);
  if (OnSelectionChanged) OnSelectionChanged(control);
}

void TRuntimeComponentMover::RemoveFromSelection(TComponent* component) {
  auto it = std::find(selection_.begin(), selection_.end(), component);
  if (it == selection_.end()) return;
  // Erased before Unwatch, which keeps the notification of whatever is still in selection_.
  selection_.erase(it);
  Unwatch(component);
  if (selection_.empty())
    ClearSelection();
  else
    FitToSelection();
  if (OnSelectionChanged) OnSelectionChanged(component);
}

// Tells no one: OnSelectionChanged is left to the callers, so that replacing a selection can
// report the new one alone.
void TRuntimeComponentMover::ClearSelection() {
  SetVisible(false);
  // Moved out before the loop, as Unwatch lets go only of what selection_ no longer holds.
  const std::vector<TControl*> left = std::move(selection_);
  selection_.clear();
  for (TControl* c : left) Unwatch(c);
  Locked = false;
  SetFrameBounds(Left(), Top(), 1, 1);
  // Having no Parent is how Deselect, MouseDown and MouseUp see that there is no selection to work
  // on.
  SetParent(nullptr);
  lastRubber_ = {};
  SetCursor(crDefault);
}

void TRuntimeComponentMover::Deselect() {
  if (!Parent()) return;
  ClearSelection();
  // Null tells the handler that nothing is selected any more.
  if (!destroying_ && !IsDestroying() && OnSelectionChanged) OnSelectionChanged(nullptr);
}

void TRuntimeComponentMover::FitToSelection() {
  if (selection_.empty()) return;
  int left = selection_.front()->Left(), top = selection_.front()->Top();
  int right = left + selection_.front()->Width(), bottom = top + selection_.front()->Height();
  for (TControl* c : selection_) {
    left = std::min(left, c->Left());
    top = std::min(top, c->Top());
    right = std::max(right, c->Left() + c->Width());
    bottom = std::max(bottom, c->Top() + c->Height());
  }
  // Elements from 10 to 50 and from 60 to 90 give Left 8 and a width of 90 - 8 + 3 = 85, the same
  // margins as in AddOne.
  SetFrameBounds(left - 2, top - 2, right - (left - 2) + 3, bottom - (top - 2) + 3);
}

void TRuntimeComponentMover::BringSelectionToFront() {
  if (selection_.empty() || Locked) return;
  for (TControl* c : selection_) c->BringToFront();
  // Comes after the elements, or they would cover the frame.
  BringToFront();
  InputRequest(TMoverInput::TakeFocus);
}

void TRuntimeComponentMover::SendSelectionToBack() {
  if (selection_.empty() || Locked) return;
  for (TControl* c : selection_) c->SendToBack();
  BringToFront();
  InputRequest(TMoverInput::TakeFocus);
}

void TRuntimeComponentMover::BringFrameToFront() { BringToFront(); }

void TRuntimeComponentMover::SelectParent() {
  if (!parentControl_ || selection_.empty()) return;
  // Read before ClearSelection empties selection_. At ParentControl the climb ends with nothing
  // selected, as the surface itself is no element.
  TWinControl* parent = selection_.front()->Parent();
  if (parent == parentControl_ || !parent) {
    Deselect();
    return;
  }
  ClearSelection();
  SelectControl(parent);
}

// Lists the elements at all depths by their place on the screen, top to bottom and then left to
// right. A container of another owner is not listed itself, but its contents are still searched.
std::vector<TControl*> TRuntimeComponentMover::TabOrder() const {
  std::vector<TControl*> list;
  if (!parentControl_) return list;
  const TComponent* owner = parentControl_->Owner();
  auto walk = [&](auto& self, const TWinControl* container) -> void {
    for (TControl* c : container->ControlList()) {
      if (c == this) continue;
      if (c->Owner() == owner) list.push_back(c);
      if (auto* inner = component::DynamicCast<TWinControl>(c)) self(self, inner);
    }
  };
  walk(walk, parentControl_);
  std::stable_sort(list.begin(), list.end(), [](const TControl* a, const TControl* b) {
    // Left and Top count from different parents, so only the client origins can be compared across
    // containers.
    const TPoint pa = a->ClientOrigin(), pb = b->ClientOrigin();
    return pa.Y != pb.Y ? pa.Y < pb.Y : pa.X < pb.X;
  });
  return list;
}

void TRuntimeComponentMover::SelectByTab(bool forward) {
  const std::vector<TControl*> order = TabOrder();
  if (order.empty()) return;
  // Where the cycle starts without a selection, and where it goes on when the search by position
  // below finds nothing further.
  TControl* found = forward ? order.front() : order.back();
  if (!selection_.empty()) {
    // Ties in position go by parent order, so that Tab reaches each of two
    // elements at one place.
    const auto at = std::find(order.begin(), order.end(), selection_.front());
    if (at != order.end()) {
      const auto index = static_cast<std::size_t>(at - order.begin());
      // Adding size() - 1 steps back without taking the unsigned index below 0: from index 0 of 4
      // it gives 3 % 4 = 3, the last one.
      found = order[forward ? (index + 1) % order.size() : (index + order.size() - 1) % order.size()];
    } else {
      // The selected control is not in the list, so the next one in reading order after its place
      // is taken, or the nearest one before it when going back.
      const TPoint p0 = selection_.front()->ClientOrigin();
      auto before = [](TPoint a, TPoint b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; };
      if (forward) {
        for (TControl* c : order)
          if (before(p0, c->ClientOrigin())) {
            found = c;
            break;
          }
      } else {
        for (auto it = order.rbegin(); it != order.rend(); ++it)
          if (before((*it)->ClientOrigin(), p0)) {
            found = *it;
            break;
          }
      }
    }
  }
  ClearSelection();
  SelectControl(found);
}

void TRuntimeComponentMover::SelectNext() { SelectByTab(true); }

void TRuntimeComponentMover::SelectPrevious() { SelectByTab(false); }

TControl* TRuntimeComponentMover::FindControlAt(const TWinControl* container, TPoint point) const {
  // The frame lies above the elements and has to be skipped, or it could be found in their place.
  return container ? designer::FindControlAt(container, point, container->Owner(), this) : nullptr;
}

void TRuntimeComponentMover::InputRequest(TMoverInput request) {
  switch (request) {
    case TMoverInput::CaptureMouse: SetMouseCapture(true); break;
    case TMoverInput::ReleaseCapture: SetMouseCapture(false); break;
    case TMoverInput::TakeFocus:
      if (CanFocus()) SetFocus();
      break;
  }
}

// Trusts ssDouble when it is set; otherwise it pairs two left presses itself by time and by the
// first selected control. MouseDown asks after selecting, so the press that selects an element
// already counts as the first of a pair.
bool TRuntimeComponentMover::DoubleClicked(TMouseButton button, TShiftState shift) {
  if (shift.Contains(ssDouble)) return true;
  if (!OnControlDoubleClicked || button != mbLeft) return false;
  const std::uint64_t now = Clock::Current().TickMs();
  const TControl* first = selection_.empty() ? nullptr : selection_.front();
  if (clickRecorded_ && now - lastClickTick_ < designer::DoubleClickTime() && first == lastClickControl_) {
    // The pair is used up. At 500 ms, presses at 1000 and 1400 make a double click, and one at
    // 1700 starts a new pair instead of making a second.
    clickRecorded_ = false;
    lastClickControl_ = nullptr;
    return true;
  }
  clickRecorded_ = true;
  lastClickTick_ = now;
  lastClickControl_ = first;
  return false;
}

// Takes the cases in order and returns from most of them: forwarding, an element not yet selected,
// Shift on a selected one, the right button, a double click. A left press that gets past them
// starts a drag of the frame.
void TRuntimeComponentMover::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  InputRequest(TMoverInput::TakeFocus);
  if (ForwardMouseEvents) {
    SetCursor(crDefault);
    TControl* control = Parent() ? FindControlAt(Parent(), {x + Left(), y + Top()}) : nullptr;
    if (!control) control = parentControl_;
    if (OnMouseDown) OnMouseDown(control, button, shift, x, y);
    return;
  }
  const bool withShift = shift.Contains(ssShift);
  // A sizing cursor, set by MouseMove, means that the pointer is on a handle. The press then
  // belongs to the resize, even where another element lies under it.
  if (!designer::IsSizingCursor(Cursor()) && (button == mbLeft || button == mbRight) && Parent()) {
    TWinControl* parent = Parent();
    const TPoint inParent{x + Left(), y + Top()};
    // Selecting may move the frame: the point keeps its place on the screen.
    const TPoint onScreen = parent->ClientToScreen(inParent);
    auto follow = [&] {
      const TPoint p = ScreenToClient(onScreen);
      x = p.X;
      y = p.Y;
    };
    TControl* element = FindControlAt(parent, inParent);
    if (element && !IsSelected(element)) {
      // With Shift the element joins the others, though AddOne still starts afresh when it lies in
      // another container.
      if (!withShift) ClearSelection();
      SelectControl(element);
      Invalidate();
      follow();
      if (button == mbRight) {
        if (OnControlRightClicked) OnControlRightClicked(element, mbRight, shift, x, y);
      } else if (!withShift && DoubleClicked(button, shift) && OnControlDoubleClicked) {
        OnControlDoubleClicked(element);
      }
      // No drag is recorded here; MouseMove starts one if the left button is still held.
      return;
    }
    if (element && withShift) {
      RemoveFromSelection(element);
      element->Invalidate();
      parent->Invalidate();
      Invalidate();
      if (button == mbRight && OnControlRightClicked) OnControlRightClicked(nullptr, mbRight, shift, x, y);
      return;
    }
    if (element && button == mbRight && OnControlRightClicked) {
      OnControlRightClicked(element, mbRight, shift, inParent.X - element->Left(), inParent.Y - element->Top());
      return;
    }
    if (element && button == mbLeft && OnControlDoubleClicked && !withShift && DoubleClicked(button, shift)) {
      OnControlDoubleClicked(element);
      return;
    }
    if (!element && parent != parentControl_) {
      // A press on empty ground inside a container selects that container. There is no return, so
      // a left press goes on below and can drag it at once.
      SelectParent();
      follow();
      TControl* first = SelectedItem(0);
      if (button == mbRight) {
        if (OnControlRightClicked) OnControlRightClicked(first, mbRight, shift, x, y);
      } else if (shift.Contains(ssDouble) && !withShift && OnControlDoubleClicked) {
        OnControlDoubleClicked(first);
      }
    }
  }
  if (button == mbLeft) {
    // In the frame's coordinates, which hold for the whole drag because the frame itself does not
    // move before MouseUp.
    dragStart_ = {x, y};
    dragging_ = true;
    mouseDownTick_ = Clock::Current().TickMs();
  }
}

TPoint TRuntimeComponentMover::ClampToParent(int x, int y) const {
  if (!Parent()) return {x, y};
  // The pointer never leaves the parent.
  return {std::clamp(x, -Left(), std::max(-Left(), Parent()->ClientWidth() - Left())),
          std::clamp(y, -Top(), std::max(-Top(), Parent()->ClientHeight() - Top()))};
}

void TRuntimeComponentMover::MouseMove(TShiftState shift, int x, int y) {
  // The button is down without a recorded drag, as after the press that selected an element.
  // AddOne has set the handle to 0, so that drag moves the element.
  if (shift.Contains(ssLeft) && !dragging_ && !Locked) {
    // The time of the last mouse-down stays the reference for DragMinTime.
    dragging_ = true;
    dragStart_ = {x, y};
    TWinControl::MouseMove(shift, x, y);
    return;
  }
  if (!ForwardMouseEvents) {
    // Gives back the capture taken by AddOne; with it the frame would go on receiving moves from
    // outside its bounds.
    if (!shift.Contains(ssLeft)) InputRequest(TMoverInput::ReleaseCapture);
    const TMoverHandle found = selection_.size() == 1 ? designer::HandleAt(x, y, Width(), Height()) : TMoverHandle{};
    // Frozen during a drag, so that the handle it began with decides the whole resize.
    if (!dragging_) activeHandle_ = found.Code;
    if (Locked)
      SetCursor(crNo);
    else if (dragging_ && activeHandle_ != 0)
      // A resize keeps the cursor of its handle while the pointer leaves it.
      SetCursor(designer::HandleCursor(activeHandle_));
    else
      SetCursor(found.Cursor);
  }
  if (dragging_) {
    const TPoint p = ClampToParent(x, y);
    if (activeHandle_ == 0) SetCursor(DragCursor);
    // Alt resizes symmetrically and Shift turns the grid off. MouseUp reads the same keys, so the
    // result agrees with the outline.
    DrawDragFrame(p.X, p.Y, shift.Contains(ssAlt), shift.Contains(ssShift), true);
  }
  TWinControl::MouseMove(shift, x, y);
}

void TRuntimeComponentMover::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (!dragging_ || button != mbLeft) {
    // The button-up belongs to the windowed control under the point.
    TWinControl* parent = Parent();
    if (!parent) return;
    const TPoint p{x + Left(), y + Top()};
    // The parent gets the button-up unless one of its direct windowed children holds the point.
    TControl* target = parent;
    TPoint at = p;
    for (TControl* c : parent->ControlList()) {
      if (c == this || !component::DynamicCast<TWinControl>(c) || component::DynamicCast<TRuntimeComponentMover>(c))
        continue;
      if (p.X >= c->Left() && p.X < c->Left() + c->Width() && p.Y >= c->Top() && p.Y < c->Top() + c->Height()) {
        target = c;
        at = {p.X - c->Left(), p.Y - c->Top()};
        break;
      }
    }
    target->MouseUp(button, shift.Contains(ssShift) ? TShiftState{ssShift} : TShiftState{}, std::max(0, at.X),
                    std::max(0, at.Y));
    return;
  }
  const TPoint p = ClampToParent(x, y);
  // A click without movement must not get to the geometry: even with no distance a grid of 5 would
  // snap a frame from 18 to 17.
  if (p != dragStart_) {
    // With draw false it only takes the outline away.
    DrawDragFrame(p.X, p.Y, false, false, false);
    const TDragGeometry g = ComputeDragBounds(p.X, p.Y, shift.Contains(ssAlt), shift.Contains(ssShift));
    // A short click never moves anything, even when the mouse moved.
    if (Clock::Current().TickMs() - mouseDownTick_ >= DragMinTime) SetBounds(g.Left, g.Top, g.Width, g.Height);
    FitToSelection();
  }
  Invalidate();
  InputRequest(TMoverInput::TakeFocus);
  dragging_ = false;
  SetCursor(crDefault);
  InputRequest(TMoverInput::ReleaseCapture);
  TWinControl::MouseUp(button, shift, x, y);
}

TDragGeometry TRuntimeComponentMover::ComputeDragBounds(int x, int y, bool symmetric, bool noGrid) const {
  // A Ratio of 0 switches proportional resizing off, which is how it stays for an element without
  // height. Otherwise it is the ratio of the first selected element, not of the larger frame.
  TDragRules rules{GridSizeX, GridSizeY, MinElementWidth, MinElementHeight, 0};
  if (!selection_.empty() && selection_.front()->Height() != 0)
    rules.Ratio = static_cast<double>(selection_.front()->Width()) / selection_.front()->Height();
  return designer::ComputeDragBounds({Left(), Top(), Width(), Height()}, activeHandle_, x - dragStart_.X,
                                     y - dragStart_.Y, symmetric, noGrid, rules);
}

// Stores the outline for the next painting; the elements stay where they are until MouseUp.
void TRuntimeComponentMover::DrawDragFrame(int x, int y, bool symmetric, bool noGrid, bool draw) {
  lastRubber_ = {};
  if (draw) {
    // The elements' extent within the new frame.
    const TDragGeometry g = ComputeDragBounds(x, y, symmetric, noGrid);
    // Takes the margins off again: Left 8 and Width 45 give an outline from 10 to 50.
    lastRubber_ = {g.Left + 2, g.Top + 2, g.Left + g.Width - 3, g.Top + g.Height - 3};
  }
  Invalidate();
}

std::vector<TRect> TRuntimeComponentMover::Handles() const {
  std::vector<TRect> elements;
  // Moves the elements into the frame's own coordinates. A lone one starts at 2, so its corner
  // square starts at 0.
  for (const TControl* c : selection_)
    elements.push_back({c->Left() - Left(), c->Top() - Top(), c->Left() - Left() + c->Width(),
                        c->Top() - Top() + c->Height()});
  return designer::HandleSquares(elements);
}

// Shift resizes, Shift with Ctrl moves by the grid, and otherwise the selection moves by the
// KeyboardMove steps. Right and Down enlarge, Left and Up shrink. It all goes through SetBounds,
// so the block flags and the resize events apply as for the mouse.
void TRuntimeComponentMover::Arrow(int key, TShiftState shift) {
  if (selection_.empty()) return;
  Invalidate();
  const int dx = key == gui::VK_LEFT ? -1 : key == gui::VK_RIGHT ? 1 : 0;
  const int dy = key == gui::VK_UP ? -1 : key == gui::VK_DOWN ? 1 : 0;
  const bool withShift = shift.Contains(ssShift), withCtrl = shift.Contains(ssCtrl);
  if (withShift && withCtrl)
    SetBounds(Left() + dx * GridSizeX, Top() + dy * GridSizeY, Width(), Height());
  else if (withShift)
    SetBounds(Left(), Top(), Width() + dx * KeyboardMoveX, Height() + dy * KeyboardMoveY);
  else
    SetBounds(Left() + dx * KeyboardMoveX, Top() + dy * KeyboardMoveY, Width(), Height());
}

void TRuntimeComponentMover::KeyDown(int& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);  // OnKeyDown: the editor's own keys first
  switch (key) {
    case gui::VK_TAB: SelectByTab(!shift.Contains(ssShift)); break;
    case gui::VK_RETURN:
      // Return stands in for a double click, but only on a lone element and not in the middle of a
      // drag.
      if (selection_.size() == 1 && !dragging_ && OnControlDoubleClicked) OnControlDoubleClicked(selection_.front());
      break;
    case gui::VK_ESCAPE: SelectParent(); break;
    case gui::VK_LEFT:
    case gui::VK_RIGHT:
    case gui::VK_UP:
    case gui::VK_DOWN: Arrow(key, shift); break;
    default: break;
  }
}

// Takes the frame's new bounds and gives each selected element the same change in place and size.
// All elements are checked for a block before the first is touched, so either the whole selection
// changes or none of it.
void TRuntimeComponentMover::SetBounds(int left, int top, int width, int height) {
  if (selection_.empty()) {
    SetFrameBounds(left, top, width, height);
    return;
  }
  if (BeforeResize) BeforeResize(this);
  // The handler may have emptied the selection. The differences are taken after it too, from the
  // frame as it stands then.
  if (selection_.empty()) return;
  const int dL = left - Left(), dT = top - Top(), dW = width - Width(), dH = height - Height();
  // The minimum holds for each element by itself: at a minimum of 10, one 12 wide with dW -5
  // becomes 10, while one 40 wide becomes 35.
  auto newWidth = [&](const TControl* c) { return std::max(MinElementWidth, c->Width() + dW); };
  auto newHeight = [&](const TControl* c) { return std::max(MinElementHeight, c->Height() + dH); };
  Locked = false;
  if (TRuntimeComponentLoader* loader = Loader()) {
    for (TControl* c : selection_) {
      const bool moves = dL != 0 || dT != 0;
      // Compared after the minimum is applied, so an element that cannot shrink further does not
      // count as resized, and its BlockResize refuses nothing.
      const bool resizes = newWidth(c) != c->Width() || newHeight(c) != c->Height();
      if ((moves && loader->IsAddonFlagSet(c, "BlockMove")) || (resizes && loader->IsAddonFlagSet(c, "BlockResize"))) {
        Locked = true;
        break;
      }
    }
  }
  if (Locked) {
    // Refused: nothing moves, the frame snaps back to the elements.
    FitToSelection();
    Invalidate();
    return;
  }
  const bool wasVisible = Visible();
  // Runs over a copy, so that a change to selection_ set off by moving an element does not upset
  // the loop.
  for (TControl* c : std::vector<TControl*>(selection_)) {
    const int w = newWidth(c), h = newHeight(c);
    const int oldHeight = c->Height();
    // An element that sizes itself could undo the size given here. A mere move leaves AutoSize
    // alone.
    if (w != c->Width() || h != c->Height()) SetBoolPropByName(c, "AutoSize", false);
    SetBoolPropByName(c, "CompMoverMoving", true);
    // The destructor takes the flag back at the end of each pass, also on the continue below and
    // when an exception leaves the loop.
    struct Moved {
      TControl* c;
      ~Moved() { SetBoolPropByName(c, "CompMoverMoving", false); }
    } moved{c};
    c->SetBounds(c->Left() + dL, c->Top() + dT, w, h);
    // Measured on the element instead of taken from h, as it may have settled on another height.
    const int change = c->Height() - oldHeight;
    auto* container = component::DynamicCast<TWinControl>(c);
    if (change == 0 || !container) continue;
    // Children tied to the bottom edge follow it. When the container grows by 20, a
    // FixBottomPosition child at Top 30 goes to 50, and a StretchHeightWithBand child 15 high
    // becomes 35; a child with both properties gets both changes.
    for (TControl* child : std::vector<TControl*>(container->ControlList())) {
      if (child == this) continue;
      if (GetBoolPropByName(child, "FixBottomPosition")) child->SetTop(std::max(0, child->Top() + change));
      if (GetBoolPropByName(child, "StretchHeightWithBand"))
        child->SetHeight(std::max(MinElementHeight, child->Height() + change));
    }
  }
  Locked = false;
  SetVisible(wasVisible);
  // Fits the frame to where the elements ended up, which the minimum sizes can make differ from
  // the bounds asked for.
  FitToSelection();
  Invalidate();
  if (OnResize) OnResize(this);
}

void TRuntimeComponentMover::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation != opRemove || !component) return;
  // A stale pointer could match a new control created at the same address and make its first click
  // count as a double one.
  if (component == lastClickControl_ && component->IsDestroying()) {
    lastClickControl_ = nullptr;
    clickRecorded_ = false;
  }
  const auto at = std::find(selection_.begin(), selection_.end(), component);
  const bool selected = at != selection_.end();
  if (component != parentControl_ && !selected) return;
  if (!component->IsDestroying()) {
    Watch(component);  // only re-owned: keep hearing of it
    return;
  }
  if (selected) {
    // The control is going away, so no Unwatch is needed, and unlike RemoveFromSelection this
    // calls no OnSelectionChanged.
    selection_.erase(at);
    if (selection_.empty())
      ClearSelection();
    else
      FitToSelection();
  }
  // Disables the mover and so clears what is still selected on the vanishing surface.
  if (component == parentControl_) SetParentControl(nullptr);
}
